#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"

#include "EngineCore/LowLevel/Core/ReferenceSwap.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"

namespace Quarrion::EngineCore
{

GFXMeshInstance::~GFXMeshInstance()
{
    SetMesh(nullptr);
}

void GFXMeshInstance::SetMesh(GFXMesh* mesh)
{
    SwapReference(pMesh, mesh);
}

} // namespace Quarrion::EngineCore
