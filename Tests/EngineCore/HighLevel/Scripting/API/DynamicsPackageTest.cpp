// The dynamics package: its rows and constants, the neutral answers of every row, the
// parameters with their clamps and change bits, the spaces of forces and velocities,
// bodies stepped by the scene's physics against the step rule computed here, and
// joints from their clamps to bodies swinging on them.
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Dynamics.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "ScenePackageFixture.h"
#include "ScriptPackageRows.h"

#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <ode/ode.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

constexpr uint32_t kHidden = ScriptAPIPackage::kFunctionFlagHidden;
// Taken from the scene's manager so that expectations follow its step. The free fall test pins the
// ratio: 60 frames of 1/60 second make 120 steps, two to a frame.
constexpr float kStep = SceneDynamicsManager::kDefaultFixedTimeStep;
// Radians in one degree, for the joint angles that scripts give in degrees and the controller
// keeps in radians.
constexpr float kDegrees = 0.017453292f;

// The position of a row is its index in the package, and the table test names some rows by number,
// so a row inserted in the middle shifts those pairs. The result text also selects the neutral
// answer expected in RowsWithoutABodyGiveNeutralAnswers.
const ScriptPackageRow kDynamicsRows[] = {
    {"getBodyType", "kType", "hObject"},
    {"createSphereBody", "bOK", "hObject, nRadius"},
    {"createBoxBody", "bOK", "hObject, nSx, nSy, nSz"},
    {"setOffset", "", "hObject, x, y, z"},
    {"getOffset", "x, y, z", "hObject"},
    {"setMass", "", "hObject, nMass"},
    {"getMass", "nMass", "hObject"},
    {"setFriction", "", "hObject, nCoef"},
    {"getFriction", "nFriction", "hObject"},
    {"setSoftness", "", "hObject, nCoef", kHidden},
    {"getSoftness", "nSoftness", "hObject", kHidden},
    {"setBounce", "", "hObject, nCoef"},
    {"getBounce", "nBounce", "hObject"},
    {"setBounceThreshold", "", "hObject, nThreshold"},
    {"getBounceThreshold", "nThreshold", "hObject"},
    {"setLinearDamping", "", "hObject, nCoef"},
    {"setLinearDampingEx", "", "hObject, x, y, z"},
    {"getLinearDamping", "x, y, z", "hObject"},
    {"setAngularDamping", "", "hObject, nCoef"},
    {"setAngularDampingEx", "", "hObject, x, y, z"},
    {"getAngularDamping", "x, y, z", "hObject"},
    {"addForce", "", "hObject, x, y, z, kSpace"},
    {"addTorque", "", "hObject, x, y, z, kSpace"},
    {"addLinearImpulse", "", "hObject, x, y, z, kSpace"},
    {"addAngularImpulse", "", "hObject, x, y, z, kSpace"},
    {"getAngularVelocity", "vx, vy, vz", "hObject, kSpace"},
    {"setAngularVelocity", "", "hObject, x, y, z, kSpace"},
    {"getLinearVelocity", "vx, vy, vz", "hObject, kSpace"},
    {"setLinearVelocity", "", "hObject, x, y, z, kSpace"},
    {"getLinearSpeed", "nSpeed", "hObject"},
    {"setLinearSpeedLimit", "", "hObject, nLimit"},
    {"setGuardBox", "", "hObject, xmin, ymin, zmin, xmax, ymax, zmax"},
    {"enableDynamics", "", "hObject, bEnable"},
    {"enableCollisions", "", "hObject, bEnable"},
    {"enableRotations", "", "hObject, bEnable"},
    {"enableGuardBox", "", "hObject, bEnable"},
    {"enableGravity", "", "hObject, bEnable"},
    {"enableAutoIdle", "", "hObject, bEnable"},
    {"setAutoIdleLinearThreshold", "", "hObject, nThreshold"},
    {"setAutoIdleAngularThreshold", "", "hObject, nThreshold"},
    {"setAutoIdleTime", "", "hObject, nTime"},
    {"setIdle", "", "hObject, bIdle"},
    {"isIdle", "bIdle", "hObject"},
    {"getLastCollisionTime", "nTime", "hObject"},
    {"createBallJoint", "bOK", "hObject, hOtherObject, sJointName"},
    {"createSliderJoint", "bOK", "hObject, hOtherObject, sJointName"},
    {"createHingeJoint", "bOK", "hObject, hOtherObject, sJointName"},
    {"createHinge2Joint", "bOK", "hObject, hOtherObject, sJointName"},
    {"createUniversalJoint", "bOK", "hObject, hOtherObject, sJointName"},
    {"destroyJoint", "", "hObject, sJointName"},
    {"setBallJointAnchor", "", "hObject, sJointName, x, y, z, kSpace"},
    {"setSliderJointAxis", "", "hObject, sJointName, x, y, z, kSpace"},
    {"setHingeJointAnchor", "", "hObject, sJointName, x, y, z, kSpace"},
    {"setHingeJointAxis", "", "hObject, sJointName, x, y, z, kSpace"},
    {"setHingeJointAxisAngleLimitMin", "", "hObject, sJointName, nAngle"},
    {"setHingeJointAxisAngleLimitMax", "", "hObject, sJointName, nAngle"},
    {"setHingeJointAxisAngleLimitERP", "", "hObject, sJointName, nAngle"},
    {"setHingeJointAxisAngleLimitCFM", "", "hObject, sJointName, nAngle"},
    {"setHinge2JointAnchor", "", "hObject, sJointName, x, y, z, kSpace"},
    {"setHinge2JointAxis1", "", "hObject, sJointName, x, y, z, kSpace"},
    {"setHinge2JointAxis2", "", "hObject, sJointName, x, y, z, kSpace"},
    {"setHinge2JointAxis1AngleMin", "", "hObject, sJointName, nAngle", kHidden},
    {"setHinge2JointAxis1AngleMax", "", "hObject, sJointName, nAngle", kHidden},
    {"setHinge2JointAxis1AngleLimitMin", "", "hObject, sJointName, nAngle"},
    {"setHinge2JointAxis1AngleLimitMax", "", "hObject, sJointName, nAngle"},
    {"setHinge2JointAxis1AngleLimitERP", "", "hObject, sJointName, nAngle"},
    {"setHinge2JointAxis1AngleLimitCFM", "", "hObject, sJointName, nAngle"},
    {"setHinge2JointAxis2MotorSpeedLimit", "", "hObject, sJointName, nSpeed"},
    {"setHinge2JointAxis2MotorAcceleration", "", "hObject, sJointName, nPower"},
    {"setHinge2JointAxis1SuspensionERP", "", "hObject, sJointName, nValue"},
    {"setHinge2JointAxis1SuspensionCFM", "", "hObject, sJointName, nValue"},
    {"setUniversalJointAnchor", "", "hObject, sJointName, x, y, z, kSpace"},
    {"setUniversalJointAxis1", "", "hObject, sJointName, x, y, z, kSpace"},
    {"setUniversalJointAxis2", "", "hObject, sJointName, x, y, z, kSpace"},
    {"setUniversalJointAxis1AngleLimitMin", "", "hObject, sJointName, nAngle"},
    {"setUniversalJointAxis1AngleLimitMax", "", "hObject, sJointName, nAngle"},
    {"setUniversalJointAxis1AngleLimitERP", "", "hObject, sJointName, nAngle"},
    {"setUniversalJointAxis1AngleLimitCFM", "", "hObject, sJointName, nAngle"},
    {"setUniversalJointAxis2AngleLimitMin", "", "hObject, sJointName, nAngle"},
    {"setUniversalJointAxis2AngleLimitMax", "", "hObject, sJointName, nAngle"},
    {"setUniversalJointAxis2AngleLimitERP", "", "hObject, sJointName, nAngle"},
    {"setUniversalJointAxis2AngleLimitCFM", "", "hObject, sJointName, nAngle"},
    {"setCenterOfGravityOffset", "", "hObject, x, y, z", kHidden},
    {"getCenterOfGravityOffset", "x, y, z", "hObject", kHidden},
    {"addPonctualForce", "", "", kHidden},
    {"addConstantForce", "", "", kHidden},
    {"addPonctualTorque", "", "", kHidden},
    {"addConstantTorque", "", "", kHidden},
};

// Bodies are made through script calls, as a game would make them, and then inspected through
// their controller. Setters leave change bits behind that the next physics update applies, so a
// test that wants to see an effect on the body has to call Step after them.
class DynamicsPackage : public ScenePackageFixture
{
protected:
    // An object of the scene with a body made through the package (a sphere of radius
    // 0.5 unless shape says otherwise, "@" standing for the handle), dynamics on,
    // gravity off.
    DYNController* Body(const char* handle, const Vector3& position, const std::string& shape = "createSphereBody ( @, 0.5 )")
    {
        Object* object = Place(handle, position);
        // No controller to return; callers test the result before they use it.
        if (!object)
            return nullptr;
        std::string call = shape;
        call.replace(call.find('@'), 1, handle);
        // The assert in the chunk makes a refused body a script error here, not a puzzling number
        // later. Gravity goes off so that a body moves only by what the test itself does to it.
        Do("assert ( dynamics." + call + " ) dynamics.enableDynamics ( " + handle + ", true ) dynamics.enableGravity ( " +
           handle + ", false )");
        return object->GetDYNController();
    }
    // Runs frames of the scene's physics.
    void Step(uint32_t frames, float frameTime = 1.0f / 60.0f)
    {
        for (uint32_t i = 0; i < frames; ++i)
            pManager->RunOneFrame(frameTime);
    }
    // Counts physics steps from the time since the last collision, which grows by one step length
    // per step while nothing is touched: one second at 1/120 gives 120. Rounding absorbs the
    // summed float error. After a contact the time starts anew, so the count holds only for bodies
    // that have hit nothing.
    static uint32_t StepsSeen(const DYNController* controller)
    {
        return static_cast<uint32_t>(std::lround(controller->GetLastCollisionTime() / kStep));
    }
    // The three numbers a call answers.
    Vector3 VectorOf(const std::string& call)
    {
        // If the answer does not hold three numbers the check reports the call, and the missing
        // components stay 0 so that the test can go on.
        double x = 0, y = 0, z = 0;
        EXPECT_EQ(std::sscanf(Values(call).c_str(), "%lf %lf %lf", &x, &y, &z), 3) << call;
        return Vector3(float(x), float(y), float(z));
    }
    // A controller keeps its joints under the CRC-32 of their names, which is why names that
    // differ in case are different joints.
    static const DYNController::Joint* JointOf(const DYNController* controller, const char* name)
    {
        return controller->GetJoint(Crc32::Compute(name));
    }
};

// The tolerance applies to each component, not to the distance between the two vectors.
void ExpectVectorNear(const Vector3& ours, const glm::vec3& reference, float tolerance, const std::string& what)
{
    EXPECT_NEAR(ours.x, reference.x, tolerance) << what;
    EXPECT_NEAR(ours.y, reference.y, tolerance) << what;
    EXPECT_NEAR(ours.z, reference.z, tolerance) << what;
}

// ---------------------------------------------------------------------------------
// Rows

TEST_F(DynamicsPackage, TableIsTheOneScriptsAreDocumentedWith)
{
    const auto& package = oAIScriptAPI_Dynamics;
    // Fatal, because the loop below indexes kDynamicsRows with the package's own count.
    ASSERT_EQ(package.GetFunctionsCount(), std::size(kDynamicsRows));
    uint32_t hidden = 0;
    for (uint32_t i = 0; i < package.GetFunctionsCount(); ++i)
    {
        const ScriptAPIPackage::FunctionDesc* row = package.GetFunctionAt(i);
        const ScriptPackageRow& expected = kDynamicsRows[i];
        EXPECT_STREQ(row->pName, expected.sName) << i;
        EXPECT_STREQ(row->pResults, expected.sResults) << expected.sName;
        EXPECT_STREQ(row->pArguments, expected.sArguments) << expected.sName;
        EXPECT_EQ(row->iFlags, expected.iFlags) << expected.sName;
        EXPECT_NE(row->pFunction, nullptr) << expected.sName;
        // Only the three body rows describe themselves.
        EXPECT_EQ(std::strlen(row->pDescription) > 0, i <= 2) << expected.sName;
        EXPECT_EQ(Eval(std::string("type ( dynamics.") + expected.sName + " )"), "function") << expected.sName;
        // Adds up flag values, not rows. The sum of 10 equals the ten hidden rows of the table
        // because the hidden flag has the value 1 and no other flag is set.
        hidden += row->iFlags;
    }
    EXPECT_EQ(hidden, 10u);
    EXPECT_STREQ(package.GetFunctionAt(0)->pDescription,
                 "Call this function to get the type of the rigid body attached to the object, and nil if none.");
    EXPECT_STREQ(package.GetFunctionAt(1)->pDescription,
                 "Call this function to create a sphere rigid body, of the specified radius, and attach it to the "
                 "object.");
    EXPECT_STREQ(package.GetFunctionAt(2)->pDescription,
                 "Call this function to create a box rigid body, of the specified size, and attach it to the object.");
    // Rows that share a function: the older names, and the hidden hinge-2 limits.
    const std::pair<uint32_t, uint32_t> shared[] = {{85, 21}, {87, 22}, {84, 23}, {86, 24}, {61, 63}, {62, 64}};
    // Pairs of row numbers, the older name first: 85 is addConstantForce and shares its function
    // with 21, addForce, while 84, addPonctualForce, goes with 23, addLinearImpulse.
    for (const auto& [older, newer] : shared)
        EXPECT_EQ(package.GetFunctionAt(older)->pFunction, package.GetFunctionAt(newer)->pFunction) << older;
    // Every other row has a function of its own: 82 in all.
    std::vector<lua_CFunction> functions;
    // Collects the distinct functions: 88 rows less the 6 aliases above leave 82. Two rows wired
    // to one function by mistake would lower the count even where no pair lists them.
    for (uint32_t i = 0; i < package.GetFunctionsCount(); ++i)
        if (std::find(functions.begin(), functions.end(), package.GetFunctionAt(i)->pFunction) == functions.end())
            functions.push_back(package.GetFunctionAt(i)->pFunction);
    EXPECT_EQ(functions.size(), 82u);

    ASSERT_EQ(package.GetConstantsCount(), 2u);
    EXPECT_STREQ(package.GetConstantAt(0)->pName, "kTypeSphere");
    EXPECT_STREQ(package.GetConstantAt(1)->pName, "kTypeBox");
    EXPECT_EQ(Eval("dynamics.kTypeSphere .. ',' .. dynamics.kTypeBox"), "1,2");
}

// Every row called on what names no body: a bare object (no controller), a handle of
// no record, a user handle, and values that are no handles. Numbers answer 0, isIdle
// true, getBodyType nil, the create rows false; the bare object gets no controller.
TEST_F(DynamicsPackage, RowsWithoutABodyGiveNeutralAnswers)
{
    // An object without a controller. It serves both as the first argument and as the other object
    // of the joint rows.
    Object* bare = Place("bare", Vector3(1, 2, 3));
    // A user handle that points at a real object, so a row that skipped the check of the handle's
    // kind would find something to work on.
    SetHandle("userHandle", AIStack::kHandleKindUser, bare);
    lua_pushlightuserdata(pStack->GetLuaState(), reinterpret_cast<void*>(uintptr_t(4242)));
    lua_setglobal(pStack->GetLuaState(), "noRecord");
    for (const ScriptPackageRow& row : kDynamicsRows)
    {
        const bool creates = std::strcmp(row.sName, "createSphereBody") == 0 || std::strcmp(row.sName, "createBoxBody") == 0;
        for (const char* value : {"bare", "noRecord", "userHandle", "nil", "1", "'text'", "{ }"})
        {
            // On a bare object these two rows succeed and add a controller, which would spoil the
            // remaining calls and the final check that bare still has none.
            if (creates && std::strcmp(value, "bare") == 0)
                continue;
            // Stays empty for rows without results. The named rows are tested first, because the
            // general rule further down would expect "0" of both isIdle and getBodyType.
            std::string expected;
            if (std::strcmp(row.sName, "isIdle") == 0)
                expected = "true";
            else if (std::strcmp(row.sName, "getBodyType") == 0)
                expected = "nil";
            else if (std::strcmp(row.sResults, "bOK") == 0)
                expected = "false";
            else if (row.sResults[0] != '\0')
                expected = std::strchr(row.sResults, ',') ? "0 0 0" : "0";
            // One argument list for every row. A row reads as many values as it wants and the rest
            // are ignored, so the list only has to be long enough.
            const std::string call = std::string("dynamics.") + row.sName + " ( " + value + ", bare, 'joint', 1, 2, 3, 4 )";
            EXPECT_EQ(Values(call), expected) << call;
        }
    }
    // No row may have added a controller along the way, neither to its first argument nor to the
    // object it was asked to join.
    EXPECT_EQ(bare->GetDYNController(), nullptr);
    EXPECT_FALSE(bare->GetFlags() & Object::kFlagHasDYNController);
}

// ---------------------------------------------------------------------------------
// Bodies and their parameters

TEST_F(DynamicsPackage, BodiesAreMadeWithTheirControllerAndKeepTheirSize)
{
    Object* object = Place("o", Vector3());
    EXPECT_EQ(Eval("dynamics.getBodyType ( o )"), "nil");
    // A nil handle is refused without an error, and the object itself is still free for the next
    // call.
    EXPECT_EQ(Eval("dynamics.createSphereBody ( nil, 2 )"), "false");
    EXPECT_EQ(Eval("dynamics.createSphereBody ( o, 2 )"), "true");
    EXPECT_EQ(Eval("dynamics.getBodyType ( o ) == dynamics.kTypeSphere"), "true");
    const DYNController* controller = object->GetDYNController();
    ASSERT_NE(controller, nullptr);
    // A sphere keeps its radius in the x component of the body size.
    EXPECT_EQ(controller->GetBodySize().x, 2.0f);
    // The box replaces the sphere on the same controller, so the pointer fetched above stays in
    // use. The sign of a size is dropped: -2 is kept as 2.
    EXPECT_EQ(Eval("dynamics.createBoxBody ( o, -2, 1, 1 )"), "true");
    EXPECT_EQ(Eval("dynamics.getBodyType ( o )"), "2");
    EXPECT_EQ(controller->GetBodySize(), Vector3(2, 1, 1));
    EXPECT_TRUE(controller->GetChanges() & DYNController::kChangeBodyShape);
    // The next update builds the body and clears the bit; the same size again leaves
    // the mask alone.
    Step(1);
    EXPECT_NE(controller->GetODEBody(), nullptr);
    // Taken after the update so that the next call can be shown to add nothing. Its size 2, 1, -1
    // becomes 2, 1, 1, which the body already has, so no rebuild is requested.
    const uint32_t changes = controller->GetChanges();
    EXPECT_FALSE(changes & DYNController::kChangeBodyShape);
    EXPECT_EQ(Eval("dynamics.createBoxBody ( o, 2, 1, -1 )"), "true");
    EXPECT_EQ(controller->GetChanges(), changes);
    EXPECT_NE(controller->GetODEBody(), nullptr);
    // A new controller starts still and without collisions.
    EXPECT_FALSE(controller->HasFlag(DYNController::kFlagDynamicsEnabled));
    EXPECT_FALSE(controller->HasFlag(DYNController::kFlagCollisionsEnabled));
}

// One setter call and everything it should leave behind: the value stored in the controller and
// the change bits it raises.
struct ParameterCase
{
    const char* sChunk;
    // What the controller holds afterwards, as text (or a getter's answer).
    std::function<std::string(const DYNController&)> fRead;
    const char* sExpected;
    // Exactly the bits that must be newly set; 0 for a setter that announces no change to the
    // physics update.
    uint32_t iChangeBit;
};

// Uses %g so that 0.5 reads "0.5" and 2 reads "2", the form the expectations are written in. A
// negative zero would print as "-0", so a value clamped at zero must come out as plain 0.
std::string Triple(const Vector3& v)
{
    auto text = [](float f) {
        char buffer[32];
        std::snprintf(buffer, sizeof(buffer), "%g", double(f));
        return std::string(buffer);
    };
    return text(v.x) + " " + text(v.y) + " " + text(v.z);
}

// Formats through Triple and keeps the part before the first space, so single values and vectors
// are written by the same rule.
std::string Single(float f)
{
    return Triple(Vector3(f, 0, 0)).substr(0, Triple(Vector3(f, 0, 0)).find(' '));
}

// Runs the cases in order on one controller, with a frame between them to consume the bits of the
// case before. State carries over from case to case, and the idle flag set near the end is relied
// on after the loop.
TEST_F(DynamicsPackage, ParametersFollowTheirClampsAndRaiseTheirChangeBits)
{
    using C = DYNController;
    // Negative coefficients are clamped to 0, whereas auto-idle thresholds and times keep their
    // sign. The flag cases show Lua's idea of truth: nil is false, and 'yes' and 0 are both true.
    // Gravity is already off when its case runs, so its bit is expected even without a change of
    // value.
    const ParameterCase cases[] = {
        {"dynamics.setMass ( o, -5 )", [](const C& c) { return Single(c.GetMass()); }, "0", C::kChangeMass},
        {"dynamics.setMass ( o, 2.5 )", [](const C& c) { return Single(c.GetMass()); }, "2.5", C::kChangeMass},
        {"dynamics.setFriction ( o, -0.001 )", [](const C& c) { return Single(c.GetFriction()); }, "0",
         C::kChangeFriction},
        {"dynamics.setSoftness ( o, -1 )", [](const C& c) { return Single(c.GetSoftness()); }, "0",
         C::kChangeSoftness},
        {"dynamics.setBounce ( o, 0.25 )", [](const C& c) { return Single(c.GetBounce()); }, "0.25", C::kChangeBounce},
        {"dynamics.setBounce ( o, -0.25 )", [](const C& c) { return Single(c.GetBounce()); }, "0", C::kChangeBounce},
        {"dynamics.setBounceThreshold ( o, -3 )", [](const C& c) { return Single(c.GetBounceThreshold()); }, "0",
         C::kChangeBounceThreshold},
        {"dynamics.setLinearDamping ( o, 0.5 )", [](const C& c) { return Triple(c.GetLinearDamping()); },
         "0.5 0.5 0.5", C::kChangeLinearDamping},
        {"dynamics.setLinearDampingEx ( o, -1, 0, 2 )", [](const C& c) { return Triple(c.GetLinearDamping()); },
         "0 0 2", C::kChangeLinearDamping},
        {"dynamics.setAngularDamping ( o, -0.5 )", [](const C& c) { return Triple(c.GetAngularDamping()); },
         "0 0 0", C::kChangeAngularDamping},
        {"dynamics.setAngularDampingEx ( o, 1, -2, 3 )", [](const C& c) { return Triple(c.GetAngularDamping()); },
         "1 0 3", C::kChangeAngularDamping},
        {"dynamics.setLinearSpeedLimit ( o, -1 )", [](const C& c) { return Single(c.GetLinearSpeedLimit()); }, "0",
         C::kChangeLinearSpeedLimit},
        {"dynamics.setLinearSpeedLimit ( o, 40 )", [](const C& c) { return Single(c.GetLinearSpeedLimit()); }, "40",
         C::kChangeLinearSpeedLimit},
        {"dynamics.setLinearVelocity ( o, 1, 2, 3, object.kGlobalSpace )",
         [](const C& c) { return Triple(c.GetLinearVelocity()); }, "1 2 3", C::kChangeLinearVelocity},
        {"dynamics.setAngularVelocity ( o, -1, 0, 4 )", [](const C& c) { return Triple(c.GetAngularVelocity()); },
         "-1 0 4", C::kChangeAngularVelocity},
        // An inverted guard box is kept as given.
        {"dynamics.setGuardBox ( o, 5, 6, 7, -5, -6, -7 )",
         [](const C& c) { return Triple(c.GetGuardBoxMin()) + " | " + Triple(c.GetGuardBoxMax()); },
         "5 6 7 | -5 -6 -7", C::kChangeGuardBox},
        {"dynamics.setAutoIdleLinearThreshold ( o, -1 )",
         [](const C& c) { return Single(c.GetAutoIdleLinearThreshold()); }, "-1", C::kChangeAutoIdleLinearThreshold},
        {"dynamics.setAutoIdleAngularThreshold ( o, 0.5 )",
         [](const C& c) { return Single(c.GetAutoIdleAngularThreshold()); }, "0.5",
         C::kChangeAutoIdleAngularThreshold},
        {"dynamics.setAutoIdleTime ( o, -2 )", [](const C& c) { return Single(c.GetAutoIdleTime()); }, "-2",
         C::kChangeAutoIdleTime},
        {"dynamics.enableCollisions ( o, true )", [](const C& c) { return Single(c.GetFlags() & 0x4); }, "4",
         C::kChangeCollisionsEnabled},
        {"dynamics.enableRotations ( o, false )", [](const C& c) { return Single(c.GetFlags() & 0x8); }, "0",
         C::kChangeRotationsEnabled},
        {"dynamics.enableGuardBox ( o, 1 )", [](const C& c) { return Single(c.GetFlags() & 0x10); }, "16",
         C::kChangeGuardBoxEnabled},
        {"dynamics.enableGravity ( o, nil )", [](const C& c) { return Single(c.GetFlags() & 0x20); }, "0",
         C::kChangeGravity},
        {"dynamics.enableAutoIdle ( o, 'yes' )", [](const C& c) { return Single(c.GetFlags() & 0x40); }, "64",
         C::kChangeAutoIdle},
        {"dynamics.enableDynamics ( o, false )", [](const C& c) { return Single(c.GetFlags() & 0x2); }, "0",
         C::kChangeDynamicsEnabled},
        // The number 0 is true.
        {"dynamics.setIdle ( o, 0 )", [](const C& c) { return Single(c.GetFlags() & 0x80); }, "128", C::kChangeIdle},
        {"dynamics.setOffset ( o, 1, 2, 3 )", [](const C& c) { return Triple(c.GetBodyOffset()); }, "1 2 3", 0},
        {"dynamics.setCenterOfGravityOffset ( o, 1, 2, 3 )", [](const C& c) { return Triple(c.GetSpareVector()); },
         "0 0 0", 0},
    };
    DYNController* controller = Body("o", Vector3(0, 50, 0));
    ASSERT_NE(controller, nullptr);
    for (const ParameterCase& test : cases)
    {
        // Applies and clears what the previous case raised. Without it, a case that repeats a bit,
        // such as the second setMass, could not show that it raises the bit itself.
        Step(1);
        const uint32_t before = controller->GetChanges();
        EXPECT_EQ(before & test.iChangeBit, 0u) << test.sChunk;
        Do(test.sChunk);
        EXPECT_EQ(test.fRead(*controller), test.sExpected) << test.sChunk;
        // Masking out the earlier bits leaves those raised by this chunk. Equality also catches a
        // setter that raises a bit belonging to another parameter.
        EXPECT_EQ(controller->GetChanges() & ~before, test.iChangeBit) << test.sChunk;
    }
    // The getters read the same values back.
    Do("dynamics.setMass ( o, 3 ) dynamics.setFriction ( o, 0.5 ) dynamics.setSoftness ( o, 0.25 ) "
       "dynamics.setBounce ( o, 0.75 ) dynamics.setBounceThreshold ( o, 2 ) dynamics.setLinearDamping ( o, 0.5 ) "
       "dynamics.setAngularDampingEx ( o, 1, 2, 3 ) dynamics.setOffset ( o, -1, 0, 1 )");
    EXPECT_EQ(Values("dynamics.getMass ( o ), dynamics.getFriction ( o ), dynamics.getSoftness ( o ), "
                     "dynamics.getBounce ( o ), dynamics.getBounceThreshold ( o )"),
              "3 0.5 0.25 0.75 2");
    EXPECT_EQ(Values("dynamics.getLinearDamping ( o )"), "0.5 0.5 0.5");
    EXPECT_EQ(Values("dynamics.getAngularDamping ( o )"), "1 2 3");
    EXPECT_EQ(Values("dynamics.getOffset ( o )"), "-1 0 1");
    EXPECT_EQ(Values("dynamics.getCenterOfGravityOffset ( o )"), "0 0 0");
    // The setter returns nothing, and the getter before it still answers zeros although a case in
    // the loop had set 1, 2, 3.
    EXPECT_EQ(Values("dynamics.setCenterOfGravityOffset ( o, 1, 2, 3 )"), "");
    // Still idle from the case "setIdle ( o, 0 )"; the later cases do not touch that flag.
    EXPECT_EQ(Eval("dynamics.isIdle ( o )"), "true");
    Do("dynamics.setIdle ( o, false )");
    EXPECT_EQ(Eval("dynamics.isIdle ( o )"), "false");
    // Applied by the next physics update, which clears the bits.
    Step(1);
    EXPECT_EQ(controller->GetChanges() & (DYNController::kChangeMass | DYNController::kChangeIdle |
                                          DYNController::kChangeLinearDamping),
              0u);
}

// ---------------------------------------------------------------------------------
// Spaces of forces and velocities

TEST_F(DynamicsPackage, PushesAndVelocitiesAreOnlyTurnedBetweenSpaces)
{
    // Placed now but attached further down, so the first half of the test can see what parent
    // space means for an object without a parent.
    Object* parent = Place("parent", Vector3(5, -1, 2));
    DYNController* controller = Body("o", Vector3(1, 2, 3));
    ASSERT_NE(controller, nullptr);
    Object* object = controller->GetObject();
    Quaternion turn;
    turn.SetAngles(0.4f, -0.2f, 0.9f);
    object->GetTransform().SetRotation(turn, Transform::kParentSpace);
    // A scale other than 1 tells turning apart from a full matrix transform: a push multiplied by
    // the whole matrix would come out twice as long.
    object->GetTransform().SetScale(Vector3(2, 2, 2));
    object->Update(true);
    // The expected values are computed with glm from the object's own matrix, apart from the
    // engine's vector code.
    const glm::mat4 global = glm::make_mat4(object->GetTransform().GetGlobalMatrix().m);
    // The 0 in the fourth component leaves the translation out, and normalising takes the scale
    // out.
    const glm::vec3 zAxis = glm::normalize(glm::vec3(global * glm::vec4(0, 0, 1, 0)));

    // Local space: ten along the object's own Z axis, not doubled by its scale.
    Do("dynamics.addForce ( o, 0, 0, 10, object.kLocalSpace )");
    ExpectVectorNear(controller->GetFrameForce(), zAxis * 10.0f, 1e-4f, "local force");
    EXPECT_NEAR(controller->GetFrameForce().GetLength(), 10.0f, 1e-4f);
    // Parent space without a parent, and any other value: as given.
    Do("dynamics.addLinearImpulse ( o, 1, 2, 3, object.kParentSpace ) dynamics.addLinearImpulse ( o, 1, 2, 3, 7 )");
    // Impulses add up until a step uses them: two pushes of 1, 2, 3, both taken as given, make 2,
    // 4, 6.
    EXPECT_EQ(controller->GetImpulseForce(), Vector3(2, 4, 6));
    // Parent space turns by the parent.
    Quaternion parentTurn;
    // A quarter turn around Y, in radians. The scale of 3 set below must not show up in the
    // velocity.
    parentTurn.SetAngles(0.0f, 1.5707964f, 0.0f);
    parent->GetTransform().SetRotation(parentTurn, Transform::kParentSpace);
    parent->GetTransform().SetScale(Vector3(3, 3, 3));
    parent->Update(true);
    object->SetParent(parent, true);
    object->Update(true);
    const glm::mat4 parentMatrix = glm::make_mat4(parent->GetTransform().GetGlobalMatrix().m);
    // The parent's X axis in global space, stretched to the speed of 4 that the script asks for.
    const glm::vec3 turned = glm::normalize(glm::vec3(parentMatrix * glm::vec4(1, 0, 0, 0))) * 4.0f;
    // Given in parent space but stored in global space, which is what the controller is compared
    // with on the next line.
    Do("dynamics.setLinearVelocity ( o, 4, 0, 0, object.kParentSpace )");
    ExpectVectorNear(controller->GetLinearVelocity(), turned, 1e-4f, "parent velocity");
    // Read back in each space; any other value than 1 and 2 is global.
    ExpectVectorNear(VectorOf("dynamics.getLinearVelocity ( o, object.kParentSpace )"), glm::vec3(4, 0, 0), 1e-4f,
                     "parent space");
    // An unknown space is read as global, so the stored value comes back unturned and the
    // tolerance can be tighter than for the turned ones.
    ExpectVectorNear(VectorOf("dynamics.getLinearVelocity ( o, 5 )"), turned, 1e-6f, "kSpace 5");
    ExpectVectorNear(VectorOf("dynamics.getLinearVelocity ( o, object.kGlobalSpace )"), turned, 1e-6f, "global");
    const glm::mat4 objectMatrix = glm::make_mat4(object->GetTransform().GetGlobalMatrix().m);
    // The inverse matrix undoes the turn but also divides by the scale. Multiplying by the length
    // of the first column puts the length back; this works because the object and its parent are
    // scaled uniformly.
    const glm::vec3 local = glm::vec3(glm::inverse(objectMatrix) * glm::vec4(turned, 0)) *
                            glm::length(glm::vec3(objectMatrix[0]));
    ExpectVectorNear(VectorOf("dynamics.getLinearVelocity ( o, object.kLocalSpace )"), local, 1e-4f, "local");
    Do("dynamics.setAngularVelocity ( o, 0, 0, 10, object.kLocalSpace ) dynamics.addTorque ( o, 0, 0, 1, 2 ) "
       "dynamics.addAngularImpulse ( o, 0, 2, 0, 0 )");
    const glm::vec3 ownZ = glm::normalize(glm::vec3(objectMatrix * glm::vec4(0, 0, 1, 0)));
    ExpectVectorNear(controller->GetAngularVelocity(), ownZ * 10.0f, 1e-4f, "angular velocity");
    object->SetParent(nullptr, true);
}

// ---------------------------------------------------------------------------------
// Stepped physics

TEST_F(DynamicsPackage, FreeFallFollowsTheStepRuleWithDamping)
{
    // Nothing else is placed in the scene, so no contact resets the collision time that StepsSeen
    // relies on.
    DYNController* ball = Body("ball", Vector3(0, 200, 0));
    ASSERT_NE(ball, nullptr);
    Do("dynamics.enableGravity ( ball, true ) dynamics.setMass ( ball, 1 )");
    Step(60);
    const uint32_t steps = StepsSeen(ball);
    ASSERT_EQ(steps, 120u);
    // After every step: v <- (v + g dt)(1 - 0.01 dt).
    double v = 0.0;
    // Repeats the step rule in double precision. The first step gives -9.81 / 120 = -0.08175, then
    // damping makes it about -0.081743. The factor 0.01 is the damping a new controller starts
    // with, as the test sets none.
    for (uint32_t i = 0; i < steps; ++i)
        v = (v - 9.81 * kStep) * (1.0 - 0.01 * kStep);
    // getLinearVelocity returns three numbers, and select from the second on puts y first.
    EXPECT_NEAR(std::stod(Eval("select ( 2, dynamics.getLinearVelocity ( ball ) )")), v, 1e-3);
    // Without damping the fall is faster by the damping's share.
    EXPECT_GT(v, -9.81 * steps * kStep);
}

TEST_F(DynamicsPackage, ImpulsesActForOneStepAndForcesForOneUpdate)
{
    // An impulse of 10 on a mass of 2 changes the velocity by 5, which one step of damping then
    // reduces slightly.
    DYNController* ball = Body("ball", Vector3(0, 0, 0));
    ASSERT_NE(ball, nullptr);
    Do("dynamics.setMass ( ball, 2 ) dynamics.addLinearImpulse ( ball, 10, 0, 0, object.kGlobalSpace )");
    // One step and half of another.
    pManager->RunOneFrame(1.5f * kStep);
    ASSERT_EQ(StepsSeen(ball), 1u);
    EXPECT_NEAR(ball->GetLinearVelocity().x, 5.0 * (1.0 - 0.01 * kStep), 1e-4);
    Step(1);
    // With the impulse spent, damping alone is at work, once per step seen. A second application
    // would lift the velocity towards 10.
    EXPECT_NEAR(ball->GetLinearVelocity().x, 5.0 * std::pow(1.0 - 0.01 * kStep, StepsSeen(ball)), 1e-4);

    // A constant force added once pushes during every step of one update only.
    DYNController* puck = Body("puck", Vector3(0, 0, 10));
    Do("dynamics.setMass ( puck, 1 ) dynamics.setLinearDamping ( puck, 0 ) "
       "dynamics.addForce ( puck, 6, 0, 0, object.kGlobalSpace )");
    pManager->RunOneFrame(1.0f / 30.0f);
    // Read before any further frame, because the count keeps growing. Four steps of 1/120 fill
    // this frame, and the check allows for one less.
    const uint32_t pushed = StepsSeen(puck);
    ASSERT_GE(pushed, 3u);
    // Speed gained is force times step length times steps, at mass 1: with four steps 6 / 120 * 4
    // = 0.2.
    EXPECT_NEAR(puck->GetLinearVelocity().x, 6.0 * kStep * pushed, 1e-4);
    Step(3);
    // Three more frames add nothing, so the force was dropped once its update was over.
    EXPECT_NEAR(puck->GetLinearVelocity().x, 6.0 * kStep * pushed, 1e-4);

    // getLinearSpeed in single precision.
    Do("dynamics.setLinearVelocity ( puck, 3, 4, 0, object.kGlobalSpace )");
    // The lengths 3, 4, 0 give exactly 5, and the text must show no rounding remainder.
    EXPECT_EQ(Eval("dynamics.getLinearSpeed ( puck )"), "5");
}

TEST_F(DynamicsPackage, CollisionsDecideWhetherABodyRestsOnTheFloor)
{
    // The same drop twice, first with the ball's collisions off and then on, so that the flag
    // alone explains the difference.
    for (bool collisions : {false, true})
    {
        Object* floor = Place("floor", Vector3(0, 0, 0));
        // The floor's dynamics are not switched on, so it stays where it is placed and merely
        // serves as an obstacle.
        Do("dynamics.createBoxBody ( floor, 20, 1, 20 ) dynamics.enableCollisions ( floor, true )");
        DYNController* ball = Body("ball", Vector3(0, 3, 0));
        ASSERT_NE(ball, nullptr);
        Do(std::string("dynamics.enableGravity ( ball, true ) dynamics.enableCollisions ( ball, ") +
           (collisions ? "true" : "false") + " )");
        // Two seconds. In free fall the ball drops about 19.6 units from its height of 3, well
        // past the -5 tested below.
        Step(120);
        if (collisions)
        {
            // The floor is 1 high and centred on 0, so its top is at 0.5, and the ball's radius of
            // 0.5 puts its centre at 1.
            EXPECT_NEAR(ball->GetNextTranslation().y, 1.0f, 0.05f);
            // A resting ball touches the floor again and again, which keeps the time since its
            // last collision within a step or two.
            EXPECT_LT(ball->GetLastCollisionTime(), 2 * kStep);
        }
        else
            EXPECT_LT(ball->GetNextTranslation().y, -5.0f);
        // The next round places objects under the same names at the same spots, so this round's
        // bodies must be gone by then.
        pArena->RemoveObject(ball->GetObject(), false);
        pArena->RemoveObject(floor, false);
    }
}

// The guard box limits the body's position, not its surface: the sphere of radius 0.5 stops with
// its centre on -2.
TEST_F(DynamicsPackage, GuardBoxStopsTheBodyOnItsSide)
{
    DYNController* ball = Body("ball", Vector3(0, 3, 0));
    ASSERT_NE(ball, nullptr);
    Do("dynamics.enableGravity ( ball, true ) dynamics.setGuardBox ( ball, -100, -2, -100, 100, 100, 100 ) "
       "dynamics.enableGuardBox ( ball, true )");
    // One and a half seconds. The fall from 3 to -2 takes about one, so the ball has reached the
    // side and stayed there.
    Step(90);
    EXPECT_NEAR(ball->GetNextTranslation().y, -2.0f, 1e-3f);
    // Velocity into the side is removed entirely, not merely made small, hence the exact
    // comparison with 0.
    EXPECT_EQ(Eval("select ( 2, dynamics.getLinearVelocity ( ball ) ) == 0"), "true");
}

// ---------------------------------------------------------------------------------
// Joints

TEST_F(DynamicsPackage, JointsAreNamedCreatedOnceAndTieToTheirOtherObject)
{
    // Has a controller but no body, unlike bare below, which has neither. The joint rows treat the
    // two differently.
    Object* bodiless = Place("bodiless", Vector3());
    ASSERT_TRUE(bodiless->CreateDYNController());
    Place("bare", Vector3(0, 5, 0));
    DYNController* wheel = Body("wheel", Vector3(2, 0, 0));
    DYNController* o = Body("o", Vector3(0, 0, 0));
    ASSERT_NE(o, nullptr);
    // Run strictly in order, since each answer depends on the joints left by the calls before. The
    // name 'door' is refused while it is taken, even with another partner, and is free again once
    // destroyed; destroying it a second time does nothing.
    const struct
    {
        const char* sCall;
        const char* sAnswer;
    } steps[] = {
        {"dynamics.createHingeJoint ( bodiless, nil, 'door' )", "false"},
        {"dynamics.createHingeJoint ( o, nil, 'door' )", "true"},
        {"dynamics.createHingeJoint ( o, wheel, 'door' )", "false"},
        {"dynamics.destroyJoint ( o, 'door' )", ""},
        {"dynamics.destroyJoint ( o, 'door' )", ""},
        {"dynamics.createHingeJoint ( o, nil, 'door' )", "true"},
        // Names that differ in case are different joints.
        {"dynamics.createHingeJoint ( o, nil, 'Door' )", "true"},
        {"dynamics.createBallJoint ( o, nil, 'ball' )", "true"},
        {"dynamics.createBallJoint ( o, bare, 'ball to bare' )", "true"},
        {"dynamics.createBallJoint ( o, wheel, 'ball to wheel' )", "true"},
        {"dynamics.createHinge2Joint ( o, nil, 'axle' )", "false"},
        {"dynamics.createHinge2Joint ( o, bare, 'axle' )", "false"},
        {"dynamics.createHinge2Joint ( o, wheel, 'axle' )", "true"},
        {"dynamics.createSliderJoint ( o, bare, 'slide' )", "true"},
        {"dynamics.createUniversalJoint ( o, wheel, 'cross' )", "true"},
        // nil and "" are one joint, ID 0.
        {"dynamics.createBallJoint ( o, nil, nil )", "true"},
        {"dynamics.createBallJoint ( o, nil, '' )", "false"},
        {"dynamics.createHingeJoint ( o, o, 'self' )", "false"},
    };
    for (const auto& step : steps)
        EXPECT_EQ(Values(step.sCall), step.sAnswer) << step.sCall;
    // Nine joints remain: 'door', 'Door', 'ball', 'ball to bare', 'ball to wheel', 'axle',
    // 'slide', 'cross' and the nameless one. Refused calls must have added none.
    EXPECT_EQ(o->GetJointCount(), 9u);
    EXPECT_EQ(JointOf(o, "door")->eType, DYNController::kJointTypeHinge);
    EXPECT_NE(JointOf(o, "Door"), nullptr);
    EXPECT_FALSE(JointOf(o, "ball")->bHasOtherObject);
    // A ball joint needs an other object with a controller; a slider takes any.
    EXPECT_FALSE(JointOf(o, "ball to bare")->bHasOtherObject);
    EXPECT_TRUE(JointOf(o, "ball to wheel")->bHasOtherObject);
    // The partner is remembered by its object ID and not by a pointer.
    EXPECT_EQ(JointOf(o, "ball to wheel")->iOtherObjectID, wheel->GetObject()->GetID());
    EXPECT_TRUE(JointOf(o, "slide")->bHasOtherObject);
    EXPECT_EQ(JointOf(o, "axle")->eType, DYNController::kJointTypeHinge2);
    EXPECT_EQ(o->GetJoint(0)->eType, DYNController::kJointTypeBall);
    EXPECT_EQ(bodiless->GetDYNController()->GetJointCount(), 0u);
}

// No frame is run in this test, so the objects stay where they are placed and the values read are
// those the setters stored, before the physics has used them.
TEST_F(DynamicsPackage, JointValuesAreConvertedAndClamped)
{
    DYNController* wheel = Body("wheel", Vector3(3, 0, 0));
    DYNController* o = Body("o", Vector3(1, 0, 0));
    ASSERT_NE(wheel, nullptr);
    ASSERT_NE(o, nullptr);
    // One joint of each kind on the same object. The hinge-2 and universal joints are given the
    // wheel as their partner; the other three hang on nothing.
    Do("assert ( dynamics.createHingeJoint ( o, nil, 'h' ) ) assert ( dynamics.createHinge2Joint ( o, wheel, 'h2' ) ) "
       "assert ( dynamics.createUniversalJoint ( o, wheel, 'u' ) ) assert ( dynamics.createBallJoint ( o, nil, 'b' ) ) "
       "assert ( dynamics.createSliderJoint ( o, nil, 's' ) )");
    const float pi = 3.1415927f;
    const struct
    {
        const char* sCall;
        const char* sJoint;
        // Index into aParameters, whose meaning depends on the kind of joint. Slots 0 to 2 hold
        // the anchor and 3 to 5 the first axis; hinge limits start at 6, while hinge-2 and
        // universal joints have a second axis at 6 to 8 and their limits after it.
        uint32_t iSlot;
        float fExpected;
    } cases[] = {
        {"setHingeJointAxisAngleLimitMin ( o, 'h', -90 )", "h", 6, -90 * kDegrees},
        {"setHingeJointAxisAngleLimitMin ( o, 'h', -270 )", "h", 6, -pi},
        {"setHingeJointAxisAngleLimitMax ( o, 'h', 400 )", "h", 7, pi},
        {"setHingeJointAxisAngleLimitMax ( o, 'h', 45 )", "h", 7, 45 * kDegrees},
        {"setHingeJointAxisAngleLimitERP ( o, 'h', 2 )", "h", 8, 1.0f},
        {"setHingeJointAxisAngleLimitCFM ( o, 'h', 0.25 )", "h", 9, 0.25f},
        {"setHingeJointAxisAngleLimitCFM ( o, 'h', -1 )", "h", 9, 0.0f},
        {"setHinge2JointAxis1SuspensionERP ( o, 'h2', 0.75 )", "h2", 9, 0.75f},
        {"setHinge2JointAxis1SuspensionCFM ( o, 'h2', 3 )", "h2", 10, 1.0f},
        {"setHinge2JointAxis1AngleMin ( o, 'h2', -30 )", "h2", 11, -30 * kDegrees},
        {"setHinge2JointAxis1AngleMax ( o, 'h2', 30 )", "h2", 12, 30 * kDegrees},
        {"setHinge2JointAxis1AngleLimitMin ( o, 'h2', -60 )", "h2", 11, -60 * kDegrees},
        {"setHinge2JointAxis1AngleLimitMax ( o, 'h2', 60 )", "h2", 12, 60 * kDegrees},
        {"setHinge2JointAxis1AngleLimitERP ( o, 'h2', 0.3 )", "h2", 13, 0.3f},
        {"setHinge2JointAxis1AngleLimitCFM ( o, 'h2', 0.02 )", "h2", 14, 0.02f},
        {"setHinge2JointAxis2MotorSpeedLimit ( o, 'h2', 720 )", "h2", 15, 720 * kDegrees},
        {"setHinge2JointAxis2MotorAcceleration ( o, 'h2', -5 )", "h2", 16, 0.0f},
        {"setHinge2JointAxis2MotorAcceleration ( o, 'h2', 100 )", "h2", 16, 100 * kDegrees},
        {"setUniversalJointAxis1AngleLimitMin ( o, 'u', -10 )", "u", 9, -10 * kDegrees},
        {"setUniversalJointAxis1AngleLimitMax ( o, 'u', 10 )", "u", 10, 10 * kDegrees},
        {"setUniversalJointAxis1AngleLimitERP ( o, 'u', 0.1 )", "u", 11, 0.1f},
        {"setUniversalJointAxis1AngleLimitCFM ( o, 'u', 0.2 )", "u", 12, 0.2f},
        {"setUniversalJointAxis2AngleLimitMin ( o, 'u', -20 )", "u", 13, -20 * kDegrees},
        {"setUniversalJointAxis2AngleLimitMax ( o, 'u', 20 )", "u", 14, 20 * kDegrees},
        {"setUniversalJointAxis2AngleLimitERP ( o, 'u', 0.4 )", "u", 15, 0.4f},
        {"setUniversalJointAxis2AngleLimitCFM ( o, 'u', 0.5 )", "u", 16, 0.5f},
        // A setter of another kind changes nothing.
        {"setHinge2JointAxis1AngleLimitERP ( o, 'h', 0.9 )", "h", 13, 0.0f},
        {"setHingeJointAxisAngleLimitCFM ( o, 'u', 0.9 )", "u", 9, -10 * kDegrees},
    };
    for (const auto& test : cases)
    {
        Do(std::string("dynamics.") + test.sCall);
        EXPECT_NEAR(JointOf(o, test.sJoint)->aParameters[test.iSlot], test.fExpected, 1e-6f) << test.sCall;
    }

    // Anchors: global and parent space are brought into the object's space; any
    // other value, local space included, is taken as given.
    auto anchor = [&](const char* joint) {
        // Fetched anew for each reading, so it shows the state after the latest call.
        const float* p = JointOf(o, joint)->aParameters;
        return Vector3(p[0], p[1], p[2]);
    };
    // The object is at 1, 0, 0 with no turn and no parent. A global anchor loses that offset, so
    // 3, 0, 0 becomes 2, 0, 0, and parent space gives the same as global. The last two cases
    // expect what earlier cases left behind, so their order matters.
    const struct
    {
        const char* sCall;
        const char* sJoint;
        Vector3 vExpected;
    } anchors[] = {
        {"setHingeJointAnchor ( o, 'h', 1, 0, 0, 0 )", "h", Vector3(0, 0, 0)},
        {"setHingeJointAnchor ( o, 'h', 1, 0, 0, 2 )", "h", Vector3(1, 0, 0)},
        {"setHingeJointAnchor ( o, 'h', 1, 0, 0, 9 )", "h", Vector3(1, 0, 0)},
        {"setHingeJointAnchor ( o, 'h', 3, 0, 0, 1 )", "h", Vector3(2, 0, 0)},
        {"setBallJointAnchor ( o, 'b', 1, 2, 3, 0 )", "b", Vector3(0, 2, 3)},
        {"setHinge2JointAnchor ( o, 'h2', 2, 2, 2, 0 )", "h2", Vector3(1, 2, 2)},
        {"setUniversalJointAnchor ( o, 'u', 0, 0, 0, 2 )", "u", Vector3(0, 0, 0)},
        {"setSliderJointAxis ( o, 's', 0, 3, 0, 0 )", "s", Vector3(0, 3, 0)},
        // A setter of another kind of joint changes nothing.
        {"setBallJointAnchor ( o, 'h', 7, 7, 7, 2 )", "h", Vector3(2, 0, 0)},
        {"setHingeJointAnchor ( o, 'b', 7, 7, 7, 2 )", "b", Vector3(0, 2, 3)},
    };
    for (const auto& test : anchors)
    {
        Do(std::string("dynamics.") + test.sCall);
        EXPECT_EQ(anchor(test.sJoint), test.vExpected) << test.sCall;
    }

    // Axes on a turned and scaled object: only turned, not normalised.
    Object* object = o->GetObject();
    Quaternion turn;
    turn.SetAngles(0.3f, 1.1f, -0.4f);
    object->GetTransform().SetRotation(turn, Transform::kParentSpace);
    // The scale of 2 shows whether the conversion removes scale from the result, which the
    // identity pose used above could not reveal.
    object->GetTransform().SetScale(Vector3(2, 2, 2));
    object->Update(true);
    const glm::mat4 global = glm::make_mat4(object->GetTransform().GetGlobalMatrix().m);
    // The inverse matrix turns the axis but halves it because of the scale; the factor 2 restores
    // the length of 2 that the script gave.
    const glm::vec3 expectedAxis = glm::vec3(glm::inverse(global) * glm::vec4(0, 0, 2, 0)) * 2.0f;
    // The 1 in the fourth component takes the object's position into account, which an anchor
    // needs and an axis must not have.
    const glm::vec3 expectedAnchor = glm::vec3(glm::inverse(global) * glm::vec4(4, 5, 6, 1)) * 2.0f;
    auto axis = [&](const char* joint, uint32_t slot) {
        const float* p = JointOf(o, joint)->aParameters;
        return Vector3(p[slot], p[slot + 1], p[slot + 2]);
    };
    Do("dynamics.setHingeJointAxis ( o, 'h', 0, 0, 2, object.kGlobalSpace ) "
       "dynamics.setHinge2JointAxis1 ( o, 'h2', 0, 0, 2, 0 ) dynamics.setHinge2JointAxis2 ( o, 'h2', 0, 0, 2, 0 ) "
       "dynamics.setUniversalJointAxis1 ( o, 'u', 0, 0, 2, 0 ) dynamics.setUniversalJointAxis2 ( o, 'u', 0, 0, 2, 0 ) "
       "dynamics.setHingeJointAnchor ( o, 'h', 4, 5, 6, 0 )");
    ExpectVectorNear(axis("h", 3), expectedAxis, 1e-5f, "hinge axis");
    ExpectVectorNear(axis("h2", 3), expectedAxis, 1e-5f, "hinge-2 axis 1");
    ExpectVectorNear(axis("h2", 6), expectedAxis, 1e-5f, "hinge-2 axis 2");
    ExpectVectorNear(axis("u", 3), expectedAxis, 1e-5f, "universal axis 1");
    ExpectVectorNear(axis("u", 6), expectedAxis, 1e-5f, "universal axis 2");
    // The axis keeps the length it was given, so code that reads this slot cannot count on a unit
    // vector.
    EXPECT_NEAR(axis("h", 3).GetLength(), 2.0f, 1e-5f);
    ExpectVectorNear(axis("h", 0), expectedAnchor, 1e-4f, "hinge anchor");
    Do("dynamics.setHingeJointAxis ( o, 'h', 0, 0, 2, 2 )");
    // Local values are stored as given without any arithmetic, so exact equality is fair here.
    EXPECT_EQ(axis("h", 3), Vector3(0, 0, 2));
}

// The box starts level with its anchor at a distance of 2 and swings down around the Z axis, so
// the joint must hold that distance while gravity pulls.
TEST_F(DynamicsPackage, BoxOnAHingeSwingsAroundItsAnchor)
{
    DYNController* box = Body("box", Vector3(2, 5, 0), "createBoxBody ( @, 0.5, 0.5, 0.5 )");
    ASSERT_NE(box, nullptr);
    // The anchor and the axis are set after the joint exists but before the first frame, so the
    // physics joint is built with them in place.
    Do("dynamics.enableGravity ( box, true ) assert ( dynamics.createHingeJoint ( box, nil, 'pin' ) ) "
       "dynamics.setHingeJointAnchor ( box, 'pin', 0, 5, 0, object.kGlobalSpace ) "
       "dynamics.setHingeJointAxis ( box, 'pin', 0, 0, 1, object.kGlobalSpace )");
    const Vector3 anchor(0, 5, 0);
    // Starts at the box's own height. The deepest point of the arc is 5 - 2 = 3, and falling below
    // 3.1 proves that the box swung and did not hang still.
    float lowest = 5.0f;
    for (int frame = 0; frame < 60; ++frame)
    {
        Step(1);
        // The joint's error correction lets a heavy box stretch it by about a
        // hundredth at the fast bottom of its arc.
        EXPECT_NEAR((box->GetNextTranslation() - anchor).GetLength(), 2.0f, 0.03f) << frame;
        lowest = std::min(lowest, box->GetNextTranslation().y);
    }
    EXPECT_LT(lowest, 3.1f);
}

// A joint whose other object has no physics body yet waits; the update clears the
// joints bit all the same, so it is tried again only when another joint is made on
// the same object.
TEST_F(DynamicsPackage, JointToALaterBodyWaitsForTheNextJointCreated)
{
    DYNController* owner = Body("owner", Vector3(0, 0, 0));
    Object* other = Place("other", Vector3(0, 2, 0));
    // A controller is enough for the ball joint to be accepted; the body can come later.
    ASSERT_TRUE(other->CreateDYNController());
    EXPECT_EQ(Eval("dynamics.createBallJoint ( owner, other, 'late' )"), "true");
    Step(1);
    // The joint is recorded but has no physics counterpart, since there is no second body to
    // attach.
    EXPECT_EQ(JointOf(owner, "late")->pODEJoint, nullptr);
    // The other object now has all the joint needs, yet the owner is not told, and its update does
    // not look again by itself.
    Do("assert ( dynamics.createSphereBody ( other, 0.5 ) ) dynamics.enableDynamics ( other, true ) "
       "dynamics.enableGravity ( other, false )");
    // Gives the new body a frame to be built and the owner another frame in which it could have
    // picked the joint up.
    Step(2);
    ASSERT_NE(other->GetDYNController()->GetODEBody(), nullptr);
    EXPECT_EQ(JointOf(owner, "late")->pODEJoint, nullptr);
    EXPECT_FALSE(owner->GetChanges() & DYNController::kChangeJoints);
    // Creating any joint raises the owner's joints bit, and the update that follows goes through
    // the waiting joint as well as the new one.
    EXPECT_EQ(Eval("dynamics.createHingeJoint ( owner, nil, 'next' )"), "true");
    Step(1);
    ASSERT_NE(JointOf(owner, "late")->pODEJoint, nullptr);
    ASSERT_NE(JointOf(owner, "next")->pODEJoint, nullptr);
    // ODE numbers the two bodies of a joint 0 and 1; the owner comes first, so the other object's
    // body is found at 1.
    EXPECT_EQ(dJointGetBody(JointOf(owner, "late")->pODEJoint, 1), other->GetDYNController()->GetODEBody());
    // Both act: pushed sideways, the other body is dragged along at its distance.
    Do("dynamics.setLinearVelocity ( other, 0, 0, 3, object.kGlobalSpace )");
    Step(10);
    // Without the joint, ten frames at speed 3 would carry the body 0.5 sideways and stretch the
    // distance to about 2.06, outside the tolerance.
    EXPECT_NEAR((other->GetDYNController()->GetNextTranslation() - owner->GetNextTranslation()).GetLength(), 2.0f,
                0.02f);
}

// A hinge with a zero axis and a hinge-2 whose two axes are parallel have no usable direction to
// turn about. The update must pass over them and still move the body.
TEST_F(DynamicsPackage, DegenerateAxesLeaveTheJointUnbuiltAndThePlayerRunning)
{
    DYNController* wheel = Body("wheel", Vector3(2, 0, 0));
    DYNController* o = Body("o", Vector3(0, 0, 0));
    ASSERT_NE(wheel, nullptr);
    // The axes 1, 0, 0 and 2, 0, 0 differ in length but not in direction, so comparing them for
    // equality would not detect the problem.
    Do("assert ( dynamics.createHingeJoint ( o, nil, 'flat' ) ) dynamics.setHingeJointAxis ( o, 'flat', 0, 0, 0, 2 ) "
       "assert ( dynamics.createHinge2Joint ( o, wheel, 'twin' ) ) "
       "dynamics.setHinge2JointAxis1 ( o, 'twin', 1, 0, 0, 2 ) dynamics.setHinge2JointAxis2 ( o, 'twin', 2, 0, 0, 2 ) "
       "dynamics.setLinearVelocity ( o, 1, 0, 0, object.kGlobalSpace )");
    Step(6);
    EXPECT_EQ(JointOf(o, "flat")->pODEJoint, nullptr);
    EXPECT_EQ(JointOf(o, "twin")->pODEJoint, nullptr);
    // Six frames at speed 1 make a way of about 0.1, so more than 0.05 shows that the body kept
    // moving in spite of the unbuilt joints.
    EXPECT_GT(o->GetNextTranslation().x, 0.05f);
    // A usable axis has the joint built.
    Do("dynamics.setHingeJointAxis ( o, 'flat', 0, 1, 0, 2 )");
    // One frame is enough here: unlike a joint that waits for its partner's body, a joint whose
    // axis is set again is tried at the next update.
    Step(1);
    EXPECT_NE(JointOf(o, "flat")->pODEJoint, nullptr);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
