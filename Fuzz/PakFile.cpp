// Loads arbitrary bytes as a pack, as a damaged download or a hostile pack would
// arrive, and reads every entry the directory lists in every way the file manager
// does: whole, as a head, as ranges, and its CRC. Nothing may crash, read outside the
// file or reserve memory the data cannot fill.
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Resource/PakFile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

using Quarrion::EngineCore::Buffer;
using Quarrion::EngineCore::PakFile;
using Quarrion::EngineCore::String;

namespace
{
// The file each input is written to: the reader opens packs by path.
const std::string& GetInputPath()
{
    static const std::string path = [] {
        const char* root = std::getenv("TMPDIR");
        std::string pattern = std::string(root && *root ? root : "/tmp") + "/fuzz-pak-XXXXXX";
        int descriptor = mkstemp(pattern.data());
        if (descriptor < 0)
            std::abort();
        close(descriptor);
        std::atexit([] { std::remove(GetInputPath().c_str()); });
        return pattern;
    }();
    return path;
}

void ReadEveryEntry(PakFile& pak)
{
    pak.SetUsePakSystem(true);
    // Names are copied first: the reads must not depend on the directory's storage.
    for (uint32_t i = 0; i < pak.GetEntryCount(); ++i)
    {
        String name = pak.GetEntryAt(i).sName;
        Buffer out;
        uint32_t size = 0;
        pak.OpenFile(name, &out, size, 0, 0);
        if (out.GetDataSize() > out.GetCapacity())
            std::abort();
        pak.OpenFile(name, &out, size, 0, 10);
        pak.OpenFile(name, &out, size, 0, 5000);
        pak.OpenFile(name, &out, size, 5000, 100);
        pak.OpenFile(name, &out, size, 4097, 1u << 20);
        pak.GetCRCFile(name);
    }
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    const std::string& path = GetInputPath();
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        std::abort();
    if (size)
        std::fwrite(data, 1, size, file);
    std::fclose(file);

    String pathText(path.c_str());
    for (bool isZQE : {false, true})
        for (uint32_t base : {0u, 1u, 0xFFFFFFF0u})
            PakFile::IsValid(pathText, isZQE, base);

    for (bool isZQE : {false, true})
    {
        PakFile pak;
        String found("Games/");
        pak.LoadPakFile(pathText, isZQE, &found, String("gam"), 0);
        ReadEveryEntry(pak);
    }
    return 0;
}
