#pragma once

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Quarrion::EngineCore
{

// Pushes a scene's folder (its name through the last '/', empty without one) as the
// kernel's pack name for the life of the object, so that the names a scene file holds
// are taken relative to it.
class ScenePackName
{
public:
    explicit ScenePackName(const String& sceneName)
    {
        Kernel::GetInstance()->PushPackName(sceneName.TrimAfterLastSlash(false, true));
    }
    ~ScenePackName() { Kernel::GetInstance()->PopPackName(); }
    ScenePackName(const ScenePackName&) = delete;
    ScenePackName& operator=(const ScenePackName&) = delete;
};

} // namespace Quarrion::EngineCore
