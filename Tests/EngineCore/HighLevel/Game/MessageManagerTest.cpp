/*
 * Checks how the message manager carries messages to AI instances, from pushing arguments to the
 * call of a handler. A test pushes a name and then further arguments, and either sends them as a
 * message into the queue or posts them with a delay into a separate pending store. Frame()
 * advances time and delivers what is due, while oCalls collects the resulting handler and state
 * calls and oRecorder the warnings. Receivers and handlers are looked up at delivery, so several
 * tests change objects, scenes or handlers between sending and Frame(). The oReaction hook runs
 * inside a call and lets a test send, post or destroy during delivery.
 */
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "MessageTestSupport.h"

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using Names = std::vector<std::string>;
using Messages = MessageFixture;

// The name only picks the handler and is not passed on as an argument, so a message that consists
// of a name alone gives an empty list.
TEST_F(Messages, NameAloneCallsTheHandlerWithoutArguments)
{
    ASSERT_TRUE(SendEvent(pPlayer, MessageManager::kAIMessageTypeUserEvent, "onHit"));
    Frame();
    // An ASSERT, because the lines after it index aCalls[0] and must not run on an empty list.
    ASSERT_EQ(oCalls.aCalls.size(), 1u);
    EXPECT_EQ(oCalls.aCalls[0].pInstance, pHeroInstance);
    EXPECT_EQ(oCalls.aCalls[0].eKind, AICallRecorder::kHandler);
    EXPECT_EQ(oCalls.aCalls[0].sName, "onHit");
    EXPECT_TRUE(oCalls.aCalls[0].aArguments.empty());
    EXPECT_TRUE(Queue().empty());
}

TEST_F(Messages, A256thArgumentIsDroppedWithOneWarning)
{
    // The name takes the first of the 255 places. The 255 numbers behind it make 256 pushes, so
    // the last number, 254, is the one refused.
    pManager->PushMessageArgument("onHit");
    for (int i = 0; i < 255; ++i)
        pManager->PushMessageArgument(static_cast<float>(i));
    EXPECT_EQ(Warnings("Too many message arguments (max 255)"), 1u);
    EXPECT_EQ(oRecorder.Find("warning: Too many message arguments (max 255)")[0].iLogCategory, 5);
    EXPECT_EQ(pManager->GetArgumentCount(), 255u);
    // The refused push leaves the 255 arguments before it usable, and the message still goes out.
    ASSERT_TRUE(pManager->SendAIMessage(pPlayer, "Hero", MessageManager::kAIMessageTypeUserEvent));

    Frame();

    ASSERT_EQ(oCalls.aCalls.size(), 1u);
    // 255 kept arguments less the name leave 254 numbers, 0 to 253.
    ASSERT_EQ(oCalls.aCalls[0].aArguments.size(), 254u);
    EXPECT_EQ(oCalls.aCalls[0].aArguments.back(), "number:253");
}

TEST_F(Messages, EqualDelaysKeepPostingOrderAndShorterDelaysOvertake)
{
    // C is posted third but has the shortest delay; the other three share one delay, so only the
    // posting order can rank them.
    for (auto [name, delay] : {std::pair{"A", 1.0f}, {"B", 1.0f}, {"C", 0.5f}, {"D", 1.0f}})
    {
        pManager->PushMessageArgument(name);
        ASSERT_TRUE(pManager->PostAIMessage(pPlayer, "Hero", MessageManager::kAIMessageTypeUserEvent, delay));
    }
    // The handlers are added after posting. The calls below can only happen because names are
    // resolved at delivery.
    AddTracedHandler(pHero, "A");
    AddTracedHandler(pHero, "B");
    AddTracedHandler(pHero, "C");
    AddTracedHandler(pHero, "D");

    // After 0.6, C stands at -0.1 and is delivered while the others have 0.4 left. The step of 0.3
    // leaves them 0.1, and the step of 0.2 takes them to -0.1, so A, B and D arrive together.
    Frame(0.6f);
    EXPECT_EQ(oCalls.Names(), (Names{"C"}));
    Frame(0.3f);
    EXPECT_EQ(oCalls.Names(), (Names{"C"}));
    Frame(0.2f);
    EXPECT_EQ(oCalls.Names(), (Names{"C", "A", "B", "D"}));
    EXPECT_TRUE(Pending().empty());
}

TEST_F(Messages, DelayZeroPostedByAHandlerArrivesInTheNextFrame)
{
    // Runs while onHit is being delivered. Other names are ignored, as otherwise onTick would post
    // another onTick each time it arrives.
    oCalls.oReaction = [&](const AICallRecorder::Call& call) {
        if (call.sName != "onHit")
            return;
        pManager->PushMessageArgument("onTick");
        pManager->PostAIMessage(pPlayer, "Hero", MessageManager::kAIMessageTypeUserEvent, 0.0f);
    };
    ASSERT_TRUE(SendEvent(pPlayer, MessageManager::kAIMessageTypeUserEvent, "onHit"));

    // The message posted during this frame's delivery is not picked up by the same frame.
    Frame();
    EXPECT_EQ(oCalls.Names(), (Names{"onHit"}));
    // No time passed: a delay of 0 is not below 0 yet.
    Frame(0.0f);
    EXPECT_EQ(oCalls.Names(), (Names{"onHit"}));
    // Frame() without a value advances time by more than 0, which takes the delay below 0.
    Frame();
    EXPECT_EQ(oCalls.Names(), (Names{"onHit", "onTick"}));
}

TEST_F(Messages, BurstFromAHandlerIsSpreadOverFramesInOrder)
{
    oCalls.oReaction = [&](const AICallRecorder::Call& call) {
        if (call.sName != "onHit")
            return;
        // 70 messages are more than a frame takes on, so the burst cannot all arrive in the frame
        // in which it is sent.
        for (int i = 0; i < 70; ++i)
        {
            pManager->PushMessageArgument("onTick");
            pManager->PushMessageArgument(static_cast<float>(i));
            pManager->SendAIMessage(pPlayer, "Hero", MessageManager::kAIMessageTypeUserEvent);
        }
    };
    ASSERT_TRUE(SendEvent(pPlayer, MessageManager::kAIMessageTypeUserEvent, "onHit"));

    Frame();

    // onHit plus 64 messages of the burst. onHit has index 0, so index 64 holds the burst's number
    // 63.
    ASSERT_EQ(oCalls.aCalls.size(), 65u);
    EXPECT_EQ(oCalls.aCalls[64].aArguments, (std::vector<std::string>{"number:63"}));
    EXPECT_EQ(Warnings("New messages limit per frame reached, delaying some messages to next frame"), 1u);

    // The six left over go first in the next frame, before what is sent meanwhile.
    ASSERT_TRUE(SendEvent(pPlayer, MessageManager::kAIMessageTypeUserEvent, "onLate"));
    // Cleared so that the indices below count the second frame only.
    oCalls.aCalls.clear();
    Frame();
    // Numbers 64 to 69 fill indices 0 to 5, and onLate, sent after them, comes at index 6.
    ASSERT_EQ(oCalls.aCalls.size(), 7u);
    EXPECT_EQ(oCalls.aCalls[0].aArguments, (std::vector<std::string>{"number:64"}));
    EXPECT_EQ(oCalls.aCalls[5].aArguments, (std::vector<std::string>{"number:69"}));
    EXPECT_EQ(oCalls.aCalls[6].sName, "onLate");
    // Seven messages stay within the limit, so the count of warnings is still the one from the
    // first frame.
    EXPECT_EQ(Warnings("New messages limit per frame reached, delaying some messages to next frame"), 1u);
    EXPECT_TRUE(Queue().empty());
}

TEST_F(Messages, FirstInstanceOfAModelDecidesEvenWhenDisabled)
{
    // Both models answer to "Guard", the part of the name behind the slash, so two instances on
    // the actor match and their order decides.
    AIModel* first = NewModel("Team/Guard", {"onHit"});
    AIModel* second = NewModel("Other/Guard", {"onHit"});
    Object* guard = NewActor({first, second});
    AIInstance* firstInstance = guard->GetAIController()->GetAIInstanceAt(0);
    firstInstance->Enable(false);

    ASSERT_TRUE(SendEvent(guard, MessageManager::kAIMessageTypeObjectEvent, "onHit", "Guard"));
    Frame();
    // The disabled first match uses up the message: it is not handed to the second instance, and
    // it is not kept, since the second round below sees one call and not two.
    EXPECT_TRUE(oCalls.aCalls.empty());

    firstInstance->Enable(true);
    ASSERT_TRUE(SendEvent(guard, MessageManager::kAIMessageTypeObjectEvent, "onHit", "Guard"));
    Frame();
    ASSERT_EQ(oCalls.aCalls.size(), 1u);
    EXPECT_EQ(oCalls.aCalls[0].pInstance, firstInstance);
}

TEST_F(Messages, ObjectReceiverNeedsAnActiveObjectWithAIInTheCurrentGame)
{
    AIModel* guardModel = NewModel("Guard", {"onHit"});
    Object* guard = NewActor({guardModel});
    Object* inactive = NewActor({guardModel});
    // Status 0 clears the active flag. This actor has the same model as guard, so its status is
    // the only reason to refuse it.
    inactive->SetStatus(0);
    Object* withoutAI = pGame->CreateRuntimeObject(nullptr, Game::kNextRuntimeObjectID);
    // Made active on purpose, so that the missing AI alone explains the null result.
    withoutAI->SetStatus(Object::kStatusActive);
    String model("Guard");

    // This lookup succeeds, and the object lookups after it each change one thing: the object ID,
    // the status, the AI, the model name or the scene ID. "Guar" shows that the beginning of a
    // name is not enough.
    EXPECT_NE(pManager->GetObjectAIInstance(0, guard->GetID(), model), nullptr);
    EXPECT_EQ(pManager->GetObjectAIInstance(0, 0, model), nullptr);
    EXPECT_EQ(pManager->GetObjectAIInstance(0, inactive->GetID(), model), nullptr);
    EXPECT_EQ(pManager->GetObjectAIInstance(0, withoutAI->GetID(), model), nullptr);
    EXPECT_EQ(pManager->GetObjectAIInstance(0, guard->GetID(), String("Guar")), nullptr);
    EXPECT_EQ(pManager->GetObjectAIInstance(1234, guard->GetID(), model), nullptr);
    EXPECT_NE(pManager->GetPlayerAIInstance(0, String("Hero")), nullptr);
    EXPECT_EQ(pManager->GetPlayerAIInstance(1, String("Hero")), nullptr);
    // With no current game, the same two lookups that found an instance above return null, for the
    // object and for the user.
    oKernel.SetCurrentGame(nullptr);
    EXPECT_EQ(pManager->GetObjectAIInstance(0, guard->GetID(), model), nullptr);
    EXPECT_EQ(pManager->GetPlayerAIInstance(0, String("Hero")), nullptr);
}

TEST_F(Messages, DestroyedObjectIsForgottenByQueuedAndPostedMessages)
{
    AIModel* guardModel = NewModel("Guard", {"onHit"});
    Object* watcher = NewActor({guardModel});
    Object* victim = NewActor({guardModel});
    uint32_t victimID = victim->GetID();
    // A negative delay means send now, anything else means post. The number behind the object
    // argument shows later whether clearing the object shifts what follows it.
    auto sendAbout = [&](Object* target, Object* argument, float delay) {
        pManager->PushMessageArgument("onHit");
        pManager->PushMessageArgument(argument);
        pManager->PushMessageArgument(1.0f);
        if (delay < 0)
            return pManager->SendAIMessage(target, "Guard", MessageManager::kAIMessageTypeObjectEvent);
        return pManager->PostAIMessage(target, "Guard", MessageManager::kAIMessageTypeObjectEvent, delay);
    };
    ASSERT_TRUE(sendAbout(watcher, victim, -1));
    ASSERT_TRUE(sendAbout(victim, watcher, -1));
    ASSERT_TRUE(sendAbout(watcher, victim, 0.5f));
    // A variable setting whose value is the object.
    pManager->PushMessageArgument("target");
    pManager->PushMessageArgument(victim);
    ASSERT_TRUE(pManager->SendAIMessage(pPlayer, "Hero", MessageManager::kAIMessageTypeUserVariable));

    // With false as the second argument the object is gone at once, before any of the four
    // messages is delivered.
    ASSERT_TRUE(pGame->DestroyRuntimeObject(victimID, false, true));
    EXPECT_EQ(pGame->GetObject(victimID, 0), nullptr);

    Frame();
    // Only the first message leads to a call. The one addressed to the victim has lost its
    // receiver, the posted one is not due yet, and a variable setting calls no handler.
    ASSERT_EQ(oCalls.aCalls.size(), 1u);
    EXPECT_EQ(oCalls.aCalls[0].aArguments, (std::vector<std::string>{"nil", "number:1"}));
    // The setting is still applied, but with the empty reference: scene 0, object 0.
    AIVariable* target = pHeroInstance->GetVariableAt(1);
    EXPECT_EQ(AICallRecorder::Describe(*target), "object:0/0");
    // The posted message waited 0.5, and the earlier Frame() has already used part of that, so
    // this step takes it below 0. Its object was cleared while it was pending.
    Frame(0.5f);
    ASSERT_EQ(oCalls.aCalls.size(), 2u);
    EXPECT_EQ(oCalls.aCalls[1].aArguments, (std::vector<std::string>{"nil", "number:1"}));
}

TEST_F(Messages, ObjectDestroyedByAHandlerIsForgottenOnlyByUndeliveredMessages)
{
    AIModel* guardModel = NewModel("Guard", {"onHit"});
    Object* watcher = NewActor({guardModel});
    Object* victim = NewActor({guardModel});
    uint32_t victimID = victim->GetID();
    // Two equal messages, so that one is delivered before the object is destroyed and the other
    // after.
    for (int i = 0; i < 2; ++i)
    {
        pManager->PushMessageArgument("onHit");
        pManager->PushMessageArgument(victim);
        ASSERT_TRUE(pManager->SendAIMessage(watcher, "Guard", MessageManager::kAIMessageTypeObjectEvent));
    }
    oCalls.oReaction = [&](const AICallRecorder::Call&) {
        // A call is recorded before its reaction runs, so a size of 1 marks the first delivery.
        // The check keeps the second delivery from requesting the destruction again.
        if (oCalls.aCalls.size() == 1)
            pGame->DestroyRuntimeObject(victimID, true, true);
    };

    Frame();

    ASSERT_EQ(oCalls.aCalls.size(), 2u);
    // The first message was delivered with its reference intact. The second was still queued when
    // the handler asked for the destruction and reads nil, even though the object has not been
    // removed yet.
    EXPECT_EQ(oCalls.aCalls[0].aArguments[0], "object:0/" + std::to_string(victimID));
    EXPECT_EQ(oCalls.aCalls[1].aArguments[0], "nil");
    // Deferred: the object waits, marked, for the end of the frame.
    EXPECT_EQ(pGame->GetObject(victimID, 0), victim);
    EXPECT_TRUE(victim->GetStatus() & Object::kStatusDestructionQueued);
    EXPECT_EQ(pGame->GetRuntimeObjectsToDestroy().GetCount(), 1u);
}

TEST_F(Messages, SceneEventReachesTheLocalUserOnlyInThatScene)
{
    pGame->AddReferencedScene(String("Level"), 0);
    pGame->AddReferencedScene(String("Lobby"), 0);
    // Scenes are found by the CRC-32 of their name, not by the name itself.
    Scene* level = pGame->GetReferencedScene(Crc32::Compute("Level"));
    Scene* lobby = pGame->GetReferencedScene(Crc32::Compute("Lobby"));
    ASSERT_TRUE(level && lobby);

    // The user is not in the scene yet, so the event is dropped. It does not wait for the user
    // either, as only one onHit arrives in the end.
    ASSERT_TRUE(SendEvent(level, MessageManager::kAIMessageTypeSceneEvent, "onHit"));
    Frame();
    EXPECT_TRUE(oCalls.aCalls.empty());

    pGame->SetCurrentPlayerScene(level);
    EXPECT_TRUE(level->HasPlayer(0));
    ASSERT_TRUE(SendEvent(level, MessageManager::kAIMessageTypeSceneEvent, "onHit"));
    ASSERT_TRUE(SendEvent(lobby, MessageManager::kAIMessageTypeSceneEvent, "onTick"));
    Frame();
    // The lobby event was delivered in the same frame but finds no user there, so onTick is
    // missing.
    EXPECT_EQ(oCalls.Names(), (Names{"onHit"}));
}

TEST_F(Messages, StateChangesAndVariableSettingsReachTheInstance)
{
    AddTracedState(pHero, "Fight");
    pManager->PushMessageArgument("Fight");
    ASSERT_TRUE(pManager->SendAIMessage(pPlayer, "Hero", MessageManager::kAIMessageTypeUserState));
    pManager->PushMessageArgument("score");
    pManager->PushMessageArgument(42.0f);
    ASSERT_TRUE(pManager->SendAIMessage(pPlayer, "Hero", MessageManager::kAIMessageTypeUserVariable));
    // The model has no variable of this name, and sending the setting succeeds all the same; the
    // name only matters at delivery.
    pManager->PushMessageArgument("unknown");
    pManager->PushMessageArgument(true);
    ASSERT_TRUE(pManager->SendAIMessage(pPlayer, "Hero", MessageManager::kAIMessageTypeUserVariable));

    Frame();

    // The variable settings leave no entry in oCalls, so the state change is the only one.
    ASSERT_EQ(oCalls.aCalls.size(), 1u);
    EXPECT_EQ(oCalls.aCalls[0].eKind, AICallRecorder::kState);
    EXPECT_EQ(oCalls.aCalls[0].sName, "Fight");
    EXPECT_STREQ(pHeroInstance->GetCurrentStateName(), "Fight");
    EXPECT_EQ(AICallRecorder::Describe(*pHeroInstance->GetVariableAt(0)), "number:42");
    // The second variable keeps its number 0, so a setting with an unknown name does not land in a
    // neighbouring variable.
    EXPECT_EQ(AICallRecorder::Describe(*pHeroInstance->GetVariableAt(1)), "number:0");
}

// Keeps the raw bytes of each record offered to it, then takes the record or lets it pass, as
// bTake says. The cursor and the result have to agree: past the record with true, back at its
// start with false.
struct FlushTap
{
    bool bTake = true;
    std::vector<Bytes> aSeen;
    static bool OnFlush(CommandBuffer* queue, void* userData)
    {
        auto* self = static_cast<FlushTap*>(userData);
        // The cursor stands on the record's size field when the callback is entered; the start is
        // kept because Read moves it.
        uint32_t start = queue->GetCursor();
        uint16_t size = 0;
        queue->Read(size);
        // The size does not count its own 2 bytes, so the whole record is 2 + size bytes long.
        // Copying the size field too makes the bytes comparable with Queue().
        self->aSeen.emplace_back(queue->GetData() + start, queue->GetData() + start + 2 + size);
        if (self->bTake)
            queue->SetCursor(start + 2 + size);
        else
            queue->SetCursor(start);
        return self->bTake;
    }
};

TEST_F(Messages, FlushCallbackSeesEveryRecordFirstAndMayTakeIt)
{
    FlushTap tap;
    pManager->SetAIMessageFlushCallback(&FlushTap::OnFlush, &tap);
    ASSERT_TRUE(SendEvent(pPlayer, MessageManager::kAIMessageTypeUserEvent, "onHit"));
    // Taken while one message is queued, so it is exactly the first record.
    Bytes first = Queue();
    ASSERT_TRUE(SendEvent(pPlayer, MessageManager::kAIMessageTypeUserEvent, "onTick"));

    Frame();
    EXPECT_TRUE(oCalls.aCalls.empty());
    ASSERT_EQ(tap.aSeen.size(), 2u);
    EXPECT_EQ(tap.aSeen[0], first);
    // Records that were taken reach no handler and do not stay in the queue.
    EXPECT_TRUE(Queue().empty());

    tap.bTake = false;
    ASSERT_TRUE(SendEvent(pPlayer, MessageManager::kAIMessageTypeUserEvent, "onHit"));
    Frame();
    EXPECT_EQ(oCalls.Names(), (Names{"onHit"}));
    // The record that was let through was also shown to the callback first, as the third one seen.
    EXPECT_EQ(tap.aSeen.size(), 3u);
    // The manager was given the address of the local tap, so the callback is removed before tap
    // goes out of scope.
    pManager->SetAIMessageFlushCallback(nullptr, nullptr);
}

TEST_F(Messages, MalformedMessagesAreRefusedWithAWarningAndQueueNothing)
{
    // With its NUL a name of 254 characters takes 255 bytes, the most that is accepted. The bulky
    // text alone exceeds what the 16-bit size field of a record can express.
    const std::string longName(255, 'n');
    const std::string longestName(254, 'n');
    const std::string bulky(65600, 'b');
    struct Case
    {
        const char* pWhat;
        std::function<bool()> fSend;
        bool bQueued;
    };
    // The sends are stored as functions so that each runs inside the loop, on a manager that has
    // just been reset.
    const Case cases[] = {
        {"name of 254 characters",
         [&] { return SendEvent(pPlayer, MessageManager::kAIMessageTypeUserEvent, longestName.c_str()); }, true},
        {"name of 255 characters",
         [&] { return SendEvent(pPlayer, MessageManager::kAIMessageTypeUserEvent, longName.c_str()); }, false},
        {"record over 65535 bytes",
         [&] {
             pManager->PushMessageArgument("onHit");
             pManager->PushMessageArgument(bulky.c_str());
             return pManager->SendAIMessage(pPlayer, "Hero", MessageManager::kAIMessageTypeUserEvent);
         },
         false},
        {"posted record over 65535 bytes",
         [&] {
             pManager->PushMessageArgument("onHit");
             pManager->PushMessageArgument(bulky.c_str());
             return pManager->PostAIMessage(pPlayer, "Hero", MessageManager::kAIMessageTypeUserEvent, 1.0f);
         },
         false},
        {"no name", [&] { return pManager->SendAIMessage(pPlayer, "Hero", MessageManager::kAIMessageTypeUserEvent); },
         false},
        {"name is not a text",
         [&] {
             pManager->PushMessageArgument(1.0f);
             return pManager->SendAIMessage(pPlayer, "Hero", MessageManager::kAIMessageTypeUserEvent);
         },
         false},
        {"variable setting without its value",
         [&] { return SendEvent(pPlayer, MessageManager::kAIMessageTypeUserVariable, "score"); }, false},
        {"no target", [&] { return SendEvent(nullptr, MessageManager::kAIMessageTypeUserEvent, "onHit"); }, false},
        {"unknown type",
         [&] { return SendEvent(pPlayer, static_cast<MessageManager::AIMessageType>(3), "onHit"); }, false},
        {"delay that is not a number",
         [&] {
             pManager->PushMessageArgument("onHit");
             return pManager->PostAIMessage(pPlayer, "Hero", MessageManager::kAIMessageTypeUserEvent, std::nanf(""));
         },
         false},
    };
    for (const Case& c : cases)
    {
        // Messages, arguments or warnings left by one case would otherwise be counted in the next.
        pManager->Reset();
        oRecorder.Clear();
        EXPECT_EQ(c.fSend(), c.bQueued) << c.pWhat;
        // Both stores are checked because some cases send and others post.
        EXPECT_EQ(Queue().empty() && Pending().empty(), !c.bQueued) << c.pWhat;
        EXPECT_EQ(oRecorder.Names("warning:").size(), c.bQueued ? 0u : 1u) << c.pWhat;
        // The pushed arguments are consumed either way.
        EXPECT_EQ(pManager->GetArgumentCount(), 0u) << c.pWhat;
    }
    // The longest name reaches its handler whole.
    AddTracedHandler(pHero, longestName.c_str());
    pManager->Reset();
    ASSERT_TRUE(SendEvent(pPlayer, MessageManager::kAIMessageTypeUserEvent, longestName.c_str()));
    Frame();
    EXPECT_EQ(oCalls.Names(), (Names{longestName}));
}

TEST_F(Messages, ResetDropsQueuedPostedAndPushedButKeepsStorage)
{
    ASSERT_TRUE(SendEvent(pPlayer, MessageManager::kAIMessageTypeUserEvent, "onHit"));
    pManager->PushMessageArgument("onTick");
    ASSERT_TRUE(pManager->PostAIMessage(pPlayer, "Hero", MessageManager::kAIMessageTypeUserEvent, 0.1f));
    pManager->PushMessageArgument("onLate");
    // Read while a message is queued, so the comparison below shows that Reset empties the buffer
    // without giving up its memory.
    uint32_t capacity = pManager->GetMessageQueue().GetBuffer().GetCapacity();

    pManager->Reset();

    EXPECT_TRUE(Queue().empty());
    EXPECT_TRUE(Pending().empty());
    EXPECT_EQ(pManager->GetArgumentCount(), 0u);
    EXPECT_EQ(pManager->GetMessageQueue().GetBuffer().GetCapacity(), capacity);
    // A step of 1.0 goes well beyond the delay of 0.1, so the posted message would arrive here if
    // Reset had left it.
    Frame(1.0f);
    EXPECT_TRUE(oCalls.aCalls.empty());
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
