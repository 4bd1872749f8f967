/*
 * Checks the editor's gizmos for projectors, reflectors, occluders, sensors, rigid bodies and
 * skeletons against hand-worked geometry. Most tests call one draw method of the manager, then
 * read the 3D query queue back as plain lines or spheres and compare ends, order and colours. The
 * rest render a frame through the editor pass and count pixels around projected points, because
 * fills and round outlines are checked on the picture. The queues keep growing from one direct
 * draw call to the next, so a test either empties them with a blank frame or reads its new entries
 * behind the old ones. The display filter, the selection and the active camera are shared state
 * that tests set before drawing and that decides what appears.
 */
#include "EngineCore/EditionLevel/RendererEditionTestSupport.h"
#include "EngineCore/HighLevel/Dynamics/DYNController.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectOccluderAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectProjectorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectReflectorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSensorAttributes.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Frustum.h"
#include "EngineCore/LowLevel/Core/Plane.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXSkinningData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

// The projector, reflector, occluder and sensor gizmos with their loops, and the
// rigid-body and skeleton gizmos of selected objects.
namespace Quarrion::EngineCore::Tests
{
namespace
{

using Query = RendererEditionManager::DrawQuery;

// A queued line reduced to what the tests compare. The ends keep their order, since the checks
// match vA with vA and vB with vB. The colour is packed with red in the top byte and alpha in the
// lowest, so 0x20FF2080 is a green at alpha 0x80.
struct Line
{
    Vector3 vA;
    Vector3 vB;
    uint32_t iColor;
};

// Pixels of the square of half-side radius around a window point that show purple: red
// and blue at least the level, green dark.
int CountPurple(const Quarrion::Tests::RGBAImage& image, int x, int y, int radius, int level = 0x30)
{
    // Frame pixels hold red in bits 16 to 23 and blue in the low byte, without alpha. At the
    // default level of 0x30 even a faint purple such as 0x3F003F counts, so a result of 0 also
    // rules out a quarter-opaque fill, not just a bright line.
    return CountMatching(image, x, y, radius, [level](uint32_t rgb) {
        return int((rgb >> 16) & 0xFF) >= level && int(rgb & 0xFF) >= level && ((rgb >> 8) & 0xFF) <= 0x10;
    });
}

// Prints a vector in failure messages, where it is streamed after the index of the line that
// failed.
std::string Text(const Vector3& v)
{
    return "(" + std::to_string(v.x) + ", " + std::to_string(v.y) + ", " + std::to_string(v.z) + ")";
}

// The point of three planes n . p + d = 0, by Cramer's rule in double; false when they
// share no single point.
bool Meet(const Plane& p, const Plane& q, const Plane& r, Vector3& point)
{
    // Each row is a plane's normal. From n . p + d = 0 follows n . p = -d, hence the negated
    // right-hand side.
    const double a[3][3] = {{p.a, p.b, p.c}, {q.a, q.b, q.c}, {r.a, r.b, r.c}};
    const double rhs[3] = {-p.d, -q.d, -r.d};
    const auto det = [](const double m[3][3]) {
        return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
               m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    };
    const double d = det(a);
    // For unit normals the determinant is the volume they span: 1 when they are perpendicular to
    // each other, 0 when two are parallel. Below the threshold the division would blow up, so the
    // function gives up and leaves the point as it was.
    if (std::fabs(d) < 1e-6)
        return false;
    double solution[3];
    for (int column = 0; column < 3; ++column)
    {
        // Cramer's rule: each coordinate is the determinant with that coordinate's column swapped
        // for the right-hand side, divided by the plain determinant.
        double m[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                m[i][j] = j == column ? rhs[i] : a[i][j];
        solution[column] = det(m) / d;
    }
    point = Vector3(float(solution[0]), float(solution[1]), float(solution[2]));
    return true;
}

// The frustum lines the gizmo should queue, computed here: corners named by their
// planes (0 right, 1 left, 2 bottom, 3 top, 4 far, 5 near), lines through an undefined
// corner left out.
std::vector<std::pair<Vector3, Vector3>> ExpectedFrustumLines(const Vector3& apex, const Plane (&planes)[6])
{
    // Both rings go round in the same order: left bottom, right bottom, right top, left top.
    // Corners 0 to 3 are near and 4 to 7 far, so corner k and corner k + 4 are the two ends of one
    // side edge.
    const int cornerPlanes[8][3] = {{1, 2, 5}, {0, 2, 5}, {0, 3, 5}, {1, 3, 5},
                                    {1, 2, 4}, {0, 2, 4}, {0, 3, 4}, {1, 3, 4}};
    // An undefined corner holds no usable value, so it must not be read unless its flag in defined
    // is true.
    Vector3 corners[8];
    bool defined[8];
    for (int k = 0; k < 8; ++k)
        defined[k] = Meet(planes[cornerPlanes[k][0]], planes[cornerPlanes[k][1]], planes[cornerPlanes[k][2]], corners[k]);
    // The order of the result is part of the expectation, since the tests compare it with the
    // queue index by index: first the apex lines, then the edges.
    std::vector<std::pair<Vector3, Vector3>> lines;
    // One line per near corner, stopping half way between the apex and the corner.
    for (int k = 0; k < 4; ++k)
        if (defined[k])
            lines.push_back({apex, (apex + corners[k]) * 0.5f});
    // The near ring, the far ring, then the four side edges. With the apex lines this gives 4 + 12
    // = 16 lines when every corner exists.
    const int edges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6}, {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    for (const auto& edge : edges)
        if (defined[edge[0]] && defined[edge[1]])
            lines.push_back({corners[edge[0]], corners[edge[1]]});
    return lines;
}

// Adds to the common fixture the means to read the 3D queue back, to start from empty queues, and
// to shape objects. The helpers that scale, turn or build an object refresh its bounding box at
// the end, so that a draw call right after them sees the new extent.
class RendererEditionVolumeGizmo : public RendererEditionFixture
{
protected:
    // Copies the line queries in queue order and skips other kinds. Nothing is removed, so a
    // second draw without a blank frame between shows up behind the first: four lines, then eight.
    std::vector<Line> Lines() const
    {
        std::vector<Line> lines;
        for (const Query& query : pManager->Get3DQueryQueue())
            if (query.iKind == Query::k3DLine)
                lines.push_back({query.oSegment.vA, query.oSegment.vB, query.oColor.GetRGBA()});
        return lines;
    }
    // The pointers lead into the queue itself. They must be fetched again after anything that
    // empties or fills it, as the rigid-body test does after each blank frame.
    std::vector<const Query*> Spheres() const
    {
        std::vector<const Query*> spheres;
        for (const Query& query : pManager->Get3DQueryQueue())
            if (query.iKind == Query::k3DSphere)
                spheres.push_back(&query);
        return spheres;
    }
    // Draws a frame with every display bit off, so that the queues start empty and the
    // renderer's frustum is the camera's.
    void EmptyFrame()
    {
        // The caller's filter is put back after the frame, so a test may set its filter before or
        // after this call. If the final check fails, it ends only this helper and the calling test
        // runs on.
        const uint32_t filter = pEdition->GetDisplayFilter();
        pEdition->SetDisplayFilter(0);
        Frame();
        pEdition->SetDisplayFilter(filter);
        ASSERT_EQ(pManager->Get3DQueryQueue().GetCount(), 0u);
    }
    // Sets the scale, then updates the object, then its box: the box is taken from the updated
    // placement.
    static void Scale(Object* object, const Vector3& scale)
    {
        object->GetTransform().SetScale(scale);
        object->Update(true);
        object->UpdateBoundingBox();
    }
    // Sets the rotation instead of adding to it, so a call with angle 0 brings the object back to
    // its unturned state.
    static void Turn(Object* object, const Vector3& axis, float angle)
    {
        Quaternion rotation;
        rotation.SetAxisAngle(axis, angle);
        object->GetTransform().SetRotation(rotation, Transform::kParentSpace);
        object->Update(true);
        object->UpdateBoundingBox();
    }
    // Builds an object with one box sensor, which gets index 0 because the object is new. The box
    // is given in local space, so the object's position and scale apply on top of it.
    Object* BoxSensor(const Vector3& position, const Box& box, bool active)
    {
        Object* object = Create(Object::kTypeSensor);
        ObjectSensorAttributes* sensors = object->GetSensorAttributes();
        uint32_t index = 0;
        // EXPECT rather than ASSERT, because GoogleTest's fatal checks can only stand in functions
        // that return void.
        EXPECT_TRUE(sensors->CreateSensor(index));
        sensors->SetSensorShapeTypeAt(index, ObjectSensorAttributes::kShapeTypeBox);
        sensors->SetSensorLocalBoxAt(index, box);
        sensors->SetSensorActiveAt(index, active);
        Place(object, position);
        object->UpdateBoundingBox();
        return object;
    }
    // Counts the pixels near one colour around a projected point. The default radius of 1 covers 3
    // x 3 pixels, so a result of 9 means that the whole square shows the colour.
    int Around(const Quarrion::Tests::RGBAImage& frame, const Vector3& point, uint32_t rgb, int radius = 1,
               int tolerance = 6)
    {
        const Vector3 p = Project(point);
        return CountColorAround(frame, rgb, int(p.x), int(p.y), radius, tolerance);
    }
};

// ---------------------------------------------------------------------------------
// Projectors

TEST_F(RendererEditionVolumeGizmo, AFrustumOfWorldPlanesGivesItsSixteenLines)
{
    // The normals point inwards: the point (0, 0, -1) gives a positive value in all six planes.
    // The right plane -x + 2 = 0 lies at x = 2, the left one x + 1 = 0 at x = -1.
    const Plane planes[6] = {Plane(-1, 0, 0, 2),  Plane(1, 0, 0, 1), Plane(0, 1, 0, 3),
                             Plane(0, -1, 0, 4), Plane(0, 0, 1, 5), Plane(0, 0, -1, -0.5f)};
    const Vector3 apex(10, 20, 30);
    pManager->QueueProjectorFrustum(apex, planes, GFXColor(0x20FF20FF));
    const std::vector<Line> lines = Lines();
    ASSERT_EQ(lines.size(), 16u);
    EXPECT_EQ(lines[0].vA, apex);
    // Half way from the apex to the near left bottom corner (-1, -3, -0.5): (10 - 1) / 2 = 4.5,
    // (20 - 3) / 2 = 8.5, (30 - 0.5) / 2 = 14.75.
    EXPECT_TRUE(Near(lines[0].vB, Vector3(4.5f, 8.5f, 14.75f))) << Text(lines[0].vB);
    EXPECT_TRUE(Near(lines[4].vA, Vector3(-1, -3, -0.5f))) << Text(lines[4].vA);
    EXPECT_TRUE(Near(lines[4].vB, Vector3(2, -3, -0.5f))) << Text(lines[4].vB);
    // Corners: x -1 left, 2 right; y -3 bottom, 4 top; z -0.5 near, -5 far.
    const auto corner = [](const char* name) {
        // The letters stand for depth, side and height: "NRB" is near, right, bottom and gives (2,
        // -3, -0.5).
        return Vector3(name[1] == 'L' ? -1.0f : 2.0f, name[2] == 'B' ? -3.0f : 4.0f, name[0] == 'N' ? -0.5f : -5.0f);
    };
    // Written out by name instead of taken from ExpectedFrustumLines, so that this test checks the
    // queue order without leaning on the helper that the later tests use.
    const char* const order[12][2] = {{"NLB", "NRB"}, {"NRB", "NRT"}, {"NRT", "NLT"}, {"NLT", "NLB"},
                                      {"FLB", "FRB"}, {"FRB", "FRT"}, {"FRT", "FLT"}, {"FLT", "FLB"},
                                      {"NLB", "FLB"}, {"NRB", "FRB"}, {"NRT", "FRT"}, {"NLT", "FLT"}};
    const char* const near[4] = {"NLB", "NRB", "NRT", "NLT"};
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_EQ(lines[k].vA, apex) << k;
        EXPECT_TRUE(Near(lines[k].vB, (apex + corner(near[k])) * 0.5f)) << k << " " << Text(lines[k].vB);
    }
    for (int e = 0; e < 12; ++e)
    {
        EXPECT_TRUE(Near(lines[4 + e].vA, corner(order[e][0]))) << e << " " << Text(lines[4 + e].vA);
        EXPECT_TRUE(Near(lines[4 + e].vB, corner(order[e][1]))) << e << " " << Text(lines[4 + e].vB);
    }
    for (const Line& line : lines)
        EXPECT_EQ(line.iColor, 0x20FF20FFu);
}

// A missing corner must take away just the lines that touch it and keep the order of the rest.
TEST_F(RendererEditionVolumeGizmo, ACornerOfParallelPlanesDropsTheSevenLinesThroughIt)
{
    // The left plane faces the same way as the near one: the near left corners have no
    // single point. The far plane leans so that the far left corners still exist.
    const Plane planes[6] = {Plane(-1, 0, 0, 2),  Plane(0, 0, -1, -2), Plane(0, 1, 0, 3),
                             Plane(0, -1, 0, 4), Plane(0.6f, 0, 0.8f, 5), Plane(0, 0, -1, -0.5f)};
    const Vector3 apex(1, 2, 3);
    const std::vector<std::pair<Vector3, Vector3>> expected = ExpectedFrustumLines(apex, planes);
    // Corners 0 and 3 are lost. They take with them two apex lines, three edges of the near ring
    // (0-1, 2-3, 3-0) and two side edges (0-4, 3-7): 16 - 7 = 9. The far left corners survive at x
    // = (-5 + 1.6) / 0.6, about -5.67, on the left plane's z = -2.
    ASSERT_EQ(expected.size(), 9u);
    pManager->QueueProjectorFrustum(apex, planes, GFXColor(0x20FF2080));
    const std::vector<Line> lines = Lines();
    ASSERT_EQ(lines.size(), 9u);
    for (size_t i = 0; i < lines.size(); ++i)
    {
        EXPECT_TRUE(Near(lines[i].vA, expected[i].first, 1e-3f)) << i << " " << Text(lines[i].vA);
        EXPECT_TRUE(Near(lines[i].vB, expected[i].second, 1e-3f)) << i << " " << Text(lines[i].vB);
        EXPECT_EQ(lines[i].iColor, 0x20FF2080u);
    }
}

TEST_F(RendererEditionVolumeGizmo, AProjectorObjectShowsItsOwnFrustumColouredBySelection)
{
    // Orthographic with clip distances 1 and 4, so the far rectangle lies at a known distance from
    // the object. The turn of 0.3 keeps the planes off the world's axes.
    Object* projector = Create(Object::kTypeProjector);
    ObjectProjectorAttributes* attributes = projector->GetProjectorAttributes();
    attributes->SetOrthographic(true);
    attributes->SetOrthoSize(2.0f);
    attributes->SetClipMin(1.0f);
    attributes->SetClipMax(4.0f);
    Place(projector, Vector3(1.0f, 0.5f, 2.0f));
    Turn(projector, Vector3(0.0f, 1.0f, 0.0f), 0.3f);
    EmptyFrame();

    pEdition->SetDisplayFilter(SceneEditionManager::kDisplayFilterProjectors);
    EXPECT_TRUE(pManager->DrawProjectorObjects(pScene));
    // The expected lines are worked out from the projector's own planes, with the object's
    // position as the apex. This checks the gizmo's lines but not the planes themselves, which the
    // far-rectangle check below covers.
    Plane planes[6];
    for (uint32_t i = 0; i < 6; ++i)
        planes[i] = attributes->GetFrustum().GetPlane(i);
    const std::vector<std::pair<Vector3, Vector3>> expected = ExpectedFrustumLines(Vector3(1.0f, 0.5f, 2.0f), planes);
    ASSERT_EQ(expected.size(), 16u);
    std::vector<Line> lines = Lines();
    ASSERT_EQ(lines.size(), 16u);
    for (size_t i = 0; i < lines.size(); ++i)
    {
        EXPECT_TRUE(Near(lines[i].vA, expected[i].first, 1e-3f)) << i << " " << Text(lines[i].vA);
        EXPECT_TRUE(Near(lines[i].vB, expected[i].second, 1e-3f)) << i << " " << Text(lines[i].vB);
        EXPECT_EQ(lines[i].iColor, 0x20FF2080u);
    }
    // The frustum follows the object: the far rectangle lies 4 units ahead of it.
    Vector3 ahead(0.0f, 0.0f, -4.0f);
    // Turns the local point into a world point in place; the projector looks along its local -Z
    // axis.
    projector->GetTransform().LocalToGlobal(ahead, true, true, true, true);
    EXPECT_NEAR(((lines[4 + 4].vA + lines[4 + 6].vA) * 0.5f - ahead).GetLength(), 0.0f, 1e-3f);

    EmptyFrame();
    pEdition->ToggleObjectSelection(projector);
    EXPECT_TRUE(pManager->DrawProjectorObject(projector));
    lines = Lines();
    ASSERT_EQ(lines.size(), 16u);
    // Selection changes just the alpha byte, from 0x80 to 0xFF.
    EXPECT_EQ(lines[0].iColor, 0x20FF20FFu);
}

// ---------------------------------------------------------------------------------
// Reflectors and occluders

TEST_F(RendererEditionVolumeGizmo, AReflectorRectangleMatchesItsBoundingBox)
{
    Object* reflector = Create(Object::kTypeReflector);
    Place(reflector, Vector3(100, 200, 300));
    Scale(reflector, Vector3(2, 3, 4));
    const Object* camera = pCamera;
    EXPECT_TRUE(pManager->DrawReflectorObject(pCamera, reflector));
    std::vector<Line> lines = Lines();
    ASSERT_EQ(lines.size(), 4u);
    // The corners (+-2, +-3, 0) scaled again by the object's matrix.
    const Vector3 corners[4] = {{96, 191, 300}, {96, 209, 300}, {104, 209, 300}, {104, 191, 300}};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_TRUE(Near(lines[size_t(i)].vA, corners[i])) << i << " " << Text(lines[size_t(i)].vA);
        EXPECT_TRUE(Near(lines[size_t(i)].vB, corners[(i + 1) % 4])) << i << " " << Text(lines[size_t(i)].vB);
        EXPECT_EQ(lines[size_t(i)].iColor, 0x2020FF80u);
    }
    Box box;
    ASSERT_TRUE(reflector->GetReflectorAttributes()->ComputeBoundingBox(box));
    // The rectangle has no depth, so two opposite corners are the whole box: corner 0 is the
    // smallest in x and y, corner 2 the largest.
    EXPECT_TRUE(Near(box.min, corners[0]));
    EXPECT_TRUE(Near(box.max, corners[2]));

    pEdition->ToggleObjectSelection(reflector);
    // The gizmo draws the same rectangle when no camera is given.
    EXPECT_TRUE(pManager->DrawReflectorObject(nullptr, reflector));
    lines = Lines();
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[4].iColor, 0x2020FFFFu);
    EXPECT_EQ(camera, pCamera);
}

// The edges pass through the object's placement, and a triangle shares no edges with its
// neighbours: the count is three times the number of triangles.
TEST_F(RendererEditionVolumeGizmo, AnOccluderShowsThreeEdgesPerTriangle)
{
    Object* occluder = Create(Object::kTypeOccluder);
    ObjectOccluderAttributes* attributes = occluder->GetOccluderAttributes();
    // An occluder without triangles is no failure: the call answers true and queues nothing.
    EXPECT_TRUE(pManager->DrawOccluderObject(occluder));
    EXPECT_TRUE(Lines().empty());
    attributes->AddTriangle(Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0));
    attributes->AddTriangle(Vector3(0, 0, 1), Vector3(1, 1, 1), Vector3(0, 2, 1));
    attributes->ComputeLocalBoundingBox();
    Place(occluder, Vector3(5, 6, 7), 2.0f);
    // The placement by hand: scale by 2, then move. The corner (1, 0, 0) lands at (7, 6, 7).
    const auto map = [](const Vector3& v) { return Vector3(5, 6, 7) + v * 2.0f; };
    EXPECT_TRUE(pManager->DrawOccluderObject(occluder));
    std::vector<Line> lines = Lines();
    ASSERT_EQ(lines.size(), 6u);
    for (uint32_t t = 0; t < 2; ++t)
    {
        const ObjectOccluderAttributes::Triangle& triangle = attributes->GetTriangleAt(t);
        const Vector3 v0 = map(triangle.aCorners[0]), v1 = map(triangle.aCorners[1]), v2 = map(triangle.aCorners[2]);
        EXPECT_TRUE(Near(lines[t * 3].vA, v0) && Near(lines[t * 3].vB, v1)) << t;
        EXPECT_TRUE(Near(lines[t * 3 + 1].vA, v1) && Near(lines[t * 3 + 1].vB, v2)) << t;
        // The third edge runs from v0 to v2 and does not close the loop from v2 back to v0, so its
        // ends must be compared in this order.
        EXPECT_TRUE(Near(lines[t * 3 + 2].vA, v0) && Near(lines[t * 3 + 2].vB, v2)) << t;
    }
    for (const Line& line : lines)
        EXPECT_EQ(line.iColor, 0x640064FFu);
    pEdition->ToggleObjectSelection(occluder);
    EXPECT_TRUE(pManager->DrawOccluderObject(occluder));
    lines = Lines();
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[6].iColor, 0xFF00FFFFu);
}

// Checks on the picture that queued edges reach the screen and that the triangle is not filled.
TEST_F(RendererEditionVolumeGizmo, TheEditorPassDrawsTheOccluderEdges)
{
    Object* occluder = Create(Object::kTypeOccluder);
    occluder->GetOccluderAttributes()->AddTriangle(Vector3(-3, -3, 0), Vector3(3, -3, 0), Vector3(-3, 3, 0));
    occluder->GetOccluderAttributes()->ComputeLocalBoundingBox();
    Place(occluder, Vector3());
    occluder->UpdateBoundingBox();
    pEdition->ToggleObjectSelection(occluder);
    Quarrion::Tests::RGBAImage frame = Frame();
    // (0, -3, 0) is the middle of the bottom edge. (-1, -1, 0) lies inside, since the slanted edge
    // is the line x + y = 0; it is 2 units from the straight edges and about 1.4 from the slanted
    // one, clear of the counted square.
    const Vector3 onEdge = Project(Vector3(0, -3, 0)), inside = Project(Vector3(-1, -1, 0));
    // Being selected is not enough to show the edges: the occluder bit of the display filter has
    // to be set too.
    EXPECT_EQ(CountPurple(frame, int(onEdge.x), int(onEdge.y), 2), 0);
    pEdition->SetDisplayFilter(SceneEditionManager::kDisplayFilterOccluders);
    frame = Frame();
    EXPECT_GT(CountPurple(frame, int(onEdge.x), int(onEdge.y), 2), 0);
    EXPECT_EQ(CountPurple(frame, int(inside.x), int(inside.y), 2), 0);
}

// ---------------------------------------------------------------------------------
// The loops

struct LoopCase
{
    const char* sName;
    // The filter bit that lets the loop draw. The test sets it alone, then sets the other bits
    // without it.
    uint32_t iDisplayBit;
    // Selects both the kind of object to create and the manager's loop to call.
    uint32_t iType;
};

// Runs the same conditions through four loops. Each refusal is followed by undoing its cause, so
// that the next count of 0 can come only from the condition under test.
TEST_F(RendererEditionVolumeGizmo, TheLoopsSkipHiddenActiveOutOfViewAndFilteredObjects)
{
    const LoopCase cases[] = {
        {"sensor", SceneEditionManager::kDisplayFilterSensors, Object::kTypeSensor},
        {"occluder", SceneEditionManager::kDisplayFilterOccluders, Object::kTypeOccluder},
        {"reflector", SceneEditionManager::kDisplayFilterReflectors, Object::kTypeReflector},
        {"projector", SceneEditionManager::kDisplayFilterProjectors, Object::kTypeProjector},
    };
    for (const LoopCase& loop : cases)
    {
        SCOPED_TRACE(loop.sName);
        Object* object = Create(loop.iType);
        // Sensors and occluders need some content before their gizmo has lines: one box sensor
        // here, one triangle below. A reflector needs nothing, as its rectangle comes from its
        // placement.
        if (loop.iType == Object::kTypeSensor)
        {
            uint32_t index = 0;
            ASSERT_TRUE(object->GetSensorAttributes()->CreateSensor(index));
            object->GetSensorAttributes()->SetSensorShapeTypeAt(index, ObjectSensorAttributes::kShapeTypeBox);
            object->GetSensorAttributes()->SetSensorLocalBoxAt(index, Box(Vector3(-1, -1, -1), Vector3(1, 1, 1)));
        }
        if (loop.iType == Object::kTypeOccluder)
        {
            object->GetOccluderAttributes()->AddTriangle(Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0));
            object->GetOccluderAttributes()->ComputeLocalBoundingBox();
        }
        if (loop.iType == Object::kTypeProjector)
        {
            object->GetProjectorAttributes()->SetOrthographic(true);
            object->GetProjectorAttributes()->SetClipMax(2.0f);
        }
        Object* parent = Create(Object::kTypeDummy);
        Place(parent, Vector3());
        Place(object, Vector3(0.0f, 0.0f, -1.0f));
        object->UpdateBoundingBox();
        // Draws a blank frame, calls the loop directly and answers how many lines it queued. The
        // blank frame empties the queue and renews the frustum used for the view check. Passing
        // false leaves it out, for the case where the active camera has been replaced; the caller
        // then has to draw it earlier.
        const auto draw = [&](bool frame = true) {
            if (frame)
                EmptyFrame();
            switch (loop.iType)
            {
            case Object::kTypeSensor: EXPECT_TRUE(pManager->DrawSensorObjects(pScene)); break;
            case Object::kTypeOccluder: EXPECT_TRUE(pManager->DrawOccluderObjects(pScene)); break;
            case Object::kTypeReflector: EXPECT_TRUE(pManager->DrawReflectorObjects(pCamera, pScene)); break;
            default: EXPECT_TRUE(pManager->DrawProjectorObjects(pScene)); break;
            }
            return Lines().size();
        };
        // The lines of one object of each kind: 12 box edges, 3 triangle edges, 4 sides of a
        // rectangle, 16 frustum lines.
        const size_t shown = loop.iType == Object::kTypeSensor     ? 12
                             : loop.iType == Object::kTypeOccluder ? 3
                             : loop.iType == Object::kTypeReflector ? 4
                                                                    : 16;
        pEdition->SetDisplayFilter(loop.iDisplayBit);
        EXPECT_EQ(draw(), shown);
        // The display bit cleared.
        pEdition->SetDisplayFilter(Object::kTypeAny & ~loop.iDisplayBit);
        EXPECT_EQ(draw(), 0u);
        pEdition->SetDisplayFilter(loop.iDisplayBit);
        // Hidden.
        object->SetFlags(object->GetFlags() & ~Object::kFlagVisible);
        EXPECT_EQ(draw(), 0u);
        object->SetFlags(object->GetFlags() | Object::kFlagVisible);
        // Under a hidden parent, then a visible one.
        object->SetParent(parent, true);
        // The object's own visible flag stays set here, so the count of 0 shows that a hidden
        // parent hides its children as well.
        parent->SetFlags(parent->GetFlags() & ~Object::kFlagVisible);
        EXPECT_EQ(draw(), 0u);
        parent->SetFlags(parent->GetFlags() | Object::kFlagVisible);
        EXPECT_EQ(draw(), shown);
        object->SetParent(nullptr, true);
        // The active camera.
        EmptyFrame();
        // The blank frame is drawn just before, while pCamera is still active, because this object
        // is not a camera to draw a frame from. Then the loop is called without a new frame.
        pScene->SetActiveCamera(object);
        EXPECT_EQ(draw(false), 0u);
        // Has to be restored before the next draw, whose blank frame is rendered through the
        // active camera.
        pScene->SetActiveCamera(pCamera);
        // Behind the camera.
        Place(object, Vector3(0.0f, 0.0f, 100.0f));
        // The camera stands at z = 10 and looks towards -Z, so an object at z = 100 is behind it.
        object->UpdateBoundingBox();
        EXPECT_EQ(draw(), 0u);
    }
}

// The loop sets up lighting as a side effect. This test creates no reflector, so the values come
// from the loop itself and not from drawing an object.
TEST_F(RendererEditionVolumeGizmo, TheReflectorLoopSetsTheDefaultLightAndAmbient)
{
    EmptyFrame();
    // A reference to the device's own inputs, so the checks below see what the loop writes without
    // fetching them again.
    GFXDevice::InputDatas& inputs = pDevice->GetDrawInputs();
    inputs.oSceneAmbient = GFXColor(0x000000FF);
    EXPECT_TRUE(pManager->DrawReflectorObjects(pCamera, pScene));
    // Black was put in by hand as a marker. It is still there because the loop leaves the lighting
    // alone while reflectors are not shown.
    EXPECT_EQ(inputs.oSceneAmbient.GetRGBA(), 0x000000FFu);
    pEdition->SetDisplayFilter(SceneEditionManager::kDisplayFilterReflectors);
    EXPECT_TRUE(pManager->DrawReflectorObjects(pCamera, pScene));
    EXPECT_EQ(inputs.oSceneAmbient.GetRGBA(), 0x202030FFu);
    EXPECT_EQ(pManager->GetDefaultLight().eType, GFXLight::kLightTypeDirectional);
    // A missing scene is accepted and answered with true.
    EXPECT_TRUE(pManager->DrawReflectorObjects(pCamera, nullptr));
}

// ---------------------------------------------------------------------------------
// Sensors

TEST_F(RendererEditionVolumeGizmo, ABoxSensorQueuesTheEdgesOfItsScaledBox)
{
    Object* sensor = BoxSensor(Vector3(10, 20, 30), Box(Vector3(-1, -2, -3), Vector3(1, 2, 3)), false);
    Scale(sensor, Vector3(2, 3, 4));
    EXPECT_TRUE(pManager->DrawSensorObject(sensor));
    const std::vector<Line> lines = Lines();
    ASSERT_EQ(lines.size(), 12u);
    // The signs pick the low or high side in x, y and z. The local box is scaled about the
    // object's position: 10 -+ 1 * 2 gives 8 and 12, 20 -+ 2 * 3 gives 14 and 26, 30 -+ 3 * 4
    // gives 18 and 42.
    const auto corner = [](const char* signs) {
        return Vector3(signs[0] == '+' ? 12.0f : 8.0f, signs[1] == '+' ? 26.0f : 14.0f, signs[2] == '+' ? 42.0f : 18.0f);
    };
    // First the ring at low y, then the ring at high y, then the four edges that join them along
    // y.
    const char* const edges[12][2] = {{"---", "+--"}, {"+--", "+-+"}, {"+-+", "--+"}, {"--+", "---"},
                                      {"-+-", "++-"}, {"++-", "+++"}, {"+++", "-++"}, {"-++", "-+-"},
                                      {"---", "-+-"}, {"+--", "++-"}, {"+-+", "+++"}, {"--+", "-++"}};
    for (size_t i = 0; i < 12; ++i)
    {
        EXPECT_TRUE(Near(lines[i].vA, corner(edges[i][0]))) << i << " " << Text(lines[i].vA);
        EXPECT_TRUE(Near(lines[i].vB, corner(edges[i][1]))) << i << " " << Text(lines[i].vB);
        EXPECT_EQ(lines[i].iColor, 0xFF00FF80u);
    }
    // Not active, not selected: the purple material stays at 127.
    GFXMaterial* purple = pManager->GetInternalMaterial(RendererEditionManager::kMaterialFlatPurple);
    // The material is shared and keeps the opacity of the last drawing, so it can be read back
    // after the call: 127 for an unselected sensor, 255 for a selected one.
    EXPECT_EQ(purple->GetOpacity(), 127);
    pEdition->ToggleObjectSelection(sensor);
    EXPECT_TRUE(pManager->DrawSensorObject(sensor));
    // The queue now holds both drawings, 24 lines; the last line belongs to the selected one.
    EXPECT_EQ(Lines().back().iColor, 0xFF00FFFFu);
    EXPECT_EQ(purple->GetOpacity(), 255);
}

// The gizmo stops at the first sensor whose shape it does not know instead of skipping it: the
// known box behind it must not appear either.
TEST_F(RendererEditionVolumeGizmo, ASensorOfUnknownShapeStopsTheGizmo)
{
    Object* sensor = BoxSensor(Vector3(), Box(Vector3(-1, -1, -1), Vector3(1, 1, 1)), true);
    ObjectSensorAttributes* sensors = sensor->GetSensorAttributes();
    uint32_t index = 0;
    ASSERT_TRUE(sensors->CreateSensor(index));
    sensors->SetSensorShapeTypeAt(index, ObjectSensorAttributes::kShapeTypeBox);
    // The unknown one first: nothing at all.
    sensors->SetSensorShapeTypeAt(0, 9);
    // Created after the set-up, so it counts the gizmo's own draw calls. Both this count and the
    // queue are checked, because an active sensor is filled as well as outlined by queued lines.
    Quarrion::Tests::GLCallRecorder calls;
    EXPECT_FALSE(pManager->DrawSensorObject(sensor));
    EXPECT_EQ(DrawCalls(calls), 0u);
    EXPECT_TRUE(Lines().empty());
    // Without sensors: true.
    sensors->DestroyAllSensors();
    // Having no sensors is an empty success, unlike having one that cannot be drawn.
    EXPECT_TRUE(pManager->DrawSensorObject(sensor));
}

// Pixel checks on the fill of an active sensor, seen straight from the front so that the box's
// near face at z = 42 appears as a plain rectangle.
TEST_F(RendererEditionVolumeGizmo, AnActiveBoxSensorIsFilledAtAQuarterOpacity)
{
    Aim(Vector3(10.0f, 20.0f, 90.0f), Vector3(1.0f, 0.0f, 0.0f), 0.0f);
    Object* sensor = BoxSensor(Vector3(10, 20, 30), Box(Vector3(-1, -2, -3), Vector3(1, 2, 3)), true);
    Scale(sensor, Vector3(2, 3, 4));
    pEdition->SetDisplayFilter(SceneEditionManager::kDisplayFilterSensors);
    Quarrion::Tests::RGBAImage frame = Frame();
    // Flat purple 0x800080 shows as 0xFF00FF; at opacity 63 over black, once (the back
    // faces are culled).
    const uint32_t level = (0xFF * 63 + 127) / 255;
    // The level is (255 * 63 + 127) / 255 = 63 in whole numbers, the added 127 rounding to
    // nearest. The expected pixel is therefore 0x3F003F; drawing the back faces too would make it
    // brighter.
    const uint32_t fill = level << 16 | level;
    EXPECT_EQ(Around(frame, Vector3(10.0f, 20.0f, 42.0f), fill, 1, 4), 9);
    // The box spans x 8 to 12 and y 14 to 26.
    EXPECT_EQ(Around(frame, Vector3(11.6f, 25.4f, 42.0f), fill, 1, 4), 9);
    // Half a unit outside the box, with no tolerance: these pixels must be pure black, so the fill
    // ends at the scaled box's sides.
    EXPECT_EQ(Around(frame, Vector3(12.5f, 20.0f, 42.0f), 0x000000, 1, 0), 9);
    EXPECT_EQ(Around(frame, Vector3(10.0f, 26.5f, 42.0f), 0x000000, 1, 0), 9);
    // The fill was drawn at opacity 63, yet after the frame the shared material stands at 255
    // again. A leftover value would show in whatever uses this material next.
    EXPECT_EQ(pManager->GetInternalMaterial(RendererEditionManager::kMaterialFlatPurple)->GetOpacity(), 255);

    // Not active: only the edges.
    sensor->GetSensorAttributes()->SetSensorActiveAt(0, false);
    frame = Frame();
    // The centre of the near face is far from the edges on the picture, so black here means that
    // there is no fill.
    EXPECT_EQ(Around(frame, Vector3(10.0f, 20.0f, 42.0f), 0x000000, 1, 0), 9);
}

// The circles of a sphere sensor follow the object's position and scale but not its rotation, so
// the picture must be the same before and after a turn.
TEST_F(RendererEditionVolumeGizmo, ASphereSensorKeepsWorldCirclesWhenTheObjectTurns)
{
    Aim(Vector3(0.0f, 0.0f, 60.0f), Vector3(1.0f, 0.0f, 0.0f), 0.0f);
    Object* object = Create(Object::kTypeSensor);
    ObjectSensorAttributes* sensors = object->GetSensorAttributes();
    uint32_t index = 0;
    ASSERT_TRUE(sensors->CreateSensor(index));
    // No shape type is set, so the test relies on a new sensor being a sphere.
    sensors->SetSensorLocalSphereAt(index, Sphere(Vector3(), 4.0f));
    sensors->SetSensorActiveAt(index, false);
    Place(object, Vector3(), 3.0f);
    object->UpdateBoundingBox();
    ASSERT_FLOAT_EQ(sensors->GetSensorSphereAt(0).radius, 12.0f);
    pEdition->SetDisplayFilter(SceneEditionManager::kDisplayFilterSensors);
    pEdition->ToggleObjectSelection(object);
    // About 8.49, so (d, d, 0) lies on the circle of radius 12 at 45 degrees. The circles in the
    // other two planes are seen edge-on, as lines along the x and y axes, and do not reach these
    // points.
    const float d = 12.0f * std::sqrt(0.5f);
    const auto ring = [&](const Quarrion::Tests::RGBAImage& frame) {
        return CountPurple(frame, int(Project(Vector3(d, d, 0)).x), int(Project(Vector3(d, d, 0)).y), 2) +
               CountPurple(frame, int(Project(Vector3(-d, d, 0)).x), int(Project(Vector3(-d, d, 0)).y), 2);
    };
    const auto inside = [&](const Quarrion::Tests::RGBAImage& frame) {
        // (5, 5, 0) is about 7.07 from the centre: inside the circle and away from both axes.
        // Purple here would mean a filled sphere or a tilted circle.
        return CountPurple(frame, int(Project(Vector3(5, 5, 0)).x), int(Project(Vector3(5, 5, 0)).y), 2);
    };
    Quarrion::Tests::RGBAImage frame = Frame();
    const int before = ring(frame);
    EXPECT_GT(before, 0);
    EXPECT_EQ(inside(frame), 0);
    Turn(object, Vector3(1.0f, 0.0f, 0.0f), 1.0f);
    frame = Frame();
    // If the circles turned by 1 radian about X, the front circle would shrink in height by
    // cos(1), about 0.54. At x = 8.49 it would pass near y = 4.6 and miss the counted squares.
    EXPECT_EQ(ring(frame), before);
    EXPECT_EQ(inside(frame), 0);
}

TEST_F(RendererEditionVolumeGizmo, ACylinderSensorSpansTheObjectsZScale)
{
    // Seen from the side, 30 units away along x: the camera turned a quarter about Y,
    // placed on the side its view axis comes from.
    Aim(Vector3(40.0f, 20.0f, 30.0f), Vector3(0.0f, 1.0f, 0.0f), 1.5707964f);
    // The first aim only serves to read this axis. The camera looks along its own -Z, so stepping
    // 30 units along +Z from the sensor puts the sensor in the middle of the view, whichever sign
    // the turn gives.
    const Vector3 back = pCamera->GetTransform().GetZAxis(Transform::kGlobalSpace);
    ASSERT_NEAR(std::fabs(back.x), 1.0f, 1e-5f);
    Aim(Vector3(10.0f, 20.0f, 30.0f) + back * 30.0f, Vector3(0.0f, 1.0f, 0.0f), 1.5707964f);
    Object* object = Create(Object::kTypeSensor);
    ObjectSensorAttributes* sensors = object->GetSensorAttributes();
    uint32_t index = 0;
    ASSERT_TRUE(sensors->CreateSensor(index));
    sensors->SetSensorShapeTypeAt(index, ObjectSensorAttributes::kShapeTypeCylinder);
    Place(object, Vector3(10, 20, 30));
    Scale(object, Vector3(2, 3, 4));
    // The axis runs along z, half of the z scale to each side of the object: 30 - 4 / 2 = 28 and
    // 30 + 4 / 2 = 32.
    const Cylinder cylinder = sensors->GetSensorCylinderAt(0);
    ASSERT_TRUE(Near(cylinder.start, Vector3(10, 20, 28)));
    ASSERT_TRUE(Near(cylinder.end, Vector3(10, 20, 32)));
    pEdition->SetDisplayFilter(SceneEditionManager::kDisplayFilterSensors);
    const Quarrion::Tests::RGBAImage frame = Frame();
    const auto purple = [&](const Vector3& point) {
        const Vector3 p = Project(point);
        return CountPurple(frame, int(p.x), int(p.y), 1);
    };
    // The points come in pairs just inside and just outside the shape. Along z the ends at 28 and
    // 32 are bracketed by 28.4 and 27.5, and by 31.6 and 32.5; along y the side lies between 1.6
    // and 2.5 units from the axis.
    EXPECT_GT(purple(Vector3(10.0f, 20.0f, 31.6f)), 0);
    EXPECT_GT(purple(Vector3(10.0f, 20.0f, 28.4f)), 0);
    EXPECT_GT(purple(Vector3(10.0f, 21.6f, 30.0f)), 0);
    EXPECT_EQ(purple(Vector3(10.0f, 20.0f, 32.5f)), 0);
    EXPECT_EQ(purple(Vector3(10.0f, 20.0f, 27.5f)), 0);
    EXPECT_EQ(purple(Vector3(10.0f, 22.5f, 30.0f)), 0);
    EXPECT_EQ(pManager->GetInternalMaterial(RendererEditionManager::kMaterialFlatPurple)->GetOpacity(), 255);
}

// ---------------------------------------------------------------------------------
// Rigid bodies

TEST_F(RendererEditionVolumeGizmo, TheBodyFollowsThePlacementButNotTheScale)
{
    Object* object = Create(Object::kTypeDummy);
    ASSERT_TRUE(object->CreateDYNController());
    DYNController* dynamics = object->GetDYNController();
    Place(object, Vector3(10, 20, 30));
    Scale(object, Vector3(2, 3, 4));
    // No body: nothing.
    EXPECT_TRUE(pManager->DrawObjectRigidBody(object));
    EXPECT_EQ(pManager->Get3DQueryQueue().GetCount(), 0u);

    dynamics->CreateSphereBody(2.0f);
    dynamics->SetBodyOffset(Vector3(0.25f, 0.5f, 0.75f));
    EXPECT_TRUE(pManager->DrawObjectRigidBody(object));
    std::vector<const Query*> spheres = Spheres();
    ASSERT_EQ(spheres.size(), 1u);
    // Neither the radius nor the offset takes the object's scale of (2, 3, 4): the centre's x is
    // 10 + 0.25, where a scaled offset would give 10.5.
    EXPECT_FLOAT_EQ(spheres[0]->oRound.fRadius, 2.0f);
    EXPECT_TRUE(Near(spheres[0]->oRound.vCentre, Vector3(10.25f, 20.5f, 30.75f))) << Text(spheres[0]->oRound.vCentre);
    // Green marks a body that is not idle, red an idle one. A sphere body has alpha 0x88, while
    // the lines of a box body further down are opaque.
    EXPECT_EQ(spheres[0]->oColor.GetRGBA(), 0x40FF4088u);
    // Turned a quarter about Z: the offset turns too.
    Turn(object, Vector3(0.0f, 0.0f, 1.0f), 1.5707964f);
    dynamics->SetIdle(true);
    EmptyFrame();
    EXPECT_TRUE(pManager->DrawObjectRigidBody(object));
    spheres = Spheres();
    ASSERT_EQ(spheres.size(), 1u);
    const Transform& turned = object->GetTransform();
    // The offset is laid along the object's turned axes, so the expectation holds for either sense
    // of rotation.
    const Vector3 centre = Vector3(10, 20, 30) + turned.GetXAxis(Transform::kGlobalSpace) * 0.25f +
                           turned.GetYAxis(Transform::kGlobalSpace) * 0.5f +
                           turned.GetZAxis(Transform::kGlobalSpace) * 0.75f;
    // After a quarter turn about Z the X axis lies along world Y. A length of 1 also shows that
    // the axis carries no scale, which the sum above depends on.
    ASSERT_NEAR(std::fabs(turned.GetXAxis(Transform::kGlobalSpace).y), 1.0f, 1e-6f);
    EXPECT_TRUE(Near(spheres[0]->oRound.vCentre, centre)) << Text(spheres[0]->oRound.vCentre);
    EXPECT_EQ(spheres[0]->oColor.GetRGBA(), 0xFF404088u);

    // A box body: its twelve edges, unscaled.
    Turn(object, Vector3(0.0f, 0.0f, 1.0f), 0.0f);
    // The size is given as full side lengths. With the offset the centre is (11, 20, 30), so the
    // box spans x 10 to 12, y 18 to 22 and z 27 to 33. The body is still idle from the step
    // before, hence the red lines.
    dynamics->CreateBoxBody(Vector3(2, 4, 6));
    dynamics->SetBodyOffset(Vector3(1, 0, 0));
    EmptyFrame();
    EXPECT_TRUE(pManager->DrawObjectRigidBody(object));
    std::vector<Line> lines = Lines();
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_TRUE(Near(lines[0].vA, Vector3(10, 18, 27))) << Text(lines[0].vA);
    EXPECT_TRUE(Near(lines[0].vB, Vector3(12, 18, 27))) << Text(lines[0].vB);
    // The edges come in the same order as those of a box sensor, where the sixth edge ends at the
    // corner with the highest x, y and z.
    EXPECT_TRUE(Near(lines[5].vB, Vector3(12, 22, 33))) << Text(lines[5].vB);
    EXPECT_EQ(lines[0].iColor, 0xFF4040FFu);
    dynamics->SetIdle(false);
    EmptyFrame();
    EXPECT_TRUE(pManager->DrawObjectRigidBody(object));
    EXPECT_EQ(Lines()[0].iColor, 0x40FF40FFu);
}

// Joints of three kinds are created out of ID order, to show that the queue is sorted by ID and
// that a kind without a gizmo adds nothing.
TEST_F(RendererEditionVolumeGizmo, JointsShowTheirAnchorsAndAxes)
{
    // A shape spanning (0, 0, 0)-(2, 4, 4): a bounding box of diagonal 6.
    Object* object = Shape({{Vector3(0, 0, 0), Vector3(2, 0, 0), Vector3(2, 4, 4)}}, {nullptr}, Vector3());
    // The square root of 4 + 16 + 16. It is pinned down because the expected anchor radius of 0.15
    // is a fortieth of this diagonal.
    ASSERT_NEAR((object->GetBoundingBox().max - object->GetBoundingBox().min).GetLength(), 6.0f, 1e-5f);
    Object* other = Create(Object::kTypeDummy);
    Place(other, Vector3(5, 5, 5));
    ASSERT_TRUE(object->CreateDYNController());
    DYNController* dynamics = object->GetDYNController();
    dynamics->CreateSphereBody(0.5f);
    ASSERT_TRUE(dynamics->CreateHinge2Joint(7, nullptr));
    dynamics->SetHinge2JointAnchor(7, Vector3(1, 1, 1));
    dynamics->SetHinge2JointAxis1(7, Vector3(0, 1, 0));
    dynamics->SetHinge2JointAxis2(7, Vector3(2, 0, 0));
    ASSERT_TRUE(dynamics->CreateBallJoint(3, other));
    dynamics->SetBallJointAnchor(3, Vector3(0, 0, 2));
    ASSERT_TRUE(dynamics->CreateHingeJoint(9, nullptr));
    EXPECT_TRUE(pManager->DrawObjectRigidBody(object));

    // The body sphere, then the joints by ID: the ball (3), the hinge-2 (7); the hinge
    // (9) shows nothing.
    const Array<Query>& queue = pManager->Get3DQueryQueue();
    // One sphere for the body, two lines for the ball joint, one sphere and two lines for the
    // hinge-2 joint: 1 + 2 + 3 = 6.
    ASSERT_EQ(queue.GetCount(), 6u);
    EXPECT_EQ(queue[0].iKind, uint32_t(Query::k3DSphere));
    EXPECT_EQ(queue[1].iKind, uint32_t(Query::k3DLine));
    // The ball joint is drawn as a path from the object to the anchor and on to the other object.
    EXPECT_TRUE(Near(queue[1].oSegment.vA, Vector3(0, 0, 0)));
    EXPECT_TRUE(Near(queue[1].oSegment.vB, Vector3(0, 0, 2)));
    EXPECT_TRUE(Near(queue[2].oSegment.vA, Vector3(0, 0, 2)));
    EXPECT_TRUE(Near(queue[2].oSegment.vB, Vector3(5, 5, 5)));
    EXPECT_EQ(queue[3].iKind, uint32_t(Query::k3DSphere));
    EXPECT_TRUE(Near(queue[3].oRound.vCentre, Vector3(1, 1, 1)));
    EXPECT_NEAR(queue[3].oRound.fRadius, 0.15f, 1e-6f);
    EXPECT_TRUE(Near(queue[4].oSegment.vA, Vector3(1, 1, 1)));
    // The axes start at the anchor and keep the length they were given: axis 1 is one unit long,
    // and axis 2, set as (2, 0, 0), reaches from x = 1 to x = 3.
    EXPECT_TRUE(Near(queue[4].oSegment.vB, Vector3(1, 2, 1))) << Text(queue[4].oSegment.vB);
    EXPECT_TRUE(Near(queue[5].oSegment.vB, Vector3(3, 1, 1))) << Text(queue[5].oSegment.vB);
    // Starts at 1 because entry 0 is the body's sphere, which has the lower alpha.
    for (uint32_t i = 1; i < 6; ++i)
        EXPECT_EQ(queue[i].oColor.GetRGBA(), 0x40FF40FFu) << i;

    // Without a controller: nothing.
    EmptyFrame();
    EXPECT_TRUE(pManager->DrawObjectRigidBody(other));
    EXPECT_EQ(pManager->Get3DQueryQueue().GetCount(), 0u);
}

// ---------------------------------------------------------------------------------
// Skeletons

class RendererEditionSkeletonGizmo : public RendererEditionVolumeGizmo
{
protected:
    // A skeleton Root > "" (an unnamed joint one unit above) on a shape at position.
    Object* Skinned(const Vector3& position)
    {
        ResourceFactory* factory = oKernel.GetResourceFactory();
        auto* skeleton = static_cast<GFXSkeleton*>(factory->CreateTemporaryResource(Resource::kTypeSkeleton));
        EXPECT_NE(skeleton, nullptr);
        aResources.push_back(skeleton);
        // A parent is named by the CRC-32 of its name, so the second joint finds its parent
        // through "Root", and the root itself passes kNoParent.
        EXPECT_TRUE(skeleton->AddJoint(String("Root"), Vector3(0, 0, 0), Quaternion(), GFXSkeleton::kNoParent));
        EXPECT_TRUE(skeleton->AddJoint(String(""), Vector3(0, 1, 0), Quaternion(), Crc32::Compute("Root")));
        // Comes after both joints are in, so that the absolute placement covers the whole chain.
        skeleton->ComputeAbsoluteValues();
        GFXMesh* mesh = new GFXMesh();
        aResources.push_back(mesh);
        EXPECT_TRUE(Quarrion::Tests::AddMeshSubset(*mesh, FacingQuad(-0.5f, -0.5f, 0.5f, 0.5f)));
        mesh->GetSubset(0)->ComputeBoundingBox();
        mesh->ComputeBoundingVolumes();
        // The skeleton has to be on the mesh before the mesh instance is created: the instance is
        // expected to have its skinning data as soon as it exists.
        mesh->SetSkeleton(skeleton);
        Object* object = Create(Object::kTypeShape);
        EXPECT_TRUE(object->GetShapeAttributes()->CreateMeshInstance(mesh));
        EXPECT_NE(object->GetShapeAttributes()->GetMeshInstance()->GetSkinningData(), nullptr);
        Place(object, position);
        object->UpdateBoundingBox();
        // The root's index is looked up rather than assumed. With exactly two joints, at indices 0
        // and 1, the other one is 1 - iRoot.
        iRoot = skeleton->FindJointIndex(Crc32::Compute("Root"));
        iTip = 1 - iRoot;
        return object;
    }
    // Joint indices of the last skeleton built. Skinned sets them, so they mean nothing before it
    // has been called.
    uint32_t iRoot = 0;
    uint32_t iTip = 1;
};

// Goes through the filter bits one at a time and then through the cases where the view decides.
// Bones and axes go to the 3D queue and names to the 2D queue, so both are checked after each
// drawing.
TEST_F(RendererEditionSkeletonGizmo, BonesNamesAndAxesFollowTheDisplayFilter)
{
    Object* object = Skinned(Vector3(1, 2, 0));
    EmptyFrame();
    // Bones only: one line from the tip to its parent (shapes shown, or the skinned
    // shape counts as hidden).
    pEdition->SetDisplayFilter(SceneEditionManager::kDisplayFilterShapes |
                               SceneEditionManager::kDisplayFilterSkeletonBones);
    EXPECT_TRUE(pManager->DrawObjectSkeleton(object));
    std::vector<Line> lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    // The tip is one unit above the root, which stands at the object's position (1, 2, 0). The
    // root has no parent and so adds no line of its own.
    EXPECT_TRUE(Near(lines[0].vA, Vector3(1, 3, 0))) << Text(lines[0].vA);
    EXPECT_TRUE(Near(lines[0].vB, Vector3(1, 2, 0))) << Text(lines[0].vB);
    EXPECT_EQ(lines[0].iColor, 0xFF00FFFFu);
    EXPECT_EQ(pManager->Get2DQueryQueue().GetCount(), 0u);

    // Names only: a text and three axes per joint, no bone.
    EmptyFrame();
    pEdition->SetDisplayFilter(SceneEditionManager::kDisplayFilterShapes |
                               SceneEditionManager::kDisplayFilterSkeletonJointNames);
    EXPECT_TRUE(pManager->DrawObjectSkeleton(object));
    lines = Lines();
    ASSERT_EQ(lines.size(), 6u);
    const Array<Query>& texts = pManager->Get2DQueryQueue();
    ASSERT_EQ(texts.GetCount(), 2u);
    // Texts are queued in joint order, so a joint's index is also its place in the queue.
    const Query& root = texts[iRoot];
    const Query& tip = texts[iTip];
    EXPECT_EQ(root.iKind, uint32_t(Query::k2DText));
    EXPECT_STREQ(root.oLabel.pText, "Root");
    EXPECT_STREQ(tip.oLabel.pText, "");
    EXPECT_FLOAT_EQ(root.oLabel.fSize, 0.03f);
    EXPECT_EQ(root.oColor.GetRGBA(), 0xFFFFFFFFu);
    const Vector3 projected =
        pCamera->GetCameraAttributes()->GetViewProjectionMatrix().TransformVector44(Vector3(1, 2, 0));
    EXPECT_FLOAT_EQ(root.oLabel.vPosition.x, projected.x);
    EXPECT_FLOAT_EQ(root.oLabel.vPosition.y, projected.y);
    // The axes: red X, green Y, blue Z, each as long as 0.1 of the screen at the joint.
    const float length = 0.1f * pCamera->GetCameraAttributes()->GetDoubleTangent() *
                         (Vector3(0, 0, 10) - Vector3(1, 2, 0)).GetLength();
    // The camera is at (0, 0, 10), so the distance in the length above is the root of 1 + 4 + 100,
    // about 10.25. As the length grows with this distance, the axes keep the same size on the
    // screen.
    const uint32_t colors[3] = {0xFF0000FF, 0x00FF00FF, 0x0000FFFF};
    const Vector3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (uint32_t a = 0; a < 3; ++a)
    {
        // Each joint has three lines in a row, X, Y and Z, so the root's axes start at iRoot * 3.
        const Line& line = lines[iRoot * 3 + a];
        EXPECT_TRUE(Near(line.vA, Vector3(1, 2, 0))) << a;
        EXPECT_TRUE(Near(line.vB, Vector3(1, 2, 0) + axes[a] * length, 1e-3f)) << a << " " << Text(line.vB);
        EXPECT_EQ(line.iColor, colors[a]);
    }

    // Outside the camera's view: bones still, names and axes not.
    Place(object, Vector3(0, 0, 50));
    // At z = 50 the object is behind the camera. Both bits are set, so the one line left is the
    // bone, and names and axes are missing because of the view and not the filter.
    pEdition->SetDisplayFilter(SceneEditionManager::kDisplayFilterShapes |
                               SceneEditionManager::kDisplayFilterSkeletonBones |
                               SceneEditionManager::kDisplayFilterSkeletonJointNames);
    EmptyFrame();
    EXPECT_TRUE(pManager->DrawObjectSkeleton(object));
    EXPECT_EQ(Lines().size(), 1u);
    EXPECT_EQ(pManager->Get2DQueryQueue().GetCount(), 0u);

    // No active camera: bones only.
    Place(object, Vector3(1, 2, 0));
    EmptyFrame();
    // Taken away only after the blank frame, which still needs a camera, and given back right
    // after the call under test.
    pScene->SetActiveCamera(nullptr);
    EXPECT_TRUE(pManager->DrawObjectSkeleton(object));
    pScene->SetActiveCamera(pCamera);
    EXPECT_EQ(Lines().size(), 1u);
    EXPECT_EQ(pManager->Get2DQueryQueue().GetCount(), 0u);
}

// Separates a shape that cannot show a skeleton, answered with false, from objects for which there
// is simply nothing to do, answered with true.
TEST_F(RendererEditionSkeletonGizmo, AShapeWithoutSkinningAnswersFalse)
{
    pEdition->SetDisplayFilter(SceneEditionManager::kDisplayFilterShapes |
                               SceneEditionManager::kDisplayFilterSkeletonBones);
    Object* plain = Shape({FacingQuad(-0.5f, -0.5f, 0.5f, 0.5f)}, {nullptr}, Vector3());
    EmptyFrame();
    // The shape bit is set and the shape is visible, so it is the lack of skinning data that gives
    // false. Other kinds of object and a null pointer give true.
    EXPECT_FALSE(pManager->DrawObjectSkeleton(plain));
    Object* dummy = Create(Object::kTypeDummy);
    Place(dummy, Vector3());
    EXPECT_TRUE(pManager->DrawObjectSkeleton(dummy));
    EXPECT_TRUE(pManager->DrawObjectSkeleton(nullptr));
    // A hidden skinned shape: nothing, true.
    Object* skinned = Skinned(Vector3());
    skinned->SetFlags(skinned->GetFlags() & ~Object::kFlagVisible);
    EXPECT_TRUE(pManager->DrawObjectSkeleton(skinned));
    EXPECT_EQ(pManager->Get3DQueryQueue().GetCount(), 0u);
    // The same object is shown again as a counter-check: the single bone line appears, so the
    // empty queue before came from the visible flag.
    skinned->SetFlags(skinned->GetFlags() | Object::kFlagVisible);
    EXPECT_TRUE(pManager->DrawObjectSkeleton(skinned));
    EXPECT_EQ(pManager->Get3DQueryQueue().GetCount(), 1u);
    // The skinning data is left unlocked.
    EXPECT_EQ(skinned->GetShapeAttributes()->GetMeshInstance()->GetSkinningData()->GetLockMode(),
              GFXSkinningData::kLockModeNone);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
