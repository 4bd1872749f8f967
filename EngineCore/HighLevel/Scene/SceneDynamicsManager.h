#pragma once

namespace Quarrion::EngineCore
{

class Scene;

// Physics of the scenes, over ODE: the library's process-wide start and stop, which
// the kernel calls once each, and one manager per scene.
//
// The per-scene world, its stepping and its static geometry come with the dynamics
// part of the scene subsystem, not built yet: a scene's manager has no world, so its
// frame steps nothing.
class SceneDynamicsManager
{
public:
    // Initialises the physics library. False when ODE refuses.
    static bool Init();
    // Closes the physics library, when Init opened it.
    static void Shutdown();

    SceneDynamicsManager() = default;
    SceneDynamicsManager(const SceneDynamicsManager&) = delete;
    SceneDynamicsManager& operator=(const SceneDynamicsManager&) = delete;

    void SetScene(Scene* scene) { pScene = scene; }
    Scene* GetScene() const { return pScene; }
    // Steps the scene's world; without a world nothing moves.
    void RunOneFrame(float /*frameTime*/) {}
    void Reinit() {}
    void Clear() {}

private:
    static bool bLibraryInitialized;

    Scene* pScene = nullptr;
};

} // namespace Quarrion::EngineCore
