// The ai, table, hashtable and math packages as scripts see them: their rows and
// constants, and what every row answers to arguments that name nothing.
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_AI.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_HashTable.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Math.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Table.h"
#include "ScriptPackageFixture.h"

#include <bit>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

// Expected texts of one package row. ExpectDataPackage compares the rows by position, so the order
// of a table matters as much as its contents.
struct DataRow
{
    const char* sName;
    const char* sResults;
    // For the math rows this text also tells how many arguments to pass:
    // MathRowsReadWhatIsNoNumberAsZero passes one value and one more per comma, so "nNumber, nMin,
    // nMax" makes three.
    const char* sArguments;
    // The row whose package function this one shares, or null.
    const char* sSameFunctionAs;
};

// Hidden rows carry no result or argument text. The name in the last column may stand later in the
// table, as it does for changeState, because ExpectDataPackage looks at a pair from both sides.
const DataRow kAIRows[] = {
    {"set", "", "", nullptr},
    {"setBaseVariable", "", "", "set"},
    {"getLinkedObject", "", "", nullptr},
    {"getLinkedUser", "", "", nullptr},
    {"changeState", "", "", "sendStateChange"},
    {"sendStateChange", "", "", nullptr},
    {"postStateChange", "", "", nullptr},
    {"sendEvent", "", "", nullptr},
    {"postEvent", "", "", nullptr},
};

const DataRow kTableRows[] = {
    {"isEmpty", "bYes", "hTable", nullptr},
    {"getSize", "nSize", "hTable", nullptr},
    {"getAt", "vElement", "hTable, nIndex", nullptr},
    {"getLast", "vElement", "hTable", nullptr},
    {"getFirst", "vElement", "hTable", nullptr},
    {"setAt", "", "hTable, nIndex, vValue", nullptr},
    {"empty", "", "hTable", nullptr},
    {"add", "", "hTable, vValue", nullptr},
    {"removeAt", "", "hTable, nIndex", nullptr},
    {"removeLast", "", "hTable", nullptr},
    {"removeFirst", "", "hTable", nullptr},
    {"insertAt", "", "hTable, nIndex, vValue", nullptr},
    {"contains", "bYes", "hTable, vValue", nullptr},
    {"shuffle", "", "hTable", nullptr},
    {"reverse", "", "hTable", nullptr},
    {"swap", "", "hTable, nIndex0, nIndex1", nullptr},
    {"reserve", "bOK", "hTable, nCount", nullptr},
};

const DataRow kHashTableRows[] = {
    {"isEmpty", "bYes", "hHashTable", nullptr},
    {"getSize", "nSize", "hHashTable", nullptr},
    {"get", "vElement", "hHashTable, sKey", nullptr},
    {"getAt", "vElement", "hHashTable, nIndex", nullptr},
    {"getKeyAt", "sKey", "hHashTable, nIndex", nullptr},
    {"set", "", "hHashTable, sKey, vValue", nullptr},
    {"empty", "", "hHashTable", nullptr},
    {"add", "", "hHashTable, sKey, vValue", nullptr},
    {"remove", "", "hHashTable, sKey", nullptr},
    {"contains", "bYes", "hHashTable, sKey", nullptr},
};

const char* const kVector2 = "nV1x, nV1y, nV1z, nV2x, nV2y, nV2z";
// Ends with a comma and a space so that the texts of the plane, the sphere and the box can be
// appended directly.
const char* const kRay = "nRayPntX, nRayPntY, nRayPntZ, nRayDirX, nRayDirY, nRayDirZ, nRayLength, ";
const char* const kCurve = "nValue1, nValue2, nValue3, nValue4, nFactor";

// These three strings own the text that kMathRows points into through c_str(). They have to be
// defined above that table: globals of one source file are initialised in order of definition, and
// the table would otherwise take pointers from strings not yet constructed.
const std::string kRayPlane = std::string(kRay) + "nPlaneA, nPlaneB, nPlaneC, nPlaneD";
const std::string kRaySphere = std::string(kRay) + "nSphereX, nSphereY, nSphereZ, nSphereR";
const std::string kRayBox = std::string(kRay) + "nBoxMinX, nBoxMinY, nBoxMinZ, nBoxMaxX, nBoxMaxY, nBoxMaxZ";

const DataRow kMathRows[] = {
    {"clamp", "nResult", "nNumber, nMin, nMax", nullptr},
    {"interpolate", "nResult", "nSrc, nDst, nFactor", nullptr},
    {"sin", "nResult", "nAngle", nullptr},
    {"cos", "nResult", "nAngle", nullptr},
    {"tan", "nResult", "nAngle", nullptr},
    {"asin", "nResult", "nValue", nullptr},
    {"acos", "nResult", "nValue", nullptr},
    {"atan", "nResult", "nValue", nullptr},
    {"atan2", "nResult", "nValue1, nValue2", nullptr},
    {"min", "nResult", "nValue1, nValue2", nullptr},
    {"max", "nResult", "nValue1, nValue2", nullptr},
    {"sqrt", "nResult", "nValue", nullptr},
    {"resetRandomSeed", "", "nValue", nullptr},
    {"random", "nValue", "nMin, nMax", nullptr},
    {"gaussianRandom", "nValue", "nCenter, nRadius", nullptr},
    {"pow", "nResult", "nValue, nPower", nullptr},
    {"floor", "nResult", "nValue", nullptr},
    {"trunc", "nResult", "nValue, nDecimals", nullptr},
    {"roundToNearestInteger", "nResult", "nValue", nullptr},
    {"roundToNearestPowerOfTwo", "nResult", "nValue", nullptr},
    {"ceil", "nResult", "nValue", nullptr},
    {"abs", "nResult", "nValue", nullptr},
    {"mod", "nResult", "nValue1, nValue2", nullptr},
    {"log", "nResult", "nValue", nullptr},
    {"log10", "nResult", "nValue", nullptr},
    {"evaluateBSpline", "nResult", kCurve, nullptr},
    {"evaluateBezier", "nResult", kCurve, nullptr},
    {"evaluateCatmullRom", "nResult", kCurve, nullptr},
    {"computeRayPlaneIntersection", "x, y, z", kRayPlane.c_str(), nullptr},
    {"computeRaySphereIntersection", "x, y, z", kRaySphere.c_str(), nullptr},
    {"computeRayAABoxIntersection", "x, y, z", kRayBox.c_str(), nullptr},
    {"vectorAdd", "x, y, z", kVector2, nullptr},
    {"vectorSubtract", "x, y, z", kVector2, nullptr},
    {"vectorDotProduct", "nResult", kVector2, nullptr},
    {"vectorCrossProduct", "x, y, z", kVector2, nullptr},
    {"vectorNormalize", "x, y, z", "nV1x, nV1y, nV1z", nullptr},
    {"vectorLength", "nResult", "nV1x, nV1y, nV1z", nullptr},
    {"vectorScale", "x, y, z", "nV1x, nV1y, nV1z, nScale", nullptr},
    {"vectorInterpolate", "x, y, z", "nV1x, nV1y, nV1z, nV2x, nV2y, nV2z, nFactor", nullptr},
    {"vectorReflect", "x, y, z", kVector2, nullptr},
    {"vectorSetLength", "x, y, z", "nV1x, nV1y, nV1z, nLength", nullptr},
};

struct DataConstant
{
    const char* sName;
    // Compared as raw bits, so a constant that is off by a single rounding fails. The bits of
    // kInfinity are those of the largest finite float, not of the IEEE infinity.
    uint32_t iBits;
};

const DataConstant kMathConstants[] = {{"kInfinity", 0x7F7FFFFFu}, {"kEpsilon", 0x358637BDu}, {"kPi", 0x40490FDBu}};

// Rows in order with their texts and flags (every ai row hidden, no other), functions
// shared exactly where the table says, and constants with their exact bits.
void ExpectDataPackage(const ScriptAPIPackage& package, const DataRow* rows, size_t rowCount, bool hidden,
                       const DataConstant* constants, size_t constantCount)
{
    // Fatal, because the loop below indexes both tables with one counter. The assertion leaves
    // this function alone, so the caller still goes on to the next package.
    ASSERT_EQ(package.GetFunctionsCount(), rowCount) << package.GetName();
    for (size_t i = 0; i < rowCount; ++i)
    {
        const ScriptAPIPackage::FunctionDesc* row = package.GetFunctionAt(uint32_t(i));
        EXPECT_STREQ(row->pName, rows[i].sName) << package.GetName() << " " << i;
        EXPECT_STREQ(row->pResults, rows[i].sResults) << rows[i].sName;
        EXPECT_STREQ(row->pArguments, rows[i].sArguments) << rows[i].sName;
        EXPECT_EQ(row->iFlags, hidden ? uint32_t(ScriptAPIPackage::kFunctionFlagHidden) : 0u) << rows[i].sName;
        // Ties the description to the flag in both directions: a hidden row must have an empty one
        // and a visible row must have some text.
        EXPECT_EQ(std::strlen(row->pDescription) == 0, hidden) << rows[i].sName;
        ASSERT_NE(row->pFunction, nullptr) << rows[i].sName;
        for (size_t j = 0; j < rowCount; ++j)
        {
            // True when either row names the other. This covers pairs only: if two rows both named
            // a third, they would be expected to differ from each other and the check would fail,
            // so a third alias needs this rule extended.
            const bool shared = (rows[i].sSameFunctionAs && std::strcmp(rows[i].sSameFunctionAs, rows[j].sName) == 0) ||
                                (rows[j].sSameFunctionAs && std::strcmp(rows[j].sSameFunctionAs, rows[i].sName) == 0);
            // A row equals itself but does not name itself as its twin, so comparing it with
            // itself would fail.
            if (i == j)
                continue;
            EXPECT_EQ(row->pFunction == package.GetFunctionAt(uint32_t(j))->pFunction, shared)
                << rows[i].sName << " and " << rows[j].sName;
        }
    }
    // Packages without constants pass null and 0; the count is settled here, so the loop below
    // does not touch the null pointer.
    ASSERT_EQ(package.GetConstantsCount(), constantCount) << package.GetName();
    for (size_t i = 0; i < constantCount; ++i)
    {
        const ScriptAPIPackage::ConstantDesc* constant = package.GetConstantAt(uint32_t(i));
        EXPECT_STREQ(constant->pName, constants[i].sName);
        EXPECT_EQ(constant->iType, ScriptAPIPackage::kConstantTypeNumber);
        EXPECT_EQ(std::bit_cast<uint32_t>(constant->fNumber), constants[i].iBits) << constants[i].sName;
    }
}

using DataPackageRows = ScriptPackageFixture;

// Checks the static tables first and then the Lua side, where every name, hidden ai rows included,
// must be reachable as a function of its package table.
TEST_F(DataPackageRows, TablesAreThoseScriptsAreDocumentedWith)
{
    ExpectDataPackage(oAIScriptAPI_AI, kAIRows, std::size(kAIRows), true, nullptr, 0);
    ExpectDataPackage(oAIScriptAPI_Table, kTableRows, std::size(kTableRows), false, nullptr, 0);
    ExpectDataPackage(oAIScriptAPI_HashTable, kHashTableRows, std::size(kHashTableRows), false, nullptr, 0);
    ExpectDataPackage(oAIScriptAPI_Math, kMathRows, std::size(kMathRows), false, kMathConstants,
                      std::size(kMathConstants));
    // Pi as a float is 3.14159274101257..., and Lua holds it as a double. Fourteen significant
    // digits of that give the text here, which departs from true pi at the eighth digit.
    EXPECT_EQ(Eval("math.kPi"), "3.1415927410126");
    const std::pair<const char*, std::vector<DataRow>> packages[] = {
        {"ai", {std::begin(kAIRows), std::end(kAIRows)}},
        {"table", {std::begin(kTableRows), std::end(kTableRows)}},
        {"hashtable", {std::begin(kHashTableRows), std::end(kHashTableRows)}},
        {"math", {std::begin(kMathRows), std::end(kMathRows)}},
    };
    for (const auto& [table, rows] : packages)
        for (const DataRow& row : rows)
            EXPECT_EQ(Eval(std::string("type ( ") + table + "." + row.sName + " )"), "function")
                << table << "." << row.sName;
}

// What each row answers when its handle names nothing: "-" for rows without results.
struct DataNeutralCase
{
    const char* sCall; // "@" stands for the value under test
    // The results as kDataJoinResults joins them. "nil" means one result that is nil, which is
    // different from "-", no result at all.
    const char* sAnswer;
};

// One case for each row of kTableRows and kHashTableRows. An unknown handle counts as empty, yet
// its size is nil and not 0. The prefix before the dot decides which foreign handle the test
// tries, and there is one "@" in a call because a single one is replaced.
const DataNeutralCase kDataNeutralCases[] = {
    {"table.isEmpty ( @ )", "true"},
    {"table.getSize ( @ )", "nil"},
    {"table.getAt ( @, 0 )", "nil"},
    {"table.getLast ( @ )", "nil"},
    {"table.getFirst ( @ )", "nil"},
    {"table.setAt ( @, 0, 1 )", "-"},
    {"table.empty ( @ )", "-"},
    {"table.add ( @, 1 )", "-"},
    {"table.removeAt ( @, 0 )", "-"},
    {"table.removeLast ( @ )", "-"},
    {"table.removeFirst ( @ )", "-"},
    {"table.insertAt ( @, 0, 1 )", "-"},
    {"table.contains ( @, 1 )", "false"},
    {"table.shuffle ( @ )", "-"},
    {"table.reverse ( @ )", "-"},
    {"table.swap ( @, 0, 1 )", "-"},
    {"table.reserve ( @, 4 )", "false"},
    {"hashtable.isEmpty ( @ )", "true"},
    {"hashtable.getSize ( @ )", "nil"},
    {"hashtable.get ( @, 'k' )", "nil"},
    {"hashtable.getAt ( @, 0 )", "nil"},
    {"hashtable.getKeyAt ( @, 0 )", "nil"},
    {"hashtable.set ( @, 'k', 1 )", "-"},
    {"hashtable.empty ( @ )", "-"},
    {"hashtable.add ( @, 'k', 1 )", "-"},
    {"hashtable.remove ( @, 'k' )", "-"},
    {"hashtable.contains ( @, 'k' )", "false"},
};

// Lua source that turns any number of results into one text. It goes by arg.n and not by the
// length of the list, so nil results are counted: three results 0, nil, 1 become "0,nil,1". The
// trailing space lets the next statement follow directly.
const char* const kDataJoinResults = "local function join ( ... ) if arg.n == 0 then return '-' end "
                                     "local s = tostring ( arg [ 1 ] ) for i = 2, arg.n do "
                                     "s = s .. ',' .. tostring ( arg [ i ] ) end return s end ";

// Two containers with one element each serve as bait. Each package is offered the other kind of
// handle on its own kind of storage, so a row that looked at the pointer without checking the
// handle's kind would change the element count seen at the end.
TEST_F(DataPackageRows, UnknownHandlesGetNeutralAnswersAndChangeNothing)
{
    AIVariable items, map;
    items.SetType(AIVariable::kTypeTable);
    map.SetType(AIVariable::kTypeHashtable);
    AIVariable one;
    one.SetNumberValue(1);
    items.GetTableValue()->Add(one);
    map.GetHashTableValue()->Add(String("k"), one);
    Object* known = NewObject();
    ASSERT_NE(known, nullptr);
    // Handles of another kind on the same storage are unknown to each package.
    SetHandle("tableAsMap", AIStack::kHandleKindHashTable, items.GetTableValue());
    SetHandle("mapAsTable", AIStack::kHandleKindTable, map.GetHashTableValue());
    SetHandle("objectHandle", AIStack::kHandleKindObject, known);
    // A light userdata made from a plain number, not through SetHandle, so it has the Lua type of
    // a handle but no record behind it.
    lua_pushlightuserdata(pStack->GetLuaState(), reinterpret_cast<void*>(uintptr_t(4242)));
    lua_setglobal(pStack->GetLuaState(), "noRecord");
    for (const DataNeutralCase& test : kDataNeutralCases)
    {
        const bool tableRow = std::strncmp(test.sCall, "table.", 6) == 0;
        // The last value depends on the package: table rows get a hashtable handle on a real
        // table, and hashtable rows get a table handle on a real hashtable.
        for (const char* value : {"nil", "1", "'text'", "{ }", "objectHandle", "noRecord",
                                  tableRow ? "tableAsMap" : "mapAsTable"})
        {
            std::string call = test.sCall;
            call.replace(call.find('@'), 1, value);
            EXPECT_EQ(Run(std::string(kDataJoinResults) + "result = join ( " + call + " )"), test.sAnswer) << call;
        }
        // The same row without arguments: "table.getAt ( @, 0 )" is cut at the bracket and becomes
        // "table.getAt ( )". A missing handle must answer like a wrong one.
        std::string call = std::string(test.sCall).substr(0, std::string(test.sCall).find('(')) + "( )";
        EXPECT_EQ(Run(std::string(kDataJoinResults) + "result = join ( " + call + " )"), test.sAnswer) << call;
    }
    // A table.add that got through would make this 2, and a table.empty would make it 0.
    EXPECT_EQ(items.GetTableValue()->GetCount(), 1u);
    EXPECT_EQ(map.GetHashTableValue()->GetCount(), 1u);
    EXPECT_EQ(items.GetTableValue()->GetItems()[0].GetNumberValue(), 1.0f);
}

// Calls each math row twice, once with a bad value in every place and once with zeros, and
// compares the answers. What a function gives at zero therefore need not be written down here, and
// since texts are compared, an answer that is not a number can still match.
TEST_F(DataPackageRows, MathRowsReadWhatIsNoNumberAsZero)
{
    lua_pushlightuserdata(pStack->GetLuaState(), reinterpret_cast<void*>(uintptr_t(4242)));
    lua_setglobal(pStack->GetLuaState(), "noRecord");
    for (const DataRow& row : kMathRows)
        for (const char* value : {"nil", "'text'", "{ }", "noRecord", "true"})
        {
            // Every argument the same bad value: read as 0.
            std::string arguments = value;
            // One value stands in front already, so each comma adds one: for clamp and nil this
            // gives "nil, nil, nil".
            for (const char* c = row.sArguments; *c; ++c)
                if (*c == ',')
                    arguments += std::string(", ") + value;
            std::string call = std::string("math.") + row.sName + " ( " + arguments + " )";
            std::string zeros = "math." + std::string(row.sName) + " ( 0";
            for (const char* c = row.sArguments; *c; ++c)
                if (*c == ',')
                    zeros += ", 0";
            zeros += " )";
            // The random rows get a fixed expectation instead of a second call. A range from 0 to
            // 0, or a radius of 0 around 0, leaves 0 as the one possible answer.
            if (std::strcmp(row.sName, "random") == 0 || std::strcmp(row.sName, "gaussianRandom") == 0)
                EXPECT_EQ(Run(std::string(kDataJoinResults) + "result = join ( " + call + " )"), "0") << call;
            else
                EXPECT_EQ(Run(std::string(kDataJoinResults) + "result = join ( " + call + " )"),
                          Run(std::string(kDataJoinResults) + "result = join ( " + zeros + " )"))
                    << call;
        }
}

// Outside a call made for an AI there is no current AI to act on. Most rows then quietly give nil
// or nothing, while the two that write variables raise a script error.
TEST_F(DataPackageRows, AIRowsOutsideAnAICallDoNothing)
{
    const char* const calls[] = {"ai.getLinkedObject ( )", "ai.getLinkedUser ( )", "ai.changeState ( 'S' )",
                                 "ai.sendStateChange ( 'S' )", "ai.postStateChange ( 1, 'S' )",
                                 "ai.sendEvent ( 'onE', 1 )", "ai.postEvent ( 1, 'onE', 1 )"};
    // Either neutral answer will do. The call runs a second time when the first answer was not
    // "nil", so the rows listed here must bear being repeated.
    for (const char* call : calls)
        EXPECT_TRUE(Run(std::string(kDataJoinResults) + "result = join ( " + call + " )") == "nil" ||
                    Run(std::string(kDataJoinResults) + "result = join ( " + call + " )") == "-")
            << call;
    // pcall turns the raised error into a value, and the message is compared whole, so it must
    // come without a script position in front.
    for (const char* row : {"set", "setBaseVariable"})
        EXPECT_EQ(Run(std::string("local ok, e = pcall ( ai.") + row + ", 'v', 1 ) result = e"),
                  "Invalid ai reference");
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
