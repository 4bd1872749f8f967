// Reads every kind of File value from a hostile image. The input is
//     [mode byte] [operation count n] [n operation bytes] [image ...]
// The mode byte picks binary or text mode, the separators and the skip flag; each
// operation byte picks a value kind (and, for blocks, a size). The image reaches the
// File through the download cache's open hook, as a file opened for load. After every
// read the cursor must lie inside the image; the sanitizers catch any read outside it.
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Core/Wave.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"
#include "Fuzz/Support/FuzzImage.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace Quarrion::EngineCore;
using Quarrion::Fuzz::Check;
using Quarrion::Fuzz::ServedImage;

namespace
{
void ReadOne(File& file, uint8_t operation, int& openSections)
{
    switch (operation % 24)
    {
    case 0: { unsigned char v; file >> v; break; }
    case 1: { signed char v; file >> v; break; }
    case 2: { unsigned short v; file >> v; break; }
    case 3: { short v; file >> v; break; }
    case 4: { unsigned int v; file >> v; break; }
    case 5: { int v; file >> v; break; }
    case 6: { float v; file >> v; break; }
    case 7: { String v; file >> v; break; }
    case 8: { Vector2 v; file >> v; break; }
    case 9: { Vector3 v; file >> v; break; }
    case 10: { Quaternion v; file >> v; break; }
    case 11: { GFXColor v; file >> v; break; }
    case 12: { Wave v; file >> v; break; }
    case 13: { FileUtils::FileTime v; file >> v; break; }
    case 14: { String v; file.GetSecureString(v, operation / 24u); break; }
    case 15:
    case 16:
        file.BeginReadSection();
        ++openSections;
        Check(file.GetCurrentSectionSize() <= file.GetStream().GetDataSize());
        break;
    case 17:
    case 18:
        if (openSections > 0)
        {
            file.EndReadSection();
            --openSections;
        }
        break;
    case 19:
    case 20: {
        std::vector<uint8_t> target(1u + operation * 37u);
        file.ReadCompressedBuffer(target.data(), 1, static_cast<uint32_t>(target.size()));
        break;
    }
    case 21: {
        std::vector<uint8_t> target(1u + operation);
        file.ReadBuffer(target.data(), 1, static_cast<uint32_t>(target.size()));
        break;
    }
    default: {
        std::vector<uint32_t> target(1u + operation % 7);
        file.ReadBuffer(target.data(), sizeof(uint32_t), static_cast<uint32_t>(target.size()));
        break;
    }
    }
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 1u << 20)
        return 0;
    const uint8_t mode = data[0];
    const size_t operationCount = data[1];
    if (size < 2 + operationCount)
        return 0;
    const uint8_t* operations = data + 2;
    static const char* const kSeparators[] = {nullptr, " ", " \t\r\n", ",;"};
    ServedImage served(data + 2 + operationCount, size - 2 - operationCount);
    {
        File file;
        const bool binary = (mode & 1) == 0;
        Check(file.OpenForLoad("fuzz/image", binary, kSeparators[(mode >> 1) & 3], (mode & 8) != 0, nullptr, false));
        Check(file.GetStream().GetDataSize() == served.GetImage().iSize);
        int openSections = 0;
        for (size_t i = 0; i < operationCount; ++i)
        {
            ReadOne(file, operations[i], openSections);
            Check(file.GetCursor() <= file.GetStream().GetDataSize());
        }
        while (openSections-- > 0)
        {
            file.EndReadSection();
            Check(file.GetCursor() <= file.GetStream().GetDataSize());
        }
        file.Close();
    }
    return 0;
}
