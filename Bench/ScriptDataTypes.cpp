// The script table and math packages against Lua 5.1's own table and math libraries,
// both in the same Lua state and the same AI call:
// - table.insertAt ( h, 0, v ) then table.removeAt ( h, 0 ) on a 10,000-number script
//   table, against table.insert ( t, 1, v ) then table.remove ( t, 1 ) of Lua's library
//   on a Lua table of 10,000 numbers. Ours moves the elements with one block move; Lua's
//   shifts them one by one through its API.
// - math.sin against Lua's math.sin: one C call with one number each.
// Lua's libraries are opened under other global names (luaTable, luaMath): under their
// own names they would merge into the engine's table and math packages.
#include "Bench/Compare.h"
#include "Bench/ScriptBench.h"

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scripting/AIStack.h"
#include "EngineCore/HighLevel/Scripting/Script.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "Fuzz/Support/FuzzGame.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

using namespace Quarrion::EngineCore;

namespace
{
using QuarrionBench::AddBenchHandler;

constexpr int kTableSize = 10000;
constexpr int kShifts = 100;
constexpr int kSines = 1000;

// Opens one of Lua's libraries as the global globalName, leaving the engine's package
// of the library's own name (global and loaded-module entry) as it was.
void OpenLuaLibraryAs(lua_State* L, lua_CFunction open, const char* libraryName, const char* globalName)
{
    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
    const bool hasLoaded = lua_istable(L, -1);
    if (hasLoaded)
    {
        lua_getfield(L, -1, libraryName);
        lua_insert(L, -2);
        lua_pushnil(L);
        lua_setfield(L, -2, libraryName);
    }
    lua_getglobal(L, libraryName);
    lua_pushnil(L);
    lua_setglobal(L, libraryName);
    lua_pushcfunction(L, open);
    lua_call(L, 0, 0);
    lua_getglobal(L, libraryName);
    lua_setglobal(L, globalName);
    lua_setglobal(L, libraryName);
    if (hasLoaded)
    {
        lua_insert(L, -2);
        lua_setfield(L, -2, libraryName);
    }
    lua_settop(L, 0);
}

struct Setting
{
    Game* pGame = nullptr;
    AIInstance* pInstance = nullptr;

    Setting()
    {
        Kernel* kernel = Kernel::GetInstance();
        kernel->Init(Kernel::kModePlayer);
        pGame = Quarrion::Fuzz::GetEmptyGame("Bench");
        kernel->SetCurrentGame(pGame);
        AIModel* model = nullptr;
        AIModel::Create(&model);
        model->SetName(String("Bench"));
        model->GetVariables().AddEmpty(String("t"));
        AIVariable& items = model->GetVariables().Get(String("t"))->oValue;
        items.SetType(AIVariable::kTypeTable);
        for (int i = 0; i < kTableSize; ++i)
        {
            AIVariable item;
            item.SetNumberValue(static_cast<float>(i));
            items.GetTableValue()->Add(item);
        }
        AddBenchHandler(model, "onTablePackage",
                        "local h = this.t ( )\n"
                        "for i = 1, 100 do\n"
                        "table.insertAt ( h, 0, i )\n"
                        "table.removeAt ( h, 0 )\n"
                        "end");
        AddBenchHandler(model, "onLuaTable",
                        "local t = benchTable\n"
                        "for i = 1, 100 do\n"
                        "luaTable.insert ( t, 1, i )\n"
                        "luaTable.remove ( t, 1 )\n"
                        "end");
        AddBenchHandler(model, "onMathPackage",
                        "local sin = math.sin\n"
                        "for i = 1, 1000 do sin ( i ) end");
        AddBenchHandler(model, "onLuaMath",
                        "local sin = luaMath.sin\n"
                        "for i = 1, 1000 do sin ( i ) end");
        Object* object = pGame->CreateRuntimeObject(nullptr, Game::kNextRuntimeObjectID);
        object->CreateAIController();
        pInstance = object->GetAIController()->AddAIInstance(model);
        model->Release();
        pInstance->Initialize();

        lua_State* L = pGame->GetAIStack()->GetLuaState();
        OpenLuaLibraryAs(L, luaopen_table, LUA_TABLIBNAME, "luaTable");
        OpenLuaLibraryAs(L, luaopen_math, LUA_MATHLIBNAME, "luaMath");
        lua_newtable(L);
        for (int i = 0; i < kTableSize; ++i)
        {
            lua_pushnumber(L, i);
            lua_rawseti(L, -2, i + 1);
        }
        lua_setglobal(L, "benchTable");
    }
};

Setting& GetSetting()
{
    static Setting setting;
    return setting;
}

void RunHandler(benchmark::State& state, const char* handler, int items)
{
    AIInstance* instance = GetSetting().pInstance;
    for (auto _ : state)
        if (!instance->CallHandler(handler, 0, nullptr))
            state.SkipWithError(handler);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * items);
}
} // namespace

int main(int argc, char** argv)
{
    const char* const ourShift = "table.insertAt/removeAt at 0 of 10000 x100";
    const char* const luaShift = "Lua table.insert/remove at 1 of 10000 x100";
    const char* const ourSine = "math.sin x1000";
    const char* const luaSine = "Lua math.sin x1000";
    benchmark::RegisterBenchmark(ourShift, [](benchmark::State& s) { RunHandler(s, "onTablePackage", kShifts); });
    benchmark::RegisterBenchmark(luaShift, [](benchmark::State& s) { RunHandler(s, "onLuaTable", kShifts); });
    benchmark::RegisterBenchmark(ourSine, [](benchmark::State& s) { RunHandler(s, "onMathPackage", kSines); });
    benchmark::RegisterBenchmark(luaSine, [](benchmark::State& s) { RunHandler(s, "onLuaMath", kSines); });
    return QuarrionBench::RunComparisons(argc, argv, {{ourShift, luaShift}, {ourSine, luaSine}});
}
