// Dynamic shadows drawn on the test window: a box over a ground plane under a
// directional light, each method against a ray cast of the shadow on the CPU.
#include "EngineCore/HighLevel/Rendering/RendererShadowTestSupport.h"

#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

// Whether the ray from origin along direction meets the box (slab test).
bool RayHitsBox(const Vector3& origin, const Vector3& direction, const Box& box)
{
    float low = 0.0f, high = 1e30f;
    const float o[3] = {origin.x, origin.y, origin.z};
    const float d[3] = {direction.x, direction.y, direction.z};
    const float lo[3] = {box.min.x, box.min.y, box.min.z};
    const float hi[3] = {box.max.x, box.max.y, box.max.z};
    for (int axis = 0; axis < 3; ++axis)
    {
        if (std::fabs(d[axis]) < 1e-9f)
        {
            if (o[axis] < lo[axis] || o[axis] > hi[axis])
                return false;
            continue;
        }
        float t0 = (lo[axis] - o[axis]) / d[axis], t1 = (hi[axis] - o[axis]) / d[axis];
        if (t0 > t1)
            std::swap(t0, t1);
        low = std::max(low, t0);
        high = std::min(high, t1);
    }
    return low <= high;
}

class ShadowDraw : public ShadowFixture
{
protected:
    void SetUp() override
    {
        ShadowFixture::SetUp();
        pScene->SetShadowAmbientColor(GFXColor(0x404040FF));
        pGround = Shape({GroundQuad(-20.0f, -20.0f, 20.0f, 20.0f)}, {ShadowMaterial(0xFFFFFFFF, false, true)},
                        Vector3(0.0f, 0.0f, 0.0f));
        pGround->GetShapeAttributes()->GetMeshInstance()->RebuildDynShadowProperties();
        pCaster = BoxShape(oBox.min, oBox.max, ShadowMaterial(0xFF0000FF, true, false));
        pLight = ShadowLight(vLight);
        Place(pCamera, Vector3(0.0f, 14.0f, 10.0f));
        Aim(pCamera, Vector3(0.0f, -14.0f, -10.0f));
        pCamera->GetCameraAttributes()->SetFieldOfView(0.5f);
    }

    // Frames until the method choice has settled, then the last one.
    Quarrion::Tests::RGBAImage SettledFrame()
    {
        Frame();
        Frame();
        return Frame();
    }

    struct Counts
    {
        int iShadowed = 0;
        int iLit = 0;
    };
    // Every 6th pixel that shows the ground (not the box): inside the ray-cast shadow
    // it must be darker, outside unchanged; pixels whose ground point lies within the
    // tolerance of the shadow's edge are not judged.
    // With a screen margin, pixels that near the box on screen are not judged either
    // (a screen-space blur spreads the shadow of the ground the box hides).
    Counts CompareWithRayCast(const Quarrion::Tests::RGBAImage& image, float tolerance,
                              const std::function<bool(const Vector3&)>& shadowed, int screenMargin = 0)
    {
        Counts counts;
        const ObjectCameraAttributes* camera = pCamera->GetCameraAttributes();
        const Matrix44& inverse = camera->GetInverseViewProjectionMatrix();
        const Vector3 eye = pCamera->ComputeGlobalTranslation();
        for (int y = 3; y < kTargetHeight; y += 6)
            for (int x = 3; x < kTargetWidth; x += 6)
            {
                const auto ray = [&](int px, int py) {
                    const Vector3 ndc(2.0f * (px + 0.5f) / kTargetWidth - 1.0f,
                                      2.0f * (py + 0.5f) / kTargetHeight - 1.0f, 0.5f);
                    return (inverse.TransformVector44(ndc) - eye).GetNormalized();
                };
                const Vector3 direction = ray(x, y);
                bool nearBox = RayHitsBox(eye, direction, oBox);
                for (int dx = -screenMargin; dx <= screenMargin && screenMargin > 0; dx += screenMargin)
                    for (int dy = -screenMargin; dy <= screenMargin; dy += screenMargin)
                        nearBox = nearBox || RayHitsBox(eye, ray(x + dx, y + dy), oBox);
                if (direction.y >= -1e-3f || nearBox)
                    continue;
                const Vector3 ground = eye + direction * (-eye.y / direction.y);
                if (std::fabs(ground.x) > 19.0f || std::fabs(ground.z) > 19.0f)
                    continue;
                const bool inside = shadowed(ground);
                bool edge = false;
                for (float dx : {-tolerance, 0.0f, tolerance})
                    for (float dz : {-tolerance, 0.0f, tolerance})
                        edge = edge || shadowed(ground + Vector3(dx, 0.0f, dz)) != inside;
                if (edge)
                    continue;
                const uint32_t red = image.At(x, y) >> 24;
                if (inside)
                {
                    EXPECT_LT(red, 0xA0u) << x << ',' << y;
                    ++counts.iShadowed;
                }
                else
                {
                    EXPECT_GE(red, 0xF8u) << x << ',' << y;
                    ++counts.iLit;
                }
            }
        return counts;
    }

    bool InBoxShadow(const Vector3& ground) const { return RayHitsBox(ground, -vLight.GetNormalized(), oBox); }

    // The box hiding the ground from the camera; the caster's at first.
    Box oBox{Vector3(-1.5f, 1.0f, -1.5f), Vector3(1.5f, 3.0f, 1.5f)};
    const Vector3 vLight{0.4f, -1.0f, 0.3f};
    Object* pGround = nullptr;
    Object* pCaster = nullptr;
    Object* pLight = nullptr;
};

TEST_F(ShadowDraw, EachMethodDarkensTheRayCastShadowOnly)
{
    struct Row
    {
        const char* sName;
        bool bCascaded;
        uint16_t iCascades;
        bool bSoft;
        float fTolerance;
        int iScreenMargin;
    };
    const Row rows[] = {
        {"hard, 1 cascade", true, 1, false, 0.4f, 0},   {"hard, 2 cascades", true, 2, false, 0.4f, 0},
        {"hard, 3 cascades", true, 3, false, 0.4f, 0},  {"hard, 4 cascades", true, 4, false, 0.4f, 0},
        {"hard, trapezoid", false, 1, false, 0.5f, 0},  {"soft, 4 cascades", true, 4, true, 0.6f, 10},
    };
    for (const Row& row : rows)
    {
        pShadows->EnableCascadedShadows(row.bCascaded);
        pShadows->SetShadowCascadeCount(row.iCascades);
        pShadows->EnableSoftShadows(row.bSoft);
        const Quarrion::Tests::RGBAImage image = SettledFrame();
        ASSERT_EQ(pShadows->IsCSMActive(), row.bCascaded) << row.sName;
        ASSERT_EQ(pShadows->IsSoftActive(), row.bSoft) << row.sName;
        SCOPED_TRACE(row.sName);
        const Counts counts = CompareWithRayCast(
            image, row.fTolerance, [&](const Vector3& p) { return InBoxShadow(p); }, row.iScreenMargin);
        EXPECT_GT(counts.iShadowed, 10);
        EXPECT_GT(counts.iLit, 400);
        if (row.bCascaded)
        {
            EXPECT_EQ(pShadows->GetSource(0).iCascadesDrawn, row.iCascades);
        }
    }
}

TEST_F(ShadowDraw, WithoutTheCasterFlagNothingIsShadowed)
{
    pShadows->EnableSoftShadows(false);
    GFXMaterial* plain = ShadowMaterial(0xFF0000FF, false, false);
    // Listed as a caster (another subset casts) but its own subset does not.
    Object* listed = Shape({BoxTriangles(oBox.min, oBox.max), BoxTriangles(Vector3(15.0f, 0.0f, 15.0f),
                                                                             Vector3(15.5f, 0.5f, 15.5f))},
                           {plain, ShadowMaterial(0xFF0000FF, true, false)}, Vector3(0.0f, 0.0f, 0.0f));
    listed->GetShapeAttributes()->GetMeshInstance()->RebuildDynShadowProperties();
    pScene->RemoveObject(pCaster, true);
    const Quarrion::Tests::RGBAImage image = SettledFrame();
    ASSERT_GE(pShadows->GetCasters().GetCount(), 1u);
    const Counts counts = CompareWithRayCast(image, 0.4f, [&](const Vector3& p) {
        return RayHitsBox(p, -vLight.GetNormalized(), Box(Vector3(15.0f, 0.0f, 15.0f), Vector3(15.5f, 0.5f, 15.5f)));
    });
    EXPECT_EQ(counts.iShadowed, 0);
    EXPECT_GT(counts.iLit, 400);
}

// A texture of the side whose left half is opaque and right half has the alpha.
GFXTexture* HalfAlphaTexture(ResourceFactory* factory, uint8_t alpha)
{
    GFXTexture* texture = static_cast<GFXTexture*>(factory->CreateTemporaryResource(Resource::kTypeTexture));
    std::vector<uint8_t> pixels(16 * 16 * 4, 0xFF);
    for (int y = 0; y < 16; ++y)
        for (int x = 8; x < 16; ++x)
            pixels[(y * 16 + x) * 4 + 3] = alpha;
    EXPECT_TRUE(texture->CreateColor32(16, 16, GFXTexture::kUsageOrdinary, 0, pixels.data(), GFXTexture::kFormatRGBA,
                                       false));
    return texture;
}

TEST_F(ShadowDraw, AnAlphaTestedCasterIsCutByItsThreshold)
{
    pShadows->EnableSoftShadows(false);
    pScene->RemoveObject(pCaster, true);
    // A flat caster (one quad facing down) whose texture is half transparent.
    GFXTexture* texture = HalfAlphaTexture(oKernel.GetResourceFactory(), 0x20);
    aResources.push_back(texture);
    GFXMaterial* cut = ShadowMaterial(0xFF0000FF, true, false);
    cut->SetBaseMap(texture);
    cut->SetOpacityThreshold(0x80);
    cut->SetDoubleSided(true);
    // The quad from (-2, 2, -2) to (2, 2, 2) with u along x, from 0.25 to 0.75.
    GFXMesh* mesh = new GFXMesh();
    aResources.push_back(mesh);
    ASSERT_TRUE(Quarrion::Tests::AddMeshSubset(*mesh, GroundQuad(-2.0f, -2.0f, 2.0f, 2.0f, 2.0f), true));
    GFXMeshSubset* subset = mesh->GetSubset(0);
    GFXVertexBuffer* vertices = subset->GetVB();
    ASSERT_TRUE(vertices->Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, 0));
    for (uint32_t i = 0; i < vertices->GetVertexCount(); ++i)
    {
        uint8_t* vertex = vertices->GetLockedData() + i * vertices->GetStride();
        Vector3 position;
        std::memcpy(&position.x, vertex + vertices->GetPositionOffset(), 12);
        // The middle of the texture, away from where its repeat wraps.
        const float uv[2] = {0.25f + (position.x + 2.0f) / 8.0f, 0.25f + (position.z + 2.0f) / 8.0f};
        std::memcpy(vertex + vertices->GetTexCoordOffset(0), uv, 8);
    }
    vertices->Unlock();
    subset->ComputeBoundingBox();
    mesh->ComputeBoundingVolumes();
    Object* quad = Create(Object::kTypeShape);
    ASSERT_TRUE(quad->GetShapeAttributes()->CreateMeshInstance(mesh));
    quad->GetShapeAttributes()->GetMeshInstance()->SetMaterial(0, cut);
    quad->GetShapeAttributes()->GetMeshInstance()->RebuildDynShadowProperties();
    Place(quad, Vector3(0.0f, 0.0f, 0.0f));
    quad->UpdateBoundingBox();

    oBox = Box(Vector3(-2.0f, 1.99f, -2.0f), Vector3(2.0f, 2.01f, 2.0f));
    const Quarrion::Tests::RGBAImage image = SettledFrame();
    // Only the opaque half (x below 0) casts.
    const Vector3 towardsLight = -vLight.GetNormalized();
    // The cut follows the filtered alpha: a texel's width of tolerance.
    const Counts counts = CompareWithRayCast(image, 0.6f, [&](const Vector3& p) {
        const Vector3 hit = p + towardsLight * ((2.0f - p.y) / towardsLight.y);
        return hit.x > -2.0f && hit.x < 0.0f && std::fabs(hit.z) < 2.0f;
    }, 6);
    EXPECT_GT(counts.iShadowed, 10);
    EXPECT_GT(counts.iLit, 400);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
