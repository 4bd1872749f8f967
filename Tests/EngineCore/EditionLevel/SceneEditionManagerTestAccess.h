#pragma once

// Sets the fields of a scene edition manager that picking and the transform tools
// write, so that what reads them can be tested on its own.
#include "EngineCore/EditionLevel/SceneEditionManager.h"

namespace Quarrion::EngineCore
{

class SceneEditionManagerTestAccess
{
public:
    static void SetTool(SceneEditionManager& manager, SceneEditionManager::ToolMode mode, uint8_t axis)
    {
        manager.eToolMode = mode;
        manager.iToolSelectedAxis = axis;
    }
    static void SetPickedMeshSubset(SceneEditionManager& manager, uint32_t subset)
    {
        manager.iPickedMeshSubset = subset;
    }
    static void AddSelectedMeshFace(SceneEditionManager& manager, uint32_t face)
    {
        manager.aSelectedMeshFaces.Add(face);
    }
    static void AddSelectedNavigationNode(SceneEditionManager& manager, uint32_t node)
    {
        manager.aSelectedNavigationNodes.Add(node);
    }
};

} // namespace Quarrion::EngineCore
