// ImageUtils::DecompressJPG of a 2048 x 2048 image against libjpeg-turbo's own scanline
// loop over its memory source, and ImageUtils::CompressJPG at quality 90 against the
// library's own compress loop into its memory destination. Both sides make the same
// library calls on the same data (one row per call, the same output buffers); the
// engine's side adds its memory source and destination, the row reversal and its
// error handling. Each side runs once untimed before it is timed.
#include "Bench/Compare.h"

#include "EngineCore/LowLevel/Core/ImageUtils.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

using Quarrion::EngineCore::ImageUtils;

namespace
{
constexpr unsigned int kSide = 2048;
constexpr int kQuality = 90;

// A picture with gradients, hard edges and some noise, as a photographic texture has.
const std::vector<unsigned char>& Picture()
{
    static const std::vector<unsigned char> pixels = [] {
        std::vector<unsigned char> bytes(static_cast<size_t>(kSide) * kSide * 3);
        uint32_t noise = 12345;
        for (unsigned int y = 0; y < kSide; ++y)
            for (unsigned int x = 0; x < kSide; ++x)
            {
                noise = noise * 1664525u + 1013904223u;
                unsigned char* p = &bytes[(static_cast<size_t>(y) * kSide + x) * 3];
                p[0] = static_cast<unsigned char>(x / 8 + (noise >> 29));
                p[1] = static_cast<unsigned char>(y / 8 + ((noise >> 26) & 7));
                p[2] = static_cast<unsigned char>(((x / 64 + y / 64) % 2) ? 210 : 30);
            }
        return bytes;
    }();
    return pixels;
}

// libjpeg-turbo's own compress loop: memory destination, defaults, quality with
// baseline forced, one row per call. Returns the encoded size.
unsigned long ReferenceCompress(const unsigned char* pixels, unsigned char*& buffer, unsigned long capacity)
{
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned long size = capacity;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = kSide;
    info.image_height = kSide;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, kQuality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height)
    {
        JSAMPROW row = const_cast<unsigned char*>(pixels) + static_cast<size_t>(info.next_scanline) * kSide * 3;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return size;
}

// libjpeg-turbo's own scanline loop over its memory source.
void ReferenceDecompress(const std::vector<unsigned char>& file, unsigned char* out)
{
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, file.data(), file.size());
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    const size_t rowSize = static_cast<size_t>(info.output_width) * 3;
    while (info.output_scanline < info.output_height)
    {
        JSAMPROW row = out + info.output_scanline * rowSize;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
}

const std::vector<unsigned char>& EncodedPicture()
{
    static const std::vector<unsigned char> file = [] {
        std::vector<unsigned char> buffer(Picture().size());
        unsigned char* start = buffer.data();
        const unsigned long size = ReferenceCompress(Picture().data(), start, buffer.size());
        return std::vector<unsigned char>(start, start + size);
    }();
    return file;
}

void OursDecompress(benchmark::State& state)
{
    const std::vector<unsigned char>& file = EncodedPicture();
    std::vector<unsigned char> out(Picture().size());
    auto decode = [&] {
        return ImageUtils::DecompressJPG(file.data(), static_cast<unsigned int>(file.size()), kSide, kSide, out.data());
    };
    if (!decode())
        state.SkipWithError("DecompressJPG failed");
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(decode());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
}

void ReferenceDecompressLoop(benchmark::State& state)
{
    const std::vector<unsigned char>& file = EncodedPicture();
    std::vector<unsigned char> out(Picture().size());
    ReferenceDecompress(file, out.data());
    for (auto _ : state)
    {
        ReferenceDecompress(file, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
}

void OursCompress(benchmark::State& state)
{
    const std::vector<unsigned char>& pixels = Picture();
    std::vector<unsigned char> out(pixels.size());
    unsigned int size = 0;
    auto encode = [&] {
        size = static_cast<unsigned int>(out.size());
        return ImageUtils::CompressJPG(kSide, kSide, 3, pixels.data(), out.data(), size, kQuality, false);
    };
    if (!encode())
        state.SkipWithError("CompressJPG failed");
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(encode());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * pixels.size()));
}

void ReferenceCompressLoop(benchmark::State& state)
{
    const std::vector<unsigned char>& pixels = Picture();
    std::vector<unsigned char> out(pixels.size());
    unsigned char* buffer = out.data();
    ReferenceCompress(pixels.data(), buffer, out.size());
    for (auto _ : state)
    {
        buffer = out.data();
        benchmark::DoNotOptimize(ReferenceCompress(pixels.data(), buffer, out.size()));
        benchmark::ClobberMemory();
    }
    // The library reallocates only when the buffer is too small, which it never is.
    if (buffer != out.data())
        state.SkipWithError("the reference outgrew its buffer");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * pixels.size()));
}
} // namespace

int main(int argc, char** argv)
{
    QuarrionBench::KeepFreedMemory();
    const char* const oursDecompress = "ImageUtils::DecompressJPG 2048x2048";
    const char* const referenceDecompress = "libjpeg-turbo scanline loop 2048x2048";
    const char* const oursCompress = "ImageUtils::CompressJPG q90 2048x2048";
    const char* const referenceCompress = "libjpeg-turbo compress loop q90 2048x2048";
    benchmark::RegisterBenchmark(oursDecompress, OursDecompress)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(referenceDecompress, ReferenceDecompressLoop)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(oursCompress, OursCompress)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(referenceCompress, ReferenceCompressLoop)->Unit(benchmark::kMillisecond);
    return QuarrionBench::RunComparisons(argc, argv,
                                         {{oursDecompress, referenceDecompress}, {oursCompress, referenceCompress}});
}
