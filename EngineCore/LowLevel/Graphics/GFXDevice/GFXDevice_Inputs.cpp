/*
 * Records the inputs for drawing: matrices, geometry sources, material overrides, lights,
 * projectors and shadow settings. Setters mostly just store into oInputDatas, and the getters read
 * the same fields back, so a value stays in force until it is set again or reset. Resource slots
 * change through SwapReference, while lights and projectors are appended to lists. The color,
 * depth and stencil access setters also pass their flags on to the current GFXDeviceContext at
 * once.
 */
#include "EngineCore/LowLevel/Core/ReferenceSwap.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXLight.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXPBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

namespace Quarrion::EngineCore
{

namespace
{
// The map override rule: the type goes with a new map only, so setting the stored map
// again keeps the type it came with.
void SwapMapOverride(Resource*& held, uint8_t& heldType, Resource* map, uint8_t mapType)
{
    if (held == map)
        return;
    // Null counts as a change when a map is held: the slot is emptied and heldType takes the type
    // that came with the null.
    SwapReference(held, map);
    heldType = mapType;
}

// A constant wave of the given value.
void SetConstantWave(Wave& wave, float value)
{
    // Only the shape and base are written; the other fields of the wave keep what they held.
    wave.shape = Wave::kWaveTypeConstant;
    wave.base = value;
}
} // namespace

// The model pointer is required, while inverse may be null. A caller that already has the inverse
// saves the inversion, but it must match model, since the two are stored without being compared.
bool GFXDevice::SetModelMatrix(const Matrix44* model, const Matrix44* inverse)
{
    oInputDatas.mModelMatrix = *model;
    if (inverse)
        oInputDatas.mModelMatrixInv = *inverse;
    else
        oInputDatas.mModelMatrixInv.SetInverse(*model);
    return true;
}

bool GFXDevice::GetModelMatrix(Matrix44* model) const
{
    *model = oInputDatas.mModelMatrix;
    return true;
}

bool GFXDevice::SetViewMatrix(const Matrix44* view, const Matrix44* inverse)
{
    // The axes start as the unit axes, so they hold defined values even when the matrix can't be
    // decomposed.
    InputDatas& in = oInputDatas;
    in.mViewMatrix = *view;
    in.vViewAxisX = Vector3(1.0f, 0.0f, 0.0f);
    in.vViewAxisY = Vector3(0.0f, 1.0f, 0.0f);
    in.vViewAxisZ = Vector3(0.0f, 0.0f, 1.0f);
    // A failed decomposition does not fail the call: the axes stay at their defaults, and the view
    // matrix and its inverse are still stored.
    if (view->ExtractTransfo(in.vViewTranslation, in.qViewRotation, in.vViewScale, in.vViewShear))
    {
        in.vViewAxisX = in.qViewRotation.TransformVector(in.vViewAxisX);
        in.vViewAxisY = in.qViewRotation.TransformVector(in.vViewAxisY);
        in.vViewAxisZ = in.qViewRotation.TransformVector(in.vViewAxisZ);
        // The extracted translation is negated and then rotated, and the result replaces it. With
        // no rotation, (0, 0, -5) becomes (0, 0, 5). The extracted scale and shear are stored but
        // play no part in this step.
        in.vViewTranslation = in.qViewRotation.TransformVector(in.vViewTranslation * -1.0f);
    }
    if (inverse)
        in.mViewMatrixInv = *inverse;
    else
        in.mViewMatrixInv.SetInverse(*view);
    return true;
}

bool GFXDevice::GetViewMatrix(Matrix44* view) const
{
    *view = oInputDatas.mViewMatrix;
    return true;
}

bool GFXDevice::GetViewMatrixInv(Matrix44* inverse) const
{
    *inverse = oInputDatas.mViewMatrixInv;
    return true;
}

bool GFXDevice::SetProjMatrix(const Matrix44* projection)
{
    oInputDatas.mProjMatrix = *projection;
    return true;
}

bool GFXDevice::GetProjMatrix(Matrix44* projection) const
{
    *projection = oInputDatas.mProjMatrix;
    return true;
}

bool GFXDevice::SetShadowMatrix(uint8_t split, const Matrix44* matrix)
{
    // The split indexes the array directly, here and in the other methods that take one, so
    // callers must keep it within the array's size.
    oInputDatas.aShadowMatrices[split] = *matrix;
    return true;
}

bool GFXDevice::GetShadowMatrix(uint8_t split, Matrix44* matrix) const
{
    *matrix = oInputDatas.aShadowMatrices[split];
    return true;
}

bool GFXDevice::SetTileOffsetAndScale(const Vector2& offset, const Vector2& scale)
{
    oInputDatas.vTileOffset = offset;
    oInputDatas.vTileScale = scale;
    return true;
}

bool GFXDevice::SetVertexSource(GFXVertexBuffer* buffer)
{
    // The slot is handed to SwapReference rather than assigned, as for the other resource slots; a
    // plain assignment would bypass its handling of the old and new resource.
    SwapReference(oInputDatas.pVertexSource, buffer);
    return true;
}

bool GFXDevice::SetColorSource(GFXVertexBuffer* buffer)
{
    SwapReference(oInputDatas.pColorSource, buffer);
    return true;
}

bool GFXDevice::SetTangentSource(GFXVertexBuffer* buffer)
{
    SwapReference(oInputDatas.pTangentSource, buffer);
    return true;
}

bool GFXDevice::SetLightMapSource(GFXVertexBuffer* buffer)
{
    SwapReference(oInputDatas.pLightMapSource, buffer);
    return true;
}

bool GFXDevice::SetIndexSource(GFXIndexBuffer* buffer)
{
    SwapReference(oInputDatas.pIndexSource, buffer);
    return true;
}

bool GFXDevice::SetLightMap(GFXTexture* texture)
{
    SwapReference(oInputDatas.pLightMap, texture);
    return true;
}

bool GFXDevice::SetMaterial(GFXMaterial* material)
{
    SwapReference(oInputDatas.pMaterial, material);
    return true;
}

// Hands out the stored pointer itself without adding a reference, as the other resource getters
// do.
bool GFXDevice::GetVertexSource(GFXVertexBuffer** buffer) const
{
    *buffer = oInputDatas.pVertexSource;
    return true;
}

bool GFXDevice::GetColorSource(GFXVertexBuffer** buffer) const
{
    *buffer = oInputDatas.pColorSource;
    return true;
}

bool GFXDevice::GetTangentSource(GFXVertexBuffer** buffer) const
{
    *buffer = oInputDatas.pTangentSource;
    return true;
}

bool GFXDevice::GetLightMapSource(GFXVertexBuffer** buffer) const
{
    *buffer = oInputDatas.pLightMapSource;
    return true;
}

bool GFXDevice::GetIndexSource(GFXIndexBuffer** buffer) const
{
    *buffer = oInputDatas.pIndexSource;
    return true;
}

bool GFXDevice::SetMaterialOverriddenBaseMap(Resource* map, uint8_t mapType)
{
    SwapMapOverride(oInputDatas.pOverriddenBaseMap, oInputDatas.iOverriddenBaseMapType, map, mapType);
    return true;
}

bool GFXDevice::SetMaterialOverriddenEffectMap(Resource* map, uint8_t mapType)
{
    SwapMapOverride(oInputDatas.pOverriddenEffectMap, oInputDatas.iOverriddenEffectMapType, map, mapType);
    return true;
}

bool GFXDevice::ResetMaterialOverrides()
{
    InputDatas& in = oInputDatas;
    in.oOverriddenEmissive = GFXColor(0);
    in.oOverriddenAmbient = GFXColor(0);
    in.oOverriddenDiffuse = GFXColor(0);
    in.oOverriddenSpecular = GFXColor(0);
    ClearMapOverrides();
    // Each of these arrays holds a pair of values, and both are cleared.
    for (float* pair : {in.aOverriddenEffectIntensity, in.aOverriddenOpacity, in.aOverriddenAlphaRef,
                        in.aOverriddenNormalMapIntensity})
        pair[0] = pair[1] = 0.0f;
    in.vBaseMapUVOffset = in.vEffectMapUVOffset = Vector2(0.0f, 0.0f);
    // Scale returns to 1 while offset and rotation return to 0, which leaves texture coordinates
    // unchanged.
    in.vBaseMapUVScale = in.vEffectMapUVScale = Vector2(1.0f, 1.0f);
    in.vBaseMapUVRotation = in.vEffectMapUVRotation = Vector3(0.0f, 0.0f, 0.0f);
    // The defaults are not all zero: entries 1 and 4 are set, so a plain clear of the array would
    // give a different state.
    const uint8_t flags[6] = {0, 1, 0, 0, 1, 0};
    for (int i = 0; i < 6; ++i)
        in.aUVOverrideFlags[i] = flags[i];
    return false;
}

bool GFXDevice::SetLightMapMappingModifier(const Vector2& offset, const Vector2& scale)
{
    GFXMaterial::TextureMappingModifier& modifier = oInputDatas.oLightMapMappingModifier;
    using Modifier = GFXMaterial::TextureMappingModifier;
    // Each row ties a value to its flag and to a reference to its wave. The rows are const, but
    // writing through oWave still changes the stored modifier.
    const struct
    {
        float fValue;
        uint8_t iFlag;
        Wave& oWave;
    } components[] = {
        {offset.x, Modifier::kFlagUOffset, modifier.oUOffset},
        {offset.y, Modifier::kFlagVOffset, modifier.oVOffset},
        {scale.x, Modifier::kFlagUScale, modifier.oUScale},
        {scale.y, Modifier::kFlagVScale, modifier.oVScale},
    };
    // Starting from no flags switches off components left from an earlier call. Their old waves
    // remain, but without the flag.
    modifier.iFlags = 0;
    for (const auto& component : components)
    {
        // NaN compares unequal to everything, and counts as 0 here.
        if (component.fValue != 0.0f && component.fValue == component.fValue)
        {
            // Offset (0.5, 0) with scale (2, 2) sets the flags for U offset, U scale and V scale,
            // and leaves V offset off. A scale of 0 likewise means no scale component, not a scale
            // down to nothing.
            modifier.iFlags |= component.iFlag;
            SetConstantWave(component.oWave, component.fValue);
        }
    }
    return true;
}

bool GFXDevice::AddLight(GFXLight* light)
{
    // Compares the packed color: below 0x100 only the lowest byte can be set. 0x000000FF is
    // refused and 0x00000100 is accepted. A refused light is not listed, and the caller sees
    // false.
    if (light->oColor.GetRGBA() < 0x100)
        return false;
    // Every type other than directional goes into the point light list.
    if (light->eType == GFXLight::kLightTypeDirectional)
        oInputDatas.aDirectionalLights.Add(light);
    else
        oInputDatas.aPointLights.Add(light);
    return true;
}

bool GFXDevice::RemoveAllLights()
{
    oInputDatas.aDirectionalLights.RemoveAll(false);
    oInputDatas.aPointLights.RemoveAll(false);
    // The pass lists are emptied with the main ones, so they don't keep lights that the main lists
    // have dropped. Projectors are not touched here.
    oInputDatas.aPassDirectionalLights.RemoveAll(false);
    oInputDatas.aPassPointLights.RemoveAll(false);
    return true;
}

bool GFXDevice::AddProjector(const Matrix44* view, const Matrix44* projection, float nearDistance,
                             float farDistance, uint8_t mapType, Resource* map, GFXColor color, uint8_t blendType)
{
    // The matrices are copied into the entry, so the caller's own may change or go away after the
    // call. Each call appends another entry, with no check for duplicates.
    ProjectorData projector;
    projector.mView = *view;
    projector.mProjection = *projection;
    projector.fNear = nearDistance;
    projector.fFar = farDistance;
    projector.oColor = color;
    projector.iBlendType = blendType;
    projector.iMapType = mapType;
    projector.pMap = map;
    oInputDatas.aProjectors.Add(projector);
    return true;
}

bool GFXDevice::SetShadowAmbient(GFXColor color)
{
    oInputDatas.oShadowAmbient = color;
    return true;
}

bool GFXDevice::SetShadowFadeDistance(float distance)
{
    oInputDatas.fShadowFadeDistance = distance;
    return true;
}

bool GFXDevice::SetShadowClipDistance(float distance)
{
    oInputDatas.fShadowClipDistance = distance;
    return true;
}

bool GFXDevice::SetShadowPCFScale(float scale)
{
    oInputDatas.fShadowPCFScale = scale;
    return true;
}

bool GFXDevice::SetShadowPCFSamples(uint8_t samples)
{
    oInputDatas.iShadowPCFSamples = samples;
    return true;
}

bool GFXDevice::SetShadowSplitDistance(uint8_t split, float distance)
{
    oInputDatas.aShadowSplitDistances[split] = distance;
    return true;
}

bool GFXDevice::SetShadowPBuffer(uint8_t split, GFXPBuffer* buffer)
{
    // Each split has separate slots for a pbuffer, a color texture and a depth texture. Setting
    // one leaves the other two as they are.
    SwapReference(oInputDatas.aShadowPBuffers[split], buffer);
    return true;
}

bool GFXDevice::GetShadowPBuffer(uint8_t split, GFXPBuffer** buffer) const
{
    *buffer = oInputDatas.aShadowPBuffers[split];
    return true;
}

bool GFXDevice::SetShadowColorTexture(uint8_t split, GFXTexture* texture)
{
    SwapReference(oInputDatas.aShadowColorTextures[split], texture);
    return true;
}

bool GFXDevice::GetShadowColorTexture(uint8_t split, GFXTexture** texture) const
{
    *texture = oInputDatas.aShadowColorTextures[split];
    return true;
}

bool GFXDevice::SetShadowDepthTexture(uint8_t split, GFXTexture* texture)
{
    SwapReference(oInputDatas.aShadowDepthTextures[split], texture);
    return true;
}

bool GFXDevice::GetShadowDepthTexture(uint8_t split, GFXTexture** texture) const
{
    *texture = oInputDatas.aShadowDepthTextures[split];
    return true;
}

bool GFXDevice::SetColorBufferAcces(bool enable)
{
    oInputDatas.bColorWrite = enable;
    // The flag is recorded and applied right away, so a context must be current when this or the
    // depth and stencil versions are called.
    GFXDeviceContext::GetCurrent()->SetColorWrite(enable);
    return true;
}

bool GFXDevice::SetDepthBufferAcces(bool test, bool write)
{
    oInputDatas.bDepthTest = test;
    oInputDatas.bDepthWrite = write;
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    // Test and write are passed on separately, so a caller can ask for testing without writing,
    // with (true, false).
    context->SetDepthTest(test);
    context->SetDepthWrite(write);
    return true;
}

bool GFXDevice::SetStencilBufferAcces(bool first, bool second)
{
    oInputDatas.bStencilAccess1 = first;
    oInputDatas.bStencilAccess2 = second;
    GFXDeviceContext::GetCurrent()->SetStencilAccess(first, second);
    return true;
}

bool GFXDevice::SetDefaultFont(GFXFont* font)
{
    // The default font lives in oInternalDatas, apart from the drawing inputs that the other
    // setters fill.
    SwapReference(oInternalDatas.pDefaultFont, font);
    return true;
}

bool GFXDevice::GetDefaultFont(GFXFont** font) const
{
    *font = oInternalDatas.pDefaultFont;
    return true;
}

} // namespace Quarrion::EngineCore
