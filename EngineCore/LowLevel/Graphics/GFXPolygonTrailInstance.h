#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderable.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class File;
class GFXPolygonTrail;
class Transform;

// A running polygon trail: its trail (one reference) and the two anchor points, in
// the space of the object whose transform it follows, that its ribbon is drawn from.
//
// The ribbon is a ring of segments, each a pair of world-space points (object-space
// without a transform) with its age: the live segments run from the oldest upwards and
// wrap past the ring's capacity. While playing, the instance makes one segment each
// time the generation step has passed (the rest of the time is dropped) and the newest
// segment follows the anchors between two steps; segments older than the life time
// are dropped from the oldest end. Pausing marks the newest segment as the end of a
// strip and stops both; the segments made after Play form a new strip. Main thread
// only.
class GFXPolygonTrailInstance : public GFXRenderable
{
public:
    // One recorded segment; a break flag of 1 ends the drawn strip after it.
    struct Segment
    {
        uint8_t iBreak = 0;
        float fAge = 0.0f;
        Vector3 vPoint0;
        Vector3 vPoint1;
    };

    enum Flag : uint32_t
    {
        kFlagPaused = 0x2,        // no new segments; the newest no longer follows
        kFlagResetPending = 0x4,  // set by Stop: the next frame empties the ring
    };

    GFXPolygonTrailInstance() = default;
    // Releases the trail and frees the ring.
    ~GFXPolygonTrailInstance() override;
    GFXPolygonTrailInstance(const GFXPolygonTrailInstance&) = delete;
    GFXPolygonTrailInstance& operator=(const GFXPolygonTrailInstance&) = delete;

    // Holds the trail with a new reference; the same one changes nothing, null clears.
    // A trail without auto start leaves the instance stopped and paused, with no
    // segments.
    void SetPolygonTrail(GFXPolygonTrail* trail);
    GFXPolygonTrail* GetPolygonTrail() const { return pPolygonTrail; }
    // The transform the trail follows (not owned; null for none).
    void SetTransform(const Transform* transform) { pTransform = transform; }
    const Transform* GetTransform() const { return pTransform; }
    const Vector3& GetAnchor0() const { return vAnchor0; }
    const Vector3& GetAnchor1() const { return vAnchor1; }
    void SetAnchors(const Vector3& anchor0, const Vector3& anchor1)
    {
        vAnchor0 = anchor0;
        vAnchor1 = anchor1;
    }

    // The segment ring: capacity (the maximum segment count), live segments and the
    // ring index of the oldest. Setting the capacity empties the ring; false when the
    // storage cannot be had.
    bool SetMaxSegmentCount(uint16_t capacity);
    uint16_t GetMaxSegmentCount() const { return iMaxSegmentCount; }
    uint16_t GetSegmentCount() const { return iSegmentCount; }
    uint16_t GetOldestSegmentIndex() const { return iOldestSegment; }
    const Segment& GetSegmentAt(uint16_t ringIndex) const { return aSegments[ringIndex]; }
    Segment& GetSegmentAt(uint16_t ringIndex) { return aSegments[ringIndex]; }
    // Appends a segment as the newest, dropping the oldest when the ring is full;
    // nothing without capacity.
    void PushSegment(const Segment& segment);
    // Forgets the oldest live segment (nothing when none is live).
    void RemoveOldestSegment();

    uint32_t GetFlags() const { return iFlags; }
    // Play clears kFlagPaused. Pause sets it and marks the newest segment as a strip
    // end. Stop sets kFlagPaused and kFlagResetPending and drops the segments at once.
    GFXPolygonTrailInstance* Play();
    GFXPolygonTrailInstance* Pause();
    GFXPolygonTrailInstance* Stop();
    // Restarts the trail: no segments, generation time 0.
    void Reinit();
    // Advances the trail by frameTime: makes the ring for the trail's maximum count,
    // makes a segment when a step has passed, ages and drops segments, and moves the
    // newest with the anchors.
    void RunOneFrame(float frameTime);
    // Adds timeStep to the generation time; past the generation step, makes one
    // segment at the anchors and starts counting again from 0.
    void CreateSomeSegments(float timeStep);
    // The ring for the trail's maximum count (capacity 0 for none or when memory
    // fails); false without one. DestroySegmentList frees it.
    bool CreateSegmentList();
    void DestroySegmentList();
    float GetGenerationTime() const { return fGenerationTime; }
    // Appends the trail (type 20, or any type) when the list lacks it, and with
    // onlyModified only when it was modified, then asks the trail for its own
    // references; true when anything was appended.
    bool SearchReferencedResources(uint32_t type, Array<ResourceRef>& references, bool onlyModified) const;

    // The instance record, a File section of its own: format byte, trail name, both
    // anchors. Load answers false, at the end of the section, when the section or the
    // trail cannot be had.
    bool Save(File& file) const;
    bool Load(File& file);

private:
    // The anchors where the segments keep them: in world space with a transform.
    void PlaceAnchors(Vector3& point0, Vector3& point1) const;

    uint32_t iFlags = 0;
    GFXPolygonTrail* pPolygonTrail = nullptr;
    const Transform* pTransform = nullptr;
    Vector3 vAnchor0;
    Vector3 vAnchor1 = Vector3(0.0f, 0.0f, -1.0f);
    Array<Segment> aSegments;
    uint16_t iMaxSegmentCount = 0;
    uint16_t iSegmentCount = 0;
    uint16_t iOldestSegment = 0;
    float fGenerationTime = 0.0f;
};

} // namespace Quarrion::EngineCore
