#pragma once

// Test helpers for packs: a writer of pack files of every version that shares no code
// with the engine (so that what the reader accepts is checked against the format,
// not against the engine's own writer), the compressors the entries need, a random
// file tree, and scopes for the work path and for captured log lines.
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Resource/PakFile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <ucl/ucl.h>
#include <vector>
#include <zlib.h>

namespace Quarrion::Tests
{

inline uint32_t Crc(const std::string& bytes)
{
    return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

inline std::string ZlibCompress(const std::string& plain)
{
    uLongf size = compressBound(static_cast<uLong>(plain.size()));
    std::string out(size, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(plain.data()),
                        static_cast<uLong>(plain.size()), 9),
              Z_OK);
    out.resize(size);
    return out;
}

// Old-format entries, made by UCL's own NRV2B compressor.
inline std::string Nrv2bCompress(const std::string& plain)
{
    EXPECT_EQ(ucl_init(), UCL_E_OK);
    std::string out(plain.size() + plain.size() / 8 + 256, '\0');
    ucl_uint size = static_cast<ucl_uint>(out.size());
    EXPECT_EQ(ucl_nrv2b_99_compress(reinterpret_cast<const ucl_bytep>(plain.data()), static_cast<ucl_uint>(plain.size()),
                                    reinterpret_cast<ucl_bytep>(out.data()), &size, nullptr, 10, nullptr, nullptr),
              UCL_E_OK);
    out.resize(size);
    return out;
}

inline void PutU32(std::string& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>(value >> (8 * i));
}
inline void PutU16(std::string& out, uint16_t value)
{
    out += static_cast<char>(value);
    out += static_cast<char>(value >> 8);
}
inline uint32_t GetU32(const std::string& bytes, size_t at)
{
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= uint32_t(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
    return value;
}

inline void Xor(std::string& bytes, size_t start, size_t count, uint32_t key, uint32_t phase)
{
    for (size_t i = 0; i < count && start + i < bytes.size(); ++i)
        bytes[start + i] = static_cast<char>(bytes[start + i] ^ static_cast<char>(key >> (8 * ((phase + i) % 4))));
}

// One record of a fixture pack.
struct FixtureEntry
{
    std::string sName;
    // The bytes as stored, before scrambling (compressed, or the file for a stream).
    std::string sStored;
    uint32_t iUncompressedSize = 0;
    uint16_t iFlags = 0;
    // Another record's index: this one reuses its offset, size and CRC.
    int iSharesWith = -1;
    // Forced record fields, to make damaged packs.
    std::optional<uint32_t> oOffset;
    std::optional<uint32_t> oSize;
    std::optional<uint32_t> oCRC;
};

struct FixturePack
{
    uint8_t iVersion = 5;
    std::string sLabel = "     1.0";
    uint32_t iLabelLength = 8;
    bool bZQE = false;
    // The check field (and key); by default the directory CRC, plus the ZQE constant.
    std::optional<uint32_t> oCheck;
    std::optional<uint32_t> oEntryCount;
    std::optional<uint32_t> oHeadSize;
    // Bytes in front of the pack: the base offset.
    std::string sPrefix;
    // Bytes after the data area.
    std::string sSuffix;
    std::vector<FixtureEntry> aEntries;

    // A zlib entry (UCL below version 3) of plain.
    FixtureEntry& AddCompressed(const std::string& name, const std::string& plain)
    {
        return Add(name, iVersion >= 3 ? ZlibCompress(plain) : Nrv2bCompress(plain), plain.size(), 0);
    }
    FixtureEntry& AddStream(const std::string& name, const std::string& plain)
    {
        return Add(name, plain, plain.size(), 0x2);
    }
    FixtureEntry& AddDuplicate(const std::string& name, int original)
    {
        FixtureEntry& entry = Add(name, "", aEntries[original].iUncompressedSize, 0x1);
        entry.iSharesWith = original;
        return entry;
    }
    FixtureEntry& Add(const std::string& name, const std::string& stored, size_t uncompressedSize, uint16_t flags)
    {
        aEntries.emplace_back();
        FixtureEntry& entry = aEntries.back();
        entry.sName = name;
        entry.sStored = stored;
        entry.iUncompressedSize = static_cast<uint32_t>(uncompressedSize);
        entry.iFlags = flags;
        return entry;
    }

    // The pack file's bytes, prefix and suffix included.
    std::string Build() const
    {
        std::vector<uint32_t> offsets;
        std::string data;
        for (const FixtureEntry& entry : aEntries)
        {
            if (entry.iSharesWith >= 0)
            {
                offsets.push_back(offsets[entry.iSharesWith]);
                continue;
            }
            offsets.push_back(static_cast<uint32_t>(data.size()));
            data += entry.sStored;
        }
        std::string directory;
        for (size_t i = 0; i < aEntries.size(); ++i)
        {
            const FixtureEntry& entry = aEntries[i];
            const FixtureEntry& owner = entry.iSharesWith >= 0 ? aEntries[entry.iSharesWith] : entry;
            PutU32(directory, static_cast<uint32_t>(entry.sName.size()));
            directory += entry.sName;
            PutU32(directory, entry.oOffset.value_or(offsets[i]));
            PutU32(directory, entry.oSize.value_or(static_cast<uint32_t>(owner.sStored.size())));
            PutU32(directory, entry.iUncompressedSize);
            PutU32(directory, entry.oCRC.value_or(Crc(owner.sStored)));
            PutU16(directory, entry.iFlags);
        }
        uint32_t check = oCheck.value_or(Crc(directory) + (bZQE ? EngineCore::PakFile::kZQECheckConstant : 0));
        // Scrambling: the directory from key byte 0; each entry from key byte 0 from
        // version 4 on, before that as if directory and data were one stream.
        for (size_t i = 0; i < aEntries.size(); ++i)
        {
            const FixtureEntry& entry = aEntries[i];
            if (entry.iSharesWith >= 0)
                continue;
            size_t count = (entry.iFlags & 0x2) ? std::min<size_t>(entry.sStored.size(), 4096) : entry.sStored.size();
            uint32_t phase = iVersion >= 4 ? 0 : static_cast<uint32_t>((offsets[i] + directory.size()) % 4);
            Xor(data, offsets[i], count, check, phase);
        }
        Xor(directory, 0, directory.size(), check, 0);
        std::string pack = sPrefix;
        pack += static_cast<char>(iVersion);
        PutU32(pack, iLabelLength);
        pack += sLabel.substr(0, 8);
        PutU32(pack, check);
        PutU32(pack, oEntryCount.value_or(static_cast<uint32_t>(aEntries.size())));
        PutU32(pack, oHeadSize.value_or(static_cast<uint32_t>(25 + directory.size())));
        pack += directory;
        pack += data;
        pack += sSuffix;
        return pack;
    }
};

// Sets the kernel's work path for the life of the object and empties it afterwards.
class ScopedWorkPath
{
public:
    explicit ScopedWorkPath(const std::string& path)
    {
        EngineCore::Kernel::GetInstance()->SetWorkPath(EngineCore::String(path.c_str()));
    }
    ~ScopedWorkPath() { EngineCore::Kernel::GetInstance()->SetWorkPath(EngineCore::String()); }
    ScopedWorkPath(const ScopedWorkPath&) = delete;
    ScopedWorkPath& operator=(const ScopedWorkPath&) = delete;
};

// Collects every log line of every level while it lives.
class LogLines
{
public:
    struct Line
    {
        char cLevel; // 'm', 'w' or 'e'
        int iCategory;
        std::string sText;
    };

    LogLines()
    {
        std::lock_guard<std::mutex> lock(GetMutex());
        GetLines().clear();
        EngineCore::Log::SetMessageCallback([](int category, const char* text) { Add('m', category, text); });
        EngineCore::Log::SetWarningCallback([](int category, const char* text) { Add('w', category, text); });
        EngineCore::Log::SetErrorCallback([](int category, const char* text) { Add('e', category, text); });
    }
    ~LogLines()
    {
        EngineCore::Log::SetMessageCallback(nullptr);
        EngineCore::Log::SetWarningCallback(nullptr);
        EngineCore::Log::SetErrorCallback(nullptr);
    }
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;

    std::vector<Line> Get() const
    {
        std::lock_guard<std::mutex> lock(GetMutex());
        return GetLines();
    }
    // The number of lines of the level with exactly this text and category.
    size_t Count(char level, int category, const std::string& text) const
    {
        size_t count = 0;
        for (const Line& line : Get())
            count += line.cLevel == level && line.iCategory == category && line.sText == text;
        return count;
    }
    size_t CountLevel(char level) const
    {
        size_t count = 0;
        for (const Line& line : Get())
            count += line.cLevel == level;
        return count;
    }

private:
    static std::mutex& GetMutex()
    {
        static std::mutex mutex;
        return mutex;
    }
    static std::vector<Line>& GetLines()
    {
        static std::vector<Line> lines;
        return lines;
    }
    static void Add(char level, int category, const char* text)
    {
        std::lock_guard<std::mutex> lock(GetMutex());
        GetLines().push_back({level, category, text});
    }
};

// Contents of every kind a pack meets: empty, tiny, text that compresses well, noise
// that does not, and runs long enough to be streamed in pieces.
inline std::string RandomContent(std::mt19937& random)
{
    std::uniform_int_distribution<int> kind(0, 5);
    std::uniform_int_distribution<int> byte(0, 255);
    switch (kind(random))
    {
    case 0:
        return std::string();
    case 1:
        return std::string(1 + random() % 16, static_cast<char>(byte(random)));
    case 2:
    {
        std::string text;
        size_t size = random() % 40000;
        while (text.size() < size)
            text += "<mesh name=\"rock" + std::to_string(random() % 50) + "\" lod=\"" + std::to_string(random() % 4) + "\"/>\n";
        return text;
    }
    case 3:
    {
        std::string noise(random() % 20000, '\0');
        for (char& c : noise)
            c = static_cast<char>(byte(random));
        return noise;
    }
    default:
    {
        std::string mixed(4000 + random() % 30000, '\0');
        for (size_t i = 0; i < mixed.size(); ++i)
            mixed[i] = static_cast<char>((i / 7) % 3 == 0 ? byte(random) : 'a' + i % 13);
        return mixed;
    }
    }
}

// A random tree of files: relative name to content. Some contents repeat, so that the
// builder has files to merge.
inline std::map<std::string, std::string> RandomTree(uint32_t seed, size_t count)
{
    std::mt19937 random(seed);
    static const char* const folders[] = {"", "Textures/", "Meshes/", "Scenes/Level 1/", "Movies/", "Games/"};
    std::map<std::string, std::string> tree;
    std::vector<std::string> contents;
    while (tree.size() < count)
    {
        std::string name = folders[random() % 6];
        size_t length = 1 + random() % 12;
        for (size_t i = 0; i < length; ++i)
            name += "abcdefghijklmnopqrstuvwxyz0123456789_-"[random() % 38];
        name += random() % 2 ? ".dat" : ".ogg";
        if (!contents.empty() && random() % 5 == 0)
            tree[name] = contents[random() % contents.size()];
        else
        {
            contents.push_back(RandomContent(random));
            tree[name] = contents.back();
        }
    }
    return tree;
}

inline std::string BufferText(const EngineCore::Buffer& buffer)
{
    return std::string(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetDataSize());
}

// The random trees' rule for stream entries: the movies.
inline bool IsStreamName(const std::string& name)
{
    return name.size() > 4 && name.compare(name.size() - 4, 4, ".ogg") == 0;
}

// Reads every file of the tree back from the pack at path: whole, and the stream
// entries also as a head and ranges of every size.
inline void ExpectPackHolds(const std::string& path, bool zqe, const std::map<std::string, std::string>& tree)
{
    EngineCore::PakFile pak;
    ASSERT_TRUE(pak.LoadPakFile(EngineCore::String(path.c_str()), zqe, nullptr, EngineCore::String(), 0)) << path;
    pak.SetUsePakSystem(true);
    EXPECT_EQ(pak.GetEntryCount(), tree.size());
    for (const auto& [name, content] : tree)
    {
        EngineCore::Buffer out;
        uint32_t size = 0;
        ASSERT_TRUE(pak.OpenFile(EngineCore::String(name.c_str()), &out, size, 0, 0)) << name;
        EXPECT_EQ(BufferText(out), content) << name;
        EXPECT_EQ(size, content.size()) << name;
        if (!IsStreamName(name) || content.empty())
            continue;
        // Streaming: one head read, then ranges from above the scrambled head on.
        uint32_t head = std::min<uint32_t>(uint32_t(content.size()), 4097 + uint32_t(content.size() % 3000));
        ASSERT_TRUE(pak.OpenFile(EngineCore::String(name.c_str()), &out, size, 0, head)) << name;
        for (uint32_t offset = head; offset < content.size(); offset += 2500)
            ASSERT_TRUE(pak.OpenFile(EngineCore::String(name.c_str()), &out, size, offset, 2500)) << name;
        EXPECT_EQ(BufferText(out), content) << name;
    }
}

} // namespace Quarrion::Tests
