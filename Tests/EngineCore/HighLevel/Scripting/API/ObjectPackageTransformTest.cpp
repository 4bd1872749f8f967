// The transform rows of the object package against an independent model built with
// GLM from the stated formulas: a node maps a point p to t + conj(q) (s * p) q (the
// vector turned by the conjugate of its stored quaternion), a child's global matrix
// is its parent's times its own, and rotations compose as Hamilton products.
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "ScriptPackageFixture.h"

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

// Compares the translations, rotations, axes and bounding volumes that Lua reads from real objects
// with values worked out separately in GLM. A test sets transforms through C++ or a chunk, Triple
// turns a call's three results into floats by way of text, and ExpectNear compares them with the
// expected vector. The random chains build a matrix and a rotation product next to the object
// hierarchy and check the leaf against both. The other tests fix single cases, and within one of
// them the chunks build on the state left by the chunks before.
constexpr float kTolerance = 2e-3f;

// One level of a chain as the reference model sees it. The same numbers are given to the engine's
// transform, so a difference in the results comes from how they are combined.
struct Node
{
    glm::vec3 vTranslation;
    glm::quat qRotation; // the stored quaternion (w, x, y, z in GLM's order)
    glm::vec3 vScale;
};

// The rightmost factor acts first: scale, then the conjugate rotation, then translation. With
// scale 2, no rotation and translation (1, 0, 0), the point (1, 0, 0) goes to (3, 0, 0); with the
// order reversed it would go to (4, 0, 0).
glm::mat4 LocalMatrix(const Node& node)
{
    return glm::translate(glm::mat4(1.0f), node.vTranslation) * glm::mat4_cast(glm::conjugate(node.qRotation)) *
           glm::scale(glm::mat4(1.0f), node.vScale);
}

class ObjectTransforms : public ScriptPackageFixture
{
protected:
    // The numbers of a chunk's "result" list "a,b,c".
    std::vector<float> Numbers(const std::string& chunk)
    {
        // An empty result gives an empty list, which ExpectNear then reports as a wrong size. A
        // piece that is no number makes std::stof throw, which fails the test at once.
        std::string text = Run(chunk);
        std::vector<float> values;
        std::stringstream stream(text);
        std::string item;
        while (std::getline(stream, item, ','))
            values.push_back(std::stof(item));
        return values;
    }
    std::vector<float> Triple(const std::string& call)
    {
        // The three return values must be caught in locals before they are joined, because a call
        // in the middle of a Lua expression is cut down to its first value.
        return Numbers("local x, y, z = " + call + " result = x .. ',' .. y .. ',' .. z");
    }
    static void ExpectNear(const std::vector<float>& actual, const glm::vec3& expected, const std::string& what,
                           float tolerance = kTolerance)
    {
        // Ends only this helper, not the calling test, and keeps the loop below from reading past
        // a short list.
        ASSERT_EQ(actual.size(), 3u) << what;
        // The tolerance is absolute for small values and relative above 1: an expected 0.5 allows
        // 0.002 of error, an expected 10 allows 0.02.
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(actual[size_t(i)], expected[i], tolerance * std::max(1.0f, std::fabs(expected[i])))
                << what << " component " << i;
    }
    Object* NamedObject(const char* name)
    {
        Object* object = NewObject();
        SetHandle(name, AIStack::kHandleKindObject, object);
        return object;
    }
    static std::string Vec(const glm::vec3& v)
    {
        // Nine significant digits bring a float back unchanged from text, so Lua gets the same
        // point the model uses. Three such numbers with their separators fit well into the buffer.
        char text[96];
        std::snprintf(text, sizeof(text), "%.9g, %.9g, %.9g", double(v.x), double(v.y), double(v.z));
        return text;
    }
};

TEST_F(ObjectTransforms, RandomChainsAgreeWithTheMatrixModel)
{
    // The fixed seed repeats the same chains in each run, so a failure can be reproduced. Adding
    // or removing a draw shifts the values that come after it.
    std::mt19937 random(79);
    std::uniform_real_distribution<float> coordinate(-5.0f, 5.0f);
    // Kept away from zero, because the way from global back to local space needs matrices that can
    // be inverted.
    std::uniform_real_distribution<float> scale(0.5f, 2.0f);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int chain = 0; chain < 8; ++chain)
    {
        // The depth runs through 1, 2, 3, 4 and then again, so the chains include objects without
        // a parent as well as ones with three ancestors.
        const int depth = 1 + chain % 4;
        std::vector<Node> nodes;
        std::vector<Object*> objects;
        // Matrix and rotation are accumulated separately: with uneven scales down a chain, the
        // rotation can no longer be read cleanly out of the matrix.
        glm::mat4 global(1.0f);
        glm::quat globalRotation(1, 0, 0, 0);
        for (int level = 0; level < depth; ++level)
        {
            // Odd chains scale evenly and even chains scale each axis by itself, so both kinds
            // occur. The quaternion is normalized because its conjugate equals its inverse only at
            // unit length.
            Node node{{coordinate(random), coordinate(random), coordinate(random)},
                      glm::normalize(glm::quat(unit(random), unit(random), unit(random), unit(random))),
                      chain % 2 ? glm::vec3(scale(random)) : glm::vec3(scale(random), scale(random), scale(random))};
            Object* object = NewObject();
            if (!objects.empty())
            {
                // Passes if the group was created now or was there already; the next line needs
                // the attributes in either case.
                ASSERT_TRUE(objects.back()->CreateAttributes(Object::kTypeGroup) || objects.back()->GetGroupAttributes());
                ASSERT_TRUE(objects.back()->GetGroupAttributes()->AddSubObject(object, false));
            }
            Transform& transform = object->GetTransform();
            // Given in parent space, so the values are this node's own, whatever hangs above it.
            transform.SetTranslation(Vector3(node.vTranslation.x, node.vTranslation.y, node.vTranslation.z),
                                     Transform::kParentSpace);
            // The engine's constructor takes x, y, z, w while GLM's takes w first. Passing them in
            // the wrong order would still compile and give another rotation.
            transform.SetRotation(Quaternion(node.qRotation.x, node.qRotation.y, node.qRotation.z, node.qRotation.w),
                                  Transform::kParentSpace);
            transform.SetScale(Vector3(node.vScale.x, node.vScale.y, node.vScale.z));
            // The parent's product stands on the left, so a point goes through the leaf's own
            // matrix first and through the root's last.
            global = global * LocalMatrix(node);
            // Hamilton products, child first: the stored rotation turns by its conjugate.
            globalRotation = node.qRotation * globalRotation;
            nodes.push_back(node);
            objects.push_back(object);
        }
        // The last object made is the deepest one, and the matrices built above describe exactly
        // this one.
        SetHandle("leaf", AIStack::kHandleKindObject, objects.back());
        const std::string label = "chain " + std::to_string(chain);
        const glm::vec3 point(unit(random) * 3, unit(random) * 3, unit(random) * 3);
        // The image of the origin is the translation column of the product, so this checks that
        // the ancestors' scales and rotations act on the offsets below them.
        ExpectNear(Triple("object.getTranslation ( leaf, object.kGlobalSpace )"), glm::vec3(global * glm::vec4(0, 0, 0, 1)),
                   label + " translation");
        ExpectNear(Triple("object.transformPoint ( leaf, " + Vec(point) + ", object.kLocalSpace, object.kGlobalSpace )"),
                   glm::vec3(global * glm::vec4(point, 1)), label + " point");
        // And back.
        const glm::vec3 world = glm::vec3(global * glm::vec4(point, 1));
        // Going back divides by the scales and adds rounding error, hence the wider tolerance.
        ExpectNear(Triple("object.transformPoint ( leaf, " + Vec(world) + ", object.kGlobalSpace, object.kLocalSpace )"),
                   point, label + " point back", 5e-3f);
        // Axes carry the rotations alone.
        const glm::quat turn = glm::conjugate(globalRotation);
        ExpectNear(Triple("object.getXAxis ( leaf, object.kGlobalSpace )"), turn * glm::vec3(1, 0, 0), label + " X axis");
        // The direction is the negated Z axis, so an object without rotation looks along -Z.
        ExpectNear(Triple("object.getDirection ( leaf, object.kGlobalSpace )"), -(turn * glm::vec3(0, 0, 1)),
                   label + " direction");
        // A direction there and back again is itself.
        ExpectNear(Triple("object.transformVector ( leaf, " + Vec(point) + ", object.kLocalSpace, object.kParentSpace )"),
                   glm::conjugate(nodes.back().qRotation) * point, label + " vector to the parent");
        // Vectors take part in the rotations only. Neither the scales nor the translations of the
        // chain enter the expected value, unlike for points.
        ExpectNear(Triple("object.transformVector ( leaf, " + Vec(point) + ", object.kLocalSpace, object.kGlobalSpace )"),
                   turn * point, label + " vector to the world");
        // The first call's results go straight into the second as Lua numbers, so nothing is lost
        // to text in between.
        ExpectNear(Numbers("local x, y, z = object.transformVector ( leaf, " + Vec(point) +
                           ", object.kLocalSpace, object.kGlobalSpace ) "
                           "x, y, z = object.transformVector ( leaf, x, y, z, object.kGlobalSpace, object.kLocalSpace ) "
                           "result = x .. ',' .. y .. ',' .. z"),
                   point, label + " vector round trip");
        // Setting the global translation places the leaf there.
        Run("object.setTranslation ( leaf, 1, -2, 3, object.kGlobalSpace )");
        // Reading the position back shows that the setter converted it through the ancestors.
        // Stored unconverted, it would come back moved by them in the deeper chains.
        ExpectNear(Triple("object.getTranslation ( leaf, object.kGlobalSpace )"), glm::vec3(1, -2, 3),
                   label + " set global");
    }
}

TEST_F(ObjectTransforms, TranslationInheritedAloneAddsTheParentsPosition)
{
    Object* parent = NamedObject("parent");
    Object* child = NamedObject("child");
    ASSERT_TRUE(parent->CreateAttributes(Object::kTypeGroup));
    ASSERT_TRUE(parent->GetGroupAttributes()->AddSubObject(child, false));
    // Replaces the flags, so rotation and scale are no longer inherited. The dirty bit is passed
    // along because otherwise the replacement would clear it and an old global result could be
    // kept.
    child->GetTransform().SetFlags(Transform::kInheritTranslation | Transform::kDirty);
    // The parent's quarter turn and its scale of 3 are there to be ignored. If they were
    // inherited, the child's offset (1, 0, 0) would turn and grow to length 3.
    Run("object.setTranslation ( parent, 1, 2, 3, object.kGlobalSpace ) object.setRotation ( parent, 0, 90, 0, "
        "object.kGlobalSpace ) object.setUniformScale ( parent, 3 ) object.setTranslation ( child, 1, 0, 0, "
        "object.kParentSpace )");
    // Just the sum of the positions: (1, 2, 3) + (1, 0, 0).
    ExpectNear(Triple("object.getTranslation ( child, object.kGlobalSpace )"), glm::vec3(2, 2, 3), "child");
}

TEST_F(ObjectTransforms, RotationsInTheirSpaces)
{
    Object* parent = NamedObject("parent");
    Object* child = NamedObject("child");
    ASSERT_TRUE(parent->CreateAttributes(Object::kTypeGroup));
    ASSERT_TRUE(parent->GetGroupAttributes()->AddSubObject(child, false));
    // The parent is turned about all three axes, so that parent space and global space differ for
    // the child and a mix-up of the two shows.
    Run("object.setRotation ( parent, 30, -40, 15, object.kGlobalSpace )");
    ExpectNear(Triple("object.getRotation ( parent, object.kGlobalSpace )"), glm::vec3(30, -40, 15), "parent");
    Run("object.setRotation ( child, 10, 20, 30, object.kParentSpace )");
    ExpectNear(Triple("object.getRotation ( child, object.kParentSpace )"), glm::vec3(10, 20, 30), "parent space");
    // Set through the global space, the angles must be converted against the parent's rotation to
    // read back the same.
    Run("object.setRotation ( child, -25, 60, 5, object.kGlobalSpace )");
    ExpectNear(Triple("object.getRotation ( child, object.kGlobalSpace )"), glm::vec3(-25, 60, 5), "global space");
    // An object has no rotation relative to itself, whatever was set before. A space number
    // outside the known ones gives the same zero answer.
    ExpectNear(Triple("object.getRotation ( child, object.kLocalSpace )"), glm::vec3(0, 0, 0), "local space");
    ExpectNear(Triple("object.getRotation ( child, 7 )"), glm::vec3(0, 0, 0), "any other space");
    // The stored quaternion is SetAngles of the negated radians: qY * qZ * qX.
    Run("object.setRotation ( parent, 10, 20, 30, object.kParentSpace )");
    // Pi / 180, to turn degrees into the radians GLM expects.
    const float k = 0.017453292f;
    const glm::quat qx = glm::angleAxis(-10 * k, glm::vec3(1, 0, 0));
    const glm::quat qy = glm::angleAxis(-20 * k, glm::vec3(0, 1, 0));
    const glm::quat qz = glm::angleAxis(-30 * k, glm::vec3(0, 0, 1));
    // The rightmost factor is X. The three angles differ, so a swapped axis or another order gives
    // different components.
    const glm::quat expected = qy * qz * qx;
    const Quaternion& stored = parent->GetTransform().GetRotation(Transform::kParentSpace);
    // A quaternion and its negative describe the same rotation. The sign of w brings both to the
    // same side before the components are compared.
    const float sign = stored.w * expected.w < 0 ? -1.0f : 1.0f;
    EXPECT_NEAR(stored.x * sign, expected.x, 1e-5f);
    EXPECT_NEAR(stored.y * sign, expected.y, 1e-5f);
    EXPECT_NEAR(stored.z * sign, expected.z, 1e-5f);
    EXPECT_NEAR(stored.w * sign, expected.w, 1e-5f);
    // Yaw, pitch and roll are not negated: qZ(roll) * qX(pitch) * qY(yaw).
    Run("object.setRotationYPR ( parent, 20, 10, 30, object.kParentSpace )");
    // The call takes yaw, pitch, roll as 20, 10, 30, while the product is written roll, pitch,
    // yaw. Both the signs and the order differ from setRotation, so the two functions cannot stand
    // in for each other.
    const glm::quat ypr = glm::angleAxis(30 * k, glm::vec3(0, 0, 1)) * glm::angleAxis(10 * k, glm::vec3(1, 0, 0)) *
                          glm::angleAxis(20 * k, glm::vec3(0, 1, 0));
    const Quaternion& turned = parent->GetTransform().GetRotation(Transform::kParentSpace);
    const float yprSign = turned.w * ypr.w < 0 ? -1.0f : 1.0f;
    EXPECT_NEAR(turned.x * yprSign, ypr.x, 1e-5f);
    EXPECT_NEAR(turned.y * yprSign, ypr.y, 1e-5f);
    EXPECT_NEAR(turned.z * yprSign, ypr.z, 1e-5f);
    EXPECT_NEAR(turned.w * yprSign, ypr.w, 1e-5f);
}

TEST_F(ObjectTransforms, TheStatedCases)
{
    Object* object = NamedObject("h");
    NamedObject("far");
    // Local space reads the origin, no rotation, the unit axes and -Z.
    Run("object.setTranslation ( h, 4, 5, 6, object.kParentSpace ) object.setRotation ( h, 0, 90, 0, object.kParentSpace )");
    // The object has just been moved and turned, so these answers show that local space ignores
    // the object's own transform.
    ExpectNear(Triple("object.getTranslation ( h, object.kLocalSpace )"), glm::vec3(0), "local translation");
    ExpectNear(Triple("object.getDirection ( h, object.kLocalSpace )"), glm::vec3(0, 0, -1), "local direction");
    ExpectNear(Triple("object.getYAxis ( h, object.kLocalSpace )"), glm::vec3(0, 1, 0), "local Y");
    // Without a parent, the global position is the one set in parent space.
    ExpectNear(Triple("object.getTranslation ( h, object.kGlobalSpace )"), glm::vec3(4, 5, 6), "global, no parent");
    // A local move follows the object's own axes: a quarter turn about Y.
    Run("object.setTranslation ( h, 1, 2, 3, object.kLocalSpace )");
    // Copied by component because GLM's constructor takes w first.
    const glm::quat stored(object->GetTransform().GetRotation(Transform::kParentSpace).w,
                           object->GetTransform().GetRotation(Transform::kParentSpace).x,
                           object->GetTransform().GetRotation(Transform::kParentSpace).y,
                           object->GetTransform().GetRotation(Transform::kParentSpace).z);
    // The step is turned by the conjugate of the stored rotation before it is added to the old
    // position.
    const glm::vec3 moved = glm::vec3(4, 5, 6) + glm::conjugate(stored) * glm::vec3(1, 2, 3);
    ExpectNear(Triple("object.getTranslation ( h, object.kParentSpace )"), moved, "local move");
    // Guards the check above: if the turned step landed close to the plain sum (5, 7, 9), the test
    // could not tell a local move from one along the parent's axes.
    EXPECT_GT(glm::length(moved - glm::vec3(5, 7, 9)), 1.0f);
    // translateTo: factor 0 stays, 0.5 goes half way, 2 lands.
    Run("object.resetRotation ( h, object.kParentSpace ) object.setTranslation ( h, 0, 0, 0, object.kGlobalSpace )");
    Run("object.translateTo ( h, 10, 0, 0, object.kGlobalSpace, 0 )");
    ExpectNear(Triple("object.getTranslation ( h, object.kGlobalSpace )"), glm::vec3(0), "translateTo 0");
    // Half of the way from the current position 0 to 10 is 5. The next call starts from there.
    Run("object.translateTo ( h, 10, 0, 0, object.kGlobalSpace, 0.5 )");
    ExpectNear(Triple("object.getTranslation ( h, object.kGlobalSpace )"), glm::vec3(5, 0, 0), "translateTo 0.5");
    // Factor 2 counts as 1: the object stops at 10, where an unlimited blend from 5 would reach
    // 15.
    Run("object.translateTo ( h, 10, 0, 0, object.kGlobalSpace, 2 )");
    ExpectNear(Triple("object.getTranslation ( h, object.kGlobalSpace )"), glm::vec3(10, 0, 0), "translateTo 2");
    // Blends between the two given points and not from the current position (10, 0, 0): a quarter
    // of the way from the origin to (0, 4, 0) is (0, 1, 0). The 99 between the points has no
    // effect on the result.
    Run("object.interpolateTranslation ( h, 0, 0, 0, 99, 0, 4, 0, object.kGlobalSpace, 0.25 )");
    ExpectNear(Triple("object.getTranslation ( h, object.kGlobalSpace )"), glm::vec3(0, 1, 0), "interpolate");
    // lookAt at its own position, or with a negative factor, does nothing.
    Run("object.setTranslation ( h, 0, 0, 0, object.kGlobalSpace ) object.setRotation ( h, 0, 45, 0, object.kGlobalSpace )");
    // Taken before the two calls, so the comparison does not depend on how the 45 degrees were
    // turned into a direction.
    const std::vector<float> before = Triple("object.getDirection ( h, object.kGlobalSpace )");
    // A target at the object's own position gives no direction to turn to, and the second target
    // is a real one that only the negative factor rules out.
    Run("object.lookAt ( h, 0, 0, 0, object.kGlobalSpace, 1 ) object.lookAt ( h, 5, 0, 0, object.kGlobalSpace, -1 )");
    ExpectNear(Triple("object.getDirection ( h, object.kGlobalSpace )"), glm::vec3(before[0], before[1], before[2]),
               "lookAt no-op");
    Run("object.lookAt ( h, 0, 0, -10, object.kLocalSpace, 1 )");
    ExpectNear(Triple("object.getDirection ( h, object.kGlobalSpace )"), glm::vec3(0, 0, -1), "lookAt");
    // The target is 3 units away, but the direction that comes back has length 1.
    Run("object.lookAtWithUp ( h, 3, 0, 0, 0, 1, 0, object.kGlobalSpace, 1 )");
    ExpectNear(Triple("object.getDirection ( h, object.kGlobalSpace )"), glm::vec3(1, 0, 0), "lookAtWithUp");
    // rotateAround a quarter turn about Y through the origin moves (1, 0, 0) and keeps
    // the orientation.
    Run("object.resetRotation ( h, object.kGlobalSpace ) object.setTranslation ( h, 1, 0, 0, object.kGlobalSpace ) "
        "object.rotateAround ( h, 0, 0, 0, 0, 90, 0, object.kParentSpace )");
    const std::vector<float> arc = Triple("object.getTranslation ( h, object.kGlobalSpace )");
    // Stops the test before the list is indexed directly below.
    ASSERT_EQ(arc.size(), 3u);
    // Only the size of Z is checked, so the test accepts a turn in either sense; together with X
    // at 0 it shows a quarter circle of radius 1.
    EXPECT_NEAR(std::fabs(arc[2]), 1.0f, 1e-4f);
    EXPECT_NEAR(arc[0], 0.0f, 1e-4f);
    ExpectNear(Triple("object.getRotation ( h, object.kGlobalSpace )"), glm::vec3(0), "rotateAround keeps rotation");
    // rotateTo blends from the global rotation; 1 lands, 0 stays.
    Run("object.rotateTo ( h, 0, 90, 0, object.kGlobalSpace, 0 )");
    ExpectNear(Triple("object.getRotation ( h, object.kGlobalSpace )"), glm::vec3(0), "rotateTo 0");
    // Blends from the unturned state left by the call with factor 0, so half of 90 degrees gives
    // 45.
    Run("object.rotateTo ( h, 0, 90, 0, object.kGlobalSpace, 0.5 )");
    object->GetTransform().Update();
    ExpectNear(Triple("object.getRotation ( h, object.kGlobalSpace )"), glm::vec3(0, 45, 0), "rotateTo 0.5");
    // Starts from 45 degrees. The factor 3 is limited to 1 and lands on 90 instead of turning past
    // it.
    Run("object.rotateTo ( h, 0, 90, 0, object.kGlobalSpace, 3 )");
    ExpectNear(Triple("object.getRotation ( h, object.kGlobalSpace )"), glm::vec3(0, 90, 0), "rotateTo 1");
    // Scales and distances.
    Run("object.setScale ( h, 2, 3, -4 )");
    // The negative component must come back with its sign, so a mirrored object is stored as
    // given.
    ExpectNear(Triple("object.getScale ( h )"), glm::vec3(2, 3, -4), "scale");
    // A 3-4-5 triangle, so the distance is exactly 5 and can be compared as text. The uneven scale
    // set just before does not enter into it.
    Run("object.setTranslation ( far, 3, 4, 0, object.kGlobalSpace ) object.setTranslation ( h, 0, 0, 0, object.kGlobalSpace )");
    EXPECT_EQ(Eval("object.getDistanceToObject ( h, far )"), "5");
    // transformPoint of the origin from local to global is the global translation;
    // a vector from local to local is itself.
    Run("object.setTranslation ( h, 7, 8, 9, object.kGlobalSpace )");
    // The object still has its scale and its quarter turn, but the origin is untouched by both, so
    // only the translation remains.
    ExpectNear(Triple("object.transformPoint ( h, 0, 0, 0, object.kLocalSpace, object.kGlobalSpace )"),
               glm::vec3(7, 8, 9), "origin");
    ExpectNear(Triple("object.transformVector ( h, 1, 0, 0, object.kLocalSpace, object.kLocalSpace )"),
               glm::vec3(1, 0, 0), "same space");
}

TEST_F(ObjectTransforms, BoundingVolumesAreBroughtUpToDateFirst)
{
    Object* group = NamedObject("group");
    Object* first = NewObject();
    Object* second = NewObject();
    ASSERT_TRUE(group->CreateAttributes(Object::kTypeGroup));
    ASSERT_TRUE(group->GetGroupAttributes()->AddSubObject(first, false));
    ASSERT_TRUE(group->GetGroupAttributes()->AddSubObject(second, false));
    // Two unit boxes whose corners touch make a box two units wide.
    first->GetTransform().SetTranslation(Vector3(-0.5f, -0.5f, -0.5f), Transform::kParentSpace);
    // The boxes reach from -1 to 0 and from 0 to 1 on each axis, so together they span -1 to 1,
    // which the two corner checks below expect.
    second->GetTransform().SetTranslation(Vector3(0.5f, 0.5f, 0.5f), Transform::kParentSpace);
    EXPECT_NEAR(std::stof(Eval("object.getBoundingSphereRadius ( group )")), 0.8660254f, 1e-5f);
    ExpectNear(Triple("object.getBoundingBoxMin ( group )"), glm::vec3(-1), "min");
    ExpectNear(Triple("object.getBoundingBoxMax ( group )"), glm::vec3(1), "max");
    // Moving the group moves its volumes at the next read.
    Run("object.setTranslation ( group, 10, 0, 0, object.kGlobalSpace )");
    // The group's box was centred on the origin, so its centre follows the translation exactly. No
    // update is called in between: the read itself has to refresh the volumes.
    ExpectNear(Triple("object.getBoundingSphereCenter ( group )"), glm::vec3(10, 0, 0), "centre");
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
