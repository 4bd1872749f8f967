#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Thread.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class File;
class PakFile;
class String;

// The file service of the engine (packs, preloading, queued writes, streaming). As
// far as the file layer uses it: the precache of whole files kept in memory, the
// lookup in the open packs, the CRCs the packs store, and the list of streamed files
// that the service tops up.
//
// Its packs, precache and worker thread do not exist yet: no pack is ever open and
// the precache keeps nothing, so every lookup misses and File falls through to the
// download cache and the disk; the list of streamed files is kept, but nothing tops
// them up; the per-frame collection of finished work has nothing to collect. The
// manager exists from the kernel's start-up to its take-down.
class FileManager
{
public:
    FileManager();
    ~FileManager();
    FileManager(const FileManager&) = delete;
    FileManager& operator=(const FileManager&) = delete;

    // Called once per kernel frame on the main thread.
    void Update();

    // Fills image with the precached bytes of path from offset (count bytes, all with
    // 0); false when the precache does not hold the file.
    bool OpenFileInPrecache(String& path, Buffer* image, uint32_t offset, uint32_t count);
    // Fills image from the newest open pack that holds path; false when none does.
    bool OpenFileInPackFile(String& path, Buffer* image, uint32_t& sourceSize, char** packFolder, uint32_t offset,
                            uint32_t count);
    // The CRC-32 that the open packs store for path; 0 when none holds it.
    uint32_t GetCRCInPackFile(const String& path);
    // Keeps a copy of the bytes under path; false when it keeps nothing.
    bool PushEntry(const String& path, uint32_t size, const void* data);

    // Raises the file's image capacity to a whole stream piece and lists the file,
    // once. Taken under the list's lock; the caller may hold the file's own mutex.
    void AddStreamFile(File* file);
    // Takes the file off the list; nothing when it is not listed.
    void RemoveStreamFile(File* file);

    // Takes a closing pack off the pack list; with no list yet, there is nothing to do.
    void RemovePakFile(PakFile* pak);
    // Held by PakFile around every seek and read of a pack file, whose one stdio
    // stream the main thread and the worker thread share.
    Thread::Mutex& GetPakReadMutex() { return oPakReadMutex; }
    // The worker thread's scratch buffer for the stored bytes of pack entries,
    // reserved once at construction (kPakReadBufferSize bytes).
    Buffer& GetPakReadBuffer() { return oPakReadBuffer; }

    static constexpr uint32_t kPakReadBufferSize = 0x480000;

private:
    Array<File*> aStreamFiles;
    Thread::Mutex oStreamFilesMutex;
    Thread::Mutex oPakReadMutex;
    Buffer oPakReadBuffer;
};

} // namespace Quarrion::EngineCore
