#pragma once

namespace Quarrion::EngineCore
{

// Physics of the scenes, over ODE. For now it holds only the library's process-wide
// start and stop, which the kernel calls once each; the per-scene worlds come with
// the scenes.
class SceneDynamicsManager
{
public:
    // Initialises the physics library. False when ODE refuses.
    static bool Init();
    // Closes the physics library, when Init opened it.
    static void Shutdown();

private:
    static bool bLibraryInitialized;
};

} // namespace Quarrion::EngineCore
