#include "EngineCore/HighLevel/Terrain/Terrain.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Terrain/TerrainChunk.h"
#include "EngineCore/Kernel/Kernel.h"

#include <algorithm>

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

void Terrain::ComputeBoundingBox()
{
    oBoundingBox = Box();
    for (uint32_t i = 0; i < aChunks.GetCount(); ++i)
    {
        const Box& box = aChunks[i]->GetBoundingBox();
        if (i == 0)
        {
            oBoundingBox = box;
            continue;
        }
        oBoundingBox.min = Vector3(std::min(oBoundingBox.min.x, box.min.x), std::min(oBoundingBox.min.y, box.min.y),
                                   std::min(oBoundingBox.min.z, box.min.z));
        oBoundingBox.max = Vector3(std::max(oBoundingBox.max.x, box.max.x), std::max(oBoundingBox.max.y, box.max.y),
                                   std::max(oBoundingBox.max.z, box.max.z));
    }
}

namespace
{
// The chunk's heights laid over its box: sample k * size + r at column k along x and
// row r along z. With normal, also the unit normal of the bilinear patch there.
bool GetChunkHeight(const TerrainChunk& chunk, float x, float z, float& height, Vector3* normal)
{
    const Box& box = chunk.GetBoundingBox();
    const TerrainGeometryMap& map = chunk.GetGeometryMap();
    const uint32_t side = map.GetSize();
    if (side < 2 || !(x >= box.min.x && x <= box.max.x && z >= box.min.z && z <= box.max.z))
        return false;
    const float last = float(side - 1);
    const float u = box.max.x > box.min.x ? (x - box.min.x) / (box.max.x - box.min.x) * last : 0.0f;
    const float v = box.max.z > box.min.z ? (z - box.min.z) / (box.max.z - box.min.z) * last : 0.0f;
    const uint32_t column = std::min(uint32_t(u), side - 2);
    const uint32_t row = std::min(uint32_t(v), side - 2);
    const float fu = u - float(column);
    const float fv = v - float(row);
    const TerrainGeometryMap::Cell* cells = map.GetCells();
    auto at = [&](uint32_t k, uint32_t r) { return cells[k * side + r].fHeight; };
    const float near = at(column, row) * (1.0f - fv) + at(column, row + 1) * fv;
    const float far = at(column + 1, row) * (1.0f - fv) + at(column + 1, row + 1) * fv;
    height = near * (1.0f - fu) + far * fu;
    if (normal)
    {
        // The slopes of the patch along x and z, in height per world unit.
        const float cellX = box.max.x > box.min.x ? (box.max.x - box.min.x) / last : 1.0f;
        const float cellZ = box.max.z > box.min.z ? (box.max.z - box.min.z) / last : 1.0f;
        const float slopeX = (far - near) / cellX;
        const float low = at(column, row) * (1.0f - fu) + at(column + 1, row) * fu;
        const float high = at(column, row + 1) * (1.0f - fu) + at(column + 1, row + 1) * fu;
        const float slopeZ = (high - low) / cellZ;
        *normal = Vector3(-slopeX, 1.0f, -slopeZ).GetNormalized();
    }
    return true;
}
} // namespace

bool Terrain::GetHeight(float x, float z, float& height) const
{
    return SampleHeight(x, z, height, nullptr);
}

bool Terrain::GetHeightAndNormal(float x, float z, float& height, Vector3& normal) const
{
    return SampleHeight(x, z, height, &normal);
}

bool Terrain::SampleHeight(float x, float z, float& height, Vector3* normal) const
{
    if (!(x >= oBoundingBox.min.x && x <= oBoundingBox.max.x && z >= oBoundingBox.min.z && z <= oBoundingBox.max.z))
        return false;
    for (const TerrainChunk* chunk : aChunks)
        if (GetChunkHeight(*chunk, x, z, height, normal))
            return true;
    return false;
}

} // namespace Quarrion::EngineCore
