// Reads the headers of resource files from hostile bytes, as a damaged or forged file
// in a pack, the download cache or below the work path would present them. The bytes
// reach the File through the download cache's open hook, under whatever path the
// reader asks for:
// - as a resource file: the common header (tag and version), then a String body, as
//   the simplest resource classes read it; an accepted header must hold a 3-character
//   tag, one of the three, and the version the reader returned;
// - as a texture image whose size the kernel's cache query reads: the same bytes as a
//   TGA, JPEG, DDS and DDZ file, for both properties, and through the buffer forms of
//   the TGA and JPEG header readers.
// Every read must end with a clean true or false; the sanitizers catch any read
// outside the bytes.
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Resource/Resource.h"
#include "Fuzz/Support/FuzzImage.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace Quarrion::EngineCore;

namespace
{
using Input = Quarrion::Fuzz::Image;

class HeaderProbe : public Resource
{
public:
    explicit HeaderProbe(const Input* input)
        : Resource(kTypeMaterial)
        , pInput(input)
    {
        SetName(String("Fuzz/Probe"));
    }
    bool Load() override
    {
        File file;
        unsigned char version = 0;
        if (!OpenForLoadAndCheckHeader(file, version, 5))
            return false;
        // Accepted: the bytes hold a 3-character tag, one of the three, and the version.
        static const char* const tags[] = {"TwP", "TwI", "TwX"};
        uint8_t kind = GetResourceHeaderKind();
        if (kind < kResourceHeaderKindTwP || kind > kResourceHeaderKindTwX || pInput->iSize < 8 ||
            std::memcmp(pInput->pData, "\x03\x00\x00\x00", 4) != 0 ||
            std::memcmp(pInput->pData + 4, tags[kind - 1], 3) != 0 || version != pInput->pData[7])
            std::abort();
        String body;
        file >> body;
        return file.Close();
    }
    bool Reload() override { return Load(); }
    bool Save() override { return false; }

protected:
    ~HeaderProbe() override = default;

private:
    const Input* pInput;
};
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Quarrion::Fuzz::StartKernelServingImages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    {
        Quarrion::Fuzz::ServedImage served(data, size);
        auto* probe = new HeaderProbe(&served.GetImage());
        probe->Load();
        probe->Release();

        Kernel* kernel = Kernel::GetInstance();
        for (const char* name : {"Fuzz.tga", "Fuzz.jpg", "Fuzz.dds", "Fuzz.ddz"})
        {
            float value = 0.0f;
            kernel->GetCacheFileProperty(String(name), Kernel::kFilePropertyImageWidth, value);
            kernel->GetCacheFileProperty(String(name), Kernel::kFilePropertyImageHeight, value);
        }
    }

    unsigned int width = 0, height = 0, bytesPerPixel = 0;
    ImageUtils::ReadHeaderInfosTGA(data, static_cast<unsigned int>(size), width, height, bytesPerPixel);
    ImageUtils::ReadHeaderInfosJPG(data, static_cast<unsigned int>(size), width, height);
    return 0;
}
