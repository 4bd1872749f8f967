/*
 * Builds the source of an ARB fragment program line by line from a 32-bit key. GenericARBFP
 * unpacks the key into a FragmentKey and runs the Write functions in a fixed order, all appending
 * to the same GFXProgramText. The functions work together through the registers of the program
 * they write: rOut0 carries the colour from the texture step to the output, rBaseUV the
 * coordinates later maps may reuse, rEyeSpaceNormal the normal for fresnel and lights, while rTmp0
 * is scratch that later steps overwrite. A step can only use names that an earlier one declared
 * under the same key bits.
 */
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXProgramGenerator.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXProgramText.h"

#include <cstdio>

// The text of the generic ARB fragment program of a key: the base and effect textures
// combined as the texture effect type says, a light map, per-fragment lights with an
// optional tangent-space normal map, specular map and stepped lighting, fresnel colour
// and opacity, then alpha, alpha kill and the doubled, saturated colour.
namespace Quarrion::EngineCore
{

namespace
{
// The key's fields, at the bits GetGenericFragmentProgramID packs them to.
struct FragmentKey
{
    // The parentheses turn a masked bit such as 1u << 20 into true. The light counts are two bits
    // wide, so a key can ask for up to three lights of each kind.
    explicit FragmentKey(uint32_t key)
        : iEffectType(key & 0xFFu),
          bVertexColor(key & (1u << 8)),
          bFog(key & (1u << 9)),
          iDirectionalLights((key >> 10) & 3u),
          iPointLights((key >> 12) & 3u),
          bSpecularMap(key & (1u << 14)),
          bNormalMap(key & (1u << 15)),
          bSharpLighting(key & (1u << 16)),
          bSpecular(key & (1u << 17)),
          bNormalMapBaseUV(key & (1u << 18)),
          bSpecularMapBaseUV(key & (1u << 19)),
          bParallax(key & (1u << 20)),
          bLightMap(key & (1u << 21)),
          bNormalMapAlpha(key & (1u << 22)),
          bBaseMapAlphaIgnored(key & (1u << 23)),
          bFresnelOpacity(key & (1u << 24)),
          bFresnelInvOpacity(key & (1u << 26)),
          bEffectIntensity(key & (1u << 28)),
          bNormalMapStrength(key & (1u << 29)),
          bAlphaKill(key & (1u << 30))
    {
        // Types past 9 have no case in WriteTextureEffect, so they become the untextured type 0
        // here, before the unit numbers below are derived from the type.
        if (iEffectType > 9)
            iEffectType = 0;
        iLights = iDirectionalLights + iPointLights;
        // Tests bits 24 to 27 together. Bits 25 and 27 have no field of their own, yet either one
        // is enough to switch the fresnel term and colour on.
        bFresnel = (key & (0xFu << 24)) != 0;
        // Without lights the normal map is not sampled and takes no texture unit, even if its bit
        // is set.
        bNormalMapRead = iLights > 0 && bNormalMap;
        bOverlay = iEffectType == 9;
        // Units are handed out without gaps: light map, base, effect, normal, specular. With a
        // light map, effect type 4 and a normal map read, they are 0, 1, 2, 3 and 4. The textures
        // and coordinates bound for the draw must follow the same numbering.
        iBaseUnit = bLightMap ? 1 : 0;
        iEffectUnit = iBaseUnit + 1;
        // Type 0 samples no base texture, so the normal map takes the base unit. Type 1 has a base
        // but no effect texture, so the normal map sits right after the base, at the same number
        // as iEffectUnit.
        iNormalUnit = iEffectType == 0 ? iBaseUnit : (iEffectType == 1 ? iBaseUnit + 1 : iBaseUnit + 2);
        iSpecularUnit = bNormalMapRead ? iNormalUnit + 1 : iNormalUnit;
    }

    uint32_t iEffectType;
    bool bVertexColor;
    bool bFog;
    uint32_t iDirectionalLights;
    uint32_t iPointLights;
    bool bSpecularMap;
    bool bNormalMap;
    bool bSharpLighting;
    bool bSpecular;
    bool bNormalMapBaseUV;
    bool bSpecularMapBaseUV;
    bool bParallax;
    bool bLightMap;
    bool bNormalMapAlpha;
    bool bBaseMapAlphaIgnored;
    bool bFresnelOpacity;
    bool bFresnelInvOpacity;
    bool bEffectIntensity;
    bool bNormalMapStrength;
    bool bAlphaKill;
    uint32_t iLights;
    bool bFresnel;
    bool bNormalMapRead;
    bool bOverlay;
    int iBaseUnit;
    int iEffectUnit;
    int iNormalUnit;
    int iSpecularUnit;
};

// Writes the options, then the names that later steps take for granted. ARB programs must declare
// a name before its first use and may declare it only once, so a condition changed here has to be
// matched where the name is used.
void WriteHeader(GFXProgramText& text, const FragmentKey& k)
{
    text.Line("!!ARBfp1.0");
    text.Line("OPTION ARB_precision_hint_fastest;");
    // With this option the fog blend is applied to the final colour by the GL itself, so no later
    // step writes fog instructions.
    if (k.bFog)
        text.Line("OPTION ARB_fog_exp;");
    // The swizzles in later lines pick from this constant: x is 2, y is 0.5, z is 0.01 and w is 1.
    // Changing a component changes every line that names it.
    text.Line("PARAM  uFPConstant1 = { 2.0, 0.5, 0.01, 1.0 };");
    text.Line("PARAM  uFPEffectParams = program.local[1];");
    text.Line("PARAM  uFPAmbient   = program.local[0];");
    text.Line("TEMP   rOut0;");
    text.Line("TEMP   rTmp0;");
    text.Line("TEMP   rBaseUV;");
    text.Line("ATTRIB vColor = fragment.color.primary;");
    if (k.iLights > 0)
    {
        if (k.bParallax || k.iPointLights > 0)
            text.Line("ATTRIB vEyePos = fragment.texcoord[7];");
        text.Line("TEMP   rHalf;");
        // Interpolation across a triangle shortens the three axes, so each is scaled back to unit
        // length: DP3 gives the squared length, RSQ one over the length, MUL applies it.
        // WriteNormal declares vNormal itself only when the normal map is not read, so the name is
        // never declared twice.
        if (k.bNormalMap)
        {
            text.Line("TEMP   rNormal;");
            text.Line("TEMP   rBitangent;");
            text.Line("TEMP   rTangent;");
            text.Line("ATTRIB vNormal    = fragment.texcoord[4];");
            text.Line("ATTRIB vBitangent = fragment.texcoord[5];");
            text.Line("ATTRIB vTangent   = fragment.texcoord[6];");
            text.Line("DP3 rNormal.w,    vNormal,        vNormal;");
            text.Line("RSQ rNormal.w,    rNormal.w;");
            text.Line("MUL rNormal,      vNormal,        rNormal.w;");
            text.Line("DP3 rBitangent.w, vBitangent,     vBitangent;");
            text.Line("RSQ rBitangent.w, rBitangent.w;");
            text.Line("MUL rBitangent,   vBitangent,     rBitangent.w;");
            text.Line("DP3 rTangent.w,   vTangent,       vTangent;");
            text.Line("RSQ rTangent.w,   rTangent.w;");
            text.Line("MUL rTangent,     vTangent,       rTangent.w;");
        }
    }
    // The light map is always on unit 0, which is why iBaseUnit moves to 1 when it is present.
    if (k.bLightMap)
    {
        text.Line("TEMP rLightMap;");
        text.LineF("TEX  rLightMap, fragment.texcoord[%d], texture[%d], 2D;", 0, 0);
    }
    // Types 7 and 9 blend their effect texture in after lighting, so the sample needs a register
    // of its own; rTmp0 would be overwritten by then.
    if (k.iEffectType == 7)
        text.Line("TEMP rBurstMap;");
    if (k.iEffectType == 9)
        text.Line("TEMP rOverlayMap;");
}

// Keeps the base coordinates in rBaseUV as well as sampling with them, because the normal and
// specular maps may read through rBaseUV later. TXP divides by the fourth coordinate, so projected
// coordinates work too.
void WriteBasePair(GFXProgramText& text, const FragmentKey& k)
{
    text.LineF("MOV  rBaseUV, fragment.texcoord[%d];", k.iBaseUnit);
    text.LineF("TXP  rOut0, rBaseUV, texture[%d], 2D;", k.iBaseUnit);
}

void WriteEffectSample(GFXProgramText& text, const FragmentKey& k)
{
    text.LineF("TXP  rTmp0, fragment.texcoord[%d], texture[%d], 2D;", k.iEffectUnit, k.iEffectUnit);
}

// Shifts the base coordinates along the view vector by a height. It needs vEyePos and the
// normalized axes, which WriteHeader declares together only when the key has a light, the normal
// map and the parallax bit.
void WriteParallax(GFXProgramText& text, const FragmentKey& k)
{
    text.Line("DP3 rTmp0.x, rNormal,   -vEyePos;");
    text.Line("DP3 rTmp0.y, rBitangent, vEyePos;");
    text.Line("DP3 rTmp0.z, rTangent,   vEyePos;");
    text.Line("DP3 rTmp0.w, rTmp0, rTmp0;");
    text.Line("RSQ rTmp0.w, rTmp0.w;");
    text.Line("MUL rTmp0,   rTmp0, rTmp0.w;");
    // In type 1 the effect unit is also the normal map's unit, so the height comes from the alpha
    // of that texture. It is mapped to an offset from -0.01 to 0.01: alpha 0 gives -0.01, 0.5
    // gives 0 and 1 gives 0.01.
    text.LineF("TEX  rOut0, fragment.texcoord[%d], texture[%d], 2D;", k.iBaseUnit, k.iEffectUnit);
    text.Line("MAD  rOut0, rOut0.a, 0.02, -0.01;");
    text.LineF("MAD  rBaseUV, rOut0, rTmp0, fragment.texcoord[%d];", k.iBaseUnit);
    text.LineF("TEX  rOut0, rBaseUV, texture[%d], 2D;", k.iBaseUnit);
}

// The effect's weighting lines shared by several types: by the base alpha, then by the
// effect intensity.
void WriteEffectWeights(GFXProgramText& text, const FragmentKey& k, const char* byBaseAlpha, const char* byIntensity)
{
    if (k.bBaseMapAlphaIgnored)
        text.Line(byBaseAlpha);
    if (k.bEffectIntensity)
        text.Line(byIntensity);
}

void WriteTextureEffect(GFXProgramText& text, const FragmentKey& k)
{
    switch (k.iEffectType)
    {
    case 1:
        if (k.bParallax)
            WriteParallax(text, k);
        else
            WriteBasePair(text, k);
        break;
    // Multiplies the effect onto the base. The weights pull the effect toward 1, which leaves the
    // base unchanged: a mask of 0.25 and an effect of 0.4 give 0.25 * 0.4 + 0.75 = 0.85.
    case 2:
        WriteBasePair(text, k);
        WriteEffectSample(text, k);
        WriteEffectWeights(text, k, "LRP rTmp0, rOut0.w, rTmp0, uFPConstant1.w;",
                           "LRP rTmp0, uFPEffectParams.x, rTmp0, uFPConstant1.w;");
        text.Line("MUL  rOut0.rgb, rOut0, rTmp0;");
        break;
    // The vertex alpha chooses between the textures: 1 shows the base, 0 the effect. The weights
    // pull the effect toward the base colour, so a weight of 0 leaves only the base.
    case 3:
        WriteBasePair(text, k);
        WriteEffectSample(text, k);
        WriteEffectWeights(text, k, "LRP rTmp0, rOut0.w, rTmp0, rOut0;", "LRP rTmp0, uFPEffectParams.x, rTmp0, rOut0;");
        text.Line("LRP  rOut0.rgb, vColor.a, rOut0, rTmp0;");
        break;
    // The effect covers the base by its own alpha, so the weights scale that alpha and not the
    // colour.
    case 4:
        WriteBasePair(text, k);
        WriteEffectSample(text, k);
        WriteEffectWeights(text, k, "MUL rTmp0.a, rOut0.w, rTmp0.w;", "MUL rTmp0.a, uFPEffectParams.x, rTmp0.w;");
        text.Line("LRP  rOut0.rgb, rTmp0.a, rTmp0, rOut0;");
        break;
    // The base texture holds offsets, not colour. Subtracting the swapped pair gives (x - y, y -
    // x, 0, 0), so a texel with x 0.75 and y 0.25 shifts by 0.5 and -0.5 before scaling. The zero
    // in w keeps the coordinate's own w for the divide in TXP. Afterwards rBaseUV holds the
    // shifted effect coordinates.
    case 5:
        text.LineF("TEX  rOut0, fragment.texcoord[%d], texture[%d], 2D;", k.iBaseUnit, k.iBaseUnit);
        text.Line("ADD  rBaseUV, rOut0.xyzw, -rOut0.yxzw;");
        text.LineF("MAD  rBaseUV, rBaseUV, uFPEffectParams.xyzz, fragment.texcoord[%d];", k.iEffectUnit);
        text.LineF("TXP  rOut0, rBaseUV, texture[%d], 2D;", k.iEffectUnit);
        break;
    // Adds the effect to the base before lighting, so the lights scale it too. Overwriting rOut0.a
    // with the scaled mask does no harm, since the output alpha then comes from the ambient alpha.
    case 6:
        WriteBasePair(text, k);
        WriteEffectSample(text, k);
        if (k.bBaseMapAlphaIgnored)
        {
            if (k.bEffectIntensity)
                text.Line("MUL rOut0.a, rOut0.w, uFPEffectParams.x;");
            text.Line("MAD rOut0.rgb, rOut0.w, rTmp0, rOut0;");
        }
        else if (!k.bEffectIntensity)
            text.Line("ADD rOut0.rgb, rTmp0, rOut0;");
        else
            text.Line("MAD rOut0.rgb, rTmp0, uFPEffectParams.x, rOut0;");
        break;
    // Only samples here; WriteFresnelColorAndBurst adds rBurstMap after lighting, so the lights do
    // not darken it.
    case 7:
        WriteBasePair(text, k);
        text.LineF("TXP  rBurstMap, fragment.texcoord[%d], texture[%d], 2D;", k.iEffectUnit, k.iEffectUnit);
        break;
    // Only the alpha is changed by the effect; the base colour passes through.
    case 8:
        WriteBasePair(text, k);
        WriteEffectSample(text, k);
        WriteEffectWeights(text, k, "LRP rTmp0, rOut0.w, rTmp0, uFPConstant1.w;",
                           "LRP rTmp0, uFPEffectParams.x, rTmp0, uFPConstant1.w;");
        text.Line("MUL  rOut0.a, rOut0.w, rTmp0.w;");
        break;
    // The overlay's alpha goes into rOut0.a now, while its colour waits in rOverlayMap for the
    // blend in WriteOutput.
    case 9:
        WriteBasePair(text, k);
        text.LineF("TXP  rOverlayMap, fragment.texcoord[%d], texture[%d], 2D;", k.iEffectUnit, k.iEffectUnit);
        text.Line("MUL  rOut0.a, rOut0.w, rOverlayMap.w;");
        break;
    // No texture is sampled and the colour starts as white, so the lighting result becomes the
    // colour. rBaseUV is still set because the normal and specular maps may be read through it.
    default:
        text.LineF("MOV  rBaseUV, fragment.texcoord[%d];", k.iBaseUnit);
        text.Line("MOV  rOut0, uFPConstant1.w;");
        break;
    }
}

// Leaves a unit normal in rEyeSpaceNormal for the fresnel and light steps. With the normal map
// read, that normal is in tangent space despite the register's name, so vectors compared with it
// must first be brought into the same space.
void WriteNormal(GFXProgramText& text, const FragmentKey& k)
{
    if (!k.bFresnel && k.iLights == 0)
        return;
    text.Line("TEMP rEyeSpaceNormal;");
    if (!k.bNormalMapRead)
    {
        text.Line("ATTRIB vNormal = fragment.texcoord[4];");
        text.Line("MOV rEyeSpaceNormal, vNormal;");
    }
    else
    {
        if (k.bNormalMapBaseUV)
            text.LineF("TEX rEyeSpaceNormal, rBaseUV, texture[%d], 2D;", k.iNormalUnit);
        else
            text.LineF("TEX rEyeSpaceNormal, fragment.texcoord[%d], texture[%d], 2D;", k.iNormalUnit, k.iNormalUnit);
        // Here x is stored in alpha and y in green, and z is rebuilt as the square root of 1 - x *
        // x - y * y, taken as RSQ followed by RCP. Alpha 0.8 and green 0.5 give x 0.6, y 0 and z
        // 0.8.
        if (k.bNormalMapAlpha)
        {
            text.Line("MAD rEyeSpaceNormal, rEyeSpaceNormal.wyzz, uFPConstant1.x, -uFPConstant1.w;");
            text.Line("MAD    rEyeSpaceNormal.z, -rEyeSpaceNormal.x, rEyeSpaceNormal.x, uFPConstant1.w;");
            text.Line("MAD    rEyeSpaceNormal.z, -rEyeSpaceNormal.y, rEyeSpaceNormal.y, rEyeSpaceNormal.z;");
            text.Line("RSQ    rEyeSpaceNormal.z, rEyeSpaceNormal.z;");
            text.Line("RCP    rEyeSpaceNormal.z, rEyeSpaceNormal.z;");
        }
        else
            text.Line("MAD rEyeSpaceNormal, rEyeSpaceNormal, uFPConstant1.x, -uFPConstant1.w;");
        // A strength of 0 flattens the normal to about (0.01, 0.01, 1), a strength of 1 keeps the
        // map's. The blend shortens the vector, so it must come before the normalization below.
        if (k.bNormalMapStrength)
            text.Line("LRP rEyeSpaceNormal, uFPEffectParams.w, rEyeSpaceNormal, uFPConstant1.zzwz;");
    }
    text.Line("DP3 rEyeSpaceNormal.w,  rEyeSpaceNormal, rEyeSpaceNormal;");
    text.Line("RSQ rEyeSpaceNormal.w,  rEyeSpaceNormal.w;");
    text.Line("MUL rEyeSpaceNormal,    rEyeSpaceNormal, rEyeSpaceNormal.w;");
}

void WriteFresnelTerm(GFXProgramText& text, const FragmentKey& k)
{
    if (!k.bFresnel)
        return;
    if (!k.bNormalMapRead)
    {
        text.Line("TEMP rFresnelTerm;");
        text.Line("DP3_SAT rFresnelTerm.x, rEyeSpaceNormal, uFPConstant1.zzww;");
    }
    else
    {
        // The normal is in tangent space here, so the fixed view direction is taken there too,
        // using the same axis order as WriteToTangentSpace.
        text.Line("DP3 rTmp0.x, rNormal,    uFPConstant1.zzwz;");
        text.Line("DP3 rTmp0.y, rBitangent, uFPConstant1.zzwz;");
        text.Line("DP3 rTmp0.z, rTangent,   uFPConstant1.zzwz;");
        text.Line("TEMP rFresnelTerm;");
        text.Line("DP3_SAT rFresnelTerm.x, rEyeSpaceNormal, rTmp0;");
    }
    text.Line("ADD rFresnelTerm.x, uFPConstant1.w, -rFresnelTerm.x;");
    text.Line("POW rFresnelTerm.x, rFresnelTerm.x, uFPConstant1.x;");
}

// Brings a vector into tangent space: three dot products with the tangent frame.
void WriteToTangentSpace(GFXProgramText& text, const char* target, const char* vector)
{
    // The axis order is a contract with the normal map: its x is weighed against rNormal, y
    // against rBitangent and z against rTangent. The fresnel lines use the same order and must
    // change with it. The target must not be the source vector, since x is overwritten before y
    // and z are computed.
    text.LineF("DP3 %s.x, rNormal,    %s;", target, vector);
    text.LineF("DP3 %s.y, rBitangent, %s;", target, vector);
    text.LineF("DP3 %s.z, rTangent,   %s;", target, vector);
}

// The diffuse and specular dot products against a tangent-space light vector in rTmp0
// and half vector in rHalf.
void WriteTangentSpaceTerms(GFXProgramText& text, const FragmentKey& k)
{
    // The diffuse result replaces the y of the light vector it was computed from, so this line
    // must come before the specular result is written to z.
    text.Line("DP3_SAT rTmp0.y, rEyeSpaceNormal, rTmp0;");
    if (k.bSpecular)
    {
        text.Line("DP3_SAT rTmp0.z, rEyeSpaceNormal, rHalf;");
        text.Line("POW     rTmp0.z, rTmp0.z, uFPSpecular.w;");
    }
}

// Adds the light's terms (rTmp0.y diffuse, rTmp0.z specular) to the sum in rTmp2.
void WriteLightTail(GFXProgramText& text, const FragmentKey& k, int light, int colorLocal)
{
    // Stepped lighting turns each term into 1 from 0.01 upward and 0 below. For a point light the
    // terms are already faded by distance, so the step also gives the light a hard outer edge.
    if (k.bSharpLighting)
    {
        text.Line("SGE rTmp0.y, rTmp0.y, uFPConstant1.z;");
        if (k.bSpecular)
            text.Line("SGE rTmp0.z, rTmp0.z, uFPConstant1.z;");
    }
    // The light number is part of the name, so directional and point lights must share one
    // numbering, or a name would be declared twice.
    text.LineF("PARAM  uFPLight%dColor = program.local[%d];", light, colorLocal);
    text.LineF("MUL rTmp1, uFPLight%dColor, rTmp0.y;", light);
    if (!k.bSpecular)
        text.Line("ADD_SAT rTmp2.rgb, rTmp1, rTmp2;");
    else if (!k.bSpecularMap)
    {
        text.Line("MAD_SAT rTmp0.rgb, rTmp0.z, uFPSpecular, rTmp1;");
        text.Line("ADD_SAT rTmp2.rgb, rTmp0, rTmp2;");
    }
    else
    {
        // The diffuse part is added first because rTmp1 is then reused for the specular colour
        // scaled by the map.
        text.Line("ADD_SAT rTmp2.rgb, rTmp1, rTmp2;");
        text.Line("MUL     rTmp1.rgb, rSpecularMap, uFPSpecular;");
        text.Line("MAD_SAT rTmp2.rgb, rTmp0.z, rTmp1, rTmp2;");
    }
}

void WriteDirectionalLight(GFXProgramText& text, const FragmentKey& k, int light)
{
    // Each directional light takes three locals from 5 on: direction, half vector, colour. Light 1
    // uses 8, 9 and 10. The half vector's slot stays reserved even without specular, so the
    // colour's index does not depend on it.
    const int base = 3 * light;
    text.LineF("PARAM  uFPLight%dDir  = program.local[%d];", light, base + 5);
    if (k.bNormalMap)
    {
        char direction[32];
        std::snprintf(direction, sizeof(direction), "uFPLight%dDir", light);
        WriteToTangentSpace(text, "rTmp0", direction);
        if (k.bSpecular)
        {
            char half[32];
            std::snprintf(half, sizeof(half), "uFPLight%dHalf", light);
            text.LineF("PARAM  uFPLight%dHalf = program.local[%d];", light, base + 6);
            WriteToTangentSpace(text, "rHalf", half);
        }
        WriteTangentSpaceTerms(text, k);
    }
    else
    {
        if (k.bSpecular)
            text.LineF("PARAM  uFPLight%dHalf = program.local[%d];", light, base + 6);
        // The direction is used without a sign change, so the local must hold the vector toward
        // the light for a facing surface to be lit.
        text.LineF("DP3_SAT rTmp0.y, rEyeSpaceNormal, uFPLight%dDir;", light);
        if (k.bSpecular)
        {
            text.LineF("DP3_SAT rTmp0.z, rEyeSpaceNormal, uFPLight%dHalf;", light);
            text.Line("POW     rTmp0.z, rTmp0.z, uFPSpecular.w;");
        }
    }
    WriteLightTail(text, k, light, base + 7);
}

void WritePointLight(GFXProgramText& text, const FragmentKey& k, int light, int positionLocal)
{
    text.LineF("PARAM  uFPLight%dPos  = program.local[%d];", light, positionLocal);
    // Leaves one over the distance in rTmp4.w and the unit vector toward the light in rTmp1.
    // rTmp4.w must survive until the fade below.
    text.LineF("SUB rTmp4,   uFPLight%dPos, vEyePos;", light);
    text.Line("DP3 rTmp4.w, rTmp4,       rTmp4;");
    text.Line("RSQ rTmp4.w, rTmp4.w;");
    text.Line("MUL rTmp1,   rTmp4,       rTmp4.w;");
    if (k.bNormalMap)
    {
        // The light vector has to be moved to rTmp0 before the specular lines reuse rTmp1 for the
        // half vector. The eye is the origin of this space, so -vEyePos scaled to unit length
        // points from the surface to the eye.
        WriteToTangentSpace(text, "rTmp0", "rTmp1");
        if (k.bSpecular)
        {
            text.Line("DP3 rHalf.w, vEyePos, vEyePos;");
            text.Line("RSQ rHalf.w, rHalf.w;");
            text.Line("MAD rTmp1,  -vEyePos,     rHalf.w, rTmp1;");
            text.Line("DP3 rTmp1.w, rTmp1,       rTmp1;");
            text.Line("RSQ rTmp1.w, rTmp1.w;");
            text.Line("MUL rTmp1,   rTmp1,       rTmp1.w;");
            WriteToTangentSpace(text, "rHalf", "rTmp1");
        }
        WriteTangentSpaceTerms(text, k);
    }
    else
    {
        if (k.bSpecular)
        {
            text.Line("DP3 rHalf.w, vEyePos, vEyePos;");
            text.Line("RSQ rHalf.w, rHalf.w;");
            text.Line("MAD rHalf,  -vEyePos,     rHalf.w, rTmp1;");
            text.Line("DP3 rHalf.w, rHalf,       rHalf;");
            text.Line("RSQ rHalf.w, rHalf.w;");
            text.Line("MUL rHalf,   rHalf,       rHalf.w;");
        }
        text.Line("DP3_SAT rTmp0.y, rEyeSpaceNormal, rTmp1;");
        if (k.bSpecular)
        {
            text.Line("DP3_SAT rTmp0.z, rEyeSpaceNormal, rHalf;");
            text.Line("POW     rTmp0.z, rTmp0.z, uFPSpecular.w;");
        }
    }
    // RCP recovers the distance d, and the position's w holds the factor k, so the fade is 1 - (d
    // * k) squared, held at 0 beyond the range. For k 0.1, a distance of 5 gives 0.75 and 10 gives
    // 0. A k of 0 means no fade.
    text.Line("RCP rTmp4.w, rTmp4.w;");
    text.LineF("MUL rTmp4.w, rTmp4.w, uFPLight%dPos.w;", light);
    text.Line("MAD_SAT rTmp4.w, -rTmp4.w, rTmp4.w, uFPConstant1.w;");
    // Scales the diffuse and specular terms together, and must come before WriteLightTail so that
    // stepped lighting sees the faded values.
    text.Line("MUL rTmp0, rTmp0, rTmp4.w;");
    WriteLightTail(text, k, light, positionLocal + 1);
}

void WriteLighting(GFXProgramText& text, const FragmentKey& k)
{
    // Without lights the sum is the ambient colour plus the vertex colour and light map when
    // present. No specular is written, and rTmp0 can hold the sum since no light needs it.
    if (k.iLights == 0)
    {
        if (k.bVertexColor)
        {
            text.Line("ADD rTmp0.rgb, vColor, uFPAmbient;");
            if (k.bLightMap)
                text.Line("ADD_SAT rTmp0.rgb, rTmp0, rLightMap;");
            text.Line("MUL rOut0.rgb, rOut0, rTmp0;");
        }
        else if (!k.bLightMap)
            text.Line("MUL rOut0.rgb, rOut0, uFPAmbient;");
        else
        {
            text.Line("ADD_SAT rTmp0.rgb, uFPAmbient, rLightMap;");
            text.Line("MUL rOut0.rgb, rOut0, rTmp0;");
        }
        return;
    }
    text.Line("TEMP   rTmp1;");
    text.Line("TEMP   rTmp2;");
    text.Line("PARAM  uFPSpecular  = program.local[3];");
    if (k.iPointLights > 0)
        text.Line("TEMP   rTmp4;");
    if (k.bSpecularMap)
    {
        text.Line("TEMP rSpecularMap;");
        if (k.bSpecularMapBaseUV)
            text.LineF("TEX  rSpecularMap, rBaseUV, texture[%d], 2D;", k.iSpecularUnit);
        else
            text.LineF("TEX  rSpecularMap, fragment.texcoord[%d], texture[%d], 2D;", k.iSpecularUnit,
                       k.iSpecularUnit);
    }
    // rTmp2 collects the light from here on and must be set before the first light adds to it.
    text.Line(k.bVertexColor ? "ADD rTmp2.rgb, uFPAmbient, vColor;" : "MOV rTmp2.rgb, uFPAmbient;");
    const int directional = static_cast<int>(k.iDirectionalLights);
    for (int light = 0; light < directional; ++light)
        WriteDirectionalLight(text, k, light);
    // Point lights continue the numbering and the locals after the directional ones, two locals
    // each: position and colour. With one directional light on 5 to 7, the first point light uses
    // 8 and 9 and the second 10 and 11.
    for (int point = 0; point < static_cast<int>(k.iPointLights); ++point)
        WritePointLight(text, k, directional + point, 5 + 3 * directional + 2 * point);
    if (k.bLightMap)
        text.Line("ADD_SAT rTmp2.rgb, rTmp2, rLightMap;");
    text.Line("MUL rOut0.rgb, rOut0, rTmp2;");
}

void WriteFresnelColorAndBurst(GFXProgramText& text, const FragmentKey& k)
{
    // Runs after lighting, so the fresnel colour is blended over the lit result and not darkened
    // by the lights. The colour's w scales how strongly it covers.
    if (k.bFresnel)
    {
        text.Line("PARAM uFPFresnel = program.local[4];");
        text.Line("MUL rTmp0.x, rFresnelTerm.x, uFPFresnel.w;");
        text.Line("LRP rOut0.rgb, rTmp0.x, uFPFresnel, rOut0;");
    }
    if (k.iEffectType != 7)
        return;
    if (k.bBaseMapAlphaIgnored)
    {
        if (k.bEffectIntensity)
            text.Line("MUL rOut0.a, rOut0.w, uFPEffectParams.x;");
        text.Line("MAD_SAT rOut0.rgb, rOut0.w, rBurstMap, rOut0;");
    }
    else if (k.bEffectIntensity)
        text.Line("MAD_SAT rOut0.rgb, uFPEffectParams.x, rBurstMap, rOut0;");
    else
        text.Line("ADD_SAT rOut0.rgb, rBurstMap, rOut0;");
}

// The output alpha: the ambient alpha when the base alpha is ignored, else the base
// alpha times the opacity, faded by the fresnel term when asked. Overlay texts keep it
// in rOut0.a for their final blend, and so do alpha-kill texts, whose KIL cannot read
// the output register.
void WriteAlpha(GFXProgramText& text, const FragmentKey& k)
{
    // Decides where the final alpha goes. With a temporary target, each path must also copy the
    // value to result.color.a.
    const bool inTemporary = k.bOverlay || k.bAlphaKill;
    const char* target = inTemporary ? "rOut0.a" : "result.color.a";
    if (k.bBaseMapAlphaIgnored)
    {
        // The inverse form fades to 0.01 toward the edges, the other toward the centre. With
        // ambient alpha 0.8 and a term of 0.25 they give 0.6025 and 0.2075. If both bits are set,
        // the inverse form wins.
        if (k.bFresnelInvOpacity)
            text.LineF("LRP %s, rFresnelTerm.x, uFPConstant1.z, uFPAmbient.a;", target);
        else if (k.bFresnelOpacity)
            text.LineF("LRP %s, rFresnelTerm.x, uFPAmbient.a, uFPConstant1.z;", target);
        else
        {
            text.LineF("MOV %s, uFPAmbient.a;", target);
            if (inTemporary)
                text.Line("MOV result.color.a, uFPAmbient.a;");
            return;
        }
    }
    else if (k.bFresnelInvOpacity || k.bFresnelOpacity)
    {
        // The product goes to rOut0.a even when the target is the output, because the LRP below
        // has to read it back.
        text.Line("MUL_SAT rOut0.a, rOut0.a, uFPAmbient.a;");
        if (k.bFresnelInvOpacity)
            text.LineF("LRP %s, rFresnelTerm.x, uFPConstant1.z, rOut0.a;", target);
        else
            text.LineF("LRP %s, rFresnelTerm.x, rOut0.a, uFPConstant1.z;", target);
    }
    else
        text.LineF("MUL_SAT %s, rOut0.a, uFPAmbient.a;", target);
    if (inTemporary)
        text.Line("MOV result.color.a, rOut0.a;");
}

void WriteOutput(GFXProgramText& text, const FragmentKey& k)
{
    if (k.bAlphaKill)
        text.Line("KIL rOut0.a;");
    if (k.bOverlay)
    {
        // Doubling brings the half-scale light back to full: a texture value of 0.8 under light of
        // 0.5 gives 0.4, then 0.8 again. The base is doubled before the blend, so the overlay's
        // colour is neither lit nor doubled. An alpha of 1 shows the base, 0 the overlay.
        text.Line("MUL_SAT rOut0.rgb, rOut0, uFPConstant1.x;");
        text.Line("LRP  result.color.rgb, rOut0.a, rOut0, rOverlayMap;");
    }
    else
        text.Line("MUL_SAT result.color.rgb, rOut0, uFPConstant1.x;");
}
} // namespace

const char* GFXProgramGenerator::GenericARBFP(GFXProgramText& text, uint32_t key)
{
    const FragmentKey k(key);
    // The order of the calls follows the registers: the texture step sets rBaseUV for the normal
    // and specular maps, the normal must exist before fresnel and lights, and the fresnel term is
    // needed by both the colour and the alpha.
    text.Begin();
    WriteHeader(text, k);
    WriteTextureEffect(text, k);
    WriteNormal(text, k);
    WriteFresnelTerm(text, k);
    WriteLighting(text, k);
    WriteFresnelColorAndBurst(text, k);
    WriteAlpha(text, k);
    WriteOutput(text, k);
    return text.End("END");
}

} // namespace Quarrion::EngineCore
