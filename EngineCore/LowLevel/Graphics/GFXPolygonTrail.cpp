#include "EngineCore/LowLevel/Graphics/GFXPolygonTrail.h"

#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/ReferenceSwap.h"
#include "EngineCore/LowLevel/Graphics/GFXResourceFile.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

namespace Quarrion::EngineCore
{

bool GFXPolygonTrail::Create(Resource*& resource)
{
    resource = new (kMemoryCategoryDefault, __FILE__, __LINE__) GFXPolygonTrail();
    return resource != nullptr;
}

GFXPolygonTrail::~GFXPolygonTrail()
{
    SetTexture(nullptr);
}

void GFXPolygonTrail::SetTexture(GFXTexture* texture)
{
    SwapReference(pTexture, texture);
}

bool GFXPolygonTrail::Load()
{
    return GFXRefuseResourceFile(*this, "Polygon trail", "polygon trail", true);
}

bool GFXPolygonTrail::Save()
{
    return GFXRefuseResourceFile(*this, "Polygon trail", "polygon trail", false);
}

} // namespace Quarrion::EngineCore
