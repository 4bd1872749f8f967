// Physics stepping: 1,000 spheres dropped in a loose block onto a floor, simulated for
// one second in frames of 1/60 s. The engine side is a scene whose objects carry
// dynamics controllers, over a collider object whose mesh is a grid of 40 x 40 cells,
// two triangles each; the reference side builds the same world with raw ODE calls
// (same world settings, hash space, triangle mesh, bodies, masses, contact surface,
// QuickStep with 10 iterations in fixed steps of 1/120 s) and reads every body's
// position and rotation after each frame, as a game must to draw it. ODE's memory
// hooks are process-wide, so both sides allocate through the engine's. Both sides start
// from the same layout in each iteration; the reported time is ours, the "ratio"
// counter is raw ODE time / engine time (above 1: the engine is faster).
#include "Bench/Compare.h"
#include "EngineCore/HighLevel/Dynamics/DYNController.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneDynamicsManager.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <ode/ode.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

using namespace Quarrion::EngineCore;

namespace
{
constexpr int kSide = 10; // bodies per row, rows per layer, layers
constexpr int kBodyCount = kSide * kSide * kSide;
constexpr float kRadius = 0.5f;
constexpr float kSpacing = 1.25f;
constexpr int kFloorCells = 40;
constexpr float kFloorSize = 40.0f;
constexpr int kFrames = 60;
constexpr float kFrameTime = 1.0f / 60.0f;
constexpr float kStep = SceneDynamicsManager::kDefaultFixedTimeStep;
constexpr int kStepsPerFrame = 2;

// Body centres: a block of kSide^3 on a slightly shifted grid, so that the columns
// tumble rather than stand.
std::vector<Vector3> BodyPositions()
{
    std::vector<Vector3> positions;
    uint32_t x = 2463534242u;
    auto jitter = [&x] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return (float(x % 1000) / 1000.0f - 0.5f) * 0.2f;
    };
    const float start = -0.5f * kSpacing * (kSide - 1);
    for (int layer = 0; layer < kSide; ++layer)
        for (int row = 0; row < kSide; ++row)
            for (int column = 0; column < kSide; ++column)
                positions.push_back(Vector3(start + column * kSpacing + jitter(), 1.0f + layer * kSpacing,
                                            start + row * kSpacing + jitter()));
    return positions;
}

// The floor's triangles: vertices of a (kFloorCells + 1)^2 grid at y = 0 and two
// triangles per cell facing up.
void FloorTriangles(std::vector<Vector3>& vertices, std::vector<uint32_t>& indices)
{
    const float cell = kFloorSize / kFloorCells;
    const float start = -0.5f * kFloorSize;
    const int side = kFloorCells + 1;
    for (int r = 0; r < side; ++r)
        for (int k = 0; k < side; ++k)
            vertices.push_back(Vector3(start + k * cell, 0.0f, start + r * cell));
    for (int r = 0; r < kFloorCells; ++r)
        for (int k = 0; k < kFloorCells; ++k)
        {
            const uint32_t v = uint32_t(r * side + k);
            for (uint32_t index : {v, v + side, v + side + 1, v, v + side + 1, v + 1})
                indices.push_back(index);
        }
}

// The engine side: a scene with the floor as a collider object and one sphere
// controller per body, as scripts would make them (damping off, like the reference).
struct EngineWorld
{
    Scene* pScene = nullptr;
    GFXMesh* pFloorMesh = nullptr;
    std::vector<Object*> aObjects;

    EngineWorld(const std::vector<Vector3>& positions, const std::vector<Vector3>& vertices,
                const std::vector<uint32_t>& indices)
    {
        ObjectFactory* factory = Kernel::GetInstance()->GetObjectFactory();
        pScene = new Scene();
        pFloorMesh = new GFXMesh();
        GFXMeshSubset* subset = pFloorMesh->CreateSubset();
        GFXVertexBuffer* vb = nullptr;
        GFXVertexBuffer::Create(GFXVertexBuffer::kVertexFormatPositionNormalTexture, GFXVertexBuffer::kUsageStatic,
                                uint32_t(vertices.size()), &vb);
        vb->Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, GFXVertexBuffer::kLockOptionNone);
        for (size_t i = 0; i < vertices.size(); ++i)
            std::memcpy(vb->GetLockedData() + i * vb->GetStride() + vb->GetPositionOffset(), &vertices[i],
                        sizeof(Vector3));
        vb->Unlock();
        subset->SetVB(vb);
        vb->Release();
        GFXIndexBuffer* ib = nullptr;
        GFXIndexBuffer::Create(4, GFXVertexBuffer::kUsageStatic, uint32_t(indices.size()), &ib);
        ib->Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, GFXVertexBuffer::kLockOptionNone);
        std::memcpy(ib->GetLockedData(), indices.data(), indices.size() * sizeof(uint32_t));
        ib->Unlock();
        subset->SetIB(ib);
        ib->Release();
        Object* floor = factory->CreateObject(Object::kTypeShape | Object::kTypeCollider, 0);
        floor->GetShapeAttributes()->CreateMeshInstance(pFloorMesh);
        pScene->AddObject(floor);
        aObjects.push_back(floor);
        for (const Vector3& position : positions)
        {
            Object* object = factory->CreateObject(0u, 0);
            object->GetTransform().SetTranslation(position, Transform::kParentSpace);
            object->CreateDYNController();
            DYNController* controller = object->GetDYNController();
            controller->CreateSphereBody(kRadius);
            controller->SetMass(1.0f);
            controller->EnableDynamics(true);
            controller->EnableCollisions(true);
            controller->SetLinearDamping(Vector3());
            controller->SetAngularDamping(Vector3());
            pScene->AddObject(object);
            aObjects.push_back(object);
        }
    }
    ~EngineWorld()
    {
        for (Object* object : aObjects)
            object->Release();
        pScene->Release();
        pFloorMesh->Release();
    }
    void Run()
    {
        SceneDynamicsManager* manager = pScene->GetDynamicsManager();
        for (int frame = 0; frame < kFrames; ++frame)
            manager->RunOneFrame(kFrameTime);
    }
    float Height() const { return aObjects.back()->ComputeGlobalTranslation().y; }
};

// The reference side: the same world in raw ODE calls.
struct RawWorld
{
    dWorldID pWorld = nullptr;
    dSpaceID pSpace = nullptr;
    dJointGroupID pContacts = nullptr;
    dTriMeshDataID pFloorData = nullptr;
    dGeomID pFloor = nullptr;
    std::vector<dBodyID> aBodies;
    std::vector<float> aVertices;
    std::vector<int32_t> aIndices;
    // What a game reads back after each frame: every body's position and rotation.
    std::vector<dReal> aTransforms;

    RawWorld(const std::vector<Vector3>& positions, const std::vector<Vector3>& vertices,
             const std::vector<uint32_t>& indices)
    {
        pWorld = dWorldCreate();
        dWorldSetContactSurfaceLayer(pWorld, 0.001);
        dWorldSetGravity(pWorld, 0, -9.81, 0);
        dWorldSetAutoDisableLinearThreshold(pWorld, 0.01);
        dWorldSetAutoDisableAngularThreshold(pWorld, 0.01);
        dWorldSetAutoDisableTime(pWorld, 0.1);
        dWorldSetAutoDisableSteps(pWorld, 0);
        dWorldSetQuickStepNumIterations(pWorld, 10);
        pSpace = dHashSpaceCreate(nullptr);
        pContacts = dJointGroupCreate(0);
        for (const Vector3& v : vertices)
            aVertices.insert(aVertices.end(), {v.x, v.y, v.z});
        aIndices.assign(indices.begin(), indices.end());
        pFloorData = dGeomTriMeshDataCreate();
        dGeomTriMeshDataBuildSingle(pFloorData, aVertices.data(), 3 * sizeof(float), int(vertices.size()),
                                    aIndices.data(), int(aIndices.size()), 3 * sizeof(int32_t));
        pFloor = dCreateTriMesh(pSpace, pFloorData, nullptr, nullptr, nullptr);
        for (const Vector3& position : positions)
        {
            dBodyID body = dBodyCreate(pWorld);
            dBodySetPosition(body, position.x, position.y, position.z);
            dMass mass;
            dMassSetSphereTotal(&mass, 1.0, kRadius);
            dBodySetMass(body, &mass);
            dGeomSetBody(dCreateSphere(pSpace, kRadius), body);
            aBodies.push_back(body);
        }
        aTransforms.resize(aBodies.size() * 7);
    }
    ~RawWorld()
    {
        dJointGroupDestroy(pContacts);
        dGeomTriMeshClearTCCache(pFloor);
        dSpaceDestroy(pSpace);
        dGeomTriMeshDataDestroy(pFloorData);
        dWorldDestroy(pWorld);
    }
    static void NearCallback(void* data, dGeomID g1, dGeomID g2)
    {
        RawWorld* world = static_cast<RawWorld*>(data);
        dBodyID b1 = dGeomGetBody(g1);
        dBodyID b2 = dGeomGetBody(g2);
        if (!b1 && !b2)
            return;
        dContactGeom contacts[16];
        const int count = dCollide(g1, g2, 16, contacts, sizeof(dContactGeom));
        for (int i = 0; i < count; ++i)
        {
            dContact contact{};
            contact.surface.mode = dContactBounce | dContactSoftCFM | dContactApprox1;
            contact.surface.mu = 1.0;
            contact.surface.soft_cfm = 1e-5;
            contact.geom = contacts[i];
            dJointAttach(dJointCreateContact(world->pWorld, world->pContacts, &contact), b1, b2);
        }
    }
    void Run()
    {
        for (int frame = 0; frame < kFrames; ++frame)
        {
            for (int step = 0; step < kStepsPerFrame; ++step)
            {
                dSpaceCollide(pSpace, this, NearCallback);
                dWorldQuickStep(pWorld, kStep);
                dJointGroupEmpty(pContacts);
            }
            for (size_t i = 0; i < aBodies.size(); ++i)
            {
                std::memcpy(&aTransforms[7 * i], dBodyGetPosition(aBodies[i]), 3 * sizeof(dReal));
                std::memcpy(&aTransforms[7 * i + 3], dBodyGetQuaternion(aBodies[i]), 4 * sizeof(dReal));
            }
        }
    }
    float Height() const { return float(aTransforms[7 * (aBodies.size() - 1) + 1]); }
};

void StepThousandBodiesOnColliderFloor(benchmark::State& state)
{
    static bool started = Kernel::GetInstance()->Init(Kernel::kModePlayer);
    if (!started)
    {
        state.SkipWithError("the kernel did not start");
        return;
    }
    const std::vector<Vector3> positions = BodyPositions();
    std::vector<Vector3> vertices;
    std::vector<uint32_t> indices;
    FloorTriangles(vertices, indices);

    using Clock = std::chrono::steady_clock;
    double oursSeconds = 0.0;
    double referenceSeconds = 0.0;
    float oursHeight = 0.0f;
    float referenceHeight = 0.0f;
    // The sides take turns at going first, so that neither always meets the caches
    // and the allocator as the other left them.
    bool engineFirst = true;
    for (auto _ : state)
    {
        double ours = 0.0;
        double reference = 0.0;
        auto runEngine = [&] {
            EngineWorld world(positions, vertices, indices);
            const Clock::time_point start = Clock::now();
            world.Run();
            ours = std::chrono::duration<double>(Clock::now() - start).count();
            oursHeight = world.Height();
        };
        auto runReference = [&] {
            RawWorld world(positions, vertices, indices);
            const Clock::time_point start = Clock::now();
            world.Run();
            reference = std::chrono::duration<double>(Clock::now() - start).count();
            referenceHeight = world.Height();
        };
        if (engineFirst)
        {
            runEngine();
            runReference();
        }
        else
        {
            runReference();
            runEngine();
        }
        engineFirst = !engineFirst;
        oursSeconds += ours;
        referenceSeconds += reference;
        state.SetIterationTime(ours);
    }
    state.counters["ours_ms"] = oursSeconds * 1e3 / double(state.iterations());
    state.counters["ode_ms"] = referenceSeconds * 1e3 / double(state.iterations());
    state.counters["ratio"] = oursSeconds > 0.0 ? referenceSeconds / oursSeconds : 0.0;
    // Where the last body ended on each side: the two worlds must have done the same
    // work, so their piles stand about as high.
    state.counters["ours_top_y"] = oursHeight;
    state.counters["ode_top_y"] = referenceHeight;
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames * kStepsPerFrame * kBodyCount);
}

BENCHMARK(StepThousandBodiesOnColliderFloor)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(8);
} // namespace

int main(int argc, char** argv)
{
    return QuarrionBench::RunComparisons(argc, argv, {});
}
