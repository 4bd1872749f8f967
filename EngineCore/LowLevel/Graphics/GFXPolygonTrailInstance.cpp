#include "EngineCore/LowLevel/Graphics/GFXPolygonTrailInstance.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/ReferenceSwap.h"
#include "EngineCore/LowLevel/Core/Transform.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrail.h"
#include "EngineCore/LowLevel/Graphics/GFXResourceFile.h"

namespace Quarrion::EngineCore
{

GFXPolygonTrailInstance::~GFXPolygonTrailInstance()
{
    SwapReference(pPolygonTrail, static_cast<GFXPolygonTrail*>(nullptr));
    DestroySegmentList();
}

void GFXPolygonTrailInstance::SetPolygonTrail(GFXPolygonTrail* trail)
{
    if (trail == pPolygonTrail)
        return;
    SwapReference(pPolygonTrail, trail);
    if (trail && !(trail->GetFlags() & GFXPolygonTrail::kFlagAutoStart))
    {
        iFlags |= kFlagPaused | kFlagResetPending;
        iSegmentCount = 0;
    }
}

GFXPolygonTrailInstance* GFXPolygonTrailInstance::Play()
{
    iFlags &= ~uint32_t(kFlagPaused);
    return this;
}

GFXPolygonTrailInstance* GFXPolygonTrailInstance::Pause()
{
    iFlags |= kFlagPaused;
    if (iSegmentCount != 0)
        aSegments[(iOldestSegment + iSegmentCount - 1) % iMaxSegmentCount].iBreak = 1;
    return this;
}

GFXPolygonTrailInstance* GFXPolygonTrailInstance::Stop()
{
    iFlags |= kFlagPaused | kFlagResetPending;
    iSegmentCount = 0;
    return this;
}

void GFXPolygonTrailInstance::Reinit()
{
    iFlags &= ~uint32_t(kFlagResetPending);
    fGenerationTime = 0.0f;
    iSegmentCount = 0;
    iOldestSegment = 0;
}

bool GFXPolygonTrailInstance::CreateSegmentList()
{
    return SetMaxSegmentCount(pPolygonTrail ? pPolygonTrail->GetSegmentMaxCount() : 0) && iMaxSegmentCount != 0;
}

void GFXPolygonTrailInstance::DestroySegmentList()
{
    aSegments.RemoveAll(true);
    iMaxSegmentCount = 0;
    iSegmentCount = 0;
    iOldestSegment = 0;
}

void GFXPolygonTrailInstance::PlaceAnchors(Vector3& point0, Vector3& point1) const
{
    point0 = vAnchor0;
    point1 = vAnchor1;
    if (pTransform)
    {
        pTransform->LocalToGlobal(point0, true, true, true, true);
        pTransform->LocalToGlobal(point1, true, true, true, true);
    }
}

void GFXPolygonTrailInstance::CreateSomeSegments(float timeStep)
{
    fGenerationTime += timeStep;
    if (!(fGenerationTime > pPolygonTrail->GetSegmentGenerationStep()) || iMaxSegmentCount == 0)
        return;
    // At most one segment a call: the rest of the time is dropped.
    fGenerationTime = 0.0f;
    Segment segment;
    PlaceAnchors(segment.vPoint0, segment.vPoint1);
    PushSegment(segment);
}

void GFXPolygonTrailInstance::RunOneFrame(float frameTime)
{
    // 1 and 2. A ring made for the trail's maximum count.
    if (!pPolygonTrail)
    {
        DestroySegmentList();
        return;
    }
    if (iMaxSegmentCount != pPolygonTrail->GetSegmentMaxCount() || aSegments.GetCount() == 0)
    {
        DestroySegmentList();
        if (CreateSegmentList())
            Reinit();
        return;
    }
    // 3. A stop empties the ring.
    if (iFlags & kFlagResetPending)
    {
        Reinit();
        return;
    }
    // 4 to 6. New segment, ageing, and the expired ones off the oldest end.
    const bool paused = (iFlags & kFlagPaused) != 0;
    if (!paused)
        CreateSomeSegments(frameTime);
    if (iSegmentCount == 0)
        return;
    const float lifeTime = pPolygonTrail->GetSegmentLifeTime();
    for (uint32_t k = 0; k < iSegmentCount; ++k)
        aSegments[(iOldestSegment + k) % iMaxSegmentCount].fAge += frameTime;
    while (iSegmentCount != 0 && aSegments[iOldestSegment].fAge > lifeTime)
        RemoveOldestSegment();
    if (iSegmentCount == 0 || paused)
        return;
    // 8. The front follows the object between two steps.
    Segment& newest = aSegments[(iOldestSegment + iSegmentCount - 1) % iMaxSegmentCount];
    if (newest.iBreak != 1)
        PlaceAnchors(newest.vPoint0, newest.vPoint1);
}

bool GFXPolygonTrailInstance::SetMaxSegmentCount(uint16_t capacity)
{
    iSegmentCount = 0;
    iOldestSegment = 0;
    aSegments.RemoveAll(false);
    if (aSegments.AddEmpty(capacity, true) == Array<Segment>::kInvalidIndex)
    {
        iMaxSegmentCount = 0;
        return false;
    }
    iMaxSegmentCount = capacity;
    return true;
}

void GFXPolygonTrailInstance::PushSegment(const Segment& segment)
{
    if (iMaxSegmentCount == 0)
        return;
    if (iSegmentCount == iMaxSegmentCount)
        RemoveOldestSegment();
    aSegments[(iOldestSegment + iSegmentCount) % iMaxSegmentCount] = segment;
    ++iSegmentCount;
}

void GFXPolygonTrailInstance::RemoveOldestSegment()
{
    if (iSegmentCount == 0)
        return;
    iOldestSegment = static_cast<uint16_t>((iOldestSegment + 1) % iMaxSegmentCount);
    --iSegmentCount;
}

bool GFXPolygonTrailInstance::SearchReferencedResources(uint32_t type, Array<ResourceRef>& references,
                                                        bool onlyModified) const
{
    if (!pPolygonTrail)
        return false;
    bool added = false;
    if (type == Resource::kTypePolygonTrail || type == Resource::kTypeAll)
        added = pPolygonTrail->AppendReference(references, onlyModified);
    return pPolygonTrail->SearchReferencedResources(static_cast<Resource::Type>(type), references, onlyModified,
                                                    false) ||
           added;
}

bool GFXPolygonTrailInstance::Save(File& file) const
{
    if (!file.BeginWriteSection())
        return false;
    GFXSaveInstanceRecordHead(file, pPolygonTrail);
    file << vAnchor0 << vAnchor1;
    return file.EndWriteSection();
}

bool GFXPolygonTrailInstance::Load(File& file)
{
    if (!file.BeginReadSection())
    {
        file.EndReadSection();
        return false;
    }
    GFXPolygonTrail* trail = static_cast<GFXPolygonTrail*>(GFXLoadInstanceRecordHead(file, Resource::kTypePolygonTrail));
    if (trail)
    {
        SetPolygonTrail(trail);
        trail->Release();
    }
    file >> vAnchor0 >> vAnchor1;
    file.EndReadSection();
    return trail != nullptr && !file.IsDamaged();
}

} // namespace Quarrion::EngineCore
