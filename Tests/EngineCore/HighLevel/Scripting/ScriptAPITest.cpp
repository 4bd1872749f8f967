/*
 * Checks how script packages are registered and opened as global tables in a Lua state. A small
 * package with known rows and constants goes through a ScriptAPI into an AIStack, and Evaluate
 * then reads the results back as text. The engine's full set is checked for its names and their
 * order, and for each name being a table in Lua. An API has to hold its packages before LoadAPI
 * hands it to the stack.
 */
#include "EngineCore/HighLevel/Scripting/AIScriptAPI.h"
#include "EngineCore/HighLevel/Scripting/AIStack.h"
#include "EngineCore/HighLevel/Scripting/ScriptAPIPackage.h"

#include <gtest/gtest.h>

extern "C" {
#include <lua.h>
}

#include <string>
#include <vector>

namespace Quarrion::EngineCore
{
namespace
{

int ReturnsSeven(lua_State* L)
{
    lua_pushnumber(L, 7);
    return 1;
}

int ReturnsEight(lua_State* L)
{
    lua_pushnumber(L, 8);
    return 1;
}

// A package with a visible row, a hidden alias of it, a hidden row of its own and
// constants of each type.
class TestPackage : public ScriptAPIPackage
{
public:
    const char* GetName() const override { return "probe"; }
    // The counts leave out the null row that closes each table: three functions of four rows, four
    // constants of five.
    uint32_t GetFunctionsCount() const override { return 3; }
    uint32_t GetConstantsCount() const override { return 4; }
    const FunctionDesc* GetFunctionAt(uint32_t index) const override { return &kFunctions[index]; }
    const ConstantDesc* GetConstantAt(uint32_t index) const override { return &kConstants[index]; }

    // Hidden rows must still be callable from Lua, and two names may share one function, as seven
    // and oldSeven do.
    static constexpr FunctionDesc kFunctions[] = {
        {"seven", ReturnsSeven, "nSeven", "", "Seven.", 0},
        {"oldSeven", ReturnsSeven, "", "", "", kFunctionFlagHidden},
        {"eight", ReturnsEight, "", "", "", kFunctionFlagHidden},
        {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
    };
    static const ConstantDesc kConstants[];
};

// The type 3 of kNothing is neither the number nor the string type, so the constant must not
// appear in Lua although it has both values filled in.
const ScriptAPIPackage::ConstantDesc TestPackage::kConstants[] = {
    {"kTwo", kConstantTypeNumber, 2.0f, nullptr, 0},
    {"kHalf", kConstantTypeNumber, 0.5f, nullptr, 0},
    {"kText", kConstantTypeString, 0.0f, "text", 0},
    {"kNothing", 3, 1.0f, "x", 0},
    {nullptr, 0, 0.0f, nullptr, 0},
};

// A Lua expression evaluated in the stack's state, as text ("nil" for nil).
std::string Evaluate(AIStack& stack, const char* expression)
{
    // tostring runs inside Lua, so nil, numbers and tables all come back as strings and
    // lua_tostring has a string to return.
    std::string command = std::string("probeResult = tostring(") + expression + ")";
    if (!stack.RunCommand(command.c_str()))
        return "<error>";
    lua_State* L = stack.GetLuaState();
    lua_getfield(L, LUA_GLOBALSINDEX, "probeResult");
    // Copied before the pop, because Lua guarantees the pointer only while the value is on the
    // stack.
    std::string result = lua_tostring(L, -1);
    lua_pop(L, 1);
    return result;
}

TEST(ScriptAPI, RegistersEachPackageOnce)
{
    TestPackage package;
    ScriptAPI api;
    EXPECT_TRUE(api.RegisterPackage(&package));
    // The second registration of the same package is refused and must not raise the count.
    EXPECT_FALSE(api.RegisterPackage(&package));
    EXPECT_EQ(api.GetPackageCount(), 1u);
}

TEST(ScriptAPI, EngineSetHoldsTheThirtyThreePackagesInTheirOrder)
{
    const std::vector<std::string> expected = {
        "ai",        "animation", "application", "camera",   "cache",    "debug",      "dynamics",
        "group",     "hashtable", "hud",         "input",    "light",    "log",        "math",
        "microphone", "music",    "navigation",  "network",  "object",   "pixelmap",   "projector",
        "scene",     "sensor",    "server",      "session",  "sfx",      "shape",      "sound",
        "string",    "system",    "table",       "user",     "xml"};
    AIScriptAPI api;
    std::vector<std::string> names;
    for (uint32_t i = 0; i < api.GetPackageCount(); ++i)
        names.push_back(api.GetPackageAt(i)->GetName());
    // Compares the order as well as the names, so a new package has to be added to the list at its
    // own place.
    EXPECT_EQ(names, expected);

    // Every package becomes a global table of a Lua stack.
    AIStack stack;
    stack.LoadAPI(&api);
    for (const std::string& name : expected)
        EXPECT_EQ(Evaluate(stack, ("type(" + name + ")").c_str()), "table") << name;
}

TEST(ScriptAPI, LoadAPIOpensEveryRowAndConstant)
{
    TestPackage package;
    ScriptAPI api;
    api.RegisterPackage(&package);
    AIStack stack;
    stack.LoadAPI(&api);
    struct Case
    {
        const char* pExpression;
        const char* pValue;
    } cases[] = {
        {"probe.seven()", "7"},
        {"probe.oldSeven()", "7"},
        {"probe.eight()", "8"},
        {"probe.kTwo", "2"},
        {"probe.kHalf", "0.5"},
        {"type(probe.kText)", "string"},
        {"probe.kNothing", "nil"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Evaluate(stack, c.pExpression), c.pValue) << c.pExpression;
    // A rebuilt state opens the packages again.
    EXPECT_TRUE(stack.RunCommand("probe = nil"));
    // LoadAPI is not called again, so the stack itself must remember the API. The global was
    // cleared first, which shows that the table comes from the rebuild.
    EXPECT_TRUE(stack.Reinit());
    EXPECT_EQ(Evaluate(stack, "probe.seven()"), "7");
}

} // namespace
} // namespace Quarrion::EngineCore
