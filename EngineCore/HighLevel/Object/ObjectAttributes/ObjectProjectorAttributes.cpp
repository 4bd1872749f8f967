/*
 * Maintains a projector's settings, its map and the two results derived from them. Control runs
 * one way: a projection setter stores its value, the projection matrix is rebuilt, the frustum is
 * rebuilt from that matrix and the owner's inverse global matrix, and the owner is marked so that
 * its bounds get renewed. A move of the object needs the last matrix step only, so it refreshes
 * just the frustum. The map's kind and pointer belong together, because the kind decides both the
 * resource type used for lookup and whether a reference is released.
 */
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectProjectorAttributes.h"

#include "EngineCore/EditionLevel/EditionGeometry.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureClip.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cmath>

namespace Quarrion::EngineCore
{

ObjectProjectorAttributes::ObjectProjectorAttributes() = default;

ObjectProjectorAttributes::~ObjectProjectorAttributes()
{
    SetMapAsUnknown();
}

uint32_t ObjectProjectorAttributes::GetMapResourceType(uint8_t mapType)
{
    switch (mapType)
    {
    case kMapTypeTexture: return Resource::kTypeTexture;
    case kMapTypeTextureClip: return Resource::kTypeTextureClip;
    case kMapTypeRenderMap: return Resource::kTypeRenderMap;
    case kMapTypeMovie: return Resource::kTypeMovie;
    case kMapTypePixelMap: return Resource::kTypePixelMap;
    default: return Resource::kTypeUnknown;
    }
}

void ObjectProjectorAttributes::SetMap(Resource* map, uint8_t mapType)
{
    if (map == pMap)
        return;
    // Runs before the new pair is stored, as it releases the old map by the old kind and then
    // clears both fields.
    SetMapAsUnknown();
    if (!map)
        return;
    map->AddRef();
    pMap = map;
    eMapType = mapType;
}

void ObjectProjectorAttributes::SetMapAsTexture(GFXTexture* map)
{
    SetMap(map, kMapTypeTexture);
}

void ObjectProjectorAttributes::SetMapAsTextureClip(GFXTextureClip* map)
{
    SetMap(map, kMapTypeTextureClip);
}

void ObjectProjectorAttributes::SetMapAsRenderMap(GFXRenderMap* map)
{
    SetMap(map, kMapTypeRenderMap);
}

void ObjectProjectorAttributes::SetMapAsMovie(MOVMovie* map)
{
    SetMap(map, kMapTypeMovie);
}

void ObjectProjectorAttributes::SetMapAsPixelMap(GFXPixelMap* map)
{
    SetMap(map, kMapTypePixelMap);
}

void ObjectProjectorAttributes::SetMapAsUnknown()
{
    // The kind is tested as well as the pointer, so a reference is given back only for kinds 1 to
    // 5. Changing eMapType while a map is held would therefore upset the reference count.
    if (pMap && GetMapResourceType(eMapType) != Resource::kTypeUnknown)
        pMap->Release();
    pMap = nullptr;
    eMapType = kMapTypeNone;
}

void ObjectProjectorAttributes::SetOrthographic(bool orthographic)
{
    iProjectorFlags = orthographic ? (iProjectorFlags | kFlagOrthographic) : (iProjectorFlags & ~kFlagOrthographic);
    OnProjectionChanged();
}

void ObjectProjectorAttributes::SetOrthoSize(float size)
{
    fOrthoSize = size;
    OnProjectionChanged();
}

void ObjectProjectorAttributes::SetPerspFov(float radians)
{
    // The second test is negated so that NaN, which fails every ordered comparison, lands on the
    // minimum. An input of 7 gives 6.2831855, and 0 gives 0.001.
    if (radians >= kMaxFieldOfView)
        fPerspFov = kMaxFieldOfView;
    else if (!(radians > kMinFieldOfView))
        fPerspFov = kMinFieldOfView;
    else
        fPerspFov = radians;
    OnProjectionChanged();
}

void ObjectProjectorAttributes::SetAspect(float aspect)
{
    fAspect = aspect;
    OnProjectionChanged();
}

void ObjectProjectorAttributes::SetClipMin(float distance)
{
    // NaN and negative distances fail the comparison and become 0.001 as well.
    fClipMin = distance > kMinClip ? distance : kMinClip;
    OnProjectionChanged();
}

void ObjectProjectorAttributes::SetClipMax(float distance)
{
    fClipMax = distance;
    OnProjectionChanged();
}

void ObjectProjectorAttributes::OnProjectionChanged()
{
    UpdateProjectionMatrix();
    // Only the one status bit is added and the others stay as they are. The mark is needed because
    // ComputeBoundingBox works from the frustum that has just changed.
    if (Object* owner = GetOwner())
        owner->SetStatus(owner->GetStatus() | Object::kStatusBoundingVolumesOutOfDate);
}

void ObjectProjectorAttributes::UpdateProjectionMatrix()
{
    if (IsOrthographic())
    {
        // The size is the full height, and the aspect widens it: size 2 with aspect 1.5 gives h =
        // 1 and w = 1.5, a window 3 wide and 2 high.
        const float h = fOrthoSize * 0.5f;
        const float w = fOrthoSize * fAspect * 0.5f;
        mProjectionMatrix.CreateOrtho(Vector2(-w, -h), Vector2(w, h), fClipMin, fClipMax);
    }
    else
        mProjectionMatrix.CreatePersp(fPerspFov * fAspect, fPerspFov, fClipMin, fClipMax);
    UpdateFrustum();
}

void ObjectProjectorAttributes::UpdateFrustum()
{
    const Object* owner = GetOwner();
    // Without an owner a default matrix takes the place of the inverse global matrix, so the
    // setters can be used before the attribute is attached.
    oFrustum.Setup(owner ? owner->GetTransform().GetGlobalInverseMatrix() : Matrix44(), mProjectionMatrix);
}

void ObjectProjectorAttributes::OnObjectUpdate()
{
    UpdateFrustum();
}

void ObjectProjectorAttributes::OnObjectChanged()
{
    // Rebuilds the matrix too, not just the frustum, and so also picks up settings that were
    // stored without a rebuild, such as those from SetProjectorFlags.
    if (GetOwner())
        UpdateProjectionMatrix();
}

bool ObjectProjectorAttributes::ComputeBoundingBox(Box& box) const
{
    // One plane of each opposite pair meets in each corner.
    bool first = true;
    // The pairs are planes 0 and 1, 2 and 3, 4 and 5, which gives 2 * 2 * 2 = 8 corners.
    const uint32_t order[2] = {1, 0};
    for (uint32_t x : order)
        for (uint32_t y = 2; y < 4; ++y)
            for (uint32_t z = 5; z >= 4; --z)
            {
                Vector3 corner;
                // Three planes without a common point give no corner and are skipped. That is why
                // the box is started by the first corner found, not by the first pass of the loop.
                if (!ComputeThreePlanesCorner(oFrustum.GetPlane(x), oFrustum.GetPlane(y), oFrustum.GetPlane(z), corner))
                    continue;
                if (first)
                    box = Box(corner, corner);
                else
                    ExpandBox(box, Box(corner, corner));
                first = false;
            }
    return true;
}

bool ObjectProjectorAttributes::SearchReferencedResources(uint32_t type, Array<ResourceRef>& references,
                                                          bool onlyModified, bool flag) const
{
    const uint32_t mapResourceType = GetMapResourceType(eMapType);
    if (!pMap || mapResourceType == Resource::kTypeUnknown)
        return false;
    bool appended = false;
    if ((type == mapResourceType || type == Resource::kTypeAll) && (!onlyModified || pMap->HasBeenModified()))
    {
        appended = references.AddIfNotPresent(ResourceRef(static_cast<unsigned char>(mapResourceType), pMap->GetName()));
    }
    // Runs whatever type was asked for and even if the map itself is unmodified or already listed,
    // since the map may refer to other resources that qualify. The result goes into a variable
    // first so that the call is not short-circuited.
    bool inner = pMap->SearchReferencedResources(static_cast<Resource::Type>(type), references, onlyModified, flag);
    return appended || inner;
}

bool ObjectProjectorAttributes::Copy(const Object& source)
{
    const ObjectProjectorAttributes* other = source.GetProjectorAttributes();
    if (!other)
        return true;
    fClipMin = other->fClipMin;
    fClipMax = other->fClipMax;
    fAspect = other->fAspect;
    fPerspFov = other->fPerspFov;
    fOrthoSize = other->fOrthoSize;
    oColor = other->oColor;
    iBlendMode = other->iBlendMode;
    iProjectorFlags = other->iProjectorFlags;
    mProjectionMatrix = other->mProjectionMatrix;
    // This frustum is still placed by the source's transform; the next UpdateFrustum places it by
    // this owner's.
    oFrustum = other->oFrustum;
    if (other->pMap && GetMapResourceType(other->eMapType) != Resource::kTypeUnknown)
        SetMap(other->pMap, other->eMapType);
    else
        SetMapAsUnknown();
    return true;
}

bool ObjectProjectorAttributes::Save(File& file)
{
    if (!file.BeginWriteSection())
        return false;
    file << iProjectorFlags << fClipMin << fClipMax << fAspect << fPerspFov << fOrthoSize << oColor << iBlendMode
         << eMapType;
    file << (pMap && eMapType != kMapTypeNone ? pMap->GetNameForSave() : String());
    file.EndWriteSection();
    return true;
}

bool ObjectProjectorAttributes::Load(File& file, uint8_t version)
{
    // Returns before a section is opened, so the file position, the settings and the map are left
    // untouched.
    if (version < kFirstRecordVersion)
        return true;
    if (!file.BeginReadSection())
    {
        file.EndReadSection();
        return false;
    }
    // Has to happen while eMapType still describes the held map, because the release depends on
    // that kind.
    SetMapAsUnknown();
    uint8_t mapType = kMapTypeNone;
    // The fields must be read in the order and widths Save writes them; the name comes last and
    // may use what is left of the section.
    file >> iProjectorFlags >> fClipMin >> fClipMax >> fAspect >> fPerspFov >> fOrthoSize >> oColor >> iBlendMode >>
        mapType;
    String name;
    file.GetSecureString(name, file.GetBytesLeftInSection());
    // Stored even when the lookup below yields nothing, so code that uses the map has to test pMap
    // and not the kind alone.
    eMapType = mapType;
    const uint32_t resourceType = GetMapResourceType(mapType);
    ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory();
    if (!name.IsEmpty() && resourceType != Resource::kTypeUnknown && factory)
        pMap = factory->GetResource(static_cast<Resource::Type>(resourceType), name);
    // The fields were filled directly, without the setters, so the matrix and frustum are rebuilt
    // once here.
    UpdateProjectionMatrix();
    file.EndReadSection();
    return true;
}

} // namespace Quarrion::EngineCore
