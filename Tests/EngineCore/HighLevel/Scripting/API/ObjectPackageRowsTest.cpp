// The object, group and light packages as scripts see them: their rows and constants,
// and the neutral answers of every row to arguments that name no object.
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Group.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Light.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Object.h"
#include "ScriptPackageFixture.h"

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

// The parts of a package row that scripts or their authors can see. The function pointer and the
// description are left out, and ExpectPackage checks just that they are present where needed.
struct Row
{
    const char* sName;
    const char* sResults;
    const char* sArguments;
    // 0 for a visible row. The three rows with 1, rotateAroundTo and the two interpolate rows, are
    // hidden and may lack a description.
    uint32_t iFlags;
};

struct Constant
{
    const char* sName;
    // A float like the value in the package, compared exactly. That works because the constants
    // are small whole numbers, which a float holds without rounding.
    float fValue;
};

// Listed in the order of the package's own table, since ExpectPackage compares by index. A row
// inserted in the package must be inserted at the same place here, or the rows after it fail too.
const Row kObjectRows[] = {
    {"getHashCode", "nHashCode", "hObject", 0},
    {"isEqualTo", "bYes", "hObject, hOtherObject", 0},
    {"isKindOf", "bYes", "hObject, kType", 0},
    {"hasController", "bYes", "hObject, kControllerType", 0},
    {"getScene", "hScene", "hObject", 0},
    {"getParent", "hObject", "hObject", 0},
    {"setParent", "", "hObject, hParent, bKeepGlobalTransform", 0},
    {"getModelName", "sName", "hObject", 0},
    {"enableDistanceClipping", "", "hObject, bEnable", 0},
    {"setDistanceClippingThresholds", "", "hObject, nInDistance, nOutDistance", 0},
    {"setDistanceClippingFadeTime", "", "hObject, nTime", 0},
    {"sendEvent", "", "hObject, sAIModelName, sEventName, ...", 0},
    {"postEvent", "", "hObject, nDelay, sAIModelName, sEventName, ...", 0},
    {"getTranslation", "x, y, z", "hObject, kSpace", 0},
    {"getRotation", "x, y, z", "hObject, kSpace", 0},
    {"getScale", "x, y, z", "hObject", 0},
    {"getDirection", "x, y, z", "hObject, kSpace", 0},
    {"getXAxis", "x, y, z", "hObject, kSpace", 0},
    {"getYAxis", "x, y, z", "hObject, kSpace", 0},
    {"getZAxis", "x, y, z", "hObject, kSpace", 0},
    {"resetTranslation", "", "hObject, kSpace", 0},
    {"matchTranslation", "", "hObject, hOtherObject, kSpace", 0},
    {"setTranslation", "", "hObject, nTx, nTy, nTz, kSpace", 0},
    {"translate", "", "hObject, nTx, nTy, nTz, kSpace", 0},
    {"translateTo", "", "hObject, nTx, nTy, nTz, kSpace, nFactor", 0},
    {"resetRotation", "", "hObject, kSpace", 0},
    {"matchRotation", "", "hObject, hOtherObject, kSpace", 0},
    {"setRotation", "", "hObject, nRx, nRy, nRz, kSpace", 0},
    {"setRotationYPR", "", "hObject, nYaw, nPitch, nRoll, kSpace", 0},
    {"rotate", "", "hObject, nRx, nRy, nRz, kSpace", 0},
    {"rotateYPR", "", "hObject, nYaw, nPitch, nRoll, kSpace", 0},
    {"rotateTo", "", "hObject, nRx, nRy, nRz, kSpace, nFactor", 0},
    {"rotateToYPR", "", "hObject, nYaw, nPitch, nRoll, kSpace, nFactor", 0},
    {"rotateAround", "", "hObject, nPx, nPy, nPz, nRx, nRy, nRz, kSpace", 0},
    {"rotateAroundTo", "", "hObject, nPx, nPy, nPz, nRx, nRy, nRz, kSpace, nFactor", 1},
    {"lookAt", "", "hObject, nPx, nPy, nPz, kSpace, nFactor", 0},
    {"lookAtWithUp", "", "hObject, nPx, nPy, nPz, nUx, nUy, nUz, kSpace, nFactor", 0},
    {"setUniformScale", "", "hObject, nScale", 0},
    {"setScale", "", "hObject, nSx, nSy, nSz", 0},
    {"isActive", "bActive", "hObject", 0},
    {"setVisible", "", "hObject, bVisible", 0},
    {"isVisible", "bVisible", "hObject", 0},
    {"getDistanceToObject", "nDistance", "hObject, hOtherObject", 0},
    {"getBoundingSphereRadius", "nRadius", "hObject", 0},
    {"getBoundingSphereCenter", "x, y, z", "hObject", 0},
    {"getBoundingBoxMin", "x, y, z", "hObject", 0},
    {"getBoundingBoxMax", "x, y, z", "hObject", 0},
    {"addAIModel", "bOK", "hObject, sAIModel", 0},
    {"removeAIModel", "", "hObject, sAIModel", 0},
    {"getAIModelCount", "nCount", "hObject", 0},
    {"getAIModelNameAt", "sName", "hObject, nIndex", 0},
    {"hasAIModel", "bYes", "hObject, sAIModel", 0},
    {"getAIVariable", "vValue", "hObject, sAIModel, sVariable", 0},
    {"transformVector", "x, y, z", "hObject, nVx, nVy, nVz, kSrcSpace, kDstSpace", 0},
    {"transformPoint", "x, y, z", "hObject, nPx, nPy, nPz, kSrcSpace, kDstSpace", 0},
    {"interpolateTranslation", "", "", 1},
    {"interpolateRotation", "", "", 1},
};

// The object types from kTypeCamera to kTypeProjector are single bits from 1 to 512 and can be
// combined in a mask, while kTypeDummy is 0 and has no bit. The spaces and the controller types
// simply count up from 0, so they cannot be combined that way.
const Constant kObjectConstants[] = {
    {"kGlobalSpace", 0},      {"kParentSpace", 1},      {"kLocalSpace", 2},          {"kTypeDummy", 0},
    {"kTypeCamera", 1},       {"kTypeGroup", 2},        {"kTypeLight", 4},           {"kTypeSfx", 8},
    {"kTypeShape", 16},       {"kTypeSensor", 32},      {"kTypeOccluder", 64},       {"kTypeCollider", 128},
    {"kTypeReflector", 256},  {"kTypeProjector", 512},  {"kControllerTypeAny", 0},   {"kControllerTypeAI", 1},
    {"kControllerTypeAnimation", 2}, {"kControllerTypeDynamics", 3}, {"kControllerTypeNavigation", 4},
    {"kControllerTypeSound", 5},
};

const Row kGroupRows[] = {
    {"getSubObjectCount", "nCount", "hObject", 0},
    {"getSubObjectAt", "hObject", "hObject, nIndex", 0},
};

const Row kLightRows[] = {
    {"getType", "kType", "hObject", 0},
    {"isDynamic", "bYes", "hObject", 0},
    {"isActive", "bYes", "hObject", 0},
    {"setActive", "", "hObject, bActive", 0},
    {"setColor", "", "hObject, nRed, nGreen, nBlue", 0},
    {"getColor", "r, g, b", "hObject", 0},
};

const Constant kLightConstants[] = {{"kTypePoint", 1}, {"kTypeDirectional", 2}};

// Compares a package with its expected tables, index by index. A failed ASSERT returns from this
// function alone, so the caller goes on to its next package.
void ExpectPackage(const ScriptAPIPackage& package, const Row* rows, size_t RowCount, const Constant* constants,
                   size_t ConstantCount)
{
    // The counts must match before the loop starts, because it reads both tables up to RowCount.
    // With a shorter package it would go past the last row.
    ASSERT_EQ(package.GetFunctionsCount(), RowCount) << package.GetName();
    for (size_t i = 0; i < RowCount; ++i)
    {
        const ScriptAPIPackage::FunctionDesc* row = package.GetFunctionAt(uint32_t(i));
        EXPECT_STREQ(row->pName, rows[i].sName) << i;
        EXPECT_STREQ(row->pResults, rows[i].sResults) << rows[i].sName;
        EXPECT_STREQ(row->pArguments, rows[i].sArguments) << rows[i].sName;
        EXPECT_EQ(row->iFlags, rows[i].iFlags) << rows[i].sName;
        // The tables here hold no function to compare with, so this asks just that the row has one
        // to call.
        EXPECT_NE(row->pFunction, nullptr) << rows[i].sName;
        // Visible rows tell the author what they do; hidden ones need not.
        EXPECT_EQ(rows[i].iFlags == 0, std::strlen(row->pDescription) > 0) << rows[i].sName;
    }
    // The same guard for the constants. With a count of 0 the loop does not run, so the constants
    // pointer may then be null.
    ASSERT_EQ(package.GetConstantsCount(), ConstantCount) << package.GetName();
    for (size_t i = 0; i < ConstantCount; ++i)
    {
        const ScriptAPIPackage::ConstantDesc* constant = package.GetConstantAt(uint32_t(i));
        EXPECT_STREQ(constant->pName, constants[i].sName);
        EXPECT_EQ(constant->iType, ScriptAPIPackage::kConstantTypeNumber);
        EXPECT_EQ(constant->fNumber, constants[i].fValue) << constants[i].sName;
    }
}

using ObjectPackageRows = ScriptPackageFixture;

TEST_F(ObjectPackageRows, TablesAreThoseScriptsAreDocumentedWith)
{
    ExpectPackage(oAIScriptAPI_Object, kObjectRows, std::size(kObjectRows), kObjectConstants,
                  std::size(kObjectConstants));
    ExpectPackage(oAIScriptAPI_Light, kLightRows, std::size(kLightRows), kLightConstants, std::size(kLightConstants));
    // The group package has no constants, hence the null table with a count of 0.
    ExpectPackage(oAIScriptAPI_Group, kGroupRows, std::size(kGroupRows), nullptr, 0);
}

TEST_F(ObjectPackageRows, EveryRowIsAFunctionOfItsLuaTableAndConstantsAreNumbers)
{
    // The tables are copied into vectors because arrays of different lengths cannot share one
    // element type.
    const std::pair<const char*, std::vector<Row>> packages[] = {
        {"object", {std::begin(kObjectRows), std::end(kObjectRows)}},
        {"group", {std::begin(kGroupRows), std::end(kGroupRows)}},
        {"light", {std::begin(kLightRows), std::end(kLightRows)}},
    };
    // Checks the Lua side of what ExpectPackage reads from the C++ tables: a row could be listed
    // in its package and still be absent from the table that scripts use. Hidden rows are
    // included, so scripts can call them as well.
    for (const auto& [table, rows] : packages)
    {
        for (const Row& row : rows)
            EXPECT_EQ(Eval(std::string("type ( ") + table + "." + row.sName + " )"), "function")
                << table << "." << row.sName;
    }
    // These two compare with literal text, so they do not depend on how the loop below formats its
    // expected values.
    EXPECT_EQ(Eval("object.kLocalSpace"), "2");
    EXPECT_EQ(Eval("object.kTypeProjector"), "512");
    // Lua prints a whole number without decimals, so the expected value goes through int: 512 must
    // give "512" and not the "512.000000" that std::to_string makes of a float.
    for (const Constant& constant : kObjectConstants)
        EXPECT_EQ(Eval(std::string("object.") + constant.sName), std::to_string(int(constant.fValue)))
            << constant.sName;
    for (const Constant& constant : kLightConstants)
        EXPECT_EQ(Eval(std::string("light.") + constant.sName), std::to_string(int(constant.fValue)));
}

// What each row answers when its object names nothing: zeros, ones, the extreme
// floats, nil, "" or its own input. "-" for rows without results.
struct NeutralCase
{
    const char* sCall; // "@" stands for the value under test
    // Several results are joined with ",", so a vector of zeros is "0,0,0". An empty string means
    // one result that is empty, which differs from "-" for no result and from "nil" for a nil
    // result.
    const char* sAnswer;
};

// The arguments beside "@" are usable ones, so a neutral answer must come from the handle and not
// from another bad value. Rows that take two objects appear with "@" on either side of known. The
// mask 2147483647 has the lower 31 bits set, so it would match an object with any type bit. The
// transform rows hand back their input, and the box's minimum is the largest float while its
// maximum is the smallest normal positive one, 1.1754943508223e-38.
const NeutralCase kNeutralCases[] = {
    {"object.getHashCode ( @ )", "0"},
    {"object.isEqualTo ( @, known )", "false"},
    {"object.isEqualTo ( known, @ )", "false"},
    {"object.isKindOf ( @, 2147483647 )", "false"},
    {"object.hasController ( @, 0 )", "false"},
    {"object.getScene ( @ )", "nil"},
    {"object.getParent ( @ )", "nil"},
    {"object.setParent ( @, known, true )", "-"},
    {"object.getModelName ( @ )", ""},
    {"object.enableDistanceClipping ( @, true )", "-"},
    {"object.setDistanceClippingThresholds ( @, 1, 2 )", "-"},
    {"object.setDistanceClippingFadeTime ( @, 1 )", "-"},
    {"object.sendEvent ( @, 'M', 'onE', 1 )", "-"},
    {"object.postEvent ( @, 0, 'M', 'onE', 1 )", "-"},
    {"object.getTranslation ( @, 0 )", "0,0,0"},
    {"object.getRotation ( @, 0 )", "0,0,0"},
    {"object.getScale ( @ )", "1,1,1"},
    {"object.getDirection ( @, 0 )", "0,0,0"},
    {"object.getXAxis ( @, 0 )", "0,0,0"},
    {"object.getYAxis ( @, 1 )", "0,0,0"},
    {"object.getZAxis ( @, 2 )", "0,0,0"},
    {"object.resetTranslation ( @, 0 )", "-"},
    {"object.matchTranslation ( @, known, 0 )", "-"},
    {"object.matchTranslation ( known, @, 0 )", "-"},
    {"object.setTranslation ( @, 1, 2, 3, 0 )", "-"},
    {"object.translate ( @, 1, 2, 3, 0 )", "-"},
    {"object.translateTo ( @, 1, 2, 3, 0, 1 )", "-"},
    {"object.resetRotation ( @, 0 )", "-"},
    {"object.matchRotation ( @, known, 0 )", "-"},
    {"object.matchRotation ( known, @, 0 )", "-"},
    {"object.setRotation ( @, 1, 2, 3, 0 )", "-"},
    {"object.setRotationYPR ( @, 1, 2, 3, 0 )", "-"},
    {"object.rotate ( @, 1, 2, 3, 0 )", "-"},
    {"object.rotateYPR ( @, 1, 2, 3, 0 )", "-"},
    {"object.rotateTo ( @, 1, 2, 3, 0, 1 )", "-"},
    {"object.rotateToYPR ( @, 1, 2, 3, 0, 1 )", "-"},
    {"object.rotateAround ( @, 1, 2, 3, 0, 90, 0, 0 )", "-"},
    {"object.rotateAroundTo ( @, 1, 2, 3, 0, 90, 0, 0, 1 )", "-"},
    {"object.lookAt ( @, 1, 2, 3, 0, 1 )", "-"},
    {"object.lookAtWithUp ( @, 1, 2, 3, 0, 1, 0, 0, 1 )", "-"},
    {"object.setUniformScale ( @, 2 )", "-"},
    {"object.setScale ( @, 2, 3, 4 )", "-"},
    {"object.isActive ( @ )", "false"},
    {"object.setVisible ( @, false )", "-"},
    {"object.isVisible ( @ )", "false"},
    {"object.getDistanceToObject ( @, known )", "nil"},
    {"object.getDistanceToObject ( known, @ )", "nil"},
    {"object.getBoundingSphereRadius ( @ )", "0"},
    {"object.getBoundingSphereCenter ( @ )", "3.4028234663853e+38,3.4028234663853e+38,3.4028234663853e+38"},
    {"object.getBoundingBoxMin ( @ )", "3.4028234663853e+38,3.4028234663853e+38,3.4028234663853e+38"},
    {"object.getBoundingBoxMax ( @ )", "1.1754943508223e-38,1.1754943508223e-38,1.1754943508223e-38"},
    {"object.addAIModel ( @, 'Known' )", "false"},
    {"object.removeAIModel ( @, 'Known' )", "-"},
    {"object.getAIModelCount ( @ )", "0"},
    {"object.getAIModelNameAt ( @, 0 )", ""},
    {"object.hasAIModel ( @, 'Known' )", "false"},
    {"object.getAIVariable ( @, 'Known', 'speed' )", "nil"},
    {"object.transformVector ( @, 1, 2.5, -3, 0, 2 )", "1,2.5,-3"},
    {"object.transformPoint ( @, 1, 2.5, -3, 2, 0 )", "1,2.5,-3"},
    {"object.interpolateTranslation ( @, 1, 2, 3, 0, 4, 5, 6, 0, 0.5 )", "-"},
    {"object.interpolateRotation ( @, 1, 2, 3, 0, 4, 5, 6, 0, 0.5 )", "-"},
    {"group.getSubObjectCount ( @ )", "0"},
    {"group.getSubObjectAt ( @, 0 )", "nil"},
    {"light.getType ( @ )", "nil"},
    {"light.isDynamic ( @ )", "false"},
    {"light.isActive ( @ )", "false"},
    {"light.setActive ( @, true )", "-"},
    {"light.setColor ( @, 1, 1, 1 )", "-"},
    {"light.getColor ( @ )", "0,0,0"},
};

// The results of a call joined with ",", or "-" when there are none.
const char* const kJoinResults = "local function join ( ... ) if arg.n == 0 then return '-' end "
                                 "local t = { } for i = 1, arg.n do t [ i ] = tostring ( arg [ i ] ) end "
                                 "return table_concat ( t ) end ";

TEST_F(ObjectPackageRows, UnknownHandlesGetNeutralAnswersAndChangeNothing)
{
    // The one real object of the test. It serves as the valid partner in the rows with two
    // objects, and its state is checked at the end.
    Object* known = NewObject();
    ASSERT_NE(known, nullptr);
    // A model the factory knows, so that a row that ignored the handle would act.
    AIModel* model = NewFactoryModel("Known", {}, {"speed"});
    // The controller has to exist before an instance can be added to it, and the test stops here
    // if it could not be created.
    ASSERT_TRUE(known->CreateAIController());
    known->GetAIController()->AddAIInstance(model);
    // A position away from the origin makes a stray call visible: resetTranslation would bring it
    // to 0, 0, 0, and translate by 1, 2, 3 would move it to 2, 4, 6.
    known->GetTransform().SetTranslation(Vector3(1, 2, 3), Transform::kParentSpace);
    SetHandle("known", AIStack::kHandleKindObject, known);
    // It points at the same object as known but is of the user kind. A row that skipped the check
    // of the kind would therefore act on the known object, and the final checks could see it.
    SetHandle("userHandle", AIStack::kHandleKindUser, known);
    // A light userdata for which no handle was made, so the lookup has to fail. The number must
    // not be followed as a pointer.
    lua_pushlightuserdata(pStack->GetLuaState(), reinterpret_cast<void*>(uintptr_t(4242)));
    lua_setglobal(pStack->GetLuaState(), "noRecord");
    // Lua's own table library is not open.
    ASSERT_EQ(Run("table_concat = function ( t ) local s, i = t [ 1 ], 2 while t [ i ] ~= nil do "
                  "s = s .. ',' .. t [ i ] i = i + 1 end return s end result = 1"),
              "1");
    // No value, three plain Lua types, a handle of the wrong kind and a pointer without a handle:
    // each must get the same neutral answer from a given row.
    const char* const values[] = {"nil", "1", "'text'", "{ }", "userHandle", "noRecord"};
    for (const NeutralCase& test : kNeutralCases)
        for (const char* value : values)
        {
            std::string call = test.sCall;
            // Replaces the first "@" of the call. A case without one would make replace throw,
            // since find then returns npos.
            call.replace(call.find('@'), 1, value);
            // join is a local function, so its text has to precede the call in each chunk. It
            // counts with arg.n, which includes nil results: getScene gives "nil", while
            // setParent, with no results, gives "-". The results are turned into text first, so
            // the loop in table_concat, which ends at the first nil, does not stop early.
            EXPECT_EQ(Run(std::string(kJoinResults) + "result = join ( " + call + " )"), test.sAnswer) << call;
        }
    // And with no arguments at all.
    for (const NeutralCase& test : kNeutralCases)
    {
        std::string call = test.sCall;
        // Keeps the text before the first parenthesis and adds an empty argument list:
        // "object.getHashCode ( @ )" becomes "object.getHashCode ( )".
        call = call.substr(0, call.find('(')) + "( )";
        std::string answer = Run(std::string(kJoinResults) + "result = join ( " + call + " )");
        // Just the absence of a Lua error is asked for, as the answer may differ from the one in
        // the table: transformVector has no 1, 2.5, -3 to hand back here.
        EXPECT_NE(answer, "<error>") << call;
    }
    // Nothing reached the known object.
    EXPECT_EQ(known->GetTransform().GetTranslation(), Vector3(1, 2, 3));
    // setParent was called with known as the parent, never as the child, so a parent here would
    // mean that a bad handle had resolved to the known object.
    EXPECT_EQ(known->GetParent(), nullptr);
    // The count would be 0 if removeAIModel had reached the object, since the one instance is of
    // the model 'Known' that the row names.
    EXPECT_EQ(known->GetAIController()->GetAIInstanceCount(), 1u);
    // setVisible was called with false, which would have cleared this flag. The mask keeps the
    // object's other flags out of the comparison.
    EXPECT_EQ(known->GetFlags() & Object::kFlagVisible, Object::kFlagVisible);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
