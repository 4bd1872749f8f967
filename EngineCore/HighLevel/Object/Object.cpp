/*
 * Ties together what makes up an engine object: type bits with a matching table of attributes,
 * optional controllers, a transform, links to parent, scene and model, and bounding volumes. Bit n
 * of iType and slot n of aAttributes go together, and lookups trust the bit. An update runs from
 * the transform to the group members, then the attribute hooks, then the box and sphere. Links to
 * a parent or scene hold a reference on the object itself, while a model link holds one on the
 * model, except for the model's own default object.
 */
#include "EngineCore/HighLevel/Object/Object.h"

#include "EngineCore/EditionLevel/Object/ObjectEditionData.h"
#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/Animation/AnimController.h"
#include "EngineCore/HighLevel/Dynamics/DYNController.h"
#include "EngineCore/HighLevel/Dynamics/NAVController.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectColliderAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectOccluderAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectProjectorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectReflectorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSfxAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Sound/SoundController.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Frustum.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace Quarrion::EngineCore
{

namespace
{
// A new object allows every axis to the editor's tools.
constexpr uint16_t kDefaultEditionToolConstraints = 0x1FF;

// Serves as the test for a missing box: all six values must be exactly zero, so a box of real size
// that merely touches the origin does not count.
bool IsAllZero(const Box& box)
{
    return box.min.x == 0.0f && box.min.y == 0.0f && box.min.z == 0.0f && box.max.x == 0.0f && box.max.y == 0.0f &&
           box.max.z == 0.0f;
}

// The kinds' own classes, in type-bit order. The collider, reflector and projector come
// from the Dynamics memory category.
template <typename T, uint8_t kCategory = kMemoryCategoryDefault>
ObjectAttributes* NewAttributes()
{
    return new (kCategory, __FILE__, __LINE__) T();
}

constexpr Object::AttributesCreator kDefaultCreators[Object::kAttributeKindCount] = {
    &NewAttributes<ObjectCameraAttributes>,
    &NewAttributes<ObjectGroupAttributes>,
    &NewAttributes<ObjectLightAttributes>,
    &NewAttributes<ObjectSfxAttributes>,
    &NewAttributes<ObjectShapeAttributes>,
    &NewAttributes<ObjectSensorAttributes>,
    &NewAttributes<ObjectOccluderAttributes>,
    &NewAttributes<ObjectColliderAttributes, kMemoryCategoryDynamics>,
    &NewAttributes<ObjectReflectorAttributes, kMemoryCategoryDynamics>,
    &NewAttributes<ObjectProjectorAttributes, kMemoryCategoryDynamics>,
};

// The table in use, shared by all objects. SetAttributesCreator changes its entries; the constant
// table above stays as the source for restoring them.
Object::AttributesCreator aCreators[Object::kAttributeKindCount] = {
    kDefaultCreators[0], kDefaultCreators[1], kDefaultCreators[2], kDefaultCreators[3], kDefaultCreators[4],
    kDefaultCreators[5], kDefaultCreators[6], kDefaultCreators[7], kDefaultCreators[8], kDefaultCreators[9],
};
} // namespace

Object::Object()
{
    if (Kernel::GetInstance()->GetMode() == Kernel::kModeEditor)
        CreateEditionData();
}

Object::~Object()
{
    // The model link goes first, while the attributes still exist, because SetModel calls their
    // hooks.
    SetModel(nullptr);
    DestroyAttributes(0xFFFFFFFF);
    DestroyEditionData();
    DestroyAIController();
    DestroyAnimController();
    DestroyNAVController();
    DestroyDYNController();
    DestroySoundController();
}

ObjectFactory* Object::GetFactory()
{
    return Kernel::GetInstance()->GetObjectFactory();
}

void Object::Release()
{
    if (--iRefCount > 0)
        return;
    if (ObjectFactory* factory = GetFactory())
        factory->RemoveObject(this);
}

// ---------------------------------------------------------------------------------
// Hierarchy, scene and model
// ---------------------------------------------------------------------------------

void Object::SetParent(Object* parent, bool keepGlobalPlacement)
{
    if (parent == pParent)
        return;
    if (parent)
    {
        pParent = parent;
        AddRef();
        iFlags |= kFlagHasParent;
        oTransform.SetParent(&parent->oTransform, keepGlobalPlacement);
        OnParentChanged();
        return;
    }
    pParent = nullptr;
    iFlags &= ~static_cast<uint32_t>(kFlagHasParent);
    oTransform.SetParent(nullptr, keepGlobalPlacement);
    OnParentChanged();
    // Comes last, since this can be the final reference and the hook above still needs the object.
    Release();
}

bool Object::IsAncestorOf(const Object* other) const
{
    for (const Object* object = other ? other->pParent : nullptr; object; object = object->pParent)
        if (object == this)
            return true;
    return false;
}

void Object::SetScene(Scene* scene)
{
    if (scene == pScene)
        return;
    // The first round of hooks still sees the old scene in pScene; the round in OnSceneChanged
    // sees the new one.
    OnSceneWillChange();
    pScene = scene;
    if (scene)
    {
        AddRef();
        OnSceneChanged();
        return;
    }
    OnSceneChanged();
    Release();
}

uint32_t Object::GetSceneID() const
{
    return pScene ? pScene->GetID() : 0;
}

Vector3 Object::ComputeGlobalTranslation() const
{
    return oTransform.GetParent() ? oTransform.ComputeGlobalTranslation() : oTransform.GetTranslation();
}

bool Object::SetModel(ObjectModel* model)
{
    // This early return matters for the count: the release below comes before the new reference,
    // so linking the same model again could free it in between.
    if (model == pModel)
        return true;
    // A counted link from the default object would keep the model alive through its own part, and
    // neither count would reach zero.
    if (pModel && pModel->GetDefaultObject() != this)
        pModel->Release();
    pModel = model;
    if (pModel && pModel->GetDefaultObject() != this)
        pModel->AddRef();
    oTransform.SetFlags(oTransform.GetFlags() | Transform::kDirty);
    OnModelChanged();
    return true;
}

bool Object::CreateModel()
{
    if (pModel && pEditionData)
    {
        Log::WarningF(kLogCategoryNone, "Trying to create a model for object '%s' that have already a model",
                      GetEditionName());
        return true;
    }
    ObjectModelFactory* factory = Kernel::GetInstance()->GetObjectModelFactory();
    ObjectModel* model = factory ? factory->CreateObjectModel(iType) : nullptr;
    if (!model)
        return false;
    // The new model's first reference becomes the object's link; an earlier link is
    // released so that the model it named is not kept alive forever.
    if (pModel && pModel->GetDefaultObject() != this)
        pModel->Release();
    // Assigned directly, since SetModel would take a second reference: the count would be 2 for a
    // single link.
    pModel = model;
    return model->UpdateDefaultObject(*this);
}

bool Object::UpdateFromModel()
{
    Object* model = pModel ? pModel->GetDefaultObject() : nullptr;
    if (!model)
        return false;
    // Settings, attributes and controllers come from the default object; the placement, ID and
    // edition data stay the object's own. The running fade state and opacity are kept as well.
    SetCopiedFlags(model->iFlags);
    fActivationDistance = model->fActivationDistance;
    fClippingStartDistance = model->fClippingStartDistance;
    fClippingEndDistance = model->fClippingEndDistance;
    fClippingFadeTime = model->fClippingFadeTime;
    CopyAttributes(*model);
    CopyControllers(*model);
    // Forced, because new attributes can change the box while the transform is not marked dirty.
    Update(true);
    return true;
}

// ---------------------------------------------------------------------------------
// Attributes
// ---------------------------------------------------------------------------------

Object::AttributesCreator Object::SetAttributesCreator(uint32_t typeBit, AttributesCreator creator)
{
    // Affects attributes made from now on; existing ones stay. Null puts the built-in creator
    // back, and the returned creator lets a caller restore the earlier state. A value that is not
    // exactly one known bit changes nothing and gives null.
    uint32_t slot = GetAttributeSlot(typeBit);
    if (slot >= kAttributeKindCount)
        return nullptr;
    AttributesCreator previous = aCreators[slot];
    aCreators[slot] = creator ? creator : kDefaultCreators[slot];
    return previous;
}

uint32_t Object::GetAttributeSlot(uint32_t typeBit)
{
    // Only a single bit matches: 0x10 gives slot 4, while 0 or 0x3 gives kAttributeKindCount,
    // which callers take as no slot.
    for (uint32_t slot = 0; slot < kAttributeKindCount; ++slot)
        if (typeBit == (1u << slot))
            return slot;
    return kAttributeKindCount;
}

ObjectAttributes* Object::GetAttributes(uint32_t typeBit) const
{
    uint32_t slot = GetAttributeSlot(typeBit);
    return slot < kAttributeKindCount && (iType & typeBit) ? aAttributes[slot] : nullptr;
}

// The typed getters from here on cast without a check, so the creator set for a slot must make
// that slot's class or one derived from it. An object without the kind gives null.
ObjectCameraAttributes* Object::GetCameraAttributes() const
{
    return static_cast<ObjectCameraAttributes*>(GetAttributes(kTypeCamera));
}
ObjectGroupAttributes* Object::GetGroupAttributes() const
{
    return static_cast<ObjectGroupAttributes*>(GetAttributes(kTypeGroup));
}
ObjectLightAttributes* Object::GetLightAttributes() const
{
    return static_cast<ObjectLightAttributes*>(GetAttributes(kTypeLight));
}
ObjectSfxAttributes* Object::GetSfxAttributes() const
{
    return static_cast<ObjectSfxAttributes*>(GetAttributes(kTypeSfx));
}
ObjectShapeAttributes* Object::GetShapeAttributes() const
{
    return static_cast<ObjectShapeAttributes*>(GetAttributes(kTypeShape));
}
ObjectSensorAttributes* Object::GetSensorAttributes() const
{
    return static_cast<ObjectSensorAttributes*>(GetAttributes(kTypeSensor));
}
ObjectOccluderAttributes* Object::GetOccluderAttributes() const
{
    return static_cast<ObjectOccluderAttributes*>(GetAttributes(kTypeOccluder));
}
ObjectColliderAttributes* Object::GetColliderAttributes() const
{
    return static_cast<ObjectColliderAttributes*>(GetAttributes(kTypeCollider));
}
ObjectReflectorAttributes* Object::GetReflectorAttributes() const
{
    return static_cast<ObjectReflectorAttributes*>(GetAttributes(kTypeReflector));
}
ObjectProjectorAttributes* Object::GetProjectorAttributes() const
{
    return static_cast<ObjectProjectorAttributes*>(GetAttributes(kTypeProjector));
}

void Object::UpdateSceneFastAccessCache()
{
    if (pScene)
        pScene->UpdateFastAccessCacheForObject(this);
}

bool Object::CreateAttributes(uint32_t types)
{
    // Kinds already present are skipped: types 0x5 on an object with 0x1 makes slot 2 only. The
    // answer is true in either case, so the type bits are what tells which kinds exist.
    for (uint32_t slot = 0; slot < kAttributeKindCount; ++slot)
    {
        uint32_t bit = 1u << slot;
        if (!(types & bit) || (iType & bit))
            continue;
        ObjectAttributes* attributes = aCreators[slot]();
        if (!attributes)
            continue;
        aAttributes[slot] = attributes;
        attributes->SetOwner(this);
        attributes->OnObjectChanged();
        // Set after the hook, so during OnObjectChanged a lookup of this kind through
        // GetAttributes still gives null.
        iType |= bit;
    }
    UpdateSceneFastAccessCache();
    UpdateBoundingBox();
    return true;
}

void Object::DestroyAttributes(uint32_t types)
{
    for (uint32_t slot = 0; slot < kAttributeKindCount; ++slot)
    {
        uint32_t bit = 1u << slot;
        // Bits the object lacks are passed over, so the destructor can ask for all of them with
        // 0xFFFFFFFF.
        if (!(types & bit) || !(iType & bit))
            continue;
        delete aAttributes[slot];
        aAttributes[slot] = nullptr;
        iType &= ~bit;
    }
    UpdateSceneFastAccessCache();
    UpdateBoundingBox();
}

bool Object::CopyAttributes(const Object& source)
{
    // First the kinds are made equal, then the contents are copied, so that no Copy runs while the
    // set is still changing. With own bits 0x3 and source bits 0x6, bit 0 is destroyed, bit 1 kept
    // and bit 2 created.
    for (uint32_t slot = 0; slot < kAttributeKindCount; ++slot)
    {
        uint32_t bit = 1u << slot;
        if ((iType & bit) && !(source.iType & bit))
            DestroyAttributes(bit);
        else if (!(iType & bit) && (source.iType & bit))
            CreateAttributes(bit);
    }
    for (uint32_t slot = 0; slot < kAttributeKindCount; ++slot)
        if (ObjectAttributes* attributes = GetAttributes(1u << slot))
            attributes->Copy(source);
    return true;
}

bool Object::CheckIntegrity(bool /*unused*/)
{
    // A bit without attributes behind it is cleared; DestroyAttributes can do this because
    // deleting null has no effect.
    for (uint32_t slot = 0; slot < kAttributeKindCount; ++slot)
        if ((iType & (1u << slot)) && !aAttributes[slot])
            DestroyAttributes(1u << slot);
    return true;
}

// ---------------------------------------------------------------------------------
// Edition data
// ---------------------------------------------------------------------------------

bool Object::CreateEditionData()
{
    if (pEditionData)
        return true;
    if (!Memory::Alloc(pEditionData, true, __FILE__, __LINE__, kMemoryCategoryDefault))
        return false;
    pEditionData->SetToolConstraints(kDefaultEditionToolConstraints);
    return true;
}

void Object::DestroyEditionData()
{
    Memory::Free(pEditionData, true);
}

bool Object::CopyEditionData(const Object& source)
{
    if (!pEditionData || !source.pEditionData)
        return false;
    pEditionData->Copy(*source.pEditionData);
    return true;
}

const char* Object::GetEditionName() const
{
    return pEditionData ? pEditionData->GetName().GetBuffer() : "";
}

// ---------------------------------------------------------------------------------
// Notifications and frame
// ---------------------------------------------------------------------------------

// Each hook call re-reads the type bits, so that a hook that removes a kind is
// honoured by the following steps.
#define QUARRION_FOR_EACH_ATTRIBUTE(call)                                                                            \
    for (uint32_t slot = 0; slot < kAttributeKindCount; ++slot)                                                     \
        if ((iType & (1u << slot)) && aAttributes[slot])                                                             \
            aAttributes[slot]->call;

void Object::OnModelChanged()
{
    QUARRION_FOR_EACH_ATTRIBUTE(OnObjectModelChanged())
}

void Object::OnParentChanged()
{
    // The transform comes first because the box can depend on the global position; the hooks run
    // last, with both already current.
    oTransform.SetFlags(oTransform.GetFlags() | Transform::kDirty);
    oTransform.Update();
    UpdateBoundingBox();
    QUARRION_FOR_EACH_ATTRIBUTE(OnObjectParentChanged())
}

void Object::OnSceneWillChange()
{
    QUARRION_FOR_EACH_ATTRIBUTE(OnObjectSceneWillChange())
}

void Object::OnSceneChanged()
{
    // The controllers restart after the attributes here, AI first; Reinit uses a different order,
    // with AI after the other controllers and the attributes last.
    QUARRION_FOR_EACH_ATTRIBUTE(OnObjectSceneChanged())
    if (pAIController)
        pAIController->Reinit();
    if (pAnimController)
        pAnimController->Reinit();
    if (pNAVController)
        pNAVController->Reinit();
    if (pDYNController)
        pDYNController->Reinit();
    if (pSoundController)
        pSoundController->Reinit();
}

void Object::OnUpdate()
{
    QUARRION_FOR_EACH_ATTRIBUTE(OnObjectUpdate())
    if (pSoundController)
        pSoundController->OnObjectUpdate();
}

void Object::Reinit()
{
    if (pNAVController)
        pNAVController->Reinit();
    if (pDYNController)
        pDYNController->Reinit();
    if (pSoundController)
        pSoundController->Reinit();
    if (pAnimController)
        pAnimController->Reinit();
    if (pAIController)
        pAIController->Reinit();
    QUARRION_FOR_EACH_ATTRIBUTE(OnObjectReinit())
}

#undef QUARRION_FOR_EACH_ATTRIBUTE

void Object::OnActivate()
{
    if (pAIController)
        pAIController->OnObjectActivate();
}

void Object::OnDeactivate()
{
    if (pAIController)
        pAIController->OnObjectDeactivate();
}

void Object::RunOneFrame(float frameTime, const Object* camera)
{
    // Navigation runs before animation and AI, so both come after this frame's navigation step.
    // The dynamics controller is not stepped here, and sfx is the only attribute kind that gets a
    // frame call.
    if (pNAVController)
        pNAVController->RunOneFrame(frameTime);
    if (pSoundController)
        pSoundController->RunOneFrame(frameTime);
    if (pAnimController)
        pAnimController->RunOneFrame(frameTime, camera, false);
    if (pAIController)
        pAIController->RunOneFrame(frameTime);
    if (ObjectAttributes* sfx = GetAttributes(kTypeSfx))
        sfx->OnObjectRunOneFrame(frameTime);
}

bool Object::Update(bool force)
{
    const Transform* parent = oTransform.GetParent();
    // A stale parent counts as a change, since the global placement depends on it.
    bool changed = force || (oTransform.GetFlags() & Transform::kDirty) || (parent && !parent->IsUpToDate());
    if (changed)
        oTransform.Update();
    // Members update after the group's own transform. A change found in one member forces those
    // after it and marks the group as changed too, so its box is built again: with members A and
    // B, a moved A makes B update with force true.
    if (ObjectGroupAttributes* group = GetGroupAttributes())
        for (uint32_t i = 0; i < group->GetSubObjectCount(); ++i)
            changed |= group->GetSubObjectAt(i)->Update(changed);
    if (changed)
    {
        OnUpdate();
        UpdateBoundingBox();
    }
    else if (iStatus & kStatusBoundingVolumesOutOfDate)
        UpdateBoundingBox();
    return changed;
}

void Object::UpdateBoundingBox()
{
    // The kinds that have boxes, in the order they are asked.
    static constexpr uint32_t kBoxOrder[] = {kTypeShape, kTypeOccluder, kTypeGroup,     kTypeSensor,
                                             kTypeLight, kTypeReflector, kTypeProjector, kTypeSfx};
    // While this is false, the next kind writes straight into oBoundingBox; once one has answered
    // true, later boxes are merged into it. Cameras and colliders are not asked.
    bool found = false;
    for (uint32_t bit : kBoxOrder)
    {
        ObjectAttributes* attributes = GetAttributes(bit);
        if (!attributes)
            continue;
        if (!found)
        {
            found = attributes->ComputeBoundingBox(oBoundingBox);
            continue;
        }
        Box box;
        attributes->ComputeBoundingBox(box);
        // Merging an all-zero box would stretch the result to the origin, so it is left out.
        if (!IsAllZero(box))
            ObjectAttributes::ExpandBox(oBoundingBox, box);
    }
    if (!found || IsAllZero(oBoundingBox))
    {
        // With no usable box the object gets a unit cube around its position: (2, 0, 0) gives a
        // box from (1.5, -0.5, -0.5) to (2.5, 0.5, 0.5), and half its diagonal makes a sphere
        // radius of about 0.866.
        Vector3 position = ComputeGlobalTranslation();
        oBoundingBox = Box(position - Vector3(0.5f, 0.5f, 0.5f), position + Vector3(0.5f, 0.5f, 0.5f));
    }
    oBoundingSphere.center = (oBoundingBox.min + oBoundingBox.max) * 0.5f;
    oBoundingSphere.radius = (oBoundingBox.max - oBoundingBox.min).GetLength() * 0.5f;
    iStatus &= ~static_cast<uint32_t>(kStatusBoundingVolumesOutOfDate);
}

void Object::UpdateDistanceClipping(float distance, float frameTime)
{
    if (!(iFlags & kFlagDistanceClipping))
        return;
    const float fadeTime = fClippingFadeTime;
    // Such a short fade cannot be divided by, so the opacity switches at once. Between the two
    // distances it keeps its last value, so small movements there do not make the object flicker.
    if (fadeTime <= 1e-6f)
    {
        if (distance <= fClippingStartDistance)
            fClippingOpacity = 1.0f;
        else if (distance >= fClippingEndDistance)
            fClippingOpacity = 0.0f;
        return;
    }
    // The state is a signed time: above zero it counts a fade in up to fadeTime, below zero a fade
    // out down to -fadeTime. Between the two distances a fade under way runs to its end, and a
    // state at 0 or at either limit stays.
    float state = fClippingFadeState;
    if (distance <= fClippingStartDistance)
    {
        if (state < fadeTime)
            state = std::min(std::max(state, 0.0f) + frameTime, fadeTime);
    }
    else if (distance >= fClippingEndDistance)
    {
        // The positive part is dropped before counting down: from 2, with a fade time of 2 and a
        // frame of 0.5, the state becomes -0.5 and the opacity (-0.5 + 2) / 2 = 0.75.
        if (state > -fadeTime)
            state = std::max(std::min(state, 0.0f) - frameTime, -fadeTime);
    }
    else if (state > 0.0f && state < fadeTime)
        state = std::min(state + frameTime, fadeTime);
    else if (state < 0.0f && state > -fadeTime)
        state = std::max(state - frameTime, -fadeTime);
    if (state == fClippingFadeState)
        return;
    fClippingFadeState = state;
    // Both signs map to the range 0 to 1: with a fade time of 2, state 0.5 gives 0.25 while fading
    // in, and state -2 gives 0.
    fClippingOpacity = state >= 0.0f ? state / fadeTime : (state + fadeTime) / fadeTime;
}

// ---------------------------------------------------------------------------------
// Tests
// ---------------------------------------------------------------------------------

bool Object::IsUpToDate(bool withGroupMembers) const
{
    if (!oTransform.IsUpToDate() || (iStatus & kStatusBoundingVolumesOutOfDate))
        return false;
    if (!withGroupMembers)
        return true;
    if (const ObjectGroupAttributes* group = GetGroupAttributes())
        for (uint32_t i = 0; i < group->GetSubObjectCount(); ++i)
            if (!group->GetSubObjectAt(i)->IsUpToDate(true))
                return false;
    return true;
}

bool Object::IsInFrustum(const Frustum& frustum) const
{
    // Uses the volumes as last computed, so Update has to run first. The box is tested only when
    // the sphere already meets the frustum.
    return frustum.IntersectFast(oBoundingSphere) && frustum.IntersectFast(oBoundingBox);
}

bool Object::IsVisible() const
{
    // A hidden ancestor hides everything below it. The walk goes up only while kFlagHasParent is
    // set; SetParent keeps that flag in step with pParent.
    for (const Object* object = this; object; object = (object->iFlags & kFlagHasParent) ? object->pParent : nullptr)
        if (!(object->iFlags & kFlagVisible))
            return false;
    return true;
}

bool Object::IsReflectable() const
{
    // This flag and the one for refraction are negative: a single set bit on the object or an
    // ancestor is enough for false, and with none set the answer is true.
    for (const Object* object = this; object; object = (object->iFlags & kFlagHasParent) ? object->pParent : nullptr)
        if (object->iFlags & kFlagNotReflectable)
            return false;
    return true;
}

bool Object::IsRefractable() const
{
    for (const Object* object = this; object; object = (object->iFlags & kFlagHasParent) ? object->pParent : nullptr)
        if (object->iFlags & kFlagNotRefractable)
            return false;
    return true;
}

// ---------------------------------------------------------------------------------
// Copy and searches
// ---------------------------------------------------------------------------------

bool Object::Copy(const Object& source, bool copyModelLink)
{
    if (copyModelLink)
        SetModel(source.pModel);
    iStatus = source.iStatus;
    fActivationDistance = source.fActivationDistance;
    fClippingStartDistance = source.fClippingStartDistance;
    fClippingEndDistance = source.fClippingEndDistance;
    fClippingFadeTime = source.fClippingFadeTime;
    fClippingFadeState = source.fClippingFadeState;
    fClippingOpacity = source.fClippingOpacity;
    // The whole transform is taken, then the copy's own parent link is put back (which
    // marks it for update when the parents differ).
    Transform* parent = oTransform.GetParent();
    oTransform = source.oTransform;
    oTransform.SetParent(parent, false);
    oBoundingBox = source.oBoundingBox;
    SetCopiedFlags(source.iFlags);
    CopyControllers(source);
    CopyAttributes(source);
    CopyEditionData(source);
    return true;
}

bool Object::CopyStatusFlags(const Object& source)
{
    // Takes the object flags in iFlags through SetCopiedFlags; iStatus is not what is copied here,
    // whatever the name suggests.
    SetCopiedFlags(source.iFlags);
    return true;
}

bool Object::SearchReferencedResources(uint32_t type, Array<ResourceRef>& references, bool onlyModified,
                                       bool skipModels) const
{
    bool added = false;
    // The test against the default object prevents an endless loop, because the model passes the
    // search on to that object.
    if (!skipModels && pModel && pModel->GetDefaultObject() != this)
        added |= pModel->SearchReferencedResources(type, references, onlyModified, skipModels);
    for (uint32_t slot = 0; slot < kAttributeKindCount; ++slot)
        if (ObjectAttributes* attributes = GetAttributes(1u << slot))
            added |= attributes->SearchReferencedResources(type, references, onlyModified, skipModels);
    if (pSoundController)
        added |= pSoundController->SearchReferencedResources(static_cast<Resource::Type>(type), references,
                                                             onlyModified);
    return added;
}

bool Object::SearchReferencedObjectModels(uint32_t typeMask, Array<ObjectModel*>& models) const
{
    bool added = false;
    // The linked model goes in before those it leads to, and is not entered twice. The mask is not
    // applied to it, only handed on.
    if (pModel && pModel->GetDefaultObject() != this)
    {
        added |= models.AddIfNotPresent(pModel);
        added |= pModel->SearchReferencedObjectModels(typeMask, models);
    }
    for (uint32_t slot = 0; slot < kAttributeKindCount; ++slot)
        if (ObjectAttributes* attributes = GetAttributes(1u << slot))
            added |= attributes->SearchReferencedObjectModels(typeMask, models);
    return added;
}

} // namespace Quarrion::EngineCore
