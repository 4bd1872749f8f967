/*
 * Checks the device's grid and point drawing by comparing the immediate-mode GL calls they make
 * with lists built by hand. In the sequence tests a recorder is alive while the device draws, its
 * calls are filtered down to the immediate-mode ones, and the result must equal the expected texts
 * in content and order. Other tests read back a pixel, inspect what the current context sends
 * after a grid, and clear single GL entry points to see the draw refused.
 */
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "Support/GFXDeviceFixture.h"
#include "Support/GLCallRecorder.h"
#include "Support/GLReadBack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

// The editor's grid and points, seen through the GL entry points they call in
// immediate mode and through the pixels they leave.
namespace Quarrion::EngineCore::Tests
{
namespace
{

using Quarrion::Tests::Call;

// The immediate-mode calls of the recording, in order.
std::vector<std::string> ImmediateCalls(const Quarrion::Tests::GLCallRecorder& recorder)
{
    std::vector<std::string> calls;
    // The opening bracket in each name makes the prefix test exact: "glColor4f(" does not match a
    // call to glColor4fv. A call can match only one name, so it is copied once.
    for (const std::string& call : recorder.Calls())
        for (const char* name : {"glBegin(", "glEnd(", "glVertex3f(", "glColor4f(", "glPointSize("})
            if (call.rfind(name, 0) == 0)
                calls.push_back(call);
    return calls;
}

class GFXDeviceDebugDraw : public Quarrion::Tests::GFXDeviceFixture
{
};

TEST_F(GFXDeviceDebugDraw, GridDrawsEveryTenthLineDarkerAndColouredAxes)
{
    // Calls are compared as text, so these floats must equal the device's own values exactly;
    // there is no tolerance.
    const float dark = 76.0f / 255.0f, light = 102.0f / 255.0f;
    std::vector<std::string> expected = {Call("glBegin", GL_LINES)};
    auto segment = [&](float x0, float y0, float z0, float x1, float y1, float z1) {
        expected.push_back(Call("glVertex3f", x0, y0, z0));
        expected.push_back(Call("glVertex3f", x1, y1, z1));
    };
    // 25 cells of size 1.0 reach 25 units from the origin along each axis.
    const float length = 25.0f;
    for (int j = 1; j <= 25; ++j)
    {
        // One colour call covers the eight segments of step j, so 25 steps give 25 colour calls
        // and 400 vertices. Only 10 and 20 are multiples of ten in this range.
        const float v = static_cast<float>(j), grey = j == 10 || j == 20 ? dark : light;
        expected.push_back(Call("glColor4f", grey, grey, grey, 1.0f));
        // Two segments per quadrant, each starting on an axis.
        segment(0, 0, v, length, 0, v);
        segment(v, 0, 0, v, 0, length);
        segment(0, 0, -v, -length, 0, -v);
        segment(-v, 0, 0, -v, 0, -length);
        segment(0, 0, -v, length, 0, -v);
        segment(v, 0, 0, v, 0, -length);
        segment(0, 0, v, -length, 0, v);
        segment(-v, 0, 0, -v, 0, length);
    }
    // The negative x and z halves share one dark colour call, while each positive axis sets its
    // own colour first. There is no negative y segment.
    expected.push_back(Call("glColor4f", dark, dark, dark, 1.0f));
    segment(0, 0, 0, -length, 0, 0);
    segment(0, 0, 0, 0, 0, -length);
    expected.push_back(Call("glColor4f", 1.0f, 0.0f, 0.0f, 1.0f));
    segment(0, 0, 0, length, 0, 0);
    expected.push_back(Call("glColor4f", 0.0f, 1.0f, 0.0f, 1.0f));
    segment(0, 0, 0, 0, length, 0);
    expected.push_back(Call("glColor4f", 0.0f, 0.0f, 1.0f, 1.0f));
    segment(0, 0, 0, 0, 0, length);
    expected.push_back(Call("glEnd"));

    Quarrion::Tests::GLCallRecorder recorder;
    ASSERT_TRUE(oDevice.DrawGrid(1.0f, 25, true));
    EXPECT_EQ(ImmediateCalls(recorder), expected);
}

TEST_F(GFXDeviceDebugDraw, GridWithoutCellsOrAxesDrawsGreyAxisSegmentsOfLengthZero)
{
    const float dark = 76.0f / 255.0f;
    // Zero cells times a cell size of 2. Negating it below gives -0.0f, a sign that printed text
    // can show, so the ends are not written as plain zeros.
    const float length = 0.0f * 2.0f;
    std::vector<std::string> expected = {Call("glBegin", GL_LINES), Call("glColor4f", dark, dark, dark, 1.0f)};
    const float ends[4][3] = {{-length, 0, 0}, {0, 0, -length}, {length, 0, 0}, {0, 0, length}};
    for (const auto& end : ends)
    {
        expected.push_back(Call("glVertex3f", 0.0f, 0.0f, 0.0f));
        expected.push_back(Call("glVertex3f", end[0], end[1], end[2]));
    }
    expected.push_back(Call("glEnd"));
    Quarrion::Tests::GLCallRecorder recorder;
    ASSERT_TRUE(oDevice.DrawGrid(2.0f, 0, false));
    EXPECT_EQ(ImmediateCalls(recorder), expected);
}

TEST_F(GFXDeviceDebugDraw, PointsStepByTheStrideAndResetThePointSize)
{
    // The fourth float makes the stride 16 bytes. A draw stepping by 12 would read the second
    // point as (9, 0.5, -0.25).
    struct Element
    {
        float aPosition[3];
        float fOther;
    };
    const Element elements[3] = {{{0.0f, 0.0f, 0.0f}, 9.0f}, {{0.5f, -0.25f, 0.0f}, 9.0f}, {{-0.5f, 0.5f, 0.0f}, 9.0f}};
    oDevice.Clear(true, true, false, GFXColor(0x000000FFu));
    {
        // The block ends this recorder before the pixels are read and the second recording starts.
        Quarrion::Tests::GLCallRecorder recorder;
        ASSERT_TRUE(oDevice.DrawPoints(elements, 3, sizeof(Element), GFXColor(0xFF0000FFu), 5));
        const std::vector<std::string> expected = {
            Call("glPointSize", 5.0f), Call("glBegin", GL_POINTS), Call("glVertex3f", 0.0f, 0.0f, 0.0f),
            Call("glVertex3f", 0.5f, -0.25f, 0.0f), Call("glVertex3f", -0.5f, 0.5f, 0.0f), Call("glEnd"),
            Call("glPointSize", 1.0f)};
        EXPECT_EQ(ImmediateCalls(recorder), expected);
    }
    // With identity matrices the first point lands in the middle of the window, red.
    const Quarrion::Tests::RGBAImage image = Quarrion::Tests::ReadPixels(0, 0, kWidth, kHeight);
    // The mask drops alpha, the lowest byte.
    EXPECT_EQ(image.At(kWidth / 2, kHeight / 2) & 0xFFFFFF00u, 0xFF000000u);

    Quarrion::Tests::GLCallRecorder recorder;
    // A null pointer with a count of zero succeeds and still sets and resets the point size around
    // an empty begin and end.
    ASSERT_TRUE(oDevice.DrawPoints(nullptr, 0, 12, GFXColor(0xFFFFFFFFu), 3));
    const std::vector<std::string> empty = {Call("glPointSize", 3.0f), Call("glBegin", GL_POINTS), Call("glEnd"),
                                            Call("glPointSize", 1.0f)};
    EXPECT_EQ(ImmediateCalls(recorder), empty);
}

TEST_F(GFXDeviceDebugDraw, GridLeavesTheColourAndMaterialToBeSentAgain)
{
    // The grid's colours reach GL's current colour and, through colour material, its
    // material: the next apply without colour material sends both again, and only
    // those, of what the context holds.
    ASSERT_TRUE(oDevice.DrawGrid(1.0f, 2, true));
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    ASSERT_NE(context, nullptr);
    context->SetColorMaterial(false);
    // Created after the grid draw, so only calls from ApplyChanges are searched.
    Quarrion::Tests::GLCallRecorder recorder;
    context->ApplyChanges();
    const std::vector<std::string>& calls = recorder.Calls();
    const auto sent = [&](const char* prefix) {
        return std::any_of(calls.begin(), calls.end(),
                           [&](const std::string& call) { return call.rfind(prefix, 0) == 0; });
    };
    EXPECT_TRUE(sent("glColor4ub("));
    const auto has = [&](const std::string& call) { return std::find(calls.begin(), calls.end(), call) != calls.end(); };
    EXPECT_TRUE(has(Call("glMaterialfv", GL_FRONT_AND_BACK, GL_AMBIENT, nullptr)));
    EXPECT_TRUE(has(Call("glMaterialfv", GL_FRONT_AND_BACK, GL_DIFFUSE, nullptr)));
    EXPECT_FALSE(sent("glViewport("));
    EXPECT_FALSE(sent("glMatrixMode("));
}

TEST_F(GFXDeviceDebugDraw, MissingEntryPointsRefuseTheDraw)
{
    // EXPECT rather than ASSERT lets the test go on after a failure, so the saved pointer is
    // always put back.
    const auto color = glDriver.glColor4f;
    glDriver.glColor4f = nullptr;
    EXPECT_FALSE(oDevice.DrawGrid(1.0f, 3, true));
    glDriver.glColor4f = color;
    const auto vertex = glDriver.glVertex3f;
    glDriver.glVertex3f = nullptr;
    const float point[3] = {0, 0, 0};
    EXPECT_FALSE(oDevice.DrawPoints(point, 1, 12, GFXColor(0xFFFFFFFFu), 1));
    glDriver.glVertex3f = vertex;
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
