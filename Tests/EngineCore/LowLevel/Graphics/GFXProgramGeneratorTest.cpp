/*
 * Turns packed keys and made-up device limits into ARB vertex and fragment program texts through
 * GFXProgramGenerator and compares the results as strings. The generic texts go through a fixture
 * whose one GFXProgramText is handed to the generator on each call, and whose helpers copy the
 * answer out so that two texts can be compared. Some tests spell out a complete text, which pins
 * declaration order, register use and spacing; others search for single lines to pin one rule,
 * such as a clamp or a slot number. The special texts are picked by ID instead of by key, need no
 * fixture, and are checked for when they are withheld, which ones coincide, and how pairs of them
 * relate.
 */
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXProgramGenerator.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXProgramText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

// The generated program texts, byte for byte, against texts written out here line by
// line; and the capability gates of the special texts.
namespace Quarrion::EngineCore::Tests
{
namespace
{

using Lines = std::vector<std::string>;

// Puts a newline between lines but none after the last, so {"a", "b"} gives "a\nb" and an empty
// list gives "". A generic text that ended in a newline after END would therefore fail the full
// comparisons.
std::string Join(const Lines& lines)
{
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i)
        text += lines[i] + (i + 1 < lines.size() ? "\n" : "");
    return text;
}

// Builds limits that pass the gates checked in this file, so that a test needs to lower just the
// one it is about. The instruction counts 128 and 16 sit exactly on the edge: the special texts
// test shows that 127 or 15 already withholds some programs. Raising them here would stop that
// test from proving that the edge values themselves are accepted.
GFXDevice::Caps MakeCaps(uint32_t textureUnits, uint32_t vertexLocals = 96)
{
    // Value initialisation zeroes the fields not set below, so no result depends on leftover
    // memory.
    GFXDevice::Caps caps = {};
    caps.iTextureUnits = textureUnits;
    caps.iMaxVertexProgramLocalParameters = vertexLocals;
    caps.iMaxFragmentProgramALUInstructions = 128;
    caps.iMaxFragmentProgramTexInstructions = 16;
    caps.iGLVersion = 21;
    caps.bTextureRectangle = true;
    return caps;
}

// GoogleTest builds a new fixture object for each test, so text state doesn't carry over from one
// test to the next. Within a test the same oText serves successive calls, which means a later text
// also relies on the generator starting afresh.
class GFXProgramGeneratorText : public testing::Test
{
protected:
    // Pass matrices to receive the number of skinning matrices the text has room for; leave it
    // null when the count doesn't matter.
    std::string Vertex(uint32_t key, const GFXDevice::Caps& caps, uint16_t* matrices = nullptr)
    {
        const char* text = GFXProgramGenerator::GenericARBVP(oText, caps, key, matrices);
        // Building a std::string from a null pointer is undefined, so a null answer becomes a
        // marker that matches no program text and shows up readably in the failure message. The
        // copy also lets one expectation compare two calls that share oText.
        return text ? text : "(null)";
    }
    std::string Fragment(uint32_t key)
    {
        const char* text = GFXProgramGenerator::GenericARBFP(oText, key);
        return text ? text : "(null)";
    }

    // Handed to the generator on each call; after a call it also answers for the number of lines
    // written.
    GFXProgramText oText;
};

TEST_F(GFXProgramGeneratorText, VertexKeyZeroPassesTheFirstSetToFourStages)
{
    // With no key bits set the position goes through the four rows of the combined matrix and the
    // colour is the material emission. Its alpha is set separately from uVPConstant0.z, which is
    // 1.0 in { 3.0, 2.0, 1.0, 0.0 }. All four stages copy the same input coordinate. The normal is
    // still loaded into rTmp4 although this text doesn't use it further.
    const Lines expected = {"!!ARBvp1.0",
                            "ATTRIB aPosition = vertex.position;",
                            "ATTRIB aNormal = vertex.normal;",
                            "ATTRIB aTexCoord0 = vertex.texcoord[0];",
                            "PARAM uVPModelViewProjRow0 = state.matrix.mvp.row[0];",
                            "PARAM uVPModelViewProjRow1 = state.matrix.mvp.row[1];",
                            "PARAM uVPModelViewProjRow2 = state.matrix.mvp.row[2];",
                            "PARAM uVPModelViewProjRow3 = state.matrix.mvp.row[3];",
                            "PARAM uVPConstant0 = { 3.0, 2.0, 1.0, 0.0 };",
                            "PARAM uVPEmissive = state.material.emission;",
                            "OUTPUT vColor = result.color.primary;",
                            "OUTPUT vTexCoord0 = result.texcoord[0];",
                            "OUTPUT vTexCoord1 = result.texcoord[1];",
                            "OUTPUT vTexCoord2 = result.texcoord[2];",
                            "OUTPUT vTexCoord3 = result.texcoord[3];",
                            "TEMP     rTmp1;",
                            "TEMP     rTmp2;",
                            "TEMP     rTmp3;",
                            "TEMP     rTmp4;",
                            "TEMP     rObjPos;",
                            "MOV rObjPos, aPosition;",
                            "MOV rTmp4,   aNormal;",
                            "DP4 rTmp1.x, uVPModelViewProjRow0, rObjPos;",
                            "DP4 rTmp1.y, uVPModelViewProjRow1, rObjPos;",
                            "DP4 rTmp1.z, uVPModelViewProjRow2, rObjPos;",
                            "DP4 rTmp1.w, uVPModelViewProjRow3, rObjPos;",
                            "MOV result.position, rTmp1;",
                            "MOV vColor,   uVPEmissive;",
                            "MOV vColor.w, uVPConstant0.z;",
                            "MOV vTexCoord0, aTexCoord0;",
                            "MOV vTexCoord1, aTexCoord0;",
                            "MOV vTexCoord2, aTexCoord0;",
                            "MOV vTexCoord3, aTexCoord0;",
                            "END"};
    // A guard on the table itself: an entry lost or fused by a missing comma between string
    // literals stops the test here, before a confusing text mismatch.
    ASSERT_EQ(expected.size(), 34u);
    // Eight texture units are offered, yet the text stops at vTexCoord3: four stages is the
    // ceiling whatever the device has.
    EXPECT_EQ(Vertex(0, MakeCaps(8)), Join(expected));
    // Reads the count left by the Vertex call just above, so the two checks must stay in this
    // order.
    EXPECT_EQ(oText.GetLineCount(), 34u);
}

TEST_F(GFXProgramGeneratorText, FragmentKeyZeroIsWhiteTimesAmbientDoubled)
{
    // Without a texture the colour starts at uFPConstant1.w, which is 1.0, and is multiplied by
    // ambient and then by uFPConstant1.x, which is 2.0. An ambient of 0.3 gives 0.6, and 0.7 gives
    // 1.4, which MUL_SAT clamps to 1. Alpha is multiplied by ambient alpha but not doubled, so 0.3
    // stays 0.3.
    const Lines expected = {"!!ARBfp1.0",
                            "OPTION ARB_precision_hint_fastest;",
                            "PARAM  uFPConstant1 = { 2.0, 0.5, 0.01, 1.0 };",
                            "PARAM  uFPEffectParams = program.local[1];",
                            "PARAM  uFPAmbient   = program.local[0];",
                            "TEMP   rOut0;",
                            "TEMP   rTmp0;",
                            "TEMP   rBaseUV;",
                            "ATTRIB vColor = fragment.color.primary;",
                            "MOV  rBaseUV, fragment.texcoord[0];",
                            "MOV  rOut0, uFPConstant1.w;",
                            "MUL rOut0.rgb, rOut0, uFPAmbient;",
                            "MUL_SAT result.color.a, rOut0.a, uFPAmbient.a;",
                            "MUL_SAT result.color.rgb, rOut0, uFPConstant1.x;",
                            "END"};
    ASSERT_EQ(expected.size(), 15u);
    EXPECT_EQ(Fragment(0), Join(expected));
}

TEST_F(GFXProgramGeneratorText, SkinnedLitFoggedVertexKey)
{
    // Two bone weights, one directional light lit per vertex, fog; one texture unit.
    const uint32_t key = 2u | (1u << 3) | (1u << 24);
    // Each matrix takes three rows, so the matrix indices are multiplied by uVPConstant0.x, 3.0,
    // before they load the address register: index 5 starts at row 15. The first weight writes
    // rObjPos and rTmp4 with MUL and the second adds to them with MAD, so the order matters. The
    // dot products yield x, y and z only, which is why w is copied back from the inputs before the
    // projection. The MAX before POW stops a surface facing away from giving a negative base.
    const Lines expected = {"!!ARBvp1.0",
                            "ATTRIB aPosition = vertex.position;",
                            "ATTRIB aNormal = vertex.normal;",
                            "ATTRIB aTexCoord0 = vertex.texcoord[0];",
                            "ATTRIB aWeight = vertex.attrib[1];",
                            "ATTRIB aMatrix = vertex.attrib[5];",
                            "PARAM uVPModelViewITRow0 = state.matrix.modelview.invtrans.row[0];",
                            "PARAM uVPModelViewITRow1 = state.matrix.modelview.invtrans.row[1];",
                            "PARAM uVPModelViewITRow2 = state.matrix.modelview.invtrans.row[2];",
                            "PARAM uVPModelViewProjRow0 = state.matrix.mvp.row[0];",
                            "PARAM uVPModelViewProjRow1 = state.matrix.mvp.row[1];",
                            "PARAM uVPModelViewProjRow2 = state.matrix.mvp.row[2];",
                            "PARAM uVPModelViewProjRow3 = state.matrix.mvp.row[3];",
                            "PARAM uVPConstant0 = { 3.0, 2.0, 1.0, 0.0 };",
                            "PARAM uVPEmissive = state.material.emission;",
                            "PARAM uVPShininess = state.material.shininess;",
                            "PARAM uVPSpecular = state.material.specular;",
                            "PARAM uVPLight0Dir = state.light[0].position;",
                            "PARAM uVPLight0Half = state.light[0].half;",
                            "PARAM uVPLight0Color = state.light[0].diffuse;",
                            "PARAM mMat[] = { program.local[2..82] };",
                            "OUTPUT vColor = result.color.primary;",
                            "OUTPUT vFogCoord = result.fogcoord;",
                            "OUTPUT vTexCoord0 = result.texcoord[0];",
                            "TEMP     rTmp1;",
                            "TEMP     rTmp2;",
                            "TEMP     rTmp3;",
                            "TEMP     rTmp4;",
                            "TEMP     rObjPos;",
                            "ADDRESS  a0;",
                            "MUL rTmp1,      aMatrix,               uVPConstant0.x;",
                            "ARL a0.x,       rTmp1.x;",
                            "DP4 rObjPos.x,    mMat[ a0.x + 0 ],   aPosition;",
                            "DP4 rObjPos.y,    mMat[ a0.x + 1 ],   aPosition;",
                            "DP4 rObjPos.z,    mMat[ a0.x + 2 ],   aPosition;",
                            "MUL rObjPos,      rObjPos,            aWeight.x;",
                            "DP3 rTmp4.x,    mMat[ a0.x + 0 ],   aNormal;",
                            "DP3 rTmp4.y,    mMat[ a0.x + 1 ],   aNormal;",
                            "DP3 rTmp4.z,    mMat[ a0.x + 2 ],   aNormal;",
                            "MUL rTmp4,      rTmp4,              aWeight.x;",
                            "ARL a0.x,       rTmp1.y;",
                            "DP4 rTmp3.x,    mMat[ a0.x + 0 ],   aPosition;",
                            "DP4 rTmp3.y,    mMat[ a0.x + 1 ],   aPosition;",
                            "DP4 rTmp3.z,    mMat[ a0.x + 2 ],   aPosition;",
                            "MAD rObjPos,    rTmp3,              aWeight.y,     rObjPos;",
                            "DP3 rTmp3.x,    mMat[ a0.x + 0 ],   aNormal;",
                            "DP3 rTmp3.y,    mMat[ a0.x + 1 ],   aNormal;",
                            "DP3 rTmp3.z,    mMat[ a0.x + 2 ],   aNormal;",
                            "MAD rTmp4,      rTmp3,              aWeight.y,     rTmp4;",
                            "MOV rObjPos.w, aPosition.w;",
                            "MOV rTmp4.w, aNormal.w;",
                            "DP4 rTmp1.x, uVPModelViewProjRow0, rObjPos;",
                            "DP4 rTmp1.y, uVPModelViewProjRow1, rObjPos;",
                            "DP4 rTmp1.z, uVPModelViewProjRow2, rObjPos;",
                            "DP4 rTmp1.w, uVPModelViewProjRow3, rObjPos;",
                            "DP3 rTmp3.x, uVPModelViewITRow0, rTmp4;",
                            "DP3 rTmp3.y, uVPModelViewITRow1, rTmp4;",
                            "DP3 rTmp3.z, uVPModelViewITRow2, rTmp4;",
                            "DP3 rTmp3.w, rTmp3,   rTmp3;",
                            "RSQ rTmp3.w, rTmp3.w;",
                            "MUL rTmp3,   rTmp3,   rTmp3.w;",
                            "MOV result.position, rTmp1;",
                            "MOV vFogCoord.x,  rTmp1.w;",
                            "MOV rTmp1, uVPEmissive;",
                            "DP3 rTmp4.y, rTmp3, uVPLight0Dir;",
                            "DP3 rTmp4.z, rTmp3, uVPLight0Half;",
                            "MAX rTmp4, rTmp4, uVPConstant0.w;",
                            "POW rTmp4.z, rTmp4.z, uVPShininess.x;",
                            "MUL rTmp2, rTmp4.y, uVPLight0Color;",
                            "MAD rTmp4, rTmp4.z, uVPSpecular, rTmp2;",
                            "ADD rTmp1, rTmp1, rTmp4;",
                            "MOV rTmp1.w, uVPConstant0.z;",
                            "MOV vColor, rTmp1;",
                            "MOV vTexCoord0, aTexCoord0;",
                            "END"};
    // Receives the palette size, which has to agree with the mMat range in the text.
    uint16_t matrices = 0;
    EXPECT_EQ(Vertex(key, MakeCaps(1), &matrices), Join(expected));
    // The text has fourteen PARAM declarations besides the palette. 96 - 14 leaves 82 locals, and
    // 82 / 3 rounds down to 27 matrices, or 81 rows, which is the range 2..82.
    EXPECT_EQ(matrices, 27);
}

TEST_F(GFXProgramGeneratorText, LitFragmentKeyWithEffectFogAndFresnel)
{
    // Modulate with effect intensity, vertex colour, fog, one directional and one
    // point light with specular, fresnel opacity.
    const uint32_t key = 2u | (1u << 8) | (1u << 9) | (1u << 10) | (1u << 12) | (1u << 17) | (1u << 24) | (1u << 28);
    // The point light's falloff works on rTmp4.w, which holds 1 / distance after RSQ and
    // normalises the direction before RCP turns it back into the distance. That is scaled by
    // uFPLight1Pos.w, squared and taken from 1: with w = 0.1 a distance of 5 gives 1 - 0.25 =
    // 0.75, and from 10 onwards the clamp gives 0. The fresnel term is (1 - N.V) squared, where V
    // is the constant (0.01, 0.01, 1). Final alpha blends from 0.01 at a term of 0 to the computed
    // alpha at 1.
    const Lines expected = {"!!ARBfp1.0",
                            "OPTION ARB_precision_hint_fastest;",
                            "OPTION ARB_fog_exp;",
                            "PARAM  uFPConstant1 = { 2.0, 0.5, 0.01, 1.0 };",
                            "PARAM  uFPEffectParams = program.local[1];",
                            "PARAM  uFPAmbient   = program.local[0];",
                            "TEMP   rOut0;",
                            "TEMP   rTmp0;",
                            "TEMP   rBaseUV;",
                            "ATTRIB vColor = fragment.color.primary;",
                            "ATTRIB vEyePos = fragment.texcoord[7];",
                            "TEMP   rHalf;",
                            "MOV  rBaseUV, fragment.texcoord[0];",
                            "TXP  rOut0, rBaseUV, texture[0], 2D;",
                            "TXP  rTmp0, fragment.texcoord[1], texture[1], 2D;",
                            "LRP rTmp0, uFPEffectParams.x, rTmp0, uFPConstant1.w;",
                            "MUL  rOut0.rgb, rOut0, rTmp0;",
                            "TEMP rEyeSpaceNormal;",
                            "ATTRIB vNormal = fragment.texcoord[4];",
                            "MOV rEyeSpaceNormal, vNormal;",
                            "DP3 rEyeSpaceNormal.w,  rEyeSpaceNormal, rEyeSpaceNormal;",
                            "RSQ rEyeSpaceNormal.w,  rEyeSpaceNormal.w;",
                            "MUL rEyeSpaceNormal,    rEyeSpaceNormal, rEyeSpaceNormal.w;",
                            "TEMP rFresnelTerm;",
                            "DP3_SAT rFresnelTerm.x, rEyeSpaceNormal, uFPConstant1.zzww;",
                            "ADD rFresnelTerm.x, uFPConstant1.w, -rFresnelTerm.x;",
                            "POW rFresnelTerm.x, rFresnelTerm.x, uFPConstant1.x;",
                            "TEMP   rTmp1;",
                            "TEMP   rTmp2;",
                            "PARAM  uFPSpecular  = program.local[3];",
                            "TEMP   rTmp4;",
                            "ADD rTmp2.rgb, uFPAmbient, vColor;",
                            "PARAM  uFPLight0Dir  = program.local[5];",
                            "PARAM  uFPLight0Half = program.local[6];",
                            "DP3_SAT rTmp0.y, rEyeSpaceNormal, uFPLight0Dir;",
                            "DP3_SAT rTmp0.z, rEyeSpaceNormal, uFPLight0Half;",
                            "POW     rTmp0.z, rTmp0.z, uFPSpecular.w;",
                            "PARAM  uFPLight0Color = program.local[7];",
                            "MUL rTmp1, uFPLight0Color, rTmp0.y;",
                            "MAD_SAT rTmp0.rgb, rTmp0.z, uFPSpecular, rTmp1;",
                            "ADD_SAT rTmp2.rgb, rTmp0, rTmp2;",
                            "PARAM  uFPLight1Pos  = program.local[8];",
                            "SUB rTmp4,   uFPLight1Pos, vEyePos;",
                            "DP3 rTmp4.w, rTmp4,       rTmp4;",
                            "RSQ rTmp4.w, rTmp4.w;",
                            "MUL rTmp1,   rTmp4,       rTmp4.w;",
                            "DP3 rHalf.w, vEyePos, vEyePos;",
                            "RSQ rHalf.w, rHalf.w;",
                            "MAD rHalf,  -vEyePos,     rHalf.w, rTmp1;",
                            "DP3 rHalf.w, rHalf,       rHalf;",
                            "RSQ rHalf.w, rHalf.w;",
                            "MUL rHalf,   rHalf,       rHalf.w;",
                            "DP3_SAT rTmp0.y, rEyeSpaceNormal, rTmp1;",
                            "DP3_SAT rTmp0.z, rEyeSpaceNormal, rHalf;",
                            "POW     rTmp0.z, rTmp0.z, uFPSpecular.w;",
                            "RCP rTmp4.w, rTmp4.w;",
                            "MUL rTmp4.w, rTmp4.w, uFPLight1Pos.w;",
                            "MAD_SAT rTmp4.w, -rTmp4.w, rTmp4.w, uFPConstant1.w;",
                            "MUL rTmp0, rTmp0, rTmp4.w;",
                            "PARAM  uFPLight1Color = program.local[9];",
                            "MUL rTmp1, uFPLight1Color, rTmp0.y;",
                            "MAD_SAT rTmp0.rgb, rTmp0.z, uFPSpecular, rTmp1;",
                            "ADD_SAT rTmp2.rgb, rTmp0, rTmp2;",
                            "MUL rOut0.rgb, rOut0, rTmp2;",
                            "PARAM uFPFresnel = program.local[4];",
                            "MUL rTmp0.x, rFresnelTerm.x, uFPFresnel.w;",
                            "LRP rOut0.rgb, rTmp0.x, uFPFresnel, rOut0;",
                            "MUL_SAT rOut0.a, rOut0.a, uFPAmbient.a;",
                            "LRP result.color.a, rFresnelTerm.x, rOut0.a, uFPConstant1.z;",
                            "MUL_SAT result.color.rgb, rOut0, uFPConstant1.x;",
                            "END"};
    // Light data starts at local 5. The directional light takes 5, 6 and 7 for direction, half
    // vector and colour; the point light takes 8 and 9 for position and colour, since its half
    // vector is computed per fragment. Code that uploads the locals has to follow the same
    // numbering.
    EXPECT_EQ(Fragment(key), Join(expected));
}

TEST_F(GFXProgramGeneratorText, SkinningMatricesTakeTheLocalsLeftOver)
{
    // One device limit with the palette expected from it; the cases run with a key of one bone
    // weight and nothing else.
    struct Case
    {
        uint32_t iLocals;
        uint16_t iMatrices;
        const char* sArray; // null: no array declared
    };
    // The count is (locals - 6) / 3, rounded down and capped at 64. For 96 that is 90 / 3 = 30,
    // ending at local 2 + 90 - 1 = 91. For 1000 the quotient 331 is cut to 64, ending at 2 + 192 -
    // 1 = 193. Zero locals is less than the six declarations need, so it catches a subtraction
    // that wraps round to a huge budget.
    const Case cases[] = {
        {96, 30, "PARAM mMat[] = { program.local[2..91] };"},
        {1000, 64, "PARAM mMat[] = { program.local[2..193] };"},
        {8, 0, nullptr}, // a budget of 2 after the six declarations
        {0, 0, nullptr},
    };
    for (const Case& c : cases)
    {
        // Starts at a value that none of the cases expects, so a generator that leaves the output
        // untouched fails, above all where 0 is the right answer.
        uint16_t matrices = 99;
        const std::string text = Vertex(1, MakeCaps(4, c.iLocals), &matrices);
        EXPECT_EQ(matrices, c.iMatrices) << c.iLocals;
        // The newline in the search makes the match run to the end of the line, so text added
        // after the declaration would be noticed.
        if (c.sArray)
            EXPECT_NE(text.find(std::string(c.sArray) + "\n"), std::string::npos) << c.iLocals;
        else
            EXPECT_EQ(text.find("PARAM mMat[]"), std::string::npos) << c.iLocals;
        // The skinning lines refer to the array whether it is declared or not.
        EXPECT_NE(text.find("mMat[ a0.x + 0 ]"), std::string::npos);
    }
    // An unskinned key must still write the count, as 0, even with plenty of locals free. The 99
    // shows whether it was written, and the text itself is of no interest here.
    uint16_t unskinned = 99;
    Vertex(0, MakeCaps(4, 1000), &unskinned);
    EXPECT_EQ(unskinned, 0);
}

TEST_F(GFXProgramGeneratorText, OneTextureUnitWritesStageZeroOnly)
{
    // Every stage asks for eye-linear generation and a texture matrix.
    uint32_t key = 0;
    // Each stage owns three key bits from bit 9 up: two for the generation mode and one for the
    // matrix. Stage 0 uses bits 9 to 11 and stage 3 bits 18 to 20, so the finished key is
    // 0x1FFE00.
    for (uint32_t stage = 0; stage < 4; ++stage)
        key |= (3u << (9 + 3 * stage)) | (1u << (11 + 3 * stage));
    const std::string one = Vertex(key, MakeCaps(1));
    EXPECT_NE(one.find("vTexCoord0"), std::string::npos);
    EXPECT_NE(one.find("PARAM uVPTexGen0Row3 = state.texgen[0].eye.q ;"), std::string::npos);
    EXPECT_NE(one.find("DP4 vTexCoord0.y, rTmp4, uVPTexMod0Row1;"), std::string::npos);
    // The stages beyond the device's units must leave no trace at all, declarations included, even
    // though the key asks for them.
    for (const char* absent : {"vTexCoord1", "uVPTexGen1", "uVPTexMod1", "texcoord[1]", "texgen[3]"})
        EXPECT_EQ(one.find(absent), std::string::npos) << absent;
    // The same key with four units does reach stage 3, which shows that the device limit and not
    // the key held the first text back.
    const std::string four = Vertex(key, MakeCaps(4));
    EXPECT_NE(four.find("DP4 vTexCoord3.x, rTmp4, uVPTexMod3Row0;"), std::string::npos);
}

TEST_F(GFXProgramGeneratorText, KeysThatShareATextAndKeysThatDoNot)
{
    const GFXDevice::Caps caps = MakeCaps(4);
    // Five to seven weights behave as four.
    for (uint32_t weights : {5u, 6u, 7u})
        EXPECT_EQ(Vertex(weights | (1u << 3), caps), Vertex(4u | (1u << 3), caps)) << weights;
    // Four weights must still differ from three; otherwise the comparisons above would also pass
    // with a clamp that sits too low.
    EXPECT_NE(Vertex(4, caps), Vertex(3, caps));
    // The two fresnel-colour bits give one text; the second alpha-test bit changes none.
    EXPECT_EQ(Fragment(1u | (1u << 25) | (1u << 10)), Fragment(1u | (1u << 27) | (1u << 10)));
    // Bit 31 is the second alpha-test bit; bit 30 is the one that adds the kill, as the test of
    // the fragment edges shows.
    EXPECT_EQ(Fragment(2u | (1u << 31)), Fragment(2u));
    // Texture effect types past 9 behave as 0.
    EXPECT_EQ(Fragment(10), Fragment(0));
    // 10 is the first type past the range, and 200 still fits in the low eight bits that hold the
    // type, so it sets none of the flags above them.
    EXPECT_EQ(Fragment(200), Fragment(0));
}

TEST_F(GFXProgramGeneratorText, EdgesOfTheFragmentTexts)
{
    // Two directional lights and one point light: the point light is light 2, its
    // position in local 11 and colour in local 12; the directional colours stay at 7
    // and 10 without specular.
    const std::string lights = Fragment(1u | (2u << 10) | (1u << 12));
    // A directional light keeps its three locals even without specular: 5 to 7 for light 0 and 8
    // to 10 for light 1. That is why the point light begins at 11.
    for (const char* line : {"PARAM  uFPLight0Color = program.local[7];\n", "PARAM  uFPLight1Color = program.local[10];\n",
                             "PARAM  uFPLight2Pos  = program.local[11];\n",
                             "PARAM  uFPLight2Color = program.local[12];\n"})
        EXPECT_NE(lights.find(line), std::string::npos) << line;
    // The half vector is left out of the text because nothing reads it without specular, but its
    // local stays reserved.
    EXPECT_EQ(lights.find("uFPLight0Half"), std::string::npos);
    // Distortion with a light map reads the source at unit 1 and the distorted map at 2.
    const std::string distortion = Fragment(5u | (1u << 21));
    // The light map comes first, at unit 0, and pushes the other two textures up by one.
    EXPECT_NE(distortion.find("TEX  rOut0, fragment.texcoord[1], texture[1], 2D;\n"), std::string::npos);
    EXPECT_NE(distortion.find("TXP  rOut0, rBaseUV, texture[2], 2D;\n"), std::string::npos);
    EXPECT_NE(distortion.find("TEX  rLightMap, fragment.texcoord[0], texture[0], 2D;\n"), std::string::npos);
    // The alpha kill reads the alpha computed into a temporary.
    const std::string kill = Fragment(1u | (1u << 30));
    // Searching for the three lines as one string also pins their order and that nothing comes
    // between them. Result registers are write-only in ARB fragment programs, so KIL can't read
    // result.color.a and needs the copy in rOut0.a.
    EXPECT_NE(kill.find("MUL_SAT rOut0.a, rOut0.a, uFPAmbient.a;\nMOV result.color.a, rOut0.a;\nKIL rOut0.a;\n"),
              std::string::npos)
        << kill;
}

TEST_F(GFXProgramGeneratorText, PerPixelLightingWithoutLightsDeclaresTheNormalOnly)
{
    // Bit 8 asks for per-pixel lighting while the light count in the bits from 3 up stays 0.
    const std::string text = Vertex(1u << 8, MakeCaps(4));
    EXPECT_NE(text.find("OUTPUT vNormal =  result.texcoord[4];\n"), std::string::npos);
    // The output is declared but no instruction writes it when there are no lights.
    EXPECT_EQ(text.find("MOV vNormal"), std::string::npos);
    // With normal mapping the tangent frame goes out in the order the fragment texts
    // read it: the tangent in vNormal, the normal in vTangent.
    const std::string frame = Vertex((1u << 3) | (1u << 8) | (1u << 21), MakeCaps(4));
    // rTmp4 carries the normal, as in the texts spelled out above, so its going to vTangent shows
    // the swap. Changing the order here alone would leave the fragment texts reading the wrong
    // vector.
    EXPECT_NE(frame.find("DP3 vNormal.x, uVPModelViewRow0, rTmp5;\n"), std::string::npos);
    EXPECT_NE(frame.find("DP3 vTangent.z, uVPModelViewRow2, rTmp4;\n"), std::string::npos);
}

TEST(GFXProgramGeneratorSpecial, GatesAnswerNullAndTheRestIsUnaffected)
{
    // IDs whose text is withheld without rectangle textures. 29, 38 and 40 are in the next list as
    // well, so they need both capabilities.
    const std::vector<uint32_t> rectangleIDs = {1,  3,  5,  7,  9,  11, 13, 15, 17, 19, 20,
                                                21, 23, 24, 25, 27, 28, 29, 31, 38, 40, 43};
    // IDs that need the larger instruction limits and the newer GL version together; missing any
    // one of the three withholds them.
    const std::vector<uint32_t> bigIDs = {29, 35, 36, 37, 38, 39, 40};
    auto contains = [](const std::vector<uint32_t>& ids, uint32_t id) {
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    };
    // Each of these sets spoils a single limit and leaves the others good, so a null answer can be
    // put down to that limit alone.
    GFXDevice::Caps noRectangles = MakeCaps(4);
    noRectangles.bTextureRectangle = false;
    GFXDevice::Caps small = MakeCaps(4);
    small.iMaxFragmentProgramALUInstructions = 127;
    GFXDevice::Caps fewTex = MakeCaps(4);
    fewTex.iMaxFragmentProgramTexInstructions = 15;
    GFXDevice::Caps oldGL = MakeCaps(4);
    oldGL.iGLVersion = 13;
    const GFXDevice::Caps full = MakeCaps(4);
    // Comparing "is null" with "is listed" checks both directions: a listed ID must be withheld,
    // and an unlisted one must still get its text.
    for (uint32_t id = 0; id <= 45; ++id)
    {
        EXPECT_NE(GFXProgramGenerator::SpecialARBFP(full, id), nullptr) << id;
        EXPECT_EQ(GFXProgramGenerator::SpecialARBFP(noRectangles, id) == nullptr, contains(rectangleIDs, id)) << id;
        for (const GFXDevice::Caps* caps : {&small, &fewTex, &oldGL})
            EXPECT_EQ(GFXProgramGenerator::SpecialARBFP(*caps, id) == nullptr, contains(bigIDs, id)) << id;
    }
    // These texts consist of the header line only. Some of them are in the gate lists above, so
    // the gates apply to them all the same.
    for (uint32_t id : {26u, 27u, 28u, 37u, 39u})
        EXPECT_STREQ(GFXProgramGenerator::SpecialARBFP(full, id), "!!ARBfp1.0\n") << id;
    EXPECT_STREQ(GFXProgramGenerator::SpecialARBFP(full, 8), GFXProgramGenerator::SpecialARBFP(full, 6));
    EXPECT_STREQ(GFXProgramGenerator::SpecialARBFP(full, 9), GFXProgramGenerator::SpecialARBFP(full, 7));
    // An ID past the last one yields an empty string and not null, so callers can tell an unknown
    // ID from a capability the device lacks. The vertex texts answer likewise from 6 on the next
    // line.
    EXPECT_STREQ(GFXProgramGenerator::SpecialARBFP(full, 46), "");
    EXPECT_STREQ(GFXProgramGenerator::SpecialARBVP(6), "");
    // rfind with a start position of 0 can match only at the beginning, so this asks whether the
    // text starts with the header.
    EXPECT_EQ(std::string(GFXProgramGenerator::SpecialARBVP(5)).rfind("!!ARBvp1.0\n", 0), 0u);
}

TEST(GFXProgramGeneratorSpecial, RectangleTwinsDifferOnlyInTheirTargets)
{
    const GFXDevice::Caps caps = MakeCaps(4);
    // In these pairs the even ID samples 2D textures and the next odd ID rectangles. 8 and 9 are
    // left out, since the previous test shows that they repeat 6 and 7.
    for (uint32_t id : {0u, 2u, 4u, 6u, 10u, 12u, 14u, 16u, 42u})
    {
        // The full limits matter here, because a null answer must not reach the string
        // constructor.
        std::string twin = GFXProgramGenerator::SpecialARBFP(caps, id);
        // The search resumes at the place just replaced. This ends because ", RECT;" doesn't
        // contain the five characters ", 2D;", so each round leaves one match fewer.
        for (size_t at = twin.find(", 2D;"); at != std::string::npos; at = twin.find(", 2D;", at))
            twin.replace(at, 5, ", RECT;");
        // After the swap the texts must agree byte for byte, so an edit to one program of a pair
        // has to be made in the other too.
        EXPECT_EQ(twin, GFXProgramGenerator::SpecialARBFP(caps, id + 1)) << id;
    }
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
