// The shadow manager's settings, method choice, resources, caster filtering and the
// cascaded and trapezoidal maths.
#include "EngineCore/HighLevel/Rendering/RendererShadowTestSupport.h"

#include "EngineCore/LowLevel/Core/Sphere.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using ShadowManager = ShadowFixture;

// A bare manager is enough here: the defaults and the setters are checked without a device, a
// scene or the fixture.
TEST(ShadowManagerSettings, SettersClampAndDefaultsHold)
{
    RendererShadowManager manager;
    EXPECT_EQ(manager.GetShadowPCFSampleCount(), 4u);
    EXPECT_EQ(manager.GetShadowMapSize(), 512u);
    EXPECT_EQ(manager.GetCurrentMapSize(), 512u);
    EXPECT_EQ(manager.GetShadowCascadeCount(), 4u);
    EXPECT_FLOAT_EQ(manager.GetMaxDistance(), 1000.0f);
    EXPECT_FLOAT_EQ(manager.GetFadeDistance(), 700.0f);
    EXPECT_FLOAT_EQ(manager.GetCastersMinScreenSize(), 0.03f);
    EXPECT_TRUE(manager.IsSoftActive());
    EXPECT_FALSE(manager.IsCSMActive());
    EXPECT_EQ(manager.GetSource(0).aSplitDistances[3], FLT_MAX);
    // The bias matrix takes clip coordinates from -1..1 to texture coordinates 0..1. Its scale
    // sits in m[0] and its translation in m[12], so x = -1 gives -1 x 0.5 + 0.5 = 0 and x = 1
    // gives 1.
    EXPECT_EQ(manager.GetSource(0).aBiasMatrices[2].m[12], 0.5f);
    EXPECT_EQ(manager.GetSource(0).aBiasMatrices[2].m[0], 0.5f);
    EXPECT_EQ(manager.GetSource(0).aLightFrustums[1].GetPlane(4), Plane(0.0f, 1.0f, 0.0f, 0.0f));

    struct Row
    {
        uint16_t iIn;
        uint16_t iSize, iCascades, iPCF;
    };
    // One input goes to three setters, and each column shows its own rule. The map size has a
    // floor of 128 and passes larger values through. The cascade count is held between 1 and 4.
    // The PCF count drops to the nearest of 0, 4 and 8 that is not above the input: 3 gives 0, 7
    // gives 4 and 100 gives 8.
    const Row rows[] = {{0, 128, 1, 0},   {3, 128, 3, 0},   {4, 128, 4, 4},    {7, 128, 4, 4},
                        {8, 128, 4, 8},   {9, 128, 4, 8},   {100, 128, 4, 8},  {128, 128, 4, 8},
                        {129, 129, 4, 8}, {2048, 2048, 4, 8}};
    for (const Row& row : rows)
    {
        manager.SetShadowMapSize(row.iIn);
        manager.SetShadowCascadeCount(row.iIn);
        manager.SetShadowPCFSampleCount(row.iIn);
        EXPECT_EQ(manager.GetShadowMapSize(), row.iSize) << row.iIn;
        EXPECT_EQ(manager.GetShadowCascadeCount(), row.iCascades) << row.iIn;
        EXPECT_EQ(manager.GetShadowPCFSampleCount(), row.iPCF) << row.iIn;
    }
    // Nothing is rebuilt by a setter.
    EXPECT_EQ(manager.GetCurrentMapSize(), 512u);
    EXPECT_EQ(manager.GetCurrentCascadeCount(), 4u);
}

// With no graphics device, the capability check, the method choice and both drawing entry points
// report failure through their return value, so a caller can tell that no shadows were made.
TEST(ShadowManagerSettings, NothingWithoutADevice)
{
    RendererShadowManager manager;
    EXPECT_FALSE(manager.CheckCapabilities());
    EXPECT_FALSE(manager.SetupBestShadowingMethod());
    EXPECT_FALSE(manager.PrepareDraw(nullptr));
    EXPECT_FALSE(manager.Draw(nullptr));
}

// Keeps the names of the rendering category's events in the order they were logged. Comparing the
// result with a literal list therefore checks wording, count and order at once, while events of
// other categories do not disturb it.
std::vector<std::string> ShadowMessages(const KernelEventRecorder& recorder)
{
    std::vector<std::string> names;
    for (const auto& event : recorder.aEvents)
        if (event.iLogCategory == kLogCategoryRendering)
            names.push_back(event.sName);
    return names;
}

TEST_F(ShadowManager, SwitchMessagesFollowProgramsAndWishes)
{
    oRecorder.Clear();
    ASSERT_TRUE(pShadows->SetupBestShadowingMethod());
    EXPECT_TRUE(pShadows->IsCSMSupported());
    EXPECT_TRUE(pShadows->IsSoftSupported());
    // A new manager already has soft shadows on and CSM off, so the first setup announces the
    // change to CSM but no change to soft. One depth texture is made for each of the four
    // cascades, then the soft textures.
    EXPECT_EQ(ShadowMessages(oRecorder),
              (std::vector<std::string>{"message: Switching to CSM shadows", "message: Created Depth Shadow Texture : 512x512",
                                        "message: Created Depth Shadow Texture : 512x512",
                                        "message: Created Depth Shadow Texture : 512x512",
                                        "message: Created Depth Shadow Texture : 512x512",
                                        "message: Created Soft Shadow Textures : 64x64"}));
    EXPECT_FALSE(pShadows->IsReversedCulling());
    for (uint32_t c = 0; c < 4; ++c)
    {
        ASSERT_NE(pShadows->GetSource(0).aDepthTextures[c], nullptr);
        EXPECT_EQ(pShadows->GetSource(0).aDepthTextures[c]->GetFormat(), GFXTexture::kFormatDepth16);
        EXPECT_NE(pShadows->GetSource(0).aRenderToTextures[c], 0u);
    }
    // Nothing changed: nothing said, nothing rebuilt.
    oRecorder.Clear();
    ASSERT_TRUE(pShadows->SetupBestShadowingMethod());
    EXPECT_TRUE(ShadowMessages(oRecorder).empty());

    struct Step
    {
        const char* sWhat;
        std::function<void()> fChange;
        std::vector<std::string> aMessages;
    };
    // The steps run on one manager, each from the state the previous one left, so their order is
    // part of the expectation. Turning fragment programs off leaves TSM with a single depth
    // texture; turning them on again brings back CSM and its four. Changing the cascade count
    // remakes the depth textures without any switch message.
    const Step steps[] = {
        {"fragment programs off", [&] { pDevice->SetUseFragmentPrograms(false); },
         {"message: Switching to TSM shadows", "message: Created Depth Shadow Texture : 512x512"}},
        {"fragment programs on", [&] { pDevice->SetUseFragmentPrograms(true); },
         {"message: Switching to CSM shadows", "message: Created Depth Shadow Texture : 512x512",
          "message: Created Depth Shadow Texture : 512x512", "message: Created Depth Shadow Texture : 512x512",
          "message: Created Depth Shadow Texture : 512x512"}},
        {"soft unwanted", [&] { pShadows->EnableSoftShadows(false); }, {"message: Switching to hard shadows"}},
        {"soft wanted", [&] { pShadows->EnableSoftShadows(true); },
         {"message: Switching to soft shadows", "message: Created Soft Shadow Textures : 64x64"}},
        {"two cascades", [&] { pShadows->SetShadowCascadeCount(2); },
         {"message: Created Depth Shadow Texture : 512x512", "message: Created Depth Shadow Texture : 512x512"}},
        {"CSM unwanted", [&] { pShadows->EnableCascadedShadows(false); },
         {"message: Switching to TSM shadows", "message: Created Depth Shadow Texture : 512x512"}},
    };
    for (const Step& step : steps)
    {
        step.fChange();
        // Cleared after the change and before the setup, so the comparison sees just what the
        // setup itself logs.
        oRecorder.Clear();
        ASSERT_TRUE(pShadows->SetupBestShadowingMethod()) << step.sWhat;
        EXPECT_EQ(ShadowMessages(oRecorder), step.aMessages) << step.sWhat;
    }
    // The last step left TSM active. It culls in reverse and uses slot 0 alone, so the second
    // cascade's texture from the earlier steps must have been released and its pointer reset to
    // null.
    EXPECT_TRUE(pShadows->IsReversedCulling());
    EXPECT_NE(pShadows->GetSource(0).aDepthTextures[0], nullptr);
    EXPECT_EQ(pShadows->GetSource(0).aDepthTextures[1], nullptr);
}

// The cap applies to the size in use, not to the size asked for. A request of 2048 becomes 1024
// under CSM, and leaving CSM brings the 2048 back without setting it again, limited then by the
// device's largest texture.
TEST_F(ShadowManager, MapSizeIsCappedBy1024WithCSMOnly)
{
    pShadows->SetShadowMapSize(2048);
    ASSERT_TRUE(pShadows->SetupBestShadowingMethod());
    ASSERT_TRUE(pShadows->IsCSMActive());
    EXPECT_EQ(pShadows->GetCurrentMapSize(), 1024u);
    EXPECT_EQ(pShadows->GetSource(0).aDepthTextures[0]->GetWidth(), 1024u);
    pShadows->EnableCascadedShadows(false);
    ASSERT_TRUE(pShadows->SetupBestShadowingMethod());
    const uint32_t maximum = pDevice->GetCaps().iMaxTextureSize;
    EXPECT_EQ(pShadows->GetCurrentMapSize(), std::min<uint32_t>(2048, maximum));
    EXPECT_EQ(pShadows->GetSource(0).aDepthTextures[0]->GetWidth(), pShadows->GetCurrentMapSize());
}

TEST_F(ShadowManager, SoftTexturesFollowHalfTheWindow)
{
    ASSERT_TRUE(pShadows->SetupBestShadowingMethod());
    ASSERT_NE(pShadows->GetSoftTexture(false), nullptr);
    EXPECT_EQ(pShadows->GetSoftTexture(false)->GetWidth(), 64u);
    GFXRenderTarget* window = pDevice->GetDefaultRenderTarget();
    // Odd sizes show how the halving rounds: 1025 / 2 gives 512 and 769 / 2 gives 384, the spare
    // pixel being dropped. The results are not both powers of two, so the textures must accept
    // arbitrary sizes.
    ASSERT_TRUE(window->Resize(1025, 769));
    oRecorder.Clear();
    ASSERT_TRUE(pShadows->AdjustSoftShadowTextureSize());
    for (bool second : {false, true})
    {
        EXPECT_EQ(pShadows->GetSoftTexture(second)->GetWidth(), 512u);
        EXPECT_EQ(pShadows->GetSoftTexture(second)->GetHeight(), 384u);
    }
    EXPECT_EQ(pShadows->GetSoftDepthTexture()->GetWidth(), 512u);
    EXPECT_EQ(ShadowMessages(oRecorder), std::vector<std::string>{"message: Adjusted Soft Shadow Textures : 512x384"});
    // The same size again: nothing remade.
    oRecorder.Clear();
    ASSERT_TRUE(pShadows->AdjustSoftShadowTextureSize());
    EXPECT_TRUE(ShadowMessages(oRecorder).empty());
}

TEST_F(ShadowManager, CasterMaterialIsOpaqueBlackWithDepthWrites)
{
    GFXMaterial* material = pShadows->GetCasterMaterial();
    ASSERT_NE(material, nullptr);
    // Colours are packed as RGBA with alpha in the lowest byte, so 0x000000FF is black with full
    // alpha.
    EXPECT_EQ(material->GetEmissive(), GFXColor(0x000000FF));
    EXPECT_EQ(material->GetDiffuse(), GFXColor(0x000000FF));
    EXPECT_TRUE(material->GetUseDepthWrite());
    EXPECT_EQ(material->GetOpacity(), 255u);
}

TEST_F(ShadowManager, AttenuationRampsFromOneTwentiethToOneFifth)
{
    LookFrom(Vector3(0.0f, 0.0f, 10.0f), Vector3(0.0f, 0.0f, 0.0f));
    const float factor = pCamera->GetCameraAttributes()->GetInverseDoubleTangent();
    struct Row
    {
        float fSize;
        float fAttenuation;
    };
    // Between 0.05 and 0.2 the attenuation is (size - 0.05) / 0.15, clamped to 0..1 outside. A
    // size of 0.125 gives 0.075 / 0.15 = 0.5, 0.04 lies below the ramp and gives 0, and 0.25 and
    // 3.0 lie above it and give 1.
    const Row rows[] = {{0.04f, 0.0f}, {0.125f, 0.5f}, {0.25f, 1.0f}, {3.0f, 1.0f}};
    for (const Row& row : rows)
    {
        // A cube of diagonal d at distance 10 has the size d / 10 x factor.
        const float half = row.fSize * 10.0f / factor / std::sqrt(3.0f) / 2.0f;
        // The cube is centred on the origin and the camera stands at z = 10, which gives the
        // distance of 10 that the half size was solved for.
        Object* box = BoxShape(Vector3(-half, -half, -half), Vector3(half, half, half), Emissive(0xFFFFFFFF));
        EXPECT_NEAR(pShadows->ComputeScreenSize(box, false), row.fSize, 1e-5f);
        EXPECT_NEAR(pShadows->ComputeShadowAttenuation(box), row.fAttenuation, 1e-5f) << row.fSize;
        pScene->RemoveObject(box, true);
    }
}

TEST_F(ShadowManager, OnlyTheFirstLightCastsAndEmptyListsAreRefused)
{
    // With no light, caster or receiver registered, each step returns false instead of producing
    // an empty box or list for the later steps to use.
    EXPECT_FALSE(pShadows->BuildShadowLightList());
    EXPECT_FALSE(pShadows->ComputeShadowCastersBoundingBox());
    EXPECT_FALSE(pShadows->ComputeShadowReceiversBoundingBox());
    Object* first = ShadowLight(Vector3(0.0f, -1.0f, 0.0f));
    Object* second = ShadowLight(Vector3(1.0f, -1.0f, 0.0f));
    pShadows->GetLights().Add(first);
    pShadows->GetLights().Add(second);
    EXPECT_TRUE(pShadows->BuildShadowLightList());
    // The list is cut down in place: the light added first stays and the second is removed, so the
    // order in which lights are added decides which one casts.
    ASSERT_EQ(pShadows->GetLights().GetCount(), 1u);
    EXPECT_EQ(pShadows->GetLights()[0], first);
}

TEST_F(ShadowManager, SmallCastersAreDroppedAtTheMinimumScreenSize)
{
    LookFrom(Vector3(0.0f, 0.0f, 10.0f), Vector3(0.0f, 0.0f, 0.0f));
    pShadows->GetLights().Add(ShadowLight(Vector3(0.0f, -1.0f, 0.0f)));
    const float factor = pCamera->GetCameraAttributes()->GetInverseDoubleTangent();
    std::vector<Object*> boxes;
    for (float size : {0.029f, 0.03f})
    {
        // The screen size formula solved for the half edge: a cube of half edge h has the diagonal
        // 2h x sqrt(3), and its size is that diagonal / 10 x factor. With a factor of 1, a size of
        // 0.03 needs a diagonal of 0.3 and so h of about 0.0866.
        const float half = size * 10.0f / factor / std::sqrt(3.0f) / 2.0f;
        boxes.push_back(BoxShape(Vector3(-half, -half, -half), Vector3(half, half, half), Emissive(0xFFFFFFFF)));
        pShadows->GetCasters().Add(boxes.back());
    }
    // The threshold is the second box's own size, which stays.
    pShadows->SetCastersMinScreenSize(pShadows->ComputeScreenSize(boxes[1], true));
    EXPECT_NEAR(pShadows->GetCastersMinScreenSize(), 0.03f, 1e-6f);
    EXPECT_NEAR(pShadows->ComputeScreenSize(boxes[0], true), 0.029f, 1e-6f);
    // The list is filtered in place. A caster exactly at the minimum is kept and one just below it
    // is dropped, and the call still succeeds because a caster remains.
    EXPECT_TRUE(pShadows->BuildShadowCasterList());
    ASSERT_EQ(pShadows->GetCasters().GetCount(), 1u);
    EXPECT_EQ(pShadows->GetCasters()[0], boxes[1]);
}

// Whether some point of the box, swept along the extrusion, lies inside the frustum
// (grown by margin): each line of a grid of the box's points is clipped exactly by the
// six planes.
bool SweptBoxMeetsFrustum(const Box& box, const Vector3& extrusion, const Frustum& frustum, float margin)
{
    // Nine positions on each axis give 9 x 9 x 9 = 729 lines, the box's corners and faces
    // included.
    constexpr int kSteps = 8;
    for (int i = 0; i <= kSteps; ++i)
        for (int j = 0; j <= kSteps; ++j)
            for (int k = 0; k <= kSteps; ++k)
            {
                const Vector3 p(box.min.x + (box.max.x - box.min.x) * i / kSteps,
                                box.min.y + (box.max.y - box.min.y) * j / kSteps,
                                box.min.z + (box.max.z - box.min.z) * k / kSteps);
                // The part of the line p + t x extrusion that is still inside, as a range of t. It
                // starts as the whole sweep, 0 to 1, and each plane can only shorten it.
                double low = 0.0, high = 1.0;
                for (uint32_t plane = 0; plane < 6 && low <= high; ++plane)
                {
                    const Plane& q = frustum.GetPlane(plane);
                    // Signed distances are positive on the inner side, so adding the margin moves
                    // each plane outwards by that much. Along the line the distance is start + t x
                    // slope.
                    const double start = double(q.GetSignedDistance(p)) + margin;
                    const double slope = double(q.a) * extrusion.x + double(q.b) * extrusion.y + double(q.c) * extrusion.z;
                    // The line runs parallel to the plane, so the division below would be by zero.
                    // It is wholly inside or wholly outside; outside, a high of -1 empties the
                    // range and ends the loop.
                    if (slope == 0.0)
                    {
                        if (start < 0.0)
                            high = -1.0;
                    }
                    else if (slope > 0.0)
                        low = std::max(low, -start / slope);
                    else
                        high = std::min(high, -start / slope);
                }
                // What is left of the range lies inside all six planes at once, so a single
                // surviving line proves that the swept box meets the frustum.
                if (low <= high)
                    return true;
            }
    return false;
}

TEST_F(ShadowManager, ShadowVolumeTestAgreesWithASweptSampling)
{
    LookFrom(Vector3(0.0f, 0.0f, 0.0f), Vector3(0.0f, 0.0f, -1.0f));
    ObjectCameraAttributes* camera = pCamera->GetCameraAttributes();
    const Frustum& frustum = camera->GetFrustum();
    // The fixed seed makes each run of a build test the same boxes, so a round number in a failure
    // message can be reproduced.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_real_distribution<float> extent(0.2f, 1.5f);
    int kept = 0, dropped = 0;
    for (int round = 0; round < 200; ++round)
    {
        // Boxes around and behind the camera, outside the view.
        const Vector3 center(unit(random) * 20.0f, unit(random) * 20.0f, 2.0f + (unit(random) + 1.0f) * 15.0f);
        // Centres have z from 2 upwards and half sizes stay within 1.5, so each box lies wholly at
        // z of 0.5 or more, behind a camera that looks towards -z. Only the extrusion can bring a
        // shadow into view.
        const Vector3 half(extent(random), extent(random), extent(random));
        Object* box = BoxShape(center - half, center + half, Emissive(0xFFFFFFFF));
        const Box& bounds = box->GetBoundingBox();
        const Vector3 direction = Vector3(unit(random), unit(random), unit(random)).GetNormalized();
        const Vector3 extrusion = direction * 10000.0f;
        const bool inside = pShadows->IsShadowInsideFrustum(box, extrusion);
        // The two checks bracket the answer, because the grid is exact along its lines but can
        // miss a sliver between them. A sampled hit means the manager must keep the box. A box the
        // manager keeps must be hit once the frustum is grown by 0.25, which allows for the grid's
        // spacing of up to 3.0 / 8 = 0.375.
        if (SweptBoxMeetsFrustum(bounds, extrusion, frustum, 0.0f))
        {
            EXPECT_TRUE(inside) << round;
        }
        if (inside)
        {
            EXPECT_TRUE(SweptBoxMeetsFrustum(bounds, extrusion, frustum, 0.25f)) << round;
        }
        (inside ? kept : dropped)++;
        pScene->RemoveObject(box, true);
    }
    // Both outcomes were exercised.
    EXPECT_GT(kept, 10);
    EXPECT_GT(dropped, 10);
    // A box whose centre is in view stays without any clipping.
    Object* visible = BoxShape(Vector3(-1.0f, -1.0f, -11.0f), Vector3(1.0f, 1.0f, -9.0f), Emissive(0xFFFFFFFF));
    EXPECT_TRUE(pShadows->IsShadowInsideFrustum(visible, Vector3(0.0f, 0.0f, 0.0f)));
}

TEST_F(ShadowManager, SplitsAverageUniformAndTabulatedWeights)
{
    struct Row
    {
        uint16_t iCascades;
        float fNear, fFar;
        std::vector<float> aSplits;
    };
    // Each split is near + range x the mean of a uniform and a tabulated weight, but at least near
    // + i + 1. In the first row the split at 151 is the fraction 0.15, the mean of 0.25 and 0.05.
    // In the third row a range of 2 would put the first split at 0.3, so the minimum takes over
    // and the splits 1, 2, 3, 4 run past the far distance.
    const Row rows[] = {
        {4, 1.0f, 1001.0f, {151.0f, 376.0f, 651.0f, 1001.0f}},
        {2, 0.0f, 100.0f, {37.5f, 100.0f}},
        {4, 0.0f, 2.0f, {1.0f, 2.0f, 3.0f, 4.0f}},
        {3, 5.0f, 5.0f, {6.0f, 7.0f, 8.0f}},
        {1, 0.0f, 10.0f, {10.0f}},
    };
    for (const Row& row : rows)
    {
        pShadows->SetShadowCascadeCount(row.iCascades);
        // The setter records just the wish; the setup makes it the current cascade count, which
        // the split computation works with.
        ASSERT_TRUE(pShadows->SetupBestShadowingMethod());
        RendererShadowManager::ShadowSource& source = pShadows->GetSource(0);
        // Near and far are written straight into the source, so the split formula is tested apart
        // from the step that normally derives them from the receivers.
        source.fNearDistance = row.fNear;
        source.fFarDistance = row.fFar;
        pShadows->CSM_ComputeSplitDistances(0);
        for (uint32_t i = 0; i < row.aSplits.size(); ++i)
            EXPECT_NEAR(source.aSplitDistances[i], row.aSplits[i], 1e-3f) << row.iCascades << ' ' << i;
    }
}

TEST_F(ShadowManager, ShadowedRangeFollowsTheReceivers)
{
    LookFrom(Vector3(0.0f, 0.0f, 0.0f), Vector3(0.0f, 0.0f, -1.0f));
    ObjectCameraAttributes* camera = pCamera->GetCameraAttributes();
    camera->SetMinViewDistance(1.0f);
    camera->SetMaxViewDistance(1000.0f);
    // Recomputes the camera's matrices so that they reflect the new view distances before the
    // shadowed range is derived from them.
    camera->ComputeMatrices(0.75f, 0);
    RendererShadowManager::ShadowSource& source = pShadows->GetSource(0);
    struct Row
    {
        Vector3 vMin, vMax;
        float fMaxDistance;
        bool bFixed;
        float fNear, fFar;
    };
    // The maximum distance is counted from the camera's near plane, not from the eye: with near at
    // 1 and a maximum of 50 the range ends at 51. Receivers reaching z = -801 end it at 801 when
    // the maximum of 1000 lies beyond them.
    const Row rows[] = {
        // Receivers 20 to 800 units past the near plane: the far end stops at the maximum.
        {Vector3(-5.0f, -5.0f, -801.0f), Vector3(5.0f, 5.0f, -21.0f), 50.0f, false, 21.0f, 51.0f},
        {Vector3(-5.0f, -5.0f, -801.0f), Vector3(5.0f, 5.0f, -21.0f), 1000.0f, false, 21.0f, 801.0f},
        // Entirely behind the near plane: the range collapses onto it.
        {Vector3(-5.0f, -5.0f, 5.0f), Vector3(5.0f, 5.0f, 20.0f), 50.0f, false, 1.0f, 1.0f},
        // Fixed resolution ignores the receivers.
        {Vector3(-5.0f, -5.0f, -801.0f), Vector3(5.0f, 5.0f, -21.0f), 50.0f, true, 1.0f, 51.0f},
    };
    for (const Row& row : rows)
    {
        Object* receiver = BoxShape(row.vMin, row.vMax, Emissive(0xFFFFFFFF));
        pShadows->GetReceivers().RemoveAll(false);
        pShadows->GetReceivers().Add(receiver);
        // The range is taken from the receivers' combined box, so the box has to be rebuilt after
        // the list changes and before near and far are computed.
        ASSERT_TRUE(pShadows->ComputeShadowReceiversBoundingBox());
        pShadows->SetMaxDistance(row.fMaxDistance);
        pShadows->EnableFixedResolution(row.bFixed);
        pShadows->CSM_ComputeViewFrustumNearFar(0);
        EXPECT_NEAR(source.fNearDistance, row.fNear, 1e-3f) << row.vMin.z << ' ' << row.bFixed;
        EXPECT_NEAR(source.fFarDistance, row.fFar, 1e-3f) << row.vMin.z << ' ' << row.bFixed;
        // The range's frustum: near and far planes at those distances along the view.
        EXPECT_NEAR(source.oViewFrustum.GetPlane(5).GetSignedDistance(Vector3(0.0f, 0.0f, -row.fNear)), 0.0f, 1e-3f);
        // Plane 4 is the far plane and plane 5 the near one. The camera sits at the origin looking
        // towards -z, so a point straight ahead at the given distance must lie on the plane, at a
        // signed distance of zero.
        EXPECT_NEAR(source.oViewFrustum.GetPlane(4).GetSignedDistance(Vector3(0.0f, 0.0f, -row.fFar)), 0.0f, 1e-3f);
        pScene->RemoveObject(receiver, true);
    }
    // All splits stay at least i + 1 past a collapsed range.
    pShadows->SetShadowCascadeCount(4);
    ASSERT_TRUE(pShadows->SetupBestShadowingMethod());
    source.fNearDistance = source.fFarDistance = 1.0f;
    pShadows->CSM_ComputeSplitDistances(0);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(source.aSplitDistances[i], 1.0f + float(i + 1));
}

// make_mat4 reads the 16 floats column by column, which matches the engine's layout, so no
// transpose is needed.
glm::mat4 ToGlm(const Matrix44& matrix)
{
    return glm::make_mat4(matrix.m);
}

TEST_F(ShadowManager, CornersMatchTheInverseViewProjection)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    ObjectCameraAttributes* camera = pCamera->GetCameraAttributes();
    for (int round = 0; round < 20; ++round)
    {
        // Near stays between 0.5 and 2.5 and far between 50 and 150, so near is always the smaller
        // and the frustum never degenerates.
        camera->SetMinViewDistance(0.5f + (unit(random) + 1.0f));
        camera->SetMaxViewDistance(50.0f + 50.0f * (unit(random) + 1.0f));
        LookFrom(Vector3(unit(random) * 10.0f, unit(random) * 10.0f, unit(random) * 10.0f),
                 Vector3(unit(random) * 10.0f, unit(random) * 10.0f, unit(random) * 10.0f) + Vector3(0.0f, 0.0f, 30.0f),
                 0.3f + 0.4f * (unit(random) + 1.0f));
        RendererShadowManager::ShadowSource& source = pShadows->GetSource(0);
        source.fNearDistance = camera->GetMinViewDistance();
        // The first slice is stretched over the camera's whole depth range, so its eight corners
        // must equal the corners of the full view frustum, which the inverse matrix can supply
        // independently.
        source.aSplitDistances[0] = camera->GetMaxViewDistance();
        pShadows->CSM_ComputeViewFrustum(0, 0);
        pShadows->CSM_ComputeViewFrustumPoints(0, 0);
        const glm::mat4 inverse = glm::inverse(ToGlm(camera->GetProjectionMatrix()) * ToGlm(camera->GetViewMatrix()));
        // The corner order the manager has to keep: 0 to 3 on the near face, going round from
        // lower left to lower right, upper right and upper left, then 4 to 7 on the far face in
        // the same order. Other code indexes the corners by this order, for example 4 to 7 for the
        // far face.
        const float ndc[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                                 {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
        for (int i = 0; i < 8; ++i)
        {
            const glm::vec4 p = inverse * glm::vec4(ndc[i][0], ndc[i][1], ndc[i][2], 1.0f);
            const Vector3 expected(p.x / p.w, p.y / p.w, p.z / p.w);
            const Vector3& corner = source.aViewFrustumPoints[0][i];
            // The allowance grows with the distance from the origin, since single-precision error
            // grows with the size of the coordinates.
            const float tolerance = 1e-3f * std::max(1.0f, expected.GetLength());
            EXPECT_NEAR(corner.x, expected.x, tolerance) << round << ' ' << i;
            EXPECT_NEAR(corner.y, expected.y, tolerance) << round << ' ' << i;
            EXPECT_NEAR(corner.z, expected.z, tolerance) << round << ' ' << i;
        }
    }
}

// The near and far of an orthographic projection.
void OrthoDepthRange(const Matrix44& projection, float& nearDistance, float& farDistance)
{
    // An orthographic projection holds m[10] = -2 / (far - near) and m[14] = -(far + near) / (far
    // - near), so the difference and then the sum can be recovered. With near 1 and far 5, m[10]
    // is -0.5 and m[14] is -1.5, giving a depth of 4, a sum of 6, and 1 and 5 back.
    const float depth = -2.0f / projection.m[10];
    const float sum = -projection.m[14] * depth;
    nearDistance = (sum - depth) * 0.5f;
    farDistance = (sum + depth) * 0.5f;
}

TEST_F(ShadowManager, CascadeMatricesSnapAndKeepTheirMargins)
{
    // 1024 is the most CSM uses, so the request is met exactly, and the texel size below can
    // divide by 1024.
    pShadows->SetShadowMapSize(1024);
    pShadows->SetShadowCascadeCount(1);
    ASSERT_TRUE(pShadows->SetupBestShadowingMethod());
    ObjectCameraAttributes* camera = pCamera->GetCameraAttributes();
    Object* light = ShadowLight(Vector3(0.3f, -1.0f, 0.2f));
    RendererShadowManager::ShadowSource& source = pShadows->GetSource(0);
    struct Row
    {
        float fFieldOfView;
        float fFar;
        bool bFixed;
    };
    // A narrow short view seen from above has a depth span below 1; a wide long one
    // far above it.
    const Row rows[] = {{0.02f, 1.5f, false}, {0.6f, 40.0f, false}, {0.6f, 40.0f, true}, {0.3f, 200.0f, true}};
    for (const Row& row : rows)
    {
        camera->SetMinViewDistance(0.5f);
        camera->SetMaxViewDistance(row.fFar);
        LookFrom(Vector3(1.0f, 2.0f, 3.0f), Vector3(1.0f, 2.0f, -10.0f), row.fFieldOfView);
        Object* caster = BoxShape(Vector3(0.9f, 1.9f, 1.5f), Vector3(1.1f, 2.1f, 1.7f), Emissive(0xFFFFFFFF));
        pShadows->GetCasters().RemoveAll(false);
        pShadows->GetCasters().Add(caster);
        // The light matrices take their near side from the casters' box, so it must be current
        // before they are computed.
        ASSERT_TRUE(pShadows->ComputeShadowCastersBoundingBox());
        pShadows->EnableFixedResolution(row.bFixed);
        source.fNearDistance = 0.5f;
        source.aSplitDistances[0] = row.fFar;
        ASSERT_TRUE(pShadows->CSM_ComputeLightMatrices(0, 0, light));
        const Vector3* points = source.aViewFrustumPoints[0];
        // The longer of the slice's body diagonal (corner 0 to 6) and its far face's diagonal
        // (corner 4 to 6). These lengths do not change when the camera turns, so the map's
        // coverage stays constant under fixed resolution.
        const float extent = std::max((points[0] - points[6]).GetLength(), (points[4] - points[6]).GetLength());
        const Matrix44& view = source.aViewMatrices[0];
        if (row.bFixed)
        {
            const float texel = extent / 1024.0f;
            for (int i = 12; i < 15; ++i)
            {
                // With fixed resolution the view's translation, elements 12 to 14, is a whole
                // number of texels. Without that, shadow edges would shimmer as the camera moves
                // by fractions of a texel. The tolerance widens with the number of steps to absorb
                // rounding.
                const float steps = view.m[i] / texel;
                EXPECT_NEAR(steps, std::round(steps), 1e-3f + 1e-4f * std::fabs(steps)) << i;
            }
        }
        // The depth range: the slice's and the casters' depths with the margins.
        float zMin = 1e30f, zMax = -1e30f;
        for (int i = 0; i < 8; ++i)
        {
            // The light looks along its own -z, so the negated z is the distance in front of it.
            const float depth = -view.TransformVector34(points[i]).z;
            zMin = std::min(zMin, depth);
            zMax = std::max(zMax, depth);
            const Box& box = pShadows->GetCastersBox();
            // The three low bits of i pick the minimum or maximum on each axis: i = 5 gives max x,
            // min y and max z, and 0 to 7 covers the eight corners.
            const Vector3 corner((i & 1) ? box.max.x : box.min.x, (i & 2) ? box.max.y : box.min.y,
                                 (i & 4) ? box.max.z : box.min.z);
            // Casters can only pull the near side closer, so that those between the light and the
            // slice are drawn. They never push the far side out, because something behind the
            // slice as seen from the light cannot shadow it.
            zMin = std::min(zMin, -view.TransformVector34(corner).z);
        }
        const float span = zMax - zMin;
        // The margin is a tenth of the span, with a fixed 0.1 for spans under 1: a span of 40 gets
        // 4 on each side and a span of 0.5 gets 0.1.
        const float margin = span >= 1.0f ? 0.1f * span : 0.1f;
        float nearDistance = 0.0f, farDistance = 0.0f;
        OrthoDepthRange(source.aProjMatrices[0], nearDistance, farDistance);
        EXPECT_NEAR(nearDistance, zMin - margin, 1e-3f * std::max(1.0f, span)) << row.fFar;
        EXPECT_NEAR(farDistance, zMax + margin, 1e-3f * std::max(1.0f, span)) << row.fFar;
        // Confirms that the narrow row really reaches the fixed margin, so that branch does not go
        // untested if the rows change.
        if (row.fFar == 1.5f)
        {
            EXPECT_LT(span, 1.0f);
        }
        // The shadow matrix is bias x projection x view.
        const Matrix44 expected = source.aBiasMatrices[0] * source.aProjMatrices[0] * view;
        for (int i = 0; i < 16; ++i)
            EXPECT_FLOAT_EQ(source.aShadowMatrices[0].m[i], expected.m[i]);
        pScene->RemoveObject(caster, true);
    }
    // A light that is not directional gets no matrices.
    light->GetLightAttributes()->SetType(ObjectLightAttributes::kLightTypePoint);
    // This comes last because the light's type has been changed, and no row could use it
    // afterwards.
    EXPECT_FALSE(pShadows->CSM_ComputeLightMatrices(0, 0, light));
}

TEST(ShadowIntersect, LinesMeetOrWarn)
{
    float x = 0.0f, y = 0.0f;
    // Each line is given by two points. The diagonals (0,0)-(2,2) and (0,2)-(2,0) cross in the
    // middle, at (1,1).
    Intersect_Lines(0.0f, 0.0f, 2.0f, 2.0f, 0.0f, 2.0f, 2.0f, 0.0f, &x, &y);
    EXPECT_FLOAT_EQ(x, 1.0f);
    EXPECT_FLOAT_EQ(y, 1.0f);
    // A vertical line takes the slope 1e10.
    Intersect_Lines(3.0f, -5.0f, 3.0f, 5.0f, 0.0f, 1.0f, 1.0f, 1.0f, &x, &y);
    // With a slope of 1e10 in place of an infinite one, x moves by less than a millionth between
    // the end point and y = 1, well inside the tolerance.
    EXPECT_NEAR(x, 3.0f, 1e-3f);
    EXPECT_NEAR(y, 1.0f, 1e-3f);
    // Parallel lines give nothing finite.
    Intersect_Lines(0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f, 1.0f, 2.0f, &x, &y);
    EXPECT_FALSE(std::isfinite(x));

    KernelEventRecorder recorder;
    recorder.Install();
    float p1[2] = {0.0f, 0.0f}, p2[2] = {2.0f, 2.0f}, p3[2] = {0.0f, 2.0f}, p4[2] = {2.0f, 0.0f};
    // Filled with 9 so that a result left unwritten cannot pass for the expected 1 or 0. The
    // function also returns the array it was given.
    float result[2] = {9.0f, 9.0f};
    EXPECT_EQ(INTERSECT(result, p1, p2, p3, p4), result);
    EXPECT_FLOAT_EQ(result[0], 1.0f);
    EXPECT_FLOAT_EQ(result[1], 1.0f);
    EXPECT_TRUE(recorder.aEvents.empty());
    // Both lines have the slope 1. Unlike Intersect_Lines, INTERSECT replaces the non-finite
    // result with zeros and logs one warning, whose text the fallback test for the trapezoid also
    // looks for.
    float q3[2] = {0.0f, 1.0f}, q4[2] = {2.0f, 3.0f};
    INTERSECT(result, p1, p2, q3, q4);
    EXPECT_EQ(result[0], 0.0f);
    EXPECT_EQ(result[1], 0.0f);
    ASSERT_EQ(recorder.aEvents.size(), 1u);
    EXPECT_EQ(recorder.aEvents[0].sName, "warning: prout");
    EXPECT_EQ(recorder.aEvents[0].iLogCategory, kLogCategoryDebug);
    recorder.Uninstall();
}

// TSM with the camera at the angle (degrees) from the light's own direction.
class TrapezoidalShadows : public ShadowFixture
{
protected:
    // CSM is turned off before the setup so that TSM is the active method with its single map. The
    // casters' box is built last, once the box is in the list, because the TSM matrices are fitted
    // to it.
    void SetUp() override
    {
        ShadowFixture::SetUp();
        pShadows->EnableCascadedShadows(false);
        ASSERT_TRUE(pShadows->SetupBestShadowingMethod());
        pLight = ShadowLight(Vector3(0.0f, -1.0f, 0.0f));
        pCaster = BoxShape(Vector3(-2.0f, 0.0f, -2.0f), Vector3(2.0f, 3.0f, 2.0f), Emissive(0xFFFFFFFF));
        pShadows->GetCasters().Add(pCaster);
        ASSERT_TRUE(pShadows->ComputeShadowCastersBoundingBox());
    }
    // The camera looks down along the light tilted by angle towards -z.
    void ViewAt(float degrees, float fieldOfView = 0.5f, float distance = 30.0f)
    {
        const float radians = degrees / 57.29578f;
        // 57.29578 is 180 / pi. At 0 degrees the view runs along the light, (0,-1,0); at 90 it is
        // level, (0,0,-1); at 180 it looks straight back up against the light. The eye is then
        // placed the given distance behind the origin.
        const Vector3 direction(0.0f, -std::cos(radians), -std::sin(radians));
        LookFrom(direction * -distance, Vector3(0.0f, 0.0f, 0.0f), fieldOfView);
    }
    // The trapezoid's corners for the current matrices, the trapezoid taken out.
    void Corners(Vector3 corners[4])
    {
        RendererShadowManager::ShadowSource& source = pShadows->GetSource(0);
        // The stored projection is trapezoid x plain projection, so multiplying by the inverse
        // from the left leaves the plain one, the state in which the corners are computed.
        // ASSERT_TRUE needs a function returning void, so the corners come back through the array.
        Matrix44 inverse = source.aTrapezoidMatrices[0];
        ASSERT_TRUE(inverse.Invert());
        const Matrix44 warped = source.aProjMatrices[0];
        source.aProjMatrices[0] = inverse * warped;
        pShadows->TSM_ComputeLightPostPerspectiveTrapezoidal(pCamera, corners[0], corners[1], corners[2], corners[3]);
        // Puts the warped projection back, so that a caller can go on checking the source as the
        // manager left it.
        source.aProjMatrices[0] = warped;
    }

    Object* pLight = nullptr;
    Object* pCaster = nullptr;
};

TEST_F(TrapezoidalShadows, TheTrapezoidStartsPast25Degrees)
{
    RendererShadowManager::ShadowSource& source = pShadows->GetSource(0);
    ViewAt(24.0f);
    ASSERT_TRUE(pShadows->TSM_ComputeLightMatrices(pLight));
    EXPECT_FALSE(pShadows->IsReversedCulling());
    // The plain fit: atan(1.1 / 32) to the casters, from 32 radii away.
    const Box& box = pShadows->GetCastersBox();
    const float radius = (box.max - box.min).GetLength() * 0.5f;
    Matrix44 plain;
    // From 32 radii away the sphere around the casters spans 31 to 33 radii, so the near and far
    // distances of 29 and 33.25 enclose it with room on both sides.
    plain.CreatePersp(std::atan(1.1f / 32.0f), std::atan(1.1f / 32.0f), 29.0f * radius, 33.25f * radius);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(source.aProjMatrices[0].m[i], plain.m[i], 1e-4f * std::max(1.0f, std::fabs(plain.m[i]))) << i;
    // The light sits 32 radii above the box centre.
    Matrix44 placement = source.aViewMatrices[0];
    ASSERT_TRUE(placement.Invert());
    // The inverse of the view matrix places the light in the world, and its last column is the
    // light's position. The 4 x 3 x 4 caster has a radius of about 3.2, which puts the light about
    // 102.5 units above the box's centre at y = 1.5.
    const Vector3 position = placement.GetColumn3(3);
    EXPECT_NEAR(position.y, box.GetCenter().y + 32.0f * radius, 1e-2f);

    ViewAt(26.0f);
    ASSERT_TRUE(pShadows->TSM_ComputeLightMatrices(pLight));
    EXPECT_TRUE(pShadows->IsReversedCulling());
    // The map's matrices hold the trapezoid now.
    EXPECT_FALSE(source.aProjMatrices[0] == plain);
    // A light that is not directional gets none.
    pLight->GetLightAttributes()->SetType(ObjectLightAttributes::kLightTypePoint);
    EXPECT_FALSE(pShadows->TSM_ComputeLightMatrices(pLight));
}

TEST_F(TrapezoidalShadows, TheTrapezoidMapsOntoTheSquare)
{
    std::mt19937 random(5);
    // The angles keep clear of the 25 degree limit and of views straight against the light, where
    // the plain fit is used, so each round must produce a trapezoid.
    std::uniform_real_distribution<float> angle(30.0f, 150.0f);
    std::uniform_real_distribution<float> fov(0.2f, 0.9f);
    std::uniform_real_distribution<float> distance(10.0f, 60.0f);
    // The targets for the corners in order: the first two are the bottom edge and the last two the
    // top edge, running round the square from lower left.
    const float square[4][2] = {{-1.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}};
    for (int round = 0; round < 30; ++round)
    {
        ViewAt(angle(random), fov(random), distance(random));
        ASSERT_TRUE(pShadows->TSM_ComputeLightMatrices(pLight));
        ASSERT_TRUE(pShadows->IsReversedCulling()) << round;
        Vector3 corners[4];
        Corners(corners);
        const Matrix44& trapezoid = pShadows->GetSource(0).aTrapezoidMatrices[0];
        for (int i = 0; i < 4; ++i)
        {
            const Vector4 mapped = trapezoid.TransformVector44(Vector4(corners[i].x, corners[i].y, 0.5f, 1.0f));
            // The trapezoid is a projective mapping, so the corners land on the square only after
            // the division by w.
            EXPECT_NEAR(mapped.x / mapped.w, square[i][0], 1e-3f) << round << ' ' << i;
            EXPECT_NEAR(mapped.y / mapped.w, square[i][1], 1e-3f) << round << ' ' << i;
            // z passes through unchanged before the divide.
            EXPECT_FLOAT_EQ(mapped.z, 0.5f);
        }
        // w' is 1 along the top edge c-d.
        const Vector4 top = trapezoid.TransformVector44(Vector4(corners[2].x, corners[2].y, 0.0f, 1.0f));
        EXPECT_NEAR(top.w, 1.0f, 1e-4f);
    }
}

TEST_F(TrapezoidalShadows, WidthLimitsOfNarrowAndWideViews)
{
    // A narrow view: both edges at their floors.
    ViewAt(60.0f, 0.01f, 30.0f);
    ASSERT_TRUE(pShadows->TSM_ComputeLightMatrices(pLight));
    Vector3 corners[4];
    Corners(corners);
    // Corners 2 and 3 span the top edge and 0 and 1 the bottom, measured in the light's clip space
    // of -1 to 1. Half widths have floors of 0.075 and 0.085, and below the caps are 0.3 and 0.51.
    EXPECT_NEAR((corners[2] - corners[3]).GetLength() * 0.5f, 0.075f, 1e-4f);
    EXPECT_GE((corners[0] - corners[1]).GetLength() * 0.5f, 0.085f - 1e-4f);
    // A wide view 60 degrees off the light over a wide row of casters well ahead: the
    // top edge moves up to them, where the view is wide; both edges at their caps.
    Object* row = BoxShape(Vector3(-60.0f, 0.0f, -10.0f), Vector3(60.0f, 2.0f, 2.0f), Emissive(0xFFFFFFFF));
    pShadows->GetCasters().RemoveAll(false);
    pShadows->GetCasters().Add(row);
    ASSERT_TRUE(pShadows->ComputeShadowCastersBoundingBox());
    // Its dot product with the light's direction (0,-1,0) is 0.5, hence 60 degrees. Stepping back
    // 5 units puts the eye near (0, 3.5, 34.3), more than 32 units in front of the casters'
    // nearest side at z = 2.
    const Vector3 view(0.0f, -0.5f, -0.8660254f);
    LookFrom(Vector3(0.0f, 1.0f, 30.0f) - view * 5.0f, Vector3(0.0f, 1.0f, 30.0f), 1.1f);
    ASSERT_TRUE(pShadows->TSM_ComputeLightMatrices(pLight));
    ASSERT_TRUE(pShadows->IsReversedCulling());
    Corners(corners);
    EXPECT_NEAR((corners[2] - corners[3]).GetLength() * 0.5f, 0.3f, 1e-4f);
    EXPECT_NEAR((corners[0] - corners[1]).GetLength() * 0.5f, 0.51f, 1e-4f);
}

TEST_F(TrapezoidalShadows, ALightAgainstTheViewFallsBackToThePlainFit)
{
    // At 180 degrees the view runs straight against the light, the degenerate case in which the
    // trapezoid's edges give no usable intersection. The computation must still succeed and log
    // the warning exactly once.
    ViewAt(180.0f);
    oRecorder.Clear();
    ASSERT_TRUE(pShadows->TSM_ComputeLightMatrices(pLight));
    EXPECT_EQ(oRecorder.Find("warning: prout").size(), 1u);
    // The plain fit this frame: finite matrices, normal culling.
    EXPECT_FALSE(pShadows->IsReversedCulling());
    // The shadow matrix is the product of the others, so an infinity or NaN in any of them would
    // show up here.
    for (float value : pShadows->GetSource(0).aShadowMatrices[0].m)
        EXPECT_TRUE(std::isfinite(value));
}

TEST_F(TrapezoidalShadows, TheFarFaceMovesToTheCasters)
{
    ObjectCameraAttributes* camera = pCamera->GetCameraAttributes();
    camera->SetMinViewDistance(1.0f);
    camera->SetMaxViewDistance(100.0f);
    LookFrom(Vector3(0.0f, 1.0f, 20.0f), Vector3(0.0f, 1.0f, 0.0f));
    // Casters ending at z = -2 (22 units away) or at z = -200 (220 units away).
    for (float depth : {22.0f, 220.0f})
    {
        // The camera stands at z = 20, so a depth of 22 ends the box at z = -2 and 220 ends it at
        // z = -200. The view itself reaches 100 units, to z = -80, so the far face is pulled in
        // for the first box and pushed out for the second.
        Object* far = BoxShape(Vector3(-1.0f, 0.0f, 20.0f - depth), Vector3(1.0f, 1.0f, 0.0f), Emissive(0xFFFFFFFF));
        pShadows->GetCasters().RemoveAll(false);
        pShadows->GetCasters().Add(far);
        ASSERT_TRUE(pShadows->ComputeShadowCastersBoundingBox());
        pShadows->TSM_ComputeViewFrustumPoints();
        for (int i = 4; i < 8; ++i)
            EXPECT_NEAR(pShadows->GetSource(0).aViewFrustumPoints[0][i].z, 20.0f - depth, 1e-3f) << depth;
        // Removed from the scene before the next depth adds its own box; the caster list is
        // emptied separately at the start of each round.
        pScene->RemoveObject(far, true);
    }
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
