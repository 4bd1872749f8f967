#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Thread.h"

#include <atomic>
#include <cstdint>

namespace Quarrion::EngineCore
{

class GFXColor;
struct Quaternion;
struct Vector2;
struct Vector3;
struct Wave;

// The engine's way of reading and writing files. A File holds the whole content of a
// file in memory, its image, and a cursor into it; values are read and written at the
// cursor, which moves past them. Nothing touches the disk while values are read or
// written: OpenForLoad fills the image from the first source that has the file (the
// file manager's memory cache, the open packs, the download cache, the disk), and
// Close writes the image of a file opened for save to the disk.
//
// Binary files store values little-endian with no padding; text files store them as
// characters. Every binary format of the engine is built from these encodings, chiefly
// the File section (a u32 byte count patched after writing, then the contents) and the
// compressed block (a u32 byte count, then one zlib stream).
//
// Guarantees:
// - No read looks outside the image. A binary value, String or block that runs past
//   the end reads as zeros (an empty String) and raises the sticky damaged flag; the
//   cursor then stands at the end of the image. The cursor never leaves the image.
// - A write that cannot grow the image, or a block that cannot be compressed, raises
//   the sticky write-error flag; Close then reports failure.
// - Large files can be streamed: the first 0x480000 bytes come with the open and the
//   file manager's thread appends the rest under the File's mutex.
class File
{
public:
    // A process-wide hook of the download cache: serves path (filling image itself, or
    // rewriting path to its local copy), sets progress to how much of the file it holds
    // and may set the stream offset and the source size. True when it knows the file.
    using OpenCacheFileCallback = bool (*)(String& path, Buffer* image, float* progress, uint32_t& streamOffset,
                                           uint32_t& sourceSize, void* owner);
    // Told when a file that the download cache provided is closed.
    using CloseCacheFileCallback = bool (*)(const String& path, void* owner);

    // The most bytes a streamed open asks of a source at once.
    static constexpr uint32_t kStreamPieceSize = 0x480000;

    enum StreamFlag : uint8_t
    {
        kStreamFlagStreamed = 0x1, // the file manager's thread keeps topping up the image
        kStreamFlagPack = 0x2,     // the rest comes from a pack
        kStreamFlagDisk = 0x4,     // the rest comes from the file on disk at the path
        kStreamFlagCache = 0x8,    // the rest comes from the download cache's hook
    };

    File();
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Opening, search order and saving.

    // Fills the image from the first source that has the file; false when none has it
    // (nothing is logged). separators and skipLeadingSeparators serve text mode only.
    // When a pack with a base folder provides the file and packFolder is not null, it
    // receives a copy of the folder's name, released by the caller. stream asks for
    // the first piece only, the rest following through the file manager. Called again
    // with the same path on an open streamed file, it keeps the current stream.
    bool OpenForLoad(const char* path, bool binary, const char* separators, bool skipLeadingSeparators,
                     char** packFolder, bool stream);
    // An empty image that Close writes to path; reserves capacityHint bytes when it
    // can (halving the hint up to seven times). Always true.
    bool OpenForSave(const char* path, bool binary, uint32_t capacityHint);
    // Ends either kind of open. A file opened for save is written to its path; false
    // when that write fails or a write into the image failed before (the write error is
    // logged). True for a closed file and for a file opened for load.
    bool Close();
    // Takes (true) or releases (false) the File's mutex, which guards the image of a
    // streamed file against the file manager's thread. Always true.
    bool LockStream(bool lock);
    // Takes the mutex without waiting: the file manager's thread skips a busy File.
    bool TryLockStream() { return oMutex.TryLock(); }
    // The CRC-32 that the open packs store for path; 0 when no pack holds it.
    static uint32_t GetCRC(const String& path);
    // Install, or with null remove, the download cache's hooks. A hook and its owner
    // are one pair: every call reads both at once and holds the pair for the call, so
    // removing or replacing a hook waits for a call in progress on another thread (the
    // file manager's top-up of a streamed file), and the old owner may go as soon as
    // this returns.
    static void SetOpenCacheFileCallback(OpenCacheFileCallback callback, void* owner);
    static void SetCloseCacheFileCallback(CloseCacheFileCallback callback, void* owner);
    // The installed open hook and its owner (null when none).
    static OpenCacheFileCallback GetOpenCacheFileCallback();
    static void* GetOpenCacheFileCallbackOwner();
    // Calls the installed open hook with its owner; false when no hook is installed
    // (hooked then false too) or the hook does not know the file.
    static bool CallOpenCacheFileCallback(String& path, Buffer* image, float* progress, uint32_t& streamOffset,
                                          uint32_t& sourceSize, bool* hooked = nullptr);

    // The image, for loaders that parse or fill it directly.
    Buffer& GetStream() { return oImage; }
    const Buffer& GetStream() const { return oImage; }

    // State of the open and of the stream, for the file manager and the loaders.
    bool IsOpen() const { return bOpen; }
    bool IsBinary() const { return bBinary; }
    bool IsOpenedForLoad() const { return bOpenedForLoad; }
    bool IsFromCacheCallback() const { return bFromCacheCallback; }
    bool IsStreaming() const { return (GetStreamFlags() & kStreamFlagStreamed) != 0; }
    const String& GetPath() const { return sPath; }
    const String& GetRequestedPath() const { return sRequestedPath; }
    uint32_t GetCursor() const { return iCursor; }
    uint8_t GetLastCharacter() const { return iLastCharacter; }
    // Offset in the source of the byte after the image's last byte (streamed files).
    uint32_t GetStreamOffset() const { return iStreamOffset; }
    void SetStreamOffset(uint32_t offset) { iStreamOffset = offset; }
    // Byte size of the whole source file.
    uint32_t GetSourceSize() const { return iSourceSize; }
    void SetSourceSize(uint32_t size) { iSourceSize = size; }
    // The file manager's thread clears the streamed flag while the owner may look.
    uint8_t GetStreamFlags() const { return iStreamFlags.load(std::memory_order_acquire); }
    void SetStreamFlags(uint8_t flags) { iStreamFlags.store(flags, std::memory_order_release); }
    // Sticky flags: a read ran past the end of the image or met a damaged block; a
    // write could not grow the image or a block could not be compressed. Cleared by
    // the next open.
    bool IsDamaged() const { return bDamaged; }
    bool HasWriteError() const { return bWriteError; }

    // Values. Every operator returns the File, so that calls chain.

    File& operator<<(unsigned char value);
    File& operator<<(signed char value);
    File& operator<<(unsigned short value);
    File& operator<<(short value);
    File& operator<<(unsigned int value);
    File& operator<<(int value);
    File& operator<<(float value);
    File& operator<<(const String& value);
    File& operator<<(const Vector2& value);
    File& operator<<(const Vector3& value);
    File& operator<<(const Quaternion& value);
    File& operator<<(const GFXColor& value);
    File& operator<<(const Wave& value);
    File& operator<<(const FileUtils::FileTime& value);

    File& operator>>(unsigned char& value);
    File& operator>>(signed char& value);
    File& operator>>(unsigned short& value);
    File& operator>>(short& value);
    File& operator>>(unsigned int& value);
    File& operator>>(int& value);
    File& operator>>(float& value);
    File& operator>>(String& value);
    File& operator>>(Vector2& value);
    File& operator>>(Vector3& value);
    File& operator>>(Quaternion& value);
    File& operator>>(GFXColor& value);
    File& operator>>(Wave& value);
    File& operator>>(FileUtils::FileTime& value);

    // Writes elementSize x count raw bytes at the cursor; nothing for a null pointer
    // or a zero number.
    void WriteBuffer(const void* data, uint32_t elementSize, uint32_t count);
    // Copies up to elementSize x count raw bytes from the cursor, as many as the image
    // still holds (a short copy raises the damaged flag; the rest of the target is left
    // as it was); nothing for a null pointer or a zero number.
    void ReadBuffer(void* target, uint32_t elementSize, uint32_t count);

    // File sections; each End closes the innermost open section of the same kind.
    // BeginWriteSection is false when no section can be opened (no memory).
    bool BeginWriteSection();
    bool EndWriteSection();
    // Always opens the section, so its End must follow; false (damaged flag raised)
    // when the section's count cannot be read or it runs past the end of the image.
    bool BeginReadSection();
    // Moves the cursor to the end of the innermost section, whatever was read of it.
    bool EndReadSection();
    // The recorded size of the innermost open read section (0 when none is open).
    uint32_t GetCurrentSectionSize() const;
    // Bytes from the cursor to the end of the innermost open read section, or to the
    // end of the image when no read section is open: what a count read from the file
    // may promise at most.
    uint32_t GetBytesLeftInSection() const;

    // A compressed block of elementSize x count bytes; nothing for a null pointer or a
    // zero number. A block that cannot be made is stored as a size of 0 (write error);
    // a block that cannot be read back leaves the target zeroed (damaged flag).
    void WriteCompressedBuffer(const void* data, uint32_t elementSize, uint32_t count);
    void ReadCompressedBuffer(void* target, uint32_t elementSize, uint32_t count);

    // A String read that refuses counts above maximum: the target stays empty and the
    // cursor stays just after the count. Text mode ignores maximum.
    File& GetSecureString(String& target, uint32_t maximum);

private:
    struct Section
    {
        uint32_t iStart;
        uint32_t iSize;
    };

    // Opening steps, in search order.
    bool OpenFromPrecache(uint32_t offset, uint32_t count);
    bool OpenFromPackFile(char** packFolder, uint32_t count);
    bool OpenFromCacheCallback(const String& requested, uint32_t count, bool stream, bool& foundInMemory);
    bool OpenFromDisk(const String& path, bool stream);
    bool OpenUnderWorkPath(bool stream);
    void RegisterStream();
    void ResetForOpen(const char* path, bool binary);
    // Sets the bits of set and clears those of clear, in one step.
    void ChangeStreamFlags(uint8_t set, uint8_t clear)
    {
        SetStreamFlags(static_cast<uint8_t>((GetStreamFlags() | set) & ~clear));
    }

    // Raw binary access to the image.
    bool WriteBytes(const void* data, uint32_t size);
    bool ReadBytes(void* target, uint32_t size);
    void WriteRawU32(uint32_t value);
    uint32_t ReadRawU32();
    uint32_t GetBytesLeft() const { return oImage.GetDataSize() - iCursor; }
    void MarkDamaged() { bDamaged = true; }

    // Text forms.
    void WriteText(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool ReadTextInteger(int& value);
    bool ReadTextFloat(float& value);
    void ReadTextToken(String& value);
    bool IsSeparator(uint8_t c) const;

    template <typename T>
    File& WriteInteger(T value);
    template <typename T>
    File& ReadInteger(T& value);

    Buffer oImage;
    String sPath;
    String sRequestedPath;
    uint32_t iCursor = 0;
    uint32_t iStreamOffset = 0;
    uint32_t iSourceSize = 0;
    bool bBinary = false;
    bool bOpen = false;
    bool bFromCacheCallback = false;
    bool bOpenedForLoad = false;
    bool bSkipLeadingSeparators = true;
    bool bDamaged = false;
    bool bWriteError = false;
    uint8_t iLastCharacter = 0;
    String sSeparators;
    Array<Section> aSections;
    Thread::Mutex oMutex;
    std::atomic<uint8_t> iStreamFlags{0};

};

} // namespace Quarrion::EngineCore
