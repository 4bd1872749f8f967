// Loads arbitrary bytes as a pack, as a damaged download or a hostile pack would
// arrive, and reads every entry the directory lists in every way the engine does:
// straight from the pack (whole, as a head, as ranges, and its CRC), then through the
// file manager with the pack listed in it: an ordinary open, a preload that the worker
// thread reads with the pack's static read, and a streamed open that the worker tops
// up. Nothing may crash, read outside the file or reserve memory the data cannot fill.
//
// The first input byte is a mode, the rest the pack. With bit 0 of the mode, the
// target first writes the right directory and entry CRCs into the pack (scrambling
// it again with the new key), so that mutated packs get past the checks to the
// records and the data; bit 1 makes that a scrambled (.zqe) pack's check.
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Resource/PakFile.h"
#include "EngineCore/LowLevel/Resource/PakFileFormat.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Quarrion::EngineCore;
namespace Format = Quarrion::EngineCore::PakFileFormat;

namespace
{
constexpr uint8_t kModeRecomputeCRCs = 1;
constexpr uint8_t kModeZQE = 2;
// Entries read through the file manager per input: each waits for the worker.
constexpr uint32_t kManagedEntries = 3;

// A file of this process for the input: the reader opens packs by path. Removed after
// every input (libFuzzer ends with _Exit, so no exit-time clean-up would run).
std::string MakeInputPath()
{
    const char* root = std::getenv("TMPDIR");
    return std::string(root && *root ? root : "/tmp") + "/fuzz-pak-" + std::to_string(getpid()) + ".zqk";
}

// XORs the count bytes at data with the key from phase, as the pack's scrambling does.
void ApplyKey(uint8_t* data, uint32_t count, const uint8_t key[Format::kKeyLength], uint32_t phase)
{
    for (uint32_t i = 0; i < count; ++i)
        data[i] ^= key[(phase + i) % Format::kKeyLength];
}

// Writes the CRCs the reader checks into the pack: each entry's over its plain stored
// bytes, then the directory's, which is also the new scrambling key. Entries and the
// directory are scrambled again with it. A pack whose header or directory does not fit
// is left as it is.
void RecomputeCRCs(std::vector<uint8_t>& pack, bool isZQE)
{
    Format::Head head;
    if (pack.size() < Format::kHeaderSize || !Format::DecodeHead(pack.data(), head) ||
        head.iHeadSize < Format::kHeaderSize || head.iHeadSize > pack.size())
        return;
    const uint32_t directorySize = head.iHeadSize - Format::kHeaderSize;
    uint8_t* directory = pack.data() + Format::kHeaderSize;
    uint8_t oldKey[Format::kKeyLength];
    Format::MakeKey(head.iCheck, oldKey);
    ApplyKey(directory, directorySize, oldKey, 0);

    struct Span
    {
        uint32_t iAt, iCount, iPhase;
    };
    std::vector<Span> scrambled;
    const std::vector<uint8_t> original = pack;
    uint32_t position = 0;
    for (uint32_t i = 0; i < head.iEntryCount; ++i)
    {
        Format::Record record;
        const uint32_t at = position;
        if (!Format::DecodeRecord(directory, directorySize, position, record))
            break;
        const uint64_t start = uint64_t(head.iHeadSize) + record.iOffset;
        if (start + record.iSize > pack.size())
            continue;
        const bool stream = (record.iFlags & PakFile::kEntryFlagStream) != 0;
        const uint32_t count = Format::ScrambledLength(stream, record.iSize, PakFile::kStreamScrambledSize);
        const uint32_t phase = Format::EntryPhase(head.iVersion, record.iOffset, directorySize);
        // From the original bytes: entries may share or overlap their data.
        std::vector<uint8_t> plain(original.begin() + std::ptrdiff_t(start),
                                   original.begin() + std::ptrdiff_t(start + record.iSize));
        ApplyKey(plain.data(), count, oldKey, phase);
        const uint32_t crc = Crc32::Compute(record.iSize, plain.data());
        Format::StoreU32(directory + at + 4 + record.iNameLength + 12, crc);
        std::copy(plain.begin(), plain.end(), pack.begin() + std::ptrdiff_t(start));
        scrambled.push_back({static_cast<uint32_t>(start), count, phase});
    }
    head.iCheck = Crc32::Compute(directorySize, directory) + (isZQE ? PakFile::kZQECheckConstant : 0);
    Format::EncodeHead(head, pack.data());
    uint8_t newKey[Format::kKeyLength];
    Format::MakeKey(head.iCheck, newKey);
    ApplyKey(directory, directorySize, newKey, 0);
    // Overlapping entries are scrambled once per byte.
    std::vector<bool> done(pack.size(), false);
    for (const Span& span : scrambled)
        for (uint32_t i = 0; i < span.iCount; ++i)
            if (!done[span.iAt + i])
            {
                done[span.iAt + i] = true;
                pack[span.iAt + i] ^= newKey[(span.iPhase + i) % Format::kKeyLength];
            }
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

// Calls step until done() holds or a quarter of a second passes (the worker pauses a
// millisecond between its passes; a stream the pack cannot serve may never end).
template <typename Done, typename Step>
void WaitFor(Done done, Step step)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
    while (!done() && std::chrono::steady_clock::now() < end)
    {
        step();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

// Lists the pack in the file manager and reads its first entries the three ways the
// engine does through it. The manager destroys the pack.
void ReadThroughFileManager(const String& path, bool isZQE)
{
    FileManager* manager = Kernel::GetInstance()->GetFileManager();
    PakFile* pak = nullptr;
    if (!manager || !Memory::Alloc(pak, true, __FILE__, __LINE__, kMemoryCategoryDefault))
        return;
    if (!pak->LoadPakFile(path, isZQE, nullptr, String(), 0))
    {
        Memory::Free(pak, true);
        return;
    }
    pak->SetUsePakSystem(true);
    manager->AddPakFile(pak);
    std::vector<String> names;
    // A name the pack fails to serve falls through to the disk: only names that stay
    // below the (missing) work folder are asked for.
    for (uint32_t i = 0; i < pak->GetEntryCount() && names.size() < kManagedEntries; ++i)
    {
        const String& name = pak->GetEntryAt(i).sName;
        if (!name.IsEmpty() && name.GetBuffer()[0] != '/' && !std::strstr(name.GetBuffer(), ".."))
            names.push_back(name);
    }
    for (const String& name : names)
    {
        {
            File file;
            file.OpenForLoad(name.GetBuffer(), true, nullptr, false, nullptr, false);
        }
        if (manager->PreloadFile(name))
            WaitFor([&] { return !manager->IsFilePreloading(name); }, [&] { manager->Update(); });
        Buffer preloaded;
        String preloadedName = name;
        manager->OpenFileInPrecache(preloadedName, &preloaded, 0, 0);
        File stream;
        if (stream.OpenForLoad(name.GetBuffer(), true, nullptr, false, nullptr, true))
            WaitFor(
                [&] {
                    stream.LockStream(true);
                    const bool ended = !stream.IsStreaming() && stream.GetStream().GetDataSize() == 0;
                    stream.LockStream(false);
                    return ended;
                },
                [&] {
                    stream.LockStream(true);
                    stream.GetStream().SetDataSize(0);
                    stream.LockStream(false);
                });
        stream.Close();
    }
    manager->RemoveAllPakFile(true);
}
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Kernel* kernel = Kernel::GetInstance();
    kernel->Init(Kernel::kModePlayer);
    kernel->SetWorkPath(String("/nonexistent-quarrion-work/"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > (1u << 20))
        return 0;
    const uint8_t mode = data[0];
    std::vector<uint8_t> pack(data + 1, data + size);
    if (mode & kModeRecomputeCRCs)
        RecomputeCRCs(pack, (mode & kModeZQE) != 0);

    const std::string path = MakeInputPath();
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        std::abort();
    if (!pack.empty())
        std::fwrite(pack.data(), 1, pack.size(), file);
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
    ReadThroughFileManager(pathText, (mode & kModeZQE) != 0);
    std::remove(path.c_str());
    return 0;
}
