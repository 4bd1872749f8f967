#include "EngineCore/LowLevel/Graphics/GFXPolygonTrailInstance.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/ReferenceSwap.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrail.h"
#include "EngineCore/LowLevel/Graphics/GFXResourceFile.h"

namespace Quarrion::EngineCore
{

GFXPolygonTrailInstance::~GFXPolygonTrailInstance()
{
    SetPolygonTrail(nullptr);
}

void GFXPolygonTrailInstance::SetPolygonTrail(GFXPolygonTrail* trail)
{
    SwapReference(pPolygonTrail, trail);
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

void GFXPolygonTrailInstance::RunOneFrame(float /*frameTime*/)
{
}

bool GFXPolygonTrailInstance::SearchReferencedResources(uint32_t type, Array<ResourceRef>& references,
                                                        bool onlyModified) const
{
    if (!pPolygonTrail || (type != Resource::kTypePolygonTrail && type != Resource::kTypeAll) ||
        (onlyModified && !pPolygonTrail->HasBeenModified()))
        return false;
    return references.AddIfNotPresent(ResourceRef(Resource::kTypePolygonTrail, pPolygonTrail->GetName()));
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
