// Render-state set-up of a pass: matrices, fill and polygon offset, culling, blending
// and alpha test, fog, material colours and lights, written into the current context.
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXLight.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <algorithm>
#include <cmath>

namespace Quarrion::EngineCore
{

namespace
{
using Context = GFXDeviceContext;

// Index 0 is the top byte (red) and index 3 the lowest (alpha), the order Pack expects back.
uint32_t Byte(uint32_t rgba, int index)
{
    return (rgba >> (24 - 8 * index)) & 0xFF;
}

// The inverse of Byte. Entries are not masked, so they must be 255 or less; a larger one would
// spill into the neighbouring channel.
uint32_t Pack(const uint32_t bytes[4])
{
    return (bytes[0] << 24) | (bytes[1] << 16) | (bytes[2] << 8) | bytes[3];
}

// a x b / 255 per byte, then + e, saturating at 255 (all four bytes).
GFXColor ModulateAdd(GFXColor emissive, GFXColor a, GFXColor b)
{
    uint32_t bytes[4];
    for (int i = 0; i < 4; ++i)
    {
        // Whole-number division rounds down: 128 * 128 / 255 = 64.
        const uint32_t product = std::min(255u, Byte(a.GetRGBA(), i) * Byte(b.GetRGBA(), i) / 255u);
        // Saturates instead of wrapping: an emissive byte of 200 plus a product of 64 gives 255,
        // not 264.
        bytes[i] = std::min(255u, Byte(emissive.GetRGBA(), i) + product);
    }
    return GFXColor(Pack(bytes));
}

// Doubles red, green and blue (a value of 128 or more becomes 255); alpha unchanged.
GFXColor Double(GFXColor color)
{
    uint32_t bytes[4];
    for (int i = 0; i < 4; ++i)
    {
        const uint32_t value = Byte(color.GetRGBA(), i);
        // 100 becomes 200 and 127 becomes 254. From 128 on the double would no longer fit in a
        // byte, so it is fixed at 255.
        bytes[i] = i == 3 ? value : (value >= 128 ? 255u : value * 2);
    }
    return GFXColor(Pack(bytes));
}

// pair[0] is the overriding value and pair[1] its weight: weight 0 leaves the value alone, weight
// 1 replaces it.
float ApplyValueOverride(float value, const float pair[2])
{
    return value * (1.0f - pair[1]) + pair[0] * pair[1];
}
} // namespace

// Moves each byte, alpha included, from the material's colour towards the override, with amount 0
// keeping the first and 255 giving the second. Amounts above 255 would overshoot and could leave
// the byte range.
GFXColor GFXDevice::BlendOverriddenColor(GFXColor material, GFXColor override, uint32_t amount)
{
    uint32_t bytes[4];
    for (int i = 0; i < 4; ++i)
    {
        const int c = static_cast<int>(Byte(material.GetRGBA(), i));
        const int o = static_cast<int>(Byte(override.GetRGBA(), i));
        // The difference can be negative, so the arithmetic is signed: from 200 towards 100 with
        // amount 128 is 200 + (-100 * 128 / 255) = 200 - 50 = 150.
        bytes[i] = static_cast<uint32_t>(c + (o - c) * static_cast<int>(amount) / 255);
    }
    return GFXColor(Pack(bytes));
}

// Besides setting the context, these steps leave results in oDrawState: the culling step sets
// bModelHasScale, the blending step bBlended and fFinalOpacity. The fragment stage uses that
// opacity, so it has to follow this call.
bool GFXDevice::SetupRS()
{
    SetupRS_Matrices();
    SetupRS_FillMode();
    SetupRS_CullMode();
    SetupRS_AlphaBlending();
    SetupRS_Fog();
    SetupRS_Material();
    SetupRS_Lights();
    // Additional passes draw the same surfaces again at the same depth; a strict less-than test
    // would reject them.
    if (GFXDeviceContext* context = GFXDeviceContext::GetCurrent())
        context->SetDepthFunc(Context::kCompareLessEqual);
    return true;
}

bool GFXDevice::SetupRS_Matrices()
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!context)
        return true;
    // Works on a copy, so the flip does not pile up in the input data from one pass to the next.
    Matrix44 projection = oInputDatas.mProjMatrix;
    // Negating these elements turns the picture upside down. That also reverses the winding of the
    // triangles, which SetupRS_CullMode answers by negating its determinant.
    if (oInputDatas.bFlipY)
        for (int i = 4; i <= 6; ++i)
            projection.m[i] = -projection.m[i];
    context->SetProjectionMatrix(projection);
    context->SetViewMatrix(oInputDatas.mViewMatrix);
    context->SetModelMatrix(oInputDatas.mModelMatrix);
    return true;
}

bool GFXDevice::SetupRS_FillMode()
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!context)
        return true;
    const float offset = oInputDatas.fDepthOffset;
    context->SetLineWidth(oInputDatas.fLineWidth);
    if (!oDrawState.bWireframe)
    {
        context->SetPolygonMode(Context::kFillSolid);
        // An offset this close to zero switches polygon offset off for solid fill. Wireframe keeps
        // it enabled whatever its value.
        const bool none = std::fabs(offset) < 1e-6f;
        context->SetPolygonOffsetEnabled(!none);
        context->SetPolygonOffset(none ? 0.0f : offset);
    }
    else
    {
        context->SetPolygonMode(Context::kFillLines);
        context->SetPolygonOffsetEnabled(true);
        context->SetPolygonOffset(offset);
    }
    return true;
}

bool GFXDevice::SetupRS_CullMode()
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    const GFXMaterial* material = oInputDatas.pMaterial;
    const bool inverted = oDrawState.bInvertedCulling;
    const bool doubleSided = material && (material->GetMaterialFlags() & GFXMaterial::kFlagDoubleSided);
    const float* m = oInputDatas.mModelMatrix.m;
    // Determinant of the model matrix's upper 3x3 part. A uniform scale of 2 gives 8, and
    // mirroring one axis gives -1; the sign tells whether the faces' winding is reversed.
    float d = m[0] * (m[5] * m[10] - m[9] * m[6]) - m[4] * (m[1] * m[10] - m[9] * m[2]) +
              m[8] * (m[1] * m[6] - m[5] * m[2]);
    if (oInputDatas.bFlipY)
        d = -d;
    // Stored before the context test, so the draw state is up to date even when no context is
    // current.
    oDrawState.bModelHasScale = std::fabs(d - 1.0f) >= 1e-6f;
    if (!context)
        return true;
    // Double-sided materials switch culling off, except when culling is inverted: that mode needs
    // one side removed, so it takes precedence.
    context->SetCulling(!(doubleSided && !inverted));
    // A mirrored matrix turns the faces around.
    const bool cullBack = (d >= 0.0f) != inverted;
    // Mirroring and inversion cancel out: either one alone culls front faces, both together cull
    // back faces again.
    context->SetCulledFace(cullBack ? Context::kCullBack : Context::kCullFront);
    // A scaled matrix changes the length of normals, which would falsify fixed-function lighting.
    // On GLES the extra work is also skipped when the pass has no lights to use the normals.
    bool normalize = !oInputDatas.bUseVertexPrograms && oDrawState.bModelHasScale;
    if (iDriver == kDriverGLES)
        normalize = normalize && PassHasLights();
    context->SetNormalize(normalize);
    return true;
}

// Works out the final opacity and whether the pass blends, then picks one of four states: alpha
// blending, pure addition, alpha test or opaque. The draw state is filled in even without a
// context.
bool GFXDevice::SetupRS_AlphaBlending()
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    const InputDatas& in = oInputDatas;
    const GFXMaterial* material = in.pMaterial;
    if (!material)
    {
        oDrawState.bBlended = false;
        oDrawState.fFinalOpacity = 1.0f;
        if (context)
        {
            context->SetBlending(false);
            context->SetAlphaTest(false);
        }
        return true;
    }
    const uint32_t flags = material->GetMaterialFlags();
    const bool additional = oDrawState.bAdditionalPass;
    // Additional passes add to surfaces whose depth the first pass has dealt with, so they do not
    // write it themselves.
    if (context)
        context->SetDepthWrite(in.bDepthWrite && (flags & GFXMaterial::kFlagDepthWrite) && !additional);

    // The base texture's alpha: an override's texture, else the material's own map.
    bool noMipmaps = true;
    const GFXTexture* base =
        in.pOverriddenBaseMap
            ? ResolveMapTexture(in.pOverriddenBaseMap, in.iOverriddenBaseMapType, noMipmaps)
            : ResolveMapTexture(material->GetMap(GFXMaterial::kMapBase), material->GetMapType(GFXMaterial::kMapBase),
                                noMipmaps);
    const bool textureAlpha = base && GFXTexture::FormatHasAlpha(base->GetFormat());
    const uint8_t alphaMode = material->GetBaseMapAlphaMode();
    // With alpha mode 0 the texture's alpha makes the pass blend, and with mode 1 it feeds the
    // alpha test below. Other modes leave it out of the choice.
    const bool blendByTexture = textureAlpha && alphaMode == 0;

    // The material's opacity is blended with its override, then scaled by the draw's own. An
    // opacity of 204 is 0.8; the pair {0, 0.5} makes it 0.4 and a draw opacity of 0.5 gives 0.2.
    oDrawState.fFinalOpacity =
        ApplyValueOverride(static_cast<float>(material->GetOpacity()) / 255.0f, in.aOverriddenOpacity) *
        in.fDrawOpacity;
    oDrawState.bBlended =
        oDrawState.fFinalOpacity < 1.0f || blendByTexture || (flags & GFXMaterial::kFlagFresnelOpacity);
    float threshold = static_cast<float>(material->GetOpacityThreshold()) / 255.0f;
    if (in.aOverriddenAlphaRef[1] > 0.0f)
        threshold = ApplyValueOverride(threshold, in.aOverriddenAlphaRef);
    if (!context)
        return true;
    const bool additive = (flags & GFXMaterial::kFlagAdditive) != 0;
    if (oDrawState.bBlended || additional)
    {
        // Additional passes come here even when opaque, because their light has to be added to
        // what is on screen. The alpha test drops fragments at or below the threshold before they
        // can touch colour or depth.
        context->SetBlending(true);
        context->SetBlendFunc(Context::kBlendSrcAlpha,
                              additive || additional ? Context::kBlendOne : Context::kBlendOneMinusSrcAlpha);
        context->SetAlphaTest(true);
        context->SetAlphaFunc(Context::kCompareGreater, threshold);
    }
    else if (additive)
    {
        // The final opacity is not below 1 here, so the source needs no scaling by alpha.
        context->SetBlending(true);
        context->SetBlendFunc(Context::kBlendOne, Context::kBlendOne);
        context->SetAlphaTest(false);
    }
    else if (textureAlpha && alphaMode == 1)
    {
        // Cut-out textures: fragments pass whole or not at all, so no blending is needed. A
        // cut-out that also fades took the first branch, which tests against the same threshold.
        context->SetBlending(false);
        context->SetAlphaTest(true);
        context->SetAlphaFunc(Context::kCompareGreater, threshold);
    }
    else
    {
        context->SetBlending(false);
        context->SetAlphaTest(false);
    }
    return true;
}

bool GFXDevice::SetupRS_Fog()
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!context)
        return true;
    const InputDatas& in = oInputDatas;
    // Height fog needs the generated vertex program.
    if (!in.bFog || !(in.fFogDensity > 0.0f) || (in.bHeightFog && !in.bUseVertexPrograms))
    {
        // Switched off explicitly, since the context may still have fog on from an earlier draw. A
        // density that is not a number also ends up here because of the negated comparison.
        context->SetFog(false);
        return true;
    }
    context->SetFog(true);
    context->SetFogDensity(in.fFogDensity);
    context->SetFogRange(in.fFogStart, in.fFogEnd);
    // Additive passes must not add the fog twice.
    context->SetFogColor(oDrawState.bAdditionalPass ? GFXColor(0x000000FF) : in.oFogColor);
    return true;
}

bool GFXDevice::SetupRS_Material()
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!context)
        return true;
    const InputDatas& in = oInputDatas;
    const GFXMaterial* material = in.pMaterial;
    const bool lights = PassHasLights();
    if (!material)
    {
        if (!lights)
        {
            // Mid grey comes out as full brightness after the doubling in the combiner stage. One
            // constant colour needs no smooth shading.
            context->SetColor(GFXColor(0x808080FF));
            context->SetShading(Context::kShadeFlat);
        }
        else
        {
            context->SetMaterialEmission(GFXColor(0x000000FF));
            context->SetMaterialAmbient(GFXColor(0x000000FF));
            context->SetMaterialDiffuse(GFXColor(0xFFFFFFFF));
            context->SetMaterialSpecular(GFXColor(0xFFFFFFFF));
            context->SetShininess(1);
            context->SetShading(Context::kShadeSmooth);
        }
        return true;
    }
    const uint32_t flags = material->GetMaterialFlags();
    // A pre-lit receiver with baked light (vertex colours or a lightmap) has no
    // emissive term: the baked light replaces it.
    const bool baked = (flags & GFXMaterial::kFlagPreLightingReceiver) &&
                       (in.pColorSource || (in.pLightMapSource && in.pLightMap));
    // Unless the light is baked, this becomes emissive plus scene ambient times material ambient,
    // so ambient light travels in the emission term.
    GFXColor emissive(0);
    if (!baked)
        emissive = ModulateAdd(GetOverriddenColor(material->GetEmissive(), in.oOverriddenEmissive), in.oSceneAmbient,
                               GetOverriddenColor(material->GetAmbient(), in.oOverriddenAmbient));
    GFXColor diffuse = GetOverriddenColor(material->GetDiffuse(), in.oOverriddenDiffuse);
    // Replaces the doubling that the single modulate stage of SetupFPU_FFP cannot do. With
    // combiners or fragment programs it would be applied twice.
    if (!oCaps.bTextureEnvCombine && !oCaps.bARBFragmentProgram)
    {
        emissive = Double(emissive);
        diffuse = Double(diffuse);
    }
    context->SetShading(Context::kShadeSmooth);
    context->SetMaterialEmission(emissive);
    if (!lights)
    {
        // With no lights the emissive term is the whole vertex colour, and the diffuse colour
        // plays no part.
        context->SetColor(emissive);
        return true;
    }
    // The ambient part is already in the emission; a second ambient term would count it twice.
    context->SetMaterialAmbient(GFXColor(0));
    context->SetMaterialDiffuse(diffuse);
    context->SetMaterialSpecular(GetOverriddenColor(material->GetSpecular(), in.oOverriddenSpecular));
    // Maps 0..255 to 0..128 in whole numbers, with a minimum of 1: 51 gives 25 and 1 would give 0.
    // The fragment-program path keeps the fraction, 25.6 for the same 51.
    context->SetShininess(std::max(1, static_cast<int>(material->GetSpecularPower()) * 128 / 255));
    context->SetColor(diffuse);
    return true;
}

bool GFXDevice::SetupRS_Lights()
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!context)
        return true;
    const InputDatas& in = oInputDatas;
    if (!PassHasLights())
    {
        context->SetLighting(false);
        return true;
    }
    context->SetLighting(true);
    // The lists below are appended to, so lights of the previous draw must go first or they would
    // stay in effect.
    context->RemoveAllLights();
    // The GL back ends light in the object's space: directions point towards the light.
    const bool objectSpace = iDriver == kDriverGL || iDriver == kDriverGLES;
    for (uint32_t i = 0; i < in.aPassDirectionalLights.GetCount(); ++i)
    {
        const GFXLight* light = in.aPassDirectionalLights[i];
        Vector3 direction = light->vPositionOrDirection;
        if (objectSpace)
            direction = in.mModelMatrixInv.TransformVector33(direction) * -1.0f;
        // On the other drivers the direction is passed on untransformed and with its sign
        // unchanged.
        context->AddDirectionalLight({light->oColor, direction.x, direction.y, direction.z});
    }
    for (uint32_t i = 0; i < in.aPassPointLights.GetCount(); ++i)
    {
        const GFXLight* light = in.aPassPointLights[i];
        Vector3 position = light->vPositionOrDirection;
        if (objectSpace)
            position = in.mModelMatrixInv.TransformVector34(position);
        // On the GL back ends the position has been through the full inverse transform,
        // translation included. The range is handed over as it is stored in the light.
        context->AddPointLight({light->oColor, position.x, position.y, position.z, light->fRange});
    }
    return true;
}

} // namespace Quarrion::EngineCore
