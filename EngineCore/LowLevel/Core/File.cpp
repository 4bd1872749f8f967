/*
 * Reads and writes a file through an image held in memory, in a binary or a text form. A load
 * fills the image from the first source that has the path: the manager's precache, its pack files,
 * the download cache's hook, the disk, then the work path. The operators and buffer methods then
 * work at one shared cursor in that image, and a save reaches the disk only in Close. Failures are
 * gathered as they happen: a short or malformed read marks the file damaged and goes on, while a
 * lost write stops Close from replacing the file. Sections and compressed blocks must be read in
 * the order they were written, each Begin matched by its End.
 */
#include "EngineCore/LowLevel/Core/File.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/ByteOrder.h"
#include "EngineCore/LowLevel/Core/Compressor.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Core/Wave.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <type_traits>
#include <utility>

namespace Quarrion::EngineCore
{

namespace
{
// A hook of the download cache and its owner, installed on the main thread and called
// on any thread. Both are read under the pair's lock, which a call keeps until the hook
// returns: a hook is never called with the owner of another moment, and a hook being
// removed waits for a call in progress, after which its owner may go. The lock is
// recursive, so a hook may itself open files.
template <typename Callback>
class FileHook
{
public:
    void Set(Callback callback, void* owner)
    {
        std::lock_guard<std::recursive_mutex> lock(oMutex);
        pCallback = callback;
        pOwner = owner;
    }
    // The answer may be out of date as soon as the lock is released, so it only tells whether a
    // call is worth making. Call reads the pair again under its own lock.
    Callback GetCallback()
    {
        std::lock_guard<std::recursive_mutex> lock(oMutex);
        return pCallback;
    }
    void* GetOwner()
    {
        std::lock_guard<std::recursive_mutex> lock(oMutex);
        return pOwner;
    }
    // The hook's answer; false, with hooked false, when none is installed.
    template <typename... Arguments>
    bool Call(bool* hooked, Arguments&&... arguments)
    {
        // Held across the hook itself, so two threads opening files through the same hook take
        // turns, and a slow hook delays the others.
        std::lock_guard<std::recursive_mutex> lock(oMutex);
        if (hooked)
            *hooked = pCallback != nullptr;
        // The owner goes in as the last argument, after those of the caller.
        return pCallback && pCallback(std::forward<Arguments>(arguments)..., pOwner);
    }

private:
    std::recursive_mutex oMutex;
    Callback pCallback = nullptr;
    void* pOwner = nullptr;
};

// Made on first use, so that files opened while static objects are made find them.
FileHook<File::OpenCacheFileCallback>& OpenCacheFileHook()
{
    static FileHook<File::OpenCacheFileCallback> hook;
    return hook;
}

FileHook<File::CloseCacheFileCallback>& CloseCacheFileHook()
{
    static FileHook<File::CloseCacheFileCallback> hook;
    return hook;
}
} // namespace

namespace
{
// Longest text a single number is read from; no number the engine writes comes near.
constexpr uint32_t kNumberTextCapacity = 128;
// Text mode marks the end of a text with this byte.
constexpr uint8_t kEndOfText = 0xFF;

// May give null: the callers here test for it and go on without the precache, pack files and
// stream list.
FileManager* GetFileManager()
{
    return Kernel::GetInstance()->GetFileManager();
}

bool IsPlayerMode()
{
    return Kernel::GetInstance()->GetMode() == Kernel::kModePlayer;
}

bool PathsEqual(const String& a, const char* b)
{
    return std::strcmp(a.GetBuffer(), b ? b : "") == 0;
}
}

File::File() = default;

File::~File()
{
    // Writes out a file being saved, but the result is lost here. A caller that must know whether
    // the save worked calls Close itself first.
    Close();
}

// ---------------------------------------------------------------------------------
// Opening, search order and saving

void File::ResetForOpen(const char* path, bool binary)
{
    // Clears what belongs to the previous open, but neither the sections nor the load settings:
    // OpenForLoad and OpenForSave set what they need themselves.
    bBinary = binary;
    iLastCharacter = 0;
    iCursor = 0;
    iStreamOffset = 0;
    iSourceSize = 0;
    SetStreamFlags(0);
    bDamaged = false;
    bWriteError = false;
    sPath = path;
    oImage.SetDataSize(0);
}

bool File::OpenForLoad(const char* path, bool binary, const char* separators, bool skipLeadingSeparators,
                       char** packFolder, bool stream)
{
    // The comparison uses the path as it was asked for, because sPath may since have become the
    // cache's or the work path's version of it. A stream that is kept also keeps its cursor.
    if (bOpen)
    {
        // A second open of the stream being read keeps it; any other open starts afresh.
        if (IsStreaming() && bOpenedForLoad && PathsEqual(sRequestedPath, path))
            return true;
        Close();
    }
    // Tested after the Close above, so a null or empty path still leaves a previously open file
    // closed.
    if (!path || path[0] == '\0')
        return false;

    ResetForOpen(path, binary);
    bOpenedForLoad = true;
    bFromCacheCallback = false;
    sSeparators = separators;
    bSkipLeadingSeparators = skipLeadingSeparators;
    sRequestedPath = path;
    // The cache hook may rewrite sPath, so this copy serves both to notice that and to put the
    // path back when the hook finds nothing.
    const String requested(sRequestedPath);
    const uint32_t count = stream ? kStreamPieceSize : 0;

    bool foundInMemory = false;
    bool foundInCache = false;
    // The order decides which copy wins: one in memory or in a pack hides a newer one on the disk.
    // A cache hit whose local copy was found in the precache counts as found in memory.
    if (OpenFromPrecache(0, count))
        foundInMemory = true;
    else if (OpenFromPackFile(packFolder, count))
        foundInMemory = true;
    else if (OpenFromCacheCallback(requested, count, stream, foundInMemory))
        foundInCache = !foundInMemory;
    else if (!(FileUtils::FileExists(sPath) && OpenFromDisk(sPath, stream)))
        OpenUnderWorkPath(stream);

    // What came from the disk is kept in memory for the next open of the same path. A
    // streamed image holds only the first piece of its file and is never kept.
    FileManager* manager = GetFileManager();
    if (bOpen && !foundInMemory && !foundInCache && !IsStreaming() && manager && IsPlayerMode())
        manager->PushEntry(sPath, oImage.GetDataSize(), oImage.GetData());
    return bOpen;
}

bool File::OpenFromPrecache(uint32_t offset, uint32_t count)
{
    FileManager* manager = GetFileManager();
    if (!manager || !manager->OpenFileInPrecache(sPath, &oImage, offset, count))
        return false;
    iSourceSize = oImage.GetDataSize();
    bOpen = true;
    return true;
}

bool File::OpenFromPackFile(char** packFolder, uint32_t count)
{
    FileManager* manager = GetFileManager();
    if (!manager || !manager->OpenFileInPackFile(sPath, &oImage, iSourceSize, packFolder, iStreamOffset, count))
        return false;
    bOpen = true;
    // A full piece means that more may follow. A shorter one is already the whole file, so it is
    // not registered as a stream and reads like any other image.
    if (count == kStreamPieceSize && oImage.GetDataSize() == kStreamPieceSize)
    {
        // The flags change before the file is registered, so the manager receives it already
        // marked as streamed.
        ChangeStreamFlags(kStreamFlagStreamed | kStreamFlagPack, kStreamFlagDisk | kStreamFlagCache);
        RegisterStream();
    }
    return true;
}

// Handles three answers of the hook: the image was filled, sPath now names a local copy to load,
// or progress is still 0 and there is nothing to load yet. On failure everything the hook may have
// touched is put back.
bool File::OpenFromCacheCallback(const String& requested, uint32_t count, bool stream, bool& foundInMemory)
{
    // Saves taking the file's lock when there is no hook. A hook removed just after this test does
    // no harm: the call below then answers false.
    if (!GetOpenCacheFileCallback())
        return false;

    oMutex.Lock();
    // A hook that leaves progress alone thus reports a whole file as ready, but a stream as not
    // begun, which skips the block that looks for data.
    float progress = stream ? 0.0f : 1.0f;
    bOpen = CallOpenCacheFileCallback(sPath, &oImage, &progress, iStreamOffset, iSourceSize);
    if (bOpen)
    {
        if (stream)
            ChangeStreamFlags(kStreamFlagStreamed, 0);
        else
            ChangeStreamFlags(0, kStreamFlagStreamed);
        if (progress > 0.0f)
        {
            if (sPath.CompareFast(requested) == 0)
            {
                // The cache filled the image itself.
                ChangeStreamFlags(kStreamFlagCache, kStreamFlagDisk);
            }
            else
            {
                // The cache pointed to its local copy of the file.
                bool loaded = false;
                if (OpenFromPrecache(iStreamOffset, count))
                {
                    loaded = true;
                    foundInMemory = true;
                }
                // The read fails for a missing file: no separate test opens it first.
                else if (oImage.LoadFromFile(sPath.GetBuffer(), iStreamOffset, count))
                {
                    loaded = true;
                }
                if (loaded)
                {
                    iSourceSize = oImage.GetDataSize();
                    // For a stream the source size is what remains on the disk from the offset on,
                    // not the size of the piece loaded: 1000 bytes with an offset of 400 give 600.
                    // If the size cannot be had, the size of the loaded piece stays.
                    uint32_t diskSize = 0;
                    if (stream && FileUtils::GetFileSize(sPath, diskSize))
                        iSourceSize = diskSize > iStreamOffset ? diskSize - iStreamOffset : 0;
                    ChangeStreamFlags(kStreamFlagDisk | kStreamFlagCache, 0);
                }
                else
                {
                    ChangeStreamFlags(0, kStreamFlagDisk | kStreamFlagCache);
                }
                // A copy that cannot be loaded fails the open of a whole file, and the search goes
                // on. A stream was marked as streamed above and stays open without it.
                bOpen = loaded || IsStreaming();
            }
        }
        if (bOpen && IsStreaming())
            RegisterStream();
    }
    if (!bOpen)
    {
        // The search goes on with the path as it was asked for, not with the cache's.
        sPath = requested;
        oImage.SetDataSize(0);
        iStreamOffset = 0;
        iSourceSize = 0;
        SetStreamFlags(0);
    }
    oMutex.Unlock();
    // Remembered so that Close tells the cache's other hook about this file, and about no file
    // that came from elsewhere.
    bFromCacheCallback = bOpen;
    return bOpen;
}

// Takes the path apart from sPath so that OpenUnderWorkPath can try candidates and change sPath
// only once one has loaded.
bool File::OpenFromDisk(const String& path, bool stream)
{
    if (!stream)
    {
        if (!oImage.LoadFromFile(path.GetBuffer(), 0, 0))
            return false;
        iSourceSize = oImage.GetDataSize();
        bOpen = true;
        return true;
    }
    if (!oImage.LoadFromFile(path.GetBuffer(), iStreamOffset, kStreamPieceSize))
        return false;
    uint32_t size = 0;
    FileUtils::GetFileSize(path, size);
    iSourceSize = size;
    ChangeStreamFlags(kStreamFlagDisk, kStreamFlagPack | kStreamFlagCache);
    bOpen = true;
    // As with pack files, only a full first piece makes a stream; a smaller file is complete
    // already.
    if (oImage.GetDataSize() == kStreamPieceSize)
    {
        ChangeStreamFlags(kStreamFlagStreamed, 0);
        RegisterStream();
    }
    return true;
}

// Last resort of the search. With the work path "/game/", "data/a.txt" is tried as
// "/game/data/a.txt", while "/game/old/data/a.txt" is tried as "/game/data/a.txt" and then
// "/game/a.txt". The work path must end in its slash, as it is joined without one.
bool File::OpenUnderWorkPath(bool stream)
{
    const String& workPath = Kernel::GetInstance()->GetWorkPath();
    if (workPath.IsEmpty())
        return false;

    // The match may lie anywhere in the path, and whatever stands before it is dropped from the
    // candidates.
    const uint32_t position = sPath.FindFirst(workPath.GetBuffer());
    if (position == String::kNone)
    {
        // A path relative to the work path.
        String candidate = workPath + sPath;
        if (!FileUtils::FileExists(candidate) || !OpenFromDisk(candidate, stream))
            return false;
        sPath = candidate;
        return true;
    }

    // A full path whose leading folders below the work path may be wrong: drop them one
    // at a time.
    String rest = sPath.Mid(position + workPath.GetLength(), sPath.GetLength() - position - workPath.GetLength());
    // The remainder is not tried whole, since OpenForLoad has already looked for the unshortened
    // path. The longest remaining path comes first, so the closest match wins.
    for (uint32_t slash = rest.FindFirst("/"); slash != String::kNone; slash = rest.FindFirst("/"))
    {
        rest = rest.Mid(slash + 1, rest.GetLength() - slash - 1);
        String candidate = workPath + rest;
        if (FileUtils::FileExists(candidate))
        {
            // A candidate that exists but cannot be loaded ends the search; shorter ones are not
            // tried after it.
            if (!OpenFromDisk(candidate, stream))
                return false;
            sPath = candidate;
            return true;
        }
    }
    return false;
}

void File::RegisterStream()
{
    // Moves the offset past the piece now in the image before the manager gets the file, so that
    // the offset names the first byte not loaded yet.
    iStreamOffset += oImage.GetDataSize();
    if (FileManager* manager = GetFileManager())
        manager->AddStreamFile(this);
}

// Touches no file: the path is first used for writing in Close, so a path that cannot be written
// shows up there and not here.
bool File::OpenForSave(const char* path, bool binary, uint32_t capacityHint)
{
    if (bOpen)
        Close();
    ResetForOpen(path, binary);
    bOpenedForLoad = false;
    bFromCacheCallback = false;
    aSections.RemoveAll(true);
    // The hint only spares later growth, so failing to reserve is no error. It is halved at each
    // of at most eight tries: 1000 goes on to 500, 250 and so on down to 7.
    for (int attempt = 0; attempt < 8 && capacityHint > 0; ++attempt, capacityHint /= 2)
        if (oImage.Reserve(capacityHint))
            break;
    bOpen = true;
    return true;
}

// Ends a load or a save and may be called again freely: a file that is not open gives true. For a
// load the result is true even when the data was damaged; for a save it tells whether the disk got
// the whole image.
bool File::Close()
{
    if (!bOpen)
        return true;
    // fetch_and gives back the old flags, so only the call that really cleared the bit takes the
    // file off the manager's list. This comes before the image is freed below, while the list
    // could still lead to it.
    if (iStreamFlags.fetch_and(static_cast<uint8_t>(~kStreamFlagStreamed)) & kStreamFlagStreamed)
    {
        if (FileManager* manager = GetFileManager())
            manager->RemoveStreamFile(this);
    }

    oMutex.Lock();
    bool result = true;
    if (!bOpenedForLoad)
    {
        // An image that lost a value must not replace what the disk holds.
        result = !bWriteError && oImage.DumpToFile(sPath.GetBuffer());
        // Only an image that reached the disk is handed to the manager, so memory is not given
        // contents that the save failed to store.
        if (!result)
            Log::WarningF(kLogCategoryLoadSave, "Could not write file '%s'", sPath.GetBuffer());
        else if (FileManager* manager = GetFileManager(); manager && IsPlayerMode())
            manager->PushEntry(sPath, oImage.GetDataSize(), oImage.GetData());
    }
    oImage.SetDataSize(0);
    oImage.FreeExtra();
    // The hook gets sPath as the cache left it, which may be its local copy and not the path that
    // was asked for.
    if (bFromCacheCallback)
        CloseCacheFileHook().Call(nullptr, sPath);
    bOpen = false;
    aSections.RemoveAll(true);
    oMutex.Unlock();
    return result;
}

// Holds the lock that Close and the cache search take, so the image is not emptied while a caller
// works on it. Each call with true needs one with false on the same thread. The result is always
// true and tells nothing.
bool File::LockStream(bool lock)
{
    if (lock)
        oMutex.Lock();
    else
        oMutex.Unlock();
    return true;
}

// Looks in the pack files alone; 0 is also the answer when there is no manager.
uint32_t File::GetCRC(const String& path)
{
    FileManager* manager = GetFileManager();
    return manager ? manager->GetCRCInPackFile(path) : 0;
}

void File::SetOpenCacheFileCallback(OpenCacheFileCallback callback, void* owner)
{
    OpenCacheFileHook().Set(callback, owner);
}

void File::SetCloseCacheFileCallback(CloseCacheFileCallback callback, void* owner)
{
    CloseCacheFileHook().Set(callback, owner);
}

File::OpenCacheFileCallback File::GetOpenCacheFileCallback()
{
    return OpenCacheFileHook().GetCallback();
}

void* File::GetOpenCacheFileCallbackOwner()
{
    return OpenCacheFileHook().GetOwner();
}

// The path, offset and size are passed by reference, so the hook can change them. As false may
// mean either a refusal or no hook at all, a caller that must tell them apart passes hooked.
bool File::CallOpenCacheFileCallback(String& path, Buffer* image, float* progress, uint32_t& streamOffset,
                                     uint32_t& sourceSize, bool* hooked)
{
    return OpenCacheFileHook().Call(hooked, path, image, progress, streamOffset, sourceSize);
}

// ---------------------------------------------------------------------------------
// Raw access to the image

bool File::WriteBytes(const void* data, uint32_t size)
{
    if (size == 0)
        return true;
    // The room is tested by subtraction because the sum could wrap: with the cursor at 4294967290
    // only 5 more bytes fit, and 6 are refused. Data goes in at the cursor, not at the end, which
    // is what lets EndWriteSection go back and fill in a count.
    if (size > UINT32_MAX - iCursor || !oImage.WriteDataAt(size, data, iCursor))
    {
        // Stays set until the next open, so callers may ignore the result of each write and learn
        // of the loss from Close.
        bWriteError = true;
        return false;
    }
    iCursor += size;
    return true;
}

// All or nothing: with 2 bytes left, a read of 4 gives four zeros and moves the cursor to the end,
// so later reads fail too instead of taking bytes out of step. ReadBuffer, by contrast, keeps what
// there is.
bool File::ReadBytes(void* target, uint32_t size)
{
    if (size > GetBytesLeft())
    {
        std::memset(target, 0, size);
        iCursor = oImage.GetDataSize();
        MarkDamaged();
        return false;
    }
    if (size > 0)
        std::memcpy(target, oImage.GetData() + iCursor, size);
    iCursor += size;
    return true;
}

void File::WriteRawU32(uint32_t value)
{
    // The lowest byte goes first whatever the machine's own order: 0x01020304 is stored as 04 03
    // 02 01.
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    WriteBytes(bytes, 4);
}

uint32_t File::ReadRawU32()
{
    uint8_t bytes[4];
    ReadBytes(bytes, 4);
    // A count cut short by the image's end reads as 0, since ReadBytes has cleared the bytes.
    return ReadLittleEndianU32(bytes);
}

// ---------------------------------------------------------------------------------
// Text forms

void File::WriteText(const char* format, ...)
{
    char text[kNumberTextCapacity];
    va_list arguments;
    va_start(arguments, format);
    int length = std::vsnprintf(text, sizeof(text), format, arguments);
    va_end(arguments);
    if (length < 0)
    {
        bWriteError = true;
        return;
    }
    // vsnprintf returns the length the whole text would have had, so it is cut to what the array
    // holds. The longest float in "%.3f" form takes 44 characters: a sign, 39 digits and \".000\".
    WriteBytes(text, std::min<uint32_t>(static_cast<uint32_t>(length), sizeof(text) - 1));
}

bool File::IsSeparator(uint8_t c) const
{
    const uint32_t length = sSeparators.GetLength();
    // Searches by length and not up to a terminator, so a zero byte in the file does not pass for
    // a separator.
    return length > 0 && std::memchr(sSeparators.GetBuffer(), c, length) != nullptr;
}

// The characters of a number at the cursor, after the white space that scanf skips,
// as a terminated text: the image itself has no terminator to stop a conversion.
namespace
{
uint32_t SkipWhiteSpace(const uint8_t* data, uint32_t size, uint32_t cursor)
{
    while (cursor < size && std::isspace(data[cursor]))
        ++cursor;
    return cursor;
}

void CopyNumberText(const uint8_t* data, uint32_t size, uint32_t cursor, char (&text)[kNumberTextCapacity])
{
    // The cursor must not be past size, or the subtraction would wrap; SkipWhiteSpace keeps to
    // that when it starts inside the image.
    const uint32_t length = std::min<uint32_t>(size - cursor, kNumberTextCapacity - 1);
    if (length > 0)
        std::memcpy(text, data + cursor, length);
    text[length] = '\0';
}
}

bool File::ReadTextInteger(int& value)
{
    iCursor = SkipWhiteSpace(oImage.GetData(), oImage.GetDataSize(), iCursor);
    char text[kNumberTextCapacity];
    CopyNumberText(oImage.GetData(), oImage.GetDataSize(), iCursor, text);
    // Only a sign and decimal digits, as "%d" reads them.
    const char* digits = text + ((text[0] == '-' || text[0] == '+') ? 1 : 0);
    char* end = nullptr;
    // When no digit follows the optional sign, strtoll is not called and end stays null, which is
    // the failure tested below. The cursor then stays at the offending character.
    const long long number = std::isdigit(static_cast<unsigned char>(*digits)) ? std::strtoll(text, &end, 10) : 0;
    if (!end)
    {
        value = 0;
        MarkDamaged();
        return false;
    }
    // Keeps the low 32 bits so that unsigned values survive the text form: 3000000000 is written
    // by \"%d\" as -1294967296, and ReadInteger turns that back into 3000000000.
    value = static_cast<int>(static_cast<uint32_t>(static_cast<unsigned long long>(number)));
    // Stops right after the last digit. A space that follows is skipped by the next number, but a
    // character or token read would get it.
    iCursor += static_cast<uint32_t>(end - text);
    return true;
}

bool File::ReadTextFloat(float& value)
{
    iCursor = SkipWhiteSpace(oImage.GetData(), oImage.GetDataSize(), iCursor);
    char text[kNumberTextCapacity];
    CopyNumberText(oImage.GetData(), oImage.GetDataSize(), iCursor, text);
    char* end = nullptr;
    // Takes whatever strtof accepts, so \"1e3\" and \"inf\" are read too, not only the form that
    // is written here.
    const float number = std::strtof(text, &end);
    if (end == text)
    {
        value = 0.0f;
        MarkDamaged();
        return false;
    }
    value = number;
    iCursor += static_cast<uint32_t>(end - text);
    return true;
}

// With \",\" as separator, \"a,,b\" gives \"a\", an empty token and \"b\"; when leading separators
// are skipped it gives \"a\" and \"b\". A caller tells the end from an empty token by
// iLastCharacter.
void File::ReadTextToken(String& value)
{
    value.Empty();
    const uint8_t* data = oImage.GetData();
    const uint32_t size = oImage.GetDataSize();
    if (bSkipLeadingSeparators)
        while (iCursor < size && IsSeparator(data[iCursor]))
            ++iCursor;
    // Running out of text is a normal end and does not mark the file damaged, unlike a number that
    // is missing.
    if (iCursor >= size)
    {
        iLastCharacter = kEndOfText;
        return;
    }

    // Without separators the whole rest of the image is one token, end marks included.
    const bool wholeText = sSeparators.GetLength() == 0;
    const uint32_t start = iCursor;
    while (iCursor < size && !wholeText && !IsSeparator(data[iCursor]) && data[iCursor] != kEndOfText)
        ++iCursor;
    if (wholeText)
        iCursor = size;
    value.AddData(iCursor - start, reinterpret_cast<const char*>(data + start));
    if (iCursor < size)
    {
        // The separator or end mark that ended the token is consumed.
        iLastCharacter = data[iCursor];
        ++iCursor;
    }
    else
    {
        iLastCharacter = kEndOfText;
    }
}

// ---------------------------------------------------------------------------------
// Values

template <typename T>
File& File::WriteInteger(T value)
{
    static_assert(std::is_integral_v<T> && sizeof(T) >= 2);
    if (!bBinary)
    {
        // Adds no separator, so the caller must write one between numbers: 1 and 2 written in a
        // row read back as 12.
        WriteText("%d", static_cast<int>(value));
        return *this;
    }
    using Unsigned = std::make_unsigned_t<T>;
    const Unsigned bits = static_cast<Unsigned>(value);
    uint8_t bytes[sizeof(T)];
    for (size_t i = 0; i < sizeof(T); ++i)
        bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
    WriteBytes(bytes, sizeof(T));
    return *this;
}

template <typename T>
File& File::ReadInteger(T& value)
{
    static_assert(std::is_integral_v<T> && sizeof(T) >= 2);
    if (!bBinary)
    {
        int number = 0;
        ReadTextInteger(number);
        // A number too large for T loses its high bits: \"70000\" read into an unsigned short
        // gives 4464. A failed read gives 0.
        value = static_cast<T>(number);
        return *this;
    }
    using Unsigned = std::make_unsigned_t<T>;
    uint8_t bytes[sizeof(T)];
    ReadBytes(bytes, sizeof(T));
    Unsigned bits = 0;
    // Each byte is widened to the value's own type before the shift, since the upper bytes of an
    // eight-byte value would not fit an int.
    for (size_t i = 0; i < sizeof(T); ++i)
        bits = static_cast<Unsigned>(bits | Unsigned(bytes[i]) << (8 * i));
    value = static_cast<T>(bits);
    return *this;
}

File& File::operator<<(unsigned char value)
{
    // Written as a raw byte in text mode too: 65 becomes the character A, not the digits 65.
    WriteBytes(&value, 1);
    return *this;
}

File& File::operator<<(signed char value)
{
    return *this << static_cast<unsigned char>(value);
}

File& File::operator<<(unsigned short value)
{
    return WriteInteger(value);
}

File& File::operator<<(short value)
{
    return WriteInteger(value);
}

File& File::operator<<(unsigned int value)
{
    return WriteInteger(value);
}

File& File::operator<<(int value)
{
    return WriteInteger(value);
}

File& File::operator<<(float value)
{
    if (!bBinary)
    {
        // Text keeps three decimals, so 0.0004 comes back as 0; binary mode keeps the exact bits.
        WriteText("%.3f", static_cast<double>(value));
        return *this;
    }
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return WriteInteger(bits);
}

File& File::operator<<(const String& value)
{
    // In binary \"abc\" takes 7 bytes: the count 3 in four bytes, then the characters. Text mode
    // writes no length or end, so the caller must add a separator for the reader to stop at.
    if (bBinary)
        WriteRawU32(value.GetLength());
    WriteBytes(value.GetBuffer(), value.GetLength());
    return *this;
}

File& File::operator<<(const Vector2& value)
{
    *this << value.x;
    // Without the space 1 and 2 would stand as \"1.0002.000\" and read back as 1.0002 and then 0.
    if (!bBinary)
        WriteBytes(" ", 1);
    return *this << value.y;
}

File& File::operator<<(const Vector3& value)
{
    *this << value.x;
    if (!bBinary)
        WriteBytes(" ", 1);
    *this << value.y;
    if (!bBinary)
        WriteBytes(" ", 1);
    return *this << value.z;
}

File& File::operator<<(const Quaternion& value)
{
    const float components[4] = {value.x, value.y, value.z, value.w};
    for (int i = 0; i < 4; ++i)
    {
        if (i > 0 && !bBinary)
            WriteBytes(" ", 1);
        *this << components[i];
    }
    return *this;
}

File& File::operator<<(const GFXColor& value)
{
    // Text mode writes the packed value as one number, which the reader reads back.
    return WriteInteger(value.GetRGBA());
}

File& File::operator<<(const Wave& value)
{
    if (bBinary)
    {
        *this << static_cast<unsigned char>(value.shape) << value.extraByte << value.extraWord;
    }
    else
    {
        // Text mode writes the three small fields as numbers, which the reader reads back.
        WriteText("%d %d %d ", static_cast<int>(value.shape), static_cast<int>(value.extraByte),
                  static_cast<int>(value.extraWord));
    }
    // The three small fields end with their own space in text mode, so no separator goes before
    // the first of these.
    const float components[4] = {value.base, value.amplitude, value.phase, value.frequency};
    for (int i = 0; i < 4; ++i)
    {
        if (i > 0 && !bBinary)
            WriteBytes(" ", 1);
        *this << components[i];
    }
    return *this;
}

File& File::operator<<(const FileUtils::FileTime& value)
{
    // The order is part of the format and must stay the same as in the matching operator>>.
    const uint16_t fields[8] = {value.iYear, value.iMonth, value.iDayOfWeek, value.iDay,
                                value.iHour, value.iMinute, value.iSecond, value.iMilliseconds};
    for (int i = 0; i < 8; ++i)
    {
        if (i > 0 && !bBinary)
            WriteBytes(" ", 1);
        WriteInteger(fields[i]);
    }
    return *this;
}

File& File::operator>>(unsigned char& value)
{
    if (!bBinary && iCursor >= oImage.GetDataSize())
    {
        // The end of a text reads as its end mark.
        value = kEndOfText;
        iLastCharacter = kEndOfText;
        return *this;
    }
    ReadBytes(&value, 1);
    iLastCharacter = value;
    return *this;
}

File& File::operator>>(signed char& value)
{
    unsigned char byte;
    *this >> byte;
    // The end mark of a text, 0xFF, arrives here as -1.
    value = static_cast<signed char>(byte);
    return *this;
}

File& File::operator>>(unsigned short& value)
{
    return ReadInteger(value);
}

File& File::operator>>(short& value)
{
    return ReadInteger(value);
}

File& File::operator>>(unsigned int& value)
{
    return ReadInteger(value);
}

File& File::operator>>(int& value)
{
    return ReadInteger(value);
}

File& File::operator>>(float& value)
{
    if (!bBinary)
    {
        ReadTextFloat(value);
        return *this;
    }
    uint32_t bits;
    ReadInteger(bits);
    std::memcpy(&value, &bits, sizeof(value));
    return *this;
}

File& File::operator>>(String& value)
{
    if (!bBinary)
    {
        ReadTextToken(value);
        return *this;
    }
    value.Empty();
    const uint32_t count = ReadRawU32();
    // Checked before anything is copied, so a damaged count cannot reach past the image: a count
    // of 1000 with 10 bytes left gives an empty string and puts the cursor at the end.
    if (count > GetBytesLeft())
    {
        iCursor = oImage.GetDataSize();
        MarkDamaged();
        return *this;
    }
    if (count > 0)
        value.AddData(count, reinterpret_cast<const char*>(oImage.GetData() + iCursor));
    iCursor += count;
    return *this;
}

File& File::GetSecureString(String& target, uint32_t maximum)
{
    if (!bBinary)
        return *this >> target;
    target.Empty();
    const uint32_t count = ReadRawU32();
    if (count == 0 || count > maximum)
        return *this;
    if (count > GetBytesLeft())
    {
        iCursor = oImage.GetDataSize();
        MarkDamaged();
        return *this;
    }
    target.AddData(count, reinterpret_cast<const char*>(oImage.GetData() + iCursor));
    iCursor += count;
    return *this;
}

File& File::operator>>(Vector2& value)
{
    return *this >> value.x >> value.y;
}

File& File::operator>>(Vector3& value)
{
    return *this >> value.x >> value.y >> value.z;
}

File& File::operator>>(Quaternion& value)
{
    return *this >> value.x >> value.y >> value.z >> value.w;
}

File& File::operator>>(GFXColor& value)
{
    uint32_t rgba = 0;
    ReadInteger(rgba);
    value.SetRGBA(rgba);
    return *this;
}

File& File::operator>>(Wave& value)
{
    // Wider than the fields themselves because text mode holds them as numbers: reading \"12\"
    // into an unsigned char would take only the character 1.
    unsigned short shape = 0, extraByte = 0;
    if (bBinary)
    {
        unsigned char shapeByte = 0, extra = 0;
        *this >> shapeByte >> extra;
        shape = shapeByte;
        extraByte = extra;
    }
    else
    {
        ReadInteger(shape);
        ReadInteger(extraByte);
    }
    ReadInteger(value.extraWord);
    value.shape = static_cast<Wave::ShapeType>(shape);
    value.extraByte = static_cast<uint8_t>(extraByte);
    return *this >> value.base >> value.amplitude >> value.phase >> value.frequency;
}

File& File::operator>>(FileUtils::FileTime& value)
{
    return ReadInteger(value.iYear)
        .ReadInteger(value.iMonth)
        .ReadInteger(value.iDayOfWeek)
        .ReadInteger(value.iDay)
        .ReadInteger(value.iHour)
        .ReadInteger(value.iMinute)
        .ReadInteger(value.iSecond)
        .ReadInteger(value.iMilliseconds);
}

void File::WriteBuffer(const void* data, uint32_t elementSize, uint32_t count)
{
    if (!data || elementSize == 0 || count == 0)
        return;
    // Multiplied in 64 bits, since 65536 elements of 65536 bytes would wrap to 0 in 32. The bytes
    // go out as they lie in memory, in both modes and without a count, so the reader must know
    // both the size and the count.
    const uint64_t size = uint64_t(elementSize) * count;
    if (size > UINT32_MAX)
    {
        bWriteError = true;
        return;
    }
    WriteBytes(data, static_cast<uint32_t>(size));
}

void File::ReadBuffer(void* target, uint32_t elementSize, uint32_t count)
{
    if (!target || elementSize == 0 || count == 0)
        return;
    const uint64_t wanted = uint64_t(elementSize) * count;
    // Takes what is there: with 10 bytes wanted and 6 left, 6 are copied, the last 4 of the target
    // keep their old contents and the file is marked damaged.
    const uint32_t copied = static_cast<uint32_t>(std::min<uint64_t>(wanted, GetBytesLeft()));
    if (copied > 0)
        std::memcpy(target, oImage.GetData() + iCursor, copied);
    iCursor += copied;
    if (copied < wanted)
        MarkDamaged();
}

// ---------------------------------------------------------------------------------
// Sections and compressed blocks. Their counts are always 4 raw bytes, in text mode
// too, so that a reader of either mode finds them where the writer put them.

bool File::BeginWriteSection()
{
    // Remembers where the count will stand. On false nothing was put on the stack, so an
    // EndWriteSection for it would close the section around it.
    if (aSections.Add(Section{iCursor, 0}) == Array<Section>::kInvalidIndex)
    {
        bWriteError = true;
        return false;
    }
    WriteRawU32(0);
    return true;
}

bool File::EndWriteSection()
{
    assert(aSections.GetCount() > 0 && "EndWriteSection without an open section");
    if (aSections.GetCount() == 0)
        return false;
    const Section section = aSections[aSections.GetCount() - 1];
    // Taken off before the test below, so the stack stays balanced when the count cannot be filled
    // in.
    aSections.RemoveAt(aSections.GetCount() - 1, 1);
    // A placeholder that could not be written leaves nothing to patch.
    if (uint64_t(section.iStart) + 4 > oImage.GetDataSize() || iCursor < uint64_t(section.iStart) + 4)
        return false;
    const uint32_t end = iCursor;
    iCursor = section.iStart;
    // The size leaves out its own four bytes: a section begun at 100 with the cursor now at 124
    // holds 20. An inner section counts in the outer one with its data and its four bytes.
    WriteRawU32(end - section.iStart - 4);
    iCursor = end;
    return true;
}

bool File::BeginReadSection()
{
    const uint32_t start = iCursor;
    // Must be measured before the read, which moves the cursor to the end when fewer than four
    // bytes are left.
    const bool counted = GetBytesLeft() >= 4;
    uint32_t size = ReadRawU32();
    // The cursor is now past the count, so the bytes left are the room for the section. A count of
    // 50 with 30 left is recorded as 30 and gives false.
    const bool fits = counted && size <= GetBytesLeft();
    if (!fits)
    {
        // Recorded up to the image's end, so that its End still balances the stack
        // and lands inside the image.
        size = counted ? GetBytesLeft() : 0;
        MarkDamaged();
    }
    if (aSections.Add(Section{start, size}) == Array<Section>::kInvalidIndex)
    {
        MarkDamaged();
        return false;
    }
    return fits;
}

bool File::EndReadSection()
{
    assert(aSections.GetCount() > 0 && "EndReadSection without an open section");
    if (aSections.GetCount() == 0)
        return false;
    const Section section = aSections[aSections.GetCount() - 1];
    aSections.RemoveAt(aSections.GetCount() - 1, 1);
    // Goes to the section's end however much of it was read, so a reader may leave fields unread:
    // start 100 and size 20 lead to 124. The sum is made in 64 bits so that it cannot wrap.
    const uint64_t end = uint64_t(section.iStart) + 4 + section.iSize;
    if (end > oImage.GetDataSize())
    {
        iCursor = oImage.GetDataSize();
        MarkDamaged();
        return false;
    }
    iCursor = static_cast<uint32_t>(end);
    return true;
}

uint32_t File::GetBytesLeftInSection() const
{
    uint64_t end = oImage.GetDataSize();
    // Applies to loading alone, as a section being written still has size 0 on the stack. Only the
    // innermost section counts.
    if (bOpenedForLoad && aSections.GetCount() > 0)
    {
        const Section& section = aSections[aSections.GetCount() - 1];
        uint64_t sectionEnd = uint64_t(section.iStart) + 4 + section.iSize;
        if (sectionEnd < end)
            end = sectionEnd;
    }
    return iCursor < end ? static_cast<uint32_t>(end - iCursor) : 0;
}

uint32_t File::GetCurrentSectionSize() const
{
    const uint32_t count = aSections.GetCount();
    // Gives 0 outside a section, and also inside one being written, whose size goes into the image
    // and not into this entry.
    return count > 0 ? aSections[count - 1].iSize : 0;
}

void File::WriteCompressedBuffer(const void* data, uint32_t elementSize, uint32_t count)
{
    // Writes nothing at all, not even a count. ReadCompressedBuffer returns just as early for the
    // same arguments, so the two stay in step.
    if (!data || elementSize == 0 || count == 0)
        return;
    const uint64_t size = uint64_t(elementSize) * count;
    // The largest stream zlib makes of size bytes fits this bound.
    const uint64_t capacity = size + size / 1000 + 32;
    void* scratch = capacity <= UINT32_MAX
                        ? Memory::OptimizedMalloc(static_cast<uint32_t>(capacity), kMemoryCategoryDefault, __FILE__, __LINE__)
                        : nullptr;
    // Goes in as the room in scratch and comes out as the bytes used: 10000 bytes of data get room
    // for 10042. If the capacity passed 32 bits this value is cut, but scratch is then null and it
    // is not used.
    uint32_t compressedSize = static_cast<uint32_t>(capacity);
    if (scratch && Compressor::CompressZLIB(static_cast<const uint8_t*>(data), static_cast<uint32_t>(size),
                                                static_cast<uint8_t*>(scratch), &compressedSize))
    {
        WriteRawU32(compressedSize);
        WriteBytes(scratch, compressedSize);
    }
    else
    {
        WriteRawU32(0);
        bWriteError = true;
    }
    if (scratch)
        Memory::OptimizedFree(scratch, static_cast<uint32_t>(capacity));
}

void File::ReadCompressedBuffer(void* target, uint32_t elementSize, uint32_t count)
{
    if (!target || elementSize == 0 || count == 0)
        return;
    const uint64_t wanted = uint64_t(elementSize) * count;
    const uint32_t compressedSize = ReadRawU32();
    if (wanted > UINT32_MAX || compressedSize == 0 || compressedSize > GetBytesLeft())
    {
        // No data to read: the block could not be made, or the image ends before it.
        if (wanted <= UINT32_MAX)
            std::memset(target, 0, static_cast<size_t>(wanted));
        // With a count of 0 the cursor stays right after it, where the next value begins; a count
        // past the image's end leaves nothing to go on from.
        if (compressedSize > GetBytesLeft())
            iCursor = oImage.GetDataSize();
        MarkDamaged();
        return;
    }
    uint32_t produced = static_cast<uint32_t>(wanted);
    if (!Compressor::DecompressZLIB(oImage.GetData() + iCursor, compressedSize, static_cast<uint8_t*>(target),
                                   &produced))
    {
        std::memset(target, 0, static_cast<size_t>(wanted));
        MarkDamaged();
    }
    else if (produced < wanted)
    {
        // A block that holds less than was asked for is kept, with the rest of the target cleared,
        // so the caller gets no uninitialised bytes.
        std::memset(static_cast<uint8_t*>(target) + produced, 0, static_cast<size_t>(wanted - produced));
        MarkDamaged();
    }
    // Moves by the stored count even when decompression failed, so what follows the block can
    // still be read.
    iCursor += compressedSize;
}

} // namespace Quarrion::EngineCore
