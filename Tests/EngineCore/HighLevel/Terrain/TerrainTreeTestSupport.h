/*
 * Gives chunk tree tests a terrain, a camera and a way to look at the meshes of tree nodes. A test
 * lays out a grid with a height function and places a camera, then takes a node's mesh subset and
 * unpacks its buffers into plain vectors. The buffer readers depend on nothing but the buffer
 * passed in, so they work apart from the rest of the fixture.
 */
#pragma once

#include "../Object/ObjectTestSupport.h"
#include "TerrainGridTestSupport.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/HighLevel/Terrain/TerrainChunk.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cstring>
#include <functional>
#include <vector>

namespace Quarrion::EngineCore::Tests
{

// A terrain of columns x rows chunks, each size units wide, chunk (x, z) over
// [x size, (x + 1) size] x [z size, (z + 1) size] with its object at its centre
// (height 0) and a geometry map of mapSize samples per side taken from height(x, z).
class TerrainTreeFixture : public ObjectFixture
{
protected:
    using HeightField = std::function<float(float, float)>;

    static float Flat(float, float) { return 0.0f; }

    void MakeGridTerrain(Terrain& terrain, uint32_t columns, uint32_t rows, float size, uint8_t mapSize,
                         const HeightField& height = Flat)
    {
        // The namespace has to be spelled out: inside the class the bare name finds this method,
        // which would then call itself.
        Tests::MakeGridTerrain(terrain, columns, rows, size, mapSize, height);
    }

    // A camera at position with its matrices computed for a square view.
    Object* MakeCamera(const Vector3& position)
    {
        Object* camera = Make(Object::kTypeCamera);
        if (!camera)
            return nullptr;
        // The order counts: the camera is moved, the object updated, and the matrices computed
        // last, so that they are taken with the new position in place.
        camera->GetTransform().SetTranslation(position, Transform::kGlobalSpace);
        camera->Update(true);
        camera->GetCameraAttributes()->ComputeMatrices(1.0f, 0);
        return camera;
    }

    // Follows node, object, shape, mesh instance and mesh, and gives null as soon as a link is
    // absent or the mesh has no subsets. Only the first subset is returned. The node index must be
    // valid, as it is not checked here.
    static GFXMeshSubset* GetNodeSubset(const TerrainChunkTree& tree, uint32_t node)
    {
        Object* object = tree.GetNodeAt(node).pObject;
        ObjectShapeAttributes* shape = object ? object->GetShapeAttributes() : nullptr;
        GFXMeshInstance* instance = shape ? shape->GetMeshInstance() : nullptr;
        GFXMesh* mesh = instance ? instance->GetMesh() : nullptr;
        return mesh && mesh->GetSubsetCount() != 0 ? mesh->GetSubset(0) : nullptr;
    }

public:
    // Public, unlike the helpers above, so that code outside the fixture's subclasses can use it.
    struct MeshVertex
    {
        Vector3 vPosition;
        Vector3 vNormal;
        float aUV[2];
    };
    static std::vector<MeshVertex> ReadVertices(const GFXVertexBuffer& buffer)
    {
        std::vector<MeshVertex> vertices(buffer.GetVertexCount());
        for (uint32_t v = 0; v < buffer.GetVertexCount(); ++v)
        {
            // Vertices are interleaved: vertex v begins v * stride bytes in, and each attribute
            // lies at its own offset from there.
            const uint8_t* data = buffer.GetData() + size_t(v) * buffer.GetStride();
            // Copies three floats in one go, which relies on x, y and z lying next to each other
            // in Vector3. Copying bytes also avoids any demand on the alignment of the source.
            std::memcpy(&vertices[v].vPosition.x, data + buffer.GetPositionOffset(), 12);
            std::memcpy(&vertices[v].vNormal.x, data + buffer.GetNormalOffset(), 12);
            std::memcpy(vertices[v].aUV, data + buffer.GetTexCoord0Offset(), 8);
        }
        return vertices;
    }
    static std::vector<uint32_t> ReadIndices(const GFXIndexBuffer& buffer)
    {
        std::vector<uint32_t> indices(buffer.GetIndexCount());
        for (uint32_t i = 0; i < buffer.GetIndexCount(); ++i)
        {
            if (buffer.GetIndexSize() == 2)
            {
                uint16_t small = 0;
                // Two-byte indices go through a 16-bit variable and are then widened, so callers
                // get 32-bit values whichever size the buffer uses.
                std::memcpy(&small, buffer.GetData() + size_t(i) * 2, 2);
                indices[i] = small;
            }
            else
                std::memcpy(&indices[i], buffer.GetData() + size_t(i) * 4, 4);
        }
        return indices;
    }
};

} // namespace Quarrion::EngineCore::Tests
