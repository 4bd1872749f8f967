/*
 * Turns a 32-bit key into the text of an ARB vertex program, written section by section into one
 * GFXProgramText. The key is unpacked once into flags, which each Write function then consults.
 * The sections depend on each other through the registers of the generated program: a later one
 * reads what an earlier one left in rObjPos, rEyePos, rTmp1, rTmp3 or rTmp4. Moving a section, or
 * borrowing a register that is still needed, therefore changes the result. Alongside the text
 * comes the number of bone matrices the program has room for.
 */
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXProgramGenerator.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXProgramText.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// The text of the generic ARB vertex program of a key: skinning with up to four bone
// weights, per-vertex lights (or the normal or tangent frame for per-fragment
// lighting), fog and height fog, and texture coordinate generation and matrices for
// up to four stages. Only the lines a key needs are written.
namespace Quarrion::EngineCore
{

namespace
{
constexpr uint32_t kMaxStages = 4;
// At this limit the matrices fill locals 2 to 193, three rows each.
constexpr int kMaxSkinningMatrices = 64;
constexpr char kComponents[] = "xyzw";

// The key's fields, at the bits GetGenericVertexProgramID packs them to.
struct VertexKey
{
    // The weight field has three bits, so 5 to 7 can occur and are cut to 4, the number of
    // components in aWeight and aMatrix. Each light count has two bits, which allows three lights
    // of either kind.
    explicit VertexKey(uint32_t key)
        : iWeights(std::min(key & 7u, 4u)),
          iDirectionalLights((key >> 3) & 3u),
          iPointLights((key >> 5) & 3u),
          bPreLit(key & (1u << 7)),
          bPerPixelLighting(key & (1u << 8)),
          bNormalMapping(key & (1u << 21)),
          bLightMap(key & (1u << 22)),
          bVertexColorEffectBlend(key & (1u << 23)),
          bFog(key & (1u << 24)),
          bHeightFog(key & (1u << 25)),
          bSecondTexCoord(key & (1u << 26)),
          bFresnel(key & (1u << 27)),
          bShadowReceiver(key & (1u << 28))
    {
        bool anyTexGen = false, eyeTexGen = false;
        for (uint32_t stage = 0; stage < kMaxStages; ++stage)
        {
            // Three bits per stage, starting at bit 9: two for the coordinate mode, one for the
            // texture matrix. Stage 2 reads bits 15 and 16 for its mode and bit 17 for its matrix;
            // stage 3 ends at bit 20, just below the bNormalMapping bit.
            aTexGen[stage] = (key >> (9 + 3 * stage)) & 3u;
            aTexMatrix[stage] = key & (1u << (11 + 3 * stage));
            anyTexGen |= aTexGen[stage] != 0;
            // Modes 1 and 3 are computed from rEyePos, while mode 2 works on rObjPos.
            eyeTexGen |= aTexGen[stage] == 1 || aTexGen[stage] == 3;
        }
        iLights = iDirectionalLights + iPointLights;
        bVertexLit = iLights > 0 && !bPerPixelLighting;
        // Decides whether the inverse transpose rows are declared and rTmp3 is filled. A section
        // that starts to read the eye-space normal must be covered by this condition.
        bNeedsNormal = iLights > 0 || anyTexGen || bFresnel;
        // Normal mapping counts here because its frame is rotated by the uVPModelViewRow
        // parameters, which are declared only under this flag.
        bNeedsEyePosition = bShadowReceiver || iPointLights > 0 || eyeTexGen || bNormalMapping;
    }

    uint32_t iWeights;
    uint32_t iDirectionalLights;
    uint32_t iPointLights;
    bool bPreLit;
    bool bPerPixelLighting;
    bool bNormalMapping;
    bool bLightMap;
    bool bVertexColorEffectBlend;
    bool bFog;
    bool bHeightFog;
    bool bSecondTexCoord;
    bool bFresnel;
    bool bShadowReceiver;
    uint32_t aTexGen[kMaxStages];
    bool aTexMatrix[kMaxStages];
    uint32_t iLights;
    bool bVertexLit;
    bool bNeedsNormal;
    bool bNeedsEyePosition;
};

void WriteAttributes(GFXProgramText& text, const VertexKey& k)
{
    text.Line("!!ARBvp1.0");
    text.Line("ATTRIB aPosition = vertex.position;");
    text.Line("ATTRIB aNormal = vertex.normal;");
    // With a light map, coordinate set 0 belongs to it and the other sets move up by one: the base
    // texture reads set 1 and the second texture set 2.
    if (k.bLightMap)
    {
        text.Line("ATTRIB aTexCoord0 = vertex.texcoord[1];");
        text.Line("ATTRIB aLmpCoord = vertex.texcoord[0];");
    }
    else
        text.Line("ATTRIB aTexCoord0 = vertex.texcoord[0];");
    if (k.bSecondTexCoord)
        text.Line(k.bLightMap ? "ATTRIB aTexCoord1 = vertex.texcoord[2];" : "ATTRIB aTexCoord1 = vertex.texcoord[1];");
    if (k.bPreLit || k.bVertexColorEffectBlend)
        text.Line("ATTRIB aColor = vertex.color;");
    if (k.iWeights > 0)
    {
        // Generic attributes 1, 5 and 6 alias none of the conventional ones bound here (position
        // is 0, normal 2, colour 3, texture coordinates from 8 on). An ARB program may not bind
        // both names of an aliased pair.
        text.Line("ATTRIB aWeight = vertex.attrib[1];");
        text.Line("ATTRIB aMatrix = vertex.attrib[5];");
    }
    if (k.bNormalMapping)
        text.Line("ATTRIB aTangent = vertex.attrib[6];");
}

// The parameters; answers how many skinning matrices the local parameters left over
// can hold.
uint16_t WriteParameters(GFXProgramText& text, const VertexKey& k, uint32_t stages, uint32_t maxLocals)
{
    // Counts down one register for each parameter row declared below, so a new PARAM has to be
    // subtracted as well. With 96 locals, one directional vertex light and no eye position, fog or
    // stage parameters, 96 - 3 - 5 - 1 - 2 - 3 leaves 82. Without skinning the count goes negative
    // and is ignored.
    int budget = k.iWeights > 0 ? static_cast<int>(maxLocals) : 0;
    if (k.bNeedsEyePosition)
    {
        for (int row = 0; row < 4; ++row)
            text.LineF("PARAM uVPModelViewRow%d = state.matrix.modelview.row[%d];", row, row);
        budget -= 4;
    }
    if (k.bNeedsNormal)
    {
        for (int row = 0; row < 3; ++row)
            text.LineF("PARAM uVPModelViewITRow%d = state.matrix.modelview.invtrans.row[%d];", row, row);
        budget -= 3;
    }
    for (int row = 0; row < 4; ++row)
        text.LineF("PARAM uVPModelViewProjRow%d = state.matrix.mvp.row[%d];", row, row);
    // x turns a bone index into a row offset, y serves the sphere map, and z and w supply one and
    // zero through swizzles: wwwz reads as (0, 0, 0, 1).
    text.Line("PARAM uVPConstant0 = { 3.0, 2.0, 1.0, 0.0 };");
    budget -= 5;
    if (k.bHeightFog)
    {
        text.Line("PARAM uVPModelMatrixRow1 = program.local[0];");
        text.Line("PARAM uVPHeightFogParams = program.local[1];");
        budget -= 2;
    }
    for (uint32_t stage = 0; stage < stages; ++stage)
    {
        const int s = static_cast<int>(stage);
        if (k.aTexGen[stage] == 2)
        {
            text.LineF("PARAM uVPTexGen%dRow0 = state.texgen[%d].object.s ;", s, s);
            text.LineF("PARAM uVPTexGen%dRow1 = state.texgen[%d].object.t ;", s, s);
            budget -= 2;
        }
        else if (k.aTexGen[stage] == 3)
        {
            text.LineF("PARAM uVPTexGen%dRow0 = state.texgen[%d].eye.s ;", s, s);
            text.LineF("PARAM uVPTexGen%dRow1 = state.texgen[%d].eye.t ;", s, s);
            text.LineF("PARAM uVPTexGen%dRow2 = state.texgen[%d].eye.r ;", s, s);
            text.LineF("PARAM uVPTexGen%dRow3 = state.texgen[%d].eye.q ;", s, s);
            budget -= 4;
        }
        if (k.aTexMatrix[stage])
        {
            text.LineF("PARAM uVPTexMod%dRow0 = state.matrix.texture[%d].row[0] ;", s, s);
            text.LineF("PARAM uVPTexMod%dRow1 = state.matrix.texture[%d].row[1] ;", s, s);
            budget -= 2;
        }
    }
    text.Line("PARAM uVPEmissive = state.material.emission;");
    budget -= 1;
    if (k.bVertexLit)
    {
        text.Line("PARAM uVPShininess = state.material.shininess;");
        text.Line("PARAM uVPSpecular = state.material.specular;");
        budget -= 2;
        // Directional lights take the GL light numbers from 0 and point lights follow. With two
        // directional lights and one point light, the point light has to be set up as light 2.
        // WriteColor counts the same way.
        for (int i = 0; i < static_cast<int>(k.iDirectionalLights); ++i)
        {
            text.LineF("PARAM uVPLight%dDir = state.light[%d].position;", i, i);
            text.LineF("PARAM uVPLight%dHalf = state.light[%d].half;", i, i);
            text.LineF("PARAM uVPLight%dColor = state.light[%d].diffuse;", i, i);
            budget -= 3;
        }
        for (int i = static_cast<int>(k.iDirectionalLights); i < static_cast<int>(k.iLights); ++i)
        {
            text.LineF("PARAM uVPLight%dPos = state.light[%d].position;", i, i);
            text.LineF("PARAM uVPLight%dColor = state.light[%d].diffuse;", i, i);
            budget -= 2;
        }
    }
    if (k.iWeights == 0)
        return 0;
    // A matrix takes three rows, so a budget of 82 gives 27 matrices in locals 2 to 82. The array
    // starts at 2 even without height fog, which owns locals 0 and 1, so the bone upload keeps one
    // layout.
    const int matrices = std::clamp(budget / 3, 0, kMaxSkinningMatrices);
    if (budget > 2)
        text.LineF("PARAM mMat[] = { program.local[2..%d] };", 3 * matrices + 1);
    return static_cast<uint16_t>(matrices);
}

void WriteOutputsAndTemporaries(GFXProgramText& text, const VertexKey& k, uint32_t stages)
{
    text.Line("OUTPUT vColor = result.color.primary;");
    if (k.bFog)
        text.Line("OUTPUT vFogCoord = result.fogcoord;");
    // Coordinates 4 to 7 carry the lighting vectors and the eye position; the stages end at 3, so
    // the two groups cannot collide.
    if (k.bPerPixelLighting)
    {
        if (k.bNormalMapping)
        {
            text.Line("OUTPUT vNormal    = result.texcoord[4];");
            text.Line("OUTPUT vBitangent = result.texcoord[5];");
            text.Line("OUTPUT vTangent   = result.texcoord[6];");
        }
        else
            text.Line("OUTPUT vNormal =  result.texcoord[4];");
    }
    else if (k.bFresnel)
        text.Line("OUTPUT vNormal = result.texcoord[4];");
    for (int stage = 0; stage < static_cast<int>(stages); ++stage)
        text.LineF("OUTPUT vTexCoord%d = result.texcoord[%d];", stage, stage);
    if (k.bNeedsEyePosition)
        text.Line("OUTPUT vEyePos = result.texcoord[7];");

    text.Line("TEMP     rTmp1;");
    text.Line("TEMP     rTmp2;");
    text.Line("TEMP     rTmp3;");
    text.Line("TEMP     rTmp4;");
    text.Line("TEMP     rObjPos;");
    if (k.bNormalMapping)
        text.Line("TEMP rTmp5;");
    if (k.bNeedsEyePosition)
        text.Line("TEMP rEyePos;");
    if (k.bVertexLit && k.iPointLights > 0)
        text.Line("TEMP rHalf;");
    if (k.iWeights > 0)
        text.Line("ADDRESS  a0;");
}

// One skinned vector of one weight: the position (DP4 into rObjPos), the normal (DP3
// into rTmp4) or the tangent (DP3 into rTmp5); the first weight scales, the others add.
void WriteSkinnedVector(GFXProgramText& text, uint32_t weight, const char* dot, const char* source,
                        const char* target)
{
    // Only selects the column padding; the instructions are the same either way.
    const bool position = std::strcmp(target, "rObjPos") == 0;
    if (weight == 0)
    {
        for (int row = 0; row < 3; ++row)
            text.LineF("%s %s.%c,    mMat[ a0.x + %d ],   %s;", dot, target, kComponents[row], row, source);
        char operand[16];
        std::snprintf(operand, sizeof(operand), "%s,", target);
        text.LineF("MUL %s,      %-20saWeight.x;", target, operand);
        return;
    }
    // The term is built in rTmp3 because the target already holds the running sum. rTmp3 is free
    // until WriteTransforms puts the eye-space normal there. The weights are used as they come,
    // with no rescaling to a sum of one.
    for (int row = 0; row < 3; ++row)
        text.LineF("%s rTmp3.%c,    mMat[ a0.x + %d ],   %s;", dot, kComponents[row], row, source);
    const char* pad = position && weight < 3 ? "    " : "      ";
    text.LineF("MAD %s,%srTmp3,              aWeight.%c,     %s;", target, pad, kComponents[weight], target);
}

void WriteObjectSpace(GFXProgramText& text, const VertexKey& k)
{
    if (k.iWeights == 0)
    {
        text.Line("MOV rObjPos, aPosition;");
        text.Line("MOV rTmp4,   aNormal;");
        if (k.bNormalMapping)
            text.Line("MOV rTmp5, aTangent;");
        return;
    }
    // Scales bone indices to row offsets: bone 5 becomes 15, and a0.x + 0 to 2 then reads mMat[15]
    // to mMat[17].
    text.Line("MUL rTmp1,      aMatrix,               uVPConstant0.x;");
    for (uint32_t weight = 0; weight < k.iWeights; ++weight)
    {
        text.LineF("ARL a0.x,       rTmp1.%c;", kComponents[weight]);
        WriteSkinnedVector(text, weight, "DP4", "aPosition", "rObjPos");
        if (k.bNeedsNormal)
            WriteSkinnedVector(text, weight, "DP3", "aNormal", "rTmp4");
        if (k.bNormalMapping)
            WriteSkinnedVector(text, weight, "DP3", "aTangent", "rTmp5");
    }
    // The three-row matrices yield only x, y and z, and the MUL and MAD above leave a meaningless
    // w. It has to be restored after the last weight, since the DP4s of the transforms read it.
    text.Line("MOV rObjPos.w, aPosition.w;");
    text.Line("MOV rTmp4.w, aNormal.w;");
}

// Uses the vector's own w as scratch, so whatever was there is lost. (0, 3, 4) gives 25, then 0.2,
// then (0, 0.6, 0.8).
void WriteNormalise(GFXProgramText& text, const char* vector)
{
    text.LineF("DP3 %s.w, %s,   %s;", vector, vector, vector);
    text.LineF("RSQ %s.w, %s.w;", vector, vector);
    text.LineF("MUL %s,   %s,   %s.w;", vector, vector, vector);
}

// Leaves the clip position in rTmp1 for WriteFog, and the eye position in rEyePos and the unit
// eye-space normal in rTmp3 for lighting and texture coordinates.
void WriteTransforms(GFXProgramText& text, const VertexKey& k)
{
    for (int row = 0; row < 4; ++row)
        text.LineF("DP4 rTmp1.%c, uVPModelViewProjRow%d, rObjPos;", kComponents[row], row);
    if (k.bNeedsEyePosition)
    {
        for (int row = 0; row < 4; ++row)
            text.LineF("DP4 rEyePos.%c, uVPModelViewRow%d, rObjPos;", kComponents[row], row);
        text.Line("MOV vEyePos, rEyePos;");
    }
    if (k.bNeedsNormal)
    {
        for (int row = 0; row < 3; ++row)
            text.LineF("DP3 rTmp3.%c, uVPModelViewITRow%d, rTmp4;", kComponents[row], row);
        WriteNormalise(text, "rTmp3");
    }
    // A weighted sum of rotated unit vectors comes out shorter than one, so skinned vectors need
    // this; unskinned attributes pass through as given.
    if (k.iWeights > 0 && k.bNormalMapping)
    {
        WriteNormalise(text, "rTmp4");
        WriteNormalise(text, "rTmp5");
    }
    text.Line("MOV result.position, rTmp1;");
}

void WriteFog(GFXProgramText& text, const VertexKey& k)
{
    if (!k.bFog)
        return;
    if (k.bHeightFog)
    {
        // The fog coordinate is the depth below the level in uVPHeightFogParams.x: level 10 and
        // height 4 give 6, height 12 gives 0. Overwriting rTmp1 is possible because
        // result.position is already written.
        text.Line("DP4 rTmp1.y, uVPModelMatrixRow1, rObjPos;");
        text.Line("ADD rTmp1.x, -rTmp1.y, uVPHeightFogParams.x;");
        text.Line("MAX vFogCoord.x,   rTmp1.x, uVPConstant0.w;");
    }
    else
        text.Line("MOV vFogCoord.x,  rTmp1.w;");
}

// Diffuse and specular of a light whose direction is rTmp4.y / half vector rTmp4.z
// already in place: colour += diffuse × N·L + specular × (N·H)^shininess.
void WriteLightSum(GFXProgramText& text, int light)
{
    // The specular part takes the material's colour alone, not the light's. Both rTmp2 and rTmp4
    // are overwritten, so the caller must have applied any attenuation first.
    text.LineF("MUL rTmp2, rTmp4.y, uVPLight%dColor;", light);
    text.Line("MAD rTmp4, rTmp4.z, uVPSpecular, rTmp2;");
    text.Line("ADD rTmp1, rTmp1, rTmp4;");
}

void WriteDirectionalLight(GFXProgramText& text, int light)
{
    text.LineF("DP3 rTmp4.y, rTmp3, uVPLight%dDir;", light);
    text.LineF("DP3 rTmp4.z, rTmp3, uVPLight%dHalf;", light);
    // Clamps both products before POW, whose result is undefined for a negative base.
    text.Line("MAX rTmp4, rTmp4, uVPConstant0.w;");
    text.Line("POW rTmp4.z, rTmp4.z, uVPShininess.x;");
    WriteLightSum(text, light);
}

void WritePointLight(GFXProgramText& text, int light)
{
    text.LineF("SUB rTmp4, uVPLight%dPos, rEyePos;", light);
    text.Line("DP3 rTmp2.w, rTmp4,   rTmp4;");
    text.Line("RSQ rTmp2.w, rTmp2.w;");
    text.Line("MUL rTmp4,   rTmp4,   rTmp2.w;");
    text.Line("RCP rTmp2.w, rTmp2.w;");
    // The alpha of the light's diffuse colour acts as a reciprocal range: attenuation is max(1 -
    // (distance × alpha)², 0). Alpha 0.1 at distance 5 gives 0.75, and at distance 10 the light
    // has faded out.
    text.LineF("MUL rTmp2.z, rTmp2.w, uVPLight%dColor.w;", light);
    text.Line("MAD rTmp2.z, -rTmp2.z, rTmp2.z, uVPConstant0.z;");
    text.Line("MAX rTmp2.z, rTmp2.z, uVPConstant0.w;");
    text.Line("DP3 rHalf.w, rEyePos, rEyePos;");
    text.Line("RSQ rHalf.w, rHalf.w;");
    // Adds the unit direction to the eye and the unit direction to the light; normalising the sum
    // gives the half vector.
    text.Line("MAD rHalf,  -rEyePos, rHalf.w, rTmp4;");
    text.Line("DP3 rHalf.w, rHalf,   rHalf;");
    text.Line("RSQ rHalf.w, rHalf.w;");
    text.Line("MUL rHalf,   rHalf,   rHalf.w;");
    text.Line("DP3 rTmp4.y, rTmp3, rTmp4;");
    text.Line("DP3 rTmp4.z, rTmp3, rHalf;");
    text.Line("MAX rTmp4, rTmp4, uVPConstant0.w;");
    text.Line("POW rTmp4.z, rTmp4.z, uVPShininess.x;");
    // Attenuates after POW, so the specular term falls off linearly with the factor instead of by
    // its shininess power.
    text.Line("MUL rTmp4, rTmp4, rTmp2.z;");
    WriteLightSum(text, light);
}

void WriteColor(GFXProgramText& text, const VertexKey& k)
{
    if (k.iLights == 0)
    {
        if (k.bFresnel)
            text.Line("MOV vNormal, rTmp3;");
        text.Line(k.bPreLit ? "MOV vColor, aColor;" : "MOV vColor,   uVPEmissive;");
        text.Line(k.bVertexColorEffectBlend ? "MOV vColor.w, aColor.w;" : "MOV vColor.w, uVPConstant0.z;");
        return;
    }
    text.Line(k.bPreLit ? "MOV rTmp1, aColor;" : "MOV rTmp1, uVPEmissive;");
    if (k.bPerPixelLighting)
    {
        if (k.bNormalMapping)
        {
            text.Line("XPD rTmp2, rTmp5, rTmp4;");
            // The sign comes from the attribute because normalising a skinned rTmp5 has
            // overwritten its w.
            text.Line("MUL rTmp2, rTmp2, aTangent.w;");
            const char* frame[3][2] = {{"vNormal", "rTmp5"}, {"vBitangent", "rTmp2"}, {"vTangent", "rTmp4"}};
            for (const auto& [output, vector] : frame)
                for (int row = 0; row < 3; ++row)
                    text.LineF("DP3 %s.%c, uVPModelViewRow%d, %s;", output, kComponents[row], row, vector);
        }
        else
            text.Line("MOV vNormal, rTmp3;");
    }
    else
    {
        if (k.bFresnel)
            text.Line("MOV vNormal, rTmp3;");
        for (int light = 0; light < static_cast<int>(k.iDirectionalLights); ++light)
            WriteDirectionalLight(text, light);
        for (int light = static_cast<int>(k.iDirectionalLights); light < static_cast<int>(k.iLights); ++light)
            WritePointLight(text, light);
    }
    // The light sums also add into w, so alpha is set only once they are done.
    text.Line(k.bVertexColorEffectBlend ? "MOV rTmp1.w, aColor.w;" : "MOV rTmp1.w, uVPConstant0.z;");
    text.Line("MOV vColor, rTmp1;");
}

// Reflects the unit eye vector r = u - 2(u·n)n, adds 1 to z and maps xy to xy / (2 × length) +
// 0.5, as GL sphere mapping does. Looking straight at a surface, u = (0, 0, -1) and n = (0, 0, 1)
// give (0, 0, 2) and so the centre (0.5, 0.5).
void WriteSphereMap(GFXProgramText& text)
{
    text.Line("DP3 rTmp4.w, rEyePos, rEyePos;");
    text.Line("RSQ rTmp4.w, rTmp4.w;");
    text.Line("MUL rTmp4, rEyePos, rTmp4.w;");
    text.Line("DP3 rTmp4.w, -rTmp4, rTmp3 ;");
    text.Line("MUL rTmp4.w, rTmp4.w, uVPConstant0.y;");
    text.Line("MAD rTmp4,   rTmp4.w, rTmp3, rTmp4;");
    text.Line("ADD rTmp4,   rTmp4, uVPConstant0.wwzw;");
    text.Line("DP3 rTmp4.w, rTmp4, rTmp4;");
    text.Line("RSQ rTmp4.w, rTmp4.w;");
    text.Line("RCP rTmp2,    uVPConstant0.y;");
    text.Line("MUL rTmp4.xy, rTmp4, rTmp2;");
    text.Line("MAD rTmp4.xy, rTmp4.w, rTmp4, rTmp2;");
    text.Line("MOV rTmp4.zw, uVPConstant0.wzwz;");
}

void WriteTexCoords(GFXProgramText& text, const VertexKey& k, uint32_t stages)
{
    // With a light map and a second set, stages 0 to 3 read aLmpCoord, aTexCoord0, aTexCoord1 and
    // aTexCoord0.
    const uint32_t secondSetStage = k.bLightMap ? 2 : 1;
    for (uint32_t stage = 0; stage < stages; ++stage)
    {
        const int s = static_cast<int>(stage);
        const char* source = "aTexCoord0";
        if (stage == 0 && k.bLightMap)
            source = "aLmpCoord";
        else if (k.bSecondTexCoord && stage == secondSetStage)
            source = "aTexCoord1";
        switch (k.aTexGen[stage])
        {
        case 1:
            WriteSphereMap(text);
            source = "rTmp4";
            break;
        case 2:
            text.Line("MOV rTmp4, uVPConstant0.wwwz;");
            text.LineF("DP4 rTmp4.x, rObjPos, uVPTexGen%dRow0;", s);
            text.LineF("DP4 rTmp4.y, rObjPos, uVPTexGen%dRow1;", s);
            source = "rTmp4";
            break;
        case 3:
            for (int row = 0; row < 4; ++row)
                text.LineF("DP4 rTmp4.%c, rEyePos, uVPTexGen%dRow%d;", kComponents[row], s, row);
            source = "rTmp4";
            break;
        default:
            break;
        }
        text.LineF("MOV vTexCoord%d, %s;", s, source);
        if (k.aTexMatrix[stage])
        {
            // Reads the source again rather than vTexCoord, since result registers cannot be read.
            // Only x and y are transformed; z and w keep the values of the MOV.
            text.LineF("DP4 vTexCoord%d.x, %s, uVPTexMod%dRow0;", s, source, s);
            text.LineF("DP4 vTexCoord%d.y, %s, uVPTexMod%dRow1;", s, source, s);
        }
    }
}
} // namespace

const char* GFXProgramGenerator::GenericARBVP(GFXProgramText& text, const GFXDevice::Caps& caps, uint32_t key,
                                              uint16_t* matrixCount)
{
    const VertexKey k(key);
    // Stages beyond the device's texture units are dropped here, whatever the key asks for.
    const uint32_t stages = std::min(caps.iTextureUnits, kMaxStages);
    text.Begin();
    WriteAttributes(text, k);
    const uint16_t matrices = WriteParameters(text, k, stages, caps.iMaxVertexProgramLocalParameters);
    // The count may be left out by passing null; it is 0 for a key without weights.
    if (matrixCount)
        *matrixCount = matrices;
    WriteOutputsAndTemporaries(text, k, stages);
    WriteObjectSpace(text, k);
    WriteTransforms(text, k);
    WriteFog(text, k);
    WriteColor(text, k);
    WriteTexCoords(text, k, stages);
    return text.End("END");
}

} // namespace Quarrion::EngineCore
