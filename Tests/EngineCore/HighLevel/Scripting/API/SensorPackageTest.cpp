// The sensor package: its rows and constants, the neutral answers of every row, the
// cases of a sensor's life as one table, points in the three spaces, and sensors made
// by scripts found by the scene's own collision pass and ray test.
#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Sensor.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Ray3.h"
#include "ScenePackageFixture.h"
#include "ScriptPackageRows.h"

#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

namespace Quarrion::EngineCore::Tests
{
namespace
{

// Checks the sensor package by running Lua in the fixture's stack, then comparing both the answers
// scripts get and the Sensor records held by the engine's objects. The row table serves twice: as
// the expected function table, and as the source from which the neutral-answer test builds its
// calls and works out the expected text. Chunks name objects through global handles, and several
// Lua results are compared as one text with spaces between them. The collision and ray tests run
// SceneFrame between a script's change and the check, so the scene works on what the scripts made.
const ScriptPackageRow kSensorRows[] = {
    {"getCount", "nCount", "hObject"},
    {"setActiveAt", "", "hObject, nIndex, bActive"},
    {"isActiveAt", "bActive", "hObject, nIndex"},
    {"setAllActive", "", "hObject, bActive"},
    {"removeAll", "", "hObject"},
    {"removeAt", "", "hObject, nIndex"},
    {"add", "bOK", "hObject, kShapeType"},
    {"getIDAt", "nID", "hObject, nIndex"},
    {"setIDAt", "", "hObject, nIndex, nID"},
    {"getShapeTypeAt", "kShapeType", "hObject, nIndex"},
    {"setSphereCenterAt", "", "hObject, nIndex, x, y, z, kSpace"},
    {"setSphereRadiusAt", "", "hObject, nIndex, nRadius"},
    {"getSphereCenterAt", "x, y, z", "hObject, nIndex, kSpace"},
    {"getSphereRadiusAt", "nRadius", "hObject, nIndex"},
    {"setBoxCenterAt", "", "hObject, nIndex, x, y, z, kSpace"},
    {"setBoxSizeAt", "", "hObject, nIndex, sx, sy, sz"},
    {"getBoxCenterAt", "x, y, z", "hObject, nIndex, kSpace"},
    {"getBoxSizeAt", "sx, sy, sz", "hObject, nIndex"},
};

using SensorPackage = ScenePackageFixture;

// The object must already hold the sensor attribute, as GetSensorAttributes is null without it,
// and index must be below its count. The result is a reference to the live record: copy it to keep
// values from before a script call.
const ObjectSensorAttributes::Sensor& SensorOf(const Object* object, uint32_t index)
{
    return object->GetSensorAttributes()->GetSensorAt(index);
}

TEST_F(SensorPackage, TableIsTheOneScriptsAreDocumentedWith)
{
    // Rows are compared by position, so their order in kSensorRows matters as much as their texts.
    // With described false, a row that gains a description fails here.
    ExpectPackageRows(oAIScriptAPI_Sensor, kSensorRows, std::size(kSensorRows), false,
                      [this](const std::string& expression) { return Eval(expression); });
    for (uint32_t i = 0; i < oAIScriptAPI_Sensor.GetFunctionsCount(); ++i)
        EXPECT_STREQ(oAIScriptAPI_Sensor.GetFunctionAt(i)->pDescription, "") << i;
    ASSERT_EQ(oAIScriptAPI_Sensor.GetConstantsCount(), 2u);
    EXPECT_STREQ(oAIScriptAPI_Sensor.GetConstantAt(0)->pName, "kShapeTypeBox");
    EXPECT_STREQ(oAIScriptAPI_Sensor.GetConstantAt(1)->pName, "kShapeTypeSphere");
    // The constants are listed box first, but their values run the other way: box is 2 and sphere
    // is 1. Scripts may pass the plain numbers, as some steps below do.
    EXPECT_EQ(Eval("sensor.kShapeTypeBox .. ',' .. sensor.kShapeTypeSphere"), "2,1");
}

// Every row on what names no sensor: getCount 0, isActiveAt false, the other getters
// nil (three nils for points and sizes), add false; nothing is added to the bare
// object, and an index past the count reaches nothing.
TEST_F(SensorPackage, RowsWithoutASensorGiveNeutralAnswers)
{
    Object* bare = Place("bare", Vector3());
    Object* one = Place("one", Vector3());
    ASSERT_EQ(Eval("sensor.add ( one, sensor.kShapeTypeSphere )"), "true");
    // A handle with a real record and a valid pointer but the wrong kind: the rows must look at
    // the kind before they treat the pointer as an object.
    SetHandle("userHandle", AIStack::kHandleKindUser, bare);
    // A light userdata that looks like a handle but whose number was not obtained from
    // CreateTemporaryHandle, to cover the failed lookup.
    lua_pushlightuserdata(pStack->GetLuaState(), reinterpret_cast<void*>(uintptr_t(4242)));
    lua_setglobal(pStack->GetLuaState(), "noRecord");
    // A copy, not a reference: compared with the live record after the sweep, it shows whether a
    // call with a bad index wrote to sensor 0.
    const ObjectSensorAttributes::Sensor before = SensorOf(one, 0);
    for (const ScriptPackageRow& row : kSensorRows)
    {
        // add is the one row that succeeds on an object without sensors, and it takes a shape type
        // where the others take an index, so it needs its own cases.
        const bool adds = std::strcmp(row.sName, "add") == 0;
        for (const char* value : {"bare", "noRecord", "userHandle", "nil", "1", "'text'", "{ }", "one"})
        {
            // On a real object add would make a sensor of type 5, which would break the checks
            // after the loop that bare has none and one has a single sensor.
            if (adds && (std::strcmp(value, "bare") == 0 || std::strcmp(value, "one") == 0))
                continue;
            // On the object with one sensor, index 5 names none.
            const std::string call = std::string("sensor.") + row.sName + " ( " + value + ", 5, 1, 2, 3, 0 )";
            // Stays empty for rows without results, since a setter returns no values at all rather
            // than a nil. For the getters a comma in the results text means three values: "x, y,
            // z" expects "nil nil nil", "nID" expects "nil".
            std::string expected;
            if (std::strcmp(row.sName, "getCount") == 0)
                expected = std::strcmp(value, "one") == 0 ? "1" : "0";
            else if (std::strcmp(row.sResults, "bActive") == 0 || adds)
                expected = "false";
            else if (row.sResults[0] != '\0')
                expected = std::strchr(row.sResults, ',') ? "nil nil nil" : "nil";
            // removeAll takes no index, so on this object it would really delete the sensor.
            // setAllActive ignores the index too but may run: its 5 counts as true and the sensor
            // is already active.
            if (std::strcmp(row.sName, "removeAll") == 0 && std::strcmp(value, "one") == 0)
                continue;
            EXPECT_EQ(Values(call), expected) << call;
        }
    }
    // The type bit shows whether the attribute exists, so a refused call must not have created an
    // empty one on the way.
    EXPECT_FALSE(bare->GetType() & Object::kTypeSensor);
    ASSERT_EQ(one->GetSensorAttributes()->GetSensorCount(), 1u);
    const ObjectSensorAttributes::Sensor& after = SensorOf(one, 0);
    EXPECT_EQ(after.iFlags, before.iFlags);
    EXPECT_EQ(after.iID, before.iID);
    EXPECT_EQ(after.vFirst, before.vFirst);
    EXPECT_EQ(after.vSecond, before.vSecond);
    EXPECT_EQ(after.fRadius, before.fRadius);
}

// A sensor's life, step by step: each statement, then the answer of an expression.
TEST_F(SensorPackage, SensorsFollowTheirScript)
{
    Object* o = Place("o", Vector3(3, 0, 0));
    // Each step starts from the state the earlier ones left, so the order is part of the test. A
    // box is kept as two corners. Centre 1 0 0 with size -2 4 6 stores 2 -2 -3 and 0 2 3, which
    // still reads as size 2 4 6. Setting the sphere centre to 0 0 0 then replaces only the first
    // corner, leaving 0 0 0 and 0 2 3: size 0 2 3, centre 0 1 1.5.
    const struct
    {
        // Run first for its effect; an empty text skips it.
        const char* sStatement;
        // May change state too, as with sensor.add. Its calls run from left to right, and each
        // call but the last gives only its first value, so "add, getBoxSizeAt" reads "true 0 0 0".
        const char* sExpression;
        // IDs and shape types are held in eight bits, which the answers show: ID 300 reads back as
        // 44 (300 - 256), 256 as 0 and type 258 as 2. A negative ID becomes 0 instead of wrapping
        // to 255, and 255.9 loses its fraction.
        const char* sAnswer;
    } steps[] = {
        {"", "sensor.getCount ( o )", "0"},
        {"", "sensor.add ( o, sensor.kShapeTypeSphere )", "true"},
        {"", "sensor.getCount ( o ), sensor.getShapeTypeAt ( o, 0 ), sensor.getSphereRadiusAt ( o, 0 )", "1 1 1"},
        {"", "sensor.isActiveAt ( o, 0 ), sensor.getIDAt ( o, 0 )", "true 0"},
        {"", "sensor.getSphereCenterAt ( o, 0, object.kLocalSpace )", "0 0 0"},
        {"", "sensor.add ( o, sensor.kShapeTypeBox ), sensor.getBoxSizeAt ( o, 1 )", "true 0 0 0"},
        {"sensor.setBoxSizeAt ( o, 1, 2, 4, 6 )", "sensor.getBoxSizeAt ( o, 1 )", "2 4 6"},
        {"", "sensor.getBoxCenterAt ( o, 1, object.kLocalSpace )", "0 0 0"},
        {"sensor.setBoxCenterAt ( o, 1, 1, 0, 0, object.kLocalSpace )", "sensor.getBoxSizeAt ( o, 1 )", "2 4 6"},
        {"", "sensor.getBoxCenterAt ( o, 1, object.kLocalSpace )", "1 0 0"},
        // Global and parent space (no parent) both move by the object's position.
        {"", "sensor.getBoxCenterAt ( o, 1, object.kGlobalSpace )", "4 0 0"},
        {"", "sensor.getBoxCenterAt ( o, 1, object.kParentSpace )", "4 0 0"},
        {"", "sensor.getBoxCenterAt ( o, 1, 9 )", "1 0 0"},
        // A negative size is kept, and read back as a length.
        {"sensor.setBoxSizeAt ( o, 1, -2, 4, 6 )", "sensor.getBoxSizeAt ( o, 1 )", "2 4 6"},
        {"", "sensor.getBoxCenterAt ( o, 1, 2 )", "1 0 0"},
        // The sphere rows see the box's minimum corner.
        {"", "sensor.getSphereCenterAt ( o, 1, 2 )", "2 -2 -3"},
        {"sensor.setSphereCenterAt ( o, 1, 0, 0, 0, 2 )", "sensor.getBoxSizeAt ( o, 1 )", "0 2 3"},
        {"", "sensor.getBoxCenterAt ( o, 1, 2 )", "0 1 1.5"},
        {"sensor.setIDAt ( o, 0, 300 )", "sensor.getIDAt ( o, 0 )", "44"},
        {"sensor.setIDAt ( o, 0, -1 )", "sensor.getIDAt ( o, 0 )", "0"},
        {"sensor.setIDAt ( o, 0, 255.9 )", "sensor.getIDAt ( o, 0 )", "255"},
        {"sensor.setIDAt ( o, 1, 256 )", "sensor.getIDAt ( o, 1 )", "0"},
        {"", "sensor.getIDAt ( o, 5 )", "nil"},
        {"sensor.setActiveAt ( o, 5, false )", "sensor.isActiveAt ( o, 0 ), sensor.isActiveAt ( o, 1 )", "true true"},
        {"sensor.setActiveAt ( o, 0, nil )", "sensor.isActiveAt ( o, 0 ), sensor.isActiveAt ( o, 1 )", "false true"},
        {"sensor.setAllActive ( o, false )", "sensor.isActiveAt ( o, 0 ), sensor.isActiveAt ( o, 1 )", "false false"},
        {"sensor.setAllActive ( o, 0 )", "sensor.isActiveAt ( o, 0 ), sensor.isActiveAt ( o, 1 )", "true true"},
        {"sensor.setSphereRadiusAt ( o, 0, -3 )", "sensor.getSphereRadiusAt ( o, 0 )", "-3"},
        // Shape types are kept as given.
        {"", "sensor.add ( o, 3 ), sensor.getShapeTypeAt ( o, 2 )", "true 3"},
        {"", "sensor.add ( o, 258 ), sensor.getShapeTypeAt ( o, 3 )", "true 2"},
        {"sensor.removeAt ( o, 7 )", "sensor.getCount ( o )", "4"},
        {"sensor.removeAt ( o, 1 )", "sensor.getCount ( o ), sensor.getShapeTypeAt ( o, 1 )", "3 3"},
        {"sensor.removeAll ( o )", "sensor.getCount ( o ), sensor.add ( o, 1 ), sensor.getCount ( o )", "0 true 1"},
        // The last sensor takes the attribute with it.
        {"sensor.removeAt ( o, 0 )", "sensor.getCount ( o ), sensor.getIDAt ( o, 0 )", "0 nil"},
        {"", "sensor.add ( o, sensor.kShapeTypeSphere ), sensor.getCount ( o )", "true 1"},
    };
    for (const auto& step : steps)
    {
        if (step.sStatement[0] != '\0')
            Do(step.sStatement);
        EXPECT_EQ(Values(step.sExpression), step.sAnswer) << step.sStatement << " / " << step.sExpression;
    }
    // The last step left one sensor, so the bit must be set here for its clearing below to mean
    // anything.
    EXPECT_TRUE(o->GetType() & Object::kTypeSensor);
    Do("sensor.removeAll ( o )");
    EXPECT_FALSE(o->GetType() & Object::kTypeSensor);
    EXPECT_EQ(o->GetSensorAttributes(), nullptr);
    // An attribute without sensors goes with removeAt.
    ASSERT_TRUE(o->CreateAttributes(Object::kTypeSensor));
    // Index 0 names no sensor here, yet the call must still drop the empty attribute.
    Do("sensor.removeAt ( o, 0 )");
    EXPECT_FALSE(o->GetType() & Object::kTypeSensor);
}

TEST_F(SensorPackage, PointsAreConvertedWholeAndSizesNever)
{
    // Position 10 and scale 2 give the global origin the local x (0 - 10) / 2 = -5. The radius
    // stays 3 in the record, where a converted length would be 1.5.
    Object* o = Place("o", Vector3(10, 0, 0));
    o->GetTransform().SetScale(Vector3(2, 2, 2));
    // Brings the global matrix up to date before the script converts points with it.
    o->Update(true);
    Do("assert ( sensor.add ( o, sensor.kShapeTypeSphere ) ) "
       "sensor.setSphereCenterAt ( o, 0, 0, 0, 0, object.kGlobalSpace ) sensor.setSphereRadiusAt ( o, 0, 3 )");
    EXPECT_EQ(SensorOf(o, 0).vFirst, Vector3(-5, 0, 0));
    EXPECT_EQ(Values("sensor.getSphereCenterAt ( o, 0, object.kGlobalSpace )"), "0 0 0");
    EXPECT_EQ(Values("sensor.getSphereCenterAt ( o, 0, object.kLocalSpace )"), "-5 0 0");
    EXPECT_EQ(Values("sensor.getSphereRadiusAt ( o, 0 )"), "3");

    // Under a turned, scaled parent, against GLM's matrices.
    Object* parent = Place("parent", Vector3(5, -1, 2));
    Quaternion turn;
    // Turned about all three axes, so that a swapped axis or a wrong order of matrices changes the
    // result.
    turn.SetAngles(0.4f, -0.2f, 0.9f);
    parent->GetTransform().SetRotation(turn, Transform::kParentSpace);
    parent->GetTransform().SetScale(Vector3(3, 3, 3));
    parent->Update(true);
    o->SetParent(parent, false);
    turn.SetAngles(-0.7f, 0.3f, 0.1f);
    o->GetTransform().SetRotation(turn, Transform::kParentSpace);
    o->Update(true);
    // make_mat4 reads sixteen floats column by column, so the engine's matrix is taken over
    // without transposing.
    const glm::mat4 global = glm::make_mat4(o->GetTransform().GetGlobalMatrix().m);
    const glm::mat4 parentMatrix = glm::make_mat4(parent->GetTransform().GetGlobalMatrix().m);
    // w is 1 so that the matrices' translation applies: this is a point, not a direction.
    const glm::vec4 p(2.0f, -7.0f, 3.5f, 1.0f);
    // The size is set before the centre, so the check below also shows that moving a box through a
    // turned and scaled space keeps its 2 4 6.
    Do("assert ( sensor.add ( o, sensor.kShapeTypeBox ) ) sensor.setBoxSizeAt ( o, 1, 2, 4, 6 ) "
       "sensor.setBoxCenterAt ( o, 1, 2, -7, 3.5, object.kGlobalSpace ) "
       "sensor.setSphereCenterAt ( o, 0, 2, -7, 3.5, object.kParentSpace )");
    // The two sides multiply and invert in float by different routes, hence a tolerance instead of
    // equality.
    auto near = [](const Vector3& ours, const glm::vec3& reference, const char* what) {
        EXPECT_NEAR(ours.x, reference.x, 1e-3f) << what;
        EXPECT_NEAR(ours.y, reference.y, 1e-3f) << what;
        EXPECT_NEAR(ours.z, reference.z, 1e-3f) << what;
    };
    const ObjectSensorAttributes::Sensor& box = SensorOf(o, 1);
    // The centre is not stored; it is the midpoint of the two corners, and the inverse global
    // matrix must take p to it.
    near((box.vFirst + box.vSecond) * 0.5f, glm::vec3(glm::inverse(global) * p), "box centre from global");
    near(box.vSecond - box.vFirst, glm::vec3(2, 4, 6), "box size kept");
    // inverse(parentMatrix) * global is the object's own matrix within its parent. The inverse of
    // that takes a point from parent space to local space.
    near(SensorOf(o, 0).vFirst, glm::vec3(glm::inverse(glm::inverse(parentMatrix) * global) * p),
         "sphere centre from parent");
    double x = 0, y = 0, z = 0;
    // sscanf returns how many numbers it read, so an answer of nils stops the test here instead of
    // comparing zeros.
    ASSERT_EQ(std::sscanf(Values("sensor.getBoxCenterAt ( o, 1, object.kGlobalSpace )").c_str(), "%lf %lf %lf", &x,
                          &y, &z),
              3);
    near(Vector3(float(x), float(y), float(z)), glm::vec3(p), "box centre back in global space");
    ASSERT_EQ(std::sscanf(Values("sensor.getSphereCenterAt ( o, 0, object.kParentSpace )").c_str(), "%lf %lf %lf",
                          &x, &y, &z),
              3);
    near(Vector3(float(x), float(y), float(z)), glm::vec3(p), "sphere centre back in parent space");
    o->SetParent(nullptr, false);
}

// Two objects whose sphere sensors, made by scripts, touch: each side's handler hears
// its own sensor's ID, the other object and the other's ID.
TEST_F(SensorPackage, TouchingSensorsMadeByScriptsReachBothHandlers)
{
    AIModel* model = NewFactoryModel("Sensing");
    // The handler writes down the other object's x in place of a name: 1.5 can only be the crate
    // and 0 the hero.
    AddHandler(model, "onSensorCollision",
               "local id, other, otherID = ... "
               "local x = object.getTranslation ( other, object.kGlobalSpace ) "
               "_G.heard = ( _G.heard or '' ) .. '[' .. id .. ',' .. x .. ',' .. otherID .. ']'");
    Object* hero = Place("hero", Vector3(0, 0, 0));
    // New spheres have radius 1, so at a distance of 1.5 the two overlap (1 + 1 > 1.5).
    Object* crate = Place("crate", Vector3(1.5f, 0, 0));
    for (Object* object : {hero, crate})
    {
        // AddAIInstance needs a controller. Both objects run the same model, so both write to the
        // one global "heard".
        ASSERT_TRUE(object->CreateAIController());
        object->GetAIController()->AddAIInstance(model);
    }
    Do("assert ( sensor.add ( hero, sensor.kShapeTypeSphere ) ) sensor.setIDAt ( hero, 0, 3 ) "
       "assert ( sensor.add ( crate, sensor.kShapeTypeSphere ) ) sensor.setIDAt ( crate, 0, 9 )");
    SceneFrame();
    const std::string heard = Eval("_G.heard");
    // Searched for rather than compared whole, because the order of the two handlers is not part
    // of the contract.
    EXPECT_NE(heard.find("[3,1.5,9]"), std::string::npos) << heard;
    EXPECT_NE(heard.find("[9,0,3]"), std::string::npos) << heard;
    // Together with the two finds, the length proves that each handler ran exactly once and
    // nothing else was heard.
    EXPECT_EQ(heard.size(), std::strlen("[3,1.5,9][9,0,3]")) << heard;

    // Moved apart by the script: nothing more.
    Run("_G.heard = nil");
    SetHandle("crate", AIStack::kHandleKindObject, crate);
    // Only the sensor moves; the crate stays at 1.5. The centres are now 5 apart, more than the
    // radii's sum of 2.
    Do("sensor.setSphereCenterAt ( crate, 0, 5, 0, 0, object.kGlobalSpace )");
    SceneFrame();
    EXPECT_EQ(Eval("_G.heard"), "nil");
}

// The scene's sensor ray test finds a sensor made by sensor.add and reports its ID.
TEST_F(SensorPackage, SceneRayTestFindsASensorMadeByAScript)
{
    Object* target = Place("target", Vector3(0, 0, -10));
    // A new box has size 0 0 0, so it needs a size before a ray can be expected to hit it. Size 2
    // around z = -10 spans -11 to -9.
    Do("assert ( sensor.add ( target, sensor.kShapeTypeBox ) ) sensor.setBoxSizeAt ( target, 0, 2, 2, 2 ) "
       "sensor.setIDAt ( target, 0, 77 )");
    SceneFrame();
    Object* hit = nullptr;
    float distance = 0.0f;
    uint8_t id = 0;
    // The near face lies 9 from the ray's origin, hence the 81 expected below.
    ASSERT_TRUE(pArena->GetFirstHitSensorObject(Ray3(Vector3(0, 0, 0), Vector3(0, 0, -100)), hit, distance, id));
    EXPECT_EQ(hit, target);
    EXPECT_EQ(id, 77);
    // The scene's test answers the squared distance to the box's near face.
    EXPECT_NEAR(distance, 81.0f, 1e-2f);
    // Switched off by the script, it is no longer found.
    SetHandle("target", AIStack::kHandleKindObject, target);
    Do("sensor.setActiveAt ( target, 0, false )");
    SceneFrame();
    EXPECT_FALSE(pArena->GetFirstHitSensorObject(Ray3(Vector3(0, 0, 0), Vector3(0, 0, -100)), hit, distance, id));
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
