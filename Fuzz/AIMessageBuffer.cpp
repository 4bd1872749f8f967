// Feeds records from outside to a running game's message manager, as the network
// would hand them over, then flushes: whatever the bytes, each record is either
// dropped or queued and delivered without any read outside the queue. The input is
//     [mode byte] [records ...]
// Bit 0 of the mode byte makes an object disappear before the flush (its references
// are invalidated in the queued records); bit 1 installs a flush callback that takes
// every other record. The game's user 0 has the AI model "Hero", whose Lua "onHit"
// handler sends a message back (through a script package of this target), and two
// runtime objects carry "Team/Guard".
#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Game/CommandBuffer.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scripting/AIScriptAPI.h"
#include "EngineCore/HighLevel/Scripting/Script.h"
#include "EngineCore/HighLevel/Scripting/ScriptAPIPackage.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "Fuzz/Support/FuzzGame.h"

#include <cstdint>
#include <cstdlib>

using namespace Quarrion::EngineCore;

namespace
{
Game* pGame = nullptr;
Object* pGuards[2] = {};

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

// onHit's reaction: a message back to the user, about the first guard.
int Hit(lua_State*)
{
    MessageManager* manager = pGame->GetMessageManager();
    manager->PushMessageArgument("onTick");
    manager->PushMessageArgument(pGuards[0]);
    manager->SendAIMessage(pGame->GetPlayer(0), "Hero", MessageManager::kAIMessageTypeUserEvent);
    return 0;
}

// The package "fuzz" with the one function "hit".
class FuzzPackage : public ScriptAPIPackage
{
public:
    const char* GetName() const override { return "fuzz"; }
    uint32_t GetFunctionsCount() const override { return 1; }
    uint32_t GetConstantsCount() const override { return 0; }
    const FunctionDesc* GetFunctionAt(uint32_t index) const override { return &kFunctions[index]; }
    const ConstantDesc* GetConstantAt(uint32_t) const override { return nullptr; }

private:
    static inline const FunctionDesc kFunctions[] = {{"hit", &Hit, "", "", "", 0},
                                                     {nullptr, nullptr, nullptr, nullptr, nullptr, 0}};
};
FuzzPackage oFuzzPackage;

void AddHandler(AIModel* model, const char* handler, const char* body)
{
    Script* script = nullptr;
    Script::Create(&script);
    String source;
    source.Format("function %s.%s ( ... )\n\t%s\nend\n", model->GetLuaName().GetBuffer(), handler, body);
    script->SetSourceText(source);
    model->GetHandlers().AddEmpty(String(handler));
    model->GetHandlers().Get(String(handler))->SetScript(script);
    script->Release();
}

AIModel* NewModel(const char* name)
{
    AIModel* model = nullptr;
    AIModel::Create(&model);
    model->SetName(String(name));
    AddHandler(model, "onHit", "fuzz.hit ( )");
    AddHandler(model, "onTick", "local a, b = ...");
    model->GetVariables().AddEmpty(String("score"));
    model->GetVariables().AddEmpty(String("target"));
    return model;
}

bool TakeEveryOther(CommandBuffer* queue, void*)
{
    static bool take = false;
    take = !take;
    if (!take)
        return false;
    uint32_t start = queue->GetCursor();
    uint16_t size = 0;
    Check(queue->Read(size) && queue->CanRead(size));
    queue->SetCursor(start + 2 + size);
    return true;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Kernel* kernel = Kernel::GetInstance();
    kernel->Init(Kernel::kModePlayer);
    kernel->GetAIScriptAPI()->RegisterPackage(&oFuzzPackage);
    pGame = Quarrion::Fuzz::GetEmptyGame("Fuzz");
    AIModel* hero = NewModel("Characters/Hero");
    AIModel* guard = NewModel("Team/Guard");
    pGame->AddPlayerMainAIModel(hero);
    pGame->AddReferencedScene(String("Level"), 0);
    pGame->Run();
    pGame->SetCurrentPlayerScene(pGame->GetReferencedScene(Crc32::Compute("Level")));
    hero->Release();
    guard->Release();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!pGame)
        LLVMFuzzerInitialize(nullptr, nullptr);
    if (size == 0 || size > (1u << 20))
        return 0;
    uint8_t mode = data[0];
    Kernel* kernel = Kernel::GetInstance();
    MessageManager* manager = pGame->GetMessageManager();
    AIModel* guardModel = nullptr;

    // Two fresh guards (runtime IDs 0x80000008 and 0x80000009) for every input.
    pGame->DestroyAllRuntimeObjects();
    for (Object*& guard : pGuards)
    {
        guard = pGame->CreateRuntimeObject(nullptr, Game::kNextRuntimeObjectID);
        Check(guard != nullptr);
        guard->SetStatus(Object::kStatusActive);
        guard->CreateAIController();
        if (!guardModel)
            guardModel = NewModel("Team/Guard");
        guard->GetAIController()->AddAIInstance(guardModel);
    }
    guardModel->Release();

    CommandBuffer records;
    records.GetBuffer().AddData(static_cast<uint32_t>(size - 1), data + 1);
    kernel->SetCurrentGame(pGame);
    if (mode & 0x2)
        manager->SetAIMessageFlushCallback(&TakeEveryOther, nullptr);
    bool queued = manager->SendAIMessageBuffer(MessageManager::kAIMessageTypeUserEvent, &records);
    // Every record is queued, or the bad ones are dropped and the good ones kept.
    const uint32_t kept = manager->GetMessageQueue().GetDataSize();
    Check(queued ? kept == records.GetDataSize() : kept < records.GetDataSize());
    if (mode & 0x1)
        pGame->DestroyRuntimeObject(pGuards[1]->GetID(), false, true);
    manager->UpdateAIPendingMessages(0.1f);
    for (int flush = 0; flush < 64 && manager->GetMessageQueue().GetDataSize() > 0; ++flush)
        manager->FlushAIMessages();
    Check(manager->GetMessageQueue().GetDataSize() == 0);
    manager->SetAIMessageFlushCallback(nullptr, nullptr);
    manager->Reset();
    kernel->SetCurrentGame(nullptr);
    return 0;
}
