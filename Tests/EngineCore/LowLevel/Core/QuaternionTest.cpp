/*
 * Checks the rotation quaternion against matrices, GLM and values worked out by hand. Two opposite
 * senses meet here: the matrix built from a quaternion turns clockwise, while TransformVector
 * applies the inverse, which is GLM's counter-clockwise turn. Most tests build a quaternion from
 * an axis or angles, turn it into a matrix and compare that with a reference, or read the angles
 * back. Random inputs come from fixed seeds and stay inside the ranges where the reading has one
 * answer; the poles and other special inputs have tests of their own.
 */
#include "EngineCore/LowLevel/Core/Quaternion.h"

#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "Tests/EngineCore/LowLevel/Core/MathTestSupport.h"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <numbers>

using namespace Quarrion::EngineCore;
using namespace MathTestSupport;

namespace
{
const float kPi = std::numbers::pi_v<float>;

// The zero translation leaves only the rotation in the matrix. Comparing matrices rather than
// components also makes q and -q count as equal, since both describe the same rotation.
Matrix44 RotationMatrix(const Quaternion& q)
{
    return Matrix44().CreateTransfo(Vector3(), q);
}

// GLM turns counter-clockwise about an axis; the engine's quaternion of angle t
// turns clockwise, that is by -t in GLM's sense.
glm::mat4 GlmTurn(float engineAngle, const glm::vec3& axis)
{
    return glm::rotate(glm::mat4(1.0f), -engineAngle, axis);
}
} // namespace

TEST(Quaternion, HalfTurnAboutZTakesXToMinusYAndTransformVectorUndoesIt)
{
    const Quaternion q = Quaternion().SetAxisAngle(Vector3(0, 0, 1), kPi / 2);
    EXPECT_TRUE(VectorsNear(RotationMatrix(q).TransformVector33(Vector3(1, 0, 0)), Vector3(0, -1, 0), 1e-6f));
    EXPECT_TRUE(VectorsNear(q.TransformVector(Vector3(1, 0, 0)), Vector3(0, 1, 0), 1e-6f));
}

TEST(Quaternion, ProductComposesFirstThenSecond)
{
    Random random(21);
    for (int i = 0; i < 100; ++i)
    {
        const Quaternion q1 = random.UnitQuaternion(), q2 = random.UnitQuaternion();
        // Matrices apply from right to left, so q1, the first turn of the quaternion product,
        // stands on the right here.
        const Matrix44 expected = RotationMatrix(q2) * RotationMatrix(q1);
        EXPECT_TRUE(MatricesNear(RotationMatrix(q1 * q2), expected, 1e-5f));
    }
}

TEST(Quaternion, TransformVectorIsTheInverseRotation)
{
    Random random(22);
    for (int i = 0; i < 100; ++i)
    {
        const Quaternion q = random.UnitQuaternion();
        const Vector3 v = random.InCube(5);
        // GLM's q * v applies the counter-clockwise rotation, which is the engine's inverse.
        const glm::vec3 expected = glm::quat(q.w, q.x, q.y, q.z) * ToGlm(v);
        EXPECT_TRUE(VectorsNear(q.TransformVector(v), Vector3(expected.x, expected.y, expected.z), 1e-4f));
        // The matrix turns forward and TransformVector turns back, so applying both returns the
        // starting vector.
        const Vector3 back = RotationMatrix(q).TransformVector33(q.TransformVector(v));
        EXPECT_TRUE(VectorsNear(back, v, 1e-4f));
    }
}

TEST(Quaternion, SetAxisAngleCases)
{
    struct Case { Vector3 axis; float angle; Quaternion expected; };
    // A quaternion stores the sine and cosine of half the angle. For a quarter turn that half is
    // 45 degrees, where both are sqrt(0.5).
    const float h = std::sqrt(0.5f);
    // The axis may have any length, because it is normalised first: (0, 3, 4) has length 5 and
    // becomes (0, 0.6, 0.8), then is scaled by the sine of half of 0.5. An axis too short to
    // normalise gives the identity whatever the angle; (0.0005, 0, 0) has squared length 2.5e-7.
    const Case cases[] = {
        {Vector3(0, 0, 0), 1.0f, Quaternion()},
        {Vector3(0.0005f, 0, 0), 1.0f, Quaternion()}, // squared length below 1e-6
        {Vector3(0, 0, 2), kPi / 2, Quaternion(0, 0, h, h)},
        {Vector3(1, 0, 0), kPi, Quaternion(1, 0, 0, std::cos(kPi / 2))},
        {Vector3(0, 3, 4), 0.5f, Quaternion(0, 0.6f * std::sin(0.25f), 0.8f * std::sin(0.25f), std::cos(0.25f))},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(RotationsNear(Quaternion().SetAxisAngle(c.axis, c.angle), c.expected, 1e-6f));
}

TEST(Quaternion, AxisAngleMatchesGlmAndRoundTrips)
{
    Random random(23);
    for (int i = 0; i < 200; ++i)
    {
        Vector3 axis = random.InCube(3);
        // The range stays clear of 0, where the vector part vanishes and the axis can no longer be
        // read reliably.
        const float angle = random.Uniform(0.05f, 3.0f);
        const Quaternion q = Quaternion().SetAxisAngle(axis, angle);
        // The angle is not negated here as it is in GlmTurn. Both libraries store the same
        // components for an axis and angle; the senses differ only when the engine makes a matrix
        // of them.
        const glm::quat expected = glm::angleAxis(angle, glm::normalize(ToGlm(axis)));
        EXPECT_TRUE(RotationsNear(q, Quaternion(expected.x, expected.y, expected.z, expected.w), 1e-5f));

        Vector3 readAxis;
        float readAngle = 0.0f;
        EXPECT_TRUE(q.GetAxisAngle(readAxis, readAngle));
        EXPECT_NEAR(readAngle, angle, 1e-3f);
        EXPECT_TRUE(VectorsNear(readAxis, axis.Normalize(), 1e-3f));
    }
}

TEST(Quaternion, GetAxisAngleOfIdentitiesAndTheFullTurn)
{
    Vector3 axis(0, 0, 0);
    float angle = 5.0f;
    // For the identity the result is false and the angle 0. A zero axis is replaced by Y, while
    // the usable axis passed further down is left as it was.
    EXPECT_FALSE(Quaternion().GetAxisAngle(axis, angle));
    EXPECT_EQ(angle, 0.0f);
    EXPECT_EQ(axis, Vector3(0, 1, 0));

    axis = Vector3(3, 0, 0);
    EXPECT_FALSE(Quaternion().GetAxisAngle(axis, angle));
    EXPECT_EQ(axis, Vector3(3, 0, 0));

    // With w = -1 the angle is 2 * acos(-1), a full turn, so the call returns true. The vector
    // part is zero and so is the axis, which means that true does not promise a unit axis.
    EXPECT_TRUE(Quaternion(0, 0, 0, -1).GetAxisAngle(axis, angle));
    EXPECT_FLOAT_EQ(angle, 2 * kPi);
    EXPECT_EQ(axis, Vector3(0, 0, 0));
}

TEST(Quaternion, SetAnglesTurnsAboutYThenZThenX)
{
    EXPECT_EQ(Quaternion().SetAngles(0, 0, 0), Quaternion(0, 0, 0, 1));
    Random random(24);
    for (int i = 0; i < 100; ++i)
    {
        const float ax = random.Uniform(-3, 3), ay = random.Uniform(-3, 3), az = random.Uniform(-3, 3);
        // Read from right to left, this is the turn about Y, then Z, then X.
        const glm::mat4 expected = GlmTurn(ax, {1, 0, 0}) * GlmTurn(az, {0, 0, 1}) * GlmTurn(ay, {0, 1, 0});
        EXPECT_TRUE(MatricesNear(RotationMatrix(Quaternion().SetAngles(ax, ay, az)), FromGlm(expected), 1e-5f));
    }
}

TEST(Quaternion, GetAnglesRoundTripsAwayFromThePoles)
{
    Vector3 angles;
    Quaternion().SetAngles(0.1f, 0.2f, 0.3f).GetAngles(angles);
    EXPECT_TRUE(VectorsNear(angles, Vector3(0.1f, 0.2f, 0.3f), 1e-6f));

    Random random(25);
    for (int i = 0; i < 500; ++i)
    {
        // Z stops at 1.5, short of the pole at pi / 2 = 1.5708, where X and Y can no longer be
        // told apart. X and Y stop short of pi, where an angle could come back with the other
        // sign.
        const Vector3 input(random.Uniform(-3.1f, 3.1f), random.Uniform(-3.1f, 3.1f), random.Uniform(-1.5f, 1.5f));
        EXPECT_TRUE(Quaternion().SetAngles(input.x, input.y, input.z).GetAngles(angles));
        EXPECT_TRUE(VectorsNear(angles, input, 2e-3f));
    }
}

TEST(Quaternion, GetAnglesAtThePoles)
{
    Vector3 angles;
    Quaternion().SetAxisAngle(Vector3(0, 0, 1), kPi / 2).GetAngles(angles);
    EXPECT_TRUE(VectorsNear(angles, Vector3(0, 0, kPi / 2), 1e-6f));
    // At a pole the X and Y turns merge: the angles read back have no X turn and
    // give the same rotation.
    for (const Vector3& input : {Vector3(0.3f, 0.4f, kPi / 2), Vector3(-0.5f, 1.1f, -kPi / 2), Vector3(0, 0.7f, -kPi / 2)})
    {
        // With Z at pi / 2 the turn about Y ends up about the same axis as the turn about X, so
        // (0.3, 0.4, pi / 2) can be read as (0, 0.7, pi / 2). At -pi / 2 the two work against each
        // other, and the difference is what remains.
        const Quaternion q = Quaternion().SetAngles(input.x, input.y, input.z);
        q.GetAngles(angles);
        EXPECT_EQ(angles.x, 0.0f);
        EXPECT_FLOAT_EQ(angles.z, input.z);
        EXPECT_TRUE(MatricesNear(RotationMatrix(Quaternion().SetAngles(angles.x, angles.y, angles.z)), RotationMatrix(q), 1e-5f));
    }
}

TEST(Quaternion, SetYawPitchRollTurnsRollThenPitchThenYaw)
{
    // Pitch and roll this small count as none, so the result has to equal a turn about Y alone.
    EXPECT_EQ(Quaternion().SetYawPitchRoll(0.8f, 1e-7f, 1e-7f), Quaternion().SetAngles(0, 0.8f, 0));
    Random random(26);
    for (int i = 0; i < 100; ++i)
    {
        const float yaw = random.Uniform(-3, 3), pitch = random.Uniform(-1.5f, 1.5f), roll = random.Uniform(-1.5f, 1.5f);
        // Read from right to left: roll about Z, pitch about X, yaw about Y.
        const glm::mat4 expected = GlmTurn(yaw, {0, 1, 0}) * GlmTurn(pitch, {1, 0, 0}) * GlmTurn(roll, {0, 0, 1});
        EXPECT_TRUE(MatricesNear(RotationMatrix(Quaternion().SetYawPitchRoll(yaw, pitch, roll)), FromGlm(expected), 1e-5f));
    }
}

TEST(Quaternion, GetYawPitchRollRoundTripsInItsRanges)
{
    Random random(27);
    for (int i = 0; i < 500; ++i)
    {
        const float yaw = random.Uniform(-3.1f, 3.1f), pitch = random.Uniform(-1.5f, 1.5f), roll = random.Uniform(-1.5f, 1.5f);
        // 9 lies outside the ranges used here, so an output that is never written fails the
        // comparison.
        float y = 9, p = 9, r = 9;
        EXPECT_TRUE(Quaternion().SetYawPitchRoll(yaw, pitch, roll).GetYawPitchRoll(y, p, r));
        EXPECT_NEAR(y, yaw, 2e-3f);
        EXPECT_NEAR(p, pitch, 2e-3f);
        EXPECT_NEAR(r, roll, 2e-3f);
    }
    // Exactly a quarter turn of yaw puts a unit component where rounding could push
    // acos past 1; the result stays a number. A half turn may come back as -pi.
    for (float yaw : {kPi / 2, -kPi / 2, kPi})
    {
        float y, p, r;
        Quaternion().SetYawPitchRoll(yaw, 0, 0).GetYawPitchRoll(y, p, r);
        // The remainder folds whole turns away: -pi read back for pi differs by -2 pi, which
        // counts as 0.
        EXPECT_NEAR(std::remainder(y - yaw, 2 * kPi), 0.0f, 1e-3f);
        EXPECT_NEAR(p, 0.0f, 1e-3f);
        EXPECT_NEAR(r, 0.0f, 1e-3f);
    }
}

TEST(Quaternion, GetYawPitchRollAtAQuarterPitchStaysANumber)
{
    // The rotated Z axis comes out 1.0000001 long in its Y component here; acos of it
    // unclamped would be NaN.
    float y, p, r;
    Quaternion().SetYawPitchRoll(0.208278f, -kPi / 2, 0.000383754f).GetYawPitchRoll(y, p, r);
    // At a quarter pitch yaw and roll turn about the same line, so their separate values are not
    // compared, only that they are numbers.
    EXPECT_FLOAT_EQ(p, -kPi / 2);
    EXPECT_FALSE(std::isnan(y));
    EXPECT_FALSE(std::isnan(r));
}

TEST(Quaternion, GetYawPitchRollGivesZeroWhenTheYAxisPointsDown)
{
    float y = 9, p = 9, r = 9;
    // After the turns the Y component of the Y axis is cos(roll) * cos(pitch), here about -0.42 *
    // 0.98, hence negative. Yaw does not change it. The outputs start at 9 to show that the zeros
    // are written.
    Quaternion().SetYawPitchRoll(0.3f, 0.2f, 2.0f).GetYawPitchRoll(y, p, r);
    EXPECT_EQ(y, 0.0f);
    EXPECT_EQ(p, 0.0f);
    EXPECT_EQ(r, 0.0f);
}

TEST(Quaternion, NormalizeLeavesTinyQuaternionsAlone)
{
    EXPECT_EQ(Quaternion(0, 0, 0, 0).Normalize(), Quaternion(0, 0, 0, 0));
    EXPECT_EQ(Quaternion(0, 0, 0, 2).Normalize(), Quaternion(0, 0, 0, 1));
    // A quaternion this short comes back unchanged instead of being scaled up to unit length.
    EXPECT_EQ(Quaternion(0, 0, 0, 5e-7f).Normalize(), Quaternion(0, 0, 0, 5e-7f));
    const Quaternion q = Quaternion(1, 2, 3, 4).Normalize();
    EXPECT_NEAR(q.GetSquaredLength(), 1.0f, 1e-6f);
}

TEST(Quaternion, SetAxisTakesEveryBranch)
{
    EXPECT_EQ(Quaternion().SetAxis(Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1)), Quaternion(0, 0, 0, 1));
    // The half turns here and below have a matrix trace of -1. That makes w = sqrt(1 + trace) / 2
    // zero and useless as a divisor, so the components have to be found from the largest diagonal
    // element instead.
    EXPECT_EQ(Quaternion().SetAxis(Vector3(-1, 0, 0), Vector3(0, -1, 0), Vector3(0, 0, 1)), Quaternion(0, 0, 1, 0));
    EXPECT_TRUE(RotationsNear(Quaternion().SetAxis(Vector3(1, 0, 0), Vector3(0, -1, 0), Vector3(0, 0, -1)),
                              Quaternion(1, 0, 0, 0), 0.0f));
    EXPECT_TRUE(RotationsNear(Quaternion().SetAxis(Vector3(-1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, -1)),
                              Quaternion(0, 1, 0, 0), 0.0f));
    // Rotations near half turns about every axis reach the non-trace branches.
    Random random(28);
    for (int i = 0; i < 300; ++i)
    {
        Quaternion q = random.UnitQuaternion();
        if (i % 3 == 0)
            q = Quaternion(q.x, q.y, q.z, q.w * 0.05f).Normalize();
        // The columns of a rotation matrix are the turned X, Y and Z axes, which is what SetAxis
        // takes.
        const Matrix44 m = RotationMatrix(q);
        const Quaternion back = Quaternion().SetAxis(m.GetColumn3(0), m.GetColumn3(1), m.GetColumn3(2));
        EXPECT_TRUE(RotationsNear(back, q, 1e-5f));
    }
}

TEST(Quaternion, IdentityTestAcceptsMinusOne)
{
    EXPECT_TRUE(Quaternion(0, 0, 0, -1).IsIdentity());
    // The tolerance applies to each component and lies between 5e-7, accepted here, and 2e-6,
    // refused below.
    EXPECT_TRUE(Quaternion(5e-7f, -5e-7f, 0, 1 + 5e-7f).IsIdentity());
    EXPECT_FALSE(Quaternion(2e-6f, 0, 0, 1).IsIdentity());
    EXPECT_FALSE(Quaternion(0, 0, 0, 2).IsIdentity());
}

TEST(Quaternion, TestValidityLogsTheEulerRoundTripErrors)
{
    // The capture has to exist before TestValidity runs, or its messages would not be collected.
    MessageCapture capture;
    EXPECT_TRUE(Quaternion::TestValidity());
    const auto& lines = capture.GetLines();
    // The test must stop on an empty log: the error count below would become -1 and back() would
    // have no element to return.
    ASSERT_FALSE(lines.empty());
    // Triples beyond the principal ranges read back as other, equivalent angles.
    const int errors = static_cast<int>(lines.size()) - 1;
    EXPECT_GT(errors, 0);
    for (int i = 0; i < errors; ++i)
    {
        EXPECT_EQ(lines[i].first, 1);
        const std::string& text = lines[i].second;
        ASSERT_TRUE(text.rfind("X Error : ", 0) == 0 || text.rfind("Y Error : ", 0) == 0 || text.rfind("Z Error : ", 0) == 0) << text;
        // The prefixes checked above are ten characters long, so the number starts at index 10.
        EXPECT_GT(std::stof(text.substr(10)), 1.0f) << text;
    }
    EXPECT_EQ(lines.back().first, 1);
    EXPECT_EQ(lines.back().second, "Errors : " + std::to_string(errors) + "/139968 ");
}
