#pragma once

#include "EngineCore/LowLevel/Core/String.h"

namespace Quarrion::EngineCore
{

// The kernel's factory of scenes. Scenes do not exist in the engine yet, so this
// factory is always empty; it knows the folder scene files live in ("Scenes/") and
// reports its (empty) list to the log.
class SceneFactory
{
public:
    SceneFactory();
    ~SceneFactory();
    SceneFactory(const SceneFactory&) = delete;
    SceneFactory& operator=(const SceneFactory&) = delete;

    const String& GetDirectory() const { return sDirectory; }
    // Writes the listed scenes to the log (category 0).
    void DumpContent();

private:
    String sDirectory;
};

} // namespace Quarrion::EngineCore
