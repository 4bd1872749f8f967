/*
 * Reads and writes an object's record: header, ID and flags, distances, transform, model name,
 * edition section, controller parts, then attribute parts. Nothing in the record says where a part
 * starts, so the loaders must run in the order in which Save writes, and those whose layout has
 * changed use the record version to tell which fields are present. The first Load makes the
 * attributes from the header's type; the second fills them and rebuilds the controllers from the
 * stored flags.
 */
#include "EngineCore/EditionLevel/Object/ObjectEditionData.h"
#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/Animation/AnimController.h"
#include "EngineCore/HighLevel/Dynamics/DYNController.h"
#include "EngineCore/HighLevel/Dynamics/NAVController.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectAttributes.h"
#include "EngineCore/HighLevel/Sound/SoundController.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Quarrion::EngineCore
{

namespace
{

// Type bits of the type codes of records up to version 7.
uint32_t MapOldTypeCode(uint32_t code)
{
    // Code 3, for example, becomes kTypeGroup. A code outside 1 to 7 passes through unchanged.
    switch (code)
    {
    case 1: return Object::kTypeCamera;
    case 2: return Object::kTypeShape;
    case 3: return Object::kTypeGroup;
    case 4: return Object::kTypeDummy;
    case 5: return Object::kTypeLight;
    case 6: return Object::kTypeSfx;
    case 7: return Object::kTypeSensor;
    default: return code;
    }
}

// Passes over one controller part whose controller could not be made, so that the
// parts after it are read in step.
void SkipSection(File& file)
{
    file.BeginReadSection();
    file.EndReadSection();
}
} // namespace

bool Object::LoadHeader(File& file, FileHeader& header)
{
    // The reserved fields are read only to move the cursor past them; Save writes zeros there.
    file >> header.iType >> header.iVersion >> header.iReserved >> header.iReserved2;
    if (header.iVersion <= 7)
        header.iType = MapOldTypeCode(header.iType);
    return !file.IsDamaged();
}

bool Object::Load(File& file)
{
    FileHeader header;
    if (!LoadHeader(file, header))
    {
        Log::Warning(kLogCategoryLoadSave, "Object record too short for its header");
        return false;
    }
    // The mask has all 32 bits set, so no attribute kind from before the load survives. The new
    // kinds must exist before the next call, which fills only the attributes it finds.
    DestroyAttributes(0xFFFFFFFF);
    CreateAttributes(header.iType);
    return Load(file, header.iVersion);
}

bool Object::Load(File& file, uint8_t version)
{
    // The old controllers go before iFlags is replaced, and the Create methods used later need
    // null pointers.
    DestroyAIController();
    DestroyAnimController();
    DestroyNAVController();
    DestroyDYNController();
    DestroySoundController();
    uint32_t flags = 0;
    // The stored flags stay in a local because LoadControllers needs their controller bits, while
    // iFlags must not show a controller until it exists.
    file >> iID >> flags;
    // The controller bits are set again as the controllers are made, and the parent bit
    // follows the object's actual parent link.
    iFlags = (flags & ~(kControllerFlags | kFlagHasParent)) | (pParent ? kFlagHasParent : 0u);
    // Records up to version 16 hold one more string here. It is read and dropped so that the
    // distances start at the right byte.
    if (version <= 16)
    {
        String dropped;
        file.GetSecureString(dropped, file.GetBytesLeftInSection());
    }
    LoadDistances(file, version);
    LoadTransform(file, version);
    LoadModelLink(file);
    LoadEditionSection(file);
    LoadControllers(file, flags, version);
    // From version 20 on LoadTransform strips the stored dirty bit, and its last SetFlags replaces
    // any mark the setters left, so the transform is marked here for every version.
    oTransform.SetFlags(oTransform.GetFlags() | Transform::kDirty);
    // Attribute parts follow in rising bit order, the same loop as in Save; slot 4, for example,
    // is bit 0x10, the shape. Their results are not used: the damage test below decides.
    for (uint32_t slot = 0; slot < kAttributeKindCount; ++slot)
        if (ObjectAttributes* attributes = GetAttributes(1u << slot))
            attributes->Load(file, version);
    if (file.IsDamaged())
    {
        Log::WarningF(kLogCategoryLoadSave, "Object record of object '%s' is truncated", GetEditionName());
        return false;
    }
    return true;
}

void Object::LoadDistances(File& file, uint8_t version)
{
    // A distance missing from an older record keeps the value the object already has.
    if (version >= 21)
        file >> fActivationDistance;
    if (version >= 22)
        file >> fClippingStartDistance;
    // These versions stored only the start, so a start of 40 gives an end of 45.
    if (version >= 22 && version <= 25)
        fClippingEndDistance = fClippingStartDistance + 5.0f;
    if (version >= 26)
    {
        file >> fClippingEndDistance >> fClippingFadeTime;
        // The end must not lie before the start: a start of 60 with an end of 50 gives 65, while
        // equal values are kept.
        if (fClippingStartDistance > fClippingEndDistance)
            fClippingEndDistance = fClippingStartDistance + 5.0f;
    }
}

void Object::LoadTransform(File& file, uint8_t version)
{
    // Records before version 10 hold no transform flags, so the current ones serve as the base.
    uint32_t transformFlags = oTransform.GetFlags();
    if (version >= 10)
    {
        file >> transformFlags;
        transformFlags &= ~static_cast<uint32_t>(Transform::kHasParent | Transform::kDirty);
    }
    if (version <= 19)
    {
        // Old records had no separate bits for how the position follows the parent.
        transformFlags &= ~static_cast<uint32_t>(Transform::kInheritTranslationRotation |
                                                 Transform::kInheritTranslationScale);
        // The position follows the parent in the same way as the rotation and scale do: a version
        // 19 record with only kInheritRotation gains kInheritTranslationRotation and not
        // kInheritTranslationScale.
        if (transformFlags & Transform::kInheritRotation)
            transformFlags |= Transform::kInheritTranslationRotation;
        if (transformFlags & Transform::kInheritScale)
            transformFlags |= Transform::kInheritTranslationScale;
        transformFlags |= Transform::kDirty;
    }
    Vector3 translation, scale, shear;
    Quaternion rotation;
    file >> translation >> rotation >> scale;
    if (version >= 35)
        file >> shear;
    oTransform.SetTranslation(translation, Transform::kParentSpace);
    oTransform.SetRotation(rotation, Transform::kParentSpace);
    oTransform.SetScale(scale);
    oTransform.SetShear(shear);
    // Set after the other values, so that the record's flags have the last word over anything the
    // setters changed.
    oTransform.SetFlags(transformFlags);
}

void Object::LoadModelLink(File& file)
{
    String name;
    file.GetSecureString(name, file.GetBytesLeftInSection());
    // Save writes an empty name for an object without a model. The object's present link is then
    // left alone.
    if (name.IsEmpty())
        return;
    Kernel* kernel = Kernel::GetInstance();
    ObjectModelFactory* factory = kernel->GetObjectModelFactory();
    if (!factory)
        return;
    String fullName = kernel->GetPackName() + name;
    ObjectModel* model = factory->GetObjectModel(fullName);
    // Outside player mode a model that is not found stays null, and SetModel receives that null.
    if (!model && kernel->GetMode() == Kernel::kModePlayer)
    {
        // A placeholder keeps the link, so that saving the object keeps the name.
        model = factory->CreateObjectModel(0);
        if (model)
            model->SetName(fullName);
    }
    // The reference obtained above is given up only after SetModel has taken the model; releasing
    // it first could destroy the model.
    SetModel(model);
    if (model)
        model->Release();
}

void Object::LoadEditionSection(File& file)
{
    // The player has no edition data and passes over the section; an empty section
    // leaves the editor's defaults.
    file.BeginReadSection();
    if (pEditionData && file.GetCurrentSectionSize() > 0 && !file.IsDamaged())
        pEditionData->Load(file);
    // Reached on every path, so that the controller parts are read from the right place whether or
    // not the edition data was used.
    file.EndReadSection();
}

void Object::LoadControllers(File& file, uint32_t flags, uint8_t version)
{
    // The stored bits, not the pointers, tell which parts follow, in the order of SaveControllers.
    // An AI controller that loads without instances is destroyed again; one whose Load fails is
    // kept.
    if (flags & kFlagHasAIController)
    {
        if (!CreateAIController())
        {
            Log::WarningF(kLogCategoryLoadSave, "Unable to create AIController when loading object '%s'",
                          GetEditionName());
            // If the record also holds a Sound part, leaving this section unread would make the
            // next reader start on AI data.
            SkipSection(file);
        }
        else if (pAIController->Load(file) && pAIController->GetAIInstanceCount() == 0)
            DestroyAIController();
    }
    // As with the AI controller, one that loads empty is dropped. The NAV, DYN and Sound
    // controllers below are kept whatever they contain.
    if (flags & kFlagHasAnimController)
    {
        if (!CreateAnimController())
        {
            Log::WarningF(kLogCategoryLoadSave, "Unable to create AnimController when loading object '%s'",
                          GetEditionName());
            SkipSection(file);
        }
        else if (pAnimController->Load(file, version) && pAnimController->IsEmpty())
            DestroyAnimController();
    }
    if (flags & kFlagHasNAVController)
    {
        if (!CreateNAVController())
        {
            Log::WarningF(kLogCategoryLoadSave, "Unable to create NAVController when loading object '%s'",
                          GetEditionName());
            SkipSection(file);
        }
        else
            pNAVController->Load(file, version);
    }
    if (flags & kFlagHasDYNController)
    {
        if (!CreateDYNController())
        {
            Log::WarningF(kLogCategoryLoadSave, "Unable to create DYNController when loading object '%s'",
                          GetEditionName());
            SkipSection(file);
        }
        else
            pDYNController->Load(file, version);
    }
    if (flags & kFlagHasSoundController)
    {
        if (!CreateSoundController())
        {
            Log::WarningF(kLogCategoryLoadSave, "Unable to create SoundController when loading object '%s'",
                          GetEditionName());
            SkipSection(file);
        }
        else
            pSoundController->Load(file);
    }
}

bool Object::Save(File& file)
{
    CheckIntegrity();
    // The casts fix the reserved fields at one and two bytes. The version written is the current
    // one, so every field below is present and needs no version test.
    file << iType << kFileVersion << static_cast<uint8_t>(0) << static_cast<uint16_t>(0);
    // The controller bits in iFlags announce the parts written by SaveControllers, which goes by
    // the pointers. The two must agree, or a later load reads the wrong part.
    file << iID << iFlags;
    file << fActivationDistance << fClippingStartDistance << fClippingEndDistance << fClippingFadeTime;
    file << oTransform.GetFlags() << oTransform.GetTranslation() << oTransform.GetRotation(Transform::kParentSpace)
         << oTransform.GetScale() << oTransform.GetShear();
    file << (pModel ? pModel->GetName() : String());
    // The section is written even without edition data, because LoadEditionSection enters one in
    // any case.
    file.BeginWriteSection();
    if (pEditionData)
        pEditionData->Save(file);
    file.EndWriteSection();
    SaveControllers(file);
    for (uint32_t slot = 0; slot < kAttributeKindCount; ++slot)
        if (ObjectAttributes* attributes = GetAttributes(1u << slot))
            attributes->Save(file);
    return true;
}

void Object::SaveControllers(File& file)
{
    // No marker separates the parts, so a change of order here needs the same change in
    // LoadControllers.
    if (pAIController)
        pAIController->Save(file);
    if (pAnimController)
        pAnimController->Save(file);
    if (pNAVController)
        pNAVController->Save(file);
    if (pDYNController)
        pDYNController->Save(file);
    if (pSoundController)
        pSoundController->Save(file);
}

} // namespace Quarrion::EngineCore
