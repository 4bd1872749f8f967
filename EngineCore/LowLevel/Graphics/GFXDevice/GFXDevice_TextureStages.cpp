// Texture stages of a pass: each function puts one map into one unit of the current
// context (texture, wrap, filters, coordinate generation and texture matrix) and
// records for the generated vertex program what the unit needs.
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceBatching.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureClip.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"

#include <cmath>
#include <cstring>

namespace Quarrion::EngineCore
{

namespace
{
using Context = GFXDeviceContext;

// Builds a matrix whose first row picks the coordinate used as s and whose second row picks t. For
// axes 1 and 2 it sets m[4] and m[9], so s = y and t = z; the other two rows stay zero.
Matrix44 AxisSelection(int sAxis, int tAxis)
{
    Matrix44 selection;
    for (float& value : selection.m)
        value = 0.0f;
    selection.m[4 * sAxis + 0] = 1.0f;
    selection.m[4 * tAxis + 1] = 1.0f;
    return selection;
}
} // namespace

// Translates the material's addressing and filtering modes into sampler state for the unit.
// Without a material, or with a mode not listed, the unit keeps the settings it has.
bool GFXDevice::SetupTextureFilteringAndAddressing(const GFXMaterial* material, uint32_t unit, bool noMipmaps)
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!context || !material)
        return true;
    switch (material->GetTextureAddressingMode())
    {
    case 0: context->SetStageWrap(unit, Context::kWrapRepeat, Context::kWrapRepeat); break;
    case 1: context->SetStageWrap(unit, Context::kWrapClampToEdge, Context::kWrapClampToEdge); break;
    case 2: context->SetStageWrap(unit, Context::kWrapMirroredRepeat, Context::kWrapMirroredRepeat); break;
    default: break;
    }
    const int anisotropy = static_cast<int>(oInputDatas.fTextureAnisotropyLevel);
    // Without a hardware renderer the modes fall back to nearest filtering, and magnification does
    // the same.
    const bool hardware = oCaps.bHardwareRenderer;
    // A texture without further levels must not get a mipmapped minification filter, because GL
    // treats it as incomplete and does not sample it.
    const uint32_t nearest = noMipmaps ? Context::kMinNearest : Context::kMinNearestMipmapNearest;
    const uint32_t magnify = hardware ? Context::kMagLinear : Context::kMagNearest;
    switch (material->GetTextureFilteringMode())
    {
    case 0: context->SetStageFilter(unit, nearest, Context::kMagNearest, 1); break;
    case 1:
        context->SetStageFilter(unit,
                                !hardware ? nearest : (noMipmaps ? Context::kMinLinear : Context::kMinLinearMipmapNearest),
                                magnify, anisotropy);
        break;
    case 2:
        context->SetStageFilter(unit,
                                !hardware ? nearest : (noMipmaps ? Context::kMinLinear : Context::kMinLinearMipmapLinear),
                                magnify, anisotropy);
        break;
    // Modes 3 and 4 ignore mipmaps even where the texture has them.
    case 3: context->SetStageFilter(unit, Context::kMinNearest, Context::kMagNearest, 1); break;
    case 4: context->SetStageFilter(unit, hardware ? Context::kMinLinear : Context::kMinNearest, magnify, anisotropy); break;
    default: break;
    }
    return true;
}

// Finds the texture behind a map of any supported kind. The casts are unchecked, so mapType must
// match the real class of the map. An unknown type or a null map gives null.
GFXTexture* GFXDevice::ResolveMapTexture(Resource* map, uint8_t mapType, bool& noMipmaps) const
{
    // The cautious answer is the default: only textures and clips have their levels counted below,
    // while render maps, movies and pixel maps keep true.
    noMipmaps = true;
    if (!map)
        return nullptr;
    GFXTexture* texture = nullptr;
    switch (mapType)
    {
    case GFXMaterial::kMapTypeTexture: texture = static_cast<GFXTexture*>(map); break;
    // A clip yields the frame for the current scene time, so the result can change from one frame
    // to the next.
    case GFXMaterial::kMapTypeTextureClip: texture = static_cast<GFXTextureClip*>(map)->GetTextureAtTime(fSceneTime); break;
    case GFXMaterial::kMapTypeRenderMap: return static_cast<GFXRenderMap*>(map)->GetTexture();
    case GFXMaterial::kMapTypeMovie: return static_cast<MOVMovie*>(map)->GetTexture();
    case GFXMaterial::kMapTypePixelMap: return static_cast<GFXPixelMap*>(map)->GetTexture();
    default: return nullptr;
    }
    // A single level is the base image alone and counts as having no mipmaps.
    if (texture)
        noMipmaps = texture->GetMipmapCount() < 2;
    return texture;
}

// Binds the texture and switches the unit's coordinate generation and texture matrix off. Callers
// must therefore apply SetupTextureMappingModifier after it, or its settings would be lost. It
// returns false only without a context.
bool GFXDevice::BindStageTexture(GFXTexture* texture, bool noMipmaps, uint32_t unit)
{
    (void)noMipmaps;
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!context)
        return false;
    // A device whose own textures could not be made binds nothing in their place.
    if (!texture)
        context->SetStageTexture(unit, 0, false, false);
    else
        context->SetStageTexture(unit, texture->GetHardwareHandle(), !texture->IsPowerOfTwo(), false);
    context->SetStageTexGen(unit, Context::kTexGenNone, nullptr);
    context->SetStageTexMatrix(unit, false, Matrix44());
    return true;
}

bool GFXDevice::SetupDummyTexture(uint32_t unit)
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!context || !BindStageTexture(oInternalDatas.pDummyTexture, true, unit))
        return true;
    context->SetStageWrap(unit, Context::kWrapRepeat, Context::kWrapRepeat);
    context->SetStageFilter(unit, Context::kMinNearest, Context::kMagNearest, 1);
    return true;
}

bool GFXDevice::SetupNoiseTexture(uint32_t unit)
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!context || !BindStageTexture(oInternalDatas.pNoiseTexture, true, unit))
        return true;
    context->SetStageWrap(unit, Context::kWrapRepeat, Context::kWrapRepeat);
    context->SetStageFilter(unit, Context::kMinNearest, Context::kMagNearest, 1);
    // With no modifier and neutral values this sets no matrix; it switches generation off and
    // records mode 0 for the vertex program.
    return SetupTextureMappingModifier(nullptr, Vector2(0.0f, 0.0f), Vector2(1.0f, 1.0f), Vector3(0.0f, 0.0f, 0.0f),
                                       unit);
}

// Clamping keeps the light map's opposite edges from bleeding into each other. The filter uses no
// mipmaps, so a map with one level works.
bool GFXDevice::SetupLightMapTexture(uint32_t unit)
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!context || !BindStageTexture(oInputDatas.pLightMap, true, unit))
        return true;
    context->SetStageWrap(unit, Context::kWrapClampToEdge, Context::kWrapClampToEdge);
    context->SetStageFilter(unit, Context::kMinLinear, Context::kMagLinear, 1);
    return SetupTextureMappingModifier(&oInputDatas.oLightMapMappingModifier, Vector2(0.0f, 0.0f),
                                       Vector2(1.0f, 1.0f), Vector3(0.0f, 0.0f, 0.0f), unit);
}

// No mapping modifier is applied here, so the map is read with the plain coordinates that
// BindStageTexture leaves.
bool GFXDevice::SetupSpecularTexture(uint32_t unit)
{
    const GFXMaterial* material = oInputDatas.pMaterial;
    bool noMipmaps = true;
    GFXTexture* texture = material ? ResolveMapTexture(material->GetMap(GFXMaterial::kMapSpecular),
                                                       material->GetMapType(GFXMaterial::kMapSpecular), noMipmaps)
                                   : nullptr;
    if (!texture)
        return SetupDummyTexture(unit);
    BindStageTexture(texture, noMipmaps, unit);
    return SetupTextureFilteringAndAddressing(material, unit, noMipmaps);
}

// Works like the specular set-up, but then replaces the material's minification and magnification
// filters if the map has mipmaps. That has to come last, while the material's wrap mode stays in
// force.
bool GFXDevice::SetupNormalTexture(uint32_t unit)
{
    const GFXMaterial* material = oInputDatas.pMaterial;
    bool noMipmaps = true;
    GFXTexture* texture = material ? ResolveMapTexture(material->GetMap(GFXMaterial::kMapNormal),
                                                       material->GetMapType(GFXMaterial::kMapNormal), noMipmaps)
                                   : nullptr;
    if (!texture)
        return SetupDummyTexture(unit);
    BindStageTexture(texture, noMipmaps, unit);
    SetupTextureFilteringAndAddressing(material, unit, noMipmaps);
    // Normals are always filtered smoothly between their levels.
    if (!noMipmaps)
        if (GFXDeviceContext* context = GFXDeviceContext::GetCurrent())
            context->SetStageFilter(unit, Context::kMinLinearMipmapLinear, Context::kMagLinear,
                                    static_cast<int>(oInputDatas.fTextureAnisotropyLevel));
    return true;
}

// An overriding map takes precedence over the material's and is read with its own type. If it
// gives no texture, the dummy is used and not the material's map.
bool GFXDevice::SetupBaseTexture(uint32_t unit)
{
    const InputDatas& in = oInputDatas;
    const GFXMaterial* material = in.pMaterial;
    bool noMipmaps = true;
    GFXTexture* texture = nullptr;
    if (in.pOverriddenBaseMap)
        texture = ResolveMapTexture(in.pOverriddenBaseMap, in.iOverriddenBaseMapType, noMipmaps);
    else if (material)
        texture = ResolveMapTexture(material->GetMap(GFXMaterial::kMapBase),
                                    material->GetMapType(GFXMaterial::kMapBase), noMipmaps);
    if (!texture)
    {
        texture = oInternalDatas.pDummyTexture;
        noMipmaps = true;
    }
    // Bind, sampler and mapping must follow in this order. The dummy goes through the same steps,
    // so offsets and waves apply to it as well.
    BindStageTexture(texture, noMipmaps, unit);
    SetupTextureFilteringAndAddressing(material, unit, noMipmaps);
    return SetupTextureMappingModifier(material ? material->GetBaseMapModifier() : nullptr, in.vBaseMapUVOffset,
                                       in.vBaseMapUVScale, in.vBaseMapUVRotation, unit);
}

// Follows the same steps as the base map, with the override, modifier and per-object values of the
// effect map.
bool GFXDevice::SetupEffectTexture(uint32_t unit)
{
    const InputDatas& in = oInputDatas;
    const GFXMaterial* material = in.pMaterial;
    bool noMipmaps = true;
    GFXTexture* texture = nullptr;
    if (in.pOverriddenEffectMap)
        texture = ResolveMapTexture(in.pOverriddenEffectMap, in.iOverriddenEffectMapType, noMipmaps);
    else if (material)
        texture = ResolveMapTexture(material->GetMap(GFXMaterial::kMapEffect),
                                    material->GetMapType(GFXMaterial::kMapEffect), noMipmaps);
    if (!texture)
    {
        texture = oInternalDatas.pDummyTexture;
        noMipmaps = true;
    }
    BindStageTexture(texture, noMipmaps, unit);
    SetupTextureFilteringAndAddressing(material, unit, noMipmaps);
    return SetupTextureMappingModifier(material ? material->GetEffectMapModifier() : nullptr, in.vEffectMapUVOffset,
                                       in.vEffectMapUVScale, in.vEffectMapUVRotation, unit);
}

// Sets how the unit obtains its coordinates, then the matrix that moves, scales and turns them.
// The call must come after BindStageTexture, because the early return for neutral values relies on
// the matrix being off already.
bool GFXDevice::SetupTextureMappingModifier(const GFXMaterial::TextureMappingModifier* modifier,
                                            const Vector2& offset, const Vector2& scale, const Vector3& rotation,
                                            uint32_t unit)
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!context)
        return true;
    const InputDatas& in = oInputDatas;
    // A null modifier counts as type 0 with no flags, and none of the tests below then reads
    // through the pointer.
    const uint8_t type = modifier ? modifier->iType : 0;

    // 1. Texture coordinate generation.
    float planes[16] = {};
    uint8_t genMode = 0;
    if (type == 1)
    {
        context->SetStageTexGen(unit, Context::kTexGenSphereMap, nullptr);
        genMode = 1;
    }
    else if ((type >= 2 && type <= 4) || (type >= 6 && type <= 8))
    {
        static constexpr int kAxes[3][2] = {{0, 1}, {1, 2}, {0, 2}};
        // Both groups share the axis table: types 3 and 7 each give index 1, the pair y and z.
        // Only the first group, 2 to 4, goes through the model matrix.
        const int* axes = kAxes[(type >= 6 ? type - 6 : type - 2)];
        Matrix44 selection = AxisSelection(axes[0], axes[1]);
        // World-space types see the vertex through the model matrix.
        if (type <= 4)
            selection = selection * in.mModelMatrix;
        GFXBatching::MatrixRows(selection, planes);
        context->SetStageTexGen(unit, Context::kTexGenObjectLinear, planes);
        genMode = 2;
    }
    else if (type == 5)
    {
        // The vertex's projected position, 0 to 1 across the target (or its tile).
        const Matrix44 tile =
            GFXBatching::ScaleOffsetMatrix(in.vTileScale.x, in.vTileScale.y, in.vTileOffset.x, in.vTileOffset.y);
        // Takes clip coordinates from -w..w to 0..w, and the division by w is left to the texture
        // lookup. A tile with scale 0.5 and offset 0.5 then narrows 0..1 to 0.5..1.
        const Matrix44 bias = GFXBatching::ScaleOffsetMatrix(0.5f, 0.5f, 0.5f, 0.5f);
        const Matrix44 projected = tile * bias * in.mProjMatrix * in.mViewMatrix * in.mModelMatrix;
        GFXBatching::MatrixRows(projected, planes);
        context->SetStageTexGen(unit, Context::kTexGenEyeLinear, planes);
        genMode = 3;
    }
    else
        context->SetStageTexGen(unit, Context::kTexGenNone, nullptr);
    // The vertex program's configuration is only filled for the first four units. The values are 0
    // for none, 1 for sphere map, 2 for object linear and 3 for eye linear.
    if (unit < 4)
        oVPUConfig.aTexGenMode[unit] = genMode;

    // 2. The UV transform: the waves at the scene time, then the per-object values.
    const uint8_t flags = modifier ? modifier->iFlags : 0;
    const float t = fSceneTime;
    const float su = ((flags & 0x4) ? modifier->oUScale.Evaluate(t) : 1.0f) * scale.x;
    const float sv = ((flags & 0x8) ? modifier->oVScale.Evaluate(t) : 1.0f) * scale.y;
    const float ou = ((flags & 0x1) ? modifier->oUOffset.Evaluate(t) : 0.0f) + offset.x;
    const float ov = ((flags & 0x2) ? modifier->oVOffset.Evaluate(t) : 0.0f) + offset.y;
    // The angle is in rotation.z and the pivot in x and y; below the threshold the pivot is
    // ignored too.
    const bool rotated = std::fabs(rotation.z) >= 1e-6f;
    // Nothing to transform. A set flag prevents this exit even if its wave happens to be neutral
    // at this moment.
    if (flags == 0 && offset.x == 0.0f && offset.y == 0.0f && scale.x == 1.0f && scale.y == 1.0f && !rotated)
        return true;

    // 3. u' = su u + ou, v' = sv v + ov; with a rotation of angle a about the pivot p,
    //    the offset comes first: (x, y) = (u + ou - px, v + ov - py),
    //    u' = px + su (x cos a + y sin a), v' = py + sv (y cos a - x sin a).
    Matrix44 matrix;
    // The matrix is column-major, with the translation in elements 12 and 13. For su 2 and ou
    // 0.25, u 0.5 becomes 1.25.
    if (!rotated)
    {
        matrix.m[0] = su;
        matrix.m[5] = sv;
        matrix.m[12] = ou;
        matrix.m[13] = ov;
    }
    else
    {
        // Quarter turn about (0.5, 0.5) with scale 1 and no offset: m[1] is -1, m[4] is 1, m[12]
        // is 0 and m[13] is 1, so the point (1, 0.5) goes to (0.5, 0).
        const float c = std::cos(rotation.z);
        const float s = std::sin(rotation.z);
        const float x0 = ou - rotation.x;
        const float y0 = ov - rotation.y;
        matrix.m[0] = su * c;
        matrix.m[1] = -sv * s;
        matrix.m[4] = su * s;
        matrix.m[5] = sv * c;
        matrix.m[12] = rotation.x + su * (x0 * c + y0 * s);
        matrix.m[13] = rotation.y + sv * (y0 * c - x0 * s);
    }
    context->SetStageTexMatrix(unit, true, matrix);
    // A vertex program bypasses the fixed texture matrix, so the configuration has to note that
    // this unit needs one.
    if (unit < 4)
        oVPUConfig.aTexMatrix[unit] = 1;
    return true;
}

} // namespace Quarrion::EngineCore
