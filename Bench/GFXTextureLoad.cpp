// Loading a 1024 x 1024 DXT5 DDS texture with its eleven levels onto Mesa's llvmpipe:
// GFXTexture::Load (file search, header, the levels handed to the device) against a
// raw read of the same file and glCompressedTexImage2D of the same levels. Each
// iteration ends with the texture deleted and glFinish on both sides.
#include "Bench/Compare.h"
#include "Bench/OffscreenDevice.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace Quarrion::EngineCore;

namespace
{
// Writes a compressed texture file once, then times two ways of bringing it from disk into GL.
// WriteTextureFile leaves the path in sFilePath for the direct reader, while the engine's side
// finds the file by its bare name under the work path that main sets. Both sides open the file
// again in each iteration, so the folder has to stay until the comparisons are over.
constexpr uint32_t kSide = 1024;
// Halving 1024 down to 1 gives eleven sizes, so this has to change together with kSide.
constexpr uint32_t kLevels = 11;
std::string sFilePath;

void PutBenchU32(std::vector<unsigned char>& bytes, size_t at, uint32_t value)
{
    // Stores the low byte first whatever the host's byte order: 1024 becomes 0, 4, 0, 0. The four
    // bytes must already exist in the vector.
    for (int k = 0; k < 4; ++k)
        bytes[at + k] = static_cast<unsigned char>(value >> (8 * k));
}

// Writes the DDS file under the work folder's textures.
bool WriteTextureFile(const std::string& folder)
{
    // The four magic bytes and the 124-byte DDS header; the fields not set below stay zero.
    // ReferenceLoad skips the same 128 bytes.
    std::vector<unsigned char> file(128, 0);
    std::memcpy(file.data(), "DDS ", 4);
    PutBenchU32(file, 4, 124);
    PutBenchU32(file, 12, kSide);
    PutBenchU32(file, 16, kSide);
    // The size of the top level in bytes: 256 x 256 blocks of 16 bytes come to one byte per texel.
    PutBenchU32(file, 20, kSide * kSide);
    PutBenchU32(file, 28, kLevels);
    PutBenchU32(file, 76, 32);
    PutBenchU32(file, 80, 0x4);
    std::memcpy(file.data() + 84, "DXT5", 4);
    // A fixed seed gives the same file on every run. The top byte is used because the low bits of
    // such a generator repeat after short periods.
    uint32_t noise = 99;
    // Ends after side 1, when the halving gives 0.
    for (uint32_t side = kSide; side >= 1; side /= 2)
    {
        // Sides are rounded up to whole 4 x 4 blocks, so levels 2 and 1 still take one block of 16
        // bytes each. The eleven levels add up to 87383 blocks.
        const uint32_t blocks = ((side + 3) / 4) * ((side + 3) / 4);
        for (uint32_t i = 0; i < blocks * 16; ++i)
        {
            noise = noise * 1664525u + 1013904223u;
            file.push_back(static_cast<unsigned char>(noise >> 24));
        }
    }
    std::filesystem::create_directories(folder + "Resources/Textures");
    sFilePath = folder + "Resources/Textures/bench.dds";
    FILE* out = std::fopen(sFilePath.c_str(), "wb");
    const bool written = out && std::fwrite(file.data(), 1, file.size(), out) == file.size();
    // fclose comes before the test of written so that the file is closed even after a short write,
    // and its result counts because buffered bytes may fail only when they are flushed.
    return out && std::fclose(out) == 0 && written;
}

void OursLoad(benchmark::State& state)
{
    Resource* resource = nullptr;
    GFXTexture::Create(resource);
    auto* texture = static_cast<GFXTexture*>(resource);
    // Just the base name; the folder and the .dds ending are not given here.
    texture->SetName(String("bench"));
    for (auto _ : state)
    {
        // The level count is checked as well, so a load that brought in fewer levels does not pass
        // for the full work.
        if (!texture->Load() || texture->GetMipmapCount() != kLevels)
            state.SkipWithError("GFXTexture::Load failed");
        // The same object is loaded again in the next iteration, so it is emptied here, inside the
        // timed loop, as the other side deletes its texture.
        texture->Destroy();
        glDriver.glFinish();
    }
    texture->Release();
}

void ReferenceLoad(benchmark::State& state)
{
    for (auto _ : state)
    {
        FILE* in = std::fopen(sFilePath.c_str(), "rb");
        std::fseek(in, 0, SEEK_END);
        const long size = std::ftell(in);
        std::fseek(in, 0, SEEK_SET);
        std::vector<unsigned char> file(static_cast<size_t>(size));
        const size_t read = std::fread(file.data(), 1, file.size(), in);
        std::fclose(in);
        if (read != file.size())
            state.SkipWithError("short read");
        GLuint name = 0;
        glDriver.glGenTextures(1, &name);
        glDriver.glBindTexture(GL_TEXTURE_2D, name);
        const unsigned char* level = file.data() + 128;
        uint32_t side = kSide;
        // The side stops at 1 instead of falling to 0.
        for (uint32_t i = 0; i < kLevels; ++i, side = side > 1 ? side / 2 : 1)
        {
            // Has to follow the writer's block rounding, since it also moves the read position:
            // level 0 takes 1048576 bytes, so level 1 starts at file offset 1048704.
            const GLsizei bytes = static_cast<GLsizei>(((side + 3) / 4) * ((side + 3) / 4) * 16);
            glDriver.glCompressedTexImage2DARB(GL_TEXTURE_2D, static_cast<GLint>(i),
                                               GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, static_cast<GLsizei>(side),
                                               static_cast<GLsizei>(side), 0, bytes, level);
            level += bytes;
        }
        glDriver.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
        glDriver.glBindTexture(GL_TEXTURE_2D, 0);
        glDriver.glDeleteTextures(1, &name);
        glDriver.glFinish();
    }
}
} // namespace

int main(int argc, char** argv)
{
    QuarrionBench::KeepFreedMemory();
    Kernel* kernel = Kernel::GetInstance();
    const std::string folder = std::filesystem::temp_directory_path().string() + "/quarrion-bench-texture-load/";
    // The order matters: the graphics device is fetched from the kernel only after Init has
    // succeeded.
    if (!kernel->Init(Kernel::kModePlayer) || !WriteTextureFile(folder) ||
        !QuarrionBench::OpenOffscreenDevice(*kernel->GetGFXDevice(), 64, 64))
    {
        std::fprintf(stderr, "Could not set up the texture load benchmark\n");
        return 1;
    }
    // Has to be set before the benchmarks run, as the texture's bare name is looked up from here.
    kernel->SetWorkPath(String(folder.c_str()));
    const char* const ours = "GFXTexture::Load DDS DXT5 1024x1024 11 levels";
    const char* const reference = "fread + glCompressedTexImage2D DXT5 1024x1024 11 levels";
    benchmark::RegisterBenchmark(ours, OursLoad)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(reference, ReferenceLoad)->Unit(benchmark::kMillisecond);
    const int result = QuarrionBench::RunComparisons(argc, argv, {{ours, reference}});
    // Shut down while the kernel that hands it out is still up.
    kernel->GetGFXDevice()->Shutdown();
    kernel->Shutdown();
    std::filesystem::remove_all(folder);
    return result;
}
