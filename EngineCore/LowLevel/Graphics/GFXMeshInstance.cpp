#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"

namespace Quarrion::EngineCore
{

namespace
{
constexpr int kLogCategoryLoadSave = 3;
}

GFXMeshInstance::~GFXMeshInstance()
{
    SetMesh(nullptr);
}

void GFXMeshInstance::SetMesh(GFXMesh* mesh)
{
    if (mesh == pMesh)
        return;
    if (pMesh)
        pMesh->Release();
    pMesh = mesh;
    if (pMesh)
        pMesh->AddRef();
}

bool GFXMeshInstance::Copy(const GFXMeshInstance* source)
{
    if (!source)
        return true;
    SetMesh(source->pMesh);
    oRecord = source->oRecord;
    iVersion = source->iVersion;
    return true;
}

bool GFXMeshInstance::Load(File& file, uint8_t version)
{
    uint32_t size = file.GetBytesLeftInSection();
    oRecord.SetDataSize(0);
    if (size > 0 && !oRecord.AddData(size, nullptr))
        return false;
    if (size > 0)
        file.ReadBuffer(oRecord.GetData(), 1, size);
    iVersion = version;
    return !file.IsDamaged();
}

bool GFXMeshInstance::Save(File& file) const
{
    if (oRecord.GetDataSize() > 0 && iVersion != Object::kFileVersion)
    {
        Log::WarningF(kLogCategoryLoadSave, "A mesh instance read from a record of version %d cannot be written",
                      static_cast<int>(iVersion));
        return false;
    }
    file.WriteBuffer(oRecord.GetData(), 1, oRecord.GetDataSize());
    return true;
}

} // namespace Quarrion::EngineCore
