/*
 * Keeps a small table of text keys and values that is read from a file, queried and changed in
 * memory, then written back. Load cuts the file into lines and AddLine turns each into an entry,
 * while the getters and setters all locate entries through Find. Numbers are stored as text and
 * converted on the way in and out. Changes reach the disk only when Save is called.
 */
#include "ClientCore/Engine/Config.h"

#include "ClientCore/Engine/ClientLogCategories.h"
#include "ClientCore/Engine/SystemInfo.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Quarrion::ClientCore
{

using EngineCore::Buffer;
namespace FileUtils = EngineCore::FileUtils;
using EngineCore::Log;
using EngineCore::String;

namespace
{
// Characters trimmed from both ends of keys and values.
constexpr const char* kBlanks = " \t\n";

// Copies the given bytes first, so the source need not be null-terminated and can point into the
// middle of a file buffer.
String MakeTrimmed(const char* text, uint32_t length)
{
    String result;
    result.AddData(length, text);
    result.TrimLeft(kBlanks);
    result.TrimRight(kBlanks);
    return result;
}

void AppendText(Buffer& buffer, const String& text)
{
    buffer.AddData(text.GetLength(), text.GetBuffer());
}
}

Config::Config(bool load, const String& path)
    : sFileName(path.IsEmpty() ? GetDefaultConfigFile() : path)
{
    // The result is not checked: an unreadable file simply leaves the new table empty.
    if (load)
        Load(sFileName);
}

String Config::GetDefaultConfigFile()
{
    String directory = SystemInfo::GetEngineDirectory();
    if (directory.IsEmpty())
        return String();
    directory += kFileName;
    return directory;
}

int32_t Config::Find(const String& key) const
{
    for (int32_t i = 0; i < iEntryCount; ++i)
    {
        const String& candidate = aEntries[i].sKey;
        // Lengths are compared first, so memcmp never reads past the shorter key and a key that is
        // a mere prefix does not match.
        if (candidate.GetLength() == key.GetLength() &&
            std::memcmp(candidate.GetBuffer(), key.GetBuffer(), key.GetLength()) == 0)
            return i;
    }
    return -1;
}

int32_t Config::Load(const String& path)
{
    if (path.IsEmpty())
        return 0;
    Buffer contents;
    if (!contents.LoadFromFile(path.GetBuffer(), 0, 0))
        return iEntryCount;

    // Reset only after the file was read, so a failed read keeps the previous entries.
    iEntryCount = 0;
    const char* bytes = reinterpret_cast<const char*>(contents.GetData());
    uint32_t size = contents.GetDataSize();
    // A line runs from its first byte to the next newline; blank lines are skipped
    // whole, so the line after one starts afresh (a section line there is still a
    // section line), and text after the last newline is not a line.
    uint32_t lineStart = 0;
    for (uint32_t i = 0; i < size; ++i)
    {
        if (bytes[i] != '\n')
            continue;
        // For "a=1\n\nb=2\n" the newlines are at 3, 4 and 8: the first line has length 3, the
        // second is empty and skipped, the third runs from 5 with length 3. The test also
        // guarantees AddLine at least one byte, which it reads unconditionally.
        if (i > lineStart)
            AddLine(bytes + lineStart, i - lineStart);
        lineStart = i + 1;
    }
    return iEntryCount;
}

void Config::AddLine(const char* line, uint32_t length)
{
    if (line[0] == '[')
        return;
    const void* equals = std::memchr(line, '=', length);
    if (!equals)
        return;
    if (iEntryCount >= static_cast<int32_t>(kMaxEntryCount))
        return;
    // In "width = 800" the '=' is at 6, so the key is the first 6 bytes and the value the 4 after
    // it; trimming leaves "width" and "800". Only the first '=' splits, so "a=b=c" gives the value
    // "b=c".
    uint32_t keyLength = static_cast<uint32_t>(static_cast<const char*>(equals) - line);
    Entry& entry = aEntries[iEntryCount++];
    entry.sKey = MakeTrimmed(line, keyLength);
    entry.sValue = MakeTrimmed(line + keyLength + 1, length - keyLength - 1);
}

int32_t Config::Save()
{
    if (sFileName.IsEmpty())
        return 0;
    Buffer contents;
    for (int32_t i = 0; i < iEntryCount; ++i)
    {
        AppendText(contents, aEntries[i].sKey);
        contents.AddData(1, "=");
        AppendText(contents, aEntries[i].sValue);
        contents.AddData(1, "\n");
    }

    // Written beside the target and renamed over it: the old file stays whole until
    // the new one is complete.
    if (!FileUtils::ReplaceFileBuffer(sFileName, contents))
    {
        Log::WarningF(kLogCategoryLoadSave, "Cannot write configuration file '%s'", sFileName.GetBuffer());
        return 0;
    }
    return iEntryCount;
}

bool Config::GetIntValue(const String& key, int& value) const
{
    int32_t index = Find(key);
    if (index < 0)
        return false;
    // atoi yields 0 for text that does not start with a number, so a true result proves only that
    // the key exists.
    value = std::atoi(aEntries[index].sValue.GetBuffer());
    return true;
}

bool Config::GetStringValue(const String& key, String& value) const
{
    int32_t index = Find(key);
    if (index < 0)
        return false;
    value = aEntries[index].sValue;
    return true;
}

bool Config::SetIntValue(const String& key, int value)
{
    String text;
    text.Format("%i", value);
    return SetStringValue(key, text);
}

bool Config::SetStringValue(const String& key, const String& value)
{
    int32_t index = Find(key);
    if (index < 0)
    {
        // The limit applies to new keys alone; a present key can still be changed when the table
        // is full.
        if (iEntryCount >= static_cast<int32_t>(kMaxEntryCount))
            return false;
        index = iEntryCount++;
        aEntries[index].sKey = key;
    }
    aEntries[index].sValue = value;
    return true;
}

} // namespace Quarrion::ClientCore
