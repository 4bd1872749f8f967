// The shape package's skeleton and curve rows: joints found by the CRC-32 of their
// names (positions in CRC order, checked with zlib), overrides and their factors, the
// conversions of each space on a moved, turned, scaled and parented object, the axes
// against GLM, clone modifiers; curves added, edited and evaluated.
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXSkinningData.h"
#include "ShapePackageFixture.h"

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

// A skeleton Root > Arm > Hand, each one unit above its parent, on a mesh "Body";
// "s" and "m" are two objects with an instance of it each.
class ShapePackageJoints : public ShapePackageFixture
{
protected:
    // Adds a skinned pair to the base scene. The skeleton is completed and attached to the mesh
    // before the objects are made, because SkinnedObject expects skinning data as soon as its mesh
    // instance exists.
    void SetUp() override
    {
        ShapePackageFixture::SetUp();
        GFXSkeleton* skeleton = Make<GFXSkeleton>(Resource::kTypeSkeleton, "Bones");
        // Parents are given by the CRC of their name and added before their children. Translations
        // are relative to the parent joint, so Arm ends at height 1 and Hand at 1 + 1 = 2.
        ASSERT_TRUE(skeleton->AddJoint(String("Root"), Vector3(0, 0, 0), Quaternion(), GFXSkeleton::kNoParent));
        ASSERT_TRUE(skeleton->AddJoint(String("Arm"), Vector3(0, 1, 0), Quaternion(), Crc32::Compute("Root")));
        ASSERT_TRUE(skeleton->AddJoint(String("Hand"), Vector3(0, 1, 0), Quaternion(), Crc32::Compute("Arm")));
        skeleton->ComputeAbsoluteValues();
        GFXMesh* body = Make<GFXMesh>(Resource::kTypeMesh, "Body");
        ASSERT_TRUE(Quarrion::Tests::AddMeshSubset(*body, Quarrion::Tests::Quad(0, 0, 1, 1)));
        body->SetSkeleton(skeleton);
        pSkinned = SkinnedObject(body, "s");
        pMaster = SkinnedObject(body, "m");
        // Only the tests that call ArrangeUnderParent attach the skinned object to this one; in
        // the others the spaces are not told apart by a parent.
        pParent = NewObject();
    }
    // Detaching first keeps the child from being destroyed along with its parent when the base
    // removes the objects one by one. The pointer is null if SetUp stopped early.
    void TearDown() override
    {
        if (pSkinned)
            pSkinned->SetParent(nullptr, false);
        ShapePackageFixture::TearDown();
    }
    // Uses EXPECT because GoogleTest's ASSERT macros need a function returning void, and this one
    // returns the object.
    Object* SkinnedObject(GFXMesh* mesh, const char* handle)
    {
        Object* object = NewObject();
        EXPECT_TRUE(object->CreateAttributes(Object::kTypeShape));
        EXPECT_TRUE(object->GetShapeAttributes()->CreateMeshInstance(mesh));
        EXPECT_NE(object->GetShapeAttributes()->GetMeshInstance()->GetSkinningData(), nullptr);
        SetHandle(handle, AIStack::kHandleKindObject, object);
        return object;
    }
    // Returns the live pose inside the mesh instance, so tests can see stored values that the
    // script getters do not return. The object must have a shape with a skinned instance, as
    // nothing is checked here.
    static GFXSkinningData& Pose(const Object* object)
    {
        return *object->GetShapeAttributes()->GetMeshInstance()->GetSkinningData();
    }
    // The pose record of the named joint.
    static GFXSkinningData::Joint& Joint(const Object* object, const char* name)
    {
        GFXSkinningData& pose = Pose(object);
        // The name goes through its CRC to an index and then to the record. The index is not
        // checked, so the name must be one of the skeleton's joints.
        return pose.GetJointAt(pose.GetSkeleton()->FindJointIndex(Crc32::Compute(name)));
    }
    // Results gives text such as "[1 0 0]"; the brackets are cut off and the rest is read number
    // by number. Reading stops at the first word that is no number, so "[nil nil nil]" yields an
    // empty list.
    std::vector<double> Numbers(const std::string& call)
    {
        std::string text = Results(call);
        std::istringstream stream(text.substr(1, text.size() - 2));
        std::vector<double> values;
        double value = 0;
        while (stream >> value)
            values.push_back(value);
        return values;
    }
    void ExpectNear(const std::string& call, const std::vector<double>& expected, double tolerance)
    {
        const std::vector<double> values = Numbers(call);
        // The sizes must match before the loop indexes both lists. This is also where a call that
        // returned nil is caught.
        ASSERT_EQ(values.size(), expected.size()) << call;
        for (size_t i = 0; i < values.size(); ++i)
            EXPECT_NEAR(values[i], expected[i], tolerance) << call << " #" << i;
    }

    Object* pSkinned = nullptr;
    Object* pMaster = nullptr;
    Object* pParent = nullptr;
};

TEST_F(ShapePackageJoints, JointsAreNamedInTheOrderOfTheirCRCs)
{
    std::vector<std::pair<uint32_t, std::string>> byKey;
    // zlib's crc32 is used instead of the engine's Crc32, so the expected order does not depend on
    // the code under test. The length leaves out the terminating zero.
    for (const char* name : {"Root", "Arm", "Hand"})
        byKey.push_back({uint32_t(crc32(0, reinterpret_cast<const Bytef*>(name), uInt(std::strlen(name)))), name});
    // Pairs sort by their first member, here the unsigned CRC, so the position in this list is the
    // expected joint index.
    std::sort(byKey.begin(), byKey.end());
    EXPECT_EQ(Eval("shape.getSkeletonJointCount ( s )"), "3");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Eval("shape.getSkeletonJointNameAt ( s, " + std::to_string(i) + " )"), byKey[size_t(i)].second) << i;
    // Indexes are cut to a whole number and then to eight bits: 256 becomes 0, and 258.7 becomes
    // 258 and then 2. Both 3 and -1 lie outside the three joints and give an empty name.
    EXPECT_EQ(Eval("shape.getSkeletonJointNameAt ( s, 256 )"), byKey[0].second);
    EXPECT_EQ(Eval("shape.getSkeletonJointNameAt ( s, 258.7 )"), byKey[2].second);
    EXPECT_EQ(Eval("shape.getSkeletonJointNameAt ( s, 3 )"), "");
    EXPECT_EQ(Eval("shape.getSkeletonJointNameAt ( s, -1 )"), "");
    EXPECT_EQ(Eval("shape.getSkeletonName ( s )"), "Bones");
    EXPECT_EQ(Eval("shape.getSkeletonJointParentJointName ( s, 'Hand' )"), "Arm");
    EXPECT_EQ(Eval("shape.getSkeletonJointParentJointName ( s, 'Root' )"), "");
    // An unknown or nil joint name still returns three values, all nil, so a script's three-way
    // assignment keeps its shape.
    EXPECT_EQ(Results("shape.getSkeletonJointTranslation ( s, 'Elbow', 2 )"), "[nil nil nil]");
    EXPECT_EQ(Results("shape.getSkeletonJointZAxis ( s, nil, 0 )"), "[nil nil nil]");
    // The crate has no skeleton.
    EXPECT_EQ(Results("shape.getSkeletonJointCount ( o ) .. shape.getSkeletonJointNameAt ( o, 0 )"), "['0']");
}

TEST_F(ShapePackageJoints, TranslationOverridesMoveTheJointAndItsChildren)
{
    ExpectNear("shape.getSkeletonJointTranslation ( s, 'Hand', 2 )", {0, 2, 0}, 1e-6);
    // The bit is cleared first, so that finding it set afterwards proves the override itself
    // marked the bounding volumes.
    pSkinned->SetStatus(pSkinned->GetStatus() & ~uint32_t(Object::kStatusBoundingVolumesOutOfDate));
    // The factor blends from the current position to the override: halfway from (0, 1, 0) to (2,
    // 1, 0) is (1, 1, 0). Hand keeps its offset of one unit and lands on (1, 2, 0).
    Do("shape.overrideSkeletonJointTranslation ( s, 'Arm', 2, 1, 0, object.kLocalSpace, 0.5 )");
    EXPECT_TRUE(pSkinned->GetStatus() & Object::kStatusBoundingVolumesOutOfDate);
    ExpectNear("shape.getSkeletonJointTranslation ( s, 'Arm', 2 )", {1, 1, 0}, 1e-6);
    // A space value of 7 is read as local space.
    ExpectNear("shape.getSkeletonJointTranslation ( s, 'Hand', 7 )", {1, 2, 0}, 1e-6);
    // The other object's pose is its own.
    ExpectNear("shape.getSkeletonJointTranslation ( m, 'Hand', 2 )", {0, 2, 0}, 1e-6);
    // With a factor of 0 the override has no weight, so Arm goes back to its place and Hand to
    // height 2.
    Do("shape.overrideSkeletonJointTranslation ( s, 'Arm', 2, 1, 0, 2, 0 )");
    ExpectNear("shape.getSkeletonJointTranslation ( s, 'Hand', 2 )", {0, 2, 0}, 1e-6);
    // Factors are clamped to 0..1.
    const std::pair<const char*, float> factors[] = {{"2", 1.0f}, {"-1", 0.0f}, {"0 / 0", 0.0f}, {"0.25", 0.25f}};
    for (const auto& [factor, stored] : factors)
    {
        // One factor goes to both overrides, so translation and rotation must clamp alike. NaN
        // from 0 / 0 has to become 0.
        Do(std::string("shape.overrideSkeletonJointTranslation ( s, 'Hand', 0, 0, 0, 2, ") + factor +
           " ) shape.overrideSkeletonJointRotation ( s, 'Hand', 0, 0, 0, 2, " + factor + " )");
        EXPECT_EQ(Joint(pSkinned, "Hand").fTranslationOverrideFactor, stored) << factor;
        EXPECT_EQ(Joint(pSkinned, "Hand").fRotationOverrideFactor, stored) << factor;
    }
}

TEST_F(ShapePackageJoints, OverridesReadBackInTheirOwnSpace)
{
    // Moving, turning and scaling the pair makes the three spaces give different numbers; without
    // it a wrong conversion could go unnoticed.
    ArrangeUnderParent(pParent, pSkinned);
    // The loop runs through global (0), parent (1) and local (2) space.
    for (int space = 0; space < 3; ++space)
    {
        const std::string s = std::to_string(space);
        // A factor of 1 lets the override replace the pose entirely, so the value read back should
        // be the one given, after being converted to local space and back.
        Do("shape.overrideSkeletonJointTranslation ( s, 'Arm', 3, -2, 5, " + s + ", 1 ) "
           "shape.overrideSkeletonJointRotation ( s, 'Hand', 30, 10, -20, " + s + ", 1 )");
        ExpectNear("shape.getSkeletonJointTranslation ( s, 'Arm', " + s + " )", {3, -2, 5}, 1e-4);
        ExpectNear("shape.getSkeletonJointRotation ( s, 'Hand', " + s + " )", {30, 10, -20}, 1e-3);
    }
    // Global space against the object's matrix.
    Do("shape.overrideSkeletonJointTranslation ( s, 'Arm', 1, 2, 3, 2, 1 )");
    // The pose keeps absolute translations relative to the object, so the object's global matrix
    // alone takes them to global space. This check is needed because a round trip would also pass
    // if both conversions shared one mistake.
    const Vector3 local = Joint(pSkinned, "Arm").vAbsoluteTranslation;
    const glm::mat4 global = glm::make_mat4(pSkinned->GetTransform().GetGlobalMatrix().m);
    const glm::vec4 expected = global * glm::vec4(local.x, local.y, local.z, 1.0f);
    ExpectNear("shape.getSkeletonJointTranslation ( s, 'Arm', 0 )", {expected.x, expected.y, expected.z}, 1e-4);
    // (30, 0, 0) in local space comes back as itself.
    Do("shape.overrideSkeletonJointRotation ( s, 'Root', 30, 0, 0, 2, 1 )");
    ExpectNear("shape.getSkeletonJointRotation ( s, 'Root', 2 )", {30, 0, 0}, 1e-4);
}

TEST_F(ShapePackageJoints, AxesAreTheRowsOfTheJointsRotation)
{
    ArrangeUnderParent(pParent, pSkinned);
    Do("shape.overrideSkeletonJointRotation ( s, 'Hand', 40, -25, 70, 2, 1 )");
    const Quaternion q = Joint(pSkinned, "Hand").qAbsoluteRotation;
    // GLM indexes a matrix by column and then row, so m[0][k], m[1][k], m[2][k] below is row k and
    // not an axis column.
    const glm::mat3 m = glm::mat3_cast(glm::quat(q.w, q.x, q.y, q.z));
    const char* rows[] = {"XAxis", "YAxis", "ZAxis"};
    for (int k = 0; k < 3; ++k)
        ExpectNear(std::string("shape.getSkeletonJoint") + rows[k] + " ( s, 'Hand', 2 )", {m[0][k], m[1][k], m[2][k]},
                   1e-5);
    // In parent space the object's own rotation comes first.
    Quaternion own = pSkinned->GetTransform().GetRotation(Transform::kParentSpace);
    // The product uses the engine's own operator, so its order of factors follows that operator;
    // GLM merely turns the result into a matrix.
    const Quaternion p = q * own;
    const glm::mat3 n = glm::mat3_cast(glm::quat(p.w, p.x, p.y, p.z));
    ExpectNear("shape.getSkeletonJointZAxis ( s, 'Hand', 1 )", {n[0][2], n[1][2], n[2][2]}, 1e-5);
}

TEST_F(ShapePackageJoints, ScalesRuntimeValuesAndCloneModifiers)
{
    // Both function names write the same custom scale field; neither has a store of its own.
    Do("shape.setSkeletonJointCustomScale ( s, 'Arm', 2, 3, 4 ) shape.setSkeletonJointScale ( s, 'Hand', 2, 3, 4 )");
    EXPECT_EQ(Joint(pSkinned, "Arm").vCustomScale, Vector3(2, 3, 4));
    EXPECT_EQ(Joint(pSkinned, "Hand").vCustomScale, Vector3(2, 3, 4));
    // Cleared after the scale calls, so the bit checked below must come from the next chunk.
    pSkinned->SetStatus(pSkinned->GetStatus() & ~uint32_t(Object::kStatusBoundingVolumesOutOfDate));
    Do("shape.setSkeletonJointTranslation ( s, 'Hand', 1, 0, 0 ) shape.setSkeletonJointRotation ( s, 'Hand', 0, 0, 90 ) "
       "shape.setSkeletonJointUniformScale ( s, 'Root', 0.5 )");
    EXPECT_TRUE(pSkinned->GetStatus() & Object::kStatusBoundingVolumesOutOfDate);
    EXPECT_EQ(Joint(pSkinned, "Hand").vRuntimeTranslation, Vector3(1, 0, 0));
    Quaternion turn;
    // Builds the rotation as the script function does, with negated angles and the same constant,
    // because z and w are compared exactly.
    turn.SetAngles(-0.0f, -0.0f, -90.0f * 0.017453292f);
    EXPECT_EQ(Joint(pSkinned, "Hand").qRuntimeRotation.z, turn.z);
    EXPECT_EQ(Joint(pSkinned, "Hand").qRuntimeRotation.w, turn.w);
    EXPECT_EQ(Joint(pSkinned, "Root").vCustomScale, Vector3(0.5f, 0.5f, 0.5f));

    // The follower takes the master's pose, once however often it is added.
    Do("shape.addSkeletonCloneModifier ( s, m ) shape.addSkeletonCloneModifier ( s, m ) "
       "shape.addSkeletonCloneModifier ( s, o ) shape.addSkeletonCloneModifier ( bare, m )");
    // Four calls leave one entry: the second is a repeat, "o" has a mesh without a skeleton and
    // "bare" has no shape.
    EXPECT_EQ(Pose(pMaster).GetControlledInstanceCount(), 1u);
    EXPECT_EQ(Pose(pMaster).GetControlledInstanceAt(0), &Pose(pSkinned));
    // Only the master is changed, yet the follower's Arm must read (2, 1, 0) straight away, with
    // no frame update in between.
    Do("shape.overrideSkeletonJointTranslation ( m, 'Arm', 2, 1, 0, 2, 1 )");
    ExpectNear("shape.getSkeletonJointTranslation ( s, 'Arm', 2 )", {2, 1, 0}, 1e-6);
}

// --- Curves ----------------------------------------------------------------------------

using ShapePackageCurves = ShapePackageFixture;

TEST_F(ShapePackageCurves, CurvesAreAddedTypedAndRemoved)
{
    // addCurve returns the index of the new curve. "bare" starts without a shape, so the first
    // call also has to create one, which the next check confirms.
    EXPECT_EQ(Eval("shape.addCurve ( bare, shape.kCurveTypeBezier )"), "0");
    EXPECT_TRUE(pBare->GetType() & Object::kTypeShape);
    // An unknown type such as 7 is stored as it is, while 258 comes back as the Bezier type.
    EXPECT_EQ(Eval("shape.addCurve ( bare, 7 )"), "1");
    EXPECT_EQ(Eval("shape.addCurve ( bare, 258 )"), "2");
    EXPECT_EQ(Eval("shape.getCurveCount ( bare )"), "3");
    // Fetched after the first addCurve, since before it this object had no shape attributes.
    ObjectShapeAttributes* shape = pBare->GetShapeAttributes();
    EXPECT_EQ(uint32_t(shape->GetCurveAt(1).GetType()), 7u);
    EXPECT_EQ(shape->GetCurveAt(2).GetType(), Curve3::kCurveTypeBezier);
    // Index 5 is past the end and removes nothing. Removing index 0 shifts the rest down, so the
    // curve of type 7 moves from 1 to 0.
    Do("shape.removeCurve ( bare, 5 ) shape.removeCurve ( bare, 0 )");
    ASSERT_EQ(shape->GetCurveCount(), 2u);
    EXPECT_EQ(uint32_t(shape->GetCurveAt(0).GetType()), 7u);
    // A shape that never had curves removes nothing.
    EXPECT_EQ(Eval("shape.getCurveCount ( o )"), "0");
    Do("shape.removeCurve ( o, 0 )");
}

TEST_F(ShapePackageCurves, ColoursUseTheColourComponentConversion)
{
    // Opacity is the lowest byte: 0.5 * 255 = 127.5 is cut to 127, or 7F. The other bytes show
    // that a new curve starts white.
    Do("shape.addCurve ( o, 0 ) shape.setCurveStartOpacity ( o, 0, 0.5 )");
    // This reference is kept over the following chunks, which is possible because none of them
    // adds or removes a curve.
    GFXCurve& curve = pObject->GetShapeAttributes()->GetCurveAt(0);
    EXPECT_EQ(curve.GetStartColor().GetRGBA(), 0xFFFFFF7Fu);
    Do("shape.setCurveStartColor ( o, 0, 1, 0, 0 )");
    EXPECT_EQ(curve.GetStartColor().GetRGBA(), 0xFF00007Fu);
    // Components out of range do not simply saturate: 2 gives FF, but -1 and 200 both give 00. The
    // opacity 0.25 * 255 = 63.75 is cut to 3F. The last call names a curve that does not exist and
    // must leave curve 0 alone.
    Do("shape.setCurveEndColor ( o, 0, 2, -1, 200 ) shape.setCurveEndOpacity ( o, 0, 0.25 ) "
       "shape.setCurveEndColor ( o, 1, 0, 0, 0 )");
    EXPECT_EQ(curve.GetEndColor().GetRGBA(), 0xFF00003Fu);
    EXPECT_EQ(Results("shape.getCurveStartColor ( o, 0 )"), "[1 0 0]");
    EXPECT_EQ(Results("shape.getCurveEndColor ( o, 0 )"), "[1 0 0]");
    // A missing curve gives three zeros, unlike a missing joint, which gives nil.
    EXPECT_EQ(Results("shape.getCurveEndColor ( o, 1 )"), "[0 0 0]");
    Do("shape.setCurveEndColor ( o, 0, 0.5, 0.5, 0.5 )");
    // In a comparison select yields just one value, here green. 0.5 was stored as 127 and comes
    // back near 127 / 255; the test pins the exact float, so a different way of dividing may fail
    // it.
    EXPECT_EQ(Eval("select ( 2, shape.getCurveEndColor ( o, 0 ) ) == 0.49803924560546875"), "true");
}

TEST_F(ShapePackageCurves, PointsEvaluationAndTheBoundingBox)
{
    // The start colour stays white and the end is set to black, so the blended colour shows the
    // position along the curve. The point sent to curve 3 must not be added anywhere.
    Do("shape.addCurve ( o, shape.kCurveTypePolyLine ) shape.addCurvePoint ( o, 0, 0, 0, 0 ) "
       "shape.addCurvePoint ( o, 0, 2, 0, 0 ) shape.addCurvePoint ( o, 3, 9, 9, 9 ) "
       "shape.setCurveEndColor ( o, 0, 0, 0, 0 )");
    EXPECT_EQ(Eval("shape.getCurvePointCount ( o, 0 )"), "2");
    EXPECT_EQ(Results("shape.getCurvePoint ( o, 0, 1 )"), "[2 0 0]");
    EXPECT_EQ(Results("shape.getCurvePoint ( o, 0, 2 )"), "[0 0 0]");
    EXPECT_EQ(Results("shape.getCurvePoint ( o, 4, 0 )"), "[0 0 0]");
    EXPECT_EQ(Eval("shape.getCurvePointCount ( o, 4 )"), "0");
    // Seven values come back: position, colour and opacity. Halfway between (0, 0, 0) and (2, 0,
    // 0) is x = 1, and white to black gives 0.5, with opacity 1 at both ends.
    const std::string half = Results("shape.evaluateCurve ( o, 0, 0.5 )");
    EXPECT_EQ(half, "[1 0 0 0.5 0.5 0.5 1]") << half;
    // The parameter is clamped, so 3 gives the last point and NaN the first. A missing curve
    // returns seven zeros, opacity included.
    EXPECT_EQ(Results("shape.evaluateCurve ( o, 0, 3 )"), "[2 0 0 0 0 0 1]");
    EXPECT_EQ(Results("shape.evaluateCurve ( o, 0, 0 / 0 )"), "[0 0 0 1 1 1 1]");
    EXPECT_EQ(Results("shape.evaluateCurve ( o, 1, 0.5 )"), "[0 0 0 0 0 0 0]");

    // A moved point: the object's box follows it; a point past the end changes nothing.
    Do("shape.setCurvePoint ( o, 0, 1, 10, 20, 30 ) shape.setCurvePoint ( o, 0, 2, -50, -50, -50 )");
    EXPECT_EQ(Results("shape.getCurvePoint ( o, 0, 1 )"), "[10 20 30]");
    EXPECT_EQ(Eval("shape.getCurvePointCount ( o, 0 )"), "2");
    const Box& box = pObject->GetBoundingBox();
    EXPECT_GE(box.max.x, 10.0f);
    EXPECT_GE(box.max.y, 20.0f);
    EXPECT_GE(box.max.z, 30.0f);
    // Had the write past the end got in, the box would reach down to -50.
    EXPECT_GT(box.min.x, -50.0f);
    // Index 5 removes nothing; removing index 0 moves the remaining point (10, 20, 30) to the
    // front.
    Do("shape.removeCurvePoint ( o, 0, 5 ) shape.removeCurvePoint ( o, 0, 0 )");
    EXPECT_EQ(Results("shape.getCurvePoint ( o, 0, 0 )"), "[10 20 30]");
    EXPECT_EQ(Eval("shape.getCurvePointCount ( o, 0 )"), "1");
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
