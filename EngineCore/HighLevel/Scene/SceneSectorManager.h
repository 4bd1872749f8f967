#pragma once

#include "EngineCore/HighLevel/Scene/SceneSectorPVS.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Box.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class File;
class Object;
class Scene;

// The sector tree of a scene: axis-aligned boxes, each cut in two or not at all, that
// divide the scene's space into cells. Every object keeps the index of the smallest
// sector that holds its box, so that far-apart objects are told apart cheaply, and
// each sector may carry the set of sectors it can see (SceneSectorPVS), so that hidden
// sectors are skipped when drawing.
//
// Sectorize builds the tree from the scene's terrain and shapes: horizontal cuts
// through the middle are preferred, vertical cuts follow the terrain's relief. Index 0
// is the root; the children of a sector always come after it. Lookups walk one path
// from the root and allocate nothing.
class SceneSectorManager
{
public:
    static constexpr int32_t kNoSector = -1;
    // Flag: when the root box is made, shapes may only widen it vertically beyond the
    // terrain's box.
    static constexpr uint32_t kFlagConstrainToTerrainHBounds = 0x1;
    // The deepest tree whose largest size sizes the reservation of a rebuild.
    static constexpr uint32_t kMaxReservedDepth = 20;

    enum SplitAxis : uint8_t
    {
        kSplitAxisNone = 0,
        kSplitAxisX = 1,
        kSplitAxisY = 2,
        kSplitAxisZ = 3,
    };

    struct Sector
    {
        int32_t iParent = kNoSector;
        int32_t iFirstChild = kNoSector; // the upper part of the cut
        int32_t iSecondChild = kNoSector; // the lower part
        uint8_t eSplitAxis = kSplitAxisNone;
        float fSplitPosition = 0.0f;
        Box oBox;
        SceneSectorPVS oPVS;
    };

    SceneSectorManager() = default;
    SceneSectorManager(const SceneSectorManager&) = delete;
    SceneSectorManager& operator=(const SceneSectorManager&) = delete;

    void SetScene(Scene* scene) { pScene = scene; }
    Scene* GetScene() const { return pScene; }
    // Drops every sector and its visible set.
    void Clear();

    void SetMinLeafSize(const Vector3& size) { oMinLeafSize = size; }
    const Vector3& GetMinLeafSize() const { return oMinLeafSize; }
    void SetMaxDepth(uint32_t depth) { iMaxDepth = depth; }
    uint32_t GetMaxDepth() const { return iMaxDepth; }
    void SetConstraintToTerrainHBounds(bool constrain);
    bool GetConstraintToTerrainHBounds() const { return (iFlags & kFlagConstrainToTerrainHBounds) != 0; }

    // Rebuilds the tree from the scene and places every object (and the terrain's
    // nodes) in it; the visible sets are dropped. False only without a scene.
    bool Sectorize();
    // The deepest sector holding the point (faces included); kNoSector when there are
    // no sectors or the point lies outside the root.
    int32_t FindSector(const Vector3& point) const;
    // Stores in the object the deepest sector holding box (the object's own bounding
    // box when null), with a tolerance of 1e-6, or kNoSector outside the root; nothing
    // without sectors.
    void UpdateObject(Object* object, const Box* box) const;

    uint32_t GetSectorCount() const { return aSectors.GetCount(); }
    // No check: index below GetSectorCount.
    const Sector& GetSectorAt(uint32_t index) const { return aSectors[index]; }
    // The root sector's box, or null without sectors.
    const Box* GetRootSectorBox() const { return aSectors.GetCount() ? &aSectors[0].oBox : nullptr; }

    // Visibility between sectors.
    // Re-sectorizes, then computes every sector's visible set from the terrain; false
    // when sectorizing fails or the tree has fewer than 8 sectors (then no sets).
    bool RebuildPVS();
    void ClearPVS();
    // True when a sector in to may be seen from a camera in from: either is kNoSector
    // or out of range, from has no set, or its bit for to is set.
    bool IsSectorVisible(int32_t from, int32_t to) const;
    // True when a = b, either is kNoSector, or one is an ancestor of the other.
    bool AreSectorsOverlapping(int32_t a, int32_t b) const;
    // The terrain occlusion test between two sectors: true when some segment between
    // their test points passes above the terrain, or when no tested point met it.
    bool ComputeIfSectorsAreMutuallyVisible(uint32_t a, uint32_t b) const;

    // The sector section of a scene file; version is the scene file's. A section that
    // does not describe a sound tree is skipped with a warning and false, keeping the
    // tree in memory.
    bool Save(File& file) const;
    bool Load(File& file, unsigned char version);

private:
    using SectorArray = Array<Sector, kMemoryCategorySectoring>;

    void DestroySectors();
    Box ComputeRootSectorBoundingBox() const;
    void RecursivelySectorize(uint32_t sector, uint32_t depthLeft);
    uint32_t FindBestSplitAxis(uint32_t sector, bool horizontal, bool vertical) const;
    bool FindTerrainHeightMaxInBox(const Box& box, float& height) const;
    uint32_t RecursivelyFindSector(uint32_t sector, const Vector3& point) const;
    uint32_t RecursivelyFindBestSector(uint32_t sector, const Box& box) const;
    // The last sector reached from sector by stepping into the first, else the second,
    // child whose box holds what holds(box) tests.
    template <typename Holds>
    uint32_t Descend(uint32_t sector, const Holds& holds) const;
    void RecursivelyUpdatePVS(uint32_t sector);
    bool ReadSectors(File& file, uint32_t count);

    Scene* pScene = nullptr;
    SectorArray aSectors;
    uint32_t iFlags = 0;
    uint32_t iMaxDepth = 10;
    Vector3 oMinLeafSize = Vector3(16.0f, 16.0f, 16.0f);
};

} // namespace Quarrion::EngineCore
