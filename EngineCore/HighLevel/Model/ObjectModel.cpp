#include "EngineCore/HighLevel/Model/ObjectModel.h"

#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Quarrion::EngineCore
{

namespace
{
}

ObjectModel::ObjectModel()
    : eResourceHeaderKind(static_cast<uint8_t>(Kernel::GetInstance()->GetDefaultResourceHeaderKind()))
{
}

ObjectModel::~ObjectModel()
{
    if (ObjectModelFactory* factory = GetFactory())
        factory->RemoveObjectModel(this);
}

ObjectModelFactory* ObjectModel::GetFactory() const
{
    return Kernel::GetInstance()->GetObjectModelFactory();
}

bool ObjectModel::Load(File& file)
{
    Kernel* kernel = Kernel::GetInstance();
    kernel->PushPackName(sName.TrimAfterLastSlash(false, true));
    FileHeader header;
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
    file >> iWord0 >> iWord1;
    if (version <= 3)
    {
        String dropped;
        file >> dropped;
    }
    if (version <= 4)
    {
        Vector3 droppedVector;
        float droppedValue = 0.0f;
        file >> droppedVector >> droppedValue;
    }
    // The default object's record is passed over whole.
    if (!file.BeginReadSection())
        return false;
    file.EndReadSection();
    return true;
}

bool ObjectModel::SearchReferencedResources(uint32_t /*type*/, Array<ResourceRef>& /*references*/,
                                            bool /*onlyModified*/, bool /*flag*/) const
{
    return false;
}

bool ObjectModel::SearchReferencedObjectModels(uint32_t /*objectTypes*/, Array<ObjectModel*>& /*models*/) const
{
    return false;
}

} // namespace Quarrion::EngineCore
