/*
 * Builds the sector tree of a scene, places objects in it and works out which leaves are hidden
 * from each other by the terrain. Sectorize makes the root box, cuts it recursively and then has
 * objects and terrain nodes take their new sectors; RebuildPVS runs it first, since visible sets
 * are indexed by sector number. Point and box lookups share one descent from the root, which
 * relies on children coming after their parent in aSectors. Save writes that array in index order,
 * and Load checks a whole section in temporary storage before it touches the tree.
 */
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/HighLevel/Terrain/TerrainChunk.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Math.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Quarrion::EngineCore
{

namespace
{

// Absolute slack for box tests and for a height cut that would land on the top of a box; it does
// not grow with the scene.
constexpr float kBoxTolerance = 1e-6f;
// Marks a stored sector without a set; 0 cannot do so because the first set read starts at offset
// 0.
constexpr uint32_t kNoIndex = 0xFFFFFFFF;
// Scene files from this version on store the flags first.
constexpr unsigned char kFirstSectorFlagsVersion = 30;
// Parent, two children, split axis, split position, set byte count, box.
constexpr uint32_t kSmallestEntrySize = 4 + 4 + 4 + 1 + 4 + 4 + 24;
// Fractions of a sector's extent at which the visibility test samples it along x and
// z; the height of every sample is at 0.99 of the sector's height.
constexpr float _aTestPoints[] = {0.01f, 0.5f, 0.99f};
constexpr float kTestHeight = 0.99f;

// Faces count as inside at both ends, so a point on a cut lies in both children and the order of
// testing decides.
bool IsPointInside(const Box& box, const Vector3& p)
{
    return p.x >= box.min.x && p.x <= box.max.x && p.y >= box.min.y && p.y <= box.max.y && p.z >= box.min.z &&
           p.z <= box.max.z;
}

// Each face of inner may stick out by the tolerance, so that rounding does not push out a box that
// lies on a face of outer.
bool IsBoxInside(const Box& outer, const Box& inner)
{
    return outer.min.x <= inner.min.x + kBoxTolerance && outer.min.y <= inner.min.y + kBoxTolerance &&
           outer.min.z <= inner.min.z + kBoxTolerance && inner.max.x - kBoxTolerance <= outer.max.x &&
           inner.max.y - kBoxTolerance <= outer.max.y && inner.max.z - kBoxTolerance <= outer.max.z;
}

// Also works on a box that starts inside out: the first point then becomes both corners.
void AddToBox(Box& box, const Vector3& p)
{
    box.min = Vector3(std::min(box.min.x, p.x), std::min(box.min.y, p.y), std::min(box.min.z, p.z));
    box.max = Vector3(std::max(box.max.x, p.x), std::max(box.max.y, p.y), std::max(box.max.z, p.z));
}

bool IsAllZero(const Box& box)
{
    return box.min == Vector3() && box.max == Vector3();
}

// Gives write access to one coordinate. Whatever is neither X nor Y picks z, kSplitAxisNone
// included, so that value has to be ruled out first.
float& Component(Vector3& v, uint32_t axis)
{
    return axis == SceneSectorManager::kSplitAxisX ? v.x : (axis == SceneSectorManager::kSplitAxisY ? v.y : v.z);
}

float Component(const Vector3& v, uint32_t axis)
{
    return axis == SceneSectorManager::kSplitAxisX ? v.x : (axis == SceneSectorManager::kSplitAxisY ? v.y : v.z);
}

// Rounds up to whole bytes: 16 sectors take 2 and 17 take 3. It must agree with the size
// SceneSectorPVS::Create allocates, since ReadSectors copies this many bytes into such a set.
uint32_t ByteCountFor(uint32_t sectorCount)
{
    return sectorCount / 8 + (sectorCount % 8 ? 1 : 0);
}

// One sector entry as read, before the whole section is known to be sound.
struct StoredSector
{
    int32_t iParent;
    int32_t iFirstChild;
    int32_t iSecondChild;
    uint8_t eSplitAxis;
    float fSplitPosition;
    Box oBox;
    uint32_t iBitsOffset; // in the section's set bytes; kNoIndex without a set
};

} // namespace

// ---------------------------------------------------------------------------------
// The tree

void SceneSectorManager::Clear()
{
    DestroySectors();
}

void SceneSectorManager::DestroySectors()
{
    aSectors.RemoveAll(true);
}

// Changes one bit and keeps the others. The tree stays as it is until the next Sectorize, where
// the root box is made.
void SceneSectorManager::SetConstraintToTerrainHBounds(bool constrain)
{
    iFlags = constrain ? (iFlags | kFlagConstrainToTerrainHBounds) : (iFlags & ~kFlagConstrainToTerrainHBounds);
}

bool SceneSectorManager::Sectorize()
{
    if (!pScene)
        return false;
    DestroySectors();
    // Reserves a full binary tree: depth 10 gives 2^11 - 1 = 2047 sectors. The cap keeps the shift
    // in range and the reservation bounded, while the recursion still goes by iMaxDepth.
    uint32_t reservedDepth = std::min(iMaxDepth, kMaxReservedDepth);
    aSectors.Grow((2u << reservedDepth) - 1);
    if (aSectors.AddEmpty(1, true) == SectorArray::kInvalidIndex)
        return false;
    aSectors[0].oBox = ComputeRootSectorBoundingBox();
    RecursivelySectorize(0, iMaxDepth);
    // Objects and terrain nodes may still hold indices into the old tree, so both are placed again
    // once the new one is complete.
    pScene->ForceUpdateAllObjectsSectors();
    if (Terrain* terrain = pScene->GetTerrain())
        terrain->GetChunkTree().UpdateNodesSectors();
    Log::MessageF(kLogCategoryNone, "Scene '%s' successfully sectorized (%d sectors)", pScene->GetName().GetBuffer(),
                  static_cast<int>(aSectors.GetCount()));
    return true;
}

// The terrain gives the base box and shapes enlarge it; without terrain chunks the shapes alone
// define it.
Box SceneSectorManager::ComputeRootSectorBoundingBox() const
{
    Box box;
    const IntegerHashTable64<Object*>& shapes = pScene->GetFastAccessCache().aTables[4];
    const Terrain* terrain = pScene->GetTerrain();
    if (terrain && terrain->GetChunkCount() > 0)
    {
        box = terrain->GetBoundingBox();
        // A tenth of the height is added on each side: terrain from 0 to 50 gives a box from -5 to
        // 55.
        float margin = std::fabs(box.max.y - box.min.y) * 0.1f;
        box.min.y -= margin;
        box.max.y += margin;
        for (uint32_t i = 0; i < shapes.GetCount(); ++i)
        {
            const Box& objectBox = (*shapes.GetAt(i))->GetBoundingBox();
            if (GetConstraintToTerrainHBounds())
            {
                // The box's own x and z are passed back in, so only the height can grow. A shape
                // that reaches past the sides of the terrain is then not held by the root and gets
                // kNoSector.
                AddToBox(box, Vector3(box.max.x, objectBox.max.y, box.max.z));
                AddToBox(box, Vector3(box.min.x, objectBox.min.y, box.min.z));
            }
            else
            {
                AddToBox(box, objectBox.min);
                AddToBox(box, objectBox.max);
            }
        }
    }
    else if (shapes.GetCount() > 0)
    {
        // Starts inside out so that the first shape sets all six sides; starting from zero would
        // pull the origin into the box.
        box = Box(Vector3(Math_k_fMaxFloat, Math_k_fMaxFloat, Math_k_fMaxFloat),
                  Vector3(-Math_k_fMaxFloat, -Math_k_fMaxFloat, -Math_k_fMaxFloat));
        for (uint32_t i = 0; i < shapes.GetCount(); ++i)
        {
            const Box& objectBox = (*shapes.GetAt(i))->GetBoundingBox();
            AddToBox(box, objectBox.min);
            AddToBox(box, objectBox.max);
        }
    }
    // An all-zero box is handed back before the widening below, so it stays a single point.
    if (IsAllZero(box))
        return box;
    for (uint32_t axis = kSplitAxisX; axis <= kSplitAxisZ; ++axis)
    {
        // An axis shorter than the smallest leaf is widened about its middle: with a minimum of
        // 16, a span of 4 to 10 becomes -1 to 15.
        float minimum = Component(oMinLeafSize, axis);
        if (Component(box.max, axis) - Component(box.min, axis) < minimum)
        {
            float center = (Component(box.min, axis) + Component(box.max, axis)) * 0.5f;
            Component(box.min, axis) = center - minimum * 0.5f;
            Component(box.max, axis) = center + minimum * 0.5f;
        }
    }
    return box;
}

// Adds both children with a copy of the parent's box and only then looks for a cut. When none is
// found they stay, each covering the whole parent, and a descent enters the first. The recursion
// ends there or when depthLeft reaches 0.
void SceneSectorManager::RecursivelySectorize(uint32_t sector, uint32_t depthLeft)
{
    if (depthLeft == 0)
        return;
    // The pair is added in one call, so the second child is the first plus one, and after the
    // parent, which gives children the higher indices that the lookups and ReadSectors depend on.
    // If the add fails the sector stays a leaf.
    uint32_t first = aSectors.AddEmpty(2, true);
    if (first == SectorArray::kInvalidIndex)
        return;
    uint32_t second = first + 1;
    for (uint32_t child : {first, second})
    {
        aSectors[child].iParent = static_cast<int32_t>(sector);
        aSectors[child].oBox = aSectors[sector].oBox;
    }
    aSectors[sector].iFirstChild = static_cast<int32_t>(first);
    aSectors[sector].iSecondChild = static_cast<int32_t>(second);

    // The longer horizontal axis is tried first; height is cut only once that axis is too short to
    // halve.
    uint32_t axis = FindBestSplitAxis(sector, true, false);
    if (axis == kSplitAxisNone)
        axis = FindBestSplitAxis(sector, false, true);
    if (axis == kSplitAxisNone)
        return;
    // Taken after the adds above and not to be used after the recursive calls, which add sectors
    // to the same array.
    const Box& box = aSectors[sector].oBox;
    float split = (Component(box.min, axis) + Component(box.max, axis)) * 0.5f;
    float height = 0.0f;
    // A terrain top found inside replaces the midpoint, for example 12 in a box from 0 to 100, so
    // that the chunks found lie below the cut. Such a cut can leave a part thinner than the
    // minimum leaf size.
    if (axis == kSplitAxisY && pScene->GetTerrain() && FindTerrainHeightMaxInBox(box, height))
    {
        // A cut at the top of the ground inside the box; none when the ground fills it.
        if (std::fabs(box.max.y - height) < kBoxTolerance)
            return;
        split = height;
    }
    aSectors[sector].eSplitAxis = static_cast<uint8_t>(axis);
    aSectors[sector].fSplitPosition = split;
    // The upper part goes first: a span of 0 to 64 cut at 32 gives the first child 32 to 64 and
    // the second 0 to 32.
    Component(aSectors[first].oBox.min, axis) = split;
    Component(aSectors[second].oBox.max, axis) = split;
    RecursivelySectorize(first, depthLeft - 1);
    RecursivelySectorize(second, depthLeft - 1);
}

// Picks the longest of the allowed axes, z winning over an equal x, and accepts it only if half
// its extent still reaches the minimum leaf size. With a minimum of 16, an extent of 32 may be cut
// and one of 31 may not. A shorter axis is not tried in its place.
uint32_t SceneSectorManager::FindBestSplitAxis(uint32_t sector, bool horizontal, bool vertical) const
{
    const Box& box = aSectors[sector].oBox;
    float ex = std::fabs(box.max.x - box.min.x);
    float ey = std::fabs(box.max.y - box.min.y);
    float ez = std::fabs(box.max.z - box.min.z);
    uint32_t axis = kSplitAxisNone;
    if (horizontal && vertical)
        axis = ex > ey ? (ex > ez ? kSplitAxisX : kSplitAxisZ) : (ey > ez ? kSplitAxisY : kSplitAxisZ);
    else if (horizontal)
        axis = ex > ez ? kSplitAxisX : kSplitAxisZ;
    else if (vertical)
        axis = kSplitAxisY;
    if (axis == kSplitAxisNone)
        return axis;
    float extent = axis == kSplitAxisX ? ex : (axis == kSplitAxisY ? ey : ez);
    return extent * 0.5f >= Component(oMinLeafSize, axis) ? axis : static_cast<uint32_t>(kSplitAxisNone);
}

// Only chunks lying wholly in the box count, so a box narrower than every chunk finds none and the
// cut stays at the midpoint. The height is overwritten even when nothing is found, so it may be
// used only on true.
bool SceneSectorManager::FindTerrainHeightMaxInBox(const Box& box, float& height) const
{
    const Terrain* terrain = pScene ? pScene->GetTerrain() : nullptr;
    height = -Math_k_fMaxFloat;
    bool found = false;
    for (uint32_t i = 0; terrain && i < terrain->GetChunkCount(); ++i)
    {
        const Box& chunkBox = terrain->GetChunkAt(i)->GetBoundingBox();
        if (IsBoxInside(box, chunkBox) && chunkBox.max.y > height)
        {
            height = chunkBox.max.y;
            found = true;
        }
    }
    return found;
}

// ---------------------------------------------------------------------------------
// Lookups

int32_t SceneSectorManager::FindSector(const Vector3& point) const
{
    // The descent never tests the sector it starts from, so the root has to be tested here.
    if (aSectors.GetCount() == 0 || !IsPointInside(aSectors[0].oBox, point))
        return kNoSector;
    return static_cast<int32_t>(RecursivelyFindSector(0, point));
}

uint32_t SceneSectorManager::RecursivelyFindSector(uint32_t sector, const Vector3& point) const
{
    return Descend(sector, [&](const Box& box) { return IsPointInside(box, point); });
}

// Stops at a sector neither of whose children holds the target, which may be well above the
// leaves. An object from x = 30 to 34 with a cut at 32 fits in neither half and stays with the
// parent.
template <typename Holds>
uint32_t SceneSectorManager::Descend(uint32_t sector, const Holds& holds) const
{
    // Children always follow their parent, so the walk goes down and ends; the first
    // child wins where both hold.
    for (;;)
    {
        const Sector& current = aSectors[sector];
        if (current.iFirstChild != kNoSector && holds(aSectors[current.iFirstChild].oBox))
            sector = static_cast<uint32_t>(current.iFirstChild);
        else if (current.iSecondChild != kNoSector && holds(aSectors[current.iSecondChild].oBox))
            sector = static_cast<uint32_t>(current.iSecondChild);
        else
            return sector;
    }
}

void SceneSectorManager::UpdateObject(Object* object, const Box* box) const
{
    if (!object || aSectors.GetCount() == 0)
        return;
    const Box& target = box ? *box : object->GetBoundingBox();
    // Without this test an object outside the root would be given sector 0, where the descent
    // starts.
    if (!IsBoxInside(aSectors[0].oBox, target))
    {
        object->SetSector(kNoSector);
        return;
    }
    object->SetSector(static_cast<int32_t>(RecursivelyFindBestSector(0, target)));
}

uint32_t SceneSectorManager::RecursivelyFindBestSector(uint32_t sector, const Box& box) const
{
    return Descend(sector, [&](const Box& sectorBox) { return IsBoxInside(sectorBox, box); });
}

// ---------------------------------------------------------------------------------
// Visible sets

bool SceneSectorManager::RebuildPVS()
{
    if (!Sectorize())
        return false;
    uint32_t count = aSectors.GetCount();
    // The old tree and its sets are already gone here, so a small tree leaves its sectors seeing
    // everything.
    if (count < SceneSectorPVS::kMinSectorCount)
        return false;
    // Sets start with all bits on and only pairs of leaves are written below. A leaf therefore
    // keeps seeing itself and every inner sector, where objects that straddle a cut are kept. A
    // set that could not be allocated counts as seeing everything.
    for (Sector& sector : aSectors)
        sector.oPVS.Create(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        if (aSectors[i].iFirstChild != kNoSector)
            continue;
        // One result serves both directions, so each pair is tested once and written to both sets;
        // 100 leaves take 4950 tests.
        for (uint32_t j = i + 1; j < count; ++j)
        {
            if (aSectors[j].iFirstChild != kNoSector)
                continue;
            bool visible = ComputeIfSectorsAreMutuallyVisible(i, j);
            aSectors[i].oPVS.SetSectorVisible(j, visible);
            aSectors[j].oPVS.SetSectorVisible(i, visible);
        }
    }
    // Has to come last, since inner sectors take their bits from finished leaves.
    RecursivelyUpdatePVS(0);
    return true;
}

void SceneSectorManager::ClearPVS()
{
    for (Sector& sector : aSectors)
        sector.oPVS.Destroy();
}

// Works from the leaves up, so both children are complete before the parent is filled. The parent
// sees j when either child does, and a child without a set counts as seeing everything.
void SceneSectorManager::RecursivelyUpdatePVS(uint32_t sector)
{
    const int32_t first = aSectors[sector].iFirstChild;
    const int32_t second = aSectors[sector].iSecondChild;
    if (first == kNoSector || second == kNoSector)
        return;
    RecursivelyUpdatePVS(static_cast<uint32_t>(first));
    RecursivelyUpdatePVS(static_cast<uint32_t>(second));
    const SceneSectorPVS& a = aSectors[first].oPVS;
    const SceneSectorPVS& b = aSectors[second].oPVS;
    for (uint32_t j = 0; j < aSectors.GetCount(); ++j)
        aSectors[sector].oPVS.SetSectorVisible(j, !a.IsCreated() || a.IsSectorVisible(j) || !b.IsCreated() ||
                                                      b.IsSectorVisible(j));
}

// Doubtful cases answer true, so that missing data leads to extra drawing and not to missing
// objects. An index to past the last byte of the set gets its true from the set itself.
bool SceneSectorManager::IsSectorVisible(int32_t from, int32_t to) const
{
    if (from < 0 || to < 0 || static_cast<uint32_t>(from) >= aSectors.GetCount())
        return true;
    return aSectors[from].oPVS.IsSectorVisible(static_cast<uint32_t>(to));
}

// Climbs from each sector in turn towards the root, looking for the other. With 1 and 2 as
// children of 0, the pair 0 and 1 overlaps while 1 and 2 does not. kNoSector is settled before the
// range check, which answers false for other bad indices.
bool SceneSectorManager::AreSectorsOverlapping(int32_t a, int32_t b) const
{
    if (a == b || a == kNoSector || b == kNoSector)
        return true;
    uint32_t count = aSectors.GetCount();
    if (a < 0 || b < 0 || static_cast<uint32_t>(a) >= count || static_cast<uint32_t>(b) >= count)
        return false;
    // Parents always come before their children, so both climbs end at the root.
    for (int32_t s = aSectors[a].iParent; s != kNoSector; s = aSectors[s].iParent)
        if (s == b)
            return true;
    for (int32_t s = aSectors[b].iParent; s != kNoSector; s = aSectors[s].iParent)
        if (s == a)
            return true;
    return false;
}

// Tries 3 x 3 points of one box against 3 x 3 of the other, 81 segments in all, each walked in
// steps of one unit. A single segment whose usable samples all lie above the ground settles it
// with true. False needs at least one usable sample and no such segment.
bool SceneSectorManager::ComputeIfSectorsAreMutuallyVisible(uint32_t a, uint32_t b) const
{
    const Terrain* terrain = pScene ? pScene->GetTerrain() : nullptr;
    if (!terrain || terrain->GetChunkCount() == 0)
        return true;
    const Box& boxA = aSectors[a].oBox;
    const Box& boxB = aSectors[b].oBox;
    const Vector3 extentA(std::fabs(boxA.max.x - boxA.min.x), std::fabs(boxA.max.y - boxA.min.y),
                          std::fabs(boxA.max.z - boxA.min.z));
    const Vector3 extentB(std::fabs(boxB.max.x - boxB.min.x), std::fabs(boxB.max.y - boxB.min.y),
                          std::fabs(boxB.max.z - boxB.min.z));
    bool result = true;
    for (float t1 : _aTestPoints)
        for (float t2 : _aTestPoints)
            for (float t3 : _aTestPoints)
                for (float t4 : _aTestPoints)
                {
                    Vector3 from(boxA.min.x + extentA.x * t1, boxA.min.y + extentA.y * kTestHeight,
                                 boxA.min.z + extentA.z * t2);
                    Vector3 to(boxB.min.x + extentB.x * t3, boxB.min.y + extentB.y * kTestHeight,
                               boxB.min.z + extentB.z * t4);
                    Vector3 delta = to - from;
                    float length = delta.GetLength();
                    // Points that nearly coincide get a zero direction instead of a division by a
                    // tiny length; a length of zero is skipped just below.
                    Vector3 direction = delta.GetSquaredLength() > 1e-10f ? delta * (1.0f / length) : Vector3();
                    if (!(length > 0.0f))
                        continue;
                    bool blocked = false;
                    bool openAir = false;
                    for (float s = 0.0f; s < length && !blocked; s += 1.0f)
                    {
                        Vector3 p = from + direction * s;
                        // Samples inside either sector say nothing about the space between them.
                        // Two sectors that touch may yield no other samples, and then the result
                        // stays true.
                        if (IsPointInside(boxA, p) || IsPointInside(boxB, p))
                            continue;
                        float height = 0.0f;
                        // Without a terrain height there is nothing to compare with, so the sample
                        // counts neither as blocked nor as open.
                        if (!terrain->GetHeight(p.x, p.z, height))
                            continue;
                        // From the first usable sample on, sight has to be proved by a clear
                        // segment.
                        result = false;
                        if (p.y <= height)
                            blocked = true;
                        else
                            openAir = true;
                    }
                    if (!blocked && openAir)
                        return true;
                }
    return result;
}

// ---------------------------------------------------------------------------------
// File section

bool SceneSectorManager::Save(File& file) const
{
    file << iFlags << iMaxDepth << oMinLeafSize;
    // Without a terrain only the settings are stored, followed by a count of 0.
    uint32_t count = pScene && pScene->GetTerrain() ? aSectors.GetCount() : 0;
    file << count;
    for (uint32_t i = 0; i < count; ++i)
    {
        const Sector& sector = aSectors[i];
        // kNoSector goes out as 0xFFFFFFFF and comes back as -1 in the signed fields of
        // StoredSector.
        file << static_cast<uint32_t>(sector.iParent) << static_cast<uint32_t>(sector.iFirstChild)
             << static_cast<uint32_t>(sector.iSecondChild) << sector.eSplitAxis << sector.fSplitPosition;
        uint32_t byteCount = sector.oPVS.GetByteCount();
        file << byteCount;
        if (byteCount)
            file.WriteBuffer(sector.oPVS.GetBytes(), 1, byteCount);
        file << sector.oBox.min << sector.oBox.max;
    }
    return !file.HasWriteError();
}

bool SceneSectorManager::Load(File& file, unsigned char version)
{
    // Files older than the flags keep the current ones. The settings are read into locals and
    // assigned at the end, so a rejected section changes none of them.
    uint32_t flags = iFlags;
    if (version >= kFirstSectorFlagsVersion)
        file >> flags;
    uint32_t maxDepth = 0;
    Vector3 minLeafSize;
    uint32_t count = 0;
    file >> maxDepth >> minLeafSize >> count;
    if (file.IsDamaged())
    {
        Log::Warning(kLogCategoryLoadSave, "Truncated sectoring data, skipping it");
        return false;
    }
    // Limits the depth of a later Sectorize; the sectors stored in the file are read whatever
    // their depth.
    if (maxDepth > kMaxReservedDepth)
    {
        Log::WarningF(kLogCategoryLoadSave, "Sectoring depth %u reduced to %u", maxDepth, kMaxReservedDepth);
        maxDepth = kMaxReservedDepth;
    }
    if (count > 0 && !ReadSectors(file, count))
        return false;
    iFlags = flags;
    iMaxDepth = maxDepth;
    oMinLeafSize = minLeafSize;
    return true;
}

bool SceneSectorManager::ReadSectors(File& file, uint32_t count)
{
    // Checked before anything is allocated, so a damaged count cannot ask for a huge array. An
    // entry without a set takes 45 bytes, so 900 bytes left allow at most 20 sectors.
    if (count > file.GetBytesLeftInSection() / kSmallestEntrySize)
    {
        Log::WarningF(kLogCategoryLoadSave, "Bad sector count %u, skipping sectoring data", count);
        return false;
    }
    // The whole section is read and checked before the tree in memory is replaced.
    Array<StoredSector, kMemoryCategorySectoring> stored;
    Buffer bits;
    const uint32_t setSize = ByteCountFor(count);
    if (stored.AddEmpty(count, false) == Array<StoredSector>::kInvalidIndex)
        return false;
    for (uint32_t i = 0; i < count; ++i)
    {
        StoredSector& entry = stored[i];
        uint32_t byteCount = 0;
        file >> entry.iParent >> entry.iFirstChild >> entry.iSecondChild >> entry.eSplitAxis >> entry.fSplitPosition >>
            byteCount;
        // A set is either missing or sized for exactly this count; for 100 sectors that is 13
        // bytes.
        bool sound = !file.IsDamaged() && (byteCount == 0 || byteCount == setSize) &&
                     byteCount <= file.GetBytesLeftInSection();
        // Parents come before their children, and a sector has two children or none.
        sound = sound && (i == 0 ? entry.iParent == kNoSector
                                 : entry.iParent >= 0 && static_cast<uint32_t>(entry.iParent) < i);
        bool leaf = entry.iFirstChild == kNoSector && entry.iSecondChild == kNoSector;
        auto isLaterSector = [&](int32_t child) {
            return child > static_cast<int32_t>(i) && static_cast<uint32_t>(child) < count;
        };
        // Indices that grow from parent to child are what let Descend and the climbs in
        // AreSectorsOverlapping end without a check for cycles.
        sound = sound && (leaf || (isLaterSector(entry.iFirstChild) && isLaterSector(entry.iSecondChild)));
        if (!sound)
        {
            Log::WarningF(kLogCategoryLoadSave, "Bad sector entry %u, skipping sectoring data", i);
            return false;
        }
        entry.iBitsOffset = kNoIndex;
        if (byteCount > 0)
        {
            // The offset stays valid while the buffer grows with further sets, which a pointer
            // into it might not.
            entry.iBitsOffset = bits.GetDataSize();
            if (!bits.AddData(byteCount, nullptr))
                return false;
            file.ReadBuffer(bits.GetData() + entry.iBitsOffset, 1, byteCount);
            // Trees of fewer than 8 sectors carry no sets: the bytes are passed over.
            if (count < SceneSectorPVS::kMinSectorCount)
                entry.iBitsOffset = kNoIndex;
        }
        file >> entry.oBox.min >> entry.oBox.max;
        if (file.IsDamaged())
        {
            Log::Warning(kLogCategoryLoadSave, "Truncated sectoring data, skipping it");
            return false;
        }
    }

    // From here on the old tree is gone; if the add fails, no sectors are left.
    DestroySectors();
    if (aSectors.AddEmpty(count, true) == SectorArray::kInvalidIndex)
        return false;
    for (uint32_t i = 0; i < count; ++i)
    {
        const StoredSector& entry = stored[i];
        Sector& sector = aSectors[i];
        sector.iParent = entry.iParent;
        sector.iFirstChild = entry.iFirstChild;
        sector.iSecondChild = entry.iSecondChild;
        sector.eSplitAxis = entry.eSplitAxis;
        sector.fSplitPosition = entry.fSplitPosition;
        sector.oBox = entry.oBox;
        // Create sizes the set from the same count, so the copy fills it exactly. If it fails, the
        // sector has no set and sees everything.
        if (entry.iBitsOffset != kNoIndex && sector.oPVS.Create(count))
            std::memcpy(sector.oPVS.GetBytes(), bits.GetData() + entry.iBitsOffset, setSize);
    }
    return true;
}

} // namespace Quarrion::EngineCore
