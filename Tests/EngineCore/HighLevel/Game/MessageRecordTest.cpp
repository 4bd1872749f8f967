// The bytes of AI message records, written out by hand from the record layout: the
// size field, type, target, model name, argument count and tagged arguments.
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "MessageTestSupport.h"

#include <functional>

namespace Quarrion::EngineCore::Tests
{
namespace
{

// Scene ID of "Level": the CRC-32 of its name, 0x5B2BE317.
constexpr uint8_t kLevel[] = {0x17, 0xE3, 0x2B, 0x5B};

// Adds a scene and an actor whose IDs are known in advance, because the expected bytes below spell
// both out.
class MessageRecords : public MessageFixture
{
protected:
    void SetUp() override
    {
        MessageFixture::SetUp();
        pGame->AddReferencedScene(String("Level"), 0);
        pLevel = pGame->GetReferencedScene(Crc32::Compute("Level"));
        ASSERT_NE(pLevel, nullptr);
        pActor = NewActor({});
        // Runtime IDs depend on how many objects were created before. If the base fixture creates
        // more or fewer, this stops the tests here instead of letting every object record fail to
        // match; in the tables the ID reads 08 00 00 80, low byte first.
        ASSERT_EQ(pActor->GetID(), 0x80000008u);
    }

    Scene* pLevel = nullptr;
    Object* pActor = nullptr;
};

// The targets differ in length: an object is a scene ID and an object ID (8 bytes), a user or a
// scene just one ID (4 bytes). For the object event that makes 1 for the type, 8 for the target, 9
// for the model name, 1 for the count and 11 for the name argument: 30, or 0x1E, without the 2
// bytes of the size field.
TEST_F(MessageRecords, RecordsOfEveryTypeMatchTheLayout)
{
    struct Case
    {
        const char* pWhat;
        std::function<bool()> fSend;
        Bytes oExpected;
    };
    // Text lengths include the NUL, so "Hero" is stored with length 5 and "onHit" with 6. The
    // number 3.0f has the bits 0x40400000 and appears as 00 00 40 40.
    const Case cases[] = {
        {"object event",
         [&] { return SendEvent(pActor, MessageManager::kAIMessageTypeObjectEvent, "onHit"); },
         {0x1E, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x80, 0x05, 0x00, 0x00, 0x00, 'H', 'e',
          'r',  'o',  0x00, 0x01, 0x09, 0x06, 0x00, 0x00, 0x00, 'o', 'n', 'H', 'i', 't', 0x00}},
        {"object state change",
         [&] { return SendEvent(pActor, MessageManager::kAIMessageTypeObjectState, "Idle"); },
         {0x1D, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x80, 0x05, 0x00, 0x00, 0x00, 'H',
          'e',  'r',  'o',  0x00, 0x01, 0x09, 0x05, 0x00, 0x00, 0x00, 'I',  'd',  'l',  'e',  0x00}},
        {"object variable setting",
         [&] {
             pManager->PushMessageArgument("score");
             pManager->PushMessageArgument(3.0f);
             return pManager->SendAIMessage(pActor, "Hero", MessageManager::kAIMessageTypeObjectVariable);
         },
         {0x23, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x80, 0x05, 0x00,
          0x00, 0x00, 'H',  'e',  'r',  'o',  0x00, 0x02, 0x09, 0x06, 0x00, 0x00, 0x00,
          's',  'c',  'o',  'r',  'e',  0x00, 0x08, 0x00, 0x00, 0x40, 0x40}},
        {"user event",
         [&] { return SendEvent(pPlayer, MessageManager::kAIMessageTypeUserEvent, "onHit"); },
         {0x1A, 0x00, 0x11, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 'H', 'e', 'r',
          'o',  0x00, 0x01, 0x09, 0x06, 0x00, 0x00, 0x00, 'o',  'n',  'H',  'i', 't', 0x00}},
        {"user state change",
         [&] { return SendEvent(pPlayer, MessageManager::kAIMessageTypeUserState, "Idle"); },
         {0x19, 0x00, 0x12, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 'H', 'e',
          'r',  'o',  0x00, 0x01, 0x09, 0x05, 0x00, 0x00, 0x00, 'I',  'd',  'l', 'e', 0x00}},
        {"user variable setting",
         [&] {
             pManager->PushMessageArgument("score");
             pManager->PushMessageArgument(true);
             return pManager->SendAIMessage(pPlayer, "Hero", MessageManager::kAIMessageTypeUserVariable);
         },
         {0x1C, 0x00, 0x14, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 'H', 'e', 'r', 'o',
          0x00, 0x02, 0x09, 0x06, 0x00, 0x00, 0x00, 's',  'c',  'o',  'r',  'e', 0x00, 0x01, 0x01}},
        {"scene event",
         [&] { return SendEvent(pLevel, MessageManager::kAIMessageTypeSceneEvent, "onHit"); },
         {0x1A, 0x00, 0x22, kLevel[0], kLevel[1], kLevel[2], kLevel[3], 0x05, 0x00, 0x00, 0x00, 'H', 'e', 'r',
          'o',  0x00, 0x01, 0x09,      0x06,      0x00,      0x00,      0x00, 'o',  'n',  'H',  'i', 't', 0x00}},
    };
    for (const Case& c : cases)
    {
        // Empties the queue, so that Queue() holds the record of this case alone.
        pManager->Reset();
        EXPECT_TRUE(c.fSend()) << c.pWhat;
        EXPECT_EQ(Queue(), c.oExpected) << c.pWhat;
        EXPECT_EQ(pManager->GetArgumentCount(), 0u) << c.pWhat;
    }
}

TEST_F(MessageRecords, PushedArgumentsCarryTheirTagsAndObjectsTheirIdentity)
{
    // Created right after pActor, so it has the next ID, 0x80000009. An object created before it
    // in this test would change the expected bytes.
    Object* inLevel = NewActor({});
    // Being in a scene is what gives the object a scene ID in its reference; pActor is in none and
    // is written with 0.
    ASSERT_TRUE(pLevel->AddObject(inLevel));

    pManager->PushMessageArgument("onHit");
    pManager->PushMessageArgument(true);
    pManager->PushMessageArgument(false);
    pManager->PushMessageArgument(2.5f);
    pManager->PushMessageArgument("ab");
    pManager->PushMessageArgument(pActor);
    // The cast selects the overload for objects, as a bare nullptr does not say which kind of
    // pointer is meant.
    pManager->PushMessageArgument(static_cast<const Object*>(nullptr));
    pManager->PushMessageArgument(inLevel);
    ASSERT_TRUE(pManager->SendAIMessage(pPlayer, "Hero", MessageManager::kAIMessageTypeUserEvent));

    // The count 0x08 includes the name. The size 0x46 is 70: 15 bytes up to the count, 11 for the
    // name, 4 for the two booleans, 5 for the number, 8 for the text and 3 times 9 for the
    // objects.
    const Bytes expected = {
        0x46, 0x00, 0x11, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 'H', 'e', 'r', 'o', 0x00, 0x08,
        // the name
        0x09, 0x06, 0x00, 0x00, 0x00, 'o', 'n', 'H', 'i', 't', 0x00,
        // booleans
        0x01, 0x01, 0x01, 0x00,
        // a number
        0x08, 0x00, 0x00, 0x20, 0x40,
        // a text
        0x09, 0x03, 0x00, 0x00, 0x00, 'a', 'b', 0x00,
        // objects: scene ID (0 for none), then object ID; the empty reference
        0x0A, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x80,
        0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x0A, kLevel[0], kLevel[1], kLevel[2], kLevel[3], 0x09, 0x00, 0x00, 0x80};
    EXPECT_EQ(Queue(), expected);
}

// Builds the same message twice, once sent and once posted, and uses the sent bytes as the
// expectation for the posted ones.
TEST_F(MessageRecords, PostedRecordIsTheSameRecordBehindItsDelay)
{
    ASSERT_TRUE(SendEvent(pPlayer, MessageManager::kAIMessageTypeUserEvent, "onHit"));
    Bytes record = Queue();
    // The sent record is copied first, then dropped, so that the queue can be checked to stay
    // empty after posting.
    pManager->Reset();

    pManager->PushMessageArgument("onHit");
    ASSERT_TRUE(pManager->PostAIMessage(pPlayer, "Hero", MessageManager::kAIMessageTypeUserEvent, 0.5f));

    // 0.5f has the bits 0x3F000000, written low byte first. The record follows with its own size
    // field, which does not count the delay.
    Bytes expected = {0x00, 0x00, 0x00, 0x3F};
    expected.insert(expected.end(), record.begin(), record.end());
    EXPECT_EQ(Pending(), expected);
    EXPECT_TRUE(Queue().empty());
}

TEST_F(MessageRecords, EveryTagDecodesFromRecordsBuiltElsewhere)
{
    // Two user events: the second's last argument has tag 0, so its slot keeps what
    // the first message put there.
    RecordWriter writer;
    // The order matters: the record ending in a text has to come first, so that the slot holds
    // "kept" when the second record leaves it alone.
    for (uint8_t lastTag : {MessageManager::kArgumentString, MessageManager::kArgumentNone})
    {
        // The count of 12 is the name and eleven arguments, the one with the changing tag
        // included; the handler receives the eleven.
        writer.Begin(MessageManager::kAIMessageTypeUserEvent).U32(0).Text("Hero").U8(12);
        writer.U8(MessageManager::kArgumentString).Text("onHit");
        writer.U8(MessageManager::kArgumentInt8).U8(static_cast<uint8_t>(-5));
        writer.U8(MessageManager::kArgumentUInt8).U8(200);
        writer.U8(MessageManager::kArgumentInt16).U16(static_cast<uint16_t>(-300));
        writer.U8(MessageManager::kArgumentUInt16).U16(60000);
        writer.U8(MessageManager::kArgumentInt32).U32(static_cast<uint32_t>(-70000));
        writer.U8(MessageManager::kArgumentUInt32).U32(4000000000u);
        writer.U8(MessageManager::kArgumentFloat).F32(0.25f);
        writer.U8(MessageManager::kArgumentString).Text("x");
        // No object has scene ID 7 and object ID 9 here, so the handler gets nil for it.
        writer.U8(MessageManager::kArgumentObject).U32(7).U32(9);
        // Any value but 0 counts as true; 2 checks that more than 1 is accepted.
        writer.U8(MessageManager::kArgumentBoolean).U8(2);
        writer.U8(lastTag);
        if (lastTag == MessageManager::kArgumentString)
            writer.Text("kept");
        writer.End();
    }
    CommandBuffer records;
    FillCommandBuffer(records, writer.aBytes);
    // Both records go in with one call and are framed by their own size fields.
    ASSERT_TRUE(pManager->SendAIMessageBuffer(MessageManager::kAIMessageTypeUserEvent, &records));

    Frame();

    ASSERT_EQ(oCalls.aCalls.size(), 2u);
    // All number tags, whole or fractional, signed or not, arrive as the same kind of number, and
    // the signed ones keep their sign. 4000000000 is above the signed 32-bit range and still comes
    // out positive.
    const std::vector<std::string> expected = {"number:-5",    "number:200",  "number:-300",  "number:60000",
                                               "number:-70000", "number:4e+09", "number:0.25", "string:x",
                                               "nil",          "boolean:true", "string:kept"};
    EXPECT_EQ(oCalls.aCalls[0].aArguments, expected);
    EXPECT_EQ(oCalls.aCalls[1].aArguments, expected);
    EXPECT_EQ(oCalls.aCalls[0].sName, "onHit");
}

// A user event to user 0's "Hero" with the name and one number, as bytes; edit lets a
// case change the writer's output before the record is closed.
Bytes ReceivedEvent(const std::function<void(RecordWriter&)>& edit = {}, uint8_t type = 17, uint8_t count = 2)
{
    RecordWriter writer;
    writer.Begin(type).U32(0).Text("Hero").U8(count);
    writer.U8(MessageManager::kArgumentString).Text("onHit");
    writer.U8(MessageManager::kArgumentFloat).F32(1.0f);
    // Bytes added by edit come behind the number and do not change the count, so a case that
    // appends a whole argument passes a count of 3 as well.
    if (edit)
        edit(writer);
    // Closing comes after edit, so that added bytes are covered by the size field and belong to
    // the record.
    writer.End();
    return writer.aBytes;
}

Bytes Concat(const Bytes& a, const Bytes& b)
{
    Bytes all = a;
    all.insert(all.end(), b.begin(), b.end());
    return all;
}

// Offsets in ReceivedEvent's record: size 0, type 2, user 3, model length 7, model 11,
// count 16, name tag 17, name length 18, name 22, number tag 28, number 29; 33 bytes.
Bytes Patched(Bytes bytes, size_t offset, std::initializer_list<uint8_t> values)
{
    // Works on a copy, so good can be patched again for each case. Nothing is inserted: the values
    // overwrite bytes, and offset plus their number must stay within the record. For example,
    // {0xFF, 0xFF} at offset 7 turns the model length 5 into 65535.
    for (uint8_t value : values)
        bytes[offset++] = value;
    return bytes;
}

TEST_F(MessageRecords, RecordsFromElsewhereAreCheckedAndDroppedOneByOne)
{
    const Bytes good = ReceivedEvent();
    // The offsets used with Patched hold only for a record of this length and layout.
    ASSERT_EQ(good.size(), 33u);
    const std::string longName(255, 'n');
    struct Case
    {
        const char* pWhat;
        Bytes oBytes;
        bool bAccepted;
        // Records dropped from a refused buffer (one warning tells the first of them).
        size_t iDropped = 1;
    };
    // The size field of good is 31, its 33 bytes less the field itself. A 32 asks for a byte that
    // is not there, a 30 ends the record one byte early. Offset 15 is the NUL of "Hero", 12 its
    // second letter, and tag 11 is one above the tag for objects.
    const Case cases[] = {
        {"one record", good, true},
        {"two records", Concat(good, good), true},
        {"nothing", {}, true},
        {"variable setting", ReceivedEvent({}, MessageManager::kAIMessageTypeUserVariable), true},
        {"truncated size field", {0x05}, false},
        {"size past the end", Patched(good, 0, {32}), false},
        // The size field frames a record of 32 bytes; the byte left over is one more.
        {"size short of the content", Patched(good, 0, {30}), false, 2},
        {"a byte left over inside the record", ReceivedEvent([](RecordWriter& w) { w.U8(0); }), false},
        {"unknown type", Patched(good, 2, {3}), false},
        {"model name without its NUL", Patched(good, 15, {'!'}), false},
        {"model name with a NUL inside", Patched(good, 12, {0}), false},
        {"model name longer than the record", Patched(good, 7, {0xFF, 0xFF}), false},
        {"no arguments", Patched(good, 16, {0}), false},
        {"name is not a text", Patched(good, 17, {MessageManager::kArgumentFloat}), false},
        {"more arguments than there are", Patched(good, 16, {3}), false},
        {"unknown argument tag", Patched(good, 28, {11}), false},
        {"text argument past the record",
         ReceivedEvent([](RecordWriter& w) { w.U8(MessageManager::kArgumentString).U32(100).U8('a'); }, 17, 3), false},
        {"text argument without its NUL",
         ReceivedEvent([](RecordWriter& w) { w.U8(MessageManager::kArgumentString).U32(1).U8('a'); }, 17, 3), false},
        {"name of 255 characters",
         [&] {
             RecordWriter w;
             // 255 characters and a NUL are one byte more than a name may have, although the
             // record itself is well formed.
             w.Begin(17).U32(0).Text("Hero").U8(1).U8(MessageManager::kArgumentString).Text(longName).End();
             return w.aBytes;
         }(),
         false},
        {"variable setting without its value", ReceivedEvent({}, MessageManager::kAIMessageTypeUserVariable, 1),
         false},
    };
    for (const Case& c : cases)
    {
        // Reset comes before Clear because a reset can log a warning of its own, about drops not
        // reported yet, and that must not count for this case.
        pManager->Reset();
        oRecorder.Clear();
        CommandBuffer records;
        FillCommandBuffer(records, c.oBytes);
        DropLog drops;
        // The type passed here does not limit the records: a variable setting is accepted in a
        // call for user events, since each record carries its own type. With drops given, refused
        // records are counted there.
        EXPECT_EQ(pManager->SendAIMessageBuffer(MessageManager::kAIMessageTypeUserEvent, &records, &drops), c.bAccepted)
            << c.pWhat;
        // Accepted records are queued byte for byte, without being rebuilt.
        EXPECT_EQ(Queue(), c.bAccepted ? c.oBytes : Bytes{}) << c.pWhat;
        EXPECT_EQ(drops.GetTotal(), c.bAccepted ? 0u : c.iDropped) << c.pWhat;
        EXPECT_EQ(oRecorder.Names("warning:").size(), c.bAccepted ? 0u : 1u) << c.pWhat;
    }

    // Mixed buffers, as a client receives them when the host relays several senders in
    // one frame: each bad record is dropped and counted, every good one stays, in order.
    // A size field that runs past the buffer leaves nothing after it to frame. The
    // manager's own log tells the first drop in full, and the rest when it is reset.
    const Bytes other = ReceivedEvent([](RecordWriter& w) { w.U8(MessageManager::kArgumentNone); }, 17, 3);
    // Only the model name is wrong here and the size field is intact, so the record can be skipped
    // and the next one found.
    const Bytes nameRunsPast = Patched(good, 7, {0xFF, 0xFF});
    const Bytes unknownType = Patched(good, 2, {99});
    struct Mixed
    {
        const char* pWhat;
        std::vector<Bytes> aRecords;
        Bytes oQueued;
        size_t iDropped;
    };
    // In the third case the six records hold three bad ones, and the queue keeps good, other and
    // good. In the fourth, the size 0xFF claims 255 bytes where 31 are left, which ends the
    // reading after two good records.
    const Mixed mixed[] = {
        {"good then bad", {good, unknownType}, good, 1},
        {"bad then good", {unknownType, good}, good, 1},
        {"bad records between good ones", {good, nameRunsPast, other, nameRunsPast, unknownType, good},
         Concat(Concat(good, other), good), 3},
        {"size past the end after good ones", {good, other, Patched(good, 0, {0xFF, 0x00})}, Concat(good, other), 1},
        {"truncated size field at the end", {other, {0x05}}, other, 1},
    };
    for (const Mixed& c : mixed)
    {
        pManager->Reset();
        oRecorder.Clear();
        Bytes all;
        for (const Bytes& record : c.aRecords)
            all = Concat(all, record);
        CommandBuffer records;
        FillCommandBuffer(records, all);
        // The result is false as soon as one record was dropped, even though the good ones have
        // been queued. False therefore does not mean that nothing will be delivered.
        EXPECT_FALSE(pManager->SendAIMessageBuffer(MessageManager::kAIMessageTypeUserEvent, &records)) << c.pWhat;
        EXPECT_EQ(Queue(), c.oQueued) << c.pWhat;
        // However many records were dropped, only the first has been reported up to here.
        EXPECT_EQ(oRecorder.Names("warning:").size(), 1u) << c.pWhat;
        // This second reset is part of the test: it makes the manager report the drops it has only
        // counted. The queue had to be compared before, as the reset empties it.
        pManager->Reset();
        const std::string rest = " more (" + std::to_string(c.iDropped) + " in all)";
        // A single drop was already told in full, so the reset adds nothing. With three drops a
        // second warning follows, containing " more (3 in all)".
        EXPECT_EQ(oRecorder.Names("warning:").size(), c.iDropped > 1 ? 2u : 1u) << c.pWhat;
        if (c.iDropped > 1)
        {
            EXPECT_NE(oRecorder.Names("warning:").back().find(rest), std::string::npos)
                << c.pWhat << ": " << oRecorder.Names("warning:").back();
        }
    }
    // A missing buffer is refused, unlike an empty one, which the case "nothing" above accepts.
    EXPECT_FALSE(pManager->SendAIMessageBuffer(MessageManager::kAIMessageTypeUserEvent, nullptr));

    // What was accepted is delivered.
    pManager->Reset();
    CommandBuffer records;
    FillCommandBuffer(records, Concat(good, good));
    ASSERT_TRUE(pManager->SendAIMessageBuffer(MessageManager::kAIMessageTypeUserEvent, &records));
    Frame();
    // Two identical records give two calls; repeated records are not merged.
    ASSERT_EQ(oCalls.aCalls.size(), 2u);
    EXPECT_EQ(oCalls.aCalls[1].aArguments, (std::vector<std::string>{"number:1"}));
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
