#include "EngineCore/LowLevel/Core/FileManager.h"

#include "EngineCore/Kernel/KernelTrace.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/File.h"

namespace Quarrion::EngineCore
{

FileManager::FileManager()
{
    KernelTrace::Record("FileManager::FileManager", this);
    oPakReadBuffer.Reserve(kPakReadBufferSize);
}

FileManager::~FileManager()
{
    KernelTrace::Record("FileManager::~FileManager", this);
}

void FileManager::Update()
{
    KernelTrace::Record("FileManager::Update", this);
}

bool FileManager::OpenFileInPrecache(String&, Buffer*, uint32_t, uint32_t)
{
    return false;
}

bool FileManager::OpenFileInPackFile(String&, Buffer*, uint32_t&, char**, uint32_t, uint32_t)
{
    return false;
}

uint32_t FileManager::GetCRCInPackFile(const String&)
{
    return 0;
}

bool FileManager::PushEntry(const String&, uint32_t, const void*)
{
    return false;
}

void FileManager::AddStreamFile(File* file)
{
    oStreamFilesMutex.Lock();
    file->GetStream().Reserve(File::kStreamPieceSize);
    aStreamFiles.AddIfNotPresent(file);
    oStreamFilesMutex.Unlock();
}

void FileManager::RemoveStreamFile(File* file)
{
    oStreamFilesMutex.Lock();
    for (uint32_t i = 0; i < aStreamFiles.GetCount(); ++i)
    {
        if (aStreamFiles[i] == file)
        {
            aStreamFiles.RemoveAt(i, 1);
            break;
        }
    }
    oStreamFilesMutex.Unlock();
}

void FileManager::RemovePakFile(PakFile*)
{
}

} // namespace Quarrion::EngineCore
