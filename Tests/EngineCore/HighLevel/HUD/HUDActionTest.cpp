/*
 * Tests the byte code of HUD actions: writing commands, reading arguments back, resolving pointers
 * and run-time values, starting and stopping calls, and computing easing factors. A command is an
 * opcode byte, tagged arguments and an 0xFF end byte; the builder writes it and the readers
 * consume it from a cursor. The fixture takes the HUD tree of the message fixture's player and
 * creates a fresh action in it, so pointers resolve against that tree and the running game. Reads
 * advance the cursor, so tests rewind it or reload the code between checks. The easing tests need
 * no tree and compare against a Python model.
 */
#include "EngineCore/HighLevel/HUD/HUDAction.h"

#include "../Game/MessageTestSupport.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTimer.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "Support/ByteVectors.h"
#include "Support/TemporaryFolder.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using Quarrion::Tests::Bytes;
using Quarrion::Tests::Concat;
using Quarrion::Tests::F32;
using Quarrion::Tests::U64;

// An action of the current player's HUD tree in a running game (the message fixture's).
class HUDActionTest : public MessageFixture
{
protected:
    void SetUp() override
    {
        // The base SetUp must run first because pPlayer is used right after it. If an ASSERT here
        // fails, GoogleTest skips the test body, so the tests can use pTree and pAction without
        // checking them.
        MessageFixture::SetUp();
        pTree = pPlayer->GetHUDTree();
        ASSERT_NE(pTree, nullptr);
        pAction = pTree->CreateAction("act");
        ASSERT_NE(pAction, nullptr);
    }

    // Returns a copy, so a snapshot taken before a push can still be compared after the action's
    // own buffer has changed.
    Bytes Code() const { return Bytes(pAction->GetData(), pAction->GetData() + pAction->GetDataSize()); }
    // Replaces the action's code with these bytes, the cursor at 0.
    void SetCode(const Bytes& bytes)
    {
        // Filling the buffer directly bypasses BeginCommand and the push methods, which lets tests
        // load code the builder would not produce, such as a float cut off after two bytes.
        pAction->Empty();
        pAction->GetBuffer().AddData(uint32_t(bytes.size()), bytes.data());
    }
    // Keeps the recorded events whose name starts with the nine characters "message: " and turns
    // each into its text plus " @" and the log category, so one string comparison checks both.
    std::vector<std::string> Messages() const
    {
        std::vector<std::string> messages;
        for (const auto& event : oRecorder.aEvents)
            if (event.sName.rfind("message: ", 0) == 0)
                messages.push_back(event.sName.substr(9) + " @" + std::to_string(event.iLogCategory));
        return messages;
    }

    HUDTree* pTree = nullptr;
    HUDAction* pAction = nullptr;
};

TEST_F(HUDActionTest, BuilderWritesTheByteFormat)
{
    HUDElement* label = pTree->CreateElement(HUDElement::kComponentTypeLabel, "label");
    ASSERT_NE(label, nullptr);
    float x = 50.0f, y = 25.0f;
    // Numbers are pushed as the raw bits of a float, not as an integer value: 50.0f goes in as
    // 0x42480000. A plain cast to uint32_t would pass 50, which as float bits is a tiny value near
    // zero.
    uint32_t xBits, yBits;
    std::memcpy(&xBits, &x, 4);
    std::memcpy(&yBits, &y, 4);
    EXPECT_TRUE(pAction->BeginCommand(HUDAction::kCommandTypeSetPosition));
    EXPECT_TRUE(pAction->PushCommandArgument(label));
    EXPECT_TRUE(pAction->PushCommandArgument(HUDAction::kArgumentTypeNumber, xBits));
    EXPECT_TRUE(pAction->PushCommandArgument(HUDAction::kArgumentTypeNumber, yBits));
    EXPECT_TRUE(pAction->EndCommand());
    EXPECT_TRUE(pAction->CheckValidity());
    // The pointer takes ten bytes (tag, kind, 64-bit key) and each number five (tag, float), so
    // with the opcode and end byte the command is 22 bytes long. The key comes from the tree; no
    // memory address is stored.
    Bytes expected = Concat({{7, 0x0A, HUDAction::kPointerKindElement}, U64(pTree->GetIdentityKey(label)),
                             {0x08}, F32(50.0f), {0x08}, F32(25.0f), {0xFF}});
    EXPECT_EQ(Code(), expected);

    // An empty string, a boolean of 5, a run-time value, an unknown type (nothing) and
    // null pointers of each kind.
    pAction->Empty();
    EXPECT_TRUE(pAction->BeginCommand(HUDAction::kCommandTypeCallAction));
    EXPECT_TRUE(pAction->PushCommandArgument(HUDAction::kArgumentTypeString, ""));
    EXPECT_TRUE(pAction->PushCommandArgument(HUDAction::kArgumentTypeBoolean, 5u));
    EXPECT_TRUE(pAction->PushCommandRuntimeArgument(HUDAction::kRuntimeValueRegister2));
    EXPECT_TRUE(pAction->PushCommandArgument(static_cast<HUDAction::ArgumentType>(9), 1234u));
    EXPECT_TRUE(pAction->PushCommandArgument(static_cast<const HUDTimer*>(nullptr)));
    EXPECT_TRUE(pAction->EndCommand());
    // The empty string still has length 1 because the length counts the NUL. The boolean 5 is
    // stored as 1, register 2 is run-time value 16, and type 9 leaves no bytes between that 16 and
    // the next tag. The null timer is written with kind 0 and key 0, so its static type is lost.
    expected = Concat({{2, 0x09, 1, 0, 0, 0, 0, 0x01, 0x01, 0x0B, 16, 0x0A, 0}, U64(0), {0xFF}});
    EXPECT_EQ(Code(), expected);
}

// An action accepts arguments only between BeginCommand and EndCommand. Outside that span a push
// must return false, leave the code unchanged, log one message and not open a command as a side
// effect.
TEST_F(HUDActionTest, PushesWhileLockedAreRefusedAndLogged)
{
    struct Push
    {
        const char* sName;
        bool (*fPush)(HUDAction&);
    };
    // One entry for each way of pushing: raw 32-bit value, string, run-time value and object
    // pointer. The lambdas capture nothing, so they convert to plain function pointers.
    const Push pushes[] = {
        {"boolean", [](HUDAction& a) { return a.PushCommandArgument(HUDAction::kArgumentTypeBoolean, 1u); }},
        {"string", [](HUDAction& a) { return a.PushCommandArgument(HUDAction::kArgumentTypeString, "x"); }},
        {"runtime", [](HUDAction& a) { return a.PushCommandRuntimeArgument(HUDAction::kRuntimeValueCurrentUser); }},
        {"pointer", [](HUDAction& a) { return a.PushCommandArgument(static_cast<const HUDElement*>(nullptr)); }},
    };
    for (bool afterEnd : {false, true})
        for (const Push& push : pushes)
        {
            SCOPED_TRACE(std::string(push.sName) + (afterEnd ? " after EndCommand" : " before BeginCommand"));
            pAction->Empty();
            if (afterEnd)
            {
                pAction->BeginCommand(HUDAction::kCommandTypeSleep);
                pAction->EndCommand();
            }
            Bytes before = Code();
            // Drops events recorded by earlier rounds, so the message list below holds only what
            // the refused push logs.
            oRecorder.Clear();
            EXPECT_FALSE(push.fPush(*pAction));
            EXPECT_EQ(Code(), before);
            EXPECT_EQ(Messages(), std::vector<std::string>{"HUD : Trying to push an argument into a locked action... @5"});
            EXPECT_FALSE(pAction->IsCommandOpen());
            // The same push now has to succeed, which shows that the lock caused the refusal and
            // not the argument itself.
            pAction->BeginCommand(HUDAction::kCommandTypeSleep);
            EXPECT_TRUE(push.fPush(*pAction));
            pAction->EndCommand();
        }
}

// Runs the number, boolean, string and pointer readers over the same bytes. A reader that cannot
// convert the value returns 0, false or null, but still has to step over the whole argument.
TEST_F(HUDActionTest, ReadersConvertEveryTag)
{
    HUDElement* button = pTree->CreateElement(HUDElement::kComponentTypeButton, "b");
    ASSERT_NE(button, nullptr);
    const uint64_t buttonKey = pTree->GetIdentityKey(button);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* sName;
        Bytes oBytes;
        // This field and the next three are the expected results of the number, boolean, string
        // and pointer readers; eKind is what the peek reports before any of them runs.
        float fNumber;
        bool bBoolean;
        const char* sString;
        HUDAction::PointerKind ePointer;
        HUDAction::ArgumentKind eKind;
    };
    // Multi-byte values are little-endian: the bytes 00 80 form 0x8000, which is -32768 as s16 and
    // 32768 as u16. Truth depends on the tag: an integer is true when it is not zero, so the s8 -1
    // is true, while a float is true only above zero, so -1.0 is false. The peeked kind follows
    // the tag even when the value behind it is cut off.
    const Case cases[] = {
        {"none", {0x00}, 0, false, nullptr, HUDAction::kPointerKindNone, HUDAction::kArgumentKindNone},
        {"boolean", {0x01, 5}, 5, true, nullptr, HUDAction::kPointerKindNone, HUDAction::kArgumentKindBoolean},
        {"s8", {0x02, 0xFF}, -1, true, nullptr, HUDAction::kPointerKindNone, HUDAction::kArgumentKindNumber},
        {"u8", {0x03, 0xFF}, 255, true, nullptr, HUDAction::kPointerKindNone, HUDAction::kArgumentKindNumber},
        {"s16", {0x04, 0x00, 0x80}, -32768, true, nullptr, HUDAction::kPointerKindNone,
         HUDAction::kArgumentKindNumber},
        {"u16", {0x05, 0x00, 0x80}, 32768, true, nullptr, HUDAction::kPointerKindNone,
         HUDAction::kArgumentKindNumber},
        {"s32", {0x06, 0xFE, 0xFF, 0xFF, 0xFF}, -2, true, nullptr, HUDAction::kPointerKindNone,
         HUDAction::kArgumentKindNumber},
        // 2^24 + 1 loses its low bit as a float.
        {"u32", {0x07, 0x01, 0x00, 0x00, 0x01}, 16777216.0f, true, nullptr, HUDAction::kPointerKindNone,
         HUDAction::kArgumentKindNumber},
        {"u32 zero", {0x07, 0, 0, 0, 0}, 0, false, nullptr, HUDAction::kPointerKindNone,
         HUDAction::kArgumentKindNumber},
        {"float -1", Concat({{0x08}, F32(-1.0f)}), -1, false, nullptr, HUDAction::kPointerKindNone,
         HUDAction::kArgumentKindNumber},
        {"float 0.5", Concat({{0x08}, F32(0.5f)}), 0.5f, true, nullptr, HUDAction::kPointerKindNone,
         HUDAction::kArgumentKindNumber},
        {"string", {0x09, 3, 0, 0, 0, 'a', 'b', 0}, 0, false, "ab", HUDAction::kPointerKindCharacters,
         HUDAction::kArgumentKindString},
        // A pointer never reads as characters.
        {"pointer", Concat({{0x0A, HUDAction::kPointerKindElement}, U64(buttonKey)}), 0, false, nullptr,
         HUDAction::kPointerKindElement, HUDAction::kArgumentKindPointer},
        {"unknown pointer kind", Concat({{0x0A, 9}, U64(buttonKey)}), 0, false, nullptr,
         HUDAction::kPointerKindNone, HUDAction::kArgumentKindPointer},
        {"other tag", {0x0C}, 0, false, nullptr, HUDAction::kPointerKindNone, HUDAction::kArgumentKindNone},
        // Values that do not fit in the data read as nothing.
        {"truncated float", {0x08, 0x00, 0x00}, 0, false, nullptr, HUDAction::kPointerKindNone,
         HUDAction::kArgumentKindNumber},
        {"string past the data", {0x09, 9, 0, 0, 0, 'a', 0}, 0, false, nullptr, HUDAction::kPointerKindNone,
         HUDAction::kArgumentKindString},
        {"string without its NUL", {0x09, 2, 0, 0, 0, 'a', 'b'}, 0, false, nullptr, HUDAction::kPointerKindNone,
         HUDAction::kArgumentKindString},
        {"string of length 0", {0x09, 0, 0, 0, 0}, 0, false, nullptr, HUDAction::kPointerKindNone,
         HUDAction::kArgumentKindString},
        {"truncated pointer", {0x0A, 1, 2}, 0, false, nullptr, HUDAction::kPointerKindNone,
         HUDAction::kArgumentKindPointer},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sName);
        SetCode(c.oBytes);
        // Peeking must not move the cursor; the number read that follows relies on still starting
        // at 0.
        EXPECT_EQ(pAction->PeekCommandArgumentKind(), c.eKind);
        EXPECT_EQ(pAction->CommandRead_Number(), c.fNumber);
        // Each reader has to end exactly behind the argument, even when it yields nothing.
        // Otherwise the next read would take leftover value bytes for a tag.
        EXPECT_EQ(pAction->GetCursor(), c.oBytes.size());
        pAction->SetCursor(0);
        EXPECT_EQ(pAction->CommandRead_Boolean(), c.bBoolean);
        EXPECT_EQ(pAction->GetCursor(), c.oBytes.size());
        pAction->SetCursor(0);
        const char* text = pAction->CommandRead_String();
        // The characters begin after the tag byte and the four length bytes, hence the offset of
        // 5. As the result points into the action's buffer, it must not be used once the code has
        // been replaced.
        if (c.sString)
        {
            ASSERT_NE(text, nullptr);
            EXPECT_STREQ(text, c.sString);
            // Handed out in place.
            EXPECT_EQ(text, reinterpret_cast<const char*>(pAction->GetData()) + 5);
        }
        else
            EXPECT_EQ(text, nullptr);
        EXPECT_EQ(pAction->GetCursor(), c.oBytes.size());
        pAction->SetCursor(0);
        HUDAction::Pointer pointer = pAction->CommandRead_Pointer();
        EXPECT_EQ(pointer.eKind, c.ePointer);
        EXPECT_EQ(pointer.pObject == nullptr, c.ePointer == HUDAction::kPointerKindNone);
        EXPECT_EQ(pAction->GetCursor(), c.oBytes.size());
        // Whatever was read, the next peek sees the end of the data.
        EXPECT_EQ(pAction->PeekCommandArgumentKind(), HUDAction::kArgumentKindEnd);
    }

    // The table only checks that a pointer is not null; this checks that the key leads back to the
    // very element it was made from.
    SetCode(Concat({{0x0A, HUDAction::kPointerKindElement}, U64(buttonKey)}));
    EXPECT_EQ(pAction->CommandRead_Pointer().GetElement(), button);

    // NaN is not zero, yet it must read as false because it is not greater than zero either.
    SetCode(Concat({{0x08}, F32(nan)}));
    EXPECT_FALSE(pAction->CommandRead_Boolean());

    // The end byte and an empty buffer end an argument list.
    SetCode({0xFF});
    EXPECT_EQ(pAction->PeekCommandArgumentKind(), HUDAction::kArgumentKindEnd);
    SetCode({});
    EXPECT_EQ(pAction->PeekCommandArgumentKind(), HUDAction::kArgumentKindEnd);
    EXPECT_EQ(pAction->CommandRead_Number(), 0.0f);
}

// A run-time argument is the tag 0x0B and an ID byte; its value is looked up when it is read. The
// IDs in the table cover the mouse and cursor positions, the call arguments (7 to 10), the
// registers (14 to 17) and IDs that yield nothing.
TEST_F(HUDActionTest, RuntimeValuesReadTheTreeTheUserAndTheSlots)
{
    // The button-down position is read multiplied by 1000, so 0.25 and -0.5 come back as 250 and
    // -500 for IDs 3 and 4. The cursor position, IDs 11 and 12, comes back unscaled.
    pTree->aMouseButtonDownPositions[0] = Vector2(0.25f, -0.5f);
    pTree->vCursorPosition = Vector2(0.75f, 0.125f);
    // Only three of the four call arguments are filled, so ID 10 has to report no value. Register
    // 0 is likewise left unset for ID 14.
    pAction->ClearCallArguments();
    ASSERT_TRUE(pAction->AddCallArgumentNumber(2.5f));
    ASSERT_TRUE(pAction->AddCallArgumentString("hi"));
    ASSERT_TRUE(pAction->AddCallArgumentBoolean(true));
    float seven = 7.0f;
    ASSERT_TRUE(pAction->GetRegister(1).Set(HUDAction::kArgumentTypeNumber, &seven, 4));
    // The size includes the terminating NUL: three characters and one more byte make 4.
    ASSERT_TRUE(pAction->GetRegister(2).Set(HUDAction::kArgumentTypeString, "reg", 4));
    ASSERT_TRUE(pAction->GetRegister(3).Set(HUDAction::kArgumentTypePointer, "12345678", 8));

    struct Case
    {
        uint8_t iID;
        float fNumber;
        bool bBoolean;
        const char* sString;
        HUDAction::ArgumentKind eKind;
    };
    // Run-time values are not converted between types, unlike values written in the code. The
    // number 250 of ID 3 reads as false, and the boolean true of ID 9 reads as the number 0.
    const Case cases[] = {
        {1, 0, false, nullptr, HUDAction::kArgumentKindNone},
        {2, 0, false, nullptr, HUDAction::kArgumentKindNone},
        {3, 250, false, nullptr, HUDAction::kArgumentKindNumber},
        {4, -500, false, nullptr, HUDAction::kArgumentKindNumber},
        {7, 2.5f, false, nullptr, HUDAction::kArgumentKindNumber},
        {8, 0, false, "hi", HUDAction::kArgumentKindString},
        {9, 0, true, nullptr, HUDAction::kArgumentKindBoolean},
        {10, 0, false, nullptr, HUDAction::kArgumentKindNone},
        {11, 0.75f, false, nullptr, HUDAction::kArgumentKindNumber},
        {12, 0.125f, false, nullptr, HUDAction::kArgumentKindNumber},
        {14, 0, false, nullptr, HUDAction::kArgumentKindNone},
        {15, 7, false, nullptr, HUDAction::kArgumentKindNumber},
        {16, 0, false, "reg", HUDAction::kArgumentKindString},
        // A pointer kept in a register yields nothing in any reader.
        {17, 0, false, nullptr, HUDAction::kArgumentKindPointer},
        {18, 0, false, nullptr, HUDAction::kArgumentKindNone},
        {0, 0, false, nullptr, HUDAction::kArgumentKindNone},
        {255, 0, false, nullptr, HUDAction::kArgumentKindNone},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(int(c.iID));
        SetCode({0x0B, c.iID});
        EXPECT_EQ(pAction->PeekCommandArgumentKind(), c.eKind);
        EXPECT_EQ(pAction->CommandRead_Number(), c.fNumber);
        pAction->SetCursor(0);
        EXPECT_EQ(pAction->CommandRead_Boolean(), c.bBoolean);
        pAction->SetCursor(0);
        const char* text = pAction->CommandRead_String();
        // Null is mapped to a marker text on both sides, because building a std::string from a
        // null pointer is undefined behaviour.
        EXPECT_EQ(text ? std::string(text) : std::string("(null)"), c.sString ? c.sString : "(null)");
        pAction->SetCursor(0);
        EXPECT_EQ(pAction->CommandRead_Pointer().pObject, nullptr);
        // Two bytes, tag and ID, are consumed even for IDs without a value such as 0, 18 and 255.
        EXPECT_EQ(pAction->GetCursor(), 2u);
    }

    // The user values, for the game's current user.
    SetCode({0x0B, HUDAction::kRuntimeValueCurrentUser});
    EXPECT_EQ(pAction->PeekCommandArgumentKind(), HUDAction::kArgumentKindPointer);
    EXPECT_EQ(pAction->CommandRead_Pointer().GetUser(), pGame->GetPlayer(pGame->GetCurrentPlayerID()));
    EXPECT_NE(pAction->EvalRuntime_Pointer(HUDAction::kRuntimeValueCurrentUser).GetUser(), nullptr);
    // The main object is set after the earlier reads and is found at once, as the lookup asks the
    // current user each time.
    Object* body = NewActor({});
    pPlayer->SetMainObject(body);
    EXPECT_EQ(pAction->EvalRuntime_Pointer(HUDAction::kRuntimeValueCurrentUserMainObject).GetObject(), body);
    EXPECT_EQ(pAction->EvalRuntime_Pointer(HUDAction::kRuntimeValueCurrentUserMainCamera).pObject,
              static_cast<void*>(pPlayer->GetMainCamera()));
    // Without a current game there is no user to look up, and the readers must return null instead
    // of failing. The game is put back right after these checks.
    oKernel.SetCurrentGame(nullptr);
    EXPECT_EQ(pAction->EvalRuntime_Pointer(HUDAction::kRuntimeValueCurrentUser).pObject, nullptr);
    EXPECT_EQ(pAction->EvalRuntime_Pointer(HUDAction::kRuntimeValueCurrentUserMainObject).pObject, nullptr);
    oKernel.SetCurrentGame(pGame);
    pPlayer->SetMainObject(nullptr);
}

// The code stores identities, not addresses, so an object that is gone reads as null instead of as
// a dangling pointer. The same unchanged code is read before and after the objects are destroyed.
TEST_F(HUDActionTest, PointersResolveOnlyWhileTheirObjectLives)
{
    HUDElement* label = pTree->CreateElement(HUDElement::kComponentTypeLabel, nullptr);
    HUDAction* other = pTree->CreateAction(nullptr);
    HUDTimer* timer = pTree->CreateTimer(nullptr);
    Object* object = NewActor({});
    // A second tree that the game does not know. Its element is pushed while it is alive, and the
    // tree is released before anything is read.
    HUDTree* foreignTree = new (kMemoryCategoryDefault, __FILE__, __LINE__) HUDTree();
    HUDElement* foreign = foreignTree->CreateElement(HUDElement::kComponentTypeLabel, nullptr);

    pAction->BeginCommand(HUDAction::kCommandTypeCallAction);
    pAction->PushCommandArgument(label);
    pAction->PushCommandArgument(other);
    pAction->PushCommandArgument(timer);
    pAction->PushCommandArgument(object);
    pAction->PushCommandArgument(pPlayer);
    pAction->PushCommandArgument(foreign);
    pAction->EndCommand();
    foreignTree->Release();

    // Starts at 1 to skip the opcode byte and reads until the peek meets the end byte that
    // EndCommand wrote. It rewinds itself, so it can be called again after each change.
    auto readAll = [&] {
        pAction->SetCursor(1);
        std::vector<void*> read;
        while (pAction->PeekCommandArgumentKind() != HUDAction::kArgumentKindEnd)
            read.push_back(pAction->CommandRead_Pointer().pObject);
        return read;
    };
    // The results follow the order of the pushes. The last one is null because the foreign element
    // cannot be found through this action's tree.
    EXPECT_EQ(readAll(), (std::vector<void*>{label, other, timer, object, pPlayer, nullptr}));

    pTree->DestroyElement(label);
    pTree->DestroyAction(other);
    pTree->DestroyTimer(timer);
    ASSERT_TRUE(pGame->DestroyRuntimeObject(object->GetID(), false, false));
    // Only the player is left alive, so only its entry still resolves. The destroyed ones keep
    // their place in the list, which shows that an unresolved pointer is still consumed in full.
    EXPECT_EQ(readAll(), (std::vector<void*>{nullptr, nullptr, nullptr, nullptr, pPlayer, nullptr}));
    // A component made later never takes a destroyed one's key.
    HUDElement* later = pTree->CreateElement(HUDElement::kComponentTypeLabel, nullptr);
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(readAll()[0], nullptr);
}

// An action has four call argument slots, filled in the order of the Add calls. The caller clears
// them before each new set, since adding continues after the last used slot.
TEST_F(HUDActionTest, CallArgumentsFollowTheCallersRule)
{
    EXPECT_TRUE(pAction->AddCallArgumentNumber(1.0f));
    EXPECT_TRUE(pAction->AddCallArgumentString("two"));
    EXPECT_TRUE(pAction->AddCallArgumentBoolean(true));
    EXPECT_TRUE(pAction->AddCallArgumentNumber(4.0f));
    // A fifth value is dropped; no slot outside the four is touched.
    EXPECT_FALSE(pAction->AddCallArgumentNumber(5.0f));
    EXPECT_EQ(pAction->GetCallArgumentCount(), 4u);

    // A second call with fewer values sees the later slots empty.
    pAction->ClearCallArguments();
    EXPECT_TRUE(pAction->AddCallArgumentString("again"));
    EXPECT_EQ(pAction->GetCallArgumentCount(), 1u);
    EXPECT_EQ(pAction->GetCallArgumentType(0), HUDAction::kArgumentTypeString);
    for (uint8_t i = 1; i < 4; ++i)
        EXPECT_EQ(pAction->GetCallArgumentType(i), HUDAction::kArgumentTypeNone) << int(i);
    // Slot 1 held "two" in the first round, so a leftover value would show up in the two checks of
    // that slot.
    EXPECT_STREQ(pAction->EvalRuntime_String(HUDAction::kRuntimeValueCallArgument0), "again");
    EXPECT_EQ(pAction->EvalRuntime_Number(HUDAction::kRuntimeValueCallArgument1), 0.0f);
    EXPECT_EQ(pAction->EvalRuntime_String(HUDAction::kRuntimeValueCallArgument1), nullptr);
}

// PrepareCall resets the progress of a call but not its arguments, and an action counts as running
// while it is in the running list of its tree.
TEST_F(HUDActionTest, PrepareCallRewindsAndRunningNeedsTheOwnersList)
{
    pAction->BeginCommand(HUDAction::kCommandTypeSleep);
    pAction->EndCommand();
    // Position 2 is the end of the code: the Sleep command here is only an opcode and an end byte.
    // The next lines also dirty the elapsed time and the started flag, so that each reset can be
    // seen.
    pAction->SetCursor(2);
    pAction->fElapsedTime = 0.3f;
    pAction->bCallStarted = true;
    ASSERT_TRUE(pAction->AddCallArgumentNumber(3.0f));
    pAction->PrepareCall();
    EXPECT_EQ(pAction->GetCursor(), 0u);
    EXPECT_EQ(pAction->fElapsedTime, 0.0f);
    EXPECT_FALSE(pAction->bCallStarted);
    // The argument has to survive, because callers add the arguments before the call is prepared.
    EXPECT_EQ(pAction->GetCallArgumentCount(), 1u);

    EXPECT_FALSE(pAction->IsRunning());
    ASSERT_TRUE(pTree->CallAction(pAction));
    EXPECT_TRUE(pAction->IsRunning());
    ASSERT_EQ(pTree->aRunningActions.GetCount(), 1u);
    EXPECT_EQ(pTree->aRunningActions[0], pAction);
    pTree->StopAction(pAction, false);
    EXPECT_FALSE(pAction->IsRunning());
    EXPECT_EQ(pTree->aRunningActions.GetCount(), 0u);
    // An action without a tree has no running list to be in, so the answer must be false and the
    // null tree must not be followed.
    HUDAction orphan(nullptr);
    EXPECT_FALSE(orphan.IsRunning());
}

// The easing factors from an independent model in Python that rounds to float32 at each
// step: printed as "type previous elapsed duration factor", each value as its float
// bits in hex.
constexpr const char* kDeltaFactorModel = R"PY(
import math, struct
def f(x):
    try:
        return struct.unpack('<f', struct.pack('<f', x))[0]
    except OverflowError:
        return math.copysign(math.inf, x)
def bits(x):
    return '%08x' % struct.unpack('<I', struct.pack('<f', x))[0]
def ease(t, p):
    if t == 1: return p
    if t in (2, 3, 4): return f(p ** t)
    if t == 5: return f(math.sqrt(p))
    if t == 6: return f(p ** f(1.0 / 3.0))
    if t == 7: return f(p ** 0.25)
    angle = f(f(10.0 * (t - 7)) * p)
    decay = f(10.0 ** (-5.0 * p))
    e = f(decay * f(f(math.sin(angle)) + f(math.cos(angle))))
    if not e > -1.0: return 2.0
    if e >= 1.0: return 0.0
    return f(1.0 - e)
def factor(t, prev, cur, d):
    if t < 1 or t > 13: return 0.0
    p0 = p1 = 0.0
    if abs(d) >= f(1e-6):
        inv = f(1.0 / d)
        p0, p1 = f(prev * inv), f(cur * inv)
    f0, f1 = ease(t, p0), ease(t, p1)
    rem = f(1.0 - f0)
    if not abs(rem) >= f(1e-6): return 0.0
    return f(f(f1 - f0) / rem)
for d in (1.0, 0.5, 0.3, 2.7, 0.0, 5e-7):
    d = f(d)
    for i in range(0, 11):
        for j in (i, i + 1, i + 3, 10):
            prev, cur = f(d * i / 10.0), f(d * min(j, 10) / 10.0)
            for t in range(0, 15):
                print(t, bits(prev), bits(cur), bits(d), bits(factor(t, prev, cur, d)))
)PY";

// Rebuilds a float from its hex bits, so "3f800000" gives 1.0f. Passing bits instead of decimal
// text keeps rounding out of the exact comparisons.
float FromBits(const std::string& hex)
{
    uint32_t bits = uint32_t(std::stoul(hex, nullptr, 16));
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

// With p0 and p1 as the eased progress before and after a step, the factor is (p1 - p0) / (1 -
// p0): the share of the remaining way that the step covers. The script prints this for a grid of
// durations, steps and types, including the types 0 and 14 just outside the valid range.
TEST(HUDActionDeltaFactor, MatchesTheFloatModelOfEveryCurve)
{
    Quarrion::Tests::TemporaryFolder folder;
    std::optional<std::string> output = Quarrion::Tests::RunPython(folder, kDeltaFactorModel);
    ASSERT_TRUE(output.has_value());
    HUDAction action(nullptr);
    std::istringstream lines(*output);
    unsigned int type;
    std::string previous, elapsed, duration, expected;
    int compared = 0;
    while (lines >> type >> previous >> elapsed >> duration >> expected)
    {
        float want = FromBits(expected);
        float got = action.ComputeDeltaFactor(type, FromBits(previous), FromBits(elapsed), FromBits(duration));
        SCOPED_TRACE(std::to_string(type) + " " + previous + " " + elapsed + " " + duration);
        // The tolerance grows with the expected value, because a small remainder in the divisor
        // can make the factor large: for 200 it is 0.002, for values up to 1 it is 0.00001.
        if (type >= HUDAction::kInterpolatorTypeSpring1 && type <= HUDAction::kInterpolatorTypeSpring6)
            // Single-precision sine and cosine may differ from the model's by an ulp.
            EXPECT_NEAR(got, want, 1e-5 * std::max(1.0f, std::fabs(want)));
        else
            EXPECT_EQ(got, want);
        ++compared;
    }
    // Six durations, eleven start points, four end points and fifteen types make 3960 lines. The
    // loop stops at the first line it cannot parse, so without this count a short or empty output
    // would pass.
    EXPECT_EQ(compared, 6 * 11 * 4 * 15);
}

TEST(HUDActionDeltaFactor, CurveCases)
{
    HUDAction action(nullptr);
    // Linear over 1 s in quarters: each step covers the right share of what remains.
    EXPECT_FLOAT_EQ(action.ComputeDeltaFactor(HUDAction::kInterpolatorTypeLinear, 0.0f, 0.25f, 1.0f), 0.25f);
    // Going from 0.25 to 0.5 covers 0.25 of the remaining 0.75, which is a third. The last step
    // covers 0.25 of 0.25 and so gives exactly 1, landing on the target.
    EXPECT_FLOAT_EQ(action.ComputeDeltaFactor(HUDAction::kInterpolatorTypeLinear, 0.25f, 0.5f, 1.0f), 1.0f / 3.0f);
    EXPECT_EQ(action.ComputeDeltaFactor(HUDAction::kInterpolatorTypeLinear, 0.75f, 1.0f, 1.0f), 1.0f);
    // Power2 over two halves: a quarter, then the rest.
    EXPECT_EQ(action.ComputeDeltaFactor(HUDAction::kInterpolatorTypePower2, 0.0f, 0.5f, 1.0f), 0.25f);
    // Squaring 0.5 gives 0.25 for the first half. The second half covers 0.75 of the remaining
    // 0.75.
    EXPECT_EQ(action.ComputeDeltaFactor(HUDAction::kInterpolatorTypePower2, 0.5f, 1.0f, 1.0f), 1.0f);
    // Unknown types and tiny durations hold still; at the end nothing remains.
    for (unsigned int type : {0u, 14u, 255u, 1000u})
        EXPECT_EQ(action.ComputeDeltaFactor(type, 0.0f, 0.5f, 1.0f), 0.0f) << type;
    for (unsigned int type = 1; type <= 13; ++type)
    {
        // A duration whose absolute value is below 1e-6 counts as zero progress, which avoids
        // dividing by it. The negative case checks that the sign does not matter.
        EXPECT_EQ(action.ComputeDeltaFactor(type, 0.0f, 0.5f, 9e-7f), 0.0f) << type;
        EXPECT_EQ(action.ComputeDeltaFactor(type, 0.0f, 0.5f, -9e-7f), 0.0f) << type;
    }
    // Here the remaining distance is zero, so the factor must be 0 and not the result of 0 / 0.
    EXPECT_EQ(action.ComputeDeltaFactor(HUDAction::kInterpolatorTypeLinear, 1.0f, 1.0f, 1.0f), 0.0f);
    // Spring 1 overshoots: a step from 0 covers more than the whole distance.
    float most = 0.0f;
    // Starting from 0, the factor equals the eased position itself. In the model it passes 1 once
    // sine plus cosine turns negative: at 0.3 the angle is 3 and the position about 1.027. The
    // twenty samples include that point.
    for (int i = 1; i <= 20; ++i)
        most = std::max(most, action.ComputeDeltaFactor(HUDAction::kInterpolatorTypeSpring1, 0.0f, i / 20.0f, 1.0f));
    EXPECT_GT(most, 1.0f);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
