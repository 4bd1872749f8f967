/*
 * Manages a reflecting surface: its plane, its bounds, its two render maps and the settings for
 * the passes that fill them. Both maps go through SwapReference whether they come from a setter, a
 * copy or a record, which keeps the reference counts in one place. The plane and the box are not
 * cached but derived from the owner's transform on each call. Saving writes a single full layout,
 * while loading picks out the fields that a record's version contains.
 */
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectReflectorAttributes.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Plane.h"
#include "EngineCore/LowLevel/Core/ReferenceSwap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"

#include <algorithm>

namespace Quarrion::EngineCore
{

namespace
{
// Appends a reference to the render map unless the list holds it; true when appended.
bool AppendRenderMap(const GFXRenderMap* map, Array<ResourceRef>& references, bool onlyModified)
{
    // With onlyModified set, an unmodified map is left out even if the list lacks it.
    if (!map || (onlyModified && !map->HasBeenModified()))
        return false;
    return references.AddIfNotPresent(ResourceRef(Resource::kTypeRenderMap, map->GetName()));
}
} // namespace

ObjectReflectorAttributes::~ObjectReflectorAttributes()
{
    SetReflectionRenderMap(nullptr);
    SetRefractionRenderMap(nullptr);
}

void ObjectReflectorAttributes::SetReflectionRenderMap(GFXRenderMap* renderMap)
{
    SwapReference(pReflectionRenderMap, renderMap);
}

void ObjectReflectorAttributes::SetRefractionRenderMap(GFXRenderMap* renderMap)
{
    SwapReference(pRefractionRenderMap, renderMap);
}

Plane ObjectReflectorAttributes::GetPlane() const
{
    const Object* owner = GetOwner();
    if (!owner)
        return Plane();
    const Transform& transform = owner->GetTransform();
    // Without a parent the local translation and axis are already global, so the walk up the
    // hierarchy is avoided.
    Vector3 position = transform.GetParent() ? transform.ComputeGlobalTranslation() : transform.GetTranslation();
    Vector3 zAxis = transform.GetParent() ? transform.ComputeGlobalZAxis() : transform.GetZAxis(Transform::kParentSpace);
    Vector3 normal = (-zAxis).Normalize();
    // The distance is chosen so that normal.Dot(p) + distance is 0 on the plane. At position (0,
    // 5, 0) with the Z axis (0, -1, 0), the normal is (0, 1, 0) and the distance is -5.
    return Plane(normal.x, normal.y, normal.z, -normal.Dot(position));
}

bool ObjectReflectorAttributes::ComputeBoundingBox(Box& box) const
{
    const Object* owner = GetOwner();
    if (!owner)
        return true;
    const Transform& transform = owner->GetTransform();
    const float sx = transform.GetScale().x;
    const float sy = transform.GetScale().y;
    // The corners already stand at the scale and the conversion scales again: the box
    // reaches sx^2 and sy^2 from the centre, as the renderer has always culled it.
    const Vector3 corners[4] = {{-sx, -sy, 0.0f}, {-sx, sy, 0.0f}, {sx, -sy, 0.0f}, {sx, sy, 0.0f}};
    for (uint32_t i = 0; i < 4; ++i)
    {
        Vector3 corner = corners[i];
        // With a scale of 3 in x, a corner at 3 ends up 9 from the centre. The rectangle is flat
        // in object space, and it is the rotation that gives the box depth along the world axes.
        transform.LocalToGlobal(corner, true, true, true, true);
        if (i == 0)
            box = Box(corner, corner);
        else
            ExpandBox(box, Box(corner, corner));
    }
    return true;
}

bool ObjectReflectorAttributes::SearchReferencedResources(uint32_t type, Array<ResourceRef>& references,
                                                          bool onlyModified, bool /*skipModels*/) const
{
    if (type != Resource::kTypeRenderMap && type != Resource::kTypeAll)
        return false;
    bool appended = AppendRenderMap(pReflectionRenderMap, references, onlyModified);
    // The call stands to the left of the || so that it runs even when the first map was appended.
    // A render map used for both passes is listed once.
    appended = AppendRenderMap(pRefractionRenderMap, references, onlyModified) || appended;
    return appended;
}

bool ObjectReflectorAttributes::Copy(const Object& source)
{
    const ObjectReflectorAttributes* other = source.GetReflectorAttributes();
    if (!other)
        return true;
    // The setters are used instead of plain assignment because each attribute must hold its own
    // reference to a shared map.
    SetReflectionRenderMap(other->pReflectionRenderMap);
    SetRefractionRenderMap(other->pRefractionRenderMap);
    fReflectionClipDistance = other->fReflectionClipDistance;
    fRefractionClipDistance = other->fRefractionClipDistance;
    oReflectionClearColor = other->oReflectionClearColor;
    oRefractionClearColor = other->oRefractionClearColor;
    oReflectionFogColor = other->oReflectionFogColor;
    oRefractionFogColor = other->oRefractionFogColor;
    fReflectionFogDensity = other->fReflectionFogDensity;
    fRefractionFogDensity = other->fRefractionFogDensity;
    return true;
}

bool ObjectReflectorAttributes::Save(File& file)
{
    if (!file.BeginWriteSection())
        return false;
    file << fReflectionClipDistance << fRefractionClipDistance << oReflectionClearColor << oRefractionClearColor
         << oReflectionFogColor << oRefractionFogColor << fReflectionFogDensity << fRefractionFogDensity;
    // A name is written even without a map, since the reader expects the field at this place and
    // would otherwise misread all that follows.
    file << (pReflectionRenderMap ? pReflectionRenderMap->GetNameForSave() : String());
    file << (pRefractionRenderMap ? pRefractionRenderMap->GetNameForSave() : String());
    file << iReflectorFlags << fReflectionFogHeight << fRefractionFogHeight;
    file.EndWriteSection();
    return true;
}

bool ObjectReflectorAttributes::Load(File& file, uint8_t version)
{
    if (!file.BeginReadSection())
    {
        file.EndReadSection();
        return false;
    }
    file >> fReflectionClipDistance;
    // The version tests do not follow the order of the fields: these settings came with version 32
    // but stand ahead of the refraction map of version 28. A version 30 record thus holds the
    // reflection clip distance and two map names, and nothing after them.
    if (version >= kFirstPassSettingsVersion)
        file >> fRefractionClipDistance >> oReflectionClearColor >> oRefractionClearColor >> oReflectionFogColor >>
            oRefractionFogColor >> fReflectionFogDensity >> fRefractionFogDensity;
    else
        fRefractionClipDistance = fReflectionClipDistance;
    // A new field has to be guarded by a version of its own and stand at the same place here as in
    // Save.
    LoadRenderMapInto(file, pReflectionRenderMap);
    if (version >= kFirstRefractionMapVersion)
        LoadRenderMapInto(file, pRefractionRenderMap);
    if (version >= kFirstFogHeightVersion)
        file >> iReflectorFlags >> fReflectionFogHeight >> fRefractionFogHeight;
    file.EndReadSection();
    return true;
}

void ObjectReflectorAttributes::LoadRenderMapInto(File& file, GFXRenderMap*& held)
{
    // A null result leaves the held map in place, so loading into an attribute that already has a
    // map can keep the old one.
    if (GFXRenderMap* renderMap = ObjectAttributes::LoadRenderMap(file, 0))
    {
        SwapReference(held, renderMap);
        // The loaded map arrives with a reference of its own and SwapReference adds another for
        // the holder. Dropping the first leaves exactly one, which the destructor gives back.
        renderMap->Release();
    }
}

} // namespace Quarrion::EngineCore
