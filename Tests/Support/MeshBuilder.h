#pragma once

// Meshes for tests: subsets of triangle corners written into vertex buffers, either
// one vertex per corner or shared vertices reached through 16-bit indices.
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace Quarrion::Tests
{

// Appends a subset holding corners (three per triangle); indexed, each distinct corner
// becomes one vertex and the triangles go through an index buffer of indexSize-byte
// indices. False when a buffer cannot be made.
inline bool AddMeshSubset(EngineCore::GFXMesh& mesh, const std::vector<EngineCore::Vector3>& corners,
                          bool indexed = false, uint8_t indexSize = 2)
{
    using namespace EngineCore;
    std::vector<Vector3> vertices;
    std::vector<uint16_t> indices;
    for (const Vector3& corner : corners)
    {
        size_t found = vertices.size();
        if (indexed)
            for (size_t i = 0; i < vertices.size(); ++i)
                if (vertices[i].x == corner.x && vertices[i].y == corner.y && vertices[i].z == corner.z)
                    found = i;
        if (found == vertices.size())
            vertices.push_back(corner);
        indices.push_back(static_cast<uint16_t>(found));
    }
    GFXMeshSubset* subset = mesh.CreateSubset();
    GFXVertexBuffer* vb = nullptr;
    if (!subset || vertices.empty() ||
        !GFXVertexBuffer::Create(GFXVertexBuffer::kVertexFormatPositionNormalTexture, GFXVertexBuffer::kUsageStatic,
                                 static_cast<uint32_t>(vertices.size()), &vb))
        return false;
    vb->Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, GFXVertexBuffer::kLockOptionNone);
    for (size_t i = 0; i < vertices.size(); ++i)
        std::memcpy(vb->GetLockedData() + i * vb->GetStride() + vb->GetPositionOffset(), &vertices[i],
                    sizeof(Vector3));
    vb->Unlock();
    subset->SetVB(vb);
    vb->Release();
    if (!indexed)
        return true;
    GFXIndexBuffer* ib = nullptr;
    if (!GFXIndexBuffer::Create(indexSize, GFXVertexBuffer::kUsageStatic, static_cast<uint32_t>(indices.size()), &ib))
        return false;
    ib->Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, GFXVertexBuffer::kLockOptionNone);
    for (size_t i = 0; i < indices.size(); ++i)
    {
        const uint32_t index = indices[i];
        std::memcpy(ib->GetLockedData() + i * indexSize,
                    indexSize == 2 ? static_cast<const void*>(&indices[i]) : static_cast<const void*>(&index),
                    indexSize);
    }
    ib->Unlock();
    subset->SetIB(ib);
    ib->Release();
    return true;
}

// The two triangles of the rectangle from (x0, y, z0) to (x1, y, z1) in a plane of
// constant y, facing +y.
inline std::vector<EngineCore::Vector3> Quad(float x0, float z0, float x1, float z1, float y = 0.0f)
{
    using EngineCore::Vector3;
    return {Vector3(x0, y, z0), Vector3(x0, y, z1), Vector3(x1, y, z1),
            Vector3(x0, y, z0), Vector3(x1, y, z1), Vector3(x1, y, z0)};
}

// The unit cube around the origin, one subset per face (-x, +x, -y, +y, -z, +z), two
// triangles each, counter-clockwise seen from outside.
inline std::vector<std::vector<EngineCore::Vector3>> CubeFaces()
{
    using EngineCore::Vector3;
    std::vector<std::vector<Vector3>> faces;
    for (int axis = 0; axis < 3; ++axis)
        for (float side : {-0.5f, 0.5f})
        {
            auto corner = [&](float u, float v) {
                float c[3];
                c[axis] = side;
                c[(axis + 1) % 3] = side > 0 ? u : v;
                c[(axis + 2) % 3] = side > 0 ? v : u;
                return Vector3(c[0], c[1], c[2]);
            };
            faces.push_back({corner(-0.5f, -0.5f), corner(0.5f, -0.5f), corner(0.5f, 0.5f), corner(-0.5f, -0.5f),
                             corner(0.5f, 0.5f), corner(-0.5f, 0.5f)});
        }
    return faces;
}

} // namespace Quarrion::Tests
