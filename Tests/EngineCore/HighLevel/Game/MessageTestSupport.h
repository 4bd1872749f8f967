#pragma once

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/HighLevel/Game/GameFileTestSupport.h"
#include "Fakes/AICallRecorder.h"
#include "Fakes/KernelEventRecorder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{

using Bytes = std::vector<uint8_t>;

// Builds records byte by byte, the way another process would send them.
class RecordWriter
{
public:
    RecordWriter& U8(uint8_t value) { return Raw(&value, 1); }
    RecordWriter& U16(uint16_t value) { return Raw(&value, 2); }
    RecordWriter& U32(uint32_t value) { return Raw(&value, 4); }
    RecordWriter& F32(float value) { return Raw(&value, 4); }
    // A u32 length counting the NUL, the characters and the NUL.
    RecordWriter& Text(const std::string& text)
    {
        U32(static_cast<uint32_t>(text.size() + 1));
        return Raw(text.c_str(), static_cast<uint32_t>(text.size() + 1));
    }
    RecordWriter& Raw(const void* bytes, uint32_t size)
    {
        const uint8_t* begin = static_cast<const uint8_t*>(bytes);
        aBytes.insert(aBytes.end(), begin, begin + size);
        return *this;
    }
    // Starts a record: a size field patched by End, then the type.
    RecordWriter& Begin(uint8_t type)
    {
        iStart = aBytes.size();
        U16(0);
        return U8(type);
    }
    RecordWriter& End()
    {
        uint16_t size = static_cast<uint16_t>(aBytes.size() - iStart - 2);
        std::memcpy(aBytes.data() + iStart, &size, 2);
        return *this;
    }

    Bytes aBytes;

private:
    size_t iStart = 0;
};

inline void FillCommandBuffer(CommandBuffer& buffer, const Bytes& bytes)
{
    buffer.Empty();
    buffer.GetBuffer().AddData(static_cast<uint32_t>(bytes.size()), bytes.data());
}

// A started kernel with one running game whose default player (user 0) has an
// instance of the AI model "Characters/Hero" (script name "Hero"); the game is the
// kernel's current game, as during a frame. AI calls are recorded.
class MessageFixture : public KernelFixture
{
protected:
    void SetUp() override
    {
        KernelFixture::SetUp();
        ASSERT_TRUE(oKernel.Init(Kernel::kModePlayer));
        pHero = NewModel("Characters/Hero", {"onHit", "onTick", "onLate"}, {"score", "target"});
        ASSERT_TRUE(ProvideEmptyGameFile("Messages"));
        pGame = oKernel.GetGameFactory()->GetGame(String("Messages"));
        ASSERT_NE(pGame, nullptr);
        pGame->AddPlayerMainAIModel(pHero);
        ASSERT_TRUE(pGame->Run());
        pManager = pGame->GetMessageManager();
        pPlayer = pGame->GetPlayer(0);
        ASSERT_NE(pPlayer, nullptr);
        pHeroInstance = pPlayer->GetAIController()->GetAIInstanceAt(0);
        oKernel.SetCurrentGame(pGame);
        oRecorder.Clear();
    }
    void TearDown() override
    {
        oCalls.oReaction = nullptr;
        oKernel.SetCurrentGame(nullptr);
        if (pGame)
            pGame->Release();
        for (AIModel* model : aModels)
            model->Release();
        KernelFixture::TearDown();
    }

    // A model with these handlers (none custom) and variables; released at the end.
    AIModel* NewModel(const char* name, std::initializer_list<const char*> handlers,
                      std::initializer_list<const char*> variables = {})
    {
        AIModel* model = NewAIModel(name, handlers, variables);
        aModels.push_back(model);
        return model;
    }

    // An active runtime object of the game with an instance of each model.
    Object* NewActor(std::initializer_list<AIModel*> models)
    {
        Object* object = pGame->CreateRuntimeObject(nullptr, Game::kNextRuntimeObjectID);
        EXPECT_NE(object, nullptr);
        object->SetStatus(Object::kStatusActive);
        EXPECT_TRUE(object->CreateAIController());
        for (AIModel* model : models)
            object->GetAIController()->AddAIInstance(model);
        return object;
    }

    // One game frame's worth of messaging.
    void Frame(float elapsed = 0.016f)
    {
        pManager->UpdateAIPendingMessages(elapsed);
        pManager->FlushAIMessages();
    }

    bool SendEvent(const void* target, MessageManager::AIMessageType type, const char* handler,
                   const char* model = "Hero")
    {
        pManager->PushMessageArgument(handler);
        return pManager->SendAIMessage(target, model, type);
    }

    Bytes Queue() const
    {
        const CommandBuffer& queue = pManager->GetMessageQueue();
        return Bytes(queue.GetData(), queue.GetData() + queue.GetDataSize());
    }
    Bytes Pending() const
    {
        const CommandBuffer& queue = pManager->GetPendingMessageQueue();
        return Bytes(queue.GetData(), queue.GetData() + queue.GetDataSize());
    }
    size_t Warnings(const std::string& text) const { return oRecorder.Find("warning: " + text).size(); }

    AICallRecorder oCalls{&oRecorder};
    Game* pGame = nullptr;
    MessageManager* pManager = nullptr;
    GamePlayer* pPlayer = nullptr;
    AIModel* pHero = nullptr;
    AIInstance* pHeroInstance = nullptr;
    std::vector<AIModel*> aModels;
};

} // namespace Quarrion::EngineCore::Tests
