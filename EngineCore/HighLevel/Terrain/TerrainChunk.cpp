#include "EngineCore/HighLevel/Terrain/TerrainChunk.h"

#include "EngineCore/HighLevel/Object/Object.h"

namespace Quarrion::EngineCore
{

TerrainChunk::~TerrainChunk()
{
    SetObject(nullptr);
}

void TerrainChunk::SetObject(Object* object)
{
    if (object == pObject)
        return;
    if (object)
        object->AddRef();
    if (pObject)
        pObject->Release();
    pObject = object;
}

} // namespace Quarrion::EngineCore
