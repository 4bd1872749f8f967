/*
 * Checks that GFXDeviceContext sends GL the calls a state change needs, leaves out those GL
 * already holds, and sends them again once GL may hold something else. The usual test sets state
 * on pContext, runs ApplyChanges under a GLCallRecorder and compares the recorded calls with a
 * list built by Call; others draw quads and read the pixels back. The fixtures stack:
 * GFXDeviceContextGL supplies the current context with its viewport applied,
 * GFXDeviceContextDrawRun adds two ARB programs, and GFXDeviceContextBufferDraw adds a vertex
 * buffer. State reaches GL with a later ApplyChanges, so an expected list holds only given what
 * was applied before it.
 */
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "Fakes/ScriptedGLDriver.h"
#include "Support/GFXDeviceFixture.h"
#include "Support/GLCallRecorder.h"
#include "Support/GLReadBack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using Quarrion::Tests::Call;
using Quarrion::Tests::GLCallRecorder;
using Strings = std::vector<std::string>;

// Base fixture: takes the context that the device fixture made current and brings GL in step with
// it, so that a test's first recorded apply shows only what the test changed.
class GFXDeviceContextGL : public Quarrion::Tests::GFXDeviceFixture
{
protected:
    void SetUp() override
    {
        GFXDeviceFixture::SetUp();
        pContext = GFXDeviceContext::GetCurrent();
        ASSERT_NE(pContext, nullptr);
        // This apply is not recorded. It uses up the calls that a fresh context sends, which
        // AlwaysSent relies on; without it the first Apply of a test would carry them too.
        pContext->SetViewport(0, 0, kWidth, kHeight);
        pContext->ApplyChanges();
    }

    // What every ApplyChanges sends while GL holds the projection, the viewport, the
    // colours and the texture unit: the model view matrices, with the calls of a
    // change after them.
    static Strings AlwaysSent(const Strings& change = {})
    {
        // Pointer arguments are written as nullptr in the expected calls, so a matrix or colour
        // passed by pointer is checked for being sent, not for its contents.
        Strings calls = {Call("glLoadMatrixf", nullptr), Call("glMultMatrixf", nullptr)};
        calls.insert(calls.end(), change.begin(), change.end());
        return calls;
    }
    // What an ApplyChanges without a change sends once GL may hold other values.
    static Strings SentWhenForgotten()
    {
        // The order matters where the list is compared as a whole: viewport, projection, model
        // view, colour, material, texture unit. The projection load needs GL_PROJECTION selected
        // first, and GL_MODELVIEW must be selected again before the two model view calls.
        return {Call("glViewport", 0, 0, kWidth, kHeight),
                Call("glMatrixMode", GL_PROJECTION),
                Call("glLoadMatrixf", nullptr),
                Call("glMatrixMode", GL_MODELVIEW),
                Call("glLoadMatrixf", nullptr),
                Call("glMultMatrixf", nullptr),
                Call("glColor4ub", 255, 255, 255, 255),
                Call("glMaterialfv", GL_FRONT_AND_BACK, GL_AMBIENT, nullptr),
                Call("glMaterialfv", GL_FRONT_AND_BACK, GL_DIFFUSE, nullptr),
                Call("glActiveTextureARB", GL_TEXTURE0)};
    }
    Strings Apply()
    {
        // The recorder is created after the test has made its changes and lives for this one
        // ApplyChanges, so the returned list holds the calls of that apply alone.
        GLCallRecorder recorder;
        pContext->ApplyChanges();
        return recorder.Calls();
    }

    // Borrowed from GFXDeviceContext::GetCurrent in SetUp; the fixture does not release it.
    GFXDeviceContext* pContext = nullptr;
};

// The first apply is the one in SetUp, so this one has nothing new to send.
TEST_F(GFXDeviceContextGL, SecondApplyWithoutChangeSendsOnlyTheAlwaysSentState)
{
    EXPECT_EQ(Apply(), AlwaysSent());
}

// A change made to the context and the calls the next ApplyChanges sends for it.
struct ChangeRow
{
    const char* sWhat;
    std::function<void(GFXDeviceContext&)> oChange;
    // The two tables read an empty list differently. In the first it marks the reset row, which is
    // checked by searching for calls; in EachChangeSendsExactlyItsCalls it means that nothing goes
    // beyond AlwaysSent.
    Strings aExpected;
};

// Covers the state that is sent by comparing it with what GL is known to hold. Each row is
// followed by one recorded apply.
TEST_F(GFXDeviceContextGL, WhatGLHoldsGoesAgainOnlyWhenItChangesOrIsForgotten)
{
    using Context = GFXDeviceContext;
    // The rows run one after the other on the same context without a reset between them, so their
    // order is part of the test. "colour back" sends white only because the row before left red in
    // GL, and "nothing" shows that the colour material rows leave no repeated calls behind.
    const ChangeRow rows[] = {
        {"forgotten", [](Context& c) { c.ForgetGLState(); }, SentWhenForgotten()},
        {"colour", [](Context& c) { c.SetColor(GFXColor(0xFF0000FF)); },
         AlwaysSent({Call("glColor4ub", 255, 0, 0, 255)})},
        {"colour back", [](Context& c) { c.SetColor(GFXColor(0xFFFFFFFF)); },
         AlwaysSent({Call("glColor4ub", 255, 255, 255, 255)})},
        {"ambient", [](Context& c) { c.SetMaterialAmbient(GFXColor(0x20202000)); },
         AlwaysSent({Call("glMaterialfv", GL_FRONT_AND_BACK, GL_AMBIENT, nullptr)})},
        {"diffuse, sent as a light scale", [](Context& c) { c.SetMaterialDiffuse(GFXColor(0x808080FF)); },
         AlwaysSent()},
        {"viewport", [](Context& c) { c.SetViewport(1, 2, kWidth - 1, kHeight - 2); },
         {Call("glViewport", 1, 2, kWidth - 1, kHeight - 2), Call("glLoadMatrixf", nullptr),
          Call("glMultMatrixf", nullptr)}},
        {"viewport back after a clear", [](Context& c) {
             // The row before left GL's viewport at (1, 2). The expected apply has no glViewport
             // although the viewport changed back, so Clear itself must already have sent the
             // restored one.
             c.SetViewport(0, 0, kWidth, kHeight);
             c.Clear(false, false, false, GFXColor(0));
         },
         AlwaysSent()},
        // Colour material makes GL's material follow the colour: sent on every later
        // apply until it is off again.
        {"colour material", [](Context& c) { c.SetColorMaterial(true); },
         AlwaysSent({Call("glEnable", GL_COLOR_MATERIAL)})},
        {"colour material again", [](Context&) {},
         AlwaysSent({Call("glColor4ub", 255, 255, 255, 255),
                     Call("glMaterialfv", GL_FRONT_AND_BACK, GL_AMBIENT, nullptr),
                     Call("glMaterialfv", GL_FRONT_AND_BACK, GL_DIFFUSE, nullptr)})},
        {"colour material off", [](Context& c) { c.SetColorMaterial(false); },
         AlwaysSent({Call("glDisable", GL_COLOR_MATERIAL), Call("glColor4ub", 255, 255, 255, 255),
                     Call("glMaterialfv", GL_FRONT_AND_BACK, GL_AMBIENT, nullptr),
                     Call("glMaterialfv", GL_FRONT_AND_BACK, GL_DIFFUSE, nullptr)})},
        {"nothing", [](Context&) {}, AlwaysSent()},
        {"reset", [](Context& c) {
             // The viewport is set again after the reset because SentWhenForgotten expects
             // glViewport with the fixture's full size.
             c.Reset();
             c.SetViewport(0, 0, kWidth, kHeight);
         },
         {}},
    };
    for (const auto& row : rows)
    {
        row.oChange(*pContext);
        const Strings calls = Apply();
        // The full list after a reset is long and not spelled out here, so this branch only asks
        // that each call of SentWhenForgotten occurs somewhere in it. Order and repeats are not
        // checked for this row.
        if (row.aExpected.empty())
        {
            // A reset sends every render state too; what GL held goes among it.
            for (const std::string& call : SentWhenForgotten())
                EXPECT_NE(std::find(calls.begin(), calls.end(), call), calls.end()) << row.sWhat << ": " << call;
        }
        else
            EXPECT_EQ(calls, row.aExpected) << row.sWhat;
    }
}

// Follows the record of which lights GL has on. A light switch should go out only when the wanted
// state differs from the recorded one or when there is no record to rely on.
TEST_F(GFXDeviceContextGL, LightsAreSwitchedOnlyWhereGLMayHaveThemTheOtherWay)
{
    // The light switches and light model calls of one ApplyChanges.
    const auto lightCalls = [this]() {
        Strings found;
        for (const std::string& call : Apply())
        {
            // rfind with position 0 matches only at the start of the string, so this accepts both
            // glLightModeli and glLightModelfv. The light parameter calls, such as colours and
            // directions, are left out of the result.
            bool light = call.rfind("glLightModel", 0) == 0;
            for (GLenum i = 0; i < 8; ++i)
                light = light || call == Call("glEnable", GL_LIGHT0 + i) || call == Call("glDisable", GL_LIGHT0 + i);
            if (light)
                found.push_back(call);
        }
        return found;
    };
    const auto lights = [this](int count) {
        // The old lights are removed first, so count is the total number of lights and not an
        // addition. Passing the same count again therefore rebuilds an identical set.
        pContext->RemoveAllLights();
        for (int i = 0; i < count; ++i)
            pContext->AddDirectionalLight({GFXColor(0xFFFFFFFF), 0.0f, 0.0f, -1.0f});
    };
    // What goes out when nothing is known about GL's lights: the two light model calls, light 0 on
    // and lights 1 to 7 off, ten calls in that order.
    Strings everything = {Call("glLightModeli", GL_LIGHT_MODEL_LOCAL_VIEWER, 0),
                          Call("glLightModelfv", GL_LIGHT_MODEL_AMBIENT, nullptr), Call("glEnable", GL_LIGHT0)};
    for (GLenum i = 1; i < 8; ++i)
        everything.push_back(Call("glDisable", GL_LIGHT0 + i));
    pContext->SetLighting(true);
    lights(1);
    EXPECT_EQ(lightCalls(), everything) << "first";
    // Removing and adding an equal light gives the same switches as before, so the comparison must
    // be with what GL holds and not with whether a setter was called.
    lights(1);
    EXPECT_EQ(lightCalls(), Strings{}) << "the same light again";
    lights(2);
    EXPECT_EQ(lightCalls(), Strings{Call("glEnable", GL_LIGHT1)}) << "one more";
    lights(1);
    EXPECT_EQ(lightCalls(), Strings{Call("glDisable", GL_LIGHT1)}) << "one less";
    pContext->SetLighting(false);
    // The result is dropped; the call is made for its ApplyChanges, which turns lighting off in
    // GL. Without it the off and on would cancel out before reaching GL and the next check would
    // prove nothing.
    lightCalls();
    pContext->SetLighting(true);
    lights(1);
    // Turning lighting off leaves the single light switches as they were, so light 0 is still
    // recorded as on and needs no new glEnable.
    EXPECT_EQ(lightCalls(), Strings{}) << "lighting off and on";
    pContext->ForgetGLState();
    EXPECT_EQ(lightCalls(), everything) << "forgotten";
    pContext->Reset();
    pContext->SetViewport(0, 0, kWidth, kHeight);
    pContext->SetLighting(true);
    lights(1);
    EXPECT_EQ(lightCalls(), everything) << "after a reset";
    // Ends with the context and GL at the reset state instead of lit by the test's light.
    pContext->Reset();
    pContext->ApplyChanges();
}

// The projection is sent by value: a new matrix goes once, an equal one does not go again, and a
// reset makes even an equal one go.
TEST_F(GFXDeviceContextGL, ProjectionIsSentWhenItChangesAndAfterAReset)
{
    // The viewport and matrix calls of one ApplyChanges.
    const auto applyMatrices = [this]() {
        Strings calls = Apply();
        // Cuts the list right after the first glMultMatrixf, the last of the matrix calls, so that
        // the render states a reset sends afterwards do not disturb the comparison. If the call is
        // not found, the erased range is empty and the whole list is returned, which then fails
        // the check.
        const auto last = std::find(calls.begin(), calls.end(), Call("glMultMatrixf", nullptr));
        calls.erase(last == calls.end() ? last : last + 1, calls.end());
        return calls;
    };
    const Strings held = {Call("glLoadMatrixf", nullptr), Call("glMultMatrixf", nullptr)};
    Strings sent = held;
    // Three calls go in front of the held pair, so the list has two glLoadMatrixf: the first loads
    // the projection, the second the model view matrix after GL_MODELVIEW is selected again.
    sent.insert(sent.begin(),
                {Call("glMatrixMode", GL_PROJECTION), Call("glLoadMatrixf", nullptr), Call("glMatrixMode", GL_MODELVIEW)});
    Matrix44 projection;
    projection.m[0] = 0.5f;
    pContext->SetProjectionMatrix(projection);
    EXPECT_EQ(applyMatrices(), sent) << "changed";
    EXPECT_EQ(applyMatrices(), held) << "unchanged";
    // Setting an equal matrix must not count as a change, even though the setter ran.
    pContext->SetProjectionMatrix(projection);
    EXPECT_EQ(applyMatrices(), held) << "set again to the same";
    pContext->Reset();
    pContext->SetViewport(0, 0, kWidth, kHeight);
    pContext->SetProjectionMatrix(projection);
    // After the reset the viewport is unknown to the context as well, and its call comes ahead of
    // the projection.
    sent.insert(sent.begin(), Call("glViewport", 0, 0, kWidth, kHeight));
    EXPECT_EQ(applyMatrices(), sent) << "after a reset";
    pContext->Reset();
    pContext->ApplyChanges();
}

// Checks the exact calls and their order for single render states, each starting from a freshly
// reset and applied context.
TEST_F(GFXDeviceContextGL, EachChangeSendsExactlyItsCalls)
{
    using Context = GFXDeviceContext;
    // The rows do not depend on each other. Two of them pass a value that is not sent to GL,
    // source colour as the source factor and a cull constant as the alpha function, and expect no
    // call at all. The last row sets blending to the value it has after a reset, which is no
    // change either.
    const ChangeRow rows[] = {
        {"blending", [](Context& c) { c.SetBlending(true); }, {Call("glEnable", GL_BLEND)}},
        {"blend factors", [](Context& c) { c.SetBlendFunc(Context::kBlendOne, Context::kBlendOneMinusSrcColor); },
         {Call("glBlendFunc", GL_ONE, GL_ONE_MINUS_SRC_COLOR)}},
        {"source colour as source is never sent",
         [](Context& c) { c.SetBlendFunc(Context::kBlendSrcColor, Context::kBlendOne); }, {}},
        {"alpha function", [](Context& c) { c.SetAlphaFunc(Context::kCompareLessEqual, 0.5f); },
         {Call("glAlphaFunc", GL_LEQUAL, 0.5f)}},
        {"alpha function outside the table", [](Context& c) { c.SetAlphaFunc(Context::kCullBack, 0.0f); }, {}},
        {"colour writes", [](Context& c) { c.SetColorWrite(false); }, {Call("glColorMask", 0, 0, 0, 0)}},
        {"culling then face",
         [](Context& c) {
             // The face is set before culling is enabled, yet glEnable is expected first. The
             // order of the calls belongs to ApplyChanges and not to the order of the setters; the
             // rows below call their setters in a different order for the same reason.
             c.SetCulledFace(Context::kCullFront);
             c.SetCulling(true);
         },
         {Call("glEnable", GL_CULL_FACE), Call("glCullFace", GL_FRONT)}},
        {"depth test, function and writes",
         [](Context& c) {
             c.SetDepthWrite(true);
             c.SetDepthFunc(Context::kCompareGreater);
             c.SetDepthTest(true);
         },
         {Call("glEnable", GL_DEPTH_TEST), Call("glDepthFunc", GL_GREATER), Call("glDepthMask", 1)}},
        {"fog density before colour",
         [](Context& c) {
             c.SetFogColor(GFXColor(0xFF0000FF));
             c.SetFogDensity(0.25f);
         },
         {Call("glFogf", GL_FOG_DENSITY, 0.25f), Call("glFogfv", GL_FOG_COLOR, nullptr)}},
        {"polygon offset",
         [](Context& c) {
             // The one value given to SetPolygonOffset serves as both arguments of
             // glPolygonOffset, and the single switch enables the offset for lines, filled
             // polygons and points.
             c.SetPolygonOffsetEnabled(true);
             c.SetPolygonOffset(2.0f);
         },
         {Call("glEnable", GL_POLYGON_OFFSET_LINE), Call("glEnable", GL_POLYGON_OFFSET_FILL),
          Call("glEnable", GL_POLYGON_OFFSET_POINT), Call("glPolygonOffset", 2.0f, 2.0f)}},
        {"line width then smoothing then shading and fill",
         [](Context& c) {
             c.SetPolygonMode(Context::kFillLines);
             c.SetShading(Context::kShadeSmooth);
             c.SetLineSmooth(true);
             c.SetLineWidth(3.0f);
         },
         {Call("glLineWidth", 3.0f), Call("glEnable", GL_LINE_SMOOTH), Call("glShadeModel", GL_SMOOTH),
          Call("glPolygonMode", GL_FRONT_AND_BACK, GL_LINE)}},
        {"material emission, specular and shininess",
         [](Context& c) {
             c.SetShininess(10);
             c.SetMaterialSpecular(GFXColor(0xFFFFFFFF));
             c.SetMaterialEmission(GFXColor(0x10101000));
         },
         {Call("glMaterialfv", GL_FRONT_AND_BACK, GL_EMISSION, nullptr),
          Call("glMaterialfv", GL_FRONT_AND_BACK, GL_SPECULAR, nullptr),
          Call("glMateriali", GL_FRONT_AND_BACK, GL_SHININESS, 10)}},
        {"the same value again sends nothing", [](Context& c) { c.SetBlending(false); }, {}},
    };
    for (const auto& row : rows)
    {
        // The reset and the unrecorded apply use up every call that a reset causes, so the
        // recorded apply below holds the row's change and the model view matrices only. The
        // viewport is set so that GL keeps the fixture's size.
        pContext->Reset();
        pContext->SetViewport(0, 0, kWidth, kHeight);
        pContext->ApplyChanges();
        row.oChange(*pContext);
        EXPECT_EQ(Apply(), AlwaysSent(row.aExpected)) << row.sWhat;
    }
}

// A stage whose texture is taken away gets the name 0 and its targets disabled, with no filter,
// wrap or environment calls for it.
TEST_F(GFXDeviceContextGL, StageWithoutTextureIsBoundToNameZeroAndDisabledOnly)
{
    GLuint name = 0;
    glDriver.glGenTextures(1, &name);
    // Stage 1 is first given a texture and applied, so that setting it to 0 below is a real
    // change. Without a fragment program that change sends all stages, not just stage 1.
    pContext->SetStageTexture(1, name, false, false);
    pContext->ApplyChanges();
    pContext->SetStageTexture(1, 0, false, false);
    GLCallRecorder recorder;
    pContext->ApplyChanges();
    Strings stageCalls;
    // Stages exist up to the smaller of the driver's unit count and the context's own limit. The
    // test changes stage 1, so it needs at least two.
    const uint32_t units = std::min(oDevice.GetCaps().iTextureUnits, GFXDeviceContext::kStageCount);
    ASSERT_GT(units, 1u);
    // Unit 0 is the active one already; the last stage's unit is left for unit 0.
    for (uint32_t i = 0; i < units; ++i)
    {
        if (i > 0)
            stageCalls.push_back(Call("glActiveTextureARB", GL_TEXTURE0 + i));
        // The four calls expected for each unit. With two units the list is 4 calls for unit 0, a
        // unit switch and 4 calls for unit 1, then the switch back: 10 calls.
        for (const std::string& call : {Call("glBindTexture", GL_TEXTURE_2D, 0), Call("glDisable", GL_TEXTURE_2D),
                                        Call("glDisable", GL_TEXTURE_RECTANGLE_ARB),
                                        Call("glDisable", GL_TEXTURE_CUBE_MAP)})
            stageCalls.push_back(call);
    }
    // ApplyChanges has to leave unit 0 active, because the next apply counts on it and does not
    // select it first.
    stageCalls.push_back(Call("glActiveTextureARB", GL_TEXTURE0));
    EXPECT_EQ(recorder.Calls(), AlwaysSent(stageCalls));
    glDriver.glDeleteTextures(1, &name);
}

// A texture name alone does not say which texture is bound. When a texture is destroyed, the stage
// that held it must lose its record, or a new texture under the same name would look already bound
// and be skipped.
TEST_F(GFXDeviceContextGL, AStageWhoseTextureWasDeletedBindsTheNextTextureOfThatName)
{
    const uint8_t texels[4 * 4 * 4] = {};
    uint32_t name = 0;
    uint32_t pixelBuffer = 0;
    ASSERT_TRUE(oDevice.CreateHardwareTexture2D(name, GFXTexture::kFormatRGBA, 4, 4, 1, 0, texels,
                                                GFXTexture::kFormatRGBA, pixelBuffer, GFXColor(0)));
    // With a fragment program only the stages up to the last changed one are sent.
    pContext->SetFragmentProgram(7);
    pContext->SetStageTexture(1, name, false, false);
    pContext->ApplyChanges();
    // Deleting the texture unbinds it from unit 1. Drivers hand a freed name out again;
    // a new texture is made under it here as such a driver would.
    oDevice.DestroyHardwareTexture2D(name, 0);
    // Binding an unused name creates a texture object under it. These calls go straight to GL and
    // bind the texture to unit 0, the active unit, without the context knowing.
    glDriver.glBindTexture(GL_TEXTURE_2D, name);
    glDriver.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    // Makes the context drop its record of unit 0, which the direct bind above has made wrong.
    pContext->ForgetStageTexture(0);
    // Same stage and same name as before the deletion: this is the case where a stale record would
    // suppress the bind.
    pContext->SetStageTexture(1, name, false, false);
    const Strings calls = Apply();
    // The bind must directly follow the switch to unit 1; a bind before that switch would land on
    // another unit.
    const auto unit = std::find(calls.begin(), calls.end(), Call("glActiveTextureARB", GL_TEXTURE1));
    ASSERT_NE(unit, calls.end());
    EXPECT_EQ(*(unit + 1), Call("glBindTexture", GL_TEXTURE_2D, name));
    GLint bound = 0;
    // GL_TEXTURE_BINDING_2D is read from the active unit, so unit 1 is selected for the query.
    // Unit 0 is selected again afterwards because the context takes it for the active one.
    glDriver.glActiveTextureARB(GL_TEXTURE1);
    glDriver.glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glDriver.glActiveTextureARB(GL_TEXTURE0);
    EXPECT_EQ(static_cast<uint32_t>(bound), name);
    pContext->Reset();
    pContext->ApplyChanges();
    GLuint texture = name;
    glDriver.glDeleteTextures(1, &texture);
}

// A fragment program replaces the fixed texture environment, so glTexEnvi calls would be wasted.
// Texture coordinate generation belongs to the vertex side and the wrap and filter settings to the
// texture, so both must still be sent.
TEST_F(GFXDeviceContextGL, BoundFragmentProgramSuppressesOnlyTheTextureEnvironment)
{
    GLuint name = 0;
    glDriver.glGenTextures(1, &name);
    for (bool program : {false, true})
    {
        pContext->Reset();
        // The name 7 is not given a program text here. That is enough because the test only looks
        // at the calls and draws nothing.
        pContext->SetFragmentProgram(program ? 7 : 0);
        pContext->SetStageTexture(0, name, false, false);
        pContext->SetStageColorOp(0, GFXDeviceContext::kOpModulate2X, GFXDeviceContext::kArgTexture,
                                  GFXDeviceContext::kArgPrimaryColor, GFXDeviceContext::kArgPrevious);
        pContext->SetStageTexGen(0, GFXDeviceContext::kTexGenSphereMap, nullptr);
        GLCallRecorder recorder;
        pContext->ApplyChanges();
        EXPECT_EQ(recorder.Count("glTexEnvi") > 0, !program) << program;
        if (!program)
        {
            // kOpModulate2X has no combine mode of its own: it becomes GL_MODULATE with an RGB
            // scale of 2. Combine mode goes first, then the operation, the scale and the first
            // source.
            auto env = recorder.CallsOf("glTexEnvi");
            EXPECT_EQ(env[0], Call("glTexEnvi", GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE));
            EXPECT_EQ(env[1], Call("glTexEnvi", GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_MODULATE));
            EXPECT_EQ(env[2], Call("glTexEnvi", GL_TEXTURE_ENV, GL_RGB_SCALE, 2));
            EXPECT_EQ(env[3], Call("glTexEnvi", GL_TEXTURE_ENV, GL_SOURCE0_RGB, GL_TEXTURE));
        }
        auto generation = recorder.CallsOf("glTexGeni");
        // Sphere mapping generates only S and T, so no call for R or Q is expected.
        EXPECT_EQ(generation, (Strings{Call("glTexGeni", GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP),
                                       Call("glTexGeni", GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP)}))
            << program;
        EXPECT_EQ(recorder.CallsOf("glTexParameteri").front(),
                  Call("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT))
            << program;
        EXPECT_GE(recorder.Count("glTexParameteri"), 4u) << program;
    }
    pContext->Reset();
    pContext->ApplyChanges();
    glDriver.glDeleteTextures(1, &name);
}

// glDrawRangeElements is used only if every condition for it holds. Each row after the first
// breaks exactly one of them and must fall back to glDrawElements.
TEST_F(GFXDeviceContextGL, RangeDrawingOnlyForShortIndicesWithAKnownRangeWithinTheLimits)
{
    const GFXDevice::Caps& caps = oDevice.GetCaps();
    ASSERT_TRUE(caps.bDrawRangeElements);
    // One index more than the driver's limit, stored as 32-bit values so the buffer is large
    // enough for either index type. All are zero, so every draw refers to vertex 0 only.
    std::vector<uint32_t> indices(caps.iMaxElementsIndices + 1, 0);
    const struct
    {
        const char* sWhat;
        uint32_t iCount;
        uint32_t iType;
        // Highest vertex index of the draw, with the lowest always 0 here; 0xFFFFFFFF stands for
        // an unknown range. An end of the limit plus 1 spans the limit plus 2 vertices and so is
        // too wide.
        uint32_t iEnd;
        bool bRange;
    } rows[] = {{"short indices with a range", 3, GL_UNSIGNED_SHORT, 2, true},
                {"32-bit indices", 3, GL_UNSIGNED_INT, 2, false},
                {"no range", 3, GL_UNSIGNED_SHORT, 0xFFFFFFFF, false},
                {"more indices than the limit", caps.iMaxElementsIndices + 1, GL_UNSIGNED_SHORT, 2, false},
                {"a range wider than the limit", 3, GL_UNSIGNED_SHORT, caps.iMaxElementsVertices + 1, false}};
    for (const auto& row : rows)
    {
        GLCallRecorder recorder;
        pContext->DrawIndexedPrimitivePointer(GL_TRIANGLES, 0, row.iCount, row.iType, indices.data(), 0, row.iEnd);
        // Exactly one of the two calls is expected, so a draw that is lost or issued twice fails
        // as well.
        EXPECT_EQ(recorder.Count("glDrawRangeElementsEXT"), row.bRange ? 1u : 0u) << row.sWhat;
        EXPECT_EQ(recorder.Count("glDrawElements"), row.bRange ? 0u : 1u) << row.sWhat;
    }
}

// A quad drawn with blending through the context against the blend computed here.
TEST_F(GFXDeviceContextGL, BlendedQuadMatchesTheSoftwareReference)
{
    // The quad runs from x = -1 to 0 and covers the left half only; the right half keeps the clear
    // colour for the last check.
    const float positions[] = {-1, -1, 0, 0, -1, 0, 0, 1, 0, -1, 1, 0};
    const uint8_t colors[] = {255, 0, 0, 128, 255, 0, 0, 128, 255, 0, 0, 128, 255, 0, 0, 128};
    const uint16_t indices[] = {0, 1, 2, 0, 2, 3};
    pContext->Clear(true, true, true, GFXColor(0x0000FFFF));
    pContext->SetBlending(true);
    pContext->SetBlendFunc(GFXDeviceContext::kBlendSrcAlpha, GFXDeviceContext::kBlendOneMinusSrcAlpha);
    pContext->SetStream(GFXDeviceContext::kStreamPositions, positions, 0, 12, 0);
    pContext->SetStream(GFXDeviceContext::kStreamColors, colors, 0, 4, 0);
    pContext->ApplyChanges();
    pContext->DrawIndexedPrimitivePointer(GL_TRIANGLES, 0, 6, GL_UNSIGNED_SHORT, indices, 0, 3);
    Quarrion::Tests::RGBAImage image = Quarrion::Tests::ReadPixels(0, 0, kWidth, kHeight);
    // With alpha 128 of 255, about 0.502, red becomes 128 and the blue of the background 127. The
    // checks allow a difference of 1 for the rounding of the GL in use.
    const float a = 128.0f / 255.0f;
    const int red = static_cast<int>(255 * a + 0.5f);
    const int blue = static_cast<int>(255 * (1 - a) + 0.5f);
    // Samples the middle of the left half. The pixel value holds red in the top byte, then green,
    // blue and alpha, which the shifts below rely on.
    const uint32_t blended = image.At(kWidth / 4, kHeight / 2);
    EXPECT_NEAR(static_cast<int>(blended >> 24), red, 1);
    EXPECT_EQ((blended >> 16) & 0xFF, 0u);
    EXPECT_NEAR(static_cast<int>((blended >> 8) & 0xFF), blue, 1);
    EXPECT_EQ(image.At(3 * kWidth / 4, kHeight / 2) >> 8, 0x0000FFu);
}

// A device opened on a scripted GL without mipmap filtering (no border clamp).
TEST(GFXDeviceContextScripted, MipmapFiltersFallBackWithoutMipmapFiltering)
{
    // The script describes a driver with two texture units and an extension list that names
    // nothing for mipmap filtering. It must be in place before Init, which reads the capabilities
    // from it.
    Quarrion::Tests::ScriptedGLDriver::Script script;
    script.sVendor = "NVIDIA";
    script.sExtensions = "GL_ARB_multitexture GL_ARB_texture_env_combine";
    script.aIntegers[GL_MAX_TEXTURE_UNITS_ARB] = 2;
    Quarrion::Tests::ScriptedGLDriver driver(script);
    GFXDevice device;
    // Without a window the target has no GL context; the scripted GL answers.
    ASSERT_TRUE(device.Init(0, 0, 32, 32, false, true, 0, false, nullptr, false, false));
    // The precondition of the whole table: with mipmap filtering the filters would not fall back.
    ASSERT_FALSE(device.GetCaps().bMipmapFiltering);
    GFXDeviceContext* context = device.GetDefaultRenderTarget()->GetContext();
    // Without mipmaps a filter becomes GL_NEAREST only if no part of it is linear. Linear between
    // the levels is enough for GL_LINEAR, as the second row shows, and the two filters without
    // mipmaps stay what they are.
    const struct
    {
        uint32_t iFilter;
        GLint iExpected;
    } rows[] = {{GFXDeviceContext::kMinNearestMipmapNearest, GL_NEAREST},
                {GFXDeviceContext::kMinNearestMipmapLinear, GL_LINEAR},
                {GFXDeviceContext::kMinLinearMipmapNearest, GL_LINEAR},
                {GFXDeviceContext::kMinLinearMipmapLinear, GL_LINEAR},
                {GFXDeviceContext::kMinLinear, GL_LINEAR},
                {GFXDeviceContext::kMinNearest, GL_NEAREST}};
    for (const auto& row : rows)
    {
        context->SetStageTexture(0, 3, false, false);
        context->SetStageFilter(0, row.iFilter, GFXDeviceContext::kMagLinear, 1);
        GLCallRecorder recorder;
        context->ApplyChanges();
        auto parameters = recorder.CallsOf("glTexParameteri");
        ASSERT_GE(parameters.size(), 4u);
        // The minification filter is the third parameter sent; glTexParameteri calls ahead of it
        // begin with the wrap mode.
        EXPECT_EQ(parameters[2], Call("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, row.iExpected))
            << row.iFilter;
        // Without anisotropic filtering nor shadow comparison, nothing follows the filters.
        EXPECT_EQ(parameters.size(), 4u);
    }
    device.Shutdown();
}

// A failed SetCurrent must clear the record of the current context. If the orphan stayed recorded,
// a second call could take it for current and report success without trying.
TEST(GFXDeviceContextCurrent, FailedMakeCurrentLeavesNoContextRecordedAsCurrent)
{
    GFXDevice device;
    ASSERT_TRUE(Quarrion::Tests::OpenTestDevice(device));
    GFXDeviceContext orphan; // no GL context behind it
    orphan.SetDevice(&device);
    EXPECT_FALSE(GFXDeviceContext::SetCurrent(&orphan));
    EXPECT_EQ(GFXDeviceContext::GetCurrent(), nullptr);
    // A second try fails again instead of passing for done.
    EXPECT_FALSE(GFXDeviceContext::SetCurrent(&orphan));
    // The device's own context can be made current again.
    EXPECT_TRUE(GFXDeviceContext::SetCurrent(device.GetDefaultRenderTarget()->GetContext()));
    device.Shutdown();
}

// ARB programs for the draw runs: the position as given, the colour from local 0.
GLuint MakeRunProgram(GLenum target, const char* text)
{
    // The program is bound only to load its text and unbound again, so that the context finds no
    // program bound that it did not bind itself.
    GLuint name = 0;
    glDriver.glGenProgramsARB(1, &name);
    glDriver.glBindProgramARB(target, name);
    // The length is passed explicitly and leaves out the terminating zero.
    glDriver.glProgramStringARB(target, GL_PROGRAM_FORMAT_ASCII_ARB, static_cast<GLsizei>(std::strlen(text)), text);
    glDriver.glBindProgramARB(target, 0);
    // A new program starts with its own locals, and its name may have belonged to a deleted one,
    // so whatever the context remembers about locals by now cannot be relied on.
    GFXDeviceContext::ForgetProgramLocals();
    return name;
}

// Fixture for drawing in runs: the vertex program passes position and vertex colour through, and
// the fragment program ignores that colour and outputs its local 0. The colour on screen thus
// shows both which pipeline drew and which local it held.
class GFXDeviceContextDrawRun : public GFXDeviceContextGL
{
protected:
    void SetUp() override
    {
        GFXDeviceContextGL::SetUp();
        iVertexProgram = MakeRunProgram(GL_VERTEX_PROGRAM_ARB, "!!ARBvp1.0\nMOV result.position, vertex.position;\n"
                                                               "MOV result.color, vertex.color;\nEND\n");
        iFragmentProgram = MakeRunProgram(GL_FRAGMENT_PROGRAM_ARB,
                                          "!!ARBfp1.0\nMOV result.color, program.local[0];\nEND\n");
        ASSERT_NE(iVertexProgram, 0u);
        ASSERT_NE(iFragmentProgram, 0u);
        // Cleared to black, so a column that no quad covers reads 0x000000.
        pContext->Clear(true, true, true, GFXColor(0x000000FF));
    }
    void TearDown() override
    {
        // The programs are released by the context before they are deleted, and the remembered
        // locals are dropped after, as the freed names can be handed out again. The base TearDown
        // comes last because these calls still need GL.
        pContext->Reset();
        pContext->ApplyChanges();
        glDriver.glDeleteProgramsARB(1, &iVertexProgram);
        glDriver.glDeleteProgramsARB(1, &iFragmentProgram);
        GFXDeviceContext::ForgetProgramLocals();
        GFXDeviceContextGL::TearDown();
    }
    // A quad over the columns from left to right (clip space), in the programs' local
    // colour, or without programs in the current colour.
    void DrawQuad(float left, float right, bool programs, const float colour[4], const uint8_t* vertexColours)
    {
        // The vertices go into a member because the context is given only a pointer. The array has
        // to stay valid after this method returns, as a run keeps its arrays enabled until a later
        // draw or EndDrawRun.
        aPositions = {left, -1, 0, right, -1, 0, right, 1, 0, left, 1, 0};
        pContext->SetVertexProgram(programs ? iVertexProgram : 0);
        pContext->SetFragmentProgram(programs ? iFragmentProgram : 0);
        if (programs)
            pContext->SetFragmentProgramLocal(0, colour, 0);
        else
            pContext->SetColor(GFXColor((uint32_t(colour[0] * 255) << 24) | (uint32_t(colour[1] * 255) << 16) |
                                        (uint32_t(colour[2] * 255) << 8) | 0xFF));
        pContext->SetStream(GFXDeviceContext::kStreamPositions, aPositions.data(), 0, 12, 0);
        // Null vertexColours declares an empty colour stream with stride 0, so the draw takes the
        // current colour or the program's.
        pContext->SetStream(GFXDeviceContext::kStreamColors, vertexColours, 0, vertexColours ? 4 : 0, 0);
        pContext->ApplyChanges();
        static const uint16_t kIndices[] = {0, 1, 2, 0, 2, 3};
        pContext->DrawIndexedPrimitivePointer(GL_TRIANGLES, 0, 6, GL_UNSIGNED_SHORT, kIndices, 0, 3);
    }
    // Reads the middle of one quarter of the width as 0xRRGGBB, with alpha shifted out. At a width
    // of 64, quarter 1 is read at x = 16 + 8 = 24, well away from the edges of the quads.
    uint32_t Column(int quarter) const
    {
        return Quarrion::Tests::ReadPixels(0, 0, kWidth, kHeight).At(quarter * kWidth / 4 + kWidth / 8, kHeight / 2) >>
               8;
    }

    GLuint iVertexProgram = 0;
    GLuint iFragmentProgram = 0;
    std::vector<float> aPositions;
};

// Within a run, draws with the same programs and arrays must leave them bound and send only the
// local that differs. EndDrawRun then has to release everything.
TEST_F(GFXDeviceContextDrawRun, DrawsAlikeKeepTheirBindingsAndSendOnlyWhatChanged)
{
    const float red[4] = {1, 0, 0, 1};
    const float green[4] = {0, 1, 0, 1};
    GLCallRecorder recorder;
    pContext->BeginDrawRun();
    DrawQuad(-1.0f, -0.5f, true, red, nullptr);
    DrawQuad(-0.5f, 0.0f, true, red, nullptr);
    DrawQuad(0.0f, 0.5f, true, green, nullptr);
    // One bind for the vertex program and one for the fragment program, for three draws.
    EXPECT_EQ(recorder.Count("glBindProgramARB"), 2u) << "bound by the first draw only";
    EXPECT_EQ(recorder.Count("glEnableClientState"), 1u);
    // The context may send locals through either entry point, so the counts are added. The second
    // red quad sends nothing, which leaves two sends for three draws.
    EXPECT_EQ(recorder.Count("glProgramLocalParameters4fvEXT") + recorder.Count("glProgramLocalParameter4fvARB"),
              2u)
        << "red once, then green";
    EXPECT_EQ(recorder.Count("glDisableClientState"), 0u);
    pContext->EndDrawRun();
    // The run's state must not leak to later code, so GL itself is asked and not the context's
    // record.
    EXPECT_EQ(glDriver.glIsEnabled(GL_VERTEX_PROGRAM_ARB), GL_FALSE);
    EXPECT_EQ(glDriver.glIsEnabled(GL_FRAGMENT_PROGRAM_ARB), GL_FALSE);
    EXPECT_EQ(glDriver.glIsEnabled(GL_VERTEX_ARRAY), GL_FALSE);
    EXPECT_EQ(Column(0), 0xFF0000u);
    EXPECT_EQ(Column(1), 0xFF0000u);
    EXPECT_EQ(Column(2), 0x00FF00u);
    EXPECT_EQ(Column(3), 0x000000u);
}

// The other side of a run: what was kept for the next draw must be released as soon as that draw
// does not use it.
TEST_F(GFXDeviceContextDrawRun, WhatTheNextDrawDoesNotUseIsReleased)
{
    const float red[4] = {1, 0, 0, 1};
    const float blue[4] = {0, 0, 1, 1};
    const uint8_t yellow[] = {255, 255, 0, 255, 255, 255, 0, 255, 255, 255, 0, 255, 255, 255, 0, 255};
    pContext->BeginDrawRun();
    // Programs, then none: the fixed pipeline's current colour.
    DrawQuad(-1.0f, -0.5f, true, red, nullptr);
    // If the fragment program were still enabled, this quad would come out in the local's red
    // instead of the current blue.
    DrawQuad(-0.5f, 0.0f, false, blue, nullptr);
    // A colour array, then none: the current colour again, not the array's.
    DrawQuad(0.0f, 0.5f, false, blue, yellow);
    // Drawing with a colour array leaves GL's current colour undefined, so the context has to send
    // blue again although it was never changed there.
    DrawQuad(0.5f, 1.0f, false, blue, nullptr);
    pContext->EndDrawRun();
    EXPECT_EQ(Column(0), 0xFF0000u);
    EXPECT_EQ(Column(1), 0x0000FFu);
    EXPECT_EQ(Column(2), 0xFFFF00u);
    EXPECT_EQ(Column(3), 0x0000FFu);
    EXPECT_EQ(glDriver.glIsEnabled(GL_COLOR_ARRAY), GL_FALSE);
}

// Two quads in one vertex buffer of the device, the left half in vertices 0 to 3 and
// the right half in vertices 4 to 7, drawn from its GL buffer without programs.
class GFXDeviceContextBufferDraw : public GFXDeviceContextDrawRun
{
protected:
    void SetUp() override
    {
        GFXDeviceContextDrawRun::SetUp();
        ASSERT_TRUE(GFXVertexBuffer::Create(GFXVertexBuffer::kVertexFormatPositionNormalTexture, 0, 8, &pQuads));
        WriteQuads();
        // The draws pass a null pointer and byte offsets, which only have a meaning with a real GL
        // buffer behind them.
        ASSERT_NE(pQuads->GetHardwareHandle(), 0u);
    }
    void TearDown() override
    {
        // Released before the base fixture closes down, while the device that made the buffer is
        // still there.
        pQuads->Release();
        GFXDeviceContextDrawRun::TearDown();
    }
    // Writes both quads through the device, which binds and unbinds the GL buffer.
    void WriteQuads()
    {
        ASSERT_TRUE(pQuads->Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, 0));
        const float xs[2][2] = {{-1.0f, 0.0f}, {0.0f, 1.0f}};
        for (int quad = 0; quad < 2; ++quad)
            for (int corner = 0; corner < 4; ++corner)
            {
                // A vertex takes 32 bytes: three floats position, three normal and two texture
                // coordinates. Corner 2 of quad 1 is vertex 6 and starts at byte 192.
                float* vertex = reinterpret_cast<float*>(pQuads->GetLockedData() + (quad * 4 + corner) * 32);
                // Corners 1 and 2 lie on the right and corners 0 and 1 at the bottom, so they run
                // counterclockwise from the lower left. The normal points along positive z.
                const float position[8] = {xs[quad][corner == 1 || corner == 2], corner < 2 ? -1.0f : 1.0f, 0, 0, 0, 1,
                                           0, 0};
                std::memcpy(vertex, position, sizeof(position));
            }
        pQuads->Unlock();
    }
    void DrawBufferQuad(int quad, GFXColor color)
    {
        const uint32_t buffer = pQuads->GetHardwareHandle();
        // Byte offset of the quad's first vertex: 0 for quad 0 and 128 for quad 1. Moving the
        // streams by it lets both quads use the indices 0 to 3.
        const uint32_t base = static_cast<uint32_t>(quad) * 4 * 32;
        pContext->SetVertexProgram(0);
        pContext->SetFragmentProgram(0);
        pContext->SetColor(color);
        pContext->SetStream(GFXDeviceContext::kStreamPositions, nullptr, buffer, 32, base);
        pContext->SetStream(GFXDeviceContext::kStreamNormals, nullptr, buffer, 32, base + 12);
        // An earlier draw may have left a colour stream; it is emptied so that the colour set
        // above is the one drawn.
        pContext->SetStream(GFXDeviceContext::kStreamColors, nullptr, 0, 0, 0);
        pContext->ApplyChanges();
        static const uint16_t kIndices[] = {0, 1, 2, 0, 2, 3};
        pContext->DrawIndexedPrimitivePointer(GL_TRIANGLES, 0, 6, GL_UNSIGNED_SHORT, kIndices, 0, 3);
    }

    // Holds the reference obtained from Create until TearDown releases it.
    GFXVertexBuffer* pQuads = nullptr;
};

// Outside a run each draw sets up and takes down its arrays by itself, and this must cost no more
// calls than the two streams in use need.
TEST_F(GFXDeviceContextBufferDraw, TheBufferIsBoundOnceAndOnlyEnabledArraysAreDisabled)
{
    // The first draw is not recorded, so the lists below show a draw that follows another one.
    DrawBufferQuad(0, GFXColor(0xFF0000FF));
    GLCallRecorder recorder;
    DrawBufferQuad(1, GFXColor(0x00FF00FF));
    const uint32_t buffer = pQuads->GetHardwareHandle();
    // Position and normal come from the same buffer, so a single bind serves both, and the second
    // call unbinds it after the draw.
    EXPECT_EQ(recorder.CallsOf("glBindBufferARB"),
              (Strings{Call("glBindBufferARB", GL_ARRAY_BUFFER_ARB, buffer), Call("glBindBufferARB", GL_ARRAY_BUFFER_ARB, 0)}));
    EXPECT_EQ(recorder.CallsOf("glEnableClientState"),
              (Strings{Call("glEnableClientState", GL_NORMAL_ARRAY), Call("glEnableClientState", GL_VERTEX_ARRAY)}));
    EXPECT_EQ(recorder.CallsOf("glDisableClientState"), (Strings{Call("glDisableClientState", GL_NORMAL_ARRAY),
                                                                 Call("glDisableClientState", GL_VERTEX_ARRAY)}));
    // The generic attributes and texture coordinate arrays were not enabled by this draw, so
    // switching them off or selecting their units would be wasted.
    EXPECT_EQ(recorder.Count("glDisableVertexAttribArrayARB"), 0u);
    EXPECT_EQ(recorder.Count("glClientActiveTextureARB"), 0u);
    EXPECT_EQ(recorder.Count("glActiveTextureARB"), 0u);
    EXPECT_EQ(glDriver.glIsEnabled(GL_VERTEX_ARRAY), GL_FALSE);
    EXPECT_EQ(glDriver.glIsEnabled(GL_NORMAL_ARRAY), GL_FALSE);
    EXPECT_EQ(Column(0), 0xFF0000u);
    EXPECT_EQ(Column(3), 0x00FF00u);
}

// The buffer binding kept during a run can be changed by an upload in between, and the context has
// to notice it.
TEST_F(GFXDeviceContextBufferDraw, AnUploadBetweenTheDrawsOfARunHasTheBufferBoundAgain)
{
    pContext->BeginDrawRun();
    DrawBufferQuad(0, GFXColor(0xFF0000FF));
    // The upload leaves GL's array buffer unbound; the next draw of the run declares
    // its streams again at other offsets, which must come from the buffer.
    WriteQuads();
    DrawBufferQuad(1, GFXColor(0x0000FFFF));
    pContext->EndDrawRun();
    EXPECT_EQ(Column(0), 0xFF0000u);
    EXPECT_EQ(Column(3), 0x0000FFu);
}

// Locals are kept per program and survive between draws even outside a run, so an equal value goes
// again only after the record was dropped.
TEST_F(GFXDeviceContextDrawRun, LocalsGoAgainToANewProgramOrAfterAReset)
{
    const float red[4] = {1, 0, 0, 1};
    GLCallRecorder recorder;
    // Returns the locals sent since the last call and clears the recorder, so each check covers
    // one draw.
    const auto sent = [&recorder]() {
        const size_t count =
            recorder.Count("glProgramLocalParameters4fvEXT") + recorder.Count("glProgramLocalParameter4fvARB");
        recorder.Clear();
        return count;
    };
    DrawQuad(-1.0f, 1.0f, true, red, nullptr);
    EXPECT_EQ(sent(), 1u);
    DrawQuad(-1.0f, 1.0f, true, red, nullptr);
    EXPECT_EQ(sent(), 0u) << "held by the program";
    GFXDeviceContext::ForgetProgramLocals();
    DrawQuad(-1.0f, 1.0f, true, red, nullptr);
    EXPECT_EQ(sent(), 1u) << "a program compiled or deleted";
    // The reset drops the record of the locals too. The viewport is set again so that the quad
    // still fills the area that Column reads.
    pContext->Reset();
    pContext->SetViewport(0, 0, kWidth, kHeight);
    DrawQuad(-1.0f, 1.0f, true, red, nullptr);
    EXPECT_EQ(sent(), 1u) << "after a reset";
    EXPECT_EQ(Column(0), 0xFF0000u);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
