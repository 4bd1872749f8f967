// Feeds records from outside to a running game's message manager, as the network
// would hand them over, then flushes: whatever the bytes, they are either refused
// whole or queued and delivered without any read outside the queue. The input is
//     [mode byte] [records ...]
// Bit 0 of the mode byte makes an object disappear before the flush (its references
// are invalidated in the queued records); bit 1 installs a flush callback that takes
// every other record. The game's user 0 has the AI model "Hero", whose "onHit" handler
// sends a message back, and two runtime objects carry "Team/Guard".
#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Game/CommandBuffer.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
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

AIModel* NewModel(const char* name, std::initializer_list<const char*> handlers)
{
    auto* model = new AIModel();
    model->SetName(String(name));
    for (const char* handler : handlers)
        model->GetHandlers().Add(String(handler), AIHandler());
    model->AddVariable(String("score"));
    model->AddVariable(String("target"));
    return model;
}

bool OnCall(AIInstance*, AIInstance::CallKind kind, const char* name, uint8_t count, const AIVariable* arguments,
            void*)
{
    // Decoded values must be whole: texts end where their size says.
    for (uint8_t i = 0; i < count; ++i)
        if (arguments[i].GetType() == AIVariable::kTypeString)
            Check(arguments[i].GetStringValue().GetLength() == std::strlen(arguments[i].GetStringValue().GetBuffer()));
    if (kind == AIInstance::kCallHandler && std::strcmp(name, "onHit") == 0)
    {
        MessageManager* manager = pGame->GetMessageManager();
        manager->PushMessageArgument("onTick");
        manager->PushMessageArgument(pGuards[0]);
        manager->SendAIMessage(pGame->GetPlayer(0), "Hero", MessageManager::kAIMessageTypeUserEvent);
    }
    return true;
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
    pGame = Quarrion::Fuzz::GetEmptyGame("Fuzz");
    AIModel* hero = NewModel("Characters/Hero", {"onHit", "onTick"});
    AIModel* guard = NewModel("Team/Guard", {"onHit", "onTick"});
    pGame->AddPlayerMainAIModel(hero);
    pGame->AddReferencedScene(String("Level"), 0);
    pGame->Run();
    pGame->SetCurrentPlayerScene(pGame->GetReferencedScene(Crc32::Compute("Level")));
    AIInstance::SetScriptRunner(&OnCall, nullptr);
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
            guardModel = NewModel("Team/Guard", {"onHit", "onTick"});
        guard->GetAIController()->AddAIInstance(guardModel);
    }
    guardModel->Release();

    CommandBuffer records;
    records.GetBuffer().AddData(static_cast<uint32_t>(size - 1), data + 1);
    kernel->SetCurrentGame(pGame);
    if (mode & 0x2)
        manager->SetAIMessageFlushCallback(&TakeEveryOther, nullptr);
    bool queued = manager->SendAIMessageBuffer(MessageManager::kAIMessageTypeUserEvent, &records);
    Check(queued || manager->GetMessageQueue().GetDataSize() == 0);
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
