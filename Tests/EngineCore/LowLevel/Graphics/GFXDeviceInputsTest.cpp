/*
 * Checks the draw inputs that a device stores: lights, material, vertex, index and colour sources,
 * map overrides, mapping modifiers, matrices and projectors. The first group of tests uses a bare
 * GFXDevice and reads the stored values back through GetInputDatas and GetProjectors. The last
 * three run on GFXDeviceFixture, because they need a current context, a default render target or a
 * scene. Ownership is followed through GetRefCount: a new resource starts with the test's one
 * reference, a counted setter adds one, and the test gives its own back at the end.
 */
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXLight.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "Support/GFXDeviceFixture.h"

#include <gtest/gtest.h>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <cmath>
#include <limits>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using Quarrion::Tests::GFXDeviceFixture;

// The static_cast is valid because T::Create hands back a T through the Resource pointer. A failed
// Create is recorded by EXPECT_TRUE but does not stop the test, so the caller then gets whatever
// was left in the pointer. The caller owns the one reference that comes with the object and must
// Release it.
template <typename T>
T* MakeResource()
{
    Resource* resource = nullptr;
    EXPECT_TRUE(T::Create(resource));
    return static_cast<T*>(resource);
}

// Makes a four-vertex buffer whose contents are left unset, as the tests look at its pointer and
// reference count and do not draw from it.
GFXVertexBuffer* MakeVertexBuffer()
{
    GFXVertexBuffer* buffer = nullptr;
    EXPECT_TRUE(GFXVertexBuffer::Create(GFXVertexBuffer::kVertexFormatPositionColor, 0, 4, &buffer));
    return buffer;
}

void ExpectNear(const Vector3& actual, const glm::vec3& expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-5f);
    EXPECT_NEAR(actual.y, expected.y, 1e-5f);
    EXPECT_NEAR(actual.z, expected.z, 1e-5f);
}

// A device with no GL behind it: the draw inputs are plain stores.
TEST(GFXDeviceInputs, AddLightRefusesBlackAndSortsByType)
{
    GFXDevice device;
    GFXLight black;
    // Colours are packed as red, green, blue, alpha from the high byte down, so this is black with
    // full alpha: alpha alone does not make a light count. The next light has a blue of 1 out of
    // 255, which is enough to be accepted.
    black.oColor = GFXColor(0x000000FF);
    GFXLight blue;
    blue.oColor = GFXColor(0x000001FF);
    GFXLight sun;
    sun.eType = GFXLight::kLightTypeDirectional;
    GFXLight other;
    // A type other than directional lands in the point list, as the check on the second point
    // light shows.
    other.eType = 3;
    EXPECT_FALSE(device.AddLight(&black));
    EXPECT_TRUE(device.AddLight(&blue));
    EXPECT_TRUE(device.AddLight(&sun));
    EXPECT_TRUE(device.AddLight(&other));
    // This is a reference to the device's live data, so the counts read after RemoveAllLights show
    // the change without fetching it again.
    const GFXDevice::InputDatas& in = device.GetInputDatas();
    ASSERT_EQ(in.aPointLights.GetCount(), 2u);
    EXPECT_EQ(in.aPointLights[0], &blue);
    EXPECT_EQ(in.aPointLights[1], &other);
    ASSERT_EQ(in.aDirectionalLights.GetCount(), 1u);
    EXPECT_EQ(in.aDirectionalLights[0], &sun);
    EXPECT_TRUE(device.RemoveAllLights());
    EXPECT_EQ(in.aPointLights.GetCount(), 0u);
    EXPECT_EQ(in.aDirectionalLights.GetCount(), 0u);
    EXPECT_GE(in.aPointLights.GetCapacity(), 2u); // storage kept
}

TEST(GFXDeviceInputs, CountedSettersHoldOneReferenceAndIgnoreTheSamePointer)
{
    GFXDevice device;
    GFXMaterial* material = MakeResource<GFXMaterial>();
    GFXMaterial* other = MakeResource<GFXMaterial>();
    EXPECT_TRUE(device.SetMaterial(material));
    // One reference belongs to the test and one to the device. Setting the same pointer again must
    // leave the count at 2, otherwise the extra reference would outlive the single release made
    // when the material is replaced.
    EXPECT_EQ(material->GetRefCount(), 2u);
    EXPECT_TRUE(device.SetMaterial(material));
    EXPECT_EQ(material->GetRefCount(), 2u);
    device.SetMaterial(other);
    EXPECT_EQ(material->GetRefCount(), 1u);
    EXPECT_EQ(other->GetRefCount(), 2u);
    device.SetMaterial(nullptr);
    EXPECT_EQ(other->GetRefCount(), 1u);
    EXPECT_EQ(device.GetInputDatas().pMaterial, nullptr);

    GFXVertexBuffer* buffer = MakeVertexBuffer();
    GFXVertexBuffer* got = nullptr;
    device.SetVertexSource(buffer);
    device.SetColorSource(buffer);
    device.GetVertexSource(&got);
    EXPECT_EQ(got, buffer);
    // The three references are the test's own, the vertex slot's and the colour slot's. Since the
    // getter adds none, its caller must not release what it gets.
    EXPECT_EQ(buffer->GetRefCount(), 3u); // the getter adds none
    device.SetVertexSource(nullptr);
    device.SetColorSource(nullptr);
    EXPECT_EQ(buffer->GetRefCount(), 1u);

    GFXTexture* texture = MakeResource<GFXTexture>();
    GFXTexture* stored = nullptr;
    device.SetShadowColorTexture(2, texture);
    device.GetShadowColorTexture(2, &stored);
    EXPECT_EQ(stored, texture);
    EXPECT_EQ(texture->GetRefCount(), 2u);
    device.SetShadowColorTexture(2, nullptr);
    EXPECT_EQ(texture->GetRefCount(), 1u);
    // The device's slots were emptied above, so the test's reference is the last one on each of
    // these four objects.
    for (RefCounter* object : std::initializer_list<RefCounter*>{material, other, buffer, texture})
        object->Release();
}

TEST(GFXDeviceInputs, MapOverrideKeepsTheTypeOfTheMapItWasSetWith)
{
    GFXDevice device;
    GFXTexture* map = MakeResource<GFXTexture>();
    GFXTexture* other = MakeResource<GFXTexture>();
    device.SetMaterialOverriddenBaseMap(map, 1);
    // The pointer is unchanged, so the call is ignored as a whole: the type stays 1 instead of
    // becoming 2, and no second reference is taken.
    device.SetMaterialOverriddenBaseMap(map, 2);
    EXPECT_EQ(device.GetInputDatas().iOverriddenBaseMapType, 1);
    EXPECT_EQ(map->GetRefCount(), 2u);
    // A different pointer replaces both map and type, and the reference on the old map is dropped.
    device.SetMaterialOverriddenBaseMap(other, 5);
    EXPECT_EQ(device.GetInputDatas().iOverriddenBaseMapType, 5);
    EXPECT_EQ(map->GetRefCount(), 1u);
    device.SetMaterialOverriddenEffectMap(map, 3);
    // The result is false although the reset does its work, as the checks below show, so it must
    // not be read as a failure.
    EXPECT_FALSE(device.ResetMaterialOverrides());
    const GFXDevice::InputDatas& in = device.GetInputDatas();
    EXPECT_EQ(other->GetRefCount(), 1u); // released by the reset
    EXPECT_EQ(map->GetRefCount(), 1u);
    EXPECT_EQ(in.pOverriddenBaseMap, nullptr);
    EXPECT_EQ(in.iOverriddenEffectMapType, 0);
    EXPECT_EQ(in.oOverriddenDiffuse.GetRGBA(), 0u);
    EXPECT_EQ(in.vBaseMapUVScale.x, 1.0f);
    // After a reset the flags do not all go to zero: entries 1 and 4 are set.
    const uint8_t flags[6] = {0, 1, 0, 0, 1, 0};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(in.aUVOverrideFlags[i], flags[i]) << i;
    map->Release();
    other->Release();
}

// A non-zero component sets one flag bit: 0x1 for the u offset, 0x2 for the v offset, 0x4 for the
// u scale and 0x8 for the v scale. An offset of (0, 0.5) with a scale of (1, 0) gives 0x2 | 0x4,
// so a scale of 1 is flagged too. The rows run on one device, which shows that the flags are
// rebuilt by each call and do not pile up.
TEST(GFXDeviceInputs, LightMapMappingModifierTurnsNonZeroComponentsIntoConstantWaves)
{
    GFXDevice device;
    // NaN compares unequal to zero, so a plain != 0 test would flag it. The last row requires that
    // it leaves the flags clear.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct
    {
        Vector2 vOffset;
        Vector2 vScale;
        uint8_t iFlags;
    } rows[] = {
        {{0.0f, 0.5f}, {1.0f, 0.0f}, 0x2 | 0x4},
        {{0.25f, 0.0f}, {0.0f, 3.0f}, 0x1 | 0x8},
        {{nan, 0.0f}, {0.0f, nan}, 0x0},
    };
    for (const auto& row : rows)
    {
        device.SetLightMapMappingModifier(row.vOffset, row.vScale);
        EXPECT_EQ(device.GetInputDatas().oLightMapMappingModifier.iFlags, row.iFlags);
    }
    device.SetLightMapMappingModifier({0.0f, 0.5f}, {1.0f, 0.0f});
    const GFXMaterial::TextureMappingModifier& modifier = device.GetInputDatas().oLightMapMappingModifier;
    EXPECT_EQ(modifier.oVOffset.base, 0.5f);
    EXPECT_EQ(modifier.oVOffset.shape, Wave::kWaveTypeConstant);
    EXPECT_EQ(modifier.oUScale.base, 1.0f);
    // A constant wave returns its base whatever time is passed; 7.3 is an arbitrary moment.
    EXPECT_EQ(modifier.oVOffset.Evaluate(7.3f), 0.5f);
}

TEST(GFXDeviceInputs, ModelMatrixWithoutInverseStoresTheExactInverse)
{
    GFXDevice device;
    Matrix44 model;
    // The quaternion has unit length (0.36 + 0.64 = 1), so with the scale of 2 the matrix is
    // invertible. The product of matrix and stored inverse is then compared with a default-built
    // Matrix44, which is the identity.
    model.CreateTransfo(Vector3(1.0f, -2.0f, 3.0f), Quaternion(0.0f, 0.6f, 0.0f, 0.8f), Vector3(2.0f, 2.0f, 2.0f));
    device.SetModelMatrix(&model, nullptr);
    const Matrix44 product = model * device.GetInputDatas().mModelMatrixInv;
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(product.m[i], Matrix44().m[i], 1e-5f) << i;
    // This is deliberately not the inverse of the model matrix. A supplied inverse is stored as it
    // is, without being checked or recomputed, so a caller is responsible for its being right.
    Matrix44 given;
    given.m[3] = 9.0f;
    device.SetModelMatrix(&model, &given);
    EXPECT_EQ(device.GetInputDatas().mModelMatrixInv, given);
}

TEST(GFXDeviceInputs, ViewMatrixAxesAndCameraPositionMatchGLM)
{
    GFXDevice device;
    const struct
    {
        glm::vec3 vEye;
        glm::vec3 vCenter;
        glm::vec3 vUp;
    } rows[] = {
        {{0, 0, 5}, {0, 0, 0}, {0, 1, 0}},
        {{3, 4, -2}, {-1, 0.5f, 2}, {0, 1, 0}},
        {{-7, 2, 1}, {0, -3, 4}, {0.3f, 1, 0.1f}},
    };
    for (const auto& row : rows)
    {
        const glm::mat4 view = glm::lookAt(row.vEye, row.vCenter, row.vUp);
        Matrix44 matrix;
        // Both types hold 16 floats column by column, so the bytes can be copied without
        // transposing. The first row has its eye at (0, 0, 5), which gives a translation column of
        // (0, 0, -5); the device has to turn that back into the eye position.
        std::memcpy(matrix.m, glm::value_ptr(view), sizeof(matrix.m));
        device.SetViewMatrix(&matrix, nullptr);
        const GFXDevice::InputDatas& in = device.GetInputDatas();
        // The view axes are the camera's axes in the world: the rows of the rotation.
        ExpectNear(in.vViewAxisX, glm::vec3(view[0][0], view[1][0], view[2][0]));
        ExpectNear(in.vViewAxisY, glm::vec3(view[0][1], view[1][1], view[2][1]));
        ExpectNear(in.vViewAxisZ, glm::vec3(view[0][2], view[1][2], view[2][2]));
        // The translation becomes the camera's position.
        ExpectNear(in.vViewTranslation, row.vEye);
        const glm::mat4 inverse = glm::inverse(view);
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(in.mViewMatrixInv.m[i], glm::value_ptr(inverse)[i], 1e-4f) << i;
    }
    // A matrix that cannot be split leaves the unit axes.
    Matrix44 flat;
    // A zero here makes the last row all zeros, so the matrix is singular. The loop left a tilted
    // camera in the device, so finding (0, 0, 1) shows that the axes are set back and not kept
    // from the earlier call.
    flat.m[15] = 0.0f;
    device.SetViewMatrix(&flat, &flat);
    ExpectNear(device.GetInputDatas().vViewAxisZ, glm::vec3(0, 0, 1));
}

// The device holds a bare pointer to the map, so the caller must keep the texture alive for as
// long as the projector is listed. The two matrices differ in distinct entries, which would reveal
// a swap of view and projection.
TEST(GFXDeviceInputs, ProjectorsAreCopiedWithoutAReferenceOnTheirMap)
{
    GFXDevice device;
    GFXTexture* map = MakeResource<GFXTexture>();
    Matrix44 view;
    view.m[12] = 4.0f;
    Matrix44 projection;
    projection.m[0] = 2.0f;
    device.AddProjector(&view, &projection, 0.5f, 40.0f, 1, map, GFXColor(0x11223344), 3);
    device.AddProjector(&projection, &view, 1.0f, 2.0f, 3, nullptr, GFXColor(0), 0);
    ASSERT_EQ(device.GetProjectors().GetCount(), 2u);
    const GFXDevice::ProjectorData& first = device.GetProjectors()[0];
    EXPECT_EQ(first.mView, view);
    EXPECT_EQ(first.mProjection, projection);
    EXPECT_EQ(first.fNear, 0.5f);
    EXPECT_EQ(first.fFar, 40.0f);
    EXPECT_EQ(first.iMapType, 1);
    EXPECT_EQ(first.pMap, map);
    EXPECT_EQ(first.oColor.GetRGBA(), 0x11223344u);
    EXPECT_EQ(first.iBlendType, 3);
    EXPECT_EQ(map->GetRefCount(), 1u);
    device.RemoveAllLights(); // leaves the projectors
    EXPECT_EQ(device.GetProjectors().GetCount(), 2u);
    map->Release();
}

TEST_F(GFXDeviceFixture, BufferAccessReachesGLAtTheNextApply)
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    oDevice.SetColorBufferAcces(false);
    oDevice.SetDepthBufferAcces(true, true);
    oDevice.SetStencilBufferAcces(true, false);
    // The context already reports the requested stencil access here, while the GL state is read
    // back after ApplyChanges.
    EXPECT_TRUE(context->GetStencilAccess1());
    EXPECT_FALSE(context->GetStencilAccess2());
    context->ApplyChanges();
    // These start as the opposite of what is expected, so a query that wrote nothing would fail
    // the checks.
    GLboolean mask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
    GLboolean depthWrite = GL_FALSE;
    glDriver.glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    glDriver.glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrite);
    EXPECT_EQ(mask[0], GL_FALSE);
    EXPECT_EQ(mask[3], GL_FALSE);
    EXPECT_EQ(depthWrite, GL_TRUE);
    EXPECT_TRUE(glDriver.glIsEnabled(GL_DEPTH_TEST));
    oDevice.SetColorBufferAcces(true);
    oDevice.SetDepthBufferAcces(false, false);
    context->ApplyChanges();
    glDriver.glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    EXPECT_EQ(mask[1], GL_TRUE);
    EXPECT_FALSE(glDriver.glIsEnabled(GL_DEPTH_TEST));
    EXPECT_TRUE(oDevice.GetInputDatas().bColorWrite);
}

TEST_F(GFXDeviceFixture, SetRenderTargetDropsTheInputsOfThePreviousTargetOnlyOnAChange)
{
    GFXVertexBuffer* buffer = MakeVertexBuffer();
    GFXLight light;
    oDevice.SetVertexSource(buffer);
    oDevice.AddLight(&light);
    // The fixture's default target is already set, so setting it again counts as no change and the
    // inputs survive.
    GFXRenderTarget* window = oDevice.GetDefaultRenderTarget();
    EXPECT_TRUE(oDevice.SetRenderTarget(window));
    EXPECT_EQ(oDevice.GetInputDatas().pVertexSource, buffer);
    EXPECT_EQ(oDevice.GetInputDatas().aPointLights.GetCount(), 1u);

    // Going to no target is a change: the vertex source is released, the lights are dropped and no
    // context stays current.
    EXPECT_TRUE(oDevice.SetRenderTarget(nullptr));
    EXPECT_EQ(oDevice.GetInputDatas().pVertexSource, nullptr);
    EXPECT_EQ(buffer->GetRefCount(), 1u);
    EXPECT_EQ(oDevice.GetInputDatas().aPointLights.GetCount(), 0u);
    EXPECT_EQ(GFXDeviceContext::GetCurrent(), nullptr);
    EXPECT_EQ(window->GetRefCount(), 1u); // the device's default reference only

    EXPECT_TRUE(oDevice.SetDefaultRenderTarget());
    EXPECT_EQ(GFXDeviceContext::GetCurrent(), window->GetContext());
    buffer->Release();
}

TEST_F(GFXDeviceFixture, EndSceneAndResetDropSourcesMaterialAndShadowsButNotProjectors)
{
    GFXMaterial* material = MakeResource<GFXMaterial>();
    GFXTexture* map = MakeResource<GFXTexture>();
    GFXIndexBuffer* indices = nullptr;
    ASSERT_TRUE(GFXIndexBuffer::Create(2, 0, 6, &indices));
    Matrix44 identity;
    ASSERT_TRUE(oDevice.BeginScene(false));
    oDevice.SetMaterial(material);
    oDevice.SetIndexSource(indices);
    oDevice.SetMaterialOverriddenBaseMap(map, 1);
    oDevice.SetShadowDepthTexture(1, map);
    oDevice.AddProjector(&identity, &identity, 0, 1, 1, map, GFXColor(0), 0);
    ASSERT_TRUE(oDevice.EndScene());
    EXPECT_EQ(material->GetRefCount(), 1u);
    EXPECT_EQ(indices->GetRefCount(), 1u);
    EXPECT_EQ(oDevice.GetInputDatas().pOverriddenBaseMap, nullptr);
    // The two references are the test's and the shadow slot's. EndScene gave back the override's,
    // and the projector still listed never held one.
    EXPECT_EQ(map->GetRefCount(), 2u); // the shadow depth texture stays until Reset
    EXPECT_EQ(oDevice.GetProjectors().GetCount(), 1u);
    oDevice.Reset();
    EXPECT_EQ(map->GetRefCount(), 1u);
    material->Release();
    map->Release();
    indices->Release();
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
