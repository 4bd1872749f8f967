/*
 * Owns an object's particle emitters and polygon trails and handles both lists through the same
 * templates. A new instance, whether created, copied or loaded, comes from AddInstance, which
 * hands it the owner's transform, and every removal goes through DestroyAt, which frees it. While
 * running, emitters can mark the owner's bounding volumes out of date, and ComputeBoundingBox
 * gives the extent from the current positions. Save and Load must treat the lists in the same
 * order, emitters first.
 */
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSfxAttributes.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrailInstance.h"

#include <algorithm>

namespace Quarrion::EngineCore
{

namespace
{

// A record of version 24 is read for its emitters only; Load then leaves the trail list as it was.
constexpr uint8_t kFirstVersionWithTrails = 25;

// Destroys the instance at index and moves the later ones down.
template <typename T>
void DestroyAt(Array<T*>& instances, uint32_t index)
{
    if (index >= instances.GetCount())
        return;
    // The pointer is kept aside because RemoveAt drops its slot. Freeing comes last, so the list
    // never holds an instance that is already gone.
    T* instance = instances[index];
    instances.RemoveAt(index, 1);
    Memory::Free(instance, true);
}

template <typename T>
void DestroyAll(Array<T*>& instances)
{
    while (instances.GetCount() > 0)
        DestroyAt(instances, 0);
    instances.RemoveAll(true);
}

// A new instance following transform, appended to instances; null when it cannot be
// allocated or listed.
template <typename T>
T* AddInstance(Array<T*>& instances, const Transform* transform)
{
    T* instance = nullptr;
    if (!Memory::Alloc(instance, true, __FILE__, __LINE__, kMemoryCategoryDefault))
        return nullptr;
    // An instance that could not be listed has no other owner, so it is freed here before null is
    // returned.
    if (instances.Add(instance) == Array<T*>::kInvalidIndex)
    {
        Memory::Free(instance, true);
        return nullptr;
    }
    instance->SetTransform(transform);
    return instance;
}

// Writes a one-byte count and at most that many records; a list longer than a byte can
// count keeps its first 255 in the record, with a warning.
template <typename T>
void SaveInstances(File& file, const Array<T*>& instances, const char* kind)
{
    // The limit keeps the cast to one byte exact. Without it 300 instances would be announced as
    // 44, and a reader would take the remaining records for something else.
    uint32_t count = std::min(instances.GetCount(), ObjectSfxAttributes::kMaxStoredInstances);
    if (count < instances.GetCount())
        Log::WarningF(kLogCategoryLoadSave, "Only the first %u of %u %s are saved", count, instances.GetCount(), kind);
    file << static_cast<uint8_t>(count);
    for (uint32_t i = 0; i < count; ++i)
        instances[i]->Save(file);
}

// Reads a one-byte count and that many records, keeping the instances whose record
// reads.
template <typename T>
void LoadInstances(File& file, Array<T*>& instances, const Transform* transform)
{
    // A section with nothing left, such as an empty one, holds no list, so no count is read and
    // the instances stay as they are.
    if (file.GetBytesLeftInSection() == 0)
        return;
    uint8_t count = 0;
    file >> count;
    // Stops at the first sign of damage, so a broken file does not go on creating instances up to
    // the announced count.
    for (uint32_t i = 0; i < count && !file.IsDamaged(); ++i)
    {
        T* instance = AddInstance(instances, transform);
        if (!instance)
        {
            // Passes over the record that has no instance to read it.
            file.BeginReadSection();
            file.EndReadSection();
            continue;
        }
        // AddInstance appends, so the instance that failed is the last one. Later records move up:
        // if the second of three fails, the third ends at index 1.
        if (!instance->Load(file))
            DestroyAt(instances, instances.GetCount() - 1);
    }
}

void ExpandWithPoint(Box& box, bool& hasBox, const Vector3& point)
{
    if (!hasBox)
        box = Box(point, point);
    else
        ObjectAttributes::ExpandBox(box, Box(point, point));
    hasBox = true;
}

} // namespace

ObjectSfxAttributes::~ObjectSfxAttributes()
{
    DestroyAllParticleEmitters();
    DestroyAllPolygonTrails();
}

GFXParticleSystemInstance* ObjectSfxAttributes::AddParticleEmitter()
{
    return AddInstance(aParticleEmitters, GetOwner() ? &GetOwner()->GetTransform() : nullptr);
}

GFXPolygonTrailInstance* ObjectSfxAttributes::AddPolygonTrail()
{
    return AddInstance(aPolygonTrails, GetOwner() ? &GetOwner()->GetTransform() : nullptr);
}

GFXParticleSystemInstance* ObjectSfxAttributes::CreateParticleEmitter(GFXParticleSystem* system)
{
    GFXParticleSystemInstance* emitter = AddParticleEmitter();
    // The resource is set only here. LoadInstances goes without this step, as there the instance
    // reads its own record.
    if (emitter)
        emitter->SetParticleSystem(system);
    return emitter;
}

GFXPolygonTrailInstance* ObjectSfxAttributes::CreatePolygonTrail(GFXPolygonTrail* trail)
{
    GFXPolygonTrailInstance* instance = AddPolygonTrail();
    if (instance)
        instance->SetPolygonTrail(trail);
    return instance;
}

void ObjectSfxAttributes::DestroyParticleEmitterAt(uint32_t index)
{
    DestroyAt(aParticleEmitters, index);
}

void ObjectSfxAttributes::DestroyPolygonTrailAt(uint32_t index)
{
    DestroyAt(aPolygonTrails, index);
}

void ObjectSfxAttributes::DestroyAllParticleEmitters()
{
    DestroyAll(aParticleEmitters);
}

void ObjectSfxAttributes::DestroyAllPolygonTrails()
{
    DestroyAll(aPolygonTrails);
}

bool ObjectSfxAttributes::Copy(const Object& source)
{
    // The lists are emptied before source is looked at, so source must be another object. A source
    // without effects attributes leaves both lists empty and still counts as success.
    DestroyAllParticleEmitters();
    DestroyAllPolygonTrails();
    const ObjectSfxAttributes* other = source.GetSfxAttributes();
    if (!other)
        return true;
    for (uint32_t i = 0; i < other->aParticleEmitters.GetCount(); ++i)
    {
        const GFXParticleSystemInstance* from = other->aParticleEmitters[i];
        // Only the resource and the placement are taken over, into a fresh instance; one that
        // cannot be created is skipped, which shifts the later indices down.
        if (GFXParticleSystemInstance* emitter = CreateParticleEmitter(from->GetParticleSystem()))
        {
            emitter->SetTranslation(from->GetTranslation());
            emitter->SetRotation(from->GetRotation());
        }
    }
    for (uint32_t i = 0; i < other->aPolygonTrails.GetCount(); ++i)
    {
        const GFXPolygonTrailInstance* from = other->aPolygonTrails[i];
        if (GFXPolygonTrailInstance* trail = CreatePolygonTrail(from->GetPolygonTrail()))
            trail->SetAnchors(from->GetAnchor0(), from->GetAnchor1());
    }
    return true;
}

bool ObjectSfxAttributes::SearchReferencedResources(uint32_t type, Array<ResourceRef>& references,
                                                    bool onlyModified, bool /*skipModels*/) const
{
    bool added = false;
    // The search stands before "|| added" on purpose: the other way round, the first hit would
    // short-circuit the calls for all later instances.
    for (uint32_t i = 0; i < aParticleEmitters.GetCount(); ++i)
        added = aParticleEmitters[i]->SearchReferencedResources(type, references, onlyModified) || added;
    for (uint32_t i = 0; i < aPolygonTrails.GetCount(); ++i)
        added = aPolygonTrails[i]->SearchReferencedResources(type, references, onlyModified) || added;
    return added;
}

void ObjectSfxAttributes::OnObjectReinit()
{
    for (uint32_t i = 0; i < aParticleEmitters.GetCount(); ++i)
        aParticleEmitters[i]->Reinit();
    for (uint32_t i = 0; i < aPolygonTrails.GetCount(); ++i)
        aPolygonTrails[i]->Reinit();
}

void ObjectSfxAttributes::OnObjectRunOneFrame(float frameTime)
{
    Object* owner = GetOwner();
    // A true result from an emitter flags the owner's bounding volumes as out of date. Trails run
    // without that effect, and without an owner the emitters get a null scene.
    for (uint32_t i = 0; i < aParticleEmitters.GetCount(); ++i)
        if (aParticleEmitters[i]->RunOneFrame(frameTime, owner ? owner->GetScene() : nullptr) && owner)
            owner->SetStatus(owner->GetStatus() | Object::kStatusBoundingVolumesOutOfDate);
    for (uint32_t i = 0; i < aPolygonTrails.GetCount(); ++i)
        aPolygonTrails[i]->RunOneFrame(frameTime);
}

bool ObjectSfxAttributes::ComputeBoundingBox(Box& box) const
{
    const Transform* transform = GetOwner() ? &GetOwner()->GetTransform() : nullptr;
    // Takes the point by value, so the instance's own position is not altered by the conversion.
    // Without an owner the point is returned unchanged.
    auto toGlobal = [transform](Vector3 point) {
        if (transform)
            transform->LocalToGlobal(point, true, true, true, true);
        return point;
    };
    bool hasBox = false;
    for (uint32_t i = 0; i < aParticleEmitters.GetCount(); ++i)
    {
        const GFXParticleSystemInstance* emitter = aParticleEmitters[i];
        ExpandWithPoint(box, hasBox, toGlobal(emitter->GetTranslation()));
        // The particle box is merged as it is, without toGlobal, and only when particles are
        // drawn. An idle emitter still counts with its position.
        if (emitter->GetDrawnParticleCount() > 0)
            ExpandBox(box, emitter->GetBoundingBox());
    }
    for (uint32_t i = 0; i < aPolygonTrails.GetCount(); ++i)
    {
        ExpandWithPoint(box, hasBox, toGlobal(aPolygonTrails[i]->GetAnchor0()));
        ExpandWithPoint(box, hasBox, toGlobal(aPolygonTrails[i]->GetAnchor1()));
    }
    return hasBox;
}

bool ObjectSfxAttributes::Save(File& file)
{
    if (!file.BeginWriteSection())
        return false;
    SaveInstances(file, aParticleEmitters, "particle emitters");
    SaveInstances(file, aPolygonTrails, "polygon trails");
    file.EndWriteSection();
    return true;
}

bool ObjectSfxAttributes::Load(File& file, uint8_t version)
{
    if (!file.BeginReadSection())
    {
        file.EndReadSection();
        return false;
    }
    const Transform* transform = GetOwner() ? &GetOwner()->GetTransform() : nullptr;
    // Loading appends to the lists and does not clear them first. An instance that fails to load
    // is dropped inside LoadInstances and does not make Load return false.
    LoadInstances(file, aParticleEmitters, transform);
    if (version >= kFirstVersionWithTrails)
        LoadInstances(file, aPolygonTrails, transform);
    file.EndReadSection();
    return true;
}

} // namespace Quarrion::EngineCore
