/*
 * Keeps a model's default object in step with its file. Reading goes from the header to a body
 * whose layout depends on the version, then to the default object's section; writing uses the same
 * field order in the current layout, so the two paths must change together. Object::SetModel
 * counts a link unless the model already names that object as its default, so pDefaultObject has
 * to be set before linking and stay set until the release is done.
 */
#include "EngineCore/HighLevel/Model/ObjectModel.h"

#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Quarrion::EngineCore
{

namespace
{
constexpr uint32_t kSaveSizeHint = 0x100000;
} // namespace

// The kernel must exist already. Its default tag kind lets a model that never came from a file be
// saved; LoadHeader replaces it with the kind found in the file.
ObjectModel::ObjectModel()
    : eResourceHeaderKind(static_cast<uint8_t>(Kernel::GetInstance()->GetDefaultResourceHeaderKind()))
{
}

// Leaves the factory's list first, so that a name search during the release of the default object
// cannot find a model that is going away.
ObjectModel::~ObjectModel()
{
    if (ObjectModelFactory* factory = GetFactory())
        factory->RemoveObjectModel(this);
    DestroyDefaultObject();
}

ObjectModelFactory* ObjectModel::GetFactory() const
{
    return Kernel::GetInstance()->GetObjectModelFactory();
}

bool ObjectModel::CreateDefaultObject(uint32_t type)
{
    if (pDefaultObject)
        return true;
    ObjectFactory* factory = Object::GetFactory();
    Object* object = factory ? factory->CreateObject(type, 0u) : nullptr;
    if (!object)
        return false;
    pDefaultObject = object;
    object->SetModel(this);
    object->SetID(0);
    return true;
}

void ObjectModel::DestroyDefaultObject()
{
    // The object still sees itself as the default object while it is released, so that
    // it does not release this model in turn.
    if (pDefaultObject)
        pDefaultObject->Release();
    pDefaultObject = nullptr;
}

bool ObjectModel::UpdateDefaultObject(const Object& source)
{
    if (!pDefaultObject || !pDefaultObject->Copy(source, false))
        return false;
    Transform& transform = pDefaultObject->GetTransform();
    transform.SetTranslation(Vector3(), Transform::kParentSpace);
    transform.SetRotation(Quaternion(), Transform::kGlobalSpace);
    pDefaultObject->SetFlags(pDefaultObject->GetFlags() & ~static_cast<uint32_t>(Object::kFlagTemporary));
    pDefaultObject->SetID(0);
    return true;
}

bool ObjectModel::Copy(const ObjectModel& source)
{
    iReady = source.iReady;
    iWord0 = source.iWord0;
    iWord1 = source.iWord1;
    sName = source.sName;
    if (!pDefaultObject || !source.pDefaultObject)
        return false;
    return pDefaultObject->Copy(*source.pDefaultObject, false);
}

bool ObjectModel::SearchReferencedResources(uint32_t type, Array<ResourceRef>& references, bool onlyModified,
                                            bool /*flag*/) const
{
    // Asking the default object does not loop back here: it skips its link to the model it is the
    // default object of.
    return pDefaultObject && pDefaultObject->SearchReferencedResources(type, references, onlyModified, false);
}

bool ObjectModel::SearchReferencedObjectModels(uint32_t typeMask, Array<ObjectModel*>& models) const
{
    return pDefaultObject && pDefaultObject->SearchReferencedObjectModels(typeMask, models);
}

// ---------------------------------------------------------------------------------
// Model file
// ---------------------------------------------------------------------------------

bool ObjectModel::Save(File& file)
{
    file << iWord0 << iWord1;
    return SaveDefaultObject(file);
}

bool ObjectModel::SaveDefaultObject(File& file)
{
    // The section is opened even without a default object: an empty section is what
    // LoadDefaultObject accepts as a model with none.
    file.BeginWriteSection();
    if (!pDefaultObject)
    {
        Log::WarningF(kLogCategoryLoadSave, "Trying to save model '%s' without default object", sName.GetBuffer());
        file.EndWriteSection();
        return false;
    }
    Object* object = pDefaultObject;
    object->SetID(0);
    object->AddRef();
    // Unlinked while it writes, so that its record does not name the very model being saved.
    // Neither SetModel call changes the model's reference count, since pDefaultObject still points
    // at this object.
    object->SetModel(nullptr);
    bool saved = object->Save(file);
    object->SetModel(this);
    object->Release();
    file.EndWriteSection();
    return saved;
}

bool ObjectModel::SaveToDisk()
{
    String relative = String("Models/") + sName + ".mdo";
    String path;
    if (!Resource::BuildWorkPath(relative, "model", sName, kLogCategoryLoadSave, path))
        return false;
    File file;
    if (!file.OpenForSave(path.GetBuffer(), true, kSaveSizeHint))
        return false;
    file << String(Resource::GetHeaderTag(eResourceHeaderKind)) << 0u << kFileVersion << static_cast<uint8_t>(0)
         << static_cast<uint16_t>(0);
    bool saved = Save(file);
    // Close comes first in the test so that the file is closed after a failed save too.
    return file.Close() && saved;
}

bool ObjectModel::Load(File& file)
{
    Kernel* kernel = Kernel::GetInstance();
    kernel->PushPackName(sName.TrimAfterLastSlash(false, true));
    FileHeader header;
    // A bad header stops the body from being read; the result is kept in a variable so that the
    // pop below matches the push on failure too.
    bool result = LoadHeader(file, header) && Load(file, header.iVersion);
    kernel->PopPackName();
    return result;
}

bool ObjectModel::LoadHeader(File& file, FileHeader& header)
{
    uint8_t kind = Resource::ReadHeaderKind(file);
    if (kind == 0)
    {
        Log::Warning(kLogCategoryLoadSave, "Trying to load a model file with a bad magic number");
        return false;
    }
    eResourceHeaderKind = kind;
    file >> header.iReserved >> header.iVersion >> header.iReserved2 >> header.iReserved3;
    return !file.IsDamaged();
}

bool ObjectModel::Load(File& file, uint8_t version)
{
    if (version == 0)
    {
        Log::Warning(kLogCategoryLoadSave, "Trying to load a model with an unknown file version number");
        return false;
    }
    if (version > kFileVersion)
        version = kFileVersion;
    file >> iWord0 >> iWord1;
    // Old layouts carry fields that must be read past to reach the default object: version 3 has
    // the string, then the vector and value; version 4 has only the vector and value; version 5
    // has neither.
    if (version <= 3)
    {
        String dropped;
        file.GetSecureString(dropped, file.GetBytesLeftInSection());
    }
    if (version <= 4)
    {
        Vector3 droppedVector;
        float droppedValue = 0.0f;
        file >> droppedVector >> droppedValue;
    }
    if (!LoadDefaultObject(file))
        return false;
    if (version <= 2)
        SaveToDisk();
    return true;
}

bool ObjectModel::LoadDefaultObject(File& file)
{
    if (!file.BeginReadSection())
    {
        file.EndReadSection();
        return false;
    }
    // An empty section leaves the default object as it was and still counts as loaded.
    if (file.GetCurrentSectionSize() > 0 && (pDefaultObject || CreateDefaultObject(0)))
    {
        pDefaultObject->Load(file);
        pDefaultObject->SetID(0);
        pDefaultObject->SetModel(this);
    }
    file.EndReadSection();
    return true;
}

} // namespace Quarrion::EngineCore
