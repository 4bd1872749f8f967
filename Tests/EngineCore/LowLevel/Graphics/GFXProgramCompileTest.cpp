/*
 * Hands the texts written by GFXProgramGenerator to the real GL driver and checks whether each is
 * accepted. A test builds a key or picks a special id, the generator answers the text, and
 * CompileText uploads it under a temporary program name and reports the driver's verdict. The
 * device's program cache is bypassed, so no result carries over from one key to the next. Nested
 * loops cover the small key fields, fixed-seed random keys sample the rest, and two tests pin down
 * texts that must be refused.
 */
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXProgramGenerator.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "Support/GFXDeviceFixture.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

// Generated and special program texts compiled for real by Mesa's llvmpipe.
namespace Quarrion::EngineCore::Tests
{
namespace
{

// Compiles a text on the current context; answers the error position (-1 when it
// compiled) and the error string.
struct CompileResult
{
    GLint iErrorPosition = -1;
    std::string sError;
};

// Needs a current context. The position and the error string describe the latest upload, so they
// are read before anything else is compiled. Afterwards the target is unbound and the name
// deleted, which leaves no program behind over thousands of calls.
CompileResult CompileText(GLenum target, const char* text)
{
    GLuint name = 0;
    glDriver.glGenProgramsARB(1, &name);
    glDriver.glBindProgramARB(target, name);
    glDriver.glProgramStringARB(target, GL_PROGRAM_FORMAT_ASCII_ARB, static_cast<GLsizei>(std::strlen(text)), text);
    CompileResult result;
    glDriver.glGetIntegerv(GL_PROGRAM_ERROR_POSITION_ARB, &result.iErrorPosition);
    // Copied at once, since the string belongs to the driver.
    if (const GLubyte* error = glDriver.glGetString(GL_PROGRAM_ERROR_STRING_ARB))
        result.sError = reinterpret_cast<const char*>(error);
    glDriver.glBindProgramARB(target, 0);
    glDriver.glDeleteProgramsARB(1, &name);
    // A refused text also raises a GL error. Errors are drained until none is left so that a later
    // check does not blame an unrelated call.
    while (glDriver.glGetError() != GL_NO_ERROR)
    {
    }
    return result;
}

class GFXProgramCompile : public Quarrion::Tests::GFXDeviceFixture
{
protected:
    // The assertion leaves only this helper, so the calling loop goes on with its next key. A
    // failure prints the key in hexadecimal and the full text.
    void ExpectVertexCompiles(uint32_t key)
    {
        const char* text = GFXProgramGenerator::GenericARBVP(oText, oDevice.GetCaps(), key, nullptr);
        ASSERT_NE(text, nullptr);
        const CompileResult result = CompileText(GL_VERTEX_PROGRAM_ARB, text);
        EXPECT_EQ(result.iErrorPosition, -1) << "vertex key " << std::hex << key << ": " << result.sError << "\n"
                                             << text;
    }
    void ExpectFragmentCompiles(uint32_t key)
    {
        const char* text = GFXProgramGenerator::GenericARBFP(oText, key);
        ASSERT_NE(text, nullptr);
        const CompileResult result = CompileText(GL_FRAGMENT_PROGRAM_ARB, text);
        EXPECT_EQ(result.iErrorPosition, -1) << "fragment key " << std::hex << key << ": " << result.sError << "\n"
                                             << text;
    }

    // Shared by all generated texts of a test: compile a text before generating the next one.
    GFXProgramText oText;
};

TEST_F(GFXProgramCompile, EveryVertexKeyOfTheSmallFieldsCompiles)
{
    // Skinning weights, lights and per-pixel lighting against every other flag, then
    // every texture generation mode and matrix of each stage.
    for (uint32_t weights = 0; weights <= 4; ++weights)
        for (uint32_t directional = 0; directional <= 3; ++directional)
            for (uint32_t point = 0; point <= 3; ++point)
                for (uint32_t flags = 0; flags < 8; ++flags)
                {
                    // The three flag bits stand for key bits 7, 8 and 21: flags = 5 sets bits 7
                    // and 21. With 5 * 4 * 4 * 8 bases, each compiled twice, this part covers 1280
                    // keys.
                    const uint32_t base = weights | (directional << 3) | (point << 5) | ((flags & 1) << 7) |
                                          ((flags & 2) ? 1u << 8 : 0) | ((flags & 4) ? 1u << 21 : 0);
                    ExpectVertexCompiles(base);
                    ExpectVertexCompiles(base | 0x1FC00000u); // every flag of bits 22 to 28
                }
    // Stages are varied one at a time, unlit and with 0x3A, which is 2 weights, 3 directional
    // lights and 1 point light. Stage 1 also sets bit 26, the second texture coordinate.
    for (uint32_t stage = 0; stage < 4; ++stage)
        for (uint32_t mode = 0; mode < 4; ++mode)
            for (uint32_t matrix = 0; matrix < 2; ++matrix)
                for (uint32_t lit : {0u, 0x3Au})
                    ExpectVertexCompiles(lit | (mode << (9 + 3 * stage)) | (matrix << (11 + 3 * stage)) |
                                         (stage == 1 ? 1u << 26 : 0));
}

TEST_F(GFXProgramCompile, EveryFragmentKeyOfTheSmallFieldsCompiles)
{
    for (uint32_t type = 0; type <= 10; ++type)
        for (uint32_t directional = 0; directional <= 3; ++directional)
            for (uint32_t point = 0; point <= 3; ++point)
                for (uint32_t flags = 0; flags < 16; ++flags)
                {
                    // The four flag bits stand for key bits 15, 17, 21 and 23; together with types
                    // and light counts they give 2816 bases.
                    const uint32_t base = type | (directional << 10) | (point << 12) | ((flags & 1) ? 1u << 15 : 0) |
                                          ((flags & 2) ? 1u << 17 : 0) | ((flags & 4) ? 1u << 21 : 0) |
                                          ((flags & 8) ? 1u << 23 : 0);
                    ExpectFragmentCompiles(base);
                    // The mask leaves out bits 0 to 7 and 10 to 13, so the type and light counts
                    // of the base survive.
                    ExpectFragmentCompiles(base | 0xFFEFC300u); // every other flag but parallax
                }
}

TEST_F(GFXProgramCompile, RandomKeysInRangeCompile)
{
    std::mt19937 random(1234);
    for (int i = 0; i < 400; ++i)
    {
        // Keeps bits 0 to 28, the whole vertex key. The weight field can then hold 5 to 7, which
        // the nested loops do not reach.
        uint32_t vertexKey = random() & 0x1FFFFFFFu;
        ExpectVertexCompiles(vertexKey);
        uint32_t fragmentKey = random() & 0xFFEFFFFFu; // parallax is never set by the draw setup
        // Folds the low byte into types 0 to 11 and keeps the upper bits: a byte of 255 becomes
        // 255 % 12 = 3.
        fragmentKey = (fragmentKey & ~0xFFu) | ((fragmentKey & 0xFFu) % 12);
        ExpectFragmentCompiles(fragmentKey);
    }
}

TEST_F(GFXProgramCompile, KnownBadKeysFailToCompile)
{
    // Parallax without lights refers to the tangent frame it never declares.
    const char* parallax = GFXProgramGenerator::GenericARBFP(oText, 1u | (1u << 20));
    EXPECT_NE(CompileText(GL_FRAGMENT_PROGRAM_ARB, parallax).iErrorPosition, -1);
    // Skinning with a budget of two locals or less declares no matrix array.
    GFXDevice::Caps caps = oDevice.GetCaps();
    // Six locals are set aside before the matrices, so these limits leave budgets of 0 and 2. The
    // caps are a copy; the device keeps its own.
    for (uint32_t locals : {6u, 8u})
    {
        caps.iMaxVertexProgramLocalParameters = locals;
        const char* skinned = GFXProgramGenerator::GenericARBVP(oText, caps, 2, nullptr);
        EXPECT_NE(CompileText(GL_VERTEX_PROGRAM_ARB, skinned).iErrorPosition, -1) << locals;
    }
    caps.iMaxVertexProgramLocalParameters = 9; // a budget of 3: one matrix
    EXPECT_EQ(CompileText(GL_VERTEX_PROGRAM_ARB, GFXProgramGenerator::GenericARBVP(oText, caps, 2, nullptr))
                  .iErrorPosition,
              -1);
}

TEST_F(GFXProgramCompile, EverySpecialTextCompilesExceptTheHeaderOnlyOnes)
{
    for (uint32_t id = 0; id <= 5; ++id)
    {
        const CompileResult result = CompileText(GL_VERTEX_PROGRAM_ARB, GFXProgramGenerator::SpecialARBVP(id));
        EXPECT_EQ(result.iErrorPosition, -1) << "vertex id " << id << ": " << result.sError;
    }
    for (uint32_t id = 0; id <= 45; ++id)
    {
        const char* text = GFXProgramGenerator::SpecialARBFP(oDevice.GetCaps(), id);
        ASSERT_NE(text, nullptr) << id;
        // These ids must fail, and the cache tests use 26 and 27 as dependable failures. Giving
        // one of them a body means changing both places.
        const bool headerOnly = id == 26 || id == 27 || id == 28 || id == 37 || id == 39;
        const CompileResult result = CompileText(GL_FRAGMENT_PROGRAM_ARB, text);
        if (headerOnly)
            EXPECT_NE(result.iErrorPosition, -1) << id;
        else
            EXPECT_EQ(result.iErrorPosition, -1) << "fragment id " << id << ": " << result.sError << "\n" << text;
    }
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
