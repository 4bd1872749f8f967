// Loading a mesh file of 20 subsets and 500,000 vertices (format 1, 16-bit indices,
// one level of detail each) through GFXMesh::Load from a file image held in memory,
// against a raw read of the same bytes into plain zero-filled arrays. The goal is a
// ratio of at least 0.5: the loader's records, checks and buffer set-up should cost at
// most as much again as copying the data.
#include "Bench/Compare.h"

#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "Fuzz/Support/FuzzImage.h"

#include <cstring>
#include <string>
#include <vector>

using namespace Quarrion::EngineCore;

namespace
{
constexpr uint32_t kSubsetCount = 20;
constexpr uint32_t kVerticesPerSubset = 25000;
constexpr uint32_t kIndicesPerSubset = 3 * 12000;
constexpr uint32_t kStride = 32;

template <typename T>
void Put(std::string& out, T value)
{
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void PutIndexRecord(std::string& out, uint32_t count, uint32_t seed)
{
    Put<uint32_t>(out, 0xFFFFFFFF);
    Put<uint8_t>(out, 1);
    Put<uint32_t>(out, count);
    Put<uint8_t>(out, 2);
    for (uint32_t i = 0; i < count; ++i)
        Put<uint16_t>(out, static_cast<uint16_t>((i * 7 + seed) % kVerticesPerSubset));
}

// The version-9 file: header, flags, sphere, box, subsets.
const std::string& MeshImage()
{
    static const std::string image = [] {
        std::string out;
        Put<uint32_t>(out, 3);
        out += "TwX";
        Put<uint8_t>(out, 9);
        Put<uint32_t>(out, 0);
        for (float value : {0.0f, 0.0f, 0.0f, 100.0f, -50.0f, -50.0f, -50.0f, 50.0f, 50.0f, 50.0f})
            Put(out, value);
        Put(out, kSubsetCount);
        for (uint32_t s = 0; s < kSubsetCount; ++s)
        {
            Put<uint32_t>(out, 0x01 | 0x02 | 0x20);
            Put<uint32_t>(out, 0);
            Put<uint32_t>(out, 0xFFFFFFFF);
            Put<uint8_t>(out, 1);
            Put(out, kVerticesPerSubset);
            Put<uint8_t>(out, kStride);
            Put<uint8_t>(out, 1);
            for (uint32_t v = 0; v < kVerticesPerSubset; ++v)
                for (uint32_t k = 0; k < kStride / 4; ++k)
                    Put(out, static_cast<float>((v * 13 + k * 7 + s) % 100) - 50.0f);
            PutIndexRecord(out, kIndicesPerSubset, s);
            Put<uint32_t>(out, 1);
            Put(out, 0.5f);
            PutIndexRecord(out, kIndicesPerSubset / 2, s + 1);
            for (float value : {-50.0f, -50.0f, -50.0f, 50.0f, 50.0f, 50.0f})
                Put(out, value);
        }
        return out;
    }();
    return image;
}

void BM_GFXMeshLoad(benchmark::State& state)
{
    const std::string& image = MeshImage();
    Quarrion::Fuzz::ServedImage served(reinterpret_cast<const uint8_t*>(image.data()), image.size());
    for (auto _ : state)
    {
        Resource* resource = nullptr;
        GFXMesh::Create(resource);
        GFXMesh* mesh = static_cast<GFXMesh*>(resource);
        mesh->SetName(String("Bench"));
        if (!mesh->Load() || mesh->GetSubsetCount() != kSubsetCount)
            state.SkipWithError("the mesh did not load");
        mesh->Release();
    }
}
BENCHMARK(BM_GFXMeshLoad)->Unit(benchmark::kMillisecond);

// The same bytes copied into zero-filled arrays: the vertices, the indices and the
// level's indices of every subset, found by their known sizes.
void BM_RawArraysRead(benchmark::State& state)
{
    const std::string& image = MeshImage();
    for (auto _ : state)
    {
        std::vector<std::vector<uint8_t>> arrays;
        size_t at = 8 + 4 + 40 + 4;
        auto copy = [&](size_t header, size_t bytes) {
            at += header;
            std::vector<uint8_t>& array = arrays.emplace_back(bytes);
            std::memcpy(array.data(), image.data() + at, bytes);
            at += bytes;
        };
        for (uint32_t s = 0; s < kSubsetCount; ++s)
        {
            copy(8 + 11, size_t(kVerticesPerSubset) * kStride);
            copy(10, size_t(kIndicesPerSubset) * 2);
            copy(4 + 4 + 10, size_t(kIndicesPerSubset / 2) * 2);
            at += 24;
        }
        benchmark::DoNotOptimize(arrays.data());
    }
}
BENCHMARK(BM_RawArraysRead)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    QuarrionBench::KeepFreedMemory();
    Quarrion::Fuzz::StartKernelServingImages();
    return QuarrionBench::RunComparisons(argc, argv, {{"BM_GFXMeshLoad", "BM_RawArraysRead"}});
}
