#pragma once

#include "EngineCore/HighLevel/Scene/SceneDataBlock.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class File;
class Object;
class Scene;

// The editor's side of a scene, made only when the kernel runs in editing mode:
// layers, the selection and the scene's edition section.
//
// Editing support does not exist in the engine yet: objects are put on and taken off
// layers through their edition data, no selection is kept, and the edition section is
// kept as read and written back unchanged.
class SceneEditionManager
{
public:
    static constexpr uint16_t kNoLayer = 0xFFFF;

    SceneEditionManager() = default;
    SceneEditionManager(const SceneEditionManager&) = delete;
    SceneEditionManager& operator=(const SceneEditionManager&) = delete;

    void SetScene(Scene* scene) { pScene = scene; }
    Scene* GetScene() const { return pScene; }
    void Clear() { oData.Clear(); }
    bool Save(File& file) const { return oData.Save(file); }
    bool Load(File& file) { return oData.Load(file); }
    // Rebuilds the selection from the scene's objects; no selection is kept.
    void RebuildObjectSelectionFromScene() {}
    uint16_t GetDefaultLayer() const { return 0; }
    // Puts the object on the layer (kNoLayer: off every layer); nothing for an object
    // without edition data.
    void SetObjectLayer(Object* object, uint16_t layer);
    // The object's layer for the renderer's editor views. Layers are not kept yet:
    // every object answers 0xFFFF (on no layer).
    uint16_t GetObjectLayer(const Object* /*object*/) const { return 0xFFFF; }

private:
    Scene* pScene = nullptr;
    SceneDataBlock oData;
};

} // namespace Quarrion::EngineCore
