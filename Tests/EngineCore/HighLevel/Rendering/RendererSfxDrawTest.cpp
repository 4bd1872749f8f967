// The effect objects' drawing: all trails first, then the particle systems, each kind
// skipped alone when its bracket cannot begin.
#include "EngineCore/HighLevel/Rendering/RendererTestSupport.h"

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSfxAttributes.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrail.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrailInstance.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

// These tests build effect objects with a running particle system or a trail, draw them, and check
// the order of the GL draws, the render lists and the device state left behind. A first frame
// fills the renderer's lists; the draw-order tests then record a second one and reduce its calls
// to "trail" or "particles" with DrawKinds. The helpers put the resources they create in
// aResources.
class RendererSfxDraw : public RendererDrawFixture
{
protected:
    // An effect object at position with one running particle system; objectSpace
    // gives the system the object-transform flag.
    Object* Particles(const Vector3& position, bool objectSpace, uint8_t priority)
    {
        auto* system = static_cast<GFXParticleSystem*>(
            oKernel.GetResourceFactory()->CreateTemporaryResource(Resource::kTypeParticleSystem));
        // EXPECT and not ASSERT, since a fatal gtest assertion can't be used in a function that
        // returns a value.
        EXPECT_NE(system, nullptr);
        aResources.push_back(system);
        // The loop below reads the particle count straight after each RunOneFrame, so the update
        // has to be finished by then.
        system->SetSystemUseSynchronousUpdate(true);
        system->SetSystemUseObjectTransform(objectSpace);
        system->SetParticleMaxCount(8);
        system->SetParticleInitialyAlive(1.0f);
        system->SetParticleLifeTime(1.0f);
        system->SetPriority(priority);
        Object* object = Create(Object::kTypeSfx);
        Place(object, position);
        GFXParticleSystemInstance* emitter = object->GetSfxAttributes()->CreateParticleEmitter(system);
        EXPECT_NE(emitter, nullptr);
        emitter->Play();
        // Steps until there is something to draw, since the tests count this system's draws. Ten
        // steps of 0.05 add up to 0.5, half the particle lifetime of 1, so the first particles do
        // not expire during the wait.
        for (int i = 0; i < 10 && emitter->GetDrawnParticleCount() == 0; ++i)
            emitter->RunOneFrame(0.05f, pScene);
        EXPECT_NE(emitter->GetDrawnParticleCount(), 0u);
        return object;
    }
    // An effect object at position with one trail of two segments.
    Object* Trail(const Vector3& position)
    {
        auto* trail = static_cast<GFXPolygonTrail*>(
            oKernel.GetResourceFactory()->CreateTemporaryResource(Resource::kTypePolygonTrail));
        EXPECT_NE(trail, nullptr);
        aResources.push_back(trail);
        Object* object = Create(Object::kTypeSfx);
        Place(object, position);
        GFXPolygonTrailInstance* instance = object->GetSfxAttributes()->CreatePolygonTrail(trail);
        EXPECT_NE(instance, nullptr);
        EXPECT_TRUE(instance->SetMaxSegmentCount(8));
        // Each segment is an upright edge one unit high, the second one unit further along X. The
        // points already include position and are not relative to the object: for a position of
        // (-1, 0, 0) the edges stand at x = -1 and x = 0.
        GFXPolygonTrailInstance::Segment segment;
        segment.vPoint0 = position;
        segment.vPoint1 = position + Vector3(0.0f, 1.0f, 0.0f);
        instance->PushSegment(segment);
        segment.vPoint0 = position + Vector3(1.0f, 0.0f, 0.0f);
        segment.vPoint1 = position + Vector3(1.0f, 1.0f, 0.0f);
        instance->PushSegment(segment);
        return object;
    }
    // The primitive modes of the effect draws, in order: 7 quads (particles), other
    // modes the trails' strips.
    static std::vector<std::string> DrawKinds(const Quarrion::Tests::GLCallRecorder& calls)
    {
        std::vector<std::string> kinds;
        // The three draw functions take the primitive mode as their first argument, so "(7,"
        // matches the mode and not a 7 in a later argument: a call starting "glDrawArrays(7,"
        // counts as particles and one starting "glDrawArrays(5," as a trail. Other GL calls are
        // skipped.
        for (const std::string& call : calls.Calls())
            if (call.rfind("glDrawArrays(", 0) == 0 || call.rfind("glDrawElements(", 0) == 0 ||
                call.rfind("glDrawRangeElementsEXT(", 0) == 0)
                kinds.push_back(call.find("(7,") != std::string::npos ? "particles" : "trail");
        return kinds;
    }
};

TEST_F(RendererSfxDraw, TrailsBeforeParticleSystems)
{
    // The two kinds are created alternately, so drawing in creation order would give a mixed list
    // and fail the comparison.
    Particles(Vector3(0.0f, 0.0f, 0.0f), false, 200);
    Trail(Vector3(-1.0f, 0.0f, 0.0f));
    Particles(Vector3(1.0f, 0.0f, 0.0f), true, 100);
    Trail(Vector3(-2.0f, 0.0f, 0.0f));
    Frame();
    // Both lists must be full before order means anything; otherwise a missing object would look
    // like an ordering error.
    ASSERT_EQ(pRenderer->GetParticleRenderList().GetCount(), 2u);
    ASSERT_EQ(pRenderer->GetTrailRenderList().GetCount(), 2u);
    Quarrion::Tests::GLCallRecorder calls;
    Frame();
    EXPECT_EQ(DrawKinds(calls), (std::vector<std::string>{"trail", "trail", "particles", "particles"}));
}

TEST_F(RendererSfxDraw, WorldSpaceSystemAfterObjectSpaceOneGetsTheIdentity)
{
    // The object-space system has the higher key: it is drawn first.
    Object* objectSpace = Particles(Vector3(3.0f, 0.0f, 0.0f), true, 200);
    Particles(Vector3(0.0f, 0.0f, 0.0f), false, 100);
    Frame();
    ASSERT_EQ(pRenderer->GetParticleRenderList().GetCount(), 2u);
    // The order is a precondition: only if the object-space system is drawn first can its matrix
    // leak into the world-space one.
    EXPECT_EQ(pRenderer->GetParticleRenderList()[0].pObject, objectSpace);
    // DrawSfxObjects is called directly and not through Frame, so the test opens the scene itself
    // and reads the device's state before closing it.
    ASSERT_TRUE(pDevice->BeginScene(false));
    ASSERT_TRUE(pRenderer->DrawSfxObjects(pCamera, true));
    Matrix44 model;
    // The matrix is the one the last system was drawn with. If the first object's transform were
    // still set, its translation of 3 along X would show up here.
    ASSERT_TRUE(pDevice->GetModelMatrix(&model));
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(model.m[i], Matrix44().m[i]) << i;
    // The renderer leaves no lights, projectors or material behind.
    EXPECT_EQ(pDevice->GetInputDatas().aDirectionalLights.GetCount(), 0u);
    EXPECT_EQ(pDevice->GetInputDatas().aProjectors.GetCount(), 0u);
    EXPECT_EQ(pDevice->GetInputDatas().pMaterial, nullptr);
    pDevice->EndScene();
}

TEST_F(RendererSfxDraw, FailedTrailBeginStillDrawsTheParticles)
{
    Particles(Vector3(0.0f, 0.0f, 0.0f), false, 100);
    Trail(Vector3(-1.0f, 0.0f, 0.0f));
    Frame();
    // Kept so that the buffer can be created again at the same size once the test is done.
    const uint32_t capacity = pDevice->GetStreamingBuffer(GFXDevice::kStreamingTrails).pBuffer->GetVertexCount();
    // Without its streaming buffer the trail pass can't begin, while the particle pass does not
    // depend on it.
    pDevice->DestroyTrailBuffer();
    Quarrion::Tests::GLCallRecorder calls;
    Frame();
    EXPECT_EQ(DrawKinds(calls), (std::vector<std::string>{"particles"}));
    // Gives the device its trail buffer back, so that trails can be drawn again after this test.
    ASSERT_TRUE(pDevice->CreateTrailBuffer(capacity));
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
