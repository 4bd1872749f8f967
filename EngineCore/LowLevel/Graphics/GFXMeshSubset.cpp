#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"

#include "EngineCore/LowLevel/Core/ReferenceSwap.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

namespace Quarrion::EngineCore
{

GFXMeshSubset::~GFXMeshSubset()
{
    SetVB(nullptr);
    SetIB(nullptr);
}

void GFXMeshSubset::SetVB(GFXVertexBuffer* buffer)
{
    SwapReference(pVB, buffer);
}

void GFXMeshSubset::SetIB(GFXIndexBuffer* buffer)
{
    SwapReference(pIB, buffer);
}

} // namespace Quarrion::EngineCore
