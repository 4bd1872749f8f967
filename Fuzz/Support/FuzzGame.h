#pragma once

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <cstdint>

namespace Quarrion::Fuzz
{

// A game of that name from the started kernel's factory, its game file an empty one of
// the oldest layout (header, empty main AI model name, obsolete name, no scene) kept in
// the file manager's memory cache; null when it cannot be had.
inline EngineCore::Game* GetEmptyGame(const char* name)
{
    using namespace EngineCore;
    static const uint8_t kEmptyGameFile[] = {3, 0, 0, 0, 'T', 'w', 'X', 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Kernel* kernel = Kernel::GetInstance();
    String path = kernel->GetWorkPath() + String("Games/") + String(name) + String(".gam");
    if (!kernel->GetFileManager() || !kernel->GetFileManager()->PushEntry(path, sizeof(kEmptyGameFile), kEmptyGameFile))
        return nullptr;
    return kernel->GetGameFactory()->GetGame(String(name));
}

} // namespace Quarrion::Fuzz
