// Reads mesh files from hostile bytes, as a damaged or forged file in a pack would
// present them. A loaded mesh is then used as the player and the tools use it: its
// levels chosen, its volumes computed, a segment and a box searched, its memory
// measured, a culling tree built and the index, shading and level-of-detail tools
// run. Every read must end with a clean true or false, and every index a loaded
// subset holds must lie below its vertex count.
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Ray3.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "Fuzz/Support/FuzzImage.h"

#include <cstdint>

using namespace Quarrion::EngineCore;
using Quarrion::Fuzz::Check;

namespace
{
void CheckIndicesInside(GFXIndexBuffer* ib, uint32_t vertexCount)
{
    Array<uint32_t> indices;
    if (!ib || !GFXMeshSubset::CopyIndices(*ib, indices))
        return;
    for (uint32_t index : indices)
        Check(index < vertexCount);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Quarrion::Fuzz::StartKernelServingImages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    Quarrion::Fuzz::ServedImage served(data, size);
    Resource* resource = nullptr;
    if (!GFXMesh::Create(resource))
        return 0;
    GFXMesh* mesh = static_cast<GFXMesh*>(resource);
    mesh->SetName(String("Fuzz"));
    if (mesh->Load())
    {
        for (uint32_t s = 0; s < mesh->GetSubsetCount(); ++s)
        {
            GFXMeshSubset* subset = mesh->GetSubset(s);
            const uint32_t vertexCount = subset->GetVB() ? subset->GetVB()->GetVertexCount() : 0;
            CheckIndicesInside(subset->GetIB(), vertexCount);
            for (uint32_t l = 0; l < subset->GetLODCount(); ++l)
                CheckIndicesInside(subset->GetLODAt(l).pIB, vertexCount);
            subset->ChooseIB(0.3f);
            subset->CheckNullAreaPolygons();
            subset->BuildCullingTree(32);
        }
        Array<uint32_t> subsets;
        Array<float> distances;
        mesh->SearchIntersectingSubsets(Ray3(Vector3(0, 0, 10), Vector3(0, 0, -20)), subsets, &distances, nullptr);
        Array<Vector3> corners;
        mesh->SearchIntersectingTriangles(Box(Vector3(-1, -1, -1), Vector3(1, 1, 1)), corners);
        Check(corners.GetCount() % 3 == 0);
        mesh->ComputeDeviceMemoryUsed();
        // The tools are quadratic in places: only small meshes go through them.
        if (size < 4096)
        {
            mesh->Optimize();
            mesh->ComputeNormals();
            mesh->AverageNormals();
            mesh->ComputeTexCoordsCubic(1.0f);
            for (uint32_t s = 0; s < mesh->GetSubsetCount(); ++s)
            {
                mesh->GetSubset(s)->BuildTangentSpace();
                mesh->GetSubset(s)->SmoothNormals(1.0f);
                mesh->GetSubset(s)->GenerateLOD(0.5f, 0.5f);
            }
        }
        mesh->ComputeBoundingVolumes();
    }
    mesh->Release();
    return 0;
}
