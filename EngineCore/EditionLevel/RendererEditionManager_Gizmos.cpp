#include "EngineCore/EditionLevel/RendererEditionManager.h"

#include "EngineCore/LowLevel/Core/Log.h"

#include <atomic>

// The volume gizmos (sensors, occluders, reflectors, projectors, skeletons, rigid
// bodies) and the terrain gizmos are not drawn yet. Each member below stands in for
// its gizmo: it draws nothing and answers false, and the first call of the run says so
// once in the log (the editor pass calls them every frame).
namespace Quarrion::EngineCore
{

namespace
{

bool EditorGizmosNotDrawn()
{
    static std::atomic<bool> told{false};
    if (!told.exchange(true))
        Log::Warning(kLogCategoryRendering,
                     "Renderer edition manager : volume and terrain gizmos are not drawn in this build");
    return false;
}

} // namespace

bool RendererEditionManager::DrawReflectorObjects(Object* /*camera*/, Scene* /*scene*/)
{
    return EditorGizmosNotDrawn();
}

bool RendererEditionManager::DrawTerrainGizmos(Scene* /*scene*/)
{
    return EditorGizmosNotDrawn();
}

bool RendererEditionManager::DrawSensorObjects(Scene* /*scene*/)
{
    return EditorGizmosNotDrawn();
}

bool RendererEditionManager::DrawOccluderObjects(Scene* /*scene*/)
{
    return EditorGizmosNotDrawn();
}

bool RendererEditionManager::DrawProjectorObjects(Scene* /*scene*/)
{
    return EditorGizmosNotDrawn();
}

bool RendererEditionManager::DrawObjectSkeleton(Object* /*object*/)
{
    return EditorGizmosNotDrawn();
}

bool RendererEditionManager::DrawObjectRigidBody(Object* /*object*/)
{
    return EditorGizmosNotDrawn();
}

} // namespace Quarrion::EngineCore
