/*
 * Checks how GFXDevice packs vertex and fragment configurations into 32-bit keys and how it keeps
 * the programs built for them. A test on the fixture's open device calls a create, find, select or
 * reload operation, then inspects the tables behind GetInternalDatas, the GL calls counted by
 * GLCallRecorder or the warnings held by LogCapture. Where the real driver would not give the
 * wanted answer, ScriptedGLDriver supplies it. Recorder counts add up, so a test clears the
 * recorder before each part it counts separately. The last test works on a device that was never
 * opened.
 */
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXVertexProgramKey.h"
#include "Fakes/ScriptedGLDriver.h"
#include "Support/GFXDeviceFixture.h"
#include "Support/GLCallRecorder.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The program cache of the device on Mesa's llvmpipe: keys, creation, remembered
// failures, selection of special pairs and emptying, counted through the GL table.
namespace Quarrion::EngineCore::Tests
{
namespace
{

using Quarrion::Tests::GLCallRecorder;
using Quarrion::Tests::LogCapture;
using Quarrion::Tests::ScriptedGLDriver;

// Compares only the start of each warning, so the key and driver text after the prefix may vary. A
// warning shorter than the prefix does not match. The log is searched from its beginning, so an
// earlier step of the same test can also satisfy it.
bool Warned(const LogCapture& log, int category, const std::string& prefix)
{
    for (const LogCapture::Entry& entry : log.Warnings())
        if (entry.iCategory == category && entry.sText.compare(0, prefix.size(), prefix) == 0)
            return true;
    return false;
}

class GFXProgramCache : public Quarrion::Tests::GFXDeviceFixture
{
protected:
    // The live tables, not a snapshot. Inserting a program can move existing entries, so fetch an
    // entry again after each creation instead of keeping its pointer.
    const GFXDevice::InternalDatas& Cache() const { return oDevice.GetInternalDatas(); }
};

// Each field is set alone in a zeroed record and the whole key is compared, so a field that spills
// into a neighbour's bits fails as surely as one in the wrong place.
TEST_F(GFXProgramCache, VertexAndFragmentFieldsLandOnTheirKeyBits)
{
    struct VertexCase
    {
        // A member pointer lets one loop write each field by table row; it only fits fields of
        // type uint8_t.
        uint8_t GFXDevice::VPUConfig::*pField;
        uint8_t iValue;
        uint32_t iKey;
    };
    // Counts use their largest or a multi-bit value to show the field's width: 3 directional
    // lights give 3 << 3 = 24, and 4 weights need the third bit. Bits 9 to 20 belong to the
    // texture stages and are checked after the loop.
    const VertexCase vertexCases[] = {
        {&GFXDevice::VPUConfig::iSkinningWeightCount, 4, 4u},
        {&GFXDevice::VPUConfig::iDirectionalLightCount, 3, 3u << 3},
        {&GFXDevice::VPUConfig::iPointLightCount, 2, 2u << 5},
        {&GFXDevice::VPUConfig::bPreLitVertexColors, 1, 1u << 7},
        {&GFXDevice::VPUConfig::bPerPixelLighting, 1, 1u << 8},
        {&GFXDevice::VPUConfig::bNormalMapping, 1, 1u << 21},
        {&GFXDevice::VPUConfig::bLightMap, 1, 1u << 22},
        {&GFXDevice::VPUConfig::bVertexColorEffectBlend, 1, 1u << 23},
        {&GFXDevice::VPUConfig::bFog, 1, 1u << 24},
        {&GFXDevice::VPUConfig::bHeightFog, 1, 1u << 25},
        {&GFXDevice::VPUConfig::bSecondTexCoord, 1, 1u << 26},
        {&GFXDevice::VPUConfig::bFresnel, 1, 1u << 27},
        {&GFXDevice::VPUConfig::bShadowReceiver, 1, 1u << 28},
    };
    for (const VertexCase& c : vertexCases)
    {
        GFXDevice::VPUConfig config = {};
        config.*c.pField = c.iValue;
        EXPECT_EQ(oDevice.GetGenericVertexProgramID(config), c.iKey) << std::hex << c.iKey;
    }
    // Each stage owns three bits from 9 + 3 * stage: two for the generation mode, then one for the
    // matrix. Here stage 0 gives bit 9, stage 1 bit 14, stage 2 bit 17 and stage 3 bits 18 and 19,
    // together 0xE4200.
    GFXDevice::VPUConfig stages = {};
    stages.aTexGenMode[0] = 1;
    stages.aTexGenMode[3] = 3;
    stages.aTexMatrix[1] = 1;
    stages.aTexMatrix[2] = 1;
    EXPECT_EQ(oDevice.GetGenericVertexProgramID(stages), (1u << 9) | (3u << 18) | (1u << 14) | (1u << 17));
    // The reserved bytes are not part of the key.
    GFXDevice::VPUConfig reserved = stages;
    reserved.aReserved[0] = reserved.aReserved[3] = 0xFF;
    EXPECT_EQ(oDevice.GetGenericVertexProgramID(reserved), oDevice.GetGenericVertexProgramID(stages));

    struct FragmentCase
    {
        uint8_t GFXDevice::FPUConfig::*pField;
        uint8_t iValue;
        uint32_t iKey;
    };
    // Despite its prefix, bAlphaTest is two bits wide: 3 fills bits 30 and 31, giving 0xC0000000.
    // The literals are unsigned so that this shift stays defined.
    const FragmentCase fragmentCases[] = {
        {&GFXDevice::FPUConfig::iTextureEffectType, 9, 9u},
        {&GFXDevice::FPUConfig::bVertexColor, 1, 1u << 8},
        {&GFXDevice::FPUConfig::bFog, 1, 1u << 9},
        {&GFXDevice::FPUConfig::iDirectionalLightCount, 3, 3u << 10},
        {&GFXDevice::FPUConfig::iPointLightCount, 1, 1u << 12},
        {&GFXDevice::FPUConfig::bSpecularMap, 1, 1u << 14},
        {&GFXDevice::FPUConfig::bNormalMap, 1, 1u << 15},
        {&GFXDevice::FPUConfig::bSharpLighting, 1, 1u << 16},
        {&GFXDevice::FPUConfig::bSpecular, 1, 1u << 17},
        {&GFXDevice::FPUConfig::bNormalMapBaseUV, 1, 1u << 18},
        {&GFXDevice::FPUConfig::bSpecularMapBaseUV, 1, 1u << 19},
        {&GFXDevice::FPUConfig::bParallax, 1, 1u << 20},
        {&GFXDevice::FPUConfig::bLightMap, 1, 1u << 21},
        {&GFXDevice::FPUConfig::bNormalMapAlpha, 1, 1u << 22},
        {&GFXDevice::FPUConfig::bBaseMapAlphaIgnored, 1, 1u << 23},
        {&GFXDevice::FPUConfig::bFresnelOpacity, 1, 1u << 24},
        {&GFXDevice::FPUConfig::bFresnelColor, 1, 1u << 25},
        {&GFXDevice::FPUConfig::bFresnelInvOpacity, 1, 1u << 26},
        {&GFXDevice::FPUConfig::bFresnelColor2, 1, 1u << 27},
        {&GFXDevice::FPUConfig::bEffectIntensity, 1, 1u << 28},
        {&GFXDevice::FPUConfig::bNormalMapStrength, 1, 1u << 29},
        {&GFXDevice::FPUConfig::bAlphaTest, 3, 3u << 30},
    };
    for (const FragmentCase& c : fragmentCases)
    {
        GFXDevice::FPUConfig config = {};
        config.*c.pField = c.iValue;
        config.fEffectIntensity = 0.5f; // the floats are not part of the key
        EXPECT_EQ(oDevice.GetGenericFragmentProgramID(config), c.iKey) << std::hex << c.iKey;
    }
}

// Random records, bytes often past their fields' widths, against the key built one
// field at a time from the table of positions.
TEST_F(GFXProgramCache, VertexKeyMatchesFieldByFieldPackingOnRandomRecords)
{
    // One field of the record: its byte offset, the key bit where it starts and how many bits of
    // the byte are kept.
    struct Position
    {
        uint32_t iOffset;
        uint32_t iShift;
        uint32_t iWidth;
    };
    // Byte order is not bit order: byte 4 goes to bit 23 while byte 5 goes to bit 8. The rows fill
    // bits 0 to 28 without overlap. Bytes 17 to 20 have no row, so random values there must not
    // change the key. A change to the layout of VPUConfig or of the key has to be repeated here.
    const Position positions[] = {{0, 0, 3},   {1, 3, 2},   {2, 5, 2},   {3, 7, 1},   {4, 23, 1},  {5, 8, 1},
                                  {6, 21, 1},  {7, 22, 1},  {8, 24, 1},  {9, 25, 1},  {10, 26, 1}, {11, 27, 1},
                                  {12, 28, 1}, {13, 9, 2},  {14, 12, 2}, {15, 15, 2}, {16, 18, 2}, {21, 11, 1},
                                  {22, 14, 1}, {23, 17, 1}, {24, 20, 1}};
    // The fixed seed makes a reported round fail again on the next run.
    uint32_t seed = 12345;
    // A linear congruential generator that relies on unsigned wrap-around. It returns the top
    // eight bits because the low bits of such a generator repeat quickly.
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 24;
    };
    for (int round = 0; round < 20000; ++round)
    {
        GFXDevice::VPUConfig config;
        auto* bytes = reinterpret_cast<uint8_t*>(&config);
        // About a quarter of the bytes take any value from 0 to 255 and the rest stay within 0 to
        // 3. Both kinds matter: large values test the masking, small ones give ordinary fields.
        // The loop writes the whole record, which is why it needs no initialiser.
        for (size_t i = 0; i < sizeof(config); ++i)
            bytes[i] = static_cast<uint8_t>(next() % 4 == 0 ? next() : next() % 4);
        uint32_t expected = 0;
        // Excess bits are dropped, not clamped: a byte of 7 in the two-bit field at shift 5 keeps
        // 3 and adds 96.
        for (const Position& p : positions)
            expected |= (bytes[p.iOffset] & ((1u << p.iWidth) - 1u)) << p.iShift;
        // An assertion stops at the first bad round, where an expectation could report thousands.
        ASSERT_EQ(oDevice.GetGenericVertexProgramID(config), expected) << "round " << round;
        // Both packings, whichever of them the device uses on this processor.
        ASSERT_EQ(GFXVertexProgramKey::PackPortable(bytes), expected) << "round " << round;
        // The shuffled packing may run only where the processor supports it, so on other machines
        // just the portable one is compared.
        if (GFXVertexProgramKey::HasShuffle())
        {
            ASSERT_EQ(GFXVertexProgramKey::PackShuffled(bytes), expected) << "round " << round;
        }
    }
}

TEST_F(GFXProgramCache, FindAnswersTheCreatedProgramOrNull)
{
    GFXDevice::VPUConfig config = {};
    config.iDirectionalLightCount = 1;
    const uint32_t key = oDevice.GetGenericVertexProgramID(config);
    // A look-up of an unknown key answers null and does not create the program.
    EXPECT_EQ(oDevice.FindGenericVertexProgram(key), nullptr);
    ASSERT_TRUE(oDevice.CreateGenericVertexProgram(key));
    const GFXDevice::VertexProgram* program = oDevice.FindGenericVertexProgram(key);
    ASSERT_NE(program, nullptr);
    // Equal addresses show that the look-up hands out the table's own entry, not a copy.
    EXPECT_EQ(program, Cache().oGenericVertexPrograms.Get(key));
    // A smaller key inserted later moves the entry: the look-up still finds it.
    ASSERT_TRUE(oDevice.CreateGenericVertexProgram(0));
    EXPECT_EQ(oDevice.FindGenericVertexProgram(key), Cache().oGenericVertexPrograms.Get(key));
    EXPECT_EQ(oDevice.FindGenericVertexProgram(0), Cache().oGenericVertexPrograms.Get(0));
    // Key 0 now exists as a vertex program, but the fragment table is separate and still has no
    // such key.
    EXPECT_EQ(oDevice.FindGenericFragmentProgram(0), nullptr);
}

TEST_F(GFXProgramCache, GenericProgramsAreCreatedOnceAndKeptUntilReload)
{
    GLCallRecorder recorder;
    // Vertex key 0x1000008 is one directional light with fog; fragment key 0x102 is texture effect
    // 2 with vertex colour.
    const uint32_t vertexKey = (1u << 3) | (1u << 24);
    const uint32_t fragmentKey = 2u | (1u << 8);
    ASSERT_TRUE(oDevice.CreateGenericVertexProgram(vertexKey));
    ASSERT_TRUE(oDevice.CreateGenericFragmentProgram(fragmentKey));
    const GFXDevice::VertexProgram* vertex = Cache().oGenericVertexPrograms.Get(vertexKey);
    const GFXDevice::FragmentProgram* fragment = Cache().oGenericFragmentPrograms.Get(fragmentKey);
    ASSERT_NE(vertex, nullptr);
    ASSERT_NE(fragment, nullptr);
    EXPECT_NE(vertex->iHandle, 0u);
    // Loose lower bounds show that the counts were filled in while leaving room for small changes
    // in the generated text. The texture instruction count is exact.
    EXPECT_GT(vertex->iInstructions, 10);
    EXPECT_GT(vertex->iLength, 100);
    EXPECT_GT(fragment->iALUInstructions, 3);
    EXPECT_EQ(fragment->iTexInstructions, 2);
    EXPECT_EQ(recorder.Count("glProgramStringARB"), 2u);

    recorder.Clear();
    // Reloading only empties the tables, with one deletion per program; nothing is compiled until
    // a program is asked for again. The pointers vertex and fragment are dead from here on.
    EXPECT_TRUE(oDevice.ReloadShaders());
    EXPECT_EQ(Cache().oGenericVertexPrograms.GetCount(), 0u);
    EXPECT_EQ(Cache().oGenericFragmentPrograms.GetCount(), 0u);
    EXPECT_EQ(recorder.Count("glDeleteProgramsARB"), 2u);
    // Reloading empty tables does nothing.
    recorder.Clear();
    EXPECT_TRUE(oDevice.ReloadShaders());
    // Stronger than a count of zero deletions: no recorded GL call may happen at all.
    EXPECT_TRUE(recorder.Calls().empty());
}

TEST_F(GFXProgramCache, FailuresAreRetriedOrRememberedByKind)
{
    LogCapture log;
    GLCallRecorder recorder;
    // A generic fragment program that fails (parallax without lights) leaves no entry
    // and is generated and compiled again at each use.
    const uint32_t badFragmentKey = 1u | (1u << 20);
    EXPECT_FALSE(oDevice.CreateGenericFragmentProgram(badFragmentKey));
    EXPECT_FALSE(oDevice.CreateGenericFragmentProgram(badFragmentKey));
    EXPECT_EQ(Cache().oGenericFragmentPrograms.GetCount(), 0u);
    EXPECT_EQ(recorder.Count("glProgramStringARB"), 2u);
    EXPECT_TRUE(Warned(log, kLogCategoryRendering, "Fragment Program Compilation error (0x"));

    // A special vertex id past the last gives the empty text: retried at each use.
    recorder.Clear();
    // Ids 0 to 5 are valid, so 6 is the first past the end. The empty text still goes to the
    // driver, unlike that of a special fragment id past its last.
    EXPECT_FALSE(oDevice.CreateSpecialVertexProgram(6));
    EXPECT_FALSE(oDevice.CreateSpecialVertexProgram(6));
    EXPECT_EQ(Cache().oSpecialVertexPrograms.GetCount(), 0u);
    EXPECT_EQ(recorder.Count("glProgramStringARB"), 2u);
    // Vertex failures are logged under the debug category and fragment failures under rendering.
    // Both warnings sit in the same log, so category and prefix together tell them apart.
    EXPECT_TRUE(Warned(log, kLogCategoryDebug, "Vertex Program Compilation error (0x"));

    // A special fragment id that fails is remembered and never compiled again.
    recorder.Clear();
    EXPECT_FALSE(oDevice.CreateSpecialFragmentProgram(26));
    EXPECT_FALSE(oDevice.CreateSpecialFragmentProgram(26));
    EXPECT_EQ(recorder.Count("glProgramStringARB"), 1u);
    // The failure is remembered as an entry whose handle is the marker kFailedProgramHandle. A
    // non-null entry in this table therefore does not prove a usable program: compare its handle
    // with the marker before binding it.
    const GFXDevice::FragmentProgram* failed = Cache().oSpecialFragmentPrograms.Get(26);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->iHandle, GFXDevice::kFailedProgramHandle);
    // Ids past the last give the empty text: false, nothing kept, nothing compiled.
    recorder.Clear();
    EXPECT_FALSE(oDevice.CreateSpecialFragmentProgram(46));
    EXPECT_EQ(recorder.Count("glProgramStringARB"), 0u);
    EXPECT_EQ(Cache().oSpecialFragmentPrograms.Get(46), nullptr);

    // Emptying the tables deletes only real names.
    recorder.Clear();
    // Only the marker entry of id 26 is left in the tables at this point. Its handle was never
    // given out by GL, so it must be dropped without a deletion call.
    EXPECT_TRUE(oDevice.DestroyFragmentPrograms());
    EXPECT_EQ(recorder.Count("glDeleteProgramsARB"), 0u);
    EXPECT_EQ(Cache().oSpecialFragmentPrograms.GetCount(), 0u);
}

TEST_F(GFXProgramCache, SpecialPairIsSelectedOnTheContext)
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    ASSERT_NE(context, nullptr);
    GLCallRecorder recorder;
    // Neither program exists yet: the selection creates what is missing before it puts the handles
    // on the context.
    ASSERT_TRUE(oDevice.SetupSpecialLinkedProgram(5, 42));
    EXPECT_EQ(context->GetVertexProgram(), Cache().oSpecialVertexPrograms.Get(5)->iHandle);
    EXPECT_EQ(context->GetFragmentProgram(), Cache().oSpecialFragmentPrograms.Get(42)->iHandle);
    EXPECT_NE(context->GetFragmentProgram(), 0u);
    // A second selection finds both in the tables.
    ASSERT_TRUE(oDevice.SetupSpecialLinkedProgram(5, 42));
    // The recorder was not cleared between the two selections, so 2 means one upload for each
    // program and none for the repeat.
    EXPECT_EQ(recorder.Count("glProgramStringARB"), 2u);

    // A failed fragment id leaves 0 on the context.
    EXPECT_FALSE(oDevice.SetupSpecialLinkedProgram(5, 27));
    EXPECT_EQ(context->GetFragmentProgram(), 0u);
    EXPECT_EQ(context->GetVertexProgram(), Cache().oSpecialVertexPrograms.Get(5)->iHandle);
    // A missing vertex id leaves 0 for the vertex program.
    EXPECT_FALSE(oDevice.SetupSpecialLinkedProgram(9, 42));
    EXPECT_EQ(context->GetVertexProgram(), 0u);
    // No linked programs on GL.
    EXPECT_FALSE(oDevice.CreateSpecialLinkedProgram((uint64_t{42} << 32) | 5));
    EXPECT_EQ(context->GetLinkedProgram(), 0u);
}

TEST_F(GFXProgramCache, NativeLimitsKeepAVertexProgramAndRefuseAFragmentProgram)
{
    LogCapture log;
    ScriptedGLDriver::Script script;
    // An error position of -1 means that the text compiled, which lets the device go on to the
    // native limit answers below. A 0 there says that the program exceeds them.
    script.aIntegers[GL_PROGRAM_ERROR_POSITION_ARB] = -1;
    script.aProgramValues[{GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_UNDER_NATIVE_LIMITS_ARB}] = 0;
    script.aProgramValues[{GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_UNDER_NATIVE_LIMITS_ARB}] = 0;
    // Deliberately wider than 16 bits: 74565 keeps only 9029 when it is stored in the entry.
    script.aProgramValues[{GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_INSTRUCTIONS_ARB}] = 0x12345;
    ScriptedGLDriver driver(script);
    ASSERT_TRUE(oDevice.CreateGenericVertexProgram(0));
    ASSERT_NE(Cache().oGenericVertexPrograms.Get(0), nullptr);
    EXPECT_EQ(Cache().oGenericVertexPrograms.Get(0)->iInstructions, 0x2345); // cut to 16 bits
    // The same answer that a vertex program survives with a warning makes the fragment program
    // fail and leaves no entry.
    EXPECT_FALSE(oDevice.CreateGenericFragmentProgram(0));
    EXPECT_EQ(Cache().oGenericFragmentPrograms.GetCount(), 0u);
    bool vertexWarned = false, fragmentWarned = false;
    for (const LogCapture::Entry& entry : log.Warnings())
    {
        // The texts are compared in full, and the vertex one ends in a space that is part of the
        // message. The |= keeps a hit while the loop passes other warnings.
        vertexWarned |= entry.iCategory == kLogCategoryDebug && entry.sText == "Vertex Program under native limits ";
        fragmentWarned |=
            entry.iCategory == kLogCategoryRendering && entry.sText == "Fragment Program under native limits";
    }
    EXPECT_TRUE(vertexWarned);
    EXPECT_TRUE(fragmentWarned);
}

TEST_F(GFXProgramCache, CompileErrorNamesThePositionAndTheDriverText)
{
    LogCapture log;
    ScriptedGLDriver::Script script;
    script.aIntegers[GL_PROGRAM_ERROR_POSITION_ARB] = 17;
    ScriptedGLDriver driver(script);
    GFXDevice::VertexProgram program = {};
    // Compiling directly involves no key, and the message then shows eight zeros without the 0x
    // that failures of real keys carry.
    EXPECT_FALSE(oDevice.CompileVertexProgram(program, "!!ARBvp1.0\nEND"));
    EXPECT_EQ(program.iHandle, 0u);
    // The size is asserted first because the next line indexes the list.
    ASSERT_EQ(log.Warnings().size(), 1u);
    EXPECT_EQ(log.Warnings()[0].sText, "Vertex Program Compilation error (00000000) : \"\" (line 17)");
}

TEST(GFXProgramCacheClosed, EveryOperationAnswersFalseWithoutABackEnd)
{
    // A plain TEST without the fixture: this device is constructed but never opened.
    GFXDevice device;
    GFXDevice::VPUConfig vertex = {};
    // The configurations are not zero on purpose. An open device would answer 3 and 2 for them, so
    // 0 shows that nothing was packed.
    vertex.iSkinningWeightCount = 3;
    GFXDevice::FPUConfig fragment = {};
    fragment.iTextureEffectType = 2;
    EXPECT_EQ(device.GetGenericVertexProgramID(vertex), 0u);
    EXPECT_EQ(device.GetGenericFragmentProgramID(fragment), 0u);
    GFXDevice::FragmentProgram program = {};
    EXPECT_FALSE(device.CompileFragmentProgram(program, "!!ARBfp1.0\nEND"));
    EXPECT_FALSE(device.CreateGenericVertexProgram(0));
    EXPECT_FALSE(device.CreateGenericFragmentProgram(0));
    EXPECT_FALSE(device.CreateSpecialVertexProgram(0));
    EXPECT_FALSE(device.CreateSpecialFragmentProgram(0));
    // The exception among these calls: with empty tables there is nothing that can fail, so
    // reloading still answers true.
    EXPECT_TRUE(device.ReloadShaders());
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
