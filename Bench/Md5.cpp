// Md5 against OpenSSL's MD5 on a small and a large block.
#include "Bench/Compare.h"

#include "EngineCore/LowLevel/Core/Md5.h"

#include <openssl/evp.h>

#include <cstring>

using Quarrion::EngineCore::Md5;

namespace
{
const size_t kSizes[] = {4096, 16 << 20};

void Ours(benchmark::State& state, size_t size)
{
    std::vector<uint8_t> data = QuarrionBench::TextLikeBytes(size);
    unsigned char digest[16];
    unsigned char reference[EVP_MAX_MD_SIZE];
    unsigned int referenceLength = 0;
    EVP_Digest(data.data(), size, reference, &referenceLength, EVP_md5(), nullptr);
    Md5::MD5_CTX check;
    Md5::MD5Init(&check);
    Md5::MD5Update(&check, data.data(), static_cast<uint32_t>(size));
    Md5::MD5Final(digest, &check);
    if (referenceLength != 16 || std::memcmp(digest, reference, 16) != 0)
        state.SkipWithError("the digest differs from OpenSSL's");
    for (auto _ : state)
    {
        Md5::MD5_CTX context;
        Md5::MD5Init(&context);
        Md5::MD5Update(&context, data.data(), static_cast<uint32_t>(size));
        Md5::MD5Final(digest, &context);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

// The digest is fetched once and one context is reused, as a caller hashing many
// blocks would: at 4 KB, a context made and fetched per call costs more than the hash.
void Reference(benchmark::State& state, size_t size)
{
    std::vector<uint8_t> data = QuarrionBench::TextLikeBytes(size);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_MD* md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (!md5 || !context)
        state.SkipWithError("OpenSSL has no MD5 context");
    else
        for (auto _ : state)
        {
            EVP_DigestInit_ex(context, md5, nullptr);
            EVP_DigestUpdate(context, data.data(), size);
            EVP_DigestFinal_ex(context, digest, &length);
            benchmark::DoNotOptimize(digest);
        }
    EVP_MD_CTX_free(context);
    EVP_MD_free(md5);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
} // namespace

int main(int argc, char** argv)
{
    std::vector<QuarrionBench::Comparison> comparisons;
    for (size_t size : kSizes)
    {
        std::string suffix = "/";
        suffix += std::to_string(size); // one append: GCC 12 misreads "/" + text at -O3 (-Wrestrict)
        benchmark::RegisterBenchmark(("Md5" + suffix).c_str(), Ours, size);
        benchmark::RegisterBenchmark(("OpenSSL MD5" + suffix).c_str(), Reference, size);
        comparisons.push_back({"Md5" + suffix, "OpenSSL MD5" + suffix});
    }
    return QuarrionBench::RunComparisons(argc, argv, comparisons);
}
