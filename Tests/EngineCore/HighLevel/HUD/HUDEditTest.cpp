/*
 * Exercises the text editing of a HUD edit field: inserting, removing and moving the cursor under
 * two encodings and a maximum length. A table of small cases pins single operations. A random test
 * then drives one field while writing the same operations as text commands, feeds these to a
 * Python model and compares both results step by step. The last case covers texts longer than a
 * 16-bit cursor can address. The text and the cursor, a byte offset into it, are the state that is
 * checked throughout.
 */
#include "HUDTestSupport.h"
#include "Support/TemporaryFolder.h"
#include "Support/TestPaths.h"

#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using HUDEditTest = HUDTreeFixture;

// Takes the length from the string itself, so the comparison covers the whole buffer and does not
// depend on a terminator.
std::string HUDEditBytes(const HUDElement* edit)
{
    return std::string(edit->sText.GetBuffer(), edit->sText.GetLength());
}

// Writes two lowercase digits per byte, so C3 A9 becomes "c3a9". Empty input becomes "-", which
// keeps a visible word on every command and result line.
std::string HUDEditHex(const std::string& bytes)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char b : bytes)
    {
        hex += kDigits[b >> 4];
        hex += kDigits[b & 15];
    }
    return hex.empty() ? "-" : hex;
}

TEST_F(HUDEditTest, TheWorkedExamples)
{
    HUDElement* edit = Create(HUDElement::kComponentTypeEdit);
    struct Case
    {
        const char* pName;
        uint8_t eEncoding;
        const char* pText;
        uint16_t iMaxLength;
        uint16_t iCursor;
        std::function<void(HUDElement*)> oRun;
        const char* pExpectedText;
        uint16_t iExpectedCursor;
    };
    // The lambdas below capture this array by reference, which holds because they run before the
    // test returns.
    const unsigned char eAcute[] = {0xC3, 0xA9};
    // Each row gives the start state, one action and the expected text and cursor. Literals such
    // as "a\xC3\xA9" "b" are split because a hex escape takes in as many hex digits as follow, and
    // b is one. In the refused run, two bytes on top of "ab" would make 4, over the maximum of 3,
    // so not even the first byte goes in.
    const std::vector<Case> cases = {
        {"backspace in ASCII", 0, "abc", 1024, 1, [](HUDElement* e) { e->EditRemoveCharBeforeCursor(); }, "bc", 0},
        {"delete in ASCII", 0, "bc", 1024, 0, [](HUDElement* e) { e->EditRemoveCharAfterCursor(); }, "c", 0},
        {"left over a two-byte character", 1, "a\xC3\xA9" "b", 1024, 3,
         [](HUDElement* e) { e->EditDecreaseCursorPos(); }, "a\xC3\xA9" "b", 1},
        {"right over a two-byte character", 1, "a\xC3\xA9" "b", 1024, 1,
         [](HUDElement* e) { e->EditIncreaseCursorPos(); }, "a\xC3\xA9" "b", 3},
        {"delete a two-byte character", 1, "a\xC3\xA9" "b", 1024, 1,
         [](HUDElement* e) { e->EditRemoveCharAfterCursor(); }, "ab", 1},
        {"backspace a two-byte character", 1, "a\xC3\xA9" "b", 1024, 3,
         [](HUDElement* e) { e->EditRemoveCharBeforeCursor(); }, "ab", 1},
        {"delete on a continuation byte removes nothing", 1, "a\xC3\xA9" "b", 1024, 2,
         [](HUDElement* e) { e->EditRemoveCharAfterCursor(); }, "a\xC3\xA9" "b", 2},
        {"right on a continuation byte stays", 1, "a\xC3\xA9" "b", 1024, 2,
         [](HUDElement* e) { e->EditIncreaseCursorPos(); }, "a\xC3\xA9" "b", 2},
        {"a run into an empty UTF-8 field", 1, "", 1024, 0,
         [&](HUDElement* e) { e->EditAddCharAfterCursor(eAcute, 2); }, "\xC3\xA9", 2},
        {"a run into an empty ASCII field", 0, "", 1024, 0,
         [&](HUDElement* e) { e->EditAddCharAfterCursor(eAcute, 2); }, "\xC3\xA9", 1},
        {"a byte up to the maximum", 0, "ab", 3, 2, [](HUDElement* e) { e->EditAddCharAfterCursor('c'); }, "abc", 3},
        {"a byte past the maximum", 0, "abc", 3, 1, [](HUDElement* e) { e->EditAddCharAfterCursor('d'); }, "abc", 1},
        {"a run past the maximum is refused whole", 1, "ab", 3, 1,
         [&](HUDElement* e) { e->EditAddCharAfterCursor(eAcute, 2); }, "ab", 1},
        {"an empty run", 1, "ab", 3, 1, [&](HUDElement* e) { e->EditAddCharAfterCursor(eAcute, 0); }, "ab", 1},
        {"cursor past the end", 0, "abc", 1024, 0, [](HUDElement* e) { e->EditSetCursorPos(100); }, "abc", 3},
        {"cursor inside", 0, "abc", 1024, 0, [](HUDElement* e) { e->EditSetCursorPos(2); }, "abc", 2},
        {"the same text keeps the cursor", 0, "abc", 1024, 1,
         [](HUDElement* e) { e->EditSetText(String("abc")); }, "abc", 1},
        {"another text puts it at the end, past the maximum", 0, "abc", 2, 1,
         [](HUDElement* e) { e->EditSetText(String("abcde")); }, "abcde", 5},
        {"the ends do nothing", 1, "ab", 1024, 0,
         [](HUDElement* e) {
             // The first two calls run at position 0 and the last two at position 2, the end of
             // "ab", so none of them has a character to act on.
             e->EditDecreaseCursorPos();
             e->EditRemoveCharBeforeCursor();
             e->EditSetCursorPos(2);
             e->EditIncreaseCursorPos();
             e->EditRemoveCharAfterCursor();
         },
         "ab", 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pName);
        // One element serves all rows, so every field a row depends on is written again. They are
        // written directly because EditSetText would move the cursor to the end and spoil the
        // start position.
        edit->sText = c.pText;
        edit->eTextEncoding = c.eEncoding;
        edit->iEditTextMaxLength = c.iMaxLength;
        edit->iEditCursorPos = c.iCursor;
        c.oRun(edit);
        EXPECT_EQ(HUDEditBytes(edit), c.pExpectedText);
        EXPECT_EQ(edit->iEditCursorPos, c.iExpectedCursor);
    }

    edit->sText = "abc";
    // The selection start stops at 4, one more than the three bytes of "abc", while 2 lies inside
    // and is stored as given.
    edit->EditSetSelectionStart(100);
    edit->EditSetSelectionEnd(2);
    EXPECT_EQ(edit->iEditSelectionStart, 4);
    EXPECT_EQ(edit->iEditSelectionEnd, 2);
    edit->iEditCursorPos = 1;
    EXPECT_EQ(edit->EditFindNearestCursorPos({0.9f, -0.9f}), 1);
    edit->EditSetSecure(true);
    // Compares the whole flag word, so securing the field must set this bit and no other, and
    // undoing it must leave zero.
    EXPECT_EQ(edit->iKindFlags, HUDElement::kKindFlagEditSecure);
    edit->EditSetSecure(false);
    EXPECT_EQ(edit->iKindFlags, 0);
    // Changing the encoding must leave the cursor where it was, at 1.
    edit->EditSetTextEncoding(HUDElement::kEncodingUTF8);
    EXPECT_EQ(edit->eTextEncoding, HUDElement::kEncodingUTF8);
    EXPECT_EQ(edit->iEditCursorPos, 1);
}

// Random sessions of typing, removing and moving on small fields, compared after each
// step with the reference model: runs, broken UTF-8 and both encodings included.
TEST_F(HUDEditTest, RandomSessionsMatchTheReferenceModel)
{
    // The fixed seed and plain remainders give the same sessions on every run, so a failing step
    // number can be reproduced.
    std::mt19937 random(72);
    // Valid characters of one to four bytes, stray continuation bytes, 0xFE and 0xFF,
    // and five- and six-byte leads.
    const std::vector<std::string> pieces = {"a", "Z", "~", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                                             "\x80", "\xBF", "\xFE", "\xFF", "\xF8\x88\x80\x80\x80", "\xFC", "\xC3"};
    // A count of zero gives an empty text. No piece holds a zero byte, so passing the result on
    // through c_str() loses nothing.
    auto randomText = [&](int pieceCount) {
        std::string text;
        for (int i = 0; i < pieceCount; ++i)
            text += pieces[random() % pieces.size()];
        return text;
    };
    std::ostringstream commands;
    std::vector<std::string> expected;
    HUDElement* edit = Create(HUDElement::kComponentTypeEdit);
    for (int session = 0; session < 60; ++session)
    {
        // Encodings alternate by session. The maximum lies between 0 and 11 bytes, small enough
        // for inserts to run into it often.
        uint8_t encoding = session % 2;
        uint16_t maximum = static_cast<uint16_t>(random() % 12);
        commands << "session " << int(encoding) << ' ' << maximum << '\n';
        // A new element puts text and cursor back to their defaults, matching the "session" line
        // that starts the model afresh. The maximum must follow creation, since the new element
        // comes with its own default.
        pTree->DestroyElement(edit);
        edit = Create(HUDElement::kComponentTypeEdit);
        edit->EditSetTextEncoding(static_cast<HUDElement::Encoding>(encoding));
        edit->iEditTextMaxLength = maximum;
        for (int step = 0; step < 40; ++step)
        {
            // Cases 4 and 5 share one action, so right comes up twice as often as left.
            switch (random() % 9)
            {
            case 0:
            {
                std::string text = randomText(static_cast<int>(random() % 5));
                commands << "text " << HUDEditHex(text) << '\n';
                edit->EditSetText(String(text.c_str()));
                break;
            }
            case 1:
            {
                // Positions run from 0 to 13 and may lie past the end of a short text.
                uint16_t position = static_cast<uint16_t>(random() % 14);
                commands << "pos " << position << '\n';
                edit->EditSetCursorPos(position);
                break;
            }
            case 2:
            {
                std::string piece = pieces[random() % pieces.size()];
                commands << "byte " << HUDEditHex(piece.substr(0, 1)) << '\n';
                // Only the first byte goes in, so a multi-byte piece leaves a lead without its
                // continuation bytes.
                edit->EditAddCharAfterCursor(piece[0]);
                break;
            }
            case 3:
            {
                std::string piece = pieces[random() % pieces.size()];
                commands << "run " << HUDEditHex(piece) << '\n';
                // The longest piece has five bytes, so the narrowing of the size to one byte
                // cannot cut it.
                edit->EditAddCharAfterCursor(reinterpret_cast<const unsigned char*>(piece.data()),
                                             static_cast<unsigned char>(piece.size()));
                break;
            }
            case 4:
            case 5:
                commands << "right\n";
                edit->EditIncreaseCursorPos();
                break;
            case 6:
                commands << "left\n";
                edit->EditDecreaseCursorPos();
                break;
            case 7:
                commands << "delete\n";
                edit->EditRemoveCharAfterCursor();
                break;
            default:
                commands << "backspace\n";
                edit->EditRemoveCharBeforeCursor();
                break;
            }
            // Records the state after each command: text "ab" with the cursor at 1 gives "6162 1".
            // The model must print its lines in this same form.
            expected.push_back(HUDEditHex(HUDEditBytes(edit)) + " " + std::to_string(edit->iEditCursorPos));
        }
    }
    Quarrion::Tests::TemporaryFolder folder;
    std::string input = folder.WriteFile("sessions.txt", commands.str());
    std::string model = std::string(QUARRION_SOURCE_DIR) + "/Tests/EngineCore/HighLevel/HUD/EditFieldModel.py";
    // The model runs once for all 60 sessions of 40 steps, which avoids starting Python for each
    // step.
    std::optional<std::string> output =
        Quarrion::Tests::RunCommand("/usr/bin/python3 '" + model + "' < '" + input + "'");
    ASSERT_TRUE(output);
    std::istringstream lines(*output);
    std::string line;
    // Stops at the first difference, because the later steps of a session build on that state and
    // would only repeat the mismatch.
    for (size_t i = 0; i < expected.size(); ++i)
    {
        ASSERT_TRUE(std::getline(lines, line)) << "step " << i;
        ASSERT_EQ(expected[i], line) << "step " << i;
    }
}

// The cursor holds 65,535 at most: a longer text is kept whole and every cursor
// computed from it stops there, on a character's first byte, instead of wrapping.
TEST_F(HUDEditTest, ACursorPastWhatItCanHoldStopsInsteadOfWrapping)
{
    HUDElement* edit = Create(HUDElement::kComponentTypeEdit);
    edit->EditSetTextEncoding(HUDElement::kEncodingUTF8);
    // "a" then three-byte characters: byte 65,535 is inside one, 65,533 its lead.
    std::string text = "a";
    // Ends at exactly 70,000 bytes, 1 plus 23,333 times 3. Leads sit at 1 + 3k, which gives 65,533
    // for k = 21,844.
    while (text.size() < 70000)
        text += "\xE2\x82\xAC";
    edit->EditSetText(String(text.c_str()));
    EXPECT_EQ(HUDEditBytes(edit), text);
    EXPECT_EQ(edit->iEditCursorPos, 65533);
    // The next lead is at 65,536, one more than the cursor can hold, so it has to stay.
    edit->EditIncreaseCursorPos();
    EXPECT_EQ(edit->iEditCursorPos, 65533);
    // Cut to 16 bits, 70,000 would become 4,464; the expected value shows that the limit is
    // applied first.
    edit->EditSetCursorPos(70000);
    EXPECT_EQ(edit->iEditCursorPos, 65533);
    edit->EditDecreaseCursorPos();
    EXPECT_EQ(edit->iEditCursorPos, 65530);
    // The text is far over the default maximum of 1,024, so typing is refused and the text stays
    // as it was.
    edit->EditAddCharAfterCursor('x');
    EXPECT_EQ(HUDEditBytes(edit), text);
    // Removing is still allowed over the maximum: the bytes from 65,527 to 65,529 go, and the
    // cursor lands on 65,527.
    edit->EditRemoveCharBeforeCursor();
    EXPECT_EQ(edit->sText.GetLength(), text.size() - 3);
    EXPECT_EQ(edit->iEditCursorPos, 65527);

    // In ASCII every byte is a character: the cursor stops at 65,535 itself.
    edit->EditSetTextEncoding(HUDElement::kEncodingASCII);
    edit->EditSetText(String(std::string(70000, 'b').c_str()));
    EXPECT_EQ(edit->iEditCursorPos, 65535);
    // More text follows, but one step further would wrap a 16-bit cursor to 0.
    edit->EditIncreaseCursorPos();
    EXPECT_EQ(edit->iEditCursorPos, 65535);
    EXPECT_EQ(edit->sText.GetLength(), 70000u);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
