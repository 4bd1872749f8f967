#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"

#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXResourceFile.h"

namespace Quarrion::EngineCore
{

bool GFXParticleSystem::Create(Resource*& resource)
{
    resource = new (kMemoryCategoryDefault, __FILE__, __LINE__) GFXParticleSystem();
    return resource != nullptr;
}

bool GFXParticleSystem::Load()
{
    return GFXRefuseResourceFile(*this, "Particle system", "particle system", true);
}

bool GFXParticleSystem::Save()
{
    return GFXRefuseResourceFile(*this, "Particle system", "particle system", false);
}

} // namespace Quarrion::EngineCore
