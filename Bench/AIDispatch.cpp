// Dispatching one handler (a few arithmetic operations and a table write) to 1,000 AI
// instances, as a frame of a busy scene does, against the same Lua function called
// with a bare lua_pcall after the same set-up of "this", in the same Lua state.
#include "Bench/Compare.h"

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scripting/AIStack.h"
#include "EngineCore/HighLevel/Scripting/Script.h"
#include "EngineCore/Kernel/Kernel.h"
#include "Fuzz/Support/FuzzGame.h"

extern "C" {
#include <lua.h>
}

#include <vector>

using namespace Quarrion::EngineCore;

namespace
{
// Both benchmarks loop this many times per iteration and scale their item counts by it, so the two
// sides stay comparable if it changes.
constexpr int kInstances = 1000;

// Built once and shared by both benchmarks. The constructor goes from kernel to game to model to
// instances, each step using what the one before produced, and it has no destructor, so the raw
// pointers stay valid until the process ends.
struct Scene
{
    Game* pGame = nullptr;
    AIModel* pModel = nullptr;
    std::vector<AIInstance*> aInstances;

    Scene()
    {
        Kernel* kernel = Kernel::GetInstance();
        kernel->Init(Kernel::kModePlayer);
        pGame = Quarrion::Fuzz::GetEmptyGame("Bench");
        kernel->SetCurrentGame(pGame);
        AIModel::Create(&pModel);
        pModel->SetName(String("Bench"));
        Script* script = nullptr;
        Script::Create(&script);
        // The function is defined in a table named like the model, "Bench", and that is the table
        // the reference looks up by name. Each call computes 12 + 2.5 = 14.5 and stores it in
        // this.last, so "this" must hold a table before the body runs.
        script->SetSourceText(String("function Bench.onTick ( )\n\tlocal x = 3 * 4 + 5 / 2\n\tthis.last = x\nend\n"));
        pModel->GetHandlers().AddEmpty(String("onTick"));
        pModel->GetHandlers().Get(String("onTick"))->SetScript(script);
        script->Release();
        for (int i = 0; i < kInstances; ++i)
        {
            Object* object = pGame->CreateRuntimeObject(nullptr, Game::kNextRuntimeObjectID);
            object->CreateAIController();
            AIInstance* instance = object->GetAIController()->AddAIInstance(pModel);
            instance->Initialize();
            aInstances.push_back(instance);
        }
        // The first call registers the model, whose table the reference's calls use:
        // either side may then run alone.
        aInstances[0]->CallHandler("onTick", 0, nullptr);
    }
};

// The static is constructed on the first call, by whichever benchmark gets here first, so the
// set-up runs once and outside both timed loops.
Scene& GetScene()
{
    static Scene scene;
    return scene;
}

void Ours(benchmark::State& state)
{
    Scene& scene = GetScene();
    for (auto _ : state)
        for (AIInstance* instance : scene.aInstances)
            instance->CallHandler("onTick", 0, nullptr);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kInstances);
}

void Reference(benchmark::State& state)
{
    Scene& scene = GetScene();
    lua_State* L = scene.pGame->GetAIStack()->GetLuaState();
    for (auto _ : state)
        for (int i = 0; i < kInstances; ++i)
        {
            // Empties the stack at the start of each call, so nothing left by the previous one,
            // such as an error message from lua_pcall, can pile up.
            lua_settop(L, 0);
            // Sets the global "this" to the Bench table: the key goes on first, lua_rawget swaps
            // the string "Bench" for the table, and lua_rawset pops key and value together.
            lua_pushstring(L, "this");
            lua_pushstring(L, "Bench");
            lua_rawget(L, LUA_GLOBALSINDEX);
            lua_rawset(L, LUA_GLOBALSINDEX);
            // Fetches Bench.onTick. The table sits at -2 while the name is swapped for the
            // function; the table is then removed, so the function lies alone on top as a call
            // with no arguments needs.
            lua_pushstring(L, "Bench");
            lua_rawget(L, LUA_GLOBALSINDEX);
            lua_pushstring(L, "onTick");
            lua_rawget(L, -2);
            lua_remove(L, -2);
            lua_pcall(L, 0, 0, 0);
        }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kInstances);
}
} // namespace

int main(int argc, char** argv)
{
    benchmark::RegisterBenchmark("AIInstance::CallHandler x1000", Ours);
    benchmark::RegisterBenchmark("lua_pcall with this x1000", Reference);
    // These names must match the registered ones exactly: times are looked up by name, and a pair
    // that isn't found prints no ratio.
    return QuarrionBench::RunComparisons(argc, argv, {{"AIInstance::CallHandler x1000", "lua_pcall with this x1000"}});
}
