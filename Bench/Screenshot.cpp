// Game::TakeScreenshot of a 1280 x 720 frame as JPEG (read-back into a pixel buffer,
// encoding at quality 90, delivery to a host callback that keeps nothing) against raw
// glReadPixels of the same rows plus libjpeg-turbo's own compress loop at quality 90
// over them, bottom row last as the engine writes them. Both sides run on the same
// frame on Mesa's llvmpipe, each once untimed before it is timed.
#include "Bench/Compare.h"
#include "Bench/OffscreenDevice.h"

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>

using namespace Quarrion::EngineCore;

namespace
{
constexpr uint16_t kWidth = 1280;
constexpr uint16_t kHeight = 720;

Game* pGame = nullptr;

// The started kernel with its device on an offscreen window, the window as the main
// render target, a frame of gradients and noise drawn into it, and a running game
// whose host takes the files.
bool StartScreenshotScene()
{
    Kernel* kernel = Kernel::GetInstance();
    if (!kernel->Init(Kernel::kModePlayer) || !QuarrionBench::OpenOffscreenDevice(*kernel->GetGFXDevice(), kWidth, kHeight))
        return false;
    GFXDevice* device = kernel->GetGFXDevice();
    kernel->SetMainRenderTarget(device->GetDefaultRenderTarget());
    kernel->SetWorkPath(String("/nonexistent-quarrion-bench/"));
    // An empty game file of the oldest layout.
    std::string game("\3\0\0\0TwX\2\0\0\0\0\0\0\0\0\0\0\0\0", 20);
    if (!kernel->GetFileManager()->PushEntry(String("/nonexistent-quarrion-bench/Games/Bench.gam"),
                                             static_cast<uint32_t>(game.size()), game.data()))
        return false;
    pGame = kernel->GetGameFactory()->GetGame(String("Bench"));
    if (!pGame || !pGame->Run())
        return false;
    pGame->SetPlayerFileSaveCallback([](GamePlayer*, const String&, const Buffer& data, void*) { return data.GetDataSize() > 0; },
                                     nullptr);
    std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 3);
    uint32_t noise = 12345;
    for (size_t i = 0; i < pixels.size(); i += 3)
    {
        noise = noise * 1664525u + 1013904223u;
        const size_t pixel = i / 3;
        pixels[i] = static_cast<uint8_t>((pixel % kWidth) / 5 + (noise >> 29));
        pixels[i + 1] = static_cast<uint8_t>((pixel / kWidth) / 3 + ((noise >> 26) & 7));
        pixels[i + 2] = static_cast<uint8_t>(((pixel % kWidth) / 64 + (pixel / kWidth) / 64) % 2 ? 200 : 40);
    }
    GFXTexture* texture = nullptr;
    if (!GFXTexture::CreateEmpty(texture) ||
        !texture->CreateColor24(kWidth, kHeight, GFXTexture::kUsageOrdinary, 0, pixels.data(), GFXTexture::kFormatRGB, false))
        return false;
    device->SetDefaultRenderTarget();
    const bool drawn = device->DrawSfxBegin() && device->DrawSfxByPass(texture, GFXDevice::kSfxBlendReplace, 1.0f);
    device->DrawSfxEnd();
    texture->Release();
    return drawn;
}

// glReadPixels of the frame, then libjpeg-turbo's compress loop at quality 90 into a
// memory destination, the last row read written first. Returns the encoded size.
unsigned long ReferenceScreenshot(std::vector<unsigned char>& pixels, std::vector<unsigned char>& out)
{
    glDriver.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glDriver.glReadPixels(0, 0, kWidth, kHeight, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = out.data();
    unsigned long size = out.size();
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = kWidth;
    info.image_height = kHeight;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height)
    {
        JSAMPROW row = pixels.data() + static_cast<size_t>(kHeight - 1 - info.next_scanline) * kWidth * 3;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return size;
}

void OursScreenshot(benchmark::State& state)
{
    if (!pGame->TakeScreenshot(String("bench.jpg"), false, 0, 0))
        state.SkipWithError("TakeScreenshot failed");
    for (auto _ : state)
        benchmark::DoNotOptimize(pGame->TakeScreenshot(String("bench.jpg"), false, 0, 0));
}

void ReferenceScreenshotLoop(benchmark::State& state)
{
    std::vector<unsigned char> pixels(static_cast<size_t>(kWidth) * kHeight * 3);
    std::vector<unsigned char> out(pixels.size() + 4096);
    ReferenceScreenshot(pixels, out);
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(ReferenceScreenshot(pixels, out));
        benchmark::ClobberMemory();
    }
}
} // namespace

int main(int argc, char** argv)
{
    QuarrionBench::KeepFreedMemory();
    if (!StartScreenshotScene())
    {
        std::fprintf(stderr, "The screenshot scene could not be set up\n");
        return 1;
    }
    const char* const ours = "Game::TakeScreenshot jpg 1280x720";
    const char* const reference = "glReadPixels + libjpeg-turbo q90 1280x720";
    benchmark::RegisterBenchmark(ours, OursScreenshot)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(reference, ReferenceScreenshotLoop)->Unit(benchmark::kMillisecond);
    const int result = QuarrionBench::RunComparisons(argc, argv, {{ours, reference}});
    pGame->Release();
    Kernel::GetInstance()->Shutdown();
    return result;
}
