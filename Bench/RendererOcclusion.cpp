// One query cycle of 1,000 boxes per frame: RendererOcclusionManager collecting the last
// cycle's results without waiting and submitting the new queries (the unit box drawn
// onto each object's world box through the device), against raw GL polling the same
// number of queries and issuing them on the same boxes with the fixed pipeline, colour
// writes off and depth test on. Both run on Mesa's llvmpipe and end with glFinish.
#include "Bench/Compare.h"
#include "Bench/OffscreenDevice.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Rendering/RendererOcclusionManager.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Transform.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cstdio>
#include <vector>

using namespace Quarrion::EngineCore;

namespace
{
// The boxes form a grid of 40 columns and 25 rows; the same count sizes the raw side's array of
// query names.
constexpr int kBoxes = 1000;

Scene* pScene = nullptr;
GFXMesh* pMesh = nullptr;
std::vector<Object*> aObjects;
// Both sides load these two matrices, so a box covers the same pixels whichever side draws it.
Matrix44 mView;
Matrix44 mProjection;

bool MakeScene()
{
    Kernel* kernel = Kernel::GetInstance();
    pScene = kernel->GetSceneFactory()->CreatePersistantScene(String("Bench"));
    pMesh = static_cast<GFXMesh*>(kernel->GetResourceFactory()->CreateTemporaryResource(Resource::kTypeMesh));
    GFXMeshSubset* subset = pMesh ? pMesh->CreateSubset() : nullptr;
    if (!pScene || !subset ||
        !GFXMeshGenerator::GetInstance()->GenerateBox(subset, Vector3(0.6f, 0.6f, 0.6f), Vector3(0.0f, 0.0f, 0.0f)))
        return false;
    // Bounds are built from the inside out: the subset's box, then the mesh's volumes, then each
    // object's box in the loop below. RawGL later reads those object boxes, so they must be final
    // before the benchmarks start.
    subset->ComputeBoundingBox();
    pMesh->ComputeBoundingVolumes();
    for (int i = 0; i < kBoxes; ++i)
    {
        Object* object = pScene->CreateObject(Object::kTypeShape);
        if (!object || !object->GetShapeAttributes()->CreateMeshInstance(pMesh))
            return false;
        // Spaces the centres one unit apart, x from -19.5 to 19.5 and y from -12.5 to 11.5, with z
        // cycling through 0 to -4. Box 87 is in column 7, row 2, at (-12.5, -10.5, -2).
        const Vector3 centre(float(i % 40) - 19.5f, float(i / 40) - 12.5f, -float(i % 5));
        object->GetTransform().SetTranslation(centre, Transform::kParentSpace);
        // The transform is updated before the bounding box so that the box is taken at the new
        // position.
        object->Update(true);
        object->UpdateBoundingBox();
        aObjects.push_back(object);
    }
    mProjection.CreatePersp(1.0f, 1.0f, 0.1f, 1000.0f);
    mView.SetIdentity();
    // Element 14 is the z translation of a column-major matrix. It moves the scene 40 units away
    // from the eye, so the box centres lie 40 to 44 units in front of it.
    mView.m[14] = -40.0f;
    return true;
}

// Sets up the state that RawGL sets by hand: colour writes off, depth test on, depth writes off.
// Since the boxes write no depth, they can't hide one another, and a query's result doesn't depend
// on the order of submission.
void BeginCycle(GFXDevice* device)
{
    device->BeginScene(true);
    device->SetViewMatrix(&mView, nullptr);
    device->SetProjMatrix(&mProjection);
    device->SetColorBufferAcces(false);
    device->SetDepthBufferAcces(true, false);
}

void OcclusionManager(benchmark::State& state)
{
    GFXDevice* device = Kernel::GetInstance()->GetGFXDevice();
    RendererOcclusionManager* manager = Kernel::GetInstance()->GetMainRenderer()->GetOcclusionManager();
    for (auto _ : state)
    {
        BeginCycle(device);
        // Results of the last cycle are collected before new queries are submitted, the same order
        // as in RawGL.
        manager->CollectResults();
        manager->AddOccluder(nullptr);
        for (Object* object : aObjects)
            manager->AddQuery(object);
        manager->SubmitQueries();
        // Turns colour and depth writes back on before the scene ends, so the next frame starts
        // with both enabled.
        device->SetColorBufferAcces(true);
        device->SetDepthBufferAcces(true, true);
        device->EndScene();
        glDriver.glFinish();
    }
}

// The unit box as 36 positions, not indexed, in a buffer of its own.
GLuint MakeRawBox()
{
    // The corners lie at half a unit from the origin, so scaling by a box's extents and moving to
    // its centre fits the cube exactly onto that box.
    static const float kCorners[8][3] = {{-0.5f, -0.5f, -0.5f}, {0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, -0.5f},
                                         {-0.5f, 0.5f, -0.5f},  {-0.5f, -0.5f, 0.5f}, {0.5f, -0.5f, 0.5f},
                                         {0.5f, 0.5f, 0.5f},    {-0.5f, 0.5f, 0.5f}};
    static const int kFaces[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                                      {3, 6, 2}, {3, 7, 6}, {0, 4, 7}, {0, 7, 3}, {1, 2, 6}, {1, 6, 5}};
    // Twelve triangles of three corners expand to 36 positions, 108 floats, matching the 36
    // vertices passed to glDrawArrays.
    std::vector<float> positions;
    for (const auto& face : kFaces)
        for (int corner : face)
            positions.insert(positions.end(), kCorners[corner], kCorners[corner] + 3);
    GLuint buffer = 0;
    glDriver.glGenBuffersARB(1, &buffer);
    glDriver.glBindBufferARB(GL_ARRAY_BUFFER_ARB, buffer);
    glDriver.glBufferDataARB(GL_ARRAY_BUFFER_ARB, GLsizeiptrARB(positions.size() * sizeof(float)), positions.data(),
                             GL_STATIC_DRAW_ARB);
    // Unbinds the buffer, since while one is bound GL reads vertex pointers as offsets into it.
    glDriver.glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    return buffer;
}

void RawGL(benchmark::State& state)
{
    GFXDevice* device = Kernel::GetInstance()->GetGFXDevice();
    // Runs an empty frame through the device and resets its context before the raw calls, which
    // change GL state without going through the device.
    device->BeginScene(true);
    device->EndScene();
    GFXDeviceContext::GetCurrent()->Reset();
    const GLuint box = MakeRawBox();
    std::vector<GLuint> queries(kBoxes);
    glDriver.glGenQueriesARB(kBoxes, queries.data());
    // Stays false during the first iteration. The names from glGenQueriesARB become query objects
    // when first begun, and asking for the result of one before that is a GL error.
    bool issued = false;
    for (auto _ : state)
    {
        // glClear obeys the colour and depth write masks, so it depends on both being restored at
        // the end of the previous iteration; with them off it would clear nothing.
        glDriver.glClear(GL_DEPTH_BUFFER_BIT | GL_COLOR_BUFFER_BIT);
        // The last cycle's results, polled without waiting.
        if (issued)
            for (GLuint query : queries)
            {
                GLuint available = 0;
                glDriver.glGetQueryObjectuivARB(query, GL_QUERY_RESULT_AVAILABLE_ARB, &available);
                // Reading the result of an unfinished query would block, so polling stops at the
                // first one that isn't ready. The queries were issued in this order, so the later
                // ones are newer still.
                if (!available)
                    break;
                GLuint samples = 0;
                glDriver.glGetQueryObjectuivARB(query, GL_QUERY_RESULT_ARB, &samples);
                // Keeps the compiler from discarding the value that was read, as nothing else uses
                // it.
                benchmark::DoNotOptimize(samples);
            }
        glDriver.glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        glDriver.glEnable(GL_DEPTH_TEST);
        glDriver.glDepthMask(GL_FALSE);
        // With culling off, both the near and the far faces of a box are drawn, whatever their
        // winding.
        glDriver.glDisable(GL_CULL_FACE);
        glDriver.glMatrixMode(GL_PROJECTION);
        glDriver.glLoadMatrixf(mProjection.m);
        glDriver.glBindBufferARB(GL_ARRAY_BUFFER_ARB, box);
        // The null pointer means byte 0 of the bound buffer, so the bind above must come first.
        // The stride of 12 is three tightly packed floats.
        glDriver.glVertexPointer(3, GL_FLOAT, 12, nullptr);
        glDriver.glEnableClientState(GL_VERTEX_ARRAY);
        // Selected once for the whole loop, where each matrix call then works on the modelview
        // matrix.
        glDriver.glMatrixMode(GL_MODELVIEW);
        for (int i = 0; i < kBoxes; ++i)
        {
            const Box& bounds = aObjects[size_t(i)]->GetBoundingBox();
            const Vector3 centre = bounds.GetCenter();
            // Scales the unit cube by the box's extents and moves it to the box's centre. For a
            // box from x = 2 to 3 the scale is 1 and the centre 2.5, so corners at -0.5 and 0.5
            // land on 2 and 3. The elements not written here keep what the Matrix44 constructor
            // gives them.
            Matrix44 model;
            model.m[0] = bounds.max.x - bounds.min.x;
            model.m[5] = bounds.max.y - bounds.min.y;
            model.m[10] = bounds.max.z - bounds.min.z;
            model.m[12] = centre.x;
            model.m[13] = centre.y;
            model.m[14] = centre.z;
            // Reloading the view discards the previous box's product. glMultMatrixf multiplies on
            // the right, so a vertex goes through the model matrix first and the view second.
            glDriver.glLoadMatrixf(mView.m);
            glDriver.glMultMatrixf(model.m);
            // GL allows one active query per target, so each must end before the next begins.
            glDriver.glBeginQueryARB(GL_SAMPLES_PASSED_ARB, queries[size_t(i)]);
            glDriver.glDrawArrays(GL_TRIANGLES, 0, 36);
            glDriver.glEndQueryARB(GL_SAMPLES_PASSED_ARB);
        }
        glDriver.glDisableClientState(GL_VERTEX_ARRAY);
        glDriver.glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
        // Both write masks go back on here, as the glClear at the top of the next iteration needs
        // them.
        glDriver.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDriver.glDepthMask(GL_TRUE);
        glDriver.glDisable(GL_DEPTH_TEST);
        glDriver.glFinish();
        issued = true;
    }
    // The names are reused throughout the loop and freed once, after timing has ended.
    glDriver.glDeleteQueriesARB(kBoxes, queries.data());
    glDriver.glDeleteBuffersARB(1, &box);
}
} // namespace

int main(int argc, char** argv)
{
    QuarrionBench::KeepFreedMemory();
    Kernel* kernel = Kernel::GetInstance();
    // The occlusion query capability is read after the device has been opened, and MakeScene runs
    // last, once the kernel and renderer are known to be there.
    if (!kernel->Init(Kernel::kModePlayer) || !QuarrionBench::OpenOffscreenDevice(*kernel->GetGFXDevice(), 256, 256) ||
        !kernel->GetGFXDevice()->GetCaps().bOcclusionQuery || !kernel->GetMainRenderer() || !MakeScene())
    {
        std::fprintf(stderr, "No GL device with occlusion queries\n");
        return 1;
    }
    benchmark::RegisterBenchmark("RendererOcclusionManager 1000 boxes", OcclusionManager)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Raw GL queries 1000 boxes", RawGL)->Unit(benchmark::kMillisecond);
    const int result = QuarrionBench::RunComparisons(
        argc, argv, {{"RendererOcclusionManager 1000 boxes", "Raw GL queries 1000 boxes"}});
    // aObjects still holds plain pointers to these objects, so nothing may use it from here on.
    // The scene and mesh are released before the kernel shuts down.
    pScene->RemoveAllObjects();
    pScene->Release();
    pMesh->Release();
    kernel->Shutdown();
    return result;
}
