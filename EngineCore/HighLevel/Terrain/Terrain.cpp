#include "EngineCore/HighLevel/Terrain/Terrain.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Terrain/TerrainChunk.h"
#include "EngineCore/Kernel/Kernel.h"

namespace Quarrion::EngineCore
{

Terrain::~Terrain()
{
    pScene = nullptr;
    RemoveAllChunks();
    aChunks.RemoveAll(true);
}

bool Terrain::AddChunk(uint32_t& index)
{
    Kernel* kernel = Kernel::GetInstance();
    ObjectFactory* factory = kernel ? kernel->GetObjectFactory() : nullptr;
    if (!factory)
        return false;
    TerrainChunk* chunk = nullptr;
    if (!Memory::Alloc(chunk, true, __FILE__, __LINE__, kMemoryCategoryTerrain))
        return false;
    chunk->SetBoundingBox({{-16, -16, -16}, {16, 16, 16}});
    if (Object* object = factory->CreateObject(Object::kTypeShape | Object::kTypeCollider, 0))
    {
        // The chunk keeps the creation reference.
        chunk->SetObject(object);
        object->Release();
    }
    if (!chunk->GetObject() || aChunks.Add(chunk) == Array<TerrainChunk*>::kInvalidIndex)
    {
        Memory::Free(chunk, true);
        return false;
    }
    index = aChunks.GetCount() - 1;
    return true;
}

void Terrain::RemoveChunkAt(uint32_t index)
{
    if (index >= aChunks.GetCount())
        return;
    Memory::Free(aChunks[index], true);
    aChunks.RemoveAt(index, 1);
}

void Terrain::RemoveAllChunks()
{
    while (aChunks.GetCount() != 0)
        RemoveChunkAt(aChunks.GetCount() - 1);
}

void Terrain::SetChunkBoundingBoxAt(uint32_t index, const Box& box)
{
    if (index < aChunks.GetCount())
        aChunks[index]->SetBoundingBox(box);
}

void Terrain::SetChunkPositionAt(uint32_t index, const Vector3& position)
{
    if (index < aChunks.GetCount() && aChunks[index]->GetObject())
        aChunks[index]->GetObject()->GetTransform().SetTranslation(position, Transform::kGlobalSpace);
}

} // namespace Quarrion::EngineCore
