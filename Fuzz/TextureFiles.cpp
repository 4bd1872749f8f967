// Reads texture files from hostile bytes, as a damaged or forged file in a pack would
// present them: the same bytes as a DDZ, DDS, PVR, TGA and JPEG file. An offscreen
// device is open, as in the player, so the readers go past the device's limits to
// their allocations, byte swaps, zlib streams, JPEG threads and uploads. The
// sanitizers catch any read outside the bytes, and the allocation checks any size that
// a header makes up without the bytes behind it. The device's textures reach 16384
// pixels a side on llvmpipe: a JPEG's coefficients and texture stay within bounds of
// their own all the same, under the fuzzer's memory limit.
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "Fuzz/Support/FuzzImage.h"
#include "Fuzz/Support/FuzzInputCap.h"
#include "Platform/Window.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <thread>

using namespace Quarrion::EngineCore;

// Inputs above this are skipped; libFuzzer tries inputs up to it.
constexpr size_t kInputCap = size_t{1} << 20;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    Quarrion::Fuzz::DefaultMaxLen(argc, argv, kInputCap);
    Quarrion::Fuzz::StartKernelServingImages();
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    Quarrion::Platform::Window* window = Quarrion::Platform::Window::Create("Fuzz", 64, 64, false);
    Quarrion::Fuzz::Check(window && Kernel::GetInstance()->GetGFXDevice()->Init(0, 0, 64, 64, false, true, 0, false,
                                                                                  window, false, false));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > kInputCap)
        return 0;
    Quarrion::Fuzz::ServedImage served(data, size);
    Resource* resource = nullptr;
    if (!GFXTexture::Create(resource))
        return 0;
    auto* texture = static_cast<GFXTexture*>(resource);
    const auto length = static_cast<uint32_t>(size);
    // Through the files, as Load reads them, and straight from the bytes. Whatever they
    // accept reaches the device.
    for (const char* path : {"Fuzz.ddz", "Fuzz.dds", "Fuzz.tga"})
        texture->CreateFromFile(String(path));
    Quarrion::Fuzz::Check(!texture->CreateFromFile(String("Fuzz.bmp")));
    texture->CreateFromDataPVR(data, length, "Fuzz.pvr");
    // A JPEG accepted by the reader decodes on its own thread; the texture is made once
    // it has ended, as the resource factory's flush would make it.
    if (texture->CreateFromFile(String("Fuzz.jpg")))
        while (!texture->FinishLoading())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    texture->Release();
    return 0;
}
