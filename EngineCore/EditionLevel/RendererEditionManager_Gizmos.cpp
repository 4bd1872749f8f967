#include "EngineCore/EditionLevel/RendererEditionManager.h"

#include "EngineCore/LowLevel/Core/Log.h"

#include <atomic>

// The object and transform tool gizmos are not drawn yet. Each member below
// stands in for its gizmo: it draws nothing and answers false, and the first call of
// the run says so once in the log (the editor pass calls them every frame).
namespace Quarrion::EngineCore
{

namespace
{

bool EditorGizmosNotDrawn()
{
    static std::atomic<bool> told{false};
    if (!told.exchange(true))
        Log::Warning(kLogCategoryRendering,
                     "Renderer edition manager : object, tool and terrain gizmos are not drawn in this build");
    return false;
}

} // namespace

bool RendererEditionManager::DrawColliderObjects(Object* /*camera*/, Scene* /*scene*/)
{
    return EditorGizmosNotDrawn();
}

bool RendererEditionManager::DrawCameraObjects(Scene* /*scene*/)
{
    return EditorGizmosNotDrawn();
}

bool RendererEditionManager::DrawHelperObjects(Scene* /*scene*/)
{
    return EditorGizmosNotDrawn();
}

bool RendererEditionManager::DrawLightObjects(Scene* /*scene*/)
{
    return EditorGizmosNotDrawn();
}

bool RendererEditionManager::DrawGroupObjects(Scene* /*scene*/)
{
    return EditorGizmosNotDrawn();
}

bool RendererEditionManager::DrawSfxObjects(Scene* /*scene*/)
{
    return EditorGizmosNotDrawn();
}

bool RendererEditionManager::DrawObjectNavPath(Object* /*object*/, Scene* /*scene*/)
{
    return EditorGizmosNotDrawn();
}

bool RendererEditionManager::DrawTranslationTool(const Vector3& /*position*/, const Quaternion& /*rotation*/,
                                                 float /*scale*/, uint8_t /*selectedAxis*/, bool /*xEnabled*/,
                                                 bool /*yEnabled*/, bool /*zEnabled*/)
{
    return EditorGizmosNotDrawn();
}

bool RendererEditionManager::DrawRotationTool(const Vector3& /*position*/, const Quaternion& /*rotation*/,
                                              float /*scale*/, uint8_t /*selectedAxis*/, bool /*xEnabled*/,
                                              bool /*yEnabled*/, bool /*zEnabled*/)
{
    return EditorGizmosNotDrawn();
}

bool RendererEditionManager::DrawScaleTool(const Vector3& /*position*/, const Quaternion& /*rotation*/,
                                           float /*scale*/, uint8_t /*selectedAxis*/, bool /*xEnabled*/,
                                           bool /*yEnabled*/, bool /*zEnabled*/)
{
    return EditorGizmosNotDrawn();
}

bool RendererEditionManager::DrawGravityTool(const Vector3& /*position*/, const Quaternion& /*rotation*/,
                                             float /*scale*/, uint8_t /*selectedAxis*/, bool /*xEnabled*/,
                                             bool /*yEnabled*/, bool /*zEnabled*/)
{
    return EditorGizmosNotDrawn();
}

} // namespace Quarrion::EngineCore
