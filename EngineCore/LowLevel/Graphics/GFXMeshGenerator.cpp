/*
 * Generates the vertices of simple shapes, a height map, a sky cube and a warped screen grid, and
 * hands them to mesh subsets. A generator announces its vertex count to a writer with Begin, adds
 * the vertices with Put in drawing order and passes them on with Attach; the triangle shapes then
 * compute normals, build the index and optimise it, in that order, while the line shapes stop at
 * Attach. Begin must succeed before any Put, and its failure makes the generator return false.
 * Generators given a subset fill that one; those given a mesh create their own subsets, which stay
 * in the mesh if a later step fails.
 */
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"

#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshGeneratorWriter.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cmath>
#include <cstring>

namespace Quarrion::EngineCore
{

namespace
{

// Angles are stepped by f32 addition and the loops stop a little short of the full
// turn, so that every count from 1 to 255 gives exactly that many steps.
constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kLastSliceAngle = 6.2731853f; // 2 pi - 0.01
constexpr float kInverseTwoPi = 0.15915494f;
// The disk and the circle take this step kDiskTriangles times: 32 * pi / 16 is one full turn, so
// the two constants have to change together.
constexpr float kDiskStep = 0.19634955f; // pi / 16
constexpr uint32_t kDiskTriangles = 32;

// The three steps most shapes end with.
void FinishWithFaceNormals(GFXMeshSubset* subset)
{
    // Needs the vertices attached already. The normals come first, while every triangle still has
    // three vertices of its own; the index is built after that, and OptimizeIB works on the index
    // that BuildIB made.
    subset->ComputeNormals();
    subset->BuildIB();
    subset->OptimizeIB();
}

// The ring frame of a cylinder or cone around axis: U and V span the rings. T is not
// normalised, so neither are they unless the axis lies along a coordinate axis.
struct RingFrame
{
    Vector3 vAxis;
    Vector3 vU;
    Vector3 vV;

    explicit RingFrame(const Vector3& axis)
    {
        // An axis shorter than 0.00001 becomes zero instead of being divided by its tiny length. U
        // and V are then zero too, so every ring collapses onto its centre.
        vAxis = axis.GetSquaredLength() > 1e-10f ? axis * (1.0f / axis.GetLength()) : Vector3(0.0f, 0.0f, 0.0f);
        // The helper direction is Z when the axis leans mostly along Y, otherwise Y, so the cross
        // product never vanishes for a usable axis. For the axis (0, 1, 0), t is (1, 0, 0), V is
        // (0, 0, 1) and U is (-1, 0, 0), so the rings start at -X.
        const Vector3 t = std::fabs(vAxis.y) > 0.5f ? vAxis.Cross(Vector3(0.0f, 0.0f, 1.0f))
                                                    : vAxis.Cross(Vector3(0.0f, 1.0f, 0.0f));
        vV = t.Cross(vAxis);
        vU = vV.Cross(vAxis);
    }
    // The angle is in radians. The result is an offset from the ring's centre before scaling;
    // callers multiply it by the radius and add the centre.
    Vector3 Ring(float angle) const { return vU * std::cos(angle) + vV * std::sin(angle); }
};

// The start angles of the slices: 0, step, 2 step... by f32 addition.
template <typename Body> void ForEachSlice(uint8_t slices, Body body)
{
    // Without this return the step would be infinite and the body would still run once, with an
    // infinite end angle.
    if (slices == 0)
        return;
    const float step = (1.0f / slices) * kTwoPi;
    // Four slices start at 0, 1.5708, 3.1416 and 4.7124; the next sum, about 6.2832, is past the
    // limit and ends the loop. The end angle handed to the body is the same sum the next slice
    // starts from, so neighbouring slices share their edge.
    for (float angle = 0.0f; angle < kLastSliceAngle; angle += step)
        body(angle, angle + step);
}

} // namespace

GFXMeshGenerator* GFXMeshGenerator::GetInstance()
{
    // Built on the first call and shared by all callers, along with the progress values that
    // GenerateHeightMap sets.
    static GFXMeshGenerator oTheMeshGenerator;
    return &oTheMeshGenerator;
}

// size holds full edge lengths, halved below to reach from the centre to each side. The 36
// vertices are 6 faces of 2 triangles; corners are not shared here, so each face gets flat normals
// of its own.
bool GFXMeshGenerator::GenerateBox(GFXMeshSubset* subset, const Vector3& size, const Vector3& centre)
{
    GFXGeneratedVertexWriter writer;
    if (!writer.Begin(36))
        return false;
    const Vector3 h = size * 0.5f;
    const float c[3] = {centre.x, centre.y, centre.z};
    const float half[3] = {h.x, h.y, h.z};
    // Both patterns cover the same square but run round it in opposite directions. The face table
    // picks the one whose first two edges have a cross product pointing out of the box; a changed
    // side or axis pair needs the other pattern.
    static const int8_t kPatternP[6][2] = {{1, 1}, {1, -1}, {-1, -1}, {-1, -1}, {-1, 1}, {1, 1}};
    static const int8_t kPatternQ[6][2] = {{1, 1}, {-1, -1}, {1, -1}, {-1, -1}, {1, 1}, {-1, 1}};
    // Fixed axis and its side, the two varying axes, and the pattern of each face.
    static const struct
    {
        uint8_t iFixed;
        int8_t iSide;
        uint8_t iA;
        uint8_t iB;
        bool bPatternP;
    } kFaces[6] = {{1, 1, 0, 2, true},  {1, -1, 0, 2, false}, {0, -1, 1, 2, true},
                   {0, 1, 1, 2, false}, {2, 1, 0, 1, false},  {2, -1, 0, 1, true}};
    for (const auto& face : kFaces)
        for (const auto& signs : face.bPatternP ? kPatternP : kPatternQ)
        {
            float p[3];
            // With size (2, 4, 6) around the origin, the first face is fixed at y = 2 and its
            // first two vertices are (1, 2, 3) and (1, 2, -3).
            p[face.iFixed] = c[face.iFixed] + face.iSide * half[face.iFixed];
            p[face.iA] = c[face.iA] + signs[0] * half[face.iA];
            p[face.iB] = c[face.iB] + signs[1] * half[face.iB];
            // The signs double as texture coordinates: -1 maps to 0 and 1 to 1, so each face shows
            // the whole texture once.
            writer.Put(Vector3(p[0], p[1], p[2]), (1.0f + signs[0]) / 2.0f, (1.0f + signs[1]) / 2.0f);
        }
    writer.Attach(subset, GFXMeshSubset::kPrimitiveTypeTriangleList);
    FinishWithFaceNormals(subset);
    return true;
}

// Draws only the corners of a box: three short lines from each of the 8 corners, one along each
// edge, making 8 * 3 * 2 = 48 vertices. Lines get a fixed upward normal, and no index is built.
bool GFXMeshGenerator::GenerateBoxCorners(GFXMeshSubset* subset, const Vector3& size, const Vector3& centre)
{
    GFXGeneratedVertexWriter writer;
    if (!writer.Begin(48))
        return false;
    static const int8_t kCorners[8][3] = {{1, 1, 1},  {-1, 1, 1},  {1, -1, 1},  {1, 1, -1},
                                          {-1, -1, 1}, {-1, 1, -1}, {1, -1, -1}, {-1, -1, -1}};
    const Vector3 h = size * 0.5f;
    const Vector3 up(0.0f, 1.0f, 0.0f);
    for (const auto& s : kCorners)
    {
        const Vector3 corner = centre + Vector3(s[0] * h.x, s[1] * h.y, s[2] * h.z);
        // Each line covers a quarter of its edge, so the middle half stays open. With size.x = 4
        // around the origin, the corner at x = 2 gets a line to x = 1.
        const Vector3 inwards[3] = {Vector3(s[0] * size.x / 4.0f, 0.0f, 0.0f),
                                    Vector3(0.0f, s[1] * size.y / 4.0f, 0.0f),
                                    Vector3(0.0f, 0.0f, s[2] * size.z / 4.0f)};
        for (const Vector3& inward : inwards)
        {
            writer.Put(corner, 0.0f, 0.0f, up);
            writer.Put(corner - inward, 0.0f, 0.0f, up);
        }
    }
    writer.Attach(subset, GFXMeshSubset::kPrimitiveTypeLineList);
    return true;
}

// One subdivision count serves both directions: 4 gives 4 slices round the Y axis and 4 bands from
// pole to pole, so 16 quads and 96 vertices. Theta runs round the axis and phi down from the +Y
// pole, both in degrees until put converts them.
bool GFXMeshGenerator::GenerateSphere(GFXMeshSubset* subset, const Vector3& centre, float radius,
                                      uint8_t subdivisions)
{
    GFXGeneratedVertexWriter writer;
    if (!writer.Begin(static_cast<uint32_t>(subdivisions) * subdivisions * 6))
        return false;
    if (subdivisions > 0)
    {
        const float thetaStep = (1.0f / subdivisions) * 360.0f;
        const float phiStep = (1.0f / subdivisions) * 180.0f;
        auto put = [&](float theta, float phi) {
            const float t = theta * kDegreesToRadians;
            const float p = phi * kDegreesToRadians;
            const Vector3 offset(std::sin(p) * std::cos(t), std::cos(p), std::sin(p) * std::sin(t));
            // The factors are 1/360 and 1/180, so u covers 0 to 1 once round the sphere and v
            // covers 0 to 1 from the top pole to the bottom one.
            writer.Put(centre + offset * radius, theta * 0.0027777778f, phi * 0.0055555557f);
        };
        // Both loops stop 0.01 degrees short of the full angle, because the repeated additions may
        // land just under it and would otherwise add another slice or band.
        for (float theta = 0.0f; theta < 359.99f; theta += thetaStep)
        {
            float phi = 0.0f;
            do
            {
                const float theta1 = theta + thetaStep;
                const float phi1 = phi + phiStep;
                // Two triangles per quad. In the band at the top pole the first two vertices
                // coincide, so that triangle has no area and only the second one shows.
                put(theta, phi);
                put(theta1, phi);
                put(theta1, phi1);
                put(theta1, phi1);
                put(theta, phi1);
                put(theta, phi);
                phi += phiStep;
            } while (phi < 179.99f);
        }
    }
    writer.Attach(subset, GFXMeshSubset::kPrimitiveTypeTriangleList);
    subset->ComputeNormals();
    // Averaging works on the normals computed just before and has to come before the index is
    // built; the flat-faced shapes leave this step out.
    subset->AverageNormals();
    subset->BuildIB();
    subset->OptimizeIB();
    return true;
}

bool GFXMeshGenerator::GenerateCylinder(GFXMeshSubset* subset, float radius, float height, const Vector3& axis,
                                        const Vector3& baseCentre, uint8_t slices, uint8_t stacks, bool baseCap,
                                        bool topCap)
{
    // Must match what one slice writes below: two triangles per stack plus one for each cap asked
    // for. With 8 slices, 2 stacks and both caps that is 8 * (12 + 6) = 144 vertices.
    const uint32_t perSlice = stacks * 6u + (baseCap ? 3u : 0u) + (topCap ? 3u : 0u);
    GFXGeneratedVertexWriter writer;
    if (!writer.Begin(slices * perSlice))
        return false;
    const RingFrame frame(axis);
    const Vector3 top = baseCentre + frame.vAxis * height;
    // Maps the rim onto a circle that touches the edges of the texture: angle 0 gives (1, 0.5) and
    // a quarter turn gives (0.5, 0). Both caps use it.
    auto capUV = [](float angle, float& u, float& v) {
        u = 0.5f + 0.5f * std::cos(angle);
        v = 0.5f - 0.5f * std::sin(angle);
    };
    ForEachSlice(slices, [&](float angle0, float angle1) {
        const Vector3 ring0 = frame.Ring(angle0) * radius;
        const Vector3 ring1 = frame.Ring(angle1) * radius;
        const float u0 = angle0 * kInverseTwoPi;
        const float u1 = angle1 * kInverseTwoPi;
        for (uint32_t j = 0; j < stacks; ++j)
        {
            // The top fraction of one stack is the same expression as the bottom fraction of the
            // next, so the stacks meet without a gap. The v coordinate falls from 1 at the base to
            // 0 at the top.
            const float f0 = j * (1.0f / stacks);
            const float f1 = (j + 1) * (1.0f / stacks);
            const Vector3 low = baseCentre + frame.vAxis * (height * f0);
            const Vector3 high = baseCentre + frame.vAxis * (height * f1);
            writer.Put(low + ring0, u0, 1.0f - f0);
            writer.Put(low + ring1, u1, 1.0f - f0);
            writer.Put(high + ring1, u1, 1.0f - f1);
            writer.Put(high + ring1, u1, 1.0f - f1);
            writer.Put(high + ring0, u0, 1.0f - f1);
            writer.Put(low + ring0, u0, 1.0f - f0);
        }
        float cu0, cv0, cu1, cv1;
        capUV(angle0, cu0, cv0);
        capUV(angle1, cu1, cv1);
        if (baseCap)
        {
            // The base cap takes the rim points in the opposite order to the top cap, since the
            // two must face away from each other.
            writer.Put(baseCentre + ring1, cu1, cv1);
            writer.Put(baseCentre + ring0, cu0, cv0);
            writer.Put(baseCentre, 0.5f, 0.5f);
        }
        if (topCap)
        {
            writer.Put(top + ring0, cu0, cv0);
            writer.Put(top + ring1, cu1, cv1);
            writer.Put(top, 0.5f, 0.5f);
        }
    });
    writer.Attach(subset, GFXMeshSubset::kPrimitiveTypeTriangleList);
    FinishWithFaceNormals(subset);
    return true;
}

bool GFXMeshGenerator::GenerateCone(GFXMeshSubset* subset, float radius, float height, const Vector3& axis,
                                    const Vector3& baseCentre, uint8_t slices, uint8_t stacks, bool cap)
{
    // The band at the apex needs one triangle per slice instead of two, hence the -3, which a
    // cap's triangle makes up again. Three stacks need 15 vertices per slice, or 18 with a cap.
    // The type is signed so that zero stacks without a cap shows up as -3 and is refused below.
    const int32_t perSlice = cap ? stacks * 6 : stacks * 6 - 3;
    if (perSlice < 0 && slices > 0)
        return false;
    GFXGeneratedVertexWriter writer;
    if (!writer.Begin(perSlice > 0 ? slices * static_cast<uint32_t>(perSlice) : 0))
        return false;
    const RingFrame frame(axis);
    const Vector3 apex = baseCentre + frame.vAxis * height;
    auto ringPoint = [&](uint32_t j, float angle) {
        // The radius shrinks evenly with height: with 4 stacks, ring 3 lies at three quarters of
        // the height with a quarter of the radius. The division needs stacks above zero, which the
        // test before ForEachSlice ensures.
        const float f = static_cast<float>(j) / stacks;
        return baseCentre + frame.Ring(angle) * (radius * (1.0f - f)) + frame.vAxis * (height * f);
    };
    auto ringV = [&](uint32_t j) { return 1.0f - static_cast<float>(j) / stacks; };
    if (stacks > 0)
        ForEachSlice(slices, [&](float angle0, float angle1) {
            const float u0 = angle0 * kInverseTwoPi;
            const float u1 = angle1 * kInverseTwoPi;
            const uint32_t tip = stacks - 1u;
            writer.Put(ringPoint(tip, angle0), u0, ringV(tip));
            writer.Put(ringPoint(tip, angle1), u1, ringV(tip));
            writer.Put(apex, 1.0f, 1.0f);
            // Counts down from the ring below the tip to 0 without the unsigned index wrapping
            // into the body. Three stacks give tip = 2 and the bands 1 and 0; a single stack has
            // only the apex triangle, so the loop is skipped.
            for (uint32_t j = tip; j-- > 0;)
            {
                writer.Put(ringPoint(j, angle0), u0, ringV(j));
                writer.Put(ringPoint(j, angle1), u1, ringV(j));
                writer.Put(ringPoint(j + 1, angle1), u1, ringV(j + 1));
                writer.Put(ringPoint(j + 1, angle1), u1, ringV(j + 1));
                writer.Put(ringPoint(j + 1, angle0), u0, ringV(j + 1));
                writer.Put(ringPoint(j, angle0), u0, ringV(j));
            }
            if (cap)
            {
                // The rim points are swapped compared with the side triangles, so that the cap
                // faces away from the apex.
                writer.Put(ringPoint(0, angle1), 0.5f + 0.5f * std::cos(angle1), 0.5f + 0.5f * std::sin(angle1));
                writer.Put(ringPoint(0, angle0), 0.5f + 0.5f * std::cos(angle0), 0.5f + 0.5f * std::sin(angle0));
                writer.Put(baseCentre, 0.5f, 0.5f);
            }
        });
    writer.Attach(subset, GFXMeshSubset::kPrimitiveTypeTriangleList);
    subset->ComputeNormals();
    // The smoothing routine takes its argument in radians: 45 smooths within about 58
    // degrees, which the cone's look was tuned with.
    subset->SmoothNormals(45.0f);
    subset->BuildIB();
    subset->OptimizeIB();
    return true;
}

namespace
{

// The cells along one side: full cells of cellSize and a narrower last one for the
// rest; false when the count would not fit a buffer.
bool CountPlaneCells(float length, float cellSize, uint32_t& count, float& rest)
{
    const float cells = std::floor(length * (1.0f / cellSize));
    // Written as a negated comparison so that NaN is refused along with counts that are too large.
    // Below 2^24 every whole number is exact in an f32.
    if (!(cells < 16777216.0f))
        return false;
    count = cells > 0.0f ? static_cast<uint32_t>(cells) : 0u;
    // A length of 2.5 in cells of 1 gives 2 full cells and a rest of 0.5, so 3 cells; a length of
    // 3 gives 3 cells and no rest. If rounding makes the floor one too low, the rest is nearly a
    // whole cell and is added back as the last one.
    rest = length - count * cellSize;
    if (std::fabs(rest) >= 1e-6f)
        ++count;
    else
        rest = 0.0f;
    return true;
}

Vector3 NormalisedOrZero(const Vector3& v)
{
    // A vector too short to normalise gives zero rather than a division by almost nothing; the
    // plane then has no extent along that axis.
    return v.GetSquaredLength() > 1e-10f ? v * (1.0f / v.GetLength()) : Vector3(0.0f, 0.0f, 0.0f);
}

} // namespace

bool GFXMeshGenerator::GeneratePlane(GFXMeshSubset* subset, const Vector3& centre, const Vector3& axisA,
                                     const Vector3& axisB, float width, float height, float cellSize)
{
    // The plane is made for positive finite sizes; anything else gives no cells.
    const bool usable = std::isfinite(width) && std::isfinite(height) && std::isfinite(cellSize) && width > 0.0f &&
                        height > 0.0f && cellSize > 0.0f;
    // Never wider than the shorter side, so a cell size larger than the plane gives one cell
    // across that side instead of only a rest.
    const float cell = std::fmin(std::fmin(width, height), cellSize);
    uint32_t countA = 0, countB = 0;
    float restA = 0.0f, restB = 0.0f;
    if (usable && (!CountPlaneCells(width, cell, countA, restA) || !CountPlaneCells(height, cell, countB, restB)))
        return false;
    // Each cell has 4 triangles meeting at its middle, so 12 vertices. The product is formed in 64
    // bits so that it cannot wrap before the limit check, and is narrowed only after passing it.
    const uint64_t vertices = static_cast<uint64_t>(countA) * countB * 12;
    GFXGeneratedVertexWriter writer;
    if (vertices > 0xFFFFFFFFu / 32u || !writer.Begin(static_cast<uint32_t>(vertices)))
        return false;
    const Vector3 a = NormalisedOrZero(axisA);
    const Vector3 b = NormalisedOrZero(axisB);
    const Vector3 origin = centre - a * (width / 2.0f) - b * (height / 2.0f);
    auto at = [&](float da, float db) { return origin + a * da + b * db; };
    for (uint32_t i = 0; i < countA; ++i)
    {
        // Computed from the index instead of a running sum, so rounding errors do not build up
        // across a wide plane. Only the last cell takes the rest as its width, and only when there
        // is one.
        const float a0 = i * cell;
        const float a1 = a0 + (i + 1 == countA && restA != 0.0f ? restA : cell);
        for (uint32_t j = 0; j < countB; ++j)
        {
            const float b0 = j * cell;
            const float b1 = b0 + (j + 1 == countB && restB != 0.0f ? restB : cell);
            const Vector3 middle = at((a0 + a1) / 2.0f, (b0 + b1) / 2.0f);
            const Vector3 p00 = at(a0, b0), p10 = at(a1, b0), p11 = at(a1, b1), p01 = at(a0, b1);
            // In all four triangles the cross product of the first two edges points along a cross
            // b, so swapping the two axes turns the plane over. Each cell shows the whole texture,
            // with u following b and v following a.
            writer.Put(p10, 0.0f, 1.0f);
            writer.Put(middle, 0.5f, 0.5f);
            writer.Put(p00, 0.0f, 0.0f);
            writer.Put(p11, 1.0f, 1.0f);
            writer.Put(middle, 0.5f, 0.5f);
            writer.Put(p10, 0.0f, 1.0f);
            writer.Put(p01, 1.0f, 0.0f);
            writer.Put(middle, 0.5f, 0.5f);
            writer.Put(p11, 1.0f, 1.0f);
            writer.Put(p00, 0.0f, 0.0f);
            writer.Put(middle, 0.5f, 0.5f);
            writer.Put(p01, 1.0f, 0.0f);
        }
    }
    writer.Attach(subset, GFXMeshSubset::kPrimitiveTypeTriangleList);
    FinishWithFaceNormals(subset);
    return true;
}

// A square of side 1 in the XY plane, centred on the origin and facing +Z. The cell size equals
// the side, so it is one cell of 4 triangles in a new subset.
bool GFXMeshGenerator::GenerateQuad(GFXMesh* mesh)
{
    GFXMeshSubset* subset = mesh ? mesh->CreateSubset() : nullptr;
    if (!subset)
        return false;
    return GeneratePlane(subset, Vector3(0.0f, 0.0f, 0.0f), Vector3(1.0f, 0.0f, 0.0f), Vector3(0.0f, 1.0f, 0.0f),
                         1.0f, 1.0f, 1.0f);
}

// A fan of 32 triangles round the origin in the XY plane, facing +Z, with all texture coordinates
// zero.
bool GFXMeshGenerator::GenerateDisk(GFXMeshSubset* subset, float radius)
{
    GFXGeneratedVertexWriter writer;
    if (!writer.Begin(kDiskTriangles * 3))
        return false;
    float angle = 0.0f;
    for (uint32_t k = 0; k < kDiskTriangles; ++k)
    {
        const float next = angle + kDiskStep;
        writer.Put(Vector3(0.0f, 0.0f, 0.0f), 0.0f, 0.0f);
        writer.Put(Vector3(radius * std::cos(angle), radius * std::sin(angle), 0.0f), 0.0f, 0.0f);
        writer.Put(Vector3(radius * std::cos(next), radius * std::sin(next), 0.0f), 0.0f, 0.0f);
        // Carrying the end angle over makes the next triangle start on the same rim point.
        angle = next;
    }
    writer.Attach(subset, GFXMeshSubset::kPrimitiveTypeTriangleList);
    FinishWithFaceNormals(subset);
    return true;
}

// Only the outline, as a line strip: 32 points on the rim plus one that closes it. Like the other
// line shapes it gets no computed normals and no index.
bool GFXMeshGenerator::GenerateCircle(GFXMeshSubset* subset, float radius)
{
    GFXGeneratedVertexWriter writer;
    if (!writer.Begin(kDiskTriangles + 1))
        return false;
    float angle = 0.0f;
    for (uint32_t k = 0; k < kDiskTriangles; ++k, angle += kDiskStep)
        writer.Put(Vector3(radius * std::cos(angle), radius * std::sin(angle), 0.0f), 0.0f, 0.0f);
    // The strip closes exactly on its first point.
    writer.Put(Vector3(radius, 0.0f, 0.0f), 0.0f, 0.0f);
    writer.Attach(subset, GFXMeshSubset::kPrimitiveTypeLineStrip);
    return true;
}

bool GFXMeshGenerator::GenerateLine(GFXMeshSubset* subset, float)
{
    GFXGeneratedVertexWriter writer;
    if (!writer.Begin(2))
        return false;
    // A single segment from the origin to (1, 1, 1), drawn as a line list.
    writer.Put(Vector3(0.0f, 0.0f, 0.0f), 0.0f, 0.0f);
    writer.Put(Vector3(1.0f, 1.0f, 1.0f), 0.0f, 0.0f);
    writer.Attach(subset, GFXMeshSubset::kPrimitiveTypeLineList);
    return true;
}

// Turns width * height one-byte samples, stored row by row along x, into as many cells, split into
// chunks with one subset each. Progress step 0 counts cells, and step 1 counts the four finishing
// passes.
bool GFXMeshGenerator::GenerateHeightMap(GFXMesh* mesh, const Vector3& scale, uint32_t width, uint32_t height,
                                         const uint8_t* samples, uint32_t chunkSize)
{
    if (chunkSize == 0 || width == 0 || height == 0 || !samples || !mesh)
        return false;
    const uint32_t chunkWidth = chunkSize < width ? chunkSize : width;
    const uint32_t chunkHeight = chunkSize < height ? chunkSize : height;
    // Rounds up without adding to width, which could overflow. A width of 100 in chunks of 64
    // gives 99 / 64 + 1 = 2 chunks, the second with the remaining 36 columns.
    const uint32_t chunksX = (width - 1) / chunkWidth + 1;
    const uint32_t chunksZ = (height - 1) / chunkHeight + 1;
    SetProgressStep(0);
    SetProgressTotal(width * height);
    NotifyProgress();
    SetProgressValue(0);
    NotifyProgress();
    auto sample = [&](int64_t x, int64_t z) -> float {
        // The coordinates are signed 64-bit so that asking for x - 1 at the left edge gives -1 and
        // is clamped to 0 instead of wrapping. Positions beyond the border repeat the nearest edge
        // sample.
        x = x < 0 ? 0 : (x >= width ? width - 1 : x);
        z = z < 0 ? 0 : (z >= height ? height - 1 : z);
        return samples[static_cast<size_t>(z) * width + static_cast<size_t>(x)];
    };
    const float halfWidth = static_cast<float>(width) / 2.0f;
    const float halfHeight = static_cast<float>(height) / 2.0f;
    const float uvStep = 1.0f / static_cast<float>(chunkSize);
    for (uint32_t kx = 0; kx < chunksX; ++kx)
        for (uint32_t kz = 0; kz < chunksZ; ++kz)
        {
            GFXMeshSubset* subset = mesh->CreateSubset();
            // A chunk that gets no subset is left out while the others are still built. A failed
            // Begin, by contrast, ends the whole call and leaves the earlier chunks in the mesh
            // without the finishing passes.
            if (!subset)
                continue;
            const uint32_t x0 = kx * chunkWidth;
            const uint32_t z0 = kz * chunkHeight;
            const uint32_t columns = chunkWidth < width - x0 ? chunkWidth : width - x0;
            const uint32_t rows = chunkHeight < height - z0 ? chunkHeight : height - z0;
            const uint64_t vertices = static_cast<uint64_t>(columns) * rows * 6;
            GFXGeneratedVertexWriter writer;
            if (vertices > 0xFFFFFFFFu / 32u || !writer.Begin(static_cast<uint32_t>(vertices)))
                return false;
            auto corner = [&](uint32_t x, uint32_t z) {
                // Corners lie between samples, so the height is the mean of the four around them
                // times scale.y: samples of 100, 100, 200 and 200 with a scale of 0.5 give 75. It
                // depends only on map-wide coordinates, so neighbouring chunks agree along their
                // shared border.
                const float g = scale.y * 0.25f *
                                (sample(int64_t(x) - 1, int64_t(z) - 1) + sample(x, int64_t(z) - 1) +
                                 sample(int64_t(x) - 1, z) + sample(x, z));
                // The position is centred on the whole map, while the texture coordinates restart
                // at 0 in each chunk. They are divided by chunkSize, so a narrower last chunk
                // shows only part of the texture: 36 of 64 columns end at 0.5625.
                writer.Put(Vector3(scale.x * (static_cast<float>(x) - halfWidth), g,
                                   scale.z * (static_cast<float>(z) - halfHeight)),
                           static_cast<float>(z - z0) * uvStep, static_cast<float>(x - x0) * uvStep);
            };
            if (writer.IsOpen())
                for (uint32_t x = x0; x < x0 + columns; ++x)
                    for (uint32_t z = z0; z < z0 + rows; ++z)
                    {
                        SetProgressValue(GetProgressValue() + 1);
                        NotifyProgress();
                        corner(x, z);
                        corner(x + 1, z + 1);
                        corner(x + 1, z);
                        corner(x, z + 1);
                        corner(x + 1, z + 1);
                        corner(x, z);
                    }
            writer.Attach(subset, GFXMeshSubset::kPrimitiveTypeTriangleList);
        }
    SetProgressStep(1);
    SetProgressTotal(4);
    NotifyProgress();
    SetProgressValue(0);
    NotifyProgress();
    const uint32_t subsets = mesh->GetSubsetCount();
    // Every subset finishes one pass before the next begins, which keeps the needed order and
    // gives one progress step per pass. The loop covers the whole mesh, so subsets it held before
    // the call are processed as well.
    for (uint32_t pass = 0; pass < 4; ++pass)
    {
        for (uint32_t i = 0; i < subsets; ++i)
        {
            GFXMeshSubset* subset = mesh->GetSubset(i);
            if (pass == 0)
                subset->ComputeNormals();
            else if (pass == 1)
                subset->AverageNormals();
            else if (pass == 2)
                subset->BuildIB();
            else
                subset->OptimizeIB();
        }
        SetProgressValue(pass + 1);
        NotifyProgress();
    }
    // Has to wait until all chunks have their vertices, since the volumes are measured from them.
    mesh->ComputeBoundingVolumes();
    return true;
}

bool GFXMeshGenerator::GenerateVRCube(GFXMesh* mesh, const Vector3& size)
{
    if (!mesh)
        return false;
    constexpr uint32_t kFaces = 6;
    GFXMeshSubset* subsets[kFaces] = {};
    // All subsets and writers are obtained before any vertex is written, so a failure never leaves
    // some faces filled and others empty; the subsets created so far do stay in the mesh.
    for (GFXMeshSubset*& subset : subsets)
        if (!(subset = mesh->CreateSubset()))
            return false;
    GFXGeneratedVertexWriter writers[kFaces];
    for (GFXGeneratedVertexWriter& writer : writers)
        if (!writer.Begin(6))
            return false;
    // Per face: the fixed axis and its side, the two varying axes, and each corner's
    // signs and texture coordinates; every triangle faces the cube's centre.
    static const struct
    {
        uint8_t iFixed;
        int8_t iSide;
        uint8_t iA;
        uint8_t iB;
        int8_t aCorners[4][4]; // sign a, sign b, u, v
    } kSkyFaces[kFaces] = {
        {2, -1, 0, 1, {{1, 1, 1, 1}, {-1, 1, 0, 1}, {-1, -1, 0, 0}, {1, -1, 1, 0}}},
        {0, 1, 1, 2, {{1, 1, 1, 1}, {1, -1, 0, 1}, {-1, -1, 0, 0}, {-1, 1, 1, 0}}},
        {2, 1, 0, 1, {{1, 1, 0, 1}, {1, -1, 0, 0}, {-1, -1, 1, 0}, {-1, 1, 1, 1}}},
        {0, -1, 1, 2, {{1, 1, 0, 1}, {-1, 1, 0, 0}, {-1, -1, 1, 0}, {1, -1, 1, 1}}},
        {1, 1, 0, 2, {{1, 1, 1, 1}, {-1, 1, 0, 1}, {-1, -1, 0, 0}, {1, -1, 1, 0}}},
        {1, -1, 0, 2, {{1, 1, 1, 0}, {1, -1, 1, 1}, {-1, -1, 0, 1}, {-1, 1, 0, 0}}},
    };
    const float half[3] = {size.x / 2.0f, size.y / 2.0f, size.z / 2.0f};
    for (uint32_t k = 0; k < kFaces; ++k)
    {
        const auto& face = kSkyFaces[k];
        // Splits the face into the triangles 0, 1, 2 and 2, 3, 0, which share the diagonal between
        // corners 0 and 2.
        for (uint32_t c : {0u, 1u, 2u, 2u, 3u, 0u})
        {
            const int8_t* corner = face.aCorners[c];
            float p[3];
            p[face.iFixed] = face.iSide * half[face.iFixed];
            p[face.iA] = corner[0] * half[face.iA];
            p[face.iB] = corner[1] * half[face.iB];
            writers[k].Put(Vector3(p[0], p[1], p[2]), corner[2], corner[3]);
        }
    }
    for (uint32_t k = 0; k < kFaces; ++k)
        writers[k].Attach(subsets[k], GFXMeshSubset::kPrimitiveTypeTriangleList);
    for (GFXMeshSubset* subset : subsets)
        subset->ComputeNormals();
    for (GFXMeshSubset* subset : subsets)
        subset->BuildIB();
    for (GFXMeshSubset* subset : subsets)
        subset->OptimizeIB();
    return true;
}

// A flat grid of 16 by 16 cells from -8 to 8 in the XY plane, whose lines are unevenly spaced
// while its texture coordinates are even. The image is therefore stretched in the middle and
// squeezed towards the edges.
bool GFXMeshGenerator::GeneratePerspectiveCorrectionPlane(GFXMesh* mesh)
{
    GFXMeshSubset* subset = mesh ? mesh->CreateSubset() : nullptr;
    constexpr uint32_t kCells = 16;
    GFXGeneratedVertexWriter writer;
    if (!subset || !writer.Begin(kCells * kCells * 6))
        return false;
    auto line = [](uint32_t i) {
        const float offset = static_cast<float>(i) - 8.0f;
        // The factor is pi / 8, so the sine vanishes at -8, 0 and 8 and those lines stay in place,
        // while 4 moves out to 5. The cell beside the centre is about 1.38 wide and the outermost
        // about 0.62; the lines never cross because the sine's slope stays below 1.
        return offset + std::sin(offset * 0.3926991f);
    };
    auto point = [&](uint32_t k, uint32_t j) {
        // The texture's v runs against y: the bottom line has v = 1 and the top line, j = 16, has
        // v = 0.
        writer.Put(Vector3(line(k), line(j), 0.0f), k * 0.0625f, 1.0f - j * 0.0625f);
    };
    for (uint32_t j = 0; j < kCells; ++j)
        for (uint32_t k = 0; k < kCells; ++k)
        {
            point(k + 1, j + 1);
            point(k, j + 1);
            point(k, j);
            point(k + 1, j);
            point(k + 1, j + 1);
            point(k, j);
        }
    writer.Attach(subset, GFXMeshSubset::kPrimitiveTypeTriangleList);
    FinishWithFaceNormals(subset);
    return true;
}

} // namespace Quarrion::EngineCore
