#include "EngineCore/LowLevel/Core/FileManager.h"

#include "EngineCore/Kernel/KernelTrace.h"

namespace Quarrion::EngineCore
{

FileManager::FileManager()
{
    KernelTrace::Record("FileManager::FileManager", this);
}

FileManager::~FileManager()
{
    KernelTrace::Record("FileManager::~FileManager", this);
}

void FileManager::Update()
{
    KernelTrace::Record("FileManager::Update", this);
}

} // namespace Quarrion::EngineCore
