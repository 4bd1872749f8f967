/*
 * Checks a scene through its public calls: membership and IDs, tags, editing-mode names, the
 * per-kind object tables with their iterator, and visual settings. Each section gives a fixture
 * its own alias, so its tests report under their own suite name, and each test starts with a fresh
 * scene. Reference counts carry much of the proof: an object from Create is held by the scene
 * alone, while MakeLoose hands the test a reference it has to release. Where warnings matter,
 * oRecorder is cleared just before the call, so that Names returns only what that call logged.
 */
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Scene/SceneObjectIterator.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "SceneTestSupport.h"
#include "Support/GrowthTiming.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <set>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using SceneMembership = SceneFixture;

// Without a second argument AddObject numbers the object from the scene's counter, unless its ID
// has the top bit set. So 0x80000005 is kept and leaves the counter at 2, while the stored 7 is
// replaced by 2.
TEST_F(SceneMembership, AddingGivesNewIDsOnlyToObjectsWithoutARuntimeID)
{
    Object* first = Create();
    EXPECT_EQ(first->GetID(), 1u);
    EXPECT_EQ(pScene->GetNextObjectID(), 2u);

    Object* runtime = MakeLoose(0, 0x80000005);
    ASSERT_TRUE(pScene->AddObject(runtime));
    EXPECT_EQ(runtime->GetID(), 0x80000005u);
    EXPECT_EQ(pScene->GetNextObjectID(), 2u);
    runtime->Release();

    Object* stored = MakeLoose(0, 7);
    ASSERT_TRUE(pScene->AddObject(stored));
    EXPECT_EQ(stored->GetID(), 2u);
    stored->Release();
    // The order is by unsigned value; as signed numbers 0x80000005 would come first.
    EXPECT_EQ(IDs(), (std::vector<uint32_t>{1, 2, 0x80000005}));
    // The pointer is still valid after the Release above because the scene holds its own
    // reference.
    EXPECT_EQ(pScene->GetObject(2), stored);

    pScene->Clear();
    EXPECT_EQ(pScene->GetObjectCount(), 0u);
    // Clearing also starts the numbering again at 1.
    EXPECT_EQ(pScene->GetNextObjectID(), 1u);
}

// Passing false makes AddObject keep the ID the object came with, so 0 and an ID already in the
// table have to be refused. Only the zero case logs a warning.
TEST_F(SceneMembership, RefusesIDZeroWithAWarningAndTakenIDsSilently)
{
    Object* zero = MakeLoose();
    oRecorder.Clear();
    EXPECT_FALSE(pScene->AddObject(zero, false));
    EXPECT_EQ(oRecorder.Names("warning:"), (std::vector<std::string>{"warning: Skipping object with invalid ID"}));
    EXPECT_EQ(zero->GetScene(), nullptr);
    zero->Release();

    Create();
    Object* clash = MakeLoose(0, 1);
    oRecorder.Clear();
    EXPECT_FALSE(pScene->AddObject(clash, false));
    EXPECT_TRUE(oRecorder.Names("warning:").empty());
    EXPECT_EQ(clash->GetScene(), nullptr);
    // A refused add takes no reference, so the Release that follows gives up the last one.
    EXPECT_EQ(clash->GetRefCount(), 1u);
    clash->Release();
}

// The count goes from 1 to 2 on adding and back to 1 on removal. The test's own reference keeps
// the object alive, which is why it can be read and removed a second time.
TEST_F(SceneMembership, SceneHoldsOneReferenceOnEachMember)
{
    Object* object = MakeLoose(Object::kTypeShape, 4);
    ASSERT_TRUE(pScene->AddObject(object, false));
    EXPECT_EQ(object->GetRefCount(), 2u);
    EXPECT_TRUE(pScene->RemoveObject(object, false));
    EXPECT_EQ(object->GetRefCount(), 1u);
    EXPECT_EQ(object->GetScene(), nullptr);

    oRecorder.Clear();
    EXPECT_FALSE(pScene->RemoveObject(object, false));
    EXPECT_EQ(oRecorder.Names("warning:"),
              (std::vector<std::string>{"warning: Trying to remove an object which is not in the scene (ID:4)"}));
    // A null object is refused with false.
    EXPECT_FALSE(pScene->RemoveObject(nullptr, true));
    object->Release();
}

TEST_F(SceneMembership, GroupsBringTheirMembersInOrderAndRemovalIsRecursiveOnlyWhenAsked)
{
    Object* group = MakeLoose(Object::kTypeGroup);
    std::vector<Object*> members;
    for (int i = 0; i < 3; ++i)
    {
        Object* member = MakeLoose();
        ASSERT_TRUE(group->GetGroupAttributes()->AddSubObject(member, false));
        members.push_back(member);
        // From here the group's reference keeps the member alive, so the pointers in members stay
        // usable.
        member->Release();
    }
    // The group is numbered before its members, and these follow in the order they were added: 1
    // for the group, then 2, 3 and 4.
    ASSERT_TRUE(pScene->AddObject(group, true));
    group->Release();
    EXPECT_EQ(group->GetID(), 1u);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(members[i]->GetID(), 2u + i);
    EXPECT_EQ(pScene->GetObjectCount(), 4u);

    // The test gave its reference back after the add, so it needs a new one for the group to
    // outlive its removal.
    group->AddRef();
    // Without recursion the group lets its members go but they stay in the scene: the count falls
    // from 4 to 3 and their parent becomes null.
    ASSERT_TRUE(pScene->RemoveObject(group, false));
    EXPECT_EQ(group->GetGroupAttributes()->GetSubObjectCount(), 0u);
    EXPECT_EQ(pScene->GetObjectCount(), 3u);
    for (Object* member : members)
        EXPECT_EQ(member->GetParent(), nullptr);

    // Again, recursively: the members leave with the group.
    for (Object* member : members)
        ASSERT_TRUE(group->GetGroupAttributes()->AddSubObject(member, false));
    // The group is outside the scene while its members are still in it. Clearing takes them out
    // without breaking the group, which holds them, so the next add brings in all 4 again.
    pScene->Clear();
    ASSERT_TRUE(pScene->AddObject(group, true));
    EXPECT_EQ(pScene->GetObjectCount(), 4u);
    ASSERT_TRUE(pScene->RemoveObject(group, true));
    EXPECT_EQ(pScene->GetObjectCount(), 0u);
    group->Release();
}

// Of four objects only the plain one stays. The flagged group goes, its member goes with it though
// the test never flagged it, and the last goes for its top-bit ID alone.
TEST_F(SceneMembership, TemporaryRemovalKeepsSavedObjects)
{
    Object* saved = Create();
    Object* temporary = Create(Object::kTypeGroup);
    temporary->SetFlags(temporary->GetFlags() | Object::kFlagTemporary);
    Object* member = MakeLoose();
    ASSERT_TRUE(temporary->GetGroupAttributes()->AddSubObject(member, false));
    member->Release();
    Object* runtime = MakeLoose(0, 0x80000001);
    ASSERT_TRUE(pScene->AddObject(runtime));
    runtime->Release();
    // Four, because adding a member to a group that is already in the scene brings the member in
    // as well.
    ASSERT_EQ(pScene->GetObjectCount(), 4u);

    EXPECT_TRUE(pScene->RemoveAllTemporaryObjects());
    EXPECT_EQ(IDs(), (std::vector<uint32_t>{saved->GetID()}));
}

// The next ID is the largest one present plus one, or 1 for an empty scene. The largest is added
// between two smaller ones, so taking the last or the first added would give a wrong result.
TEST_F(SceneMembership, NextObjectIDFollowsTheLargestIDAsUnsigned)
{
    pScene->ComputeNextValidObjectID();
    EXPECT_EQ(pScene->GetNextObjectID(), 1u);
    for (uint32_t id : {5u, 0x7FFFFFF0u, 3u})
    {
        Object* object = MakeLoose(0, id);
        ASSERT_TRUE(pScene->AddObject(object, false));
        object->Release();
    }
    pScene->ComputeNextValidObjectID();
    EXPECT_EQ(pScene->GetNextObjectID(), 0x7FFFFFF1u);
    // Returns the counter's current value and then moves it on by one.
    EXPECT_EQ(pScene->GenerateValidObjectID(), 0x7FFFFFF1u);
    EXPECT_EQ(pScene->GetNextObjectID(), 0x7FFFFFF2u);
}

TEST_F(SceneMembership, IntegrityCheckReportsOrRepairsChangedIDs)
{
    Object* object = Create();
    // Changes the number in the object only; the scene's own entry still says 1. That mismatch is
    // what CheckIntegrity finds.
    object->SetID(9);
    oRecorder.Clear();
    EXPECT_FALSE(pScene->CheckIntegrity(false));
    EXPECT_EQ(oRecorder.Names("warning:"),
              (std::vector<std::string>{"warning: Found bad object SceneID, problem not corrected"}));
    EXPECT_EQ(object->GetID(), 9u);
    // The repair goes from the scene to the object: the ID returns to 1, and the scene's entry
    // does not become 9.
    EXPECT_TRUE(pScene->CheckIntegrity(true));
    EXPECT_EQ(object->GetID(), 1u);
    EXPECT_TRUE(pScene->CheckIntegrity(false));
}

// Adding 5 a second time still returns true but stores nothing, so four adds leave 2, 5 and 9.
// Removing the absent 4 changes nothing.
TEST_F(SceneMembership, PlayersAreKeptOnceInAscendingOrder)
{
    for (uint32_t id : {5u, 2u, 5u, 9u})
        EXPECT_TRUE(pScene->AddPlayer(id));
    ASSERT_EQ(pScene->GetPlayerCount(), 3u);
    EXPECT_EQ(pScene->GetPlayerAt(0), 2u);
    EXPECT_EQ(pScene->GetPlayerAt(2), 9u);
    pScene->RemovePlayer(4);
    EXPECT_EQ(pScene->GetPlayerCount(), 3u);
    pScene->RemovePlayer(5);
    EXPECT_FALSE(pScene->HasPlayer(5));
    EXPECT_TRUE(pScene->HasPlayer(9));
    pScene->Clear();
    EXPECT_EQ(pScene->GetPlayerCount(), 0u);
}

// A scene made outside editing mode has every manager asked for here except the edition manager,
// which the name tests below do get from their editor fixture.
TEST_F(SceneMembership, ManagersAreMadeForThePlayerWithoutEditionManager)
{
    EXPECT_NE(pScene->GetSoundManager(), nullptr);
    EXPECT_NE(pScene->GetNavigationManager(), nullptr);
    EXPECT_NE(pScene->GetDynamicsManager(), nullptr);
    EXPECT_NE(pScene->GetLightmapManager(), nullptr);
    EXPECT_NE(pScene->GetSectorManager(), nullptr);
    EXPECT_EQ(pScene->GetEditionManager(), nullptr);
    EXPECT_TRUE(pScene->GetFlags() & Scene::kFlagPersistent);
    EXPECT_TRUE(pScene->CreateTerrain());
    EXPECT_NE(pScene->GetTerrain(), nullptr);
    pScene->Clear();
    EXPECT_EQ(pScene->GetTerrain(), nullptr);
    // Clearing drops the persistent flag checked above along with the terrain.
    EXPECT_EQ(pScene->GetFlags(), 0u);
}

// ---------------------------------------------------------------------------------
// Tags

using SceneTags = SceneFixture;

// Repeating a tag for the same object succeeds without a second reference, so the count is 2: the
// scene and one tag. The same tag for another object is refused with a warning, and so is an
// unknown ID, by returning false.
TEST_F(SceneTags, EachTagHoldsOneReferenceAndNamesOneObject)
{
    Object* door = Create();
    Object* wall = Create();
    EXPECT_TRUE(pScene->AddObjectTag(String("Door"), door->GetID()));
    EXPECT_TRUE(pScene->AddObjectTag(String("Door"), door->GetID()));
    EXPECT_EQ(door->GetRefCount(), 2u);
    oRecorder.Clear();
    EXPECT_FALSE(pScene->AddObjectTag(String("Door"), wall->GetID()));
    EXPECT_EQ(oRecorder.Names("warning:"), (std::vector<std::string>{"warning: Tag 'Door' already in use"}));
    EXPECT_FALSE(pScene->AddObjectTag(String("Ghost"), 99));

    // A second tag for the same object: the object's entry keeps the first.
    EXPECT_TRUE(pScene->AddObjectTag(String("Exit"), door->GetID()));
    // Three references: the scene, "Door" and "Exit".
    EXPECT_EQ(door->GetRefCount(), 3u);
    EXPECT_EQ(std::string(pScene->GetObjectTag(door)->GetBuffer()), "Door");
    EXPECT_EQ(pScene->GetTaggedObject(String("Exit")), door);

    // Removing a tag that is not in the table has no effect on the counts.
    pScene->RemoveObjectTag(String("Nothing"));
    pScene->RemoveObjectTag(String("Exit"));
    EXPECT_EQ(door->GetRefCount(), 2u);
    EXPECT_EQ(pScene->GetTaggedObject(String("Exit")), nullptr);
}

// Length decides before the bytes do, so "c" comes before "ab". Among tags of one length the byte
// values decide, which puts "Z" (0x5A) before "a" (0x61).
TEST_F(SceneTags, TagsAreSortedShorterFirstThenByBytes)
{
    Object* object = Create();
    for (const char* tag : {"bb", "a", "ab", "c"})
    {
        Object* other = Create();
        ASSERT_TRUE(pScene->AddObjectTag(String(tag), other->GetID()));
    }
    ASSERT_TRUE(pScene->AddObjectTag(String("Z"), object->GetID()));
    std::vector<std::string> tags;
    for (uint32_t i = 0; i < pScene->GetObjectTagCount(); ++i)
        tags.push_back(pScene->GetObjectTagAt(i).GetBuffer());
    EXPECT_EQ(tags, (std::vector<std::string>{"Z", "a", "c", "ab", "bb"}));
}

// Removal has to find every tag of the object, not just the remembered one. With three tags the
// count is 5 (scene, test and three tags) and falls to 1, the test's own.
TEST_F(SceneTags, RemovingATaggedObjectRemovesEveryTagAndReference)
{
    const std::vector<std::vector<const char*>> cases = {{"Key"}, {"Key", "Lock"}, {"Key", "Lock", "Door"}};
    for (const std::vector<const char*>& tags : cases)
    {
        SCOPED_TRACE(tags.size());
        Object* object = Create();
        Object* other = Create();
        object->AddRef();
        for (const char* tag : tags)
            ASSERT_TRUE(pScene->AddObjectTag(String(tag), object->GetID()));
        ASSERT_TRUE(pScene->AddObjectTag(String("Other"), other->GetID()));
        EXPECT_EQ(object->GetRefCount(), 2u + tags.size());
        ASSERT_TRUE(pScene->RemoveObject(object, true));
        EXPECT_EQ(object->GetRefCount(), 1u);
        for (const char* tag : tags)
            EXPECT_EQ(pScene->GetTaggedObject(String(tag)), nullptr) << tag;
        EXPECT_EQ(pScene->GetObjectTag(object), nullptr);
        // Another object's tag stays.
        EXPECT_EQ(pScene->GetObjectTagCount(), 1u);
        EXPECT_EQ(pScene->GetTaggedObject(String("Other")), other);
        // The cases share one scene, so the tag table has to be empty again before the next one
        // counts its entries.
        pScene->RemoveObjectTag(String("Other"));
        object->Release();
    }
}

// No reference is taken for the test here, so the removal destroys the object and the factory's
// count drops by one. The object pointer must not be used after that.
TEST_F(SceneTags, AnObjectHeldOnlyByItsSceneAndTagsGoesWithItsRemoval)
{
    ObjectFactory* factory = oKernel.GetObjectFactory();
    Object* object = Create();
    for (const char* tag : {"Key", "Lock"})
        ASSERT_TRUE(pScene->AddObjectTag(String(tag), object->GetID()));
    const uint32_t used = factory->GetUsedCount();
    ASSERT_TRUE(pScene->RemoveObject(object, true));
    EXPECT_EQ(factory->GetUsedCount(), used - 1);
    EXPECT_EQ(pScene->GetTaggedObject(String("Lock")), nullptr);
}

// GetObjectTag gives the first tag an object received. When that one is removed, a tag the object
// still has takes its place, and null is returned only once none are left.
TEST_F(SceneTags, RemovingTheRememberedTagLeavesAnotherOneRemembered)
{
    Object* object = Create();
    for (const char* tag : {"Key", "Lock"})
        ASSERT_TRUE(pScene->AddObjectTag(String(tag), object->GetID()));
    EXPECT_STREQ(pScene->GetObjectTag(object)->GetBuffer(), "Key");
    pScene->RemoveObjectTag(String("Key"));
    ASSERT_NE(pScene->GetObjectTag(object), nullptr);
    EXPECT_STREQ(pScene->GetObjectTag(object)->GetBuffer(), "Lock");
    pScene->RemoveObjectTag(String("Lock"));
    EXPECT_EQ(pScene->GetObjectTag(object), nullptr);
    EXPECT_EQ(object->GetRefCount(), 1u);
}

// Covers an object with two tags, one with a single tag and one with none, to check that each tag
// reference is given back exactly once.
TEST_F(SceneTags, ClearingReleasesEveryTagOnceAndEmptiesBothTables)
{
    Object* first = Create();
    Object* second = Create();
    Object* untagged = Create();
    // The list names first twice because it will carry two tags. The extra references keep both
    // objects alive after the scene is emptied, so their counts can still be read.
    for (Object* object : {first, second, first})
        object->AddRef();
    ASSERT_TRUE(pScene->AddObjectTag(String("b"), first->GetID()));
    ASSERT_TRUE(pScene->AddObjectTag(String("a"), second->GetID()));
    ASSERT_TRUE(pScene->AddObjectTag(String("cc"), first->GetID()));
    // Removing an untagged object leaves the tags alone.
    untagged->AddRef();
    ASSERT_TRUE(pScene->RemoveObject(untagged, true));
    EXPECT_EQ(pScene->GetObjectTagCount(), 3u);
    untagged->Release();
    ASSERT_TRUE(pScene->RemoveAllObjects());
    EXPECT_EQ(pScene->GetObjectTagCount(), 0u);
    EXPECT_EQ(pScene->GetObjectTag(first), nullptr);
    EXPECT_EQ(pScene->GetObjectTag(second), nullptr);
    // Exactly the test's own references remain: two on first and one on second.
    EXPECT_EQ(first->GetRefCount(), 2u);
    EXPECT_EQ(second->GetRefCount(), 1u);
    first->Release();
    first->Release();
    second->Release();
}

// AddObjectTags has to match a loop of AddObjectTag calls in table, remembered tags, reference
// counts and warnings. The loop runs in a second scene, and both results are then compared.
TEST_F(SceneTags, TagsAddedTogetherEndAsAddedOneByOne)
{
    Object* a = Create();
    Object* b = Create();
    ASSERT_TRUE(pScene->AddObjectTag(String("Old"), b->GetID()));
    struct Pair
    {
        const char* pTag;
        uint32_t iObject;
    };
    // Descending tags, a repeat for the same object, a repeat for another one, a tag
    // already in the table, an unknown object, and b's second tag.
    const Pair pairs[] = {{"Zed", a->GetID()}, {"Yew", b->GetID()}, {"Zed", a->GetID()}, {"Yew", a->GetID()},
                          {"Old", a->GetID()}, {"Ghost", 99},      {"Ann", a->GetID()}, {"Bob", b->GetID()}};
    // The same pairs one by one, in a second scene with the same objects' IDs.
    const auto describe = [](Scene* scene, Object* first, Object* second) {
        // Entries are written in table order with object IDs instead of pointers, so that the
        // texts of two scenes can be equal.
        std::string text;
        for (uint32_t i = 0; i < scene->GetObjectTagCount(); ++i)
            text += std::string(scene->GetObjectTagAt(i).GetBuffer()) + "=" +
                    std::to_string(scene->GetTaggedObject(scene->GetObjectTagAt(i))->GetID()) + " ";
        for (Object* object : {first, second})
            text += std::string("first:") + (scene->GetObjectTag(object) ? scene->GetObjectTag(object)->GetBuffer() : "-") +
                    " refs:" + std::to_string(object->GetRefCount()) + " ";
        return text;
    };
    Scene* other = oKernel.GetSceneFactory()->CreatePersistantScene(String("Other"));
    ASSERT_NE(other, nullptr);
    Object* otherA = other->CreateObject(uint32_t(0));
    Object* otherB = other->CreateObject(uint32_t(0));
    // The pairs name objects by ID, so they fit both scenes only if the numbering agrees.
    ASSERT_EQ(otherA->GetID(), a->GetID());
    ASSERT_EQ(otherB->GetID(), b->GetID());
    ASSERT_TRUE(other->AddObjectTag(String("Old"), otherB->GetID()));
    oRecorder.Clear();
    for (const Pair& pair : pairs)
        other->AddObjectTag(String(pair.pTag), pair.iObject);
    const std::vector<std::string> oneByOneWarnings = oRecorder.Names("warning:");
    oRecorder.Clear();
    Array<String> tags;
    Array<uint32_t> ids;
    for (const Pair& pair : pairs)
    {
        // The two arrays are matched by index: each tag belongs to the ID at the same position.
        tags.Add(String(pair.pTag));
        ids.Add(pair.iObject);
    }
    pScene->AddObjectTags(tags, ids);
    EXPECT_EQ(oRecorder.Names("warning:"), oneByOneWarnings);
    // One warning each for "Yew" and "Old", which b already holds when a asks for them. The
    // unknown ID 99 is skipped without one.
    EXPECT_EQ(oneByOneWarnings.size(), 2u);
    EXPECT_EQ(describe(pScene, a, b), describe(other, otherA, otherB));
    // Spelled out so that both ways can't be wrong alike. Object a has the scene's reference plus
    // Zed and Ann, making 3; b has it plus Old, Yew and Bob, making 4. Each remembers the tag it
    // received first, not the first in sorted order.
    EXPECT_EQ(describe(pScene, a, b), "Ann=1 Bob=2 Old=2 Yew=2 Zed=1 first:Zed refs:3 first:Old refs:4 ");
    other->Release();
}

TEST_F(SceneTags, ClearingManyTagsTakesLinearTime)
{
    // The shortest of three clears of the tags of count objects carrying one each (the
    // objects themselves, and their memory, go outside the timing).
    const uint32_t counts[2] = {10000, 40000};
    // Takes an index into counts, not a count. The first lambda prepares a round and the second is
    // the part that is timed.
    const auto secondsToClear = [&](int k) {
        const uint32_t count = counts[k];
        const double seconds = Quarrion::Tests::ShortestSecondsAfter(
            [&] {
                // Drops the objects of the round before, so that each round starts from an empty
                // scene.
                EXPECT_TRUE(pScene->RemoveAllObjects());
                char tag[16];
                for (uint32_t i = 0; i < count; ++i)
                {
                    Object* object = Create();
                    // Seven padded digits make all tags equally long, so their sorted order is the
                    // order of creation. Eight characters and the terminator fit the buffer.
                    std::snprintf(tag, sizeof(tag), "T%07u", i);
                    EXPECT_TRUE(pScene->AddObjectTag(String(tag), object->GetID()));
                }
                EXPECT_EQ(pScene->GetObjectTagCount(), count);
            },
            [&] {
                pScene->RemoveAllObjectTags();
                EXPECT_EQ(pScene->GetObjectTagCount(), 0u);
            });
        // Looks at a sample of the objects: a count of 1 means the tag's reference has gone and
        // only the scene's is left.
        for (uint32_t i = 0; i < pScene->GetObjectCount(); i += 997)
            EXPECT_EQ(pScene->GetObjectAt(i)->GetRefCount(), 1u);
        EXPECT_TRUE(pScene->RemoveAllObjects());
        return seconds;
    };
    // If 10,000 tags take 0.01 s, the limit for 40,000 is 0.10 s: linear growth needs about 0.04 s
    // and passes, quadratic growth about 0.16 s and fails. The added 0.02 s absorbs noise when the
    // times are very short.
    const auto times = Quarrion::Tests::ShortestInTurns(8.0, 0.02, secondsToClear);
    // Four times the tags: about four times the time; a clear that closes the table's
    // gap after each tag takes sixteen.
    EXPECT_LT(times.fSecond, 8.0 * times.fFirst + 0.02)
        << times.fFirst << " s for 10,000, " << times.fSecond << " s for 40,000";
}

// ---------------------------------------------------------------------------------
// Names (editing mode)

using SceneNames = EditorSceneFixture;

// A free name comes back unchanged, and empty text becomes "New Object". Generating a name does
// not reserve it; "Box" counts as taken only once an object carries it.
TEST_F(SceneNames, GeneratedNamesNumberAfterTheHighestExistingOne)
{
    EXPECT_NE(pScene->GetEditionManager(), nullptr);
    EXPECT_EQ(std::string(pScene->GenerateValidObjectName(String("")).GetBuffer()), "New Object");
    EXPECT_EQ(std::string(pScene->GenerateValidObjectName(String("Box")).GetBuffer()), "Box");
    CreateNamed("Box");
    EXPECT_EQ(std::string(pScene->GenerateValidObjectName(String("Box")).GetBuffer()), "Box (1)");
    CreateNamed("Box (1)");
    CreateNamed("Box (7)");
    CreateNamed("Boxer");
    struct Row
    {
        const char* pBase;
        const char* pExpected;
    };
    // A number at the end of the base, even an unfinished one as in "Box (x", is dropped before
    // the search, so these rows follow "Box (7)" with 8. "Bo" becomes "Bo (1)" although no object
    // has exactly that name, as existing names begin with it.
    const Row rows[] = {{"Box (4)", "Box (8)"}, {"Box", "Box (8)"}, {"Box (x", "Box (8)"}, {"Crate", "Crate"},
                        {"Bo", "Bo (1)"}};
    for (const Row& row : rows)
        EXPECT_EQ(std::string(pScene->GenerateValidObjectName(String(row.pBase)).GetBuffer()), row.pExpected)
            << row.pBase;
}

TEST_F(SceneNames, NameSearchesFollowCaseAndRefuseEmptyText)
{
    Object* door = CreateNamed("Big Door");
    CreateNamed("Window");
    Array<Object*> found;
    // The last argument asks for matching case: "door" finds "Big Door" with false and nothing
    // with true.
    EXPECT_TRUE(pScene->SearchObjectsWitchNameContains(Object::kTypeAny, String("door"), found, false));
    ASSERT_EQ(found.GetCount(), 1u);
    EXPECT_EQ(found[0], door);
    EXPECT_FALSE(pScene->SearchObjectsWitchNameContains(Object::kTypeAny, String("door"), found, true));
    EXPECT_FALSE(pScene->SearchObjectsWitchNameBeginsWith(Object::kTypeAny, String(""), found, true));
    EXPECT_TRUE(pScene->SearchObjectsWitchNameBeginsWith(Object::kTypeAny, String("Win"), found, true));
    // Searches append to the array and don't empty it, so "Window" joins the door found earlier.
    // The two failed searches between them added nothing.
    EXPECT_EQ(found.GetCount(), 2u);
    // This search needs the whole name, so "Big" alone finds nothing.
    EXPECT_EQ(pScene->SearchObjectWithName(Object::kTypeAny, String("Big Door")), door);
    EXPECT_EQ(pScene->SearchObjectWithName(Object::kTypeAny, String("Big")), nullptr);
}

// ---------------------------------------------------------------------------------
// Fast-access cache and iteration

using SceneIteration = SceneFixture;

// Collects what one walk visits. A multiset keeps repeats, so an object visited twice makes the
// comparison fail.
std::multiset<Object*> Walk(const Scene* scene, uint32_t mask)
{
    std::multiset<Object*> objects;
    SceneObjectIterator iterator(scene);
    for (Object* object = iterator.GetFirstObject(mask); object; object = iterator.GetNextObject())
        objects.insert(object);
    return objects;
}

// Compares each walk with a plain scan of the object table. Objects with two kinds and masks with
// two bits check that an object matching in more than one way is still visited once.
TEST_F(SceneIteration, EveryMaskWalksExactlyTheObjectsItNames)
{
    EXPECT_TRUE(Walk(pScene, Object::kTypeAny).empty());
    EXPECT_TRUE(Walk(pScene, Object::kTypeShape).empty());
    const uint32_t types[] = {0, Object::kTypeShape, Object::kTypeSensor, Object::kTypeShape | Object::kTypeSensor,
                              Object::kTypeCamera, Object::kTypeLight | Object::kTypeShape, 0};
    for (uint32_t type : types)
        Create(type);
    const uint32_t masks[] = {Object::kTypeAny, 0, Object::kTypeShape, Object::kTypeSensor, 0x30, Object::kTypeCamera,
                              Object::kTypeProjector};
    for (uint32_t mask : masks)
    {
        std::multiset<Object*> expected;
        for (uint32_t i = 0; i < pScene->GetObjectCount(); ++i)
        {
            Object* object = pScene->GetObjectAt(i);
            // A mask of 0 names the objects without any type bit, not an empty selection; other
            // masks need just one bit in common.
            bool wanted = mask == Object::kTypeAny || (mask == 0 ? object->GetType() == 0 : (object->GetType() & mask));
            if (wanted)
                expected.insert(object);
        }
        EXPECT_EQ(Walk(pScene, mask), expected) << std::hex << mask;
    }
    // The whole-table walk goes in ascending ID order.
    SceneObjectIterator iterator(pScene);
    // Zero is below every valid ID, so the first object passes the strict comparison as well.
    uint32_t last = 0;
    for (Object* object = iterator.GetFirstObject(Object::kTypeAny); object; object = iterator.GetNextObject())
    {
        EXPECT_GT(object->GetID(), last);
        last = object->GetID();
    }
}

// The cache is held by reference, so each count below shows its state after the call just made. In
// this test table 4 follows the shape attributes and table 5 the sensor attributes.
TEST_F(SceneIteration, CacheFollowsAttributesAndControllersAndForgetsRemovedObjects)
{
    Object* object = Create(Object::kTypeShape);
    const Scene::ObjectFastAccessCache& cache = pScene->GetFastAccessCache();
    EXPECT_EQ(cache.aTables[4].GetCount(), 1u);
    object->CreateAttributes(Object::kTypeSensor);
    object->DestroyAttributes(Object::kTypeShape);
    EXPECT_EQ(cache.aTables[4].GetCount(), 0u);
    EXPECT_EQ(cache.aTables[5].GetCount(), 1u);
    ASSERT_TRUE(object->CreateAIController());
    ASSERT_TRUE(object->CreateDYNController());
    EXPECT_EQ(cache.aTables[Scene::ObjectFastAccessCache::kControllerTableAI].GetCount(), 1u);
    EXPECT_EQ(cache.aTables[Scene::ObjectFastAccessCache::kControllerTableDynamics].GetCount(), 1u);
    object->DestroyAIController();
    EXPECT_EQ(cache.aTables[Scene::ObjectFastAccessCache::kControllerTableAI].GetCount(), 0u);
    // The object still has its sensor attributes and dynamics controller here, so removal itself
    // has to take it out of those tables.
    ASSERT_TRUE(pScene->RemoveObject(object, true));
    for (const auto& table : cache.aTables)
        EXPECT_EQ(table.GetCount(), 0u);
}

// The second object has two kinds, so it must leave more than one table. Emptying the scene also
// sets the ID counter back to 1.
TEST_F(SceneIteration, RemovingEveryObjectLeavesNoKindTableBehind)
{
    Create(Object::kTypeShape);
    Create(Object::kTypeSensor | Object::kTypeLight);
    ASSERT_TRUE(pScene->RemoveAllObjects());
    EXPECT_EQ(pScene->GetObjectCount(), 0u);
    for (const auto& table : pScene->GetFastAccessCache().aTables)
        EXPECT_EQ(table.GetCount(), 0u);
    EXPECT_TRUE(Walk(pScene, Object::kTypeShape).empty());
    EXPECT_EQ(pScene->GetNextObjectID(), 1u);
}

// With true the check includes the members, with false it covers the group alone. The changes are
// made to the last and the middle member, so a check that looked only at the first would miss
// them.
TEST_F(SceneIteration, GroupIsUpToDateOnlyWhenEveryMemberIs)
{
    Object* group = Create(Object::kTypeGroup);
    std::vector<Object*> members;
    for (int i = 0; i < 3; ++i)
    {
        Object* member = Create();
        ASSERT_TRUE(group->GetGroupAttributes()->AddSubObject(member, false));
        members.push_back(member);
    }
    pScene->UpdateAllObjects();
    EXPECT_TRUE(group->IsUpToDate(true));
    Transform& third = members[2]->GetTransform();
    third.SetFlags(third.GetFlags() | Transform::kDirty);
    EXPECT_FALSE(group->IsUpToDate(true));
    EXPECT_TRUE(group->IsUpToDate(false));
    // Clears the first change, so that the next false can only come from the middle member.
    members[2]->Update(true);
    members[1]->SetStatus(members[1]->GetStatus() | Object::kStatusBoundingVolumesOutOfDate);
    EXPECT_FALSE(group->IsUpToDate(true));
}

// ---------------------------------------------------------------------------------
// Visual settings

using SceneSettings = SceneFixture;

TEST_F(SceneSettings, SettersClampToTheirRanges)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row
    {
        // Member pointers let one loop run every setter with the getter that reads its value back.
        void (Scene::*pSet)(float);
        float (Scene::*pGet)() const;
        float fValue;
        float fExpected;
    };
    // Values outside a range end at the nearer limit, and those inside come back unchanged. NaN
    // ends at the lower limit, which is 0 for the monochrome value but 1 for the kernel size.
    const Row rows[] = {
        {&Scene::SetBloomKernelSize, &Scene::GetBloomKernelSize, 0.5f, 1.0f},
        {&Scene::SetBloomExposure, &Scene::GetBloomIntensity, 5.0f, 3.0f},
        {&Scene::SetContrastMaster, &Scene::GetContrastMaster, -2.0f, -1.0f},
        {&Scene::SetContrastMaster, &Scene::GetContrastMaster, 150.0f, 100.0f},
        {&Scene::SetLevelsRed, &Scene::GetLevelsRed, 1.5f, 1.5f},
        {&Scene::SetLevelsBlue, &Scene::GetLevelsBlue, 2.5f, 2.0f},
        {&Scene::SetSaturationMaster, &Scene::GetSaturationMaster, -0.1f, 0.0f},
        {&Scene::SetMonochromeGreen, &Scene::GetMonochromeGreen, nan, 0.0f},
        {&Scene::SetBloomKernelSize, &Scene::GetBloomKernelSize, nan, 1.0f},
        {&Scene::SetSSAODistance, &Scene::GetSSAODistance, 0.4f, 0.4f},
        {&Scene::SetDepthOutlineRed, &Scene::GetDepthOutlineRed, 7.0f, 1.0f},
        {&Scene::SetBloomMotionBlur, &Scene::GetBloomMotionBlur, 1.0f, 1.0f},
    };
    Scene& scene = *pScene;
    for (const Row& row : rows)
    {
        (scene.*row.pSet)(row.fValue);
        // Exact comparison works because a setter stores either the value itself or a limit, with
        // no arithmetic between.
        EXPECT_EQ((scene.*row.pGet)(), row.fExpected) << row.fValue;
    }
}

TEST_F(SceneSettings, ClearResetsSomeSettingsAndKeepsOthers)
{
    // A new scene and a cleared one don't have the same colours: fog starts at 7F7F7F but is
    // 808080 after Clear, and the background's blue goes from A0 to 8C.
    EXPECT_EQ(pScene->GetFogColor().GetRGBA(), 0x7F7F7FFFu);
    EXPECT_EQ(pScene->GetBackgroundColor().GetRGBA(), 0x8C80A0FFu);
    pScene->SetContrastMaster(3.0f);
    pScene->SetSSAOMaster(0.5f);
    pScene->SetDepthOutlineDistance(0.6f);
    pScene->SetBackgroundTextureUVScale(Vector2(2.0f, 3.0f));
    pScene->SetBackgroundTextureWrapU(0);
    pScene->SetBloomMotionBlur(0.9f);
    pScene->SetLevelsMaster(0.5f);
    pScene->SetVisibilityValue(3, 9.0f);
    pScene->SetPaused(true);
    ASSERT_TRUE(pScene->Clear());
    EXPECT_EQ(pScene->GetFogColor().GetRGBA(), 0x808080FFu);
    EXPECT_EQ(pScene->GetShadowAmbientColor().GetRGBA(), 0x808080FFu);
    EXPECT_EQ(pScene->GetBackgroundColor().GetRGBA(), 0x8C808CFFu);
    EXPECT_EQ(pScene->GetBloomMotionBlur(), 0.25f);
    EXPECT_EQ(pScene->GetLevelsMaster(), 0.0f);
    EXPECT_EQ(pScene->GetVisibilityValue(3), 0.05f);
    EXPECT_FALSE(pScene->IsPaused());
    // From here on, the settings that Clear leaves as they were set. A scene that is used again
    // carries them over.
    EXPECT_EQ(pScene->GetContrastMaster(), 3.0f);
    EXPECT_EQ(pScene->GetSSAOMaster(), 0.5f);
    EXPECT_EQ(pScene->GetDepthOutlineDistance(), 0.6f);
    EXPECT_EQ(pScene->GetBackgroundTextureUVScale().x, 2.0f);
    EXPECT_EQ(pScene->GetBackgroundTextureWrapU(), 0u);
}

TEST_F(SceneSettings, TexturesHoldOneReferenceAndClearReleasesThem)
{
    ResourceFactory* factory = oKernel.GetResourceFactory();
    GFXTexture* texture = static_cast<GFXTexture*>(factory->CreateTemporaryResource(Resource::kTypeTexture));
    ASSERT_NE(texture, nullptr);
    pScene->SetBackgroundTexture(texture);
    pScene->SetBackgroundTexture(texture);
    // Setting the same texture twice keeps a single reference for that slot: one for the test and
    // one for the background.
    EXPECT_EQ(texture->GetRefCount(), 2u);
    pScene->SetSkyBoxTextureNegativeZ(texture);
    EXPECT_EQ(texture->GetRefCount(), 3u);
    EXPECT_EQ(pScene->GetSkyBoxTexture(Scene::kSkyBoxNegativeZ), texture);
    pScene->Clear();
    // Clear gave back the references of both the background and the sky box slot, from 3 to 1,
    // which leaves the test's own to release.
    EXPECT_EQ(texture->GetRefCount(), 1u);
    EXPECT_EQ(pScene->GetBackgroundTexture(), nullptr);
    texture->Release();
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
