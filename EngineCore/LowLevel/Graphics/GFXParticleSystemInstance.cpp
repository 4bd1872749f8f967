#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/ReferenceSwap.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"
#include "EngineCore/LowLevel/Graphics/GFXResourceFile.h"

namespace Quarrion::EngineCore
{

GFXParticleSystemInstance::~GFXParticleSystemInstance()
{
    SetParticleSystem(nullptr);
}

void GFXParticleSystemInstance::SetParticleSystem(GFXParticleSystem* system)
{
    SwapReference(pParticleSystem, system);
}

bool GFXParticleSystemInstance::RunOneFrame(float /*frameTime*/, const Scene* /*scene*/)
{
    return iDrawnParticleCount > 0;
}

void GFXParticleSystemInstance::Reinit()
{
    iDrawnParticleCount = 0;
}

bool GFXParticleSystemInstance::SearchReferencedResources(uint32_t type, Array<ResourceRef>& references,
                                                          bool onlyModified) const
{
    if (!pParticleSystem)
        return false;
    bool added = false;
    if ((type == Resource::kTypeParticleSystem || type == Resource::kTypeAll) &&
        (!onlyModified || pParticleSystem->HasBeenModified()))
        added = references.AddIfNotPresent(ResourceRef(Resource::kTypeParticleSystem, pParticleSystem->GetName()));
    return pParticleSystem->SearchReferencedResources(static_cast<Resource::Type>(type), references, onlyModified,
                                                      false) ||
           added;
}

bool GFXParticleSystemInstance::Save(File& file) const
{
    if (!file.BeginWriteSection())
        return false;
    GFXSaveInstanceRecordHead(file, pParticleSystem);
    file << vTranslation << qRotation;
    return file.EndWriteSection();
}

bool GFXParticleSystemInstance::Load(File& file)
{
    if (!file.BeginReadSection())
    {
        file.EndReadSection();
        return false;
    }
    GFXParticleSystem* system =
        static_cast<GFXParticleSystem*>(GFXLoadInstanceRecordHead(file, Resource::kTypeParticleSystem));
    if (system)
    {
        SetParticleSystem(system);
        system->Release();
    }
    file >> vTranslation >> qRotation;
    file.EndReadSection();
    return system != nullptr && !file.IsDamaged();
}

} // namespace Quarrion::EngineCore
