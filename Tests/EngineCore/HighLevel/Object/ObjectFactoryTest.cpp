/*
 * Tests how the object factory hands out and takes back objects. Objects come from a pool of fixed
 * capacity until it is full, then from the heap, and the used count covers the pool alone. A freed
 * slot is the next one handed out, which the tests use to check that it is reset and that a second
 * removal cannot put it on the free list twice. The rest covers ID assignment, copying with an ID
 * and the text dump.
 */
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "ObjectTestSupport.h"

#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

class ObjectFactoryTest : public ObjectFixture
{
};

TEST_F(ObjectFactoryTest, ObjectPastThePoolComesFromTheHeapAndCountsComeBack)
{
    ASSERT_EQ(pFactory->GetCapacity(), ObjectFactory::kPoolCapacity);
    EXPECT_EQ(pFactory->GetUsedCount(), 0u);
    std::vector<Object*> objects;
    for (uint32_t i = 0; i < ObjectFactory::kPoolCapacity; ++i)
        objects.push_back(pFactory->CreateObject(0u, 0u));
    EXPECT_EQ(pFactory->GetUsedCount(), ObjectFactory::kPoolCapacity);
    // The pool is full here, so this object lives on the heap: neither its creation nor its
    // release may change the used count.
    Object* extra = pFactory->CreateObject(Object::kTypeLight, 5);
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(extra->GetID(), 5u);
    EXPECT_EQ(pFactory->GetUsedCount(), ObjectFactory::kPoolCapacity);
    extra->Release();
    EXPECT_EQ(pFactory->GetUsedCount(), ObjectFactory::kPoolCapacity);
    for (Object* object : objects)
        object->Release();
    EXPECT_EQ(pFactory->GetUsedCount(), 0u);
}

TEST_F(ObjectFactoryTest, ReleasedSlotIsHandedOutAgainWithDefaults)
{
    Object* first = pFactory->CreateObject(0u, 0u);
    Object* newest = pFactory->CreateObject(Object::kTypeGroup | Object::kTypeLight, 3);
    // These settings all differ from the defaults, so the checks on the reused slot show that each
    // was reset. After the release, newest serves just as an address to compare.
    newest->SetFlags(Object::kFlagVisible);
    newest->SetActivationDistance(5.0f);
    ASSERT_TRUE(newest->CreateSoundController());
    newest->Release();
    Object* again = pFactory->CreateObject(0u, 0u);
    EXPECT_EQ(again, newest);
    EXPECT_EQ(again->GetType(), 0u);
    EXPECT_EQ(again->GetFlags(), 0u);
    EXPECT_EQ(again->GetID(), 0u);
    EXPECT_EQ(again->GetActivationDistance(), 100.0f);
    EXPECT_EQ(again->GetSoundController(), nullptr);
    EXPECT_EQ(pFactory->GetUsedCount(), 2u);
    again->Release();
    first->Release();
    EXPECT_EQ(pFactory->GetUsedCount(), 0u);
}

TEST_F(ObjectFactoryTest, IDsAreGivenDepthFirstInGroupOrder)
{
    Object* group = Make(Object::kTypeGroup);
    Object* first = Make(Object::kTypeGroup);
    Object* inner = Make();
    Object* second = Make();
    ASSERT_TRUE(first->GetGroupAttributes()->AddSubObject(inner, false));
    ASSERT_TRUE(group->GetGroupAttributes()->AddSubObject(first, false));
    ASSERT_TRUE(group->GetGroupAttributes()->AddSubObject(second, false));
    // The walk numbers a group before its children and returns the next free ID: 10, 11, 12 and 13
    // are given, so 14 comes back.
    EXPECT_EQ(pFactory->RecursivelyAssignID(group, 10), 14u);
    EXPECT_EQ(group->GetID(), 10u);
    EXPECT_EQ(first->GetID(), 11u);
    EXPECT_EQ(inner->GetID(), 12u);
    EXPECT_EQ(second->GetID(), 13u);
    // A copy made with an ID gets it before its sub-objects are copied in.
    Object* copy = pFactory->CreateObject(group, 57);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetID(), 57u);
    ASSERT_EQ(copy->GetGroupAttributes()->GetSubObjectCount(), 2u);
    // The sub-object is a copy of the one numbered 11, but the source's ID is not carried over.
    EXPECT_EQ(copy->GetGroupAttributes()->GetSubObjectAt(0)->GetID(), 0u);
    copy->Release();
    EXPECT_EQ(pFactory->CreateObject(static_cast<Object*>(nullptr), 1u), nullptr);
}

std::vector<std::string>& Messages()
{
    // The log callback is a plain function pointer and cannot capture, so the messages go to a
    // static list. It outlives the test and has to be cleared before use.
    static std::vector<std::string> messages;
    return messages;
}

TEST_F(ObjectFactoryTest, ASecondRemovalOfAPooledObjectIsRefusedAndTheListsHold)
{
    Object* kept = pFactory->CreateObject(0u, 0u);
    Object* object = pFactory->CreateObject(0u, 0u);
    // RemoveObject is called directly, because a second Release would touch the freed slot itself,
    // which is poisoned under AddressSanitizer.
    ASSERT_TRUE(pFactory->RemoveObject(object));
    oRecorder.Clear();
    EXPECT_FALSE(pFactory->RemoveObject(object));
    EXPECT_EQ(oRecorder.Names("error:"), (std::vector<std::string>{"error: An object of the pool was released twice"}));
    EXPECT_EQ(pFactory->GetUsedCount(), 1u);
    // The free list still hands the slot out once, then the next one.
    Object* again = pFactory->CreateObject(0u, 0u);
    // Had the second removal linked the slot in again, this call would return the same address as
    // the one before.
    Object* next = pFactory->CreateObject(0u, 0u);
    EXPECT_EQ(again, object);
    EXPECT_NE(next, object);
    EXPECT_NE(next, kept);
    for (Object* live : {kept, again, next})
        live->Release();
    EXPECT_EQ(pFactory->GetUsedCount(), 0u);
}

#if defined(__SANITIZE_ADDRESS__)
#define QUARRION_TEST_POOL_POISONING 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang answers through __has_feature. The check is nested because a preprocessor without that
// macro could not parse the call in the same condition.
#define QUARRION_TEST_POOL_POISONING 1
#endif
#endif

TEST_F(ObjectFactoryTest, AddressSanitizerCatchesADoubleReleaseOfAPooledObject)
{
#if defined(QUARRION_TEST_POOL_POISONING)
    // This style runs the test anew in the child process instead of going on from a bare fork,
    // which is unreliable with threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Object* object = pFactory->CreateObject(0u, 0u);
    object->Release();
    EXPECT_DEATH(object->Release(), "use-after-poison");
#else
    GTEST_SKIP() << "needs AddressSanitizer";
#endif
}

TEST_F(ObjectFactoryTest, DumpListsTheLivePoolObjects)
{
    Messages().clear();
    Log::SetMessageCallback([](int, const char* text) { Messages().push_back(text); });
    pFactory->DumpContent();
    Object* object = Make();
    object->AddRef();
    pFactory->DumpContent();
    object->Release();
    // The callback is taken off before the comparison, so later log output cannot reach the list.
    Log::SetMessageCallback(nullptr);
    const std::vector<std::string> expected = {
        "========================", "Dumping Object Factory :", "========================", "0 Objects :",
        "========================", "========================", "Dumping Object Factory :", "========================",
        "1 Objects :",              "    -> '' (2)",            "========================",
    };
    EXPECT_EQ(Messages(), expected);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
