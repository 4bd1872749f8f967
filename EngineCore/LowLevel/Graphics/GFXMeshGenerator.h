#pragma once

#include "EngineCore/LowLevel/Core/ProgressData.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class GFXMesh;
class GFXMeshSubset;

// Fills mesh subsets with procedural geometry: every shape is written as an unindexed
// list of vertex format 1 into a new vertex buffer that the subset takes, then the
// subset tools compute its normals and weld its index buffer as the shape needs. The
// triangles of a closed shape face out of it; the sky box's face in.
//
// One process-wide instance; its progress record reports the height map's work (step
// 0 while the cells are written, 1 during the post-processing). Main thread only.
class GFXMeshGenerator : public ProgressData
{
public:
    static GFXMeshGenerator* GetInstance();

    // Each answers true when its vertex buffer was created and attached (an empty one
    // for a vertex count of 0); false when the buffer cannot be had. The subset must be
    // a new one.
    bool GenerateBox(GFXMeshSubset* subset, const Vector3& size, const Vector3& centre);
    bool GenerateBoxCorners(GFXMeshSubset* subset, const Vector3& size, const Vector3& centre);
    bool GenerateSphere(GFXMeshSubset* subset, const Vector3& centre, float radius, uint8_t subdivisions);
    bool GenerateCylinder(GFXMeshSubset* subset, float radius, float height, const Vector3& axis,
                          const Vector3& baseCentre, uint8_t slices, uint8_t stacks, bool baseCap, bool topCap);
    // False for no stacks without a cap (no valid vertex count).
    bool GenerateCone(GFXMeshSubset* subset, float radius, float height, const Vector3& axis,
                      const Vector3& baseCentre, uint8_t slices, uint8_t stacks, bool cap);
    // A width, height or cell size that is zero, negative or not finite gives an empty
    // buffer.
    bool GeneratePlane(GFXMeshSubset* subset, const Vector3& centre, const Vector3& axisA, const Vector3& axisB,
                       float width, float height, float cellSize);
    // The unit square of the x-y plane around the origin, facing +z, in a new subset of
    // mesh.
    bool GenerateQuad(GFXMesh* mesh);
    bool GenerateDisk(GFXMeshSubset* subset, float radius);
    bool GenerateCircle(GFXMeshSubset* subset, float radius);
    // The unit diagonal from (0, 0, 0) to (1, 1, 1); the argument has no effect.
    bool GenerateLine(GFXMeshSubset* subset, float unused);

    // A grid of width x height 8-bit samples (row after row, columns along x) as one
    // subset per chunk of chunkSize x chunkSize cells, then the mesh's bounds. False for
    // a zero size, no samples or no mesh, or when a chunk's buffer cannot be had.
    bool GenerateHeightMap(GFXMesh* mesh, const Vector3& scale, uint32_t width, uint32_t height,
                           const uint8_t* samples, uint32_t chunkSize);
    // The sky box: six subsets of one face each (-z, +x, +z, -x, +y, -y), seen from
    // inside. False when a subset or buffer cannot be had.
    bool GenerateVRCube(GFXMesh* mesh, const Vector3& size);
    // A 16 x 16 grid over -8..8 in the x-y plane whose lines crowd towards the borders.
    bool GeneratePerspectiveCorrectionPlane(GFXMesh* mesh);
    // The camera model the editor display draws for camera objects.
    bool GenerateCameraGizmo(GFXMesh* mesh);

    // The step of the height map's progress: 0 while the cells are written, 1 during
    // the post-processing.
    uint32_t GetProgressStep() const { return iProgressValue2; }

private:
    void SetProgressStep(uint32_t step) { iProgressValue2 = step; }
};

} // namespace Quarrion::EngineCore
