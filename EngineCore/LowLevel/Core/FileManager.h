#pragma once

namespace Quarrion::EngineCore
{

// The file service of the engine (packs, preloading, queued writes, streaming). Its
// packs and worker thread do not exist yet: the manager exists from the kernel's
// start-up to its take-down, and its per-frame collection of finished work has
// nothing to collect.
class FileManager
{
public:
    FileManager();
    ~FileManager();
    FileManager(const FileManager&) = delete;
    FileManager& operator=(const FileManager&) = delete;

    // Called once per kernel frame on the main thread.
    void Update();
};

} // namespace Quarrion::EngineCore
