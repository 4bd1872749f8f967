// Fragment stage of a pass: the FPUConfig record, the texture units, and either the
// generated fragment program with its locals or the fixed-function combiners. Lit
// colours are doubled at the end (a material colour of 128 is full brightness).
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceBatching.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXLight.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXProgramSemantics.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <algorithm>
#include <cmath>

namespace Quarrion::EngineCore
{

namespace
{
using Context = GFXDeviceContext;

float Channel(GFXColor color, int index)
{
    return static_cast<float>((color.GetRGBA() >> (24 - 8 * index)) & 0xFF) / 255.0f;
}

// A vector shorter than about 1e-5 comes back as zero instead of being divided by a length near
// zero, so callers get no infinities or NaNs.
Vector3 Normalized(const Vector3& v)
{
    const float length2 = v.x * v.x + v.y * v.y + v.z * v.z;
    return length2 > 1e-10f ? v * (1.0f / std::sqrt(length2)) : Vector3(0.0f, 0.0f, 0.0f);
}

// One combiner stage: colour operation and arguments, alpha operation and arguments.
struct Stage
{
    // An operation that needs fewer than three arguments repeats one of them to fill the array:
    // Rep reads the first, Mod and Add the first two, Lerp all three, the third being the weight.
    uint32_t iColorOp, aColor[3];
    uint32_t iAlphaOp, aAlpha[3];
};

void ApplyStage(GFXDeviceContext* context, uint32_t unit, const Stage& stage)
{
    context->SetStageColorOp(unit, stage.iColorOp, stage.aColor[0], stage.aColor[1], stage.aColor[2]);
    context->SetStageAlphaOp(unit, stage.iAlphaOp, stage.aAlpha[0], stage.aAlpha[1], stage.aAlpha[2]);
}

// Short names that keep the stage tables in SetupFPU_FFP readable. T is the texture of the stage's
// own unit, while T0 and T1 name units 0 and 1 whatever stage reads them, which needs the crossbar
// capability.
constexpr uint32_t P = Context::kArgPrimaryColor;
constexpr uint32_t T = Context::kArgTexture;
constexpr uint32_t K = Context::kArgConstant;
constexpr uint32_t R = Context::kArgPrevious;
constexpr uint32_t T0 = Context::kArgTexture0;
constexpr uint32_t T1 = Context::kArgTexture1;
constexpr uint32_t Mod = Context::kOpModulate;
constexpr uint32_t Mod2 = Context::kOpModulate2X;
constexpr uint32_t Add = Context::kOpAdd;
constexpr uint32_t Lerp = Context::kOpInterpolate;
constexpr uint32_t Rep = Context::kOpReplace;
} // namespace

// An overriding map counts even without a material, but an effect map needs a second texture unit
// beside the base map. In fixed function, a material base map with alpha mode 2 rules the effect
// out.
bool GFXDevice::HasEffectMap(bool fixedFunction) const
{
    const GFXMaterial* material = oInputDatas.pMaterial;
    bool has = (oInputDatas.pOverriddenEffectMap || (material && material->GetMap(GFXMaterial::kMapEffect))) &&
               oCaps.iTextureUnits > 1;
    if (fixedFunction && material && material->GetMap(GFXMaterial::kMapBase) && material->GetBaseMapAlphaMode() == 2)
        has = false;
    return has;
}

// Reduces the material's effect type to one this pass can draw. Types 2 to 9 become 1, the plain
// base map, when there is no usable effect map; 3 also needs vertex colours and 7 is kept out of
// additional passes. Other values pass through unchanged.
uint8_t GFXDevice::GetEffectiveTextureEffectType(bool fixedFunction) const
{
    const GFXMaterial* material = oInputDatas.pMaterial;
    const uint8_t type = material ? material->GetTextureEffectType() : 0;
    const bool effect = HasEffectMap(fixedFunction);
    switch (type)
    {
    case 2: case 4: case 5: case 6: case 8: case 9: return effect ? type : 1;
    case 3: return effect && oDrawState.bVertexColorsUsed ? 3 : 1;
    case 7: return effect && !oDrawState.bAdditionalPass ? 7 : 1;
    default: return type;
    }
}

// The configuration must be filled first, since both paths read oFPUConfig. It in turn relies on
// the draw state and oVPUConfig already being set for this pass.
bool GFXDevice::SetupFPU()
{
    SetupFPUConfig();
    return oInputDatas.bUseFragmentPrograms ? SetupFPU_PFP() : SetupFPU_FFP();
}

// Rebuilds oFPUConfig from nothing for the current pass, so no bit of the previous draw survives.
// The program key is made from this record, and the fixed-function path picks its stages from it.
bool GFXDevice::SetupFPUConfig()
{
    const InputDatas& in = oInputDatas;
    const GFXMaterial* material = in.pMaterial;
    const uint32_t flags = material ? material->GetMaterialFlags() : 0;
    FPUConfig& config = oFPUConfig;
    config = {};
    const bool lights = PassHasLights();
    const GFXColor specular =
        material ? GetOverriddenColor(material->GetSpecular(), in.oOverriddenSpecular) : GFXColor(0);
    const GFXColor diffuse = material ? GetOverriddenColor(material->GetDiffuse(), in.oOverriddenDiffuse) : GFXColor(0);
    // Set for per-vertex lights as well: it asks for lights and a specular colour that is not
    // black, not for per-pixel lighting.
    config.bSpecular = lights && GFXBatching::HasRGB(specular);
    // Per-pixel lighting needs lights, a diffuse or specular colour that is not black, the
    // material flag and the input switch together. If one is missing, both light counts stay 0 and
    // SetupFPU_PFP uploads no lights.
    const bool perPixel = lights && (GFXBatching::HasRGB(diffuse) || config.bSpecular) &&
                          (flags & GFXMaterial::kFlagPerPixelLighting) && in.bPerPixelLighting;
    if (perPixel)
    {
        config.iDirectionalLightCount = static_cast<uint8_t>(in.aPassDirectionalLights.GetCount());
        config.iPointLightCount = static_cast<uint8_t>(in.aPassPointLights.GetCount());
    }
    const bool baseMap = in.pOverriddenBaseMap || (material && material->GetMap(GFXMaterial::kMapBase));
    // Without a base map the type is 0 even if an effect map is present. The argument tells
    // HasEffectMap which path will draw, because the alpha mode 2 rule applies to fixed function
    // alone.
    config.iTextureEffectType = baseMap ? GetEffectiveTextureEffectType(!in.bUseFragmentPrograms) : 0;
    config.bVertexColor = 1;
    config.bFog = in.bFog && in.fFogDensity > 0.0f;
    config.bAlphaTest = 0;
    const bool manyUnits = oCaps.iTextureUnits > 2;
    config.bSpecularMap = (flags & (GFXMaterial::kFlagSpecularMapTexture | GFXMaterial::kFlagSpecularMapClip)) &&
                          manyUnits && perPixel && config.bSpecular;
    // Normal mapping also needs tangents from the vertex data. Like the specular map, it is
    // dropped when there are fewer than three texture units.
    config.bNormalMap = (flags & (GFXMaterial::kFlagNormalMapTexture | GFXMaterial::kFlagNormalMapClip)) &&
                        manyUnits && perPixel && in.pTangentSource;
    if (config.bNormalMap)
    {
        // The material cannot be null here: bNormalMap requires a flag, and flags is 0 without a
        // material. A map that resolves to no texture simply counts as having no alpha.
        bool noMipmaps = true;
        const GFXTexture* normal = ResolveMapTexture(material->GetMap(GFXMaterial::kMapNormal),
                                                     material->GetMapType(GFXMaterial::kMapNormal), noMipmaps);
        config.bNormalMapAlpha = normal && GFXTexture::FormatHasAlpha(normal->GetFormat());
    }
    // Reads the vertex stage's own decision, so both stages agree on whether light-map coordinates
    // are in use. The light map belongs to the first pass; adding it again in an additional pass
    // would count the baked light twice.
    config.bLightMap = oVPUConfig.bLightMap && in.pLightMap && in.pLightMapSource && oCaps.iTextureUnits > 1 &&
                       !oDrawState.bAdditionalPass;
    config.bParallax = 0;
    config.bSharpLighting = perPixel && (flags & GFXMaterial::kFlagSharpDynamicLighting);
    config.bNormalMapBaseUV = config.bNormalMap && (flags & GFXMaterial::kFlagNormalMapBaseUV);
    config.bSpecularMapBaseUV = config.bSpecularMap && (flags & GFXMaterial::kFlagSpecularMapBaseUV);
    config.bBaseMapAlphaIgnored = baseMap && material && material->GetBaseMapAlphaMode() == 2;
    config.bFresnelOpacity = (flags & GFXMaterial::kFlagFresnelOpacity) != 0;
    // The mask picks the lowest byte, the alpha of the Fresnel colour, so an alpha of 0 switches
    // the term off whatever its red, green and blue are.
    config.bFresnelColor = material && (material->GetFresnelColor().GetRGBA() & 0xFF) != 0;
    config.bFresnelInvOpacity = (flags & GFXMaterial::kFlagInverseFresnelOpacity) != 0;
    config.bFresnelColor2 = 0;

    config.fEffectIntensity = 1.0f;
    if (HasEffectMap(!in.bUseFragmentPrograms) && material)
    {
        // The override pair holds a value and its weight. A parameter of 0.8 with the pair {0.2,
        // 0.5} gives 0.8 * 0.5 + 0.2 * 0.5 = 0.5.
        config.fEffectIntensity = material->GetTextureEffectParameter(0);
        const float* pair = in.aOverriddenEffectIntensity;
        if (pair[1] > 0.0f)
            config.fEffectIntensity = config.fEffectIntensity * (1.0f - pair[1]) + pair[0] * pair[1];
    }
    config.fNormalMapFactor = 1.0f;
    if (config.bNormalMap && in.aOverriddenNormalMapIntensity[1] > 0.0f)
    {
        const float* pair = in.aOverriddenNormalMapIntensity;
        // Same blend as above, starting from full strength: the pair {0.4, 0.5} gives 0.5 + 0.2 =
        // 0.7.
        config.fNormalMapFactor = 1.0f * (1.0f - pair[1]) + pair[0] * pair[1];
    }
    // Factors of 0.999 or more count as full and leave the flags clear, so rounding in the blends
    // above does not ask for a scaling step that would change nothing visible.
    config.bEffectIntensity = config.fEffectIntensity < 0.999f;
    config.bNormalMapStrength = config.fNormalMapFactor < 0.999f;
    return true;
}

// Binds the textures, finds or creates the program for the configuration, then fills its locals.
// Returns false when no usable program exists.
bool GFXDevice::SetupFPU_PFP()
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    const InputDatas& in = oInputDatas;
    const FPUConfig& config = oFPUConfig;
    // 1. Texture units.
    uint32_t unit = 0;
    // Units are handed out without gaps, in the order light map, base and effect, normal,
    // specular. The order follows from the configuration alone, as does the program key, so a
    // change here must be matched by the generated programs.
    if (config.bLightMap)
        SetupLightMapTexture(unit++);
    switch (config.iTextureEffectType)
    {
    case 0: break;
    case 1: SetupBaseTexture(unit++); break;
    case 5:
        // Type 5 puts the effect map before the base map, unlike the other types with two
        // textures.
        SetupEffectTexture(unit++);
        SetupBaseTexture(unit++);
        break;
    case 2: case 3: case 4: case 6: case 7: case 8: case 9:
        SetupBaseTexture(unit++);
        SetupEffectTexture(unit++);
        break;
    default: break;
    }
    if (config.bNormalMap)
        SetupNormalTexture(unit++);
    if (config.bSpecularMap)
        SetupSpecularTexture(unit++);

    // 2. The program of the key.
    const uint32_t key = GetGenericFragmentProgramID(config);
    const FragmentProgram* program = FindGenericFragmentProgram(key);
    // Programs are made on first use and then looked up again. A stored entry with the failed
    // handle is found by the first lookup, so a program that failed is not created anew for each
    // draw.
    if (!program && CreateGenericFragmentProgram(key))
        program = FindGenericFragmentProgram(key);
    if (!program || program->iHandle == 0 || program->iHandle == kFailedProgramHandle)
    {
        // Unbinds whatever program an earlier draw left, so that it is not applied to this one.
        if (context)
            context->SetFragmentProgram(0);
        return false;
    }
    // This test comes after the lookup, so the program is still created when no context is
    // current; there is just nowhere to bind it or write its locals.
    if (!context)
        return true;
    context->SetFragmentProgram(program->iHandle);

    // 3. Locals.
    const GFXMaterial* material = in.pMaterial;
    // Opacity is rounded down to a step of 1/255, matching the whole-number alpha of the
    // fixed-function path: 0.5 * 255 = 127.5 becomes 127 / 255 = 0.498 here and 127 there.
    const float opacity = std::clamp(std::floor(oDrawState.fFinalOpacity * 255.0f) / 255.0f, 0.0f, 1.0f);
    const float ambient[4] = {0.0f, 0.0f, 0.0f, opacity};
    context->SetFragmentProgramLocal(0, ambient, kSemanticFPAmbient);
    const float effect[4] = {config.fEffectIntensity, -config.fEffectIntensity, 1.0f, config.fNormalMapFactor};
    context->SetFragmentProgramLocal(1, effect, kSemanticFPEffectParams);
    const float fog[4] = {Channel(in.oFogColor, 0), Channel(in.oFogColor, 1), Channel(in.oFogColor, 2),
                          in.fFogDensity * 1.442695f};
    context->SetFragmentProgramLocal(2, fog, kSemanticFPFogParams);
    const GFXColor specular =
        material ? GetOverriddenColor(material->GetSpecular(), in.oOverriddenSpecular) : GFXColor(0xFFFFFFFF);
    // Rescales a specular power of 0..255 to an exponent of 0..128. The later max keeps it at 1 or
    // above: a power of 1 gives 0.502 and is raised to 1.
    const float shininess = material ? static_cast<float>(material->GetSpecularPower()) * 128.0f / 255.0f : 1.0f;
    const float specularLocal[4] = {Channel(specular, 0), Channel(specular, 1), Channel(specular, 2),
                                    std::max(1.0f, shininess)};
    context->SetFragmentProgramLocal(3, specularLocal, kSemanticFPSpecular);
    const GFXColor fresnel = material ? material->GetFresnelColor() : GFXColor(0);
    const float fresnelLocal[4] = {Channel(fresnel, 0), Channel(fresnel, 1), Channel(fresnel, 2), Channel(fresnel, 3)};
    context->SetFragmentProgramLocal(4, fresnelLocal, kSemanticFPFresnel);

    // 4. Per-pixel lights, in eye space.
    if (config.iDirectionalLightCount == 0 && config.iPointLightCount == 0)
        return true;
    const GFXColor diffuse =
        material ? GetOverriddenColor(material->GetDiffuse(), in.oOverriddenDiffuse) : GFXColor(0xFFFFFFFF);
    // Multiplies light and material diffuse here, once per draw rather than per pixel. The fourth
    // component carries w instead of an alpha.
    auto lightColor = [&](const GFXLight* light, float w, float out[4]) {
        for (int c = 0; c < 3; ++c)
            out[c] = Channel(light->oColor, c) * Channel(diffuse, c);
        out[3] = w;
    };
    // Each light slot owns four consecutive semantics: 0 direction, 1 half vector, 2 colour, 3
    // position. The colour of slot 1 is therefore kSemanticFPLight0Dir + 6.
    auto semantic = [](uint32_t slot, uint32_t which) {
        return static_cast<uint8_t>(kSemanticFPLight0Dir + 4 * slot + which);
    };
    const uint32_t directional = config.iDirectionalLightCount;
    for (uint32_t i = 0; i < directional; ++i)
    {
        const GFXLight* light = in.aPassDirectionalLights[i];
        // The 3x3 transform leaves out the view's translation, which must not affect a direction.
        // The sign is turned so that the vector points towards the light.
        const Vector3 toLight = Normalized(in.mViewMatrix.TransformVector33(light->vPositionOrDirection) * -1.0f);
        // Uses the eye-space z axis as the direction to the viewer for the whole draw, so one half
        // vector per light is enough. A light pointing exactly the opposite way sums to zero,
        // which Normalized returns as zero.
        const Vector3 half = Normalized(toLight + Vector3(0.0f, 0.0f, 1.0f));
        const float direction[4] = {toLight.x, toLight.y, toLight.z, 0.0f};
        const float halfVector[4] = {half.x, half.y, half.z, 0.0f};
        float color[4];
        lightColor(light, 0.0f, color);
        // A directional light fills three locals starting at 5, right after the five general ones:
        // the second light uses 8, 9 and 10.
        context->SetFragmentProgramLocal(5 + 3 * i, direction, semantic(i, 0));
        context->SetFragmentProgramLocal(6 + 3 * i, halfVector, semantic(i, 1));
        context->SetFragmentProgramLocal(7 + 3 * i, color, semantic(i, 2));
    }
    for (uint32_t j = 0; j < config.iPointLightCount; ++j)
    {
        const GFXLight* light = in.aPassPointLights[j];
        // A point light's position does need the translation, hence the 3x4 transform.
        const Vector3 eye = in.mViewMatrix.TransformVector34(light->vPositionOrDirection);
        const float position[4] = {eye.x, eye.y, eye.z, light->fRange};
        float color[4];
        lightColor(light, light->fRange, color);
        // Slots carry on after the directional lights so that semantics do not collide, while
        // locals are packed two per point light. With two directional lights, the second point
        // light has slot 3 and locals 13 and 14.
        const uint32_t slot = directional + j;
        context->SetFragmentProgramLocal(5 + 3 * directional + 2 * j, position, semantic(slot, 3));
        context->SetFragmentProgramLocal(6 + 3 * directional + 2 * j, color, semantic(slot, 2));
    }
    return true;
}

// Expresses the pass as combiner stages. It reads the context's alpha test and the draw state's
// final opacity, so SetupRS_AlphaBlending must have run for this pass first.
bool GFXDevice::SetupFPU_FFP()
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!context)
        return true;
    FPUConfig& config = oFPUConfig;
    const int alpha = std::clamp(static_cast<int>(oDrawState.fFinalOpacity * 255.0f), 0, 255);
    // The value lands in the lowest byte, so the constant is black with the opacity as its alpha.
    // The stage tables below accordingly use K in alpha arguments alone.
    context->SetTextureEnvColor(GFXColor(static_cast<uint32_t>(alpha)));
    uint32_t unit = 0;
    const uint8_t type = config.iTextureEffectType;
    if (!context->GetColorWrite() && !context->GetAlphaTest())
    {
        // A draw that writes no colour and tests no alpha (occlusion boxes, depth-only
        // passes) never uses its fragments' colour: no unit is textured, so that the
        // driver neither fetches coordinates nor samples for it.
    }
    else if (!oCaps.bTextureEnvCombine)
    {
        // Without combiners a single modulate by the base texture is drawn, with no doubling.
        // SetupRS_Material makes up for this by doubling the material colours when fragment
        // programs are missing too.
        if (type != 0)
        {
            SetupBaseTexture(unit);
            ApplyStage(context, unit++, {Mod, {P, T, T}, Mod, {P, T, T}});
        }
    }
    else
    {
        const uint32_t units = oCaps.iTextureUnits;
        // The light map is added to the vertex colour, so it is left out when the hardware cannot
        // add in a texture stage.
        const bool lightMapStage = config.bLightMap && oCaps.bTextureEnvAdd;
        const bool crossbar = oCaps.bTextureEnvCrossbar;
        // Without the stage's condition the type is drawn as type 1.
        auto fallsBack = [&](uint8_t t) {
            switch (t)
            {
            // These need two units, plus one more for a light-map stage.
            case 2: case 8: case 9: return lightMapStage && units <= 2;
            // These take two stages with the crossbar and three without. A light-map stage rules
            // them out, because it would occupy unit 0 and T0 would then read the light map.
            case 3: case 4: case 6: case 7: return lightMapStage || (!crossbar && units < 3);
            case 5: return !oCaps.bMultiStageFixedFunction || units < 3;
            default: return false;
            }
        };
        uint8_t built = type;
        if (type >= 2 && type <= 9 && fallsBack(type))
            built = 1;
        // Records the type that is really drawn, so the configuration agrees with the stages after
        // a fallback.
        config.iTextureEffectType = built;
        // The lit vertex colour, or the previous stage when a lightmap stage precedes.
        const uint32_t lit = lightMapStage ? R : P;
        if (lightMapStage && built != 5 && built < 10)
        {
            // The light map's stage adds the baked light to the vertex colour and its result
            // reaches the next stage as lit. Type 5 builds this into its own first stage, and
            // types from 10 up build no stages.
            SetupLightMapTexture(unit);
            ApplyStage(context, unit++, {Add, {P, T, T}, Rep, {P, P, P}});
        }
        switch (built)
        {
        case 0:
            // GL skips the combiner of a unit that has no texture enabled, so a texture is bound
            // here just to make the doubling and the opacity take effect.
            SetupDummyTexture(unit);
            ApplyStage(context, unit++, {Mod2, {lit, T, T}, Mod, {K, T, T}});
            break;
        case 1:
            SetupBaseTexture(unit);
            ApplyStage(context, unit++, {Mod2, {lit, T, T}, Mod, {K, T, T}});
            break;
        case 2:
            SetupBaseTexture(unit);
            // Doubling waits for the second stage because stage results are clamped to 1. With
            // light 0.8, base 1 and effect 0.5 the result is 0.8 * 0.5 * 2 = 0.8; doubling first
            // would clamp 1.6 to 1 and end at 0.5.
            ApplyStage(context, unit++, {Mod, {lit, T, T}, Mod, {K, T, T}});
            SetupEffectTexture(unit);
            ApplyStage(context, unit++, {Mod2, {R, T, T}, Rep, {R, R, R}});
            break;
        case 3: case 4: case 6: case 7:
        {
            // Types 6 and 7 add the two textures. Type 3 mixes them with the vertex colour as
            // weight, and type 4 with the effect texture itself as weight.
            const bool add = built == 6 || built == 7;
            SetupBaseTexture(unit);
            if (crossbar)
            {
                // The first stage reads both textures by unit.
                const Stage first = add ? Stage{Add, {T0, T1, T1}, Rep, {T0, T0, T0}}
                                        : (built == 3 ? Stage{Lerp, {T0, T1, P}, Rep, {T0, T0, T0}}
                                                      : Stage{Lerp, {T1, T0, T1}, Rep, {T0, T0, T0}});
                ApplyStage(context, unit++, first);
                // The first stage already reads this texture as T1, so it must sit in unit 1. That
                // holds because these types are built without a light-map stage and start at unit
                // 0.
                SetupEffectTexture(unit);
                ApplyStage(context, unit++, {Mod2, {R, P, P}, Mod, {R, K, K}});
            }
            else
            {
                // Without the crossbar a stage sees its own texture alone, so the base is first
                // passed on as the previous result, mixed with the effect in the second stage and
                // lit in a third. The fallback test has ensured three units.
                ApplyStage(context, unit++, {Rep, {T, T, T}, Rep, {T, T, T}});
                SetupEffectTexture(unit);
                const Stage second = add ? Stage{Add, {T, R, R}, Rep, {R, R, R}}
                                         : (built == 3 ? Stage{Lerp, {R, T, P}, Rep, {R, R, R}}
                                                       : Stage{Lerp, {T, R, T}, Rep, {R, R, R}});
                ApplyStage(context, unit++, second);
                SetupDummyTexture(unit);
                ApplyStage(context, unit++, {Mod2, {R, P, P}, Mod, {R, K, K}});
            }
            break;
        }
        case 5:
            // The distortion map's stage would move the coordinates of another unit,
            // which texture-environment combiners cannot do (and GL offers no
            // environment-bump extension here): the map is bound and its stage passes
            // the lit base on unchanged, so the result does not depend on the
            // combiner an earlier draw left in that unit. The first stage carries the
            // opacity as its alpha, which the base stage multiplies; its colour adds
            // the light map when there is one (a lit receiver's own colour is then
            // black).
            if (lightMapStage)
            {
                SetupLightMapTexture(unit);
                ApplyStage(context, unit++, {Add, {P, T, T}, Rep, {K, K, K}});
            }
            else
            {
                SetupDummyTexture(unit);
                ApplyStage(context, unit++, {Rep, {P, P, P}, Rep, {K, K, K}});
            }
            // The base map comes before the effect map here, the reverse of the order SetupFPU_PFP
            // uses for this type.
            SetupBaseTexture(unit);
            ApplyStage(context, unit++, {Mod2, {R, T, T}, Mod, {T, R, R}});
            SetupEffectTexture(unit);
            ApplyStage(context, unit++, {Rep, {R, R, R}, Rep, {R, R, R}});
            break;
        case 8:
            SetupBaseTexture(unit);
            ApplyStage(context, unit++, {Mod2, {lit, T, T}, Mod, {K, T, T}});
            SetupEffectTexture(unit);
            // The effect map changes alpha alone: opacity 0.5, base alpha 0.8 and effect alpha 0.5
            // give 0.2.
            ApplyStage(context, unit++, {Rep, {R, R, R}, Mod, {R, T, T}});
            break;
        case 9:
            SetupBaseTexture(unit);
            ApplyStage(context, unit++, {Mod2, {lit, T, T}, Mod, {K, T, T}});
            SetupEffectTexture(unit);
            // The effect texture is mixed in after lighting and doubling, weighted by the previous
            // result, and its alpha also scales the opacity.
            ApplyStage(context, unit++, {Lerp, {R, T, R}, Mod, {R, T, T}});
            break;
        default:
            // No stage is built for such a type, so unit is still 0 and the loop below clears the
            // textures of the whole range.
            Log::Warning(kLogCategoryRendering, "FFP : Material texture combinaison not currently supported");
            break;
        }
    }
    // Units past the ones used here lose their texture.
    const uint32_t units = std::min<uint32_t>(oCaps.iTextureUnits, Context::kStageCount);
    // A texture left in a later unit by an earlier draw would otherwise still be combined into
    // this one. When no stage was built, the loop starts at 0.
    for (; unit < units; ++unit)
        context->SetStageTexture(unit, 0, false, false);
    return true;
}

} // namespace Quarrion::EngineCore
