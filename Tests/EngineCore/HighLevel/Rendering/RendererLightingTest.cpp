// The lights and projectors the renderer hands the device for a shape's subset or a
// world box, chosen among the lights and projectors of the last camera pass.
#include "EngineCore/HighLevel/Rendering/RendererTestSupport.h"

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectProjectorAttributes.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXLight.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "Support/GFXTestTextures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

// Checks which lights reach the device for one shape subset or one world box. A test places lights
// with Light, calls Lists to draw a frame so that the renderer gathers its light list, then calls
// LightsFor, which empties the device, runs one SetupLighting and returns what arrived. The order
// matters: a light added or removed after Lists is not reflected in the list until the next frame.
// Tests that loop over rows remove their light at the end of each row, so the next frame lists a
// single light again.
class RendererLighting : public RendererDrawFixture
{
protected:
    // A dynamic, active light at position; a point light's range is its scale.
    Object* Light(ObjectLightAttributes::LightType type, const Vector3& position, float range = 1.0f,
                  uint32_t flags = 0, uint32_t color = 0xFFFFFFFF)
    {
        // The range goes in as the scale given to Place, so for a directional light it has no
        // bearing on which results these tests expect. The flags are added to dynamic and active,
        // never replacing them, so a row with flags 0 is still a working light.
        Object* object = Create(Object::kTypeLight);
        ObjectLightAttributes* light = object->GetLightAttributes();
        light->SetType(type);
        light->SetColor(GFXColor(color));
        light->SetFlags(ObjectLightAttributes::kFlagDynamic | ObjectLightAttributes::kFlagActive | flags);
        Place(object, position, range);
        return object;
    }

    // The light lists of a frame, then the lights one SetupLighting call adds.
    std::vector<GFXLight*> LightsFor(Object* shape, uint32_t subset)
    {
        // Emptied first so that Added sees the lights of this one call and none left by the frame
        // or by an earlier call. SetupLighting is expected to return true even when it adds
        // nothing, so the size of the returned list is what tells lit from unlit.
        pDevice->RemoveAllLights();
        EXPECT_TRUE(pRenderer->SetupLighting(shape, MeshOf(shape)->GetSubset(subset)));
        return Added();
    }
    // The box variant has no shape behind it, so the flags that depend on a light's parent leave
    // its result unchanged. The terrain column of ShapeAndTerrainFlagsAndParentRules relies on
    // this.
    std::vector<GFXLight*> LightsFor(const Box& box)
    {
        pDevice->RemoveAllLights();
        EXPECT_TRUE(pRenderer->SetupLighting(box));
        return Added();
    }
    // Reads the device's current inputs without changing them, directional lights first and point
    // lights after. Index 0 is therefore a point light when no directional light was added.
    std::vector<GFXLight*> Added() const
    {
        std::vector<GFXLight*> lights;
        const GFXDevice::InputDatas& inputs = pDevice->GetInputDatas();
        for (uint32_t i = 0; i < inputs.aDirectionalLights.GetCount(); ++i)
            lights.push_back(inputs.aDirectionalLights[i]);
        for (uint32_t i = 0; i < inputs.aPointLights.GetCount(); ++i)
            lights.push_back(inputs.aPointLights[i]);
        return lights;
    }
    // The image is dropped; the frame is drawn for the light and projector lists that its camera
    // pass leaves in the renderer.
    void Lists() { Frame(); }
};

TEST_F(RendererLighting, FortyDirectionalLightsGiveTheFirstThirtyTwoForEverySubset)
{
    Object* shape = Shape({FacingQuad(-1.0f, -1.0f, 0.0f, 0.0f), FacingQuad(0.0f, 0.0f, 1.0f, 1.0f)},
                          {Emissive(0x808080FF), Emissive(0x808080FF)}, Vector3(0.0f, 0.0f, 0.0f));
    // The light's number goes into the blue byte, so each has its own colour, from 0x010001FF for
    // i = 0 to 0x010028FF for i = 39. The red byte of 1 keeps them all from being black, which
    // would drop them.
    for (int i = 0; i < 40; ++i)
        Light(ObjectLightAttributes::kLightTypeDirectional, Vector3(float(i), 0.0f, 0.0f), 1.0f, 0,
              0x010000FF + (uint32_t(i + 1) << 8));
    Lists();
    ASSERT_EQ(pRenderer->GetLightList().GetCount(), 40u);
    for (uint32_t subset = 0; subset < 2; ++subset)
    {
        const std::vector<GFXLight*> lights = LightsFor(shape, subset);
        ASSERT_EQ(lights.size(), 32u) << subset;
        EXPECT_EQ(pRenderer->GetLightRecordCount(), 32u);
        for (uint32_t i = 0; i < 32; ++i)
        {
            // The comparison follows the renderer's own list order, not the order of creation, so
            // the test holds however the frame orders its lights. Lights 32 to 39 of that list are
            // the ones left out.
            const Object* listed = pRenderer->GetLightList()[i];
            EXPECT_EQ(lights[i]->oColor, listed->GetLightAttributes()->GetColor()) << i;
            EXPECT_EQ(lights[i]->eType, GFXLight::kLightTypeDirectional);
        }
    }
    // A directional light shines along minus its Z axis (here the world's -Z).
    EXPECT_NEAR(Added()[0]->vPositionOrDirection.z, -1.0f, 1e-6f);
}

// A light is first tested against the shape's sphere and, if that passes, against the subset's
// box. When it covers the sphere's centre it is taken without the box deciding, which the first
// row for the apart mesh pins down.
TEST_F(RendererLighting, PointLightsBySphereThenOrientedSubsetBox)
{
    // A long thin pane along x, and a mesh of two small panes far apart whose sphere
    // centre lies between them.
    Object* thin = Shape({FacingQuad(-10.0f, -0.1f, 10.0f, 0.1f)}, {Emissive(0x808080FF)}, Vector3(0.0f, 0.0f, 0.0f));
    Object* apart = Shape({FacingQuad(-10.0f, -0.5f, -9.0f, 0.5f), FacingQuad(9.0f, -0.5f, 10.0f, 0.5f)},
                          {Emissive(0x808080FF), Emissive(0x808080FF)}, Vector3(0.0f, -30.0f, -200.0f));
    struct Row
    {
        const char* pWhat;
        Object* pShape;
        Vector3 vLight; // relative to the shape
        float fRange;
        bool bLit;
    };
    // The thin pane has a sphere radius of about 10 and a box reaching y = 0.1. At y = 3 with
    // range 2 the light is inside the sphere's reach of 12, but 2.9 from the box, so it is
    // refused; at y = 2.05 the gap is 1.95 and it is taken. At z = -13 the sphere already refuses
    // it. For the apart mesh, 0.5 from the centre is within range 1, although subset 0 starts 9
    // units away, while 3 is beyond range 2.
    const Row rows[] = {
        {"within the sphere's reach, past the box's +Y face", thin, Vector3(0.0f, 3.0f, 0.0f), 2.0f, false},
        {"within range of the box's +Y face", thin, Vector3(3.0f, 2.05f, 0.0f), 2.0f, true},
        {"past the -Z side of the flat box", thin, Vector3(5.0f, 0.0f, -2.5f), 2.0f, false},
        {"beyond sphere radius + range", thin, Vector3(0.0f, 0.0f, -13.0f), 2.0f, false},
        {"covering the sphere centre, box far away", apart, Vector3(0.0f, 0.0f, 0.5f), 1.0f, true},
        {"near the centre but not covering it", apart, Vector3(0.0f, 0.0f, 3.0f), 2.0f, false},
    };
    for (const Row& row : rows)
    {
        Object* light = Light(ObjectLightAttributes::kLightTypePoint,
                              row.pShape->ComputeGlobalTranslation() + row.vLight, row.fRange);
        Lists();
        ASSERT_EQ(pRenderer->GetLightList().GetCount(), 1u) << row.pWhat;
        const std::vector<GFXLight*> lights = LightsFor(row.pShape, 0);
        EXPECT_EQ(lights.size(), row.bLit ? 1u : 0u) << row.pWhat;
        if (!lights.empty())
        {
            EXPECT_EQ(lights[0]->eType, GFXLight::kLightTypePoint);
            // The device reads the attenuation factor that fades the light out at range.
            EXPECT_FLOAT_EQ(lights[0]->fRange, 1.0f / row.fRange) << row.pWhat;
        }
        // Without the removal the next row's frame would list two lights and fail its count.
        pScene->RemoveObject(light, true);
    }
}

TEST_F(RendererLighting, ShapeAndTerrainFlagsAndParentRules)
{
    Object* parent = Shape({FacingQuad(-1.0f, -1.0f, 1.0f, 1.0f)}, {Emissive(0x808080FF)}, Vector3(0.0f, 0.0f, 0.0f));
    Object* child = Shape({FacingQuad(-1.0f, -1.0f, 1.0f, 1.0f)}, {Emissive(0x808080FF)}, Vector3(2.0f, 0.0f, 0.0f));
    // The child hangs under the same parent as the light will, so it stands for a shape that
    // shares the light's parent without being it.
    child->SetParent(parent, true);
    const Box terrain(Vector3(-5.0f, -1.0f, -5.0f), Vector3(5.0f, 0.0f, 5.0f));
    struct Row
    {
        uint32_t iFlags;
        bool bLightsParent;
        bool bLightsChild;
        bool bLightsTerrain;
    };
    // The light hangs under the parent shape.
    const Row rows[] = {
        {0x00, true, true, true},   {0x40, false, false, true}, {0x80, true, true, false},
        {0x08, true, false, true},  {0x10, false, true, true},  {0x18, true, false, true},
    };
    for (const Row& row : rows)
    {
        Object* light = Light(ObjectLightAttributes::kLightTypeDirectional, Vector3(0.0f, 1.0f, 0.0f), 1.0f, row.iFlags);
        light->SetParent(parent, true);
        Lists();
        EXPECT_EQ(LightsFor(parent, 0).size(), row.bLightsParent ? 1u : 0u) << row.iFlags;
        EXPECT_EQ(LightsFor(child, 0).size(), row.bLightsChild ? 1u : 0u) << row.iFlags;
        EXPECT_EQ(LightsFor(terrain).size(), row.bLightsTerrain ? 1u : 0u) << row.iFlags;
        pScene->RemoveObject(light, true);
    }
}

TEST_F(RendererLighting, BoxTakesPointLightsBySquaredDistance)
{
    const Box box(Vector3(0.0f, 0.0f, 0.0f), Vector3(2.0f, 1.0f, 2.0f));
    struct Row
    {
        Vector3 vLight;
        float fRange;
        bool bLit;
    };
    // The distance runs from the light to the nearest point of the box, and is zero inside. From
    // (3, 2, 3) it is 1 on each axis, so 3 when squared: range 1.70 gives 2.89 and misses, 1.74
    // gives about 3.03 and reaches.
    const Row rows[] = {
        {Vector3(1.0f, 0.5f, 1.0f), 0.1f, true},  // inside
        {Vector3(3.0f, 0.5f, 1.0f), 1.01f, true}, // one unit off the +X face
        {Vector3(3.0f, 0.5f, 1.0f), 0.99f, false},
        {Vector3(3.0f, 2.0f, 3.0f), 1.70f, false}, // sqrt(3) off the corner
        {Vector3(3.0f, 2.0f, 3.0f), 1.74f, true},
    };
    for (const Row& row : rows)
    {
        Object* light = Light(ObjectLightAttributes::kLightTypePoint, row.vLight, row.fRange);
        Lists();
        EXPECT_EQ(LightsFor(box).size(), row.bLit ? 1u : 0u) << row.vLight.x << ' ' << row.fRange;
        pScene->RemoveObject(light, true);
    }
}

TEST_F(RendererLighting, BlackLightIsNeverAdded)
{
    Object* shape = Shape({FacingQuad(-1.0f, -1.0f, 1.0f, 1.0f)}, {Emissive(0x808080FF)}, Vector3(0.0f, 0.0f, 0.0f));
    // Black with full alpha, so alpha does not save a light from being dropped. It comes first on
    // purpose of the check below: the green light must still land in record 0.
    Light(ObjectLightAttributes::kLightTypeDirectional, Vector3(0.0f, 0.0f, 0.0f), 1.0f, 0, 0x000000FF);
    Light(ObjectLightAttributes::kLightTypeDirectional, Vector3(0.0f, 0.0f, 0.0f), 1.0f, 0, 0x00FF00FF);
    Lists();
    // The black light is still in the frame's list; it is left out later, when SetupLighting picks
    // from it.
    ASSERT_EQ(pRenderer->GetLightList().GetCount(), 2u);
    const std::vector<GFXLight*> lights = LightsFor(shape, 0);
    ASSERT_EQ(lights.size(), 1u);
    EXPECT_EQ(lights[0]->oColor, GFXColor(0x00FF00FF));
    // The pool is refilled from record 0 at every call.
    EXPECT_EQ(pRenderer->GetLightRecordCount(), 1u);
}

TEST_F(RendererLighting, LitPlaneFadesToNothingAtTheLightsRange)
{
    // An assertion and not a skip: a device without per-pixel lighting fails this test.
    ASSERT_TRUE(pDevice->SupportsPerPixelLighting());
    // A white diffuse plane lit per pixel by a grey point light 1 above its centre.
    GFXMaterial* plane = Emissive(0x000000FF);
    // With black emissive and white diffuse, what the pixels show is the point light's share
    // alone, so the formula below needs no added term.
    plane->SetDiffuse(GFXColor(0xFFFFFFFF));
    plane->SetDynLightingReceiver(true);
    plane->SetUsePerPixelDynLighting(true);
    GFXMesh* mesh = new GFXMesh();
    // Stored before the next assertion, which leaves the test at once on failure.
    aResources.push_back(mesh);
    ASSERT_TRUE(Quarrion::Tests::AddMeshSubset(*mesh, FacingQuad(-6.0f, -6.0f, 6.0f, 6.0f), true));
    mesh->GetSubset(0)->ComputeNormals();
    mesh->GetSubset(0)->ComputeBoundingBox();
    mesh->ComputeBoundingVolumes();
    // The mesh needs normals to be lit.
    Object* shape = Create(Object::kTypeShape);
    ASSERT_TRUE(shape->GetShapeAttributes()->CreateMeshInstance(mesh));
    shape->GetShapeAttributes()->GetMeshInstance()->SetMaterial(0, plane);
    Place(shape, Vector3(0.0f, 0.0f, 0.0f));
    shape->UpdateBoundingBox();
    const float range = 3.0f;
    const Vector3 light(0.0f, 0.0f, 1.0f);
    Light(ObjectLightAttributes::kLightTypePoint, light, range, 0, 0x808080FF);
    pCamera->GetCameraAttributes()->SetFieldOfView(1.2f);
    // The first frame of a fresh device (its programs made on first use) is not read.
    Frame();
    const Quarrion::Tests::RGBAImage image = Frame();
    ASSERT_EQ(pRenderer->GetLightList().GetCount(), 1u);
    // The lighting formula of the generated programs: colour x diffuse x N.L x
    // (1 - (d / range)^2), doubled by the device's colour scale.
    for (float x : {0.0f, 1.0f, 2.0f, 2.8f, 3.5f})
    {
        const Vector3 point(x, 0.0f, 0.0f);
        const Vector3 toLight = light - point;
        const float distance = toLight.GetLength();
        const float fade = std::fmax(0.0f, 1.0f - (distance / range) * (distance / range));
        const float expected = std::fmin(1.0f, 2.0f * (128.0f / 255.0f) * (1.0f / distance) * fade) * 255.0f;
        const Vector3 pixel = Project(point);
        const uint32_t actual = image.At(int(pixel.x), int(pixel.y));
        // Light and plane are grey, so the red byte stands for all three colour channels. The
        // tolerance is 6 steps of 255.
        EXPECT_NEAR(float(actual >> 24), expected, 6.0f) << x;
    }
}

// Adds projectors to the lighting fixture and keeps its order of calls: place, draw with Lists,
// then ask for one shape. The device's projector list is separate from its lights and is emptied
// here by hand.
class RendererProjectors : public RendererLighting
{
protected:
    // A projector looking down -z from position, with a white texture.
    Object* Projector(const Vector3& position, uint32_t flags, uint32_t color = 0xFFFFFFFF)
    {
        Object* object = Create(Object::kTypeProjector);
        ObjectProjectorAttributes* projector = object->GetProjectorAttributes();
        GFXTexture* texture = Quarrion::Tests::MakeColorTexture(8, 8, [](int, int) {
            return std::array<uint8_t, 4>{255, 255, 255, 255};
        });
        aResources.push_back(texture);
        projector->SetMapAsTexture(texture);
        projector->SetColor(GFXColor(color));
        // With these clip distances a projector at z = 3 covers depths from z = 2.9 down to z =
        // -17, so the panes and the terrain box near the origin lie within its depth range.
        projector->SetPerspFov(1.0f);
        projector->SetClipMin(0.1f);
        projector->SetClipMax(20.0f);
        projector->SetProjectorFlags(flags);
        Place(object, position);
        return object;
    }
    size_t ProjectorsFor(Object* shape)
    {
        pDevice->GetProjectors().RemoveAll(false);
        const bool added = pRenderer->SetupProjectors(shape, MeshOf(shape)->GetSubset(0));
        // The return value must agree with the list: true exactly when a projector was added. This
        // differs from SetupLighting, which returns true with no light added.
        EXPECT_EQ(added, pDevice->GetProjectors().GetCount() != 0);
        return pDevice->GetProjectors().GetCount();
    }
};

TEST_F(RendererProjectors, ParentRulesAndTerrainFlag)
{
    Object* parent = Shape({FacingQuad(-1.0f, -1.0f, 1.0f, 1.0f)}, {Emissive(0x808080FF)}, Vector3(0.0f, 0.0f, 0.0f));
    Object* child = Shape({FacingQuad(-1.0f, -1.0f, 1.0f, 1.0f)}, {Emissive(0x808080FF)}, Vector3(0.5f, 0.0f, -0.5f));
    child->SetParent(parent, true);
    const Box terrain(Vector3(-3.0f, -3.0f, -1.0f), Vector3(3.0f, 3.0f, 0.0f));
    struct Row
    {
        uint32_t iFlags;
        bool bOnParent;
        bool bOnChild;
        bool bOnTerrain;
    };
    // These bits are not those of the lights. Here 0x02 leaves out the child, 0x04 the parent,
    // 0x08 both shapes and 0x10 the terrain, while for a light 0x08 still lights the parent. With
    // 0x02 and 0x04 together the result is that of 0x02.
    const Row rows[] = {
        {0x00, true, true, true},  {0x02, true, false, true},  {0x04, false, true, true},
        {0x06, true, false, true}, {0x08, false, false, true}, {0x10, true, true, false},
    };
    for (const Row& row : rows)
    {
        Object* projector = Projector(Vector3(0.0f, 0.0f, 3.0f), row.iFlags);
        projector->SetParent(parent, true);
        Lists();
        ASSERT_EQ(pRenderer->GetProjectorList().GetCount(), 1u) << row.iFlags;
        EXPECT_EQ(ProjectorsFor(parent), row.bOnParent ? 1u : 0u) << row.iFlags;
        EXPECT_EQ(ProjectorsFor(child), row.bOnChild ? 1u : 0u) << row.iFlags;
        // Clears what the child's call left, so the terrain call starts from an empty list like
        // the other two.
        pDevice->GetProjectors().RemoveAll(false);
        EXPECT_EQ(pRenderer->SetupProjectors(terrain), row.bOnTerrain) << row.iFlags;
        pScene->RemoveObject(projector, true);
    }
}

TEST_F(RendererProjectors, RecordCarriesTheProjectorsMatricesAndFadedAlpha)
{
    Object* pane = Shape({FacingQuad(-1.0f, -1.0f, 1.0f, 1.0f)}, {Emissive(0x808080FF)}, Vector3(0.0f, 0.0f, 0.0f));
    Object* projector = Projector(Vector3(0.0f, 0.0f, 3.0f), 0, 0xFF8040C0);
    projector->GetProjectorAttributes()->SetBlendMode(2);
    // A pane far to the side: outside the projector's box and frustum.
    Object* aside = Shape({FacingQuad(-1.0f, -1.0f, 1.0f, 1.0f)}, {Emissive(0x808080FF)}, Vector3(30.0f, 0.0f, 0.0f));
    Lists();
    ASSERT_EQ(ProjectorsFor(pane), 1u);
    const GFXDevice::ProjectorData& record = pDevice->GetProjectors()[0];
    const Matrix44& inverse = projector->GetTransform().GetGlobalInverseMatrix();
    // Compared without tolerance: the view matrix must equal the projector's global inverse, and
    // the projection its own matrix, element by element.
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ(record.mView.m[i], inverse.m[i]) << i;
        EXPECT_EQ(record.mProjection.m[i], projector->GetProjectorAttributes()->GetProjectionMatrix().m[i]) << i;
    }
    EXPECT_FLOAT_EQ(record.fNear, 0.1f);
    EXPECT_FLOAT_EQ(record.fFar, 20.0f);
    // The alpha of 0xC0 arrives unchanged for this pane.
    EXPECT_EQ(record.oColor, GFXColor(0xFF8040C0));
    EXPECT_EQ(record.iBlendType, 2);
    EXPECT_EQ(record.iMapType, ObjectProjectorAttributes::kMapTypeTexture);
    // ProjectorsFor empties the list that record was taken from, so this call has to follow the
    // last read of record.
    EXPECT_EQ(ProjectorsFor(aside), 0u);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
