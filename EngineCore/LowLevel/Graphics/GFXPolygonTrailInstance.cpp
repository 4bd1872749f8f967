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
        return false;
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
