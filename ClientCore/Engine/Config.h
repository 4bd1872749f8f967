#pragma once

#include "EngineCore/LowLevel/Core/String.h"

#include <cstdint>

namespace Quarrion::ClientCore
{

// The player's configuration file (KVXClient.cfg): lines of a key, '=' and a value.
// The table holds at most kMaxEntryCount pairs, in file order and then in order of
// addition; keys are compared case-sensitively and the first match wins, so a key
// repeated in the file keeps its first value. Reading keeps no comments, section lines
// ('[' first) or blank lines: Save writes the table alone, one "key=value" line each.
//
// Reading a file that cannot be read changes nothing; saving writes a temporary file
// beside the target and renames it over the target, so a failed save leaves the old
// file whole.
class Config
{
public:
    static constexpr uint32_t kMaxEntryCount = 64;
    static constexpr const char* kFileName = "KVXClient.cfg";

    // The file name is path, or the default file when path is empty; with load, the
    // file is read at once.
    Config(bool load, const EngineCore::String& path);
    ~Config() = default;
    Config(const Config&) = delete;
    Config& operator=(const Config&) = delete;

    // Replaces the table with the entries of the file at path; returns the entry count.
    // 0 for an empty path; the table is left as it was when the file cannot be read.
    // The stored file name does not change.
    int32_t Load(const EngineCore::String& path);
    // Writes the table to the file name, replacing the file; returns the entry count,
    // or 0 without writing for an empty file name and 0 when the write failed.
    int32_t Save();

    // The value of a present key as a number (atoi of its text); false, value
    // untouched, when the key is absent.
    bool GetIntValue(const EngineCore::String& key, int& value) const;
    bool GetStringValue(const EngineCore::String& key, EngineCore::String& value) const;
    // Replaces the value of a present key, else adds the pair at the end; false when
    // the key is new and the table is full.
    bool SetIntValue(const EngineCore::String& key, int value);
    bool SetStringValue(const EngineCore::String& key, const EngineCore::String& value);

    int32_t GetEntryCount() const { return iEntryCount; }
    const EngineCore::String& GetFileName() const { return sFileName; }

    // The engine directory followed by "KVXClient.cfg"; empty when the engine
    // directory is empty.
    static EngineCore::String GetDefaultConfigFile();

private:
    struct Entry
    {
        EngineCore::String sKey;
        EngineCore::String sValue;
    };

    // The index of the first entry with that key, or -1.
    int32_t Find(const EngineCore::String& key) const;
    // Stores one line of the file ("key=value"); lines without '=' are ignored.
    void AddLine(const char* line, uint32_t length);

    EngineCore::String sFileName;
    int32_t iEntryCount = 0;
    Entry aEntries[kMaxEntryCount];
};

} // namespace Quarrion::ClientCore
