#pragma once

#include "EngineCore/HighLevel/Scene/SceneDataBlock.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class File;
class Object;
class Scene;
struct Box;

// The sector tree of a scene: boxes nested in a root box, each object placed in the
// smallest sector that holds it, so that far-apart objects are told apart cheaply.
//
// Sector trees come with their own part of the scene subsystem, not built yet: the
// manager has no sectors, so every object lies outside the root (sector -1) and every
// pair of sectors overlaps; the sector section of a scene file is kept as read and
// written back unchanged, and Sectorize fails.
class SceneSectorManager
{
public:
    static constexpr int32_t kNoSector = -1;

    SceneSectorManager() = default;
    SceneSectorManager(const SceneSectorManager&) = delete;
    SceneSectorManager& operator=(const SceneSectorManager&) = delete;

    void SetScene(Scene* scene) { pScene = scene; }
    Scene* GetScene() const { return pScene; }
    void Clear() { oData.Clear(); }
    // The contents of the scene file's sector section; version is the scene file's.
    bool Save(File& file) const { return oData.Save(file); }
    bool Load(File& file, unsigned char /*version*/) { return oData.Load(file); }

    // Stores in the object the smallest sector holding its box (or box when given):
    // without sectors, kNoSector.
    void UpdateObject(Object* object, const Box* box);
    // True when the indices are equal, either is kNoSector, or one sector holds the
    // other.
    bool AreSectorsOverlapping(int32_t a, int32_t b) const { return a == b || a == kNoSector || b == kNoSector; }
    // Rebuilds the sectors from the scene's objects: not possible yet, false.
    bool Sectorize() { return false; }
    uint32_t GetSectorCount() const { return 0; }
    // The root sector's box, or null without sectors.
    const Box* GetRootSectorBox() const { return nullptr; }

private:
    Scene* pScene = nullptr;
    SceneDataBlock oData;
};

} // namespace Quarrion::EngineCore
