/*
 * Checks how a running game hands out runtime IDs, keeps objects in its table and takes them out
 * again, at once or at the end of a frame. The fixture builds models whose default object is a
 * nested group, so that recursion into sub-objects can be followed by ID. The tests then compare
 * the game's table, its counter for the next ID and its queue of objects awaiting destruction,
 * while reference counts show who still holds an object. Expected IDs are mostly literals, which
 * fit only a table that starts empty with the counter at 0x80000008.
 */
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "MessageTestSupport.h"

#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using IDs = std::vector<uint32_t>;

// One refused creation logs this text twice, so the tests that provoke it expect a count of 2.
const char* const kIDInUse = "Could not create a runtime object : ID already in use...";

// The running game of the message fixture; its default player has no main object, so
// no runtime ID is used yet.
class RuntimeObjects : public MessageFixture
{
protected:
    void SetUp() override
    {
        MessageFixture::SetUp();
        pWatcher = NewModel("Watcher", {"onDeactivate"});
    }
    // Gives back the reference kept for each model while the base fixture is still up.
    void TearDown() override
    {
        for (ObjectModel* model : aObjectModels)
            model->Release();
        MessageFixture::TearDown();
    }

    ObjectFactory* Objects() const { return oKernel.GetObjectFactory(); }

    // A model whose default object is a group of "A" (itself a group of "C") and "B",
    // in that order; the sub-objects are shapes named by their scene IDs 1, 2 and 3.
    ObjectModel* NewGroupModel()
    {
        ObjectModel* model = oKernel.GetObjectModelFactory()->CreateObjectModel(Object::kTypeGroup);
        EXPECT_NE(model, nullptr);
        aObjectModels.push_back(model);
        // The group flag gives this object the attributes that C is added to below.
        Object* a = Objects()->CreateObject(Object::kTypeGroup | Object::kTypeShape, 1);
        Object* c = Objects()->CreateObject(Object::kTypeShape, 3);
        Object* b = Objects()->CreateObject(Object::kTypeShape, 2);
        EXPECT_TRUE(a->GetGroupAttributes()->AddSubObject(c, true));
        EXPECT_TRUE(model->GetDefaultObject()->GetGroupAttributes()->AddSubObject(a, true));
        EXPECT_TRUE(model->GetDefaultObject()->GetGroupAttributes()->AddSubObject(b, true));
        // The creation references are given back; from here the groups' links keep the three
        // objects alive.
        for (Object* object : {a, b, c})
            object->Release();
        return model;
    }

    // The IDs of the group's sub-objects, in group order.
    static IDs SubObjectIDs(const Object* group)
    {
        // An object without group attributes yields an empty list rather than a failure.
        IDs ids;
        if (ObjectGroupAttributes* attributes = group->GetGroupAttributes())
            for (uint32_t i = 0; i < attributes->GetSubObjectCount(); ++i)
                ids.push_back(attributes->GetSubObjectAt(i)->GetID());
        return ids;
    }
    bool Registered(uint32_t id) const { return pGame->GetObject(id, 0) != nullptr; }

    // One entry per NewGroupModel call, holding the reference that TearDown releases. Tests that
    // loop add one per pass.
    std::vector<ObjectModel*> aObjectModels;
    // Added to the group's AI in the immediate destruction test, where its onDeactivate handler
    // shows up in oCalls when the group goes.
    AIModel* pWatcher = nullptr;
};

// The steps build on one another: each starts from the table and counter left by those before it.
// The counter moves only when the ID given is at or above it. From 0x8000000A, asking for
// 0x80000100 pushes it to 0x80000101, while asking for 0x80000050 then leaves it alone. Even
// 0x80000001, below the counter's starting point, can be asked for.
TEST_F(RuntimeObjects, IDsFromTheCounterOrAskedForTable)
{
    const struct
    {
        // Game::kNextRuntimeObjectID asks for whatever the counter offers; another value is a
        // request for that very ID.
        uint32_t iAsked;
        uint32_t iGiven; // 0: refused
        // Checked after the refused step too, which must not use up an ID.
        uint32_t iCounterAfter;
        const char* sWarning;
    } steps[] = {
        {Game::kNextRuntimeObjectID, 0x80000008, 0x80000009, nullptr},
        {Game::kNextRuntimeObjectID, 0x80000009, 0x8000000A, nullptr},
        {0x80000100, 0x80000100, 0x80000101, nullptr},
        {0x80000050, 0x80000050, 0x80000101, nullptr},
        {Game::kNextRuntimeObjectID, 0x80000101, 0x80000102, nullptr},
        {5, 0, 0x80000102, "Trying to create a runtime object without the ID runtime flag... ignored"},
        {0x80000001, 0x80000001, 0x80000102, nullptr},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.iAsked);
        // The warning count below must cover this step alone.
        oRecorder.Clear();
        Object* object = pGame->CreateRuntimeObject(nullptr, step.iAsked);
        if (step.iGiven)
        {
            ASSERT_NE(object, nullptr);
            EXPECT_EQ(object->GetID(), step.iGiven);
            EXPECT_EQ(pGame->GetObject(step.iGiven, 0), object);
            // The table's reference is the only one.
            EXPECT_EQ(object->GetRefCount(), 1u);
        }
        else
            EXPECT_EQ(object, nullptr);
        EXPECT_EQ(pGame->GetNextValidRuntimeObjectID(), step.iCounterAfter);
        EXPECT_EQ(Warnings(step.sWarning ? step.sWarning : ""), step.sWarning ? 1u : 0u);
    }
    // Seven steps, one of them refused.
    EXPECT_EQ(pGame->GetRuntimeObjectCount(), 6u);
}

TEST_F(RuntimeObjects, IDInUseIsRefusedTwiceAndLeavesTheRegisteredObject)
{
    Object* first = pGame->CreateRuntimeObject(nullptr, 0x80000050);
    ASSERT_NE(first, nullptr);
    // Taken while the first object is alive, so the count can match again only if the refused
    // object went back to the factory.
    const uint32_t used = Objects()->GetUsedCount();
    oRecorder.Clear();

    EXPECT_EQ(pGame->CreateRuntimeObject(nullptr, 0x80000050), nullptr);

    // Once when registering, once when creating.
    EXPECT_EQ(Warnings(kIDInUse), 2u);
    // The first registration wins: the ID still leads to the same object, with no reference gained
    // or lost.
    EXPECT_EQ(pGame->GetObject(0x80000050, 0), first);
    EXPECT_EQ(first->GetRefCount(), 1u);
    EXPECT_EQ(pGame->GetRuntimeObjectCount(), 1u);
    // The refused object is gone.
    EXPECT_EQ(Objects()->GetUsedCount(), used);
}

// A parent is numbered before its contents, and A's contents before B. The IDs therefore run group
// 0x80000008, A 0x80000009, C 0x8000000A, B 0x8000000B.
TEST_F(RuntimeObjects, GroupSubObjectsAreRegisteredDepthFirstUnderTheNextIDs)
{
    ObjectModel* model = NewGroupModel();

    Object* group = pGame->CreateRuntimeObject(model, Game::kNextRuntimeObjectID);

    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->GetID(), 0x80000008u);
    // A, then its C, then B: the sub-objects' own IDs are replaced.
    EXPECT_EQ(SubObjectIDs(group), (IDs{0x80000009, 0x8000000B}));
    Object* a = pGame->GetObject(0x80000009, 0);
    ASSERT_NE(a, nullptr);
    // C is found under A and not under the outer group, so the nesting of the model is kept.
    EXPECT_EQ(SubObjectIDs(a), (IDs{0x8000000A}));
    // Four new entries take the counter from 0x80000008 to 0x8000000C.
    EXPECT_EQ(pGame->GetRuntimeObjectCount(), 4u);
    EXPECT_EQ(pGame->GetNextValidRuntimeObjectID(), 0x8000000Cu);
    // Table and parent link.
    EXPECT_EQ(a->GetRefCount(), 2u);
    // The outermost object has no parent, which leaves the table's reference alone.
    EXPECT_EQ(group->GetRefCount(), 1u);
}

TEST_F(RuntimeObjects, SubObjectRegistrationStopsAtAnIDInUse)
{
    // Registered directly, the ID does not move the counter: the group's first
    // sub-object will ask for it.
    Object* lone = Objects()->CreateObject(0u, 0x80000009);
    ASSERT_TRUE(pGame->AddRuntimeObjectRecursive(0x80000009, lone));
    // The table's reference keeps the object alive, so the pointer can still be compared below.
    lone->Release();
    ObjectModel* model = NewGroupModel();
    oRecorder.Clear();

    // The group takes 0x80000008, then A asks for 0x80000009 and fails, which ends the walk before
    // C and B. A null result therefore does not mean that the table is unchanged.
    EXPECT_EQ(pGame->CreateRuntimeObject(model, Game::kNextRuntimeObjectID), nullptr);

    EXPECT_EQ(Warnings(kIDInUse), 2u);
    // What was registered before the failure stays registered.
    EXPECT_TRUE(Registered(0x80000008));
    EXPECT_EQ(pGame->GetObject(0x80000009, 0), lone);
    EXPECT_FALSE(Registered(0x8000000A));
    // The lone object and the outer group.
    EXPECT_EQ(pGame->GetRuntimeObjectCount(), 2u);
}

TEST_F(RuntimeObjects, CounterPastTheLastIDTakesTheLowestFreeOneAndNeverWraps)
{
    ASSERT_NE(pGame->CreateRuntimeObject(nullptr, Game::kNextRuntimeObjectID), nullptr);
    ASSERT_NE(pGame->CreateRuntimeObject(nullptr, Game::kNextRuntimeObjectID), nullptr);
    ASSERT_NE(pGame->CreateRuntimeObject(nullptr, 0xFFFFFFFF), nullptr);
    // Past 0xFFFFFFFF the counter names no ID.
    EXPECT_EQ(pGame->GetNextValidRuntimeObjectID(), 0u);
    // Opens a gap at 0x80000008, below 0x80000009 which is still used.
    EXPECT_TRUE(pGame->DestroyRuntimeObject(0x80000008, false, false));

    // With the counter past the end, a search from the bottom fills the gap first, skips
    // 0x80000009 and goes on with the two IDs after it.
    const IDs expected = {0x80000008, 0x8000000A, 0x8000000B};
    for (uint32_t id : expected)
    {
        Object* object = pGame->CreateRuntimeObject(nullptr, Game::kNextRuntimeObjectID);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->GetID(), id);
    }
    // An ID asked for leaves the counter where it is.
    ASSERT_NE(pGame->CreateRuntimeObject(nullptr, 0x80000050), nullptr);
    EXPECT_EQ(pGame->GetNextValidRuntimeObjectID(), 0u);

    // Recomputing keeps the counter past the end while the last ID is used.
    pGame->AdjustNextValidRuntimeObjectID();
    EXPECT_EQ(pGame->GetNextValidRuntimeObjectID(), 0u);
    EXPECT_TRUE(pGame->DestroyRuntimeObject(0xFFFFFFFF, false, false));
    // The highest ID left is now 0x80000050, so the counter comes down to the one after it.
    pGame->AdjustNextValidRuntimeObjectID();
    EXPECT_EQ(pGame->GetNextValidRuntimeObjectID(), 0x80000051u);
    pGame->DestroyAllRuntimeObjects();
    EXPECT_EQ(pGame->GetNextValidRuntimeObjectID(), 0x80000008u);
    // Recomputing on an empty table gives the first runtime ID, the same value as the reset.
    pGame->AdjustNextValidRuntimeObjectID();
    EXPECT_EQ(pGame->GetNextValidRuntimeObjectID(), 0x80000008u);
}

// Deferred destruction has two stages. The call breaks up the group and queues IDs; the objects
// leave the table only when RunOneFrame works through the queue. Without recursion just the group
// is queued, and its former sub-objects live on as table entries.
TEST_F(RuntimeObjects, DeferredDestructionOfAGroupDetachesOrQueuesItsSubObjects)
{
    for (bool recursive : {false, true})
    {
        SCOPED_TRACE(recursive ? "recursive" : "not recursive");
        // The first pass leaves A, C and B registered. Emptying the table also resets the counter,
        // so the literal IDs below fit both passes.
        pGame->DestroyAllRuntimeObjects();
        Object* group = pGame->CreateRuntimeObject(NewGroupModel(), Game::kNextRuntimeObjectID);
        ASSERT_NE(group, nullptr);
        Object* a = pGame->GetObject(0x80000009, 0);
        Object* c = pGame->GetObject(0x8000000A, 0);

        EXPECT_TRUE(pGame->DestroyRuntimeObject(group->GetID(), true, recursive));

        // At once: no longer a group, marked and queued; still registered.
        EXPECT_EQ(group->GetGroupAttributes(), nullptr);
        EXPECT_EQ(group->GetType() & Object::kTypeGroup, 0u);
        EXPECT_NE(group->GetStatus() & Object::kStatusDestructionQueued, 0u);
        EXPECT_EQ(a->GetParent(), nullptr);
        EXPECT_EQ(pGame->GetRuntimeObjectCount(), 4u);
        const Array<uint32_t>& queue = pGame->GetRuntimeObjectsToDestroy();
        const IDs queued(queue.begin(), queue.end());
        if (recursive)
        {
            // Sub-objects first, depth first: the queue runs backwards at the frame's end.
            EXPECT_EQ(queued, (IDs{0x8000000A, 0x80000009, 0x8000000B, 0x80000008}));
            // A is broken up like the outer group, so C has lost its parent too.
            EXPECT_EQ(c->GetParent(), nullptr);
        }
        else
        {
            EXPECT_EQ(queued, (IDs{0x80000008}));
            // A is cut from the group but stays whole itself, with C still under it.
            EXPECT_EQ(c->GetParent(), a);
            EXPECT_EQ(a->GetStatus() & Object::kStatusDestructionQueued, 0u);
        }

        EXPECT_TRUE(pGame->RunOneFrame());
        // Of the four entries, the recursive pass leaves none and the other leaves A, C and B.
        EXPECT_EQ(pGame->GetRuntimeObjectCount(), recursive ? 0u : 3u);
        EXPECT_EQ(pGame->GetRuntimeObjectsToDestroy().GetCount(), 0u);
    }
}

TEST_F(RuntimeObjects, DeferredDestructionMakesTheUsersAIAndQueuedMessagesForgetTheObject)
{
    AIModel* eyeModel = NewModel("EyeBrain", {}, {"focus"});
    Object* victim = NewActor({});
    Object* eye = Objects()->CreateObject(Object::kTypeCamera, 0x80000070);
    ASSERT_TRUE(pGame->AddRuntimeObjectRecursive(0x80000070, eye));
    eye->Release();
    ASSERT_TRUE(eye->CreateAIController());
    AIInstance* eyeBrain = eye->GetAIController()->AddAIInstance(eyeModel);
    ASSERT_NE(eyeBrain, nullptr);
    // Ties the eye to the user, so that its AI is among those made to forget the object.
    pPlayer->SetMainCamera(eye);
    // The user's AI and its camera's AI hold the object; a queued message names it.
    pHeroInstance->GetVariableAt(1)->SetObjectValue(victim);
    eyeBrain->GetVariableAt(0)->SetObjectValue(victim);
    // The message is only queued here, so it still names the victim when the destruction is asked
    // for.
    pManager->PushMessageArgument("onHit");
    pManager->PushMessageArgument(victim);
    ASSERT_TRUE(pManager->SendAIMessage(pPlayer, "Hero", MessageManager::kAIMessageTypeUserEvent));

    EXPECT_TRUE(pGame->DestroyRuntimeObject(victim->GetID(), true, true));

    // Both variables are emptied by the call itself, before a frame has run and while the victim
    // is still in the table.
    EXPECT_EQ(AICallRecorder::Describe(*pHeroInstance->GetVariableAt(1)), "object:0/0");
    EXPECT_EQ(AICallRecorder::Describe(*eyeBrain->GetVariableAt(0)), "object:0/0");
    EXPECT_EQ(pGame->GetObject(victim->GetID(), 0), victim);
    // The message is not dropped: its handler is called with nil in the place of the victim.
    Frame();
    ASSERT_EQ(oCalls.aCalls.size(), 1u);
    EXPECT_EQ(oCalls.aCalls[0].aArguments, (std::vector<std::string>{"nil"}));
}

// The rows run in order on one game, so doomedID succeeds once and then fails because it is gone.
// The unregistered 0x80000777 gives false at once but true when deferred, with no warning either
// way. The non-runtime ID 5 is refused in both modes.
TEST_F(RuntimeObjects, ImmediateDestructionTable)
{
    Object* doomed = pGame->CreateRuntimeObject(nullptr, Game::kNextRuntimeObjectID);
    // Kept apart, because the object is already destroyed when the last row and the final checks
    // need its ID.
    const uint32_t doomedID = doomed->GetID();
    doomed->SetStatus(Object::kStatusActive);
    pGame->AddReferencedScene(String("Level"), 0);
    // A referenced scene is looked up by the CRC-32 of its name.
    Scene* level = pGame->GetReferencedScene(Crc32::Compute("Level"));
    // The object is now in a scene as well as in the table, so the final count can show that
    // destruction took it out of both.
    ASSERT_TRUE(level->AddObject(doomed));
    oRecorder.Clear();

    const struct
    {
        uint32_t iID;
        bool bDeferred;
        bool bResult;
        const char* sWarning;
    } calls[] = {
        {5, false, false, "Trying to delete a non-runtime object... ignored"},
        {5, true, false, "Trying to delete a non-runtime object... ignored"},
        {0x80000777, false, false, nullptr},
        {0x80000777, true, true, nullptr},
        {doomedID, false, true, nullptr},
        {doomedID, false, false, nullptr},
    };
    for (const auto& call : calls)
    {
        SCOPED_TRACE(call.iID);
        oRecorder.Clear();
        EXPECT_EQ(pGame->DestroyRuntimeObject(call.iID, call.bDeferred, true), call.bResult);
        EXPECT_EQ(Warnings(call.sWarning ? call.sWarning : ""), call.sWarning ? 1u : 0u);
    }
    // No frame has run, so a queued ID would still be here: the deferred call for 0x80000777
    // answered true and queued nothing.
    EXPECT_EQ(pGame->GetRuntimeObjectsToDestroy().GetCount(), 0u);
    EXPECT_EQ(pGame->GetObject(doomedID, 0), nullptr);
    EXPECT_EQ(level->GetObjectCount(), 0u);
}

TEST_F(RuntimeObjects, ImmediateDestructionOfAGroupDestroysOrDetachesItsSubObjects)
{
    for (bool recursive : {false, true})
    {
        SCOPED_TRACE(recursive ? "recursive" : "not recursive");
        pGame->DestroyAllRuntimeObjects();
        Object* group = pGame->CreateRuntimeObject(NewGroupModel(), Game::kNextRuntimeObjectID);
        ASSERT_NE(group, nullptr);
        Object* b = pGame->GetObject(0x8000000B, 0);
        // Clears the sub-objects' status, so that only the group is active when it is destroyed.
        for (uint32_t id : {0x80000009, 0x8000000A, 0x8000000B})
            pGame->GetObject(id, 0)->SetStatus(0);
        group->SetStatus(Object::kStatusActive);
        ASSERT_TRUE(group->CreateAIController());
        group->GetAIController()->AddAIInstance(pWatcher)->Initialize();
        // Drops what the setup may have recorded; what is left afterwards comes from the
        // destruction.
        oCalls.aCalls.clear();

        EXPECT_TRUE(pGame->DestroyRuntimeObject(group->GetID(), false, recursive));

        // Only the active group is told, at once.
        EXPECT_EQ(oCalls.Names(), (std::vector<std::string>{"onDeactivate"}));
        EXPECT_EQ(pGame->GetRuntimeObjectCount(), recursive ? 0u : 3u);
        if (!recursive)
        {
            EXPECT_EQ(b->GetParent(), nullptr);
            // The parent link's reference went with the group, so the count falls from 2 to the
            // table's 1.
            EXPECT_EQ(b->GetRefCount(), 1u);
        }
    }
}

TEST_F(RuntimeObjects, DestroyingEverythingReleasesEveryEntryAndResetsTheCounter)
{
    ObjectModel* model = NewGroupModel();
    // Taken with the model already built, because its A, B and C come from the same factory and
    // stay alive until TearDown.
    const uint32_t used = Objects()->GetUsedCount();
    Object* group = pGame->CreateRuntimeObject(model, Game::kNextRuntimeObjectID);
    ASSERT_NE(group, nullptr);
    ASSERT_NE(pGame->CreateRuntimeObject(nullptr, 0x80000200), nullptr);
    // A sub-object registered under an ID below its group's comes first in the table:
    // the group is destroyed first all the same, which detaches it.
    Object* late = Objects()->CreateObject(Object::kTypeGroup, 0x80000300);
    Object* early = Objects()->CreateObject(Object::kTypeShape, 0);
    ASSERT_TRUE(late->GetGroupAttributes()->AddSubObject(early, true));
    early->Release();
    ASSERT_TRUE(pGame->AddRuntimeObjectRecursive(0x80000300, late));
    late->Release();
    // Registering the group also registered this sub-object, under an ID of the game's choosing.
    // Here it leaves the table while the group's link keeps it alive, so it can be registered
    // again under a lower ID.
    ASSERT_TRUE(pGame->DestroyRuntimeObject(early->GetID(), false, false));
    early->SetID(0x80000001);
    ASSERT_TRUE(pGame->AddRuntimeObjectRecursive(0x80000001, early));
    // An entry whose object does not carry a runtime ID cannot be destroyed as one:
    // its reference is given back all the same.
    Object* stray = Objects()->CreateObject(Object::kTypeShape, 5);
    // The entry is keyed 0x80000400 but the object keeps its ID 5, since registering does not
    // rewrite it. That mismatch causes the one warning expected below.
    ASSERT_TRUE(pGame->AddRuntimeObjectRecursive(0x80000400, stray));
    stray->Release();
    oRecorder.Clear();

    pGame->DestroyAllRuntimeObjects();

    EXPECT_EQ(pGame->GetRuntimeObjectCount(), 0u);
    EXPECT_EQ(pGame->GetNextValidRuntimeObjectID(), Game::kFirstRuntimeObjectID);
    EXPECT_EQ(Warnings("Trying to delete a non-runtime object... ignored"), 1u);
    EXPECT_EQ(Objects()->GetUsedCount(), used);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
