// object.getTranslation and object.setTranslation, 1,000 of each in one AI call on a
// known handle, against Lua C functions registered for this benchmark that take the
// object's pointer as a light userdata and make the same Transform calls: the
// difference is the cost of the handle look-up and the argument conversions.
//
// Scripts reach every package function through its package table (a global look-up,
// then a field look-up), so the reference's functions are reached the same way: they
// sit in a copy of the object package's table, under the names they replace.
#include "Bench/Compare.h"
#include "Bench/ScriptBench.h"

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scripting/AIStack.h"
#include "EngineCore/HighLevel/Scripting/Script.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Transform.h"
#include "Fuzz/Support/FuzzGame.h"

extern "C" {
#include <lua.h>
}

#include <cstdio>
#include <cstdlib>

using namespace Quarrion::EngineCore;

namespace
{
using QuarrionBench::AddBenchHandler;

constexpr int kCalls = 1000;

Transform::Space RawSpace(lua_State* L, int index)
{
    const lua_Number space = lua_tonumber(L, index);
    return space >= 0 && space < 2 ? static_cast<Transform::Space>(static_cast<uint32_t>(space)) : Transform::kLocalSpace;
}

// The same Transform calls as the package rows, on a raw pointer.
int RawGetTranslation(lua_State* L)
{
    const Transform& transform = static_cast<Object*>(lua_touserdata(L, 1))->GetTransform();
    Vector3 v;
    switch (RawSpace(L, 2))
    {
    case Transform::kGlobalSpace:
        v = transform.GetParent() && (transform.GetFlags() & Transform::kInheritTranslation)
                ? transform.ComputeGlobalTranslation()
                : transform.GetTranslation();
        break;
    case Transform::kParentSpace: v = transform.GetTranslation(); break;
    default: break;
    }
    lua_pushnumber(L, v.x);
    lua_pushnumber(L, v.y);
    lua_pushnumber(L, v.z);
    return 3;
}

int RawSetTranslation(lua_State* L)
{
    Transform& transform = static_cast<Object*>(lua_touserdata(L, 1))->GetTransform();
    transform.SetTranslation(Vector3(static_cast<float>(lua_tonumber(L, 2)), static_cast<float>(lua_tonumber(L, 3)),
                                     static_cast<float>(lua_tonumber(L, 4))),
                             RawSpace(L, 5));
    return 0;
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
        AddBenchHandler(model, "onPackage",
                        "local h = this.getObject ( )\n"
                        "for i = 1, 1000 do\n"
                        "local x, y, z = object.getTranslation ( h, 1 )\n"
                        "object.setTranslation ( h, x + 1, y, z, 1 )\n"
                        "end");
        AddBenchHandler(model, "onRaw",
                        "local p = benchObject\n"
                        "for i = 1, 1000 do\n"
                        "local x, y, z = rawobject.getTranslation ( p, 1 )\n"
                        "rawobject.setTranslation ( p, x + 1, y, z, 1 )\n"
                        "end");
        Object* object = pGame->CreateRuntimeObject(nullptr, Game::kNextRuntimeObjectID);
        object->CreateAIController();
        pInstance = object->GetAIController()->AddAIInstance(model);
        model->Release();
        pInstance->Initialize();
        AIStack* stack = pGame->GetAIStack();
        lua_State* L = stack->GetLuaState();
        lua_pushlightuserdata(L, object);
        lua_setglobal(L, "benchObject");
        const bool copied =
            stack->RunCommand("rawobject = {} for name, value in pairs ( object ) do rawobject [ name ] = value end");
        lua_getglobal(L, "rawobject");
        if (!copied || !lua_istable(L, -1))
        {
            std::fprintf(stderr, "the reference's package table could not be made\n");
            std::exit(1);
        }
        lua_pushcfunction(L, RawGetTranslation);
        lua_setfield(L, -2, "getTranslation");
        lua_pushcfunction(L, RawSetTranslation);
        lua_setfield(L, -2, "setTranslation");
        lua_pop(L, 1);
    }
};

Setting& GetSetting()
{
    static Setting setting;
    return setting;
}

void Ours(benchmark::State& state)
{
    AIInstance* instance = GetSetting().pInstance;
    for (auto _ : state)
        instance->CallHandler("onPackage", 0, nullptr);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kCalls);
}

void Reference(benchmark::State& state)
{
    AIInstance* instance = GetSetting().pInstance;
    for (auto _ : state)
        instance->CallHandler("onRaw", 0, nullptr);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kCalls);
}
} // namespace

int main(int argc, char** argv)
{
    benchmark::RegisterBenchmark("object.get/setTranslation x1000", Ours);
    benchmark::RegisterBenchmark("raw pointer get/setTranslation x1000", Reference);
    return QuarrionBench::RunComparisons(argc, argv,
                                         {{"object.get/setTranslation x1000", "raw pointer get/setTranslation x1000"}});
}
