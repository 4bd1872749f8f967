// The engine's math hot paths beside GLM doing the same work in the same run: 4x4
// products, inversions of object matrices and of projections, batches of point transforms, quaternion-to-matrix
// building, segment/triangle tests, the global matrices of a 1,000-node hierarchy
// after its root moved, and frustum culling of 100,000 boxes. After the runs, each pair is printed with the
// engine's throughput as a ratio of GLM's (above 1: the engine is faster).
#include "Bench/Compare.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Frustum.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Ray3.h"
#include "EngineCore/LowLevel/Core/Transform.h"

#include <glm/glm.hpp>
#include <glm/gtc/matrix_inverse.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtx/intersect.hpp>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

using namespace Quarrion::EngineCore;

namespace
{
// Length of every array in Data. The benchmarks on those arrays credit each iteration with this
// many items, so a loop that covers fewer or more elements would report a wrong throughput.
constexpr size_t kCount = 4096;

// Index i means the same values in an engine array and its GLM twin, so both sides do the same
// work. Segments and triangles have no twin here; GlmRayTriangle converts them itself.
struct Data
{
    // Object matrices (affine: bottom row 0, 0, 0, 1).
    std::vector<Matrix44> aMatrices;
    std::vector<glm::mat4> aGlmMatrices;
    // Projections of object matrices: general matrices, which no affine shortcut takes.
    std::vector<Matrix44> aProjectiveMatrices;
    std::vector<glm::mat4> aGlmProjectiveMatrices;
    // Rotations and translations only: a chain of their products keeps finite values
    // (the scaled ones above would overflow it to infinity within a few hundred steps).
    std::vector<Matrix44> aRigidMatrices;
    std::vector<glm::mat4> aGlmRigidMatrices;
    std::vector<Quaternion> aRotations;
    std::vector<glm::quat> aGlmRotations;
    std::vector<Vector3> aPoints;
    std::vector<glm::vec3> aGlmPoints;
    std::vector<Ray3> aRays;
    // One triangle per segment (corners, and the normal for the test that takes it):
    // with a single triangle the compiler would hoist the computed normal out of the
    // loop of an inlined test.
    struct Triangle
    {
        Vector3 p0, p1, p2, normal;
    };
    std::vector<Triangle> aTriangles;
};

const Data& GetData()
{
    // Built on the first call and shared from then on. The benchmarks call GetData before their
    // timed loop, so the building is not measured, and the fixed seed repeats the same values on
    // each run.
    static const Data data = [] {
        Data d;
        std::mt19937 random(1);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        for (size_t i = 0; i < kCount; ++i)
        {
            // The offset puts w between 1 and 3, so the length is at least 1 and Normalize never
            // has to divide by something close to zero.
            Quaternion q(u(random), u(random), u(random), u(random) + 2.0f);
            q.Normalize();
            const Vector3 t(u(random) * 10, u(random) * 10, u(random) * 10);
            // The three scale factors multiply to 1.5, and a rotation and a translation leave that
            // determinant alone, so every object matrix has an inverse.
            const Matrix44 m = Matrix44().CreateTransfo(t, q, Vector3(1.5f, 0.5f, 2.0f));
            d.aMatrices.push_back(m);
            glm::mat4 g;
            // GLM indexes by column and then row, and the engine's array holds one column after
            // another: element 13 goes to g[3][1], the y of the translation.
            for (int k = 0; k < 16; ++k)
                g[k / 4][k % 4] = m.m[k];
            d.aGlmMatrices.push_back(g);
            // Multiplying from the left applies the projection after the object transform, so the
            // bottom row is no longer 0, 0, 0, 1. The first two arguments vary from 0.6 to 0.9 and
            // from 0.5 to 1.5.
            const Matrix44 projective =
                Matrix44().CreatePersp(0.6f + 0.3f * std::fabs(u(random)), 1.0f + 0.5f * u(random), 0.1f, 100.0f) * m;
            d.aProjectiveMatrices.push_back(projective);
            // The same g is reused for all three copies; each loop writes all sixteen elements, so
            // nothing of the matrix before it remains.
            for (int k = 0; k < 16; ++k)
                g[k / 4][k % 4] = projective.m[k];
            d.aGlmProjectiveMatrices.push_back(g);
            // Same translation and rotation as m, without the scale, so the length of a vector
            // survives any number of products.
            const Matrix44 rigid = Matrix44().CreateTransfo(t, q);
            d.aRigidMatrices.push_back(rigid);
            for (int k = 0; k < 16; ++k)
                g[k / 4][k % 4] = rigid.m[k];
            d.aGlmRigidMatrices.push_back(g);
            d.aRotations.push_back(q);
            // glm::quat's constructor takes w first, while the engine's quaternion is built with w
            // last.
            d.aGlmRotations.push_back(glm::quat(q.w, q.x, q.y, q.z));
            const Vector3 p(u(random) * 5, u(random) * 5, u(random) * 5);
            d.aPoints.push_back(p);
            d.aGlmPoints.push_back(glm::vec3(p.x, p.y, p.z));
            // Each segment runs from z = 3 to z = -3. The triangles below stay between z = -1.2
            // and 1.2, so a segment always passes through their whole depth, and x and y decide
            // whether it hits.
            d.aRays.push_back(Ray3(Vector3(u(random), u(random), 3), Vector3(u(random), u(random), -3)));
            const Vector3 centre(u(random) * 0.5f, u(random) * 0.5f, u(random));
            Data::Triangle triangle;
            // Relative to the centre, p0 lies to the lower left, p1 to the lower right and p2
            // above, which keeps the corners apart. The small z offsets tilt the triangle.
            triangle.p0 = centre + Vector3(u(random) - 1.0f, u(random) - 1.0f, 0.2f * u(random));
            triangle.p1 = centre + Vector3(u(random) + 1.0f, u(random) - 1.0f, 0.2f * u(random));
            triangle.p2 = centre + Vector3(u(random), u(random) + 1.0f, 0.2f * u(random));
            // Crossing two consecutive edges gives the same vector as crossing the two edges that
            // leave p0, because the difference is parallel to the first edge. Doing it here keeps
            // the cost out of the test that is given its normal.
            triangle.normal = (triangle.p1 - triangle.p0).Cross(triangle.p2 - triangle.p1).Normalize();
            d.aTriangles.push_back(triangle);
        }
        return d;
    }();
    return data;
}

// Each product is the left operand of the next one, so the multiplications depend on each other
// and cannot overlap freely: this times a chain, not independent products.
void EngineMultiply(benchmark::State& state)
{
    const Data& d = GetData();
    for (auto _ : state)
    {
        // Restarting from the identity in each iteration bounds the chain: a translation is at
        // most about 17.3 long, so 4096 of them add up to less than 71,000, far within a float's
        // range.
        Matrix44 product;
        // The product is both an operand and the destination, so SetProduct must give the right
        // result when it overwrites its own left operand.
        for (const Matrix44& m : d.aRigidMatrices)
            product.SetProduct(product, m);
        benchmark::DoNotOptimize(product);
        // Element 0 belongs to the rotation and element 12 to the translation. They are looked at
        // once per 4096 products, so the check adds next to nothing to the time.
        if (!std::isfinite(product.m[0]) || !std::isfinite(product.m[12]))
            state.SkipWithError("the product left the finite range");
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCount);
}

// Takes the matrices in the same order and on the same side as EngineMultiply. The two elements
// tested at the end are that function's elements 0 and 12.
void GlmMultiply(benchmark::State& state)
{
    const Data& d = GetData();
    for (auto _ : state)
    {
        // The single argument fills the diagonal, giving the identity as the start of the chain.
        glm::mat4 product(1.0f);
        for (const glm::mat4& m : d.aGlmRigidMatrices)
            product = product * m;
        benchmark::DoNotOptimize(product);
        if (!std::isfinite(product[0][0]) || !std::isfinite(product[3][0]))
            state.SkipWithError("the product left the finite range");
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCount);
}

// The member pointer is a template argument, so the array is chosen at compile time and one body
// serves both object matrices and projections. SetInverse is not told which kind it receives.
template <std::vector<Matrix44> Data::*kMatrices>
void EngineInvert(benchmark::State& state)
{
    const Data& d = GetData();
    for (auto _ : state)
    {
        for (const Matrix44& m : d.*kMatrices)
        {
            Matrix44 inverse;
            inverse.SetInverse(m);
            // Every inverse is handed over separately. Without this the compiler could drop an
            // inversion whose result nobody reads.
            benchmark::DoNotOptimize(inverse);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCount);
}

// GLM's inverse for affine matrices (glm::affineInverse) or for any (glm::inverse).
template <bool kAffine>
void GlmInvert(benchmark::State& state)
{
    const Data& d = GetData();
    for (auto _ : state)
    {
        // Both operands are const vectors of the same type, so the choice yields a reference and
        // no array is copied.
        for (const glm::mat4& m : kAffine ? d.aGlmMatrices : d.aGlmProjectiveMatrices)
        {
            // affineInverse is only valid with a bottom row of 0, 0, 0, 1, so the flag that picks
            // the function must also pick the array above. It is a constant, so no choice is left
            // at run time.
            glm::mat4 inverse = kAffine ? glm::affineInverse(m) : glm::inverse(m);
            benchmark::DoNotOptimize(inverse);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCount);
}

void EngineTransformPoints(benchmark::State& state)
{
    const Data& d = GetData();
    // Allocated before the timed loop, so that the iterations measure transforms and not memory
    // allocation.
    std::vector<Vector3> out(kCount);
    const Matrix44& m = d.aMatrices[0];
    for (auto _ : state)
    {
        // The two sizes are the strides from one point to the next; sizeof(Vector3) stands for
        // tightly packed arrays.
        m.BatchTransformVector34(kCount, d.aPoints.data(), sizeof(Vector3), out.data(), sizeof(Vector3));
        benchmark::DoNotOptimize(out.data());
        // Makes the compiler assume that all reachable memory is read here. Together with the
        // escaped pointer above, it keeps the writes to out from being removed.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCount);
}

void GlmTransformPoints(benchmark::State& state)
{
    const Data& d = GetData();
    std::vector<glm::vec3> out(kCount);
    const glm::mat4& m = d.aGlmMatrices[0];
    for (auto _ : state)
    {
        // A w of 1 lets the translation take part. The matrix is affine, so the resulting w is 1
        // as well and can be dropped without a divide.
        for (size_t i = 0; i < kCount; ++i)
            out[i] = glm::vec3(m * glm::vec4(d.aGlmPoints[i], 1.0f));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCount);
}

void EngineProjectPoints(benchmark::State& state)
{
    const Data& d = GetData();
    std::vector<Vector3> out(kCount);
    // Combined once before the loop, so each point costs one transform by a full 4x4 matrix
    // instead of two transforms.
    const Matrix44 m = Matrix44().CreatePersp(0.3f, 0.4f, 0.1f, 100.0f) * d.aMatrices[0];
    for (auto _ : state)
    {
        m.BatchTransformVector44(kCount, d.aPoints.data(), sizeof(Vector3), out.data(), sizeof(Vector3));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCount);
}

void GlmProjectPoints(benchmark::State& state)
{
    const Data& d = GetData();
    std::vector<glm::vec3> out(kCount);
    // The values differ from those of the engine's projection, but the loop below does the same
    // arithmetic per point whatever they are, apart from the test for a zero w.
    const glm::mat4 m = glm::frustum(-0.1f, 0.1f, -0.1f, 0.1f, 0.1f, 100.0f) * d.aGlmMatrices[0];
    for (auto _ : state)
    {
        for (size_t i = 0; i < kCount; ++i)
        {
            const glm::vec4 p = m * glm::vec4(d.aGlmPoints[i], 1.0f);
            // The perspective divide: (2, 4, 6) with w = 2 becomes (1, 2, 3). With w = 0 there is
            // no finite result, so the point is kept undivided.
            out[i] = p.w != 0.0f ? glm::vec3(p) / p.w : glm::vec3(p);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCount);
}

// Both sides write the sixteen elements of one matrix per rotation. The engine's matrix
// is made once outside the loop, as callers keep theirs: a new one each time would add
// the identity its constructor writes, which the compiler keeps although every element
// is written again.
void EngineQuaternionToMatrix(benchmark::State& state)
{
    const Data& d = GetData();
    Matrix44 m;
    for (auto _ : state)
    {
        for (size_t i = 0; i < kCount; ++i)
        {
            // The points serve as translations, so one call fills in both the rotation and the
            // last column.
            m.CreateTransfo(d.aPoints[i], d.aRotations[i]);
            benchmark::DoNotOptimize(m);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCount);
}

void GlmQuaternionToMatrix(benchmark::State& state)
{
    const Data& d = GetData();
    for (auto _ : state)
    {
        for (size_t i = 0; i < kCount; ++i)
        {
            glm::mat4 m = glm::mat4_cast(d.aGlmRotations[i]);
            // mat4_cast leaves 0, 0, 0, 1 in the last column; writing the point there gives the
            // matrix a translation, as CreateTransfo does on the engine's side.
            m[3] = glm::vec4(d.aGlmPoints[i], 1.0f);
            benchmark::DoNotOptimize(m);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCount);
}

// Every segment against its own triangle, with the normal computed by the test or
// given by the caller; GLM's test takes a ray origin and direction and is two-sided,
// as the engine's is without culling.
template <bool kNormalGiven>
void EngineRayTriangle(benchmark::State& state)
{
    const Data& d = GetData();
    for (auto _ : state)
    {
        int hits = 0;
        for (size_t i = 0; i < kCount; ++i)
        {
            const Ray3& ray = d.aRays[i];
            const Data::Triangle& t = d.aTriangles[i];
            // Filled in by the test and not read here; the number of hits is the result that keeps
            // the work alive.
            float sqrDist;
            hits += kNormalGiven ? ray.Intersect(t.p0, t.p1, t.p2, t.normal, sqrDist, false)
                                 : ray.Intersect(t.p0, t.p1, t.p2, sqrDist, false);
        }
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCount);
}

void GlmRayTriangle(benchmark::State& state)
{
    const Data& d = GetData();
    struct GlmCase
    {
        glm::vec3 origin, direction, p0, p1, p2;
    };
    // The conversion to GLM types is finished before the timed loop, so only the intersection
    // tests are measured.
    auto toGlm = [](const Vector3& v) { return glm::vec3(v.x, v.y, v.z); };
    std::vector<GlmCase> cases;
    for (size_t i = 0; i < kCount; ++i)
    {
        const Ray3& ray = d.aRays[i];
        const Data::Triangle& t = d.aTriangles[i];
        // The direction is left at the segment's full length, so the distance GLM returns is a
        // fraction of the segment: 0 at the origin, 1 at the end.
        cases.push_back({toGlm(ray.origin), toGlm(ray.end - ray.origin), toGlm(t.p0), toGlm(t.p1), toGlm(t.p2)});
    }
    for (auto _ : state)
    {
        int hits = 0;
        for (const GlmCase& c : cases)
        {
            glm::vec2 barycentric;
            float distance;
            // The limit turns GLM's ray test into a segment test. With this data a hit lies
            // between 0.3 and 0.7, as (3 - 1.2) / 6 = 0.3. On a miss the distance is not read.
            hits += glm::intersectRayTriangle(c.origin, c.direction, c.p0, c.p1, c.p2, barycentric, distance) && distance <= 1.0f;
        }
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCount);
}

// The benchmark names in RegisterAll spell this number out, so a change here needs a change there.
constexpr size_t kNodeCount = 1000;

// A random tree: every node below an earlier one, the root first.
struct Hierarchy
{
    // Held by pointer so that a node keeps its address while the vector grows: SetParent is given
    // the plain addresses of earlier nodes.
    std::vector<std::unique_ptr<Transform>> aNodes;
    // Index of each node's parent, always smaller than the node's own; -1 for the root.
    std::vector<int> aParents;
    std::vector<Vector3> aTranslations, aScales;
    std::vector<Quaternion> aRotations;

    Hierarchy()
    {
        std::mt19937 random(2);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        for (size_t i = 0; i < kNodeCount; ++i)
        {
            // The remainder lies between 0 and i - 1, so node 1 always hangs below node 0. The
            // root is handled apart, which also avoids a remainder by zero. One forward pass
            // therefore meets every parent before its children.
            aParents.push_back(i == 0 ? -1 : int(random() % i));
            aTranslations.emplace_back(u(random), u(random), u(random));
            // Factors stay between 0.8 and 1.2, so no scale comes near zero and the matrices
            // remain invertible.
            aScales.emplace_back(1.0f + 0.2f * u(random), 1.0f + 0.2f * u(random), 1.0f + 0.2f * u(random));
            Quaternion q(u(random), u(random), u(random), 2.0f);
            aRotations.push_back(q.Normalize());
            auto node = std::make_unique<Transform>();
            node->SetTranslation(aTranslations.back(), Transform::kParentSpace);
            node->SetRotation(aRotations.back(), Transform::kParentSpace);
            node->SetScale(aScales.back());
            if (i > 0)
                node->SetParent(aNodes[size_t(aParents.back())].get(), false);
            aNodes.push_back(std::move(node));
        }
    }
};

void EngineHierarchyUpdate(benchmark::State& state)
{
    Hierarchy hierarchy;
    for (auto _ : state)
    {
        // Moves the root a little in every iteration; without a change there would be no new
        // global matrices to compute. The steps add up, 1000 iterations moving it by about one
        // unit.
        hierarchy.aNodes[0]->Translate(Vector3(0.001f, 0.0f, 0.0f), Transform::kParentSpace);
        // Runs parent-first, and a node that already reports itself up to date is passed over.
        for (auto& node : hierarchy.aNodes)
            if (!node->IsUpToDate())
                node->Update();
        benchmark::DoNotOptimize(hierarchy.aNodes.back()->GetGlobalMatrix());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kNodeCount);
}

// The straightforward version: local matrix from the parts, world = parent * local,
// and its inverse, for every node in parent-first order.
void GlmHierarchyUpdate(benchmark::State& state)
{
    // The fixed seed gives the same tree and the same parts as in EngineHierarchyUpdate. Only the
    // arrays are used here, not the Transform nodes.
    const Hierarchy hierarchy;
    std::vector<glm::vec3> translations;
    for (const Vector3& t : hierarchy.aTranslations)
        translations.emplace_back(t.x, t.y, t.z);
    std::vector<glm::mat4> world(kNodeCount), inverse(kNodeCount);
    for (auto _ : state)
    {
        translations[0].x += 0.001f;
        for (size_t i = 0; i < kNodeCount; ++i)
        {
            const Quaternion& q = hierarchy.aRotations[i];
            const Vector3& s = hierarchy.aScales[i];
            // Read from the right: scale first, then rotation, then translation. The conjugate of
            // a unit quaternion is the opposite rotation, so its matrix is the transpose of the
            // one mat4_cast would give for q itself.
            const glm::mat4 local = glm::scale(glm::translate(glm::mat4(1.0f), translations[i]) *
                                                   glm::mat4_cast(glm::conjugate(glm::quat(q.w, q.x, q.y, q.z))),
                                               glm::vec3(s.x, s.y, s.z));
            // The parent's index is smaller, so its world matrix was already renewed in this
            // iteration. In another order a child would use the matrix from the iteration before.
            world[i] = hierarchy.aParents[i] < 0 ? local : world[size_t(hierarchy.aParents[i])] * local;
            inverse[i] = glm::inverse(world[i]);
        }
        benchmark::DoNotOptimize(inverse.back());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kNodeCount);
}

// Also written out as 1e5 in the benchmark names in RegisterAll.
constexpr size_t kBoxCount = 100000;

// Each culling benchmark builds its own scene, and the fixed seed makes the two equal.
struct CullingScene
{
    Matrix44 view, projection;
    std::vector<Box> aBoxes;

    CullingScene()
    {
        std::mt19937 random(3);
        std::uniform_real_distribution<float> u(-50.0f, 50.0f), size(0.1f, 3.0f);
        for (size_t i = 0; i < kBoxCount; ++i)
        {
            const Vector3 corner(u(random), u(random), u(random));
            // The sizes added are at least 0.1, so the second corner is greater than the first on
            // every axis, as the minimum and maximum of a box must be.
            aBoxes.emplace_back(corner, corner + Vector3(size(random), size(random), size(random)));
        }
        projection.CreatePersp(0.45f, 0.6f, 0.5f, 80.0f);
        // This first places the camera in the world; the inversion that follows turns it into the
        // matrix from world to camera space, which a view matrix has to be.
        view = Matrix44().CreateTransfo(Vector3(0, 0, 20), Quaternion().SetAxisAngle(Vector3(0, 1, 0), 0.3f));
        view.Invert();
    }
};

void EngineFrustumCulling(benchmark::State& state)
{
    const CullingScene scene;
    Frustum frustum;
    // Done once before the loop, as the planes are on the GLM side, so only the box tests are
    // timed.
    frustum.Setup(scene.view, scene.projection);
    for (auto _ : state)
    {
        size_t visible = 0;
        for (const Box& box : scene.aBoxes)
            visible += frustum.IntersectFast(box);
        benchmark::DoNotOptimize(visible);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBoxCount);
}

// The same test with GLM: planes from the rows of the clip matrix, a box is out when
// its eight corners are all behind one plane.
void GlmFrustumCulling(benchmark::State& state)
{
    const CullingScene scene;
    glm::mat4 clip;
    // Goes from world space straight to clip space, so the planes taken from it are in world space
    // and the boxes can be tested untransformed.
    const Matrix44 m = scene.projection * scene.view;
    for (int k = 0; k < 16; ++k)
        clip[k / 4][k % 4] = m.m[k];
    // GLM's index selects a column; after transposing, rows[i] is row i of the clip matrix.
    const glm::mat4 rows = glm::transpose(clip);
    // A point is inside when x, y and z each lie between -w and w. For x <= w the plane is row 3
    // minus row 0: a point with clip x = 3 and w = 2 gives -1 and is outside.
    glm::vec4 planes[6] = {rows[3] - rows[0], rows[3] + rows[0], rows[3] + rows[1],
                           rows[3] - rows[1], rows[3] - rows[2], rows[3] + rows[2]};
    // Scales each normal to length 1, which makes the dot product a distance. The test below reads
    // only its sign, and dividing by a positive length does not change that.
    for (glm::vec4& plane : planes)
        plane /= glm::length(glm::vec3(plane));
    std::vector<std::pair<glm::vec3, glm::vec3>> boxes;
    for (const Box& box : scene.aBoxes)
        boxes.emplace_back(glm::vec3(box.min.x, box.min.y, box.min.z), glm::vec3(box.max.x, box.max.y, box.max.z));
    for (auto _ : state)
    {
        size_t visible = 0;
        for (const auto& [low, high] : boxes)
        {
            bool in = true;
            for (const glm::vec4& plane : planes)
            {
                bool any = false;
                // The three bits of the counter pick low or high for x, y and z: corner 5, binary
                // 101, is high x, low y, high z. The loop stops at the first corner in front of
                // the plane.
                for (int corner = 0; corner < 8 && !any; ++corner)
                {
                    const glm::vec4 p(corner & 1 ? high.x : low.x, corner & 2 ? high.y : low.y, corner & 4 ? high.z : low.z, 1.0f);
                    any = glm::dot(plane, p) > 0.0f;
                }
                // One plane with no corner in front is enough to reject the box. The reverse is
                // not exact: a box outside the frustum near an edge can have a corner in front of
                // each plane and still count as visible.
                if (!any)
                {
                    in = false;
                    break;
                }
            }
            visible += in;
        }
        benchmark::DoNotOptimize(visible);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBoxCount);
}

std::vector<QuarrionBench::Comparison> RegisterAll()
{
    std::vector<QuarrionBench::Comparison> comparisons;
    // Registers both functions and records the pair under the same two names, so the names in the
    // comparison list match registered benchmarks.
    auto add = [&](const char* ours, void (*oursFunction)(benchmark::State&), const char* reference,
                   void (*referenceFunction)(benchmark::State&)) {
        benchmark::RegisterBenchmark(ours, oursFunction);
        benchmark::RegisterBenchmark(reference, referenceFunction);
        comparisons.push_back({ours, reference});
    };
    add("Matrix44 multiply", EngineMultiply, "glm mat4 multiply", GlmMultiply);
    // Like for like: the engine takes its affine path on object matrices, as
    // glm::affineInverse does, and its general elimination on projections.
    add("Matrix44 invert, affine", EngineInvert<&Data::aMatrices>, "glm affineInverse", GlmInvert<true>);
    add("Matrix44 invert, projective", EngineInvert<&Data::aProjectiveMatrices>, "glm inverse", GlmInvert<false>);
    add("Matrix44 batch transform 34", EngineTransformPoints, "glm mat4 * vec4(p, 1)", GlmTransformPoints);
    add("Matrix44 batch transform 44", EngineProjectPoints, "glm project and divide", GlmProjectPoints);
    add("quaternion to matrix", EngineQuaternionToMatrix, "glm mat4_cast", GlmQuaternionToMatrix);
    // One reference for both forms of the engine's test: every benchmark has a name of its own.
    add("Ray3 triangle, normal computed", EngineRayTriangle<false>, "glm intersectRayTriangle", GlmRayTriangle);
    // Registered directly because add would register the GLM benchmark a second time; only the
    // pair of names is added to the list.
    benchmark::RegisterBenchmark("Ray3 triangle, normal given", EngineRayTriangle<true>);
    comparisons.push_back({"Ray3 triangle, normal given", "glm intersectRayTriangle"});
    add("Transform update, 1000 nodes", EngineHierarchyUpdate, "glm world and inverse, 1000 nodes", GlmHierarchyUpdate);
    add("Frustum IntersectFast, 1e5 boxes", EngineFrustumCulling, "glm plane and corner test, 1e5 boxes", GlmFrustumCulling);
    return comparisons;
}
} // namespace

int main(int argc, char** argv)
{
    // The argument is evaluated before the call begins, so every benchmark is registered by the
    // time RunComparisons runs.
    return QuarrionBench::RunComparisons(argc, argv, RegisterAll());
}
