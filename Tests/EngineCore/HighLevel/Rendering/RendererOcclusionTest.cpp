// Occlusion culling: llvmpipe's real queries hiding a box behind a wall occluder, and
// the polling and pool rules through a scripted GL whose queries answer as told.
#include "EngineCore/HighLevel/Rendering/RendererOcclusionManager.h"

#include "EngineCore/HighLevel/Rendering/RendererTestSupport.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "Fakes/ScriptedGLDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

class RendererOcclusion : public RendererDrawFixture
{
protected:
    void SetUp() override
    {
        RendererDrawFixture::SetUp();
        pOcclusion = pRenderer->GetOcclusionManager();
        ASSERT_NE(pOcclusion, nullptr);
        ASSERT_TRUE(pDevice->GetCaps().bOcclusionQuery);
    }

    // A wall occluder across the view at z = 0 and a small box behind it at z = -5.
    void BuildWallScene()
    {
        pWall = Shape({FacingQuad(-20.0f, -20.0f, 20.0f, 20.0f)}, {Emissive(0x808080FF)}, Vector3(0.0f, 0.0f, 0.0f));
        GFXMeshInstance* wall = pWall->GetShapeAttributes()->GetMeshInstance();
        wall->SetInstanceFlags(wall->GetInstanceFlags() | GFXMeshInstance::kInstanceFlagOccluder);
        pBox = Shape({FacingQuad(-1.0f, -1.0f, 1.0f, 1.0f, 1.0f), FacingQuad(-1.0f, -1.0f, 1.0f, 1.0f, -1.0f)},
                     {Emissive(0xFF0000FF), Emissive(0xFF0000FF)}, Vector3(0.0f, 0.0f, -5.0f));
    }
    bool Listed(const Object* object) const
    {
        const Array<Object*>& list = pRenderer->GetShapeList();
        for (uint32_t i = 0; i < list.GetCount(); ++i)
            if (list[i] == object)
                return true;
        return false;
    }
    // Frames until the box is left out of the display lists (at most ten). Every frame
    // lists the box exactly while its count of empty query cycles is 3 or less.
    int FramesUntilHidden()
    {
        for (int frame = 1; frame <= 10; ++frame)
        {
            Frame();
            EXPECT_EQ(Listed(pBox), pOcclusion->GetHiddenCount(pBox) <= 3) << frame;
            if (!Listed(pBox))
                return frame;
        }
        return -1;
    }

    RendererOcclusionManager* pOcclusion = nullptr;
    Object* pWall = nullptr;
    Object* pBox = nullptr;
};

TEST_F(RendererOcclusion, ABoxBehindAWallIsHiddenAfterFourEmptyQueryCycles)
{
    BuildWallScene();
    // Cycles 1 to 4 are issued by frames 1 to 4 and each read at a later frame (the
    // next one unless llvmpipe has not finished it): the box is left out from frame 5.
    const int hiddenAt = FramesUntilHidden();
    EXPECT_GE(hiddenAt, 5);
    EXPECT_LE(hiddenAt, 7);
    EXPECT_EQ(pOcclusion->GetHiddenCount(pBox), 4u);
    EXPECT_EQ(pOcclusion->GetHiddenCount(pWall), 0u);
    // Still queried while hidden: it stays hidden.
    Frame();
    EXPECT_FALSE(Listed(pBox));
    EXPECT_EQ(pOcclusion->GetHiddenCount(pBox), 5u);
    // The query objects are made once and reused.
    EXPECT_EQ(pOcclusion->GetQueryPoolSize(), 1u);
}

TEST_F(RendererOcclusion, AHiddenBoxIsDrawnAgainOnceSeenUnqueriedOrWithoutOccluder)
{
    enum Change
    {
        kSeen,
        kInside,
        kNoOccluder,
    };
    struct Case
    {
        const char* pName;
        Change eChange;
    };
    const Case cases[] = {{"the camera moves to see it", kSeen},
                          {"the camera enters its box", kInside},
                          {"no occluder is drawn", kNoOccluder}};
    for (const Case& c : cases)
    {
        pScene->RemoveAllObjects();
        pCamera = Create(Object::kTypeCamera);
        Place(pCamera, Vector3(0.0f, 0.0f, 10.0f));
        pScene->SetActiveCamera(pCamera);
        BuildWallScene();
        Frame(); // forgets the previous case's box
        ASSERT_GT(FramesUntilHidden(), 0) << c.pName;
        if (c.eChange == kSeen)
        {
            // Beside the wall's plane, looking along -X at the box.
            Place(pCamera, Vector3(30.0f, 0.0f, -5.0f));
            Quaternion turn;
            turn.SetAxisAngle(Vector3(0.0f, 1.0f, 0.0f), -1.5707964f);
            pCamera->GetTransform().SetRotation(turn, Transform::kParentSpace);
            pCamera->Update(true);
        }
        else if (c.eChange == kInside)
            Place(pCamera, Vector3(0.0f, 0.0f, -5.0f));
        else
        {
            GFXMeshInstance* wall = pWall->GetShapeAttributes()->GetMeshInstance();
            wall->SetInstanceFlags(wall->GetInstanceFlags() & ~uint32_t(GFXMeshInstance::kInstanceFlagOccluder));
        }
        Frame();
        Frame();
        EXPECT_TRUE(Listed(pBox)) << c.pName;
        EXPECT_EQ(pOcclusion->GetHiddenCount(pBox), 0u) << c.pName;
    }
}

TEST_F(RendererOcclusion, DisabledOcclusionHidesNothing)
{
    BuildWallScene();
    pOcclusion->SetEnabled(false);
    EXPECT_EQ(FramesUntilHidden(), -1);
    EXPECT_EQ(pOcclusion->GetHiddenCount(pBox), 0u);
    pOcclusion->SetEnabled(true);
}

// The scripted GL's query objects: names handed out in order until the limit, and per
// name whether its result is available (samples always 0).
TEST_F(RendererOcclusion, ABoxHiddenFromTheMainCameraStillShowsToARenderMapCamera)
{
    BuildWallScene();
    // A camera between the wall and the box, looking at the box, renders into a map
    // shown by a pane in front of the wall.
    auto* map = new GFXRenderMap();
    aResources.push_back(map);
    Object* mapCamera = Create(Object::kTypeCamera);
    Place(mapCamera, Vector3(0.0f, 0.0f, -2.0f));
    mapCamera->GetCameraAttributes()->SetRenderMap(map);
    GFXMaterial* screen = Emissive(0xFFFFFFFF);
    screen->SetBaseRenderMap(map);
    Shape({FacingQuad(-1.0f, -1.0f, 1.0f, 1.0f)}, {screen}, Vector3(0.0f, 0.0f, 5.0f));

    ASSERT_GT(FramesUntilHidden(), 0);
    // Hidden from the main camera, the box is still what the map camera sees.
    const uint32_t centre = Frame().At(kTargetWidth / 2, kTargetHeight / 2);
    EXPECT_FALSE(Listed(pBox));
    EXPECT_GT(int(centre >> 24), 150) << std::hex << centre;
    EXPECT_LT(int((centre >> 16) & 0xFF), 60) << std::hex << centre;
}

struct ScriptedQueries
{
    static ScriptedQueries& Get()
    {
        static ScriptedQueries queries;
        return queries;
    }
    static void GenQueries(GLsizei count, GLuint* names)
    {
        ScriptedQueries& q = Get();
        for (GLsizei i = 0; i < count; ++i)
            names[i] = q.iNextName <= q.iLastName ? q.iNextName++ : 0;
        ++q.iGenCalls;
    }
    static void BeginQuery(GLenum, GLuint name) { Get().aBegun.push_back(name); }
    static void GetQueryObject(GLuint name, GLenum what, GLuint* value)
    {
        ScriptedQueries& q = Get();
        if (what == GL_QUERY_RESULT_AVAILABLE_ARB)
        {
            *value = int(q.aPolled.size()) == q.iLatePoll ? 0 : 1;
            q.aPolled.push_back(name);
        }
        else
            *value = 0;
    }

    GLuint iNextName = 1;
    GLuint iLastName = 100;
    int iGenCalls = 0;
    std::vector<GLuint> aBegun;
    std::vector<GLuint> aPolled;
    // The poll (counted from 0) answered "not available".
    int iLatePoll = -1;
};

class RendererOcclusionScripted : public RendererOcclusion
{
protected:
    void SetUp() override
    {
        RendererOcclusion::SetUp();
        Get() = ScriptedQueries();
        // A manager of its own, so that its pool starts empty.
        pManager = new RendererOcclusionManager();
        pManager->SetRenderer(pRenderer);
        for (int i = 0; i < 4; ++i)
            aObjects.push_back(
                Shape({FacingQuad(-1.0f, -1.0f, 1.0f, 1.0f)}, {Emissive(0xFFFFFFFF)}, Vector3(float(i) * 3, 0, 0)));
        oScripted.emplace(ScriptedGLDriver::Script());
        glDriver.glGenQueriesARB = &ScriptedQueries::GenQueries;
        glDriver.glBeginQueryARB = &ScriptedQueries::BeginQuery;
        glDriver.glGetQueryObjectuivARB = &ScriptedQueries::GetQueryObject;
    }
    void TearDown() override
    {
        delete pManager;
        oScripted.reset();
        RendererOcclusion::TearDown();
    }
    static ScriptedQueries& Get() { return ScriptedQueries::Get(); }
    // One main pass of the manager: results, then the candidates under an occluder.
    void Cycle(size_t candidates)
    {
        pManager->CollectResults();
        pManager->AddOccluder(nullptr);
        for (size_t i = 0; i < candidates; ++i)
            pManager->AddQuery(aObjects[i]);
        pManager->SubmitQueries();
    }

    using ScriptedGLDriver = Quarrion::Tests::ScriptedGLDriver;
    std::optional<ScriptedGLDriver> oScripted;
    RendererOcclusionManager* pManager = nullptr;
    std::vector<Object*> aObjects;
};

TEST_F(RendererOcclusionScripted, AResultNotYetAvailableIsReadFirstAtTheNextFrame)
{
    Cycle(3);
    ASSERT_EQ(Get().aBegun.size(), 3u);
    ASSERT_EQ(pManager->GetInFlightCount(), 3u);
    // The second result polled is not ready: the collection stops there, and the next
    // pass submits nothing, keeping the cycle in flight.
    Get().aBegun.clear();
    Get().iLatePoll = 1;
    Cycle(3);
    ASSERT_EQ(Get().aPolled.size(), 2u);
    EXPECT_TRUE(pManager->AreResultsPending());
    EXPECT_TRUE(Get().aBegun.empty());
    EXPECT_EQ(pManager->GetInFlightCount(), 3u);
    const GLuint late = Get().aPolled[1];

    // The next frame resumes at the late query and finishes the cycle.
    Get().iLatePoll = -1;
    Get().aPolled.clear();
    pManager->CollectResults();
    ASSERT_EQ(Get().aPolled.size(), 2u);
    EXPECT_EQ(Get().aPolled[0], late);
    EXPECT_FALSE(pManager->AreResultsPending());
    EXPECT_EQ(pManager->GetInFlightCount(), 0u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(pManager->GetHiddenCount(aObjects[i]), 1u) << i;
}

TEST_F(RendererOcclusionScripted, AFailedQueryCreationDropsTheCountersOfTheObjectsLeft)
{
    // Two queries in the pool, both objects' boxes empty once.
    Cycle(2);
    pManager->CollectResults();
    EXPECT_EQ(pManager->GetHiddenCount(aObjects[0]), 1u);
    EXPECT_EQ(pManager->GetHiddenCount(aObjects[1]), 1u);
    // Four candidates, but no third query can be made.
    Get().iLastName = 2;
    Get().iGenCalls = 0;
    Get().aBegun.clear();
    pManager->AddOccluder(nullptr);
    for (Object* object : aObjects)
        pManager->AddQuery(object);
    pManager->SubmitQueries();
    EXPECT_EQ(Get().iGenCalls, 1);
    EXPECT_EQ(Get().aBegun.size(), 2u);
    EXPECT_EQ(pManager->GetQueryPoolSize(), 2u);
    pManager->CollectResults();
    // The two objects in flight count one more empty cycle; the others have none.
    uint32_t inFlight = 0;
    for (size_t i = 0; i < aObjects.size(); ++i)
    {
        const uint32_t count = pManager->GetHiddenCount(aObjects[i]);
        const uint32_t expected = i < 2 ? 2u : 1u;
        EXPECT_TRUE(count == 0 || count == expected) << i << ": " << count;
        inFlight += count != 0;
    }
    EXPECT_EQ(inFlight, 2u);
}

TEST_F(RendererOcclusionScripted, ADeviceWithoutQueriesOrACycleWithoutOccluderQueriesNothing)
{
    Cycle(2);
    pManager->CollectResults();
    ASSERT_EQ(pManager->GetHiddenCount(aObjects[0]), 1u);
    // No occluder: every counter goes and nothing is queried.
    Get().aBegun.clear();
    for (Object* object : aObjects)
        pManager->AddQuery(object);
    pManager->SubmitQueries();
    EXPECT_TRUE(Get().aBegun.empty());
    EXPECT_EQ(pManager->GetHiddenCount(aObjects[0]), 0u);

    GFXDevice::Caps& caps = const_cast<GFXDevice::Caps&>(pDevice->GetCaps());
    caps.bOcclusionQuery = false;
    Cycle(4);
    EXPECT_TRUE(Get().aBegun.empty());
    EXPECT_EQ(pManager->GetInFlightCount(), 0u);
    caps.bOcclusionQuery = true;
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
