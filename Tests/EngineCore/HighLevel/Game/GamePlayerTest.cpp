/*
 * Checks what a GamePlayer holds: its counted object references, HUD tree, voice settings and
 * environment variables. The fixture starts a kernel and makes one player outside any game, so
 * each test drives the setters directly and reads the results back through getters, flags and
 * reference counts. Objects made through the fixture's helper keep one reference of the fixture's
 * own, which is the baseline of 1 that the counts are measured against. Teardown lets the player
 * go first, then those objects, and the kernel last. Several tests are tables whose rows share a
 * player, so there the order of the rows matters.
 */
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "MessageTestSupport.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

// A started kernel and a player made on its own, as the game makes them; objects come
// from the kernel's object factory and are released at the end.
class GamePlayerTest : public KernelFixture
{
protected:
    void SetUp() override
    {
        KernelFixture::SetUp();
        ASSERT_TRUE(oKernel.Init(Kernel::kModePlayer));
        // The new player starts with one reference, which belongs to the fixture and is given back
        // in TearDown.
        pPlayer = new (kMemoryCategoryDefault, __FILE__, __LINE__) GamePlayer();
        ASSERT_NE(pPlayer, nullptr);
    }
    void TearDown() override
    {
        // Null when a test has already released the player itself.
        if (pPlayer)
            pPlayer->Release();
        // Gives back the fixture's own references while the kernel whose factory made the objects
        // is still up.
        for (Object* object : aObjects)
            object->Release();
        KernelFixture::TearDown();
    }

    Object* NewObject(uint32_t type, uint32_t id)
    {
        Object* object = oKernel.GetObjectFactory()->CreateObject(type, id);
        EXPECT_NE(object, nullptr);
        // Clears the status so that a test can compare the whole value later and see just the bits
        // a setter added.
        object->SetStatus(0);
        // The creation reference stays with this list, so a caller must not release the returned
        // object itself.
        aObjects.push_back(object);
        return object;
    }

    GamePlayer* pPlayer = nullptr;
    std::vector<Object*> aObjects;
};

TEST_F(GamePlayerTest, NewPlayerIsALocalUserWithDefaults)
{
    EXPECT_EQ(pPlayer->GetID(), 0xFFFFFFFFu);
    EXPECT_EQ(pPlayer->GetFlags(), 0u);
    EXPECT_TRUE(pPlayer->IsLocal());
    EXPECT_EQ(pPlayer->GetCurrentSceneID(), 0u);
    EXPECT_EQ(pPlayer->GetGame(), nullptr);
    EXPECT_EQ(std::string(pPlayer->GetEnvironmentName().GetBuffer()), "Default");
    EXPECT_EQ(pPlayer->GetEnvironmentVariables().GetCount(), 0u);
    EXPECT_EQ(pPlayer->GetSoundSourceReferenceDistance(), 1.0f);
    EXPECT_EQ(pPlayer->GetSoundSourceRolloffFactor(), 1.0f);
    EXPECT_EQ(pPlayer->GetSoundDiffusionUserIDs().GetCount(), 0u);
    ASSERT_NE(pPlayer->GetAIController(), nullptr);
    EXPECT_EQ(pPlayer->GetAIController()->GetOwnerPlayer(), pPlayer);
    EXPECT_EQ(pPlayer->GetAIController()->GetOwnerObject(), nullptr);
    EXPECT_NE(pPlayer->GetHUDTree(), nullptr);
    // The AI controller points back at its player without counting. A counted back link would make
    // this 2, and the owner's Release could then no longer destroy the player.
    EXPECT_EQ(pPlayer->GetRefCount(), 1u);

    pPlayer->SetLocal(false);
    // Being local is stored as the absence of the remote flag, which is why a new player with
    // flags 0 is local.
    EXPECT_EQ(pPlayer->GetFlags(), uint32_t(GamePlayer::kFlagRemote));
    EXPECT_FALSE(pPlayer->IsLocal());
    pPlayer->SetLocal(true);
    EXPECT_EQ(pPlayer->GetFlags(), 0u);
}

TEST_F(GamePlayerTest, HUDTreeIsMadeOnceAndCanBeDestroyed)
{
    HUDTree* tree = pPlayer->GetHUDTree();
    // Creating while a tree exists succeeds and keeps that tree, so pointers to it stay good.
    EXPECT_TRUE(pPlayer->CreateHUDTree());
    EXPECT_EQ(pPlayer->GetHUDTree(), tree);
    pPlayer->DestroyHUDTree();
    EXPECT_EQ(pPlayer->GetHUDTree(), nullptr);
    // A second destroy with no tree left must be harmless, and a tree can be created again
    // afterwards.
    pPlayer->DestroyHUDTree();
    EXPECT_TRUE(pPlayer->CreateHUDTree());
    EXPECT_NE(pPlayer->GetHUDTree(), nullptr);
}

// Each object field holds one reference; the camera fields take only cameras, and the
// new object of each field gets that field's mark.
TEST_F(GamePlayerTest, CountedObjectSettersTable)
{
    // One row per counted field. iFlagSet is added to the flags the object already had, while
    // iStatusSet is the whole status expected, since NewObject cleared it.
    struct Field
    {
        const char* sName;
        std::function<void(Object*)> oSet;
        std::function<Object*()> oGet;
        bool bCamerasOnly;
        uint32_t iFlagSet;
        uint32_t iStatusSet;
    };
    // The lambdas copy this local pointer; naming the member pPlayer in them would need a capture
    // of the fixture instead.
    GamePlayer* p = pPlayer;
    const std::vector<Field> fields = {
        {"main object", [p](Object* o) { p->SetMainObject(o); }, [p] { return p->GetMainObject(); }, false,
         Object::kFlagTemporary, 0},
        {"main camera", [p](Object* o) { p->SetMainCamera(o); }, [p] { return p->GetMainCamera(); }, true,
         Object::kFlagTemporary, 0},
        {"active camera", [p](Object* o) { p->SetActiveCamera(o); }, [p] { return p->GetActiveCamera(); }, true, 0,
         Object::kStatusActive},
        {"sound source", [p](Object* o) { p->SetSoundSourceObject(o); }, [p] { return p->GetSoundSourceObject(); },
         false, 0, 0},
    };
    for (const Field& field : fields)
    {
        SCOPED_TRACE(field.sName);
        // Each field gets fresh objects, because a mark left by an earlier field would make the
        // flag and status checks pass or fail wrongly.
        Object* camera = NewObject(Object::kTypeCamera, 1);
        Object* shape = NewObject(Object::kTypeShape, 2);
        const uint32_t flags = camera->GetFlags();
        // If the camera were temporary from the start, the flag check below could not tell whether
        // the setter had set the mark.
        ASSERT_EQ(flags & Object::kFlagTemporary, 0u);

        field.oSet(camera);
        EXPECT_EQ(field.oGet(), camera);
        EXPECT_EQ(camera->GetRefCount(), 2u);
        EXPECT_EQ(camera->GetFlags(), flags | field.iFlagSet);
        EXPECT_EQ(camera->GetStatus(), field.iStatusSet);
        // The same object again changes nothing.
        field.oSet(camera);
        EXPECT_EQ(camera->GetRefCount(), 2u);

        // Another object releases the first; a non-camera clears a camera field.
        field.oSet(shape);
        EXPECT_EQ(camera->GetRefCount(), 1u);
        // For the main object the shape is stored and its count goes from 1 to 2. For a camera
        // field the getter gives null and the shape stays at 1, yet the old camera has been
        // released in both cases.
        EXPECT_EQ(field.oGet(), field.bCamerasOnly ? nullptr : shape);
        EXPECT_EQ(shape->GetRefCount(), field.bCamerasOnly ? 1u : 2u);

        field.oSet(nullptr);
        EXPECT_EQ(field.oGet(), nullptr);
        EXPECT_EQ(shape->GetRefCount(), 1u);
    }
}

// Guards the order inside the setters: the new object must gain its reference before the old one
// is released. Otherwise releasing the group would drop the member's last reference, and the
// setter would store a destroyed object.
TEST_F(GamePlayerTest, ANewObjectHeldOnlyThroughTheOldOneIsKept)
{
    GamePlayer* p = pPlayer;
    const std::vector<std::pair<const char*, std::function<void(Object*)>>> setters = {
        {"main object", [p](Object* o) { p->SetMainObject(o); }},
        {"main camera", [p](Object* o) { p->SetMainCamera(o); }},
        {"active camera", [p](Object* o) { p->SetActiveCamera(o); }},
        {"sound source", [p](Object* o) { p->SetSoundSourceObject(o); }},
    };
    for (const auto& setter : setters)
    {
        SCOPED_TRACE(setter.first);
        // A group camera whose sub-camera is held only by the group's link.
        ObjectFactory* factory = oKernel.GetObjectFactory();
        Object* group = factory->CreateObject(Object::kTypeGroup | Object::kTypeCamera, 1);
        Object* member = factory->CreateObject(Object::kTypeCamera, 2);
        ASSERT_TRUE(group->GetGroupAttributes()->AddSubObject(member, false));
        // The member's count goes 1 at creation, 2 with the group's link and back to 1 here, so
        // from now on it lives through the group alone.
        member->Release();
        setter.second(group);
        // Leaves the player's field as the sole holder of the group, so the next setter call
        // destroys it.
        group->Release();
        ASSERT_EQ(member->GetRefCount(), 1u);

        // The old object goes with the change, and with it the group's link.
        setter.second(member);
        // The single reference is now the player's: the setter added one and the group's link gave
        // one up.
        EXPECT_EQ(member->GetRefCount(), 1u);
        EXPECT_EQ(member->GetParent(), nullptr);
        EXPECT_EQ(member->GetID(), 2u);
        // Drops the last reference to the member. Neither object is in aObjects, so nothing else
        // would release it.
        setter.second(nullptr);
    }
}

TEST_F(GamePlayerTest, DestroyingThePlayerReleasesItsObjects)
{
    Object* body = NewObject(Object::kTypeShape, 1);
    Object* eye = NewObject(Object::kTypeCamera, 2);
    pPlayer->SetMainObject(body);
    pPlayer->SetMainCamera(eye);
    pPlayer->SetActiveCamera(eye);
    pPlayer->SetSoundSourceObject(body);
    // One reference from the fixture, one as main object and one as sound source; the camera
    // likewise counts once for each of its two fields.
    EXPECT_EQ(body->GetRefCount(), 3u);
    EXPECT_EQ(eye->GetRefCount(), 3u);
    pPlayer->Release();
    // Keeps TearDown from releasing the destroyed player a second time.
    pPlayer = nullptr;
    EXPECT_EQ(body->GetRefCount(), 1u);
    EXPECT_EQ(eye->GetRefCount(), 1u);
}

TEST_F(GamePlayerTest, VoiceDistancesAreNeverNegative)
{
    const struct
    {
        float fIn;
        // NaN must be stored as 0. Every ordered comparison with NaN is false, so a clamp that
        // only replaces values below 0 would let it through. Positive infinity is kept.
        float fStored;
    } cases[] = {{2.5f, 2.5f}, {0.0f, 0.0f}, {-2.0f, 0.0f}, {NAN, 0.0f}, {INFINITY, INFINITY}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.fIn);
        pPlayer->SetSoundSourceReferenceDistance(c.fIn);
        pPlayer->SetSoundSourceRolloffFactor(c.fIn);
        EXPECT_EQ(pPlayer->GetSoundSourceReferenceDistance(), c.fStored);
        EXPECT_EQ(pPlayer->GetSoundSourceRolloffFactor(), c.fStored);
    }
}

// Each step: the operation, the list afterwards and whether it marked the list
// changed (the mark is cleared before every step, as the host does once it has told
// the network).
TEST_F(GamePlayerTest, DiffusionListMarksOnlyRealChanges)
{
    enum Op
    {
        kAdd,
        kRemove,
        kEmpty
    };
    // The rows run on one list, each starting from the list the row before left. Adding a present
    // user succeeds without a mark. Removing an absent user leaves no mark on an empty list but
    // does on a filled one, as with user 7. Removal keeps the order: {4, 9, 2} without 4 is {9,
    // 2}.
    const struct
    {
        Op eOp;
        uint32_t iUser;
        std::vector<uint32_t> aList;
        bool bMarked;
    } steps[] = {
        {kEmpty, 0, {}, false},          {kRemove, 4, {}, false},       {kAdd, 4, {4}, true},
        {kAdd, 9, {4, 9}, true},         {kAdd, 4, {4, 9}, false},      {kAdd, 2, {4, 9, 2}, true},
        {kRemove, 7, {4, 9, 2}, true},   {kRemove, 4, {9, 2}, true},    {kEmpty, 0, {}, true},
    };
    for (size_t i = 0; i < std::size(steps); ++i)
    {
        SCOPED_TRACE("step " + std::to_string(i));
        // Clears this one bit and leaves the player's other flags as they are.
        pPlayer->SetFlags(pPlayer->GetFlags() & ~uint32_t(GamePlayer::kFlagSoundDiffusionListChanged));
        switch (steps[i].eOp)
        {
        case kAdd:
            EXPECT_TRUE(pPlayer->AddUserToSoundDiffusionList(steps[i].iUser));
            break;
        case kRemove:
            pPlayer->RemoveUserFromSoundDiffusionList(steps[i].iUser);
            break;
        case kEmpty:
            pPlayer->EmptySoundDiffusionList();
            break;
        }
        const Array<uint32_t>& list = pPlayer->GetSoundDiffusionUserIDs();
        EXPECT_EQ(std::vector<uint32_t>(list.begin(), list.end()), steps[i].aList);
        EXPECT_EQ((pPlayer->GetFlags() & GamePlayer::kFlagSoundDiffusionListChanged) != 0, steps[i].bMarked);
    }
    // Emptying frees the list's storage.
    EXPECT_EQ(pPlayer->GetSoundDiffusionUserIDs().GetCapacity(), 0u);
}

TEST_F(GamePlayerTest, FlushWithoutAVoiceRecordingGivesNothing)
{
    // The sound device has no capture back end: it never records for a stream.
    ASSERT_FALSE(oKernel.GetSNDDevice()->IsRecordingForStream());
    // The buffer and both numbers get recognisable values first, so that any write by the failing
    // call would show.
    Buffer out;
    out.AddData(3, "abc");
    unsigned char channels = 7;
    unsigned short frequency = 1234;
    EXPECT_FALSE(pPlayer->FlushSoundDiffusionCaptureStream(out, channels, frequency));
    EXPECT_EQ(out.GetDataSize(), 3u);
    EXPECT_EQ(channels, 7);
    EXPECT_EQ(frequency, 1234);
    // The recording buffer was left unlocked.
    oKernel.GetSNDDevice()->LockRecordingBuffer();
    oKernel.GetSNDDevice()->UnlockRecordingBuffer();
}

// Lists the names by table index without sorting, so comparing the result also checks the table's
// order.
std::vector<std::string> VariableNames(const GamePlayer* player)
{
    std::vector<std::string> names;
    const StringHashTable<AIVariable>& table = player->GetEnvironmentVariables();
    for (uint32_t i = 0; i < table.GetCount(); ++i)
        names.push_back(table.GetKeyAt(i)->GetBuffer());
    return names;
}

TEST_F(GamePlayerTest, EnvironmentVariablesKeepTheirPlacesAndTheTableOrder)
{
    AIVariable number;
    number.SetNumberValue(4.0f);
    AIVariable text;
    text.SetStringValue(String("Ann"));

    AIVariable* score = pPlayer->SetEnvironmentVariable(String("score"), number);
    ASSERT_NE(score, nullptr);
    EXPECT_EQ(score->GetNumberValue(), 4.0f);
    AIVariable* added = pPlayer->AddEnvironmentVariable(String("hp"));
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->GetType(), AIVariable::kTypeNil);
    ASSERT_NE(pPlayer->SetEnvironmentVariable(String("name"), text), nullptr);
    // Shorter names first, then byte order.
    EXPECT_EQ(VariableNames(pPlayer), (std::vector<std::string>{"hp", "name", "score"}));

    // Setting a present name assigns in place and returns the same variable.
    AIVariable* again = pPlayer->SetEnvironmentVariable(String("score"), text);
    // "score" was the first entry when it was set, but "hp" and "name" now sort before it, so it
    // is looked up at index 2 rather than through the earlier pointer.
    EXPECT_EQ(again, pPlayer->GetEnvironmentVariables().GetAt(2));
    EXPECT_EQ(again->GetType(), AIVariable::kTypeString);
    EXPECT_EQ(std::string(again->GetStringValue().GetBuffer()), "Ann");
    // Adding a present name returns it unchanged.
    EXPECT_EQ(pPlayer->AddEnvironmentVariable(String("score")), again);
    EXPECT_EQ(again->GetType(), AIVariable::kTypeString);

    pPlayer->RemoveEnvironmentVariable(String("absent"));
    // With three entries the last index is 2, so 3 is just past the end and must be ignored, like
    // the absent name above.
    pPlayer->RemoveEnvironmentVariableAt(3);
    EXPECT_EQ(VariableNames(pPlayer), (std::vector<std::string>{"hp", "name", "score"}));
    pPlayer->RemoveEnvironmentVariable(String("name"));
    EXPECT_EQ(VariableNames(pPlayer), (std::vector<std::string>{"hp", "score"}));
    pPlayer->RemoveEnvironmentVariableAt(0);
    EXPECT_EQ(VariableNames(pPlayer), (std::vector<std::string>{"score"}));

    // Removing all variables empties the table but keeps its key storage, unlike the diffusion
    // list, whose capacity falls to 0.
    uint32_t capacity = pPlayer->GetEnvironmentVariables().GetKeys().GetCapacity();
    pPlayer->RemoveAllEnvironmentVariables();
    EXPECT_EQ(pPlayer->GetEnvironmentVariables().GetCount(), 0u);
    EXPECT_EQ(pPlayer->GetEnvironmentVariables().GetKeys().GetCapacity(), capacity);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
