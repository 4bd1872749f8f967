/*
 * Checks how File turns values into bytes or text and back. A test writes through a File opened
 * for save, closes it, and then compares the raw bytes on disk or loads them into a second File;
 * damaged images are put together by hand and written to disk directly. A value read with the
 * stream operator reports no error itself, so failure is judged by the value, the cursor and the
 * damaged mark. Reads have to repeat the order of the writes, because the stream holds neither
 * types nor names.
 */
#include "EngineCore/LowLevel/Core/File.h"

#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Core/Wave.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"
#include "Support/FileTimes.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace Quarrion::EngineCore;
using namespace Quarrion::Tests;

namespace
{
using Bytes = std::vector<uint8_t>;

Bytes ToBytes(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// Turns bytes into text, so a failed comparison prints readably. Four characters hold the two
// digits, the space and the closing NUL exactly.
std::string Hex(const Bytes& bytes)
{
    std::string text;
    char digits[4];
    for (uint8_t byte : bytes)
    {
        std::snprintf(digits, sizeof(digits), "%02X ", byte);
        text += digits;
    }
    return text;
}



// Files written and read back in a temporary folder. Values are written into a File
// opened for save, whose Close puts the image on disk; they are read from a File
// opened for load on those bytes.
class FileValues : public testing::Test
{
protected:
    // Uses EXPECT because gtest's ASSERT macros work only in functions that return void, and this
    // one returns the path of the closed file.
    std::string Save(const std::function<void(File&)>& write, bool binary = true)
    {
        const std::string path = oFolder.Join("values" + std::to_string(iCount++));
        File file;
        EXPECT_TRUE(file.OpenForSave(path.c_str(), binary, 0));
        write(file);
        EXPECT_TRUE(file.Close());
        return path;
    }
    Bytes SaveBytes(const std::function<void(File&)>& write, bool binary = true)
    {
        return ToBytes(ReadWholeFile(Save(write, binary)));
    }
    // Bypasses File, so an image can be damaged in ways its writer would not produce.
    std::string Put(const Bytes& bytes)
    {
        return oFolder.WriteFile("image" + std::to_string(iCount++), std::string(bytes.begin(), bytes.end()));
    }
    // The caller owns the File, so its cursor and marks can be checked after loading. A failed
    // ASSERT leaves only this helper; the test goes on after the call.
    void Load(File& file, const std::string& path, bool binary = true, const char* separators = nullptr,
              bool skip = false)
    {
        ASSERT_TRUE(file.OpenForLoad(path.c_str(), binary, separators, skip, nullptr, false));
    }
    void LoadBytes(File& file, const Bytes& bytes, bool binary = true, const char* separators = nullptr,
                   bool skip = false)
    {
        Load(file, Put(bytes), binary, separators, skip);
    }

    TemporaryFolder oFolder;
    // Raised by both Save and Put, so no two files of a test get the same number: values0, then
    // image1. gtest builds a new fixture for each test, so the count starts over.
    int iCount = 0;
};
}

// ---------------------------------------------------------------------------------
// Binary encodings

TEST_F(FileValues, EveryKindHasItsGoldenBytesAndReadsBack)
{
    Wave wave;
    wave.shape = Wave::kWaveTypeSinus;
    wave.extraByte = 2;
    wave.extraWord = 0x0304;
    wave.base = 1.0f;
    wave.amplitude = 2.0f;
    wave.phase = 0.5f;
    wave.frequency = -1.0f;
    // Stored as eight 16-bit fields in the order of these arguments: 2024 is 0x07E8 and becomes E8
    // 07, 999 is 0x03E7 and becomes E7 03.
    const FileUtils::FileTime time = MakeTime(2024, 1, 4, 15, 13, 14, 15, 999);

    struct Case
    {
        const char* sName;
        std::function<void(File&)> fWrite;
        // The bytes as they must lie on disk, lowest byte first: 0x1234 is 34 12. If an encoding
        // changed, files saved before the change would no longer read correctly.
        Bytes aExpected;
        // Compares inside the function, because the cases read values of different types.
        std::function<bool(File&)> fReadsBack;
    };
    // A string is a four-byte count and its characters without a NUL, so abc takes seven bytes.
    // The wave and the time are captured by reference, which holds because both outlive this list.
    const std::vector<Case> cases = {
        {"u8", [](File& f) { f << static_cast<unsigned char>(0xAB); }, {0xAB},
         [](File& f) { unsigned char v = 0; f >> v; return v == 0xAB; }},
        {"s8", [](File& f) { f << static_cast<signed char>(-2); }, {0xFE},
         [](File& f) { signed char v = 0; f >> v; return v == -2; }},
        {"u16", [](File& f) { f << static_cast<unsigned short>(0x1234); }, {0x34, 0x12},
         [](File& f) { unsigned short v = 0; f >> v; return v == 0x1234; }},
        {"s16", [](File& f) { f << static_cast<short>(-2); }, {0xFE, 0xFF},
         [](File& f) { short v = 0; f >> v; return v == -2; }},
        {"u32", [](File& f) { f << 0x12345678u; }, {0x78, 0x56, 0x34, 0x12},
         [](File& f) { unsigned int v = 0; f >> v; return v == 0x12345678u; }},
        {"s32", [](File& f) { f << -2; }, {0xFE, 0xFF, 0xFF, 0xFF},
         [](File& f) { int v = 0; f >> v; return v == -2; }},
        {"float", [](File& f) { f << 1.0f; }, {0x00, 0x00, 0x80, 0x3F},
         [](File& f) { float v = 0; f >> v; return v == 1.0f; }},
        {"string", [](File& f) { f << String("abc"); }, {0x03, 0x00, 0x00, 0x00, 0x61, 0x62, 0x63},
         [](File& f) { String v("old"); f >> v; return v == "abc"; }},
        {"empty string", [](File& f) { f << String(); }, {0x00, 0x00, 0x00, 0x00},
         [](File& f) { String v("old"); f >> v; return v.GetSize() == 0; }},
        {"vector2", [](File& f) { f << Vector2(1.0f, 2.0f); }, {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x40},
         [](File& f) { Vector2 v; f >> v; return v.x == 1.0f && v.y == 2.0f; }},
        {"vector3", [](File& f) { f << Vector3(1.0f, 2.0f, 3.0f); },
         {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x40, 0x40},
         [](File& f) { Vector3 v; f >> v; return v.x == 1.0f && v.y == 2.0f && v.z == 3.0f; }},
        {"quaternion", [](File& f) { f << Quaternion(1.0f, 2.0f, 3.0f, 4.0f); },
         {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x40, 0x40, 0x00, 0x00, 0x80, 0x40},
         [](File& f) { Quaternion v; f >> v; return v.x == 1.0f && v.y == 2.0f && v.z == 3.0f && v.w == 4.0f; }},
        {"colour", [](File& f) { f << GFXColor(0x11223344); }, {0x44, 0x33, 0x22, 0x11},
         [](File& f) { GFXColor v; f >> v; return v == GFXColor(0x11223344); }},
        {"wave", [&wave](File& f) { f << wave; },
         {0x01, 0x02, 0x04, 0x03, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x3F, 0x00, 0x00,
          0x80, 0xBF},
         [](File& f) {
             Wave v;
             f >> v;
             return v.shape == Wave::kWaveTypeSinus && v.extraByte == 2 && v.extraWord == 0x0304 && v.base == 1.0f &&
                    v.amplitude == 2.0f && v.phase == 0.5f && v.frequency == -1.0f;
         }},
        {"file time", [&time](File& f) { f << time; },
         {0xE8, 0x07, 0x01, 0x00, 0x04, 0x00, 0x0F, 0x00, 0x0D, 0x00, 0x0E, 0x00, 0x0F, 0x00, 0xE7, 0x03},
         [&time](File& f) { FileUtils::FileTime v; f >> v; return SameTime(v, time); }},
    };
    for (const Case& c : cases)
    {
        const std::string path = Save(c.fWrite);
        EXPECT_EQ(Hex(ToBytes(ReadWholeFile(path))), Hex(c.aExpected)) << c.sName;
        File file;
        Load(file, path);
        EXPECT_TRUE(c.fReadsBack(file)) << c.sName;
        // Reading has to use up exactly the bytes that writing made, or the next value in a longer
        // file would start at the wrong place.
        EXPECT_EQ(file.GetCursor(), c.aExpected.size()) << c.sName;
        EXPECT_FALSE(file.IsDamaged()) << c.sName;
    }
}

// The bytes add up to 1 + 2 + 4 + 3 = 10. A null source, an element size of 0 and a count of 0
// each write nothing, so the last three calls leave no trace.
TEST_F(FileValues, ValuesFollowEachOtherWithoutPadding)
{
    Bytes bytes = SaveBytes([](File& f) {
        f << static_cast<unsigned char>(1) << static_cast<unsigned short>(2) << 3u;
        f.WriteBuffer("xyz", 1, 3);
        f.WriteBuffer(nullptr, 1, 3);
        f.WriteBuffer("xyz", 0, 3);
        f.WriteBuffer("xyz", 1, 0);
    });
    EXPECT_EQ(Hex(bytes), Hex({0x01, 0x02, 0x00, 0x03, 0x00, 0x00, 0x00, 'x', 'y', 'z'}));
}

// The count of 2 decides how far the cursor moves, 4 + 2 = 6, even though the text ends at its
// first character. Going by the visible length would make the next read miss 0x07.
TEST_F(FileValues, AStringStartingWithNulReadsEmptyButIsSkipped)
{
    File file;
    LoadBytes(file, {0x02, 0x00, 0x00, 0x00, 0x00, 'a', 0x07});
    String value("old");
    unsigned char next = 0;
    file >> value >> next;
    EXPECT_TRUE(value.IsEmpty());
    EXPECT_EQ(next, 0x07);
    EXPECT_FALSE(file.IsDamaged());
}

// ---------------------------------------------------------------------------------
// Reads past the end never leave the image

TEST_F(FileValues, AValueAtTheEndReadsAsZeroAndMarksTheFileDamaged)
{
    File file;
    LoadBytes(file, Bytes(16, 0xAA));
    unsigned char skipped[16];
    file.ReadBuffer(skipped, 1, 16);
    // Using up the last byte is no damage; the mark comes with the read after it.
    EXPECT_FALSE(file.IsDamaged());
    unsigned int value = 7;
    file >> value;
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(file.GetCursor(), 16u);
    EXPECT_TRUE(file.IsDamaged());
}

// The two bytes left are not turned into a partial number such as 0x0201. The value is 0, and the
// cursor ends at the image's end, where the float finds nothing either.
TEST_F(FileValues, AValueRunningPastTheEndReadsAsZero)
{
    File file;
    LoadBytes(file, {0x01, 0x02});
    unsigned int value = 7;
    float number = 7.0f;
    file >> value >> number;
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(number, 0.0f);
    EXPECT_EQ(file.GetCursor(), 2u);
    EXPECT_TRUE(file.IsDamaged());
}

TEST_F(FileValues, AnEmptyImageReadsZerosEverywhere)
{
    File file;
    LoadBytes(file, {});
    unsigned char byte = 7;
    String text("old");
    Vector3 vector(1.0f, 1.0f, 1.0f);
    FileUtils::FileTime time = MakeTime(1, 1, 1, 1, 1, 1, 1, 1);
    file >> byte >> text >> vector >> time;
    EXPECT_EQ(byte, 0);
    EXPECT_TRUE(text.IsEmpty());
    EXPECT_EQ(vector.x + vector.y + vector.z, 0.0f);
    EXPECT_TRUE(SameTime(time, FileUtils::FileTime()));
    EXPECT_EQ(file.GetCursor(), 0u);
    EXPECT_TRUE(file.IsDamaged());
}

// The count asks for 5 characters and 3 remain. No partial text is returned, and the cursor goes
// to 4 + 3 = 7, so a later read cannot take the leftover letters for a value.
TEST_F(FileValues, AStringLongerThanTheImageIsRefused)
{
    File file;
    LoadBytes(file, {0x05, 0x00, 0x00, 0x00, 'a', 'b', 'c'});
    String value("old");
    file >> value;
    EXPECT_TRUE(value.IsEmpty());
    EXPECT_EQ(file.GetCursor(), 7u);
    EXPECT_TRUE(file.IsDamaged());
}

// Raw reads differ from values: the bytes that exist are delivered and the rest of the target
// keeps its old content, here 0xEE. A caller has to look at the damaged mark before using the
// whole buffer.
TEST_F(FileValues, ReadBufferCopiesWhatIsLeft)
{
    File file;
    LoadBytes(file, {1, 2, 3, 4});
    uint8_t target[10];
    std::memset(target, 0xEE, sizeof(target));
    file.ReadBuffer(target, 1, 10);
    EXPECT_EQ(Hex(Bytes(target, target + 10)), Hex({1, 2, 3, 4, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));
    EXPECT_EQ(file.GetCursor(), 4u);
    EXPECT_TRUE(file.IsDamaged());
    file.ReadBuffer(target, 1, 1);
    EXPECT_EQ(file.GetCursor(), 4u);
}

// The second argument is the largest count accepted. A larger one gives an empty string and leaves
// the cursor behind the four count bytes, without a damaged mark, so the caller has to deal with
// the unread characters.
TEST_F(FileValues, SecureStringRefusesLongCountsAndStopsAfterTheCount)
{
    const Bytes image = {0x05, 0x00, 0x00, 0x00, 'h', 'e', 'l', 'l', 'o', 0x02, 0x00, 0x00, 0x00, 'o', 'k'};
    File refused;
    LoadBytes(refused, image);
    String value("old");
    refused.GetSecureString(value, 4);
    EXPECT_TRUE(value.IsEmpty());
    EXPECT_EQ(refused.GetCursor(), 4u);
    EXPECT_FALSE(refused.IsDamaged());

    File accepted;
    LoadBytes(accepted, image);
    accepted.GetSecureString(value, 5);
    EXPECT_TRUE(value == "hello");
    // The first string ended at 9. The second has 2 characters against a limit of 1, so the cursor
    // stops at 9 + 4 = 13 and the letters can still be read.
    accepted.GetSecureString(value, 1);
    EXPECT_TRUE(value.IsEmpty());
    EXPECT_EQ(accepted.GetCursor(), 13u);
    char rest[2];
    accepted.ReadBuffer(rest, 1, 2);
    EXPECT_EQ(std::string(rest, 2), "ok");
}

// ---------------------------------------------------------------------------------
// Sections

TEST_F(FileValues, SectionCountsArePatchedAndNest)
{
    // A section starts with the four-byte size of its content, which is known only when it ends.
    // The inner count covers 3 bytes; the outer one covers its own byte, the inner count and the
    // inner content, 1 + 4 + 3 = 8. The final 9 lies outside both.
    Bytes bytes = SaveBytes([](File& f) {
        EXPECT_TRUE(f.BeginWriteSection());
        f << static_cast<unsigned char>(1);
        EXPECT_TRUE(f.BeginWriteSection());
        f << static_cast<unsigned char>(2) << static_cast<unsigned char>(3) << static_cast<unsigned char>(4);
        EXPECT_TRUE(f.EndWriteSection());
        EXPECT_TRUE(f.EndWriteSection());
        f << static_cast<unsigned char>(9);
    });
    EXPECT_EQ(Hex(bytes), Hex({0x08, 0x00, 0x00, 0x00, 0x01, 0x03, 0x00, 0x00, 0x00, 0x02, 0x03, 0x04, 0x09}));
}

// A reader may leave a section early: EndReadSection moves the cursor to the recorded end, 4 + 3 =
// 7, where 0x09 follows. With no section open, the current size is 0.
TEST_F(FileValues, EndReadSectionSkipsWhatWasNotRead)
{
    File file;
    LoadBytes(file, {0x03, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x09});
    ASSERT_TRUE(file.BeginReadSection());
    EXPECT_EQ(file.GetCurrentSectionSize(), 3u);
    unsigned char value = 0;
    file >> value;
    EXPECT_TRUE(file.EndReadSection());
    file >> value;
    EXPECT_EQ(value, 0x09);
    EXPECT_EQ(file.GetCurrentSectionSize(), 0u);
    EXPECT_FALSE(file.IsDamaged());
}

TEST_F(FileValues, ASectionRunningPastTheImageIsRefusedAndEndsInside)
{
    File file;
    // The outer section ends at 4 + 1 = 5. The inner count, read from 4 to 8, claims 16 bytes
    // where only 2 remain.
    LoadBytes(file, {0x01, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0xFF, 0xFF});
    ASSERT_TRUE(file.BeginReadSection());
    // False does not mean that nothing was opened: this section is on record and has to be ended
    // before the outer one.
    EXPECT_FALSE(file.BeginReadSection());
    EXPECT_TRUE(file.IsDamaged());
    // The damaged section is recorded up to the image's end.
    EXPECT_EQ(file.GetCurrentSectionSize(), 2u);
    EXPECT_TRUE(file.EndReadSection());
    EXPECT_EQ(file.GetCursor(), 10u);
    // The outer section ended long before: its end lies behind the cursor.
    EXPECT_TRUE(file.EndReadSection());
    // Ending a section sets the cursor to its recorded end even when that is a step back, here
    // from 10 to 5.
    EXPECT_EQ(file.GetCursor(), 5u);
}

// Here the count itself is incomplete, so there is no size to record. Unlike the refused section
// above, this one needs no EndReadSection, and calling it returns false.
TEST_F(FileValues, ASectionCountCutByTheEndIsRefused)
{
    File file;
    LoadBytes(file, {0x01, 0x00});
    EXPECT_FALSE(file.BeginReadSection());
    EXPECT_EQ(file.GetCurrentSectionSize(), 0u);
    EXPECT_FALSE(file.EndReadSection());
    EXPECT_EQ(file.GetCursor(), 2u);
    EXPECT_TRUE(file.IsDamaged());
}

// ---------------------------------------------------------------------------------
// Compressed blocks

TEST_F(FileValues, CompressedBlocksRoundTrip)
{
    std::vector<uint32_t> data(5000);
    for (uint32_t i = 0; i < data.size(); ++i)
        data[i] = i % 97;
    const std::string path = Save([&data](File& f) {
        f.WriteCompressedBuffer(data.data(), sizeof(uint32_t), static_cast<uint32_t>(data.size()));
        f << 0xC0FFEEu;
    });
    const Bytes bytes = ToBytes(ReadWholeFile(path));
    ASSERT_GT(bytes.size(), 8u);
    // Puts the size together lowest byte first. The top byte is widened beforehand, because as an
    // int its shift by 24 could reach the sign bit.
    const uint32_t size = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | uint32_t(bytes[3]) << 24;
    // The size covers only the compressed stream. Its own four bytes and the four of the marker
    // behind the block make up the 8.
    EXPECT_EQ(size + 8, bytes.size());
    EXPECT_EQ(bytes[4], 0x78); // a zlib stream header

    File file;
    Load(file, path);
    std::vector<uint32_t> read(data.size());
    // The block does not store the uncompressed length, so the reader has to ask for the element
    // size and count the writer used. The marker read next shows whether the cursor stopped right
    // behind the block.
    file.ReadCompressedBuffer(read.data(), sizeof(uint32_t), static_cast<uint32_t>(read.size()));
    unsigned int tail = 0;
    file >> tail;
    EXPECT_EQ(read, data);
    EXPECT_EQ(tail, 0xC0FFEEu);
    EXPECT_FALSE(file.IsDamaged());
}

// Not even a size of 0 is written, in contrast to a block that cannot be compressed, as in the
// next test.
TEST_F(FileValues, CompressedBlocksOfNothingWriteNothing)
{
    const Bytes bytes = SaveBytes([](File& f) {
        f.WriteCompressedBuffer("abc", 1, 0);
        f.WriteCompressedBuffer(nullptr, 1, 3);
        f.WriteCompressedBuffer("abc", 0, 3);
    });
    EXPECT_TRUE(bytes.empty());
}

TEST_F(FileValues, ABlockThatCannotBeMadeStoresZeroAndFailsTheSave)
{
    const std::string path = oFolder.Join("too-big");
    // Opened by hand, because Save expects Close to succeed.
    File file;
    file.OpenForSave(path.c_str(), true, 0);
    // 4 GiB cannot be handed to the compressor: nothing of the source is read.
    const char source[1] = {0};
    file.WriteCompressedBuffer(source, 0x10000, 0x10000);
    // The stream is looked at before Close. A size of 0 stands in it for the block, but the write
    // error then keeps the file from reaching the disk.
    EXPECT_EQ(Hex(Bytes(file.GetStream().GetData(), file.GetStream().GetData() + file.GetStream().GetDataSize())),
              Hex({0x00, 0x00, 0x00, 0x00}));
    EXPECT_TRUE(file.HasWriteError());
    EXPECT_FALSE(file.Close());
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(FileValues, DamagedCompressedBlocksLeaveTheTargetZeroed)
{
    std::vector<uint8_t> data(300, 0x5A);
    Bytes block = SaveBytes(
        [&data](File& f) { f.WriteCompressedBuffer(data.data(), 1, static_cast<uint32_t>(data.size())); });
    Bytes corrupted = block;
    // Index 10 lies behind the four size bytes and the two of the zlib header, and flipping all
    // eight bits makes sure that the byte changes.
    corrupted[10] ^= 0xFF;
    // The size still names the full stream, three bytes more than the image now holds.
    Bytes cut(block.begin(), block.end() - 3);
    // An intact block of only 200 bytes, read into a target of 300 at the end of the test.
    Bytes longer = SaveBytes(
        [&data](File& f) { f.WriteCompressedBuffer(data.data(), 1, static_cast<uint32_t>(data.size() - 100)); });

    struct Case
    {
        const char* sName;
        Bytes aImage;
        uint32_t iExpectedCursor;
    };
    // The cursor passes the block as far as the image allows: 4 for a size of 0, behind the stream
    // when its content is broken, and the image's end when the stream or the size is cut.
    const Case cases[] = {
        {"stored as nothing", {0x00, 0x00, 0x00, 0x00}, 4},
        {"corrupted stream", corrupted, static_cast<uint32_t>(corrupted.size())},
        {"size past the end", cut, static_cast<uint32_t>(cut.size())},
        {"count cut", {0x10, 0x00}, 2},
    };
    for (const Case& c : cases)
    {
        File file;
        LoadBytes(file, c.aImage);
        // Filled with 0xEE, so zeros can only come from the read.
        std::vector<uint8_t> target(300, 0xEE);
        file.ReadCompressedBuffer(target.data(), 1, 300);
        EXPECT_EQ(target, std::vector<uint8_t>(300, 0)) << c.sName;
        EXPECT_TRUE(file.IsDamaged()) << c.sName;
        EXPECT_EQ(file.GetCursor(), c.iExpectedCursor) << c.sName;
    }

    // A stream shorter than the target fills what it holds and zeroes the rest.
    File file;
    LoadBytes(file, longer);
    std::vector<uint8_t> target(300, 0xEE);
    file.ReadCompressedBuffer(target.data(), 1, 300);
    std::vector<uint8_t> expected(300, 0);
    std::fill(expected.begin(), expected.begin() + 200, 0x5A);
    EXPECT_EQ(target, expected);
    EXPECT_TRUE(file.IsDamaged());
}

// ---------------------------------------------------------------------------------
// Text mode

TEST_F(FileValues, TextTokensStopAtSeparators)
{
    File file;
    // The last argument passes over leading separators, so the two blanks at the start give no
    // empty token. Running out of text gives an empty string and the end mark 0xFF but, unlike a
    // binary read, no damage.
    LoadBytes(file, ToBytes("  ab cd"), false, " ", true);
    String a, b, c("old");
    file >> a >> b >> c;
    EXPECT_TRUE(a == "ab");
    EXPECT_TRUE(b == "cd");
    EXPECT_TRUE(c.IsEmpty());
    EXPECT_EQ(file.GetLastCharacter(), 0xFF);
    EXPECT_FALSE(file.IsDamaged());
}

// Without separators one read takes the whole text: blanks, the newline and even the byte 0xFF,
// which ends a token in the next test.
TEST_F(FileValues, TextWithoutSeparatorsReadsWhole)
{
    File file;
    LoadBytes(file, ToBytes("  line one\nline two\xFF"), false, nullptr, false);
    String all;
    file >> all;
    EXPECT_TRUE(all == "  line one\nline two\xFF");
}

TEST_F(FileValues, TextTokenEndsAtTheEndMark)
{
    File file;
    // The literal is split because the escape would otherwise take c and d as further hex digits.
    LoadBytes(file, ToBytes("ab\xFF" "cd"), false, ",", true);
    String a, b;
    file >> a;
    EXPECT_EQ(file.GetLastCharacter(), 0xFF);
    // The mark was passed along with the first token, so this one starts at c. A last character of
    // 0xFF therefore does not prove that the text is over.
    file >> b;
    EXPECT_TRUE(a == "ab");
    EXPECT_TRUE(b == "cd");
}

// Text mode puts no blanks between separate values, so the writer adds them as unsigned chars,
// which come out as the character itself. Floats are written with three decimals; the ones used
// here fit exactly, while finer values would not read back equal.
TEST_F(FileValues, TextNumbersRoundTrip)
{
    Wave wave;
    wave.shape = Wave::kWaveTypeSquare;
    wave.base = 0.25f;
    wave.amplitude = -2.5f;
    wave.phase = 0.125f;
    wave.frequency = 3.0f;
    const FileUtils::FileTime time = MakeTime(2009, 11, 4, 31, 23, 59, 60, 0);
    const std::string path = Save(
        [&](File& f) {
            f << -5 << static_cast<unsigned char>(' ') << 7u << static_cast<unsigned char>(' ')
              << static_cast<short>(-300) << static_cast<unsigned char>(' ') << 1.5f << static_cast<unsigned char>(' ')
              << Vector3(1.0f, 2.5f, -3.0f) << static_cast<unsigned char>(' ') << Quaternion(0.5f, 0.0f, 0.0f, 1.0f)
              << static_cast<unsigned char>(' ') << GFXColor(0xFF0080FF) << static_cast<unsigned char>(' ') << wave
              << static_cast<unsigned char>(' ') << time << static_cast<unsigned char>(' ') << String("word");
        },
        false);
    // The colour appears as a signed number: 0xFF0080FF is 4278223103, and subtracting 2 to the
    // power of 32 gives -16744193. The second 60 is kept as written, not carried into the next
    // minute.
    EXPECT_EQ(ReadWholeFile(path),
              "-5 7 -300 1.500 1.000 2.500 -3.000 0.500 0.000 0.000 1.000 -16744193 3 0 0 0.250 -2.500 0.125 3.000 "
              "2009 11 4 31 23 59 60 0 word");

    File file;
    Load(file, path, false, " ", true);
    int a = 0;
    unsigned int b = 0;
    short c = 0;
    float d = 0;
    Vector3 v;
    Quaternion q;
    GFXColor colour;
    Wave w;
    FileUtils::FileTime t;
    String word;
    file >> a >> b >> c >> d >> v >> q >> colour >> w >> t >> word;
    EXPECT_EQ(a, -5);
    EXPECT_EQ(b, 7u);
    EXPECT_EQ(c, -300);
    EXPECT_EQ(d, 1.5f);
    EXPECT_TRUE(v.x == 1.0f && v.y == 2.5f && v.z == -3.0f);
    EXPECT_TRUE(q.x == 0.5f && q.y == 0.0f && q.z == 0.0f && q.w == 1.0f);
    EXPECT_TRUE(colour == GFXColor(0xFF0080FF));
    EXPECT_TRUE(w.shape == Wave::kWaveTypeSquare && w.base == 0.25f && w.amplitude == -2.5f && w.phase == 0.125f &&
                w.frequency == 3.0f);
    EXPECT_TRUE(SameTime(t, time));
    EXPECT_TRUE(word == "word");
    EXPECT_FALSE(file.IsDamaged());
}

// Leading blanks are passed over even without separators, and the x that ends the number stays
// unread for the next read.
TEST_F(FileValues, TextNumberReadsStopAfterTheNumber)
{
    File file;
    LoadBytes(file, ToBytes("  42x"), false);
    int value = 0;
    unsigned char next = 0;
    file >> value >> next;
    EXPECT_EQ(value, 42);
    EXPECT_EQ(next, 'x');
    EXPECT_EQ(file.GetLastCharacter(), 'x');
    // The end of the text reads as the end mark and does not move the cursor.
    file >> next;
    EXPECT_EQ(next, 0xFF);
    EXPECT_EQ(file.GetCursor(), 5u);
    EXPECT_FALSE(file.IsDamaged());
}

// A failed number leaves the cursor where it was, so both reads meet the same abc. A loop reading
// numbers up to the end has to check the damaged mark, or it would not get any further.
TEST_F(FileValues, TextWithoutANumberReadsZeroAndIsDamaged)
{
    File file;
    LoadBytes(file, ToBytes("abc"), false);
    int value = 7;
    float number = 7.0f;
    file >> value >> number;
    EXPECT_EQ(value, 0);
    EXPECT_EQ(number, 0.0f);
    EXPECT_EQ(file.GetCursor(), 0u);
    EXPECT_TRUE(file.IsDamaged());
}

// ---------------------------------------------------------------------------------
// An independent reader

TEST_F(FileValues, PythonReadsASampleFileWrittenByTheEngine)
{
    // Bytes from 0 to 15 use only half their bits, so the payload can be compressed, and the fixed
    // seed repeats it on every run.
    std::vector<uint8_t> payload(5000);
    std::mt19937 random(3);
    for (uint8_t& byte : payload)
        byte = static_cast<uint8_t>(random() % 16);
    // The inner section holds a file time and a short, 8 * 2 + 2 = 18 bytes. The compressed block
    // still belongs to the outer section; the empty string comes after it.
    const std::string path = Save([&payload](File& f) {
        f << String("TwX") << static_cast<unsigned char>(7);
        f.BeginWriteSection();
        f << 123456u << -0.75f << Vector3(1.0f, -2.0f, 0.5f) << Quaternion(0.0f, 0.0f, 0.0f, 1.0f)
          << GFXColor(0x11223344) << String("Scenes/Level1");
        f.BeginWriteSection();
        f << MakeTime(2010, 6, 2, 13, 8, 30, 0, 0) << static_cast<short>(-1234);
        f.EndWriteSection();
        f.WriteCompressedBuffer(payload.data(), 1, static_cast<uint32_t>(payload.size()));
        f.EndWriteSection();
        f << String();
    });
    // The < prefix makes Python unpack little-endian values without padding. The asserts check
    // that both sections end where their counts say and that no byte is left over; one that fails
    // stops the script before it prints. The payload is compared inside the script with a raw
    // copy, so only its length is printed.
    std::optional<std::string> printed = RunPython(oFolder,
        "import struct, sys, zlib\n"
        "data = open(sys.argv[1], 'rb').read()\n"
        "pos = 0\n"
        "def take(fmt):\n"
        "    global pos\n"
        "    values = struct.unpack_from('<' + fmt, data, pos)\n"
        "    pos += struct.calcsize('<' + fmt)\n"
        "    return values\n"
        "def string():\n"
        "    global pos\n"
        "    (n,) = take('I')\n"
        "    text = data[pos:pos + n].decode('latin-1')\n"
        "    pos += n\n"
        "    return text\n"
        "out = [string(), take('B')[0]]\n"
        "(outer,) = take('I')\n"
        "outer_end = pos + outer\n"
        "out += list(take('If3f4fI'))\n"
        "out.append(string())\n"
        "(inner,) = take('I')\n"
        "inner_end = pos + inner\n"
        "out += list(take('8Hh'))\n"
        "assert pos == inner_end\n"
        "(size,) = take('I')\n"
        "payload = zlib.decompress(data[pos:pos + size])\n"
        "pos += size\n"
        "assert payload == open(sys.argv[2], 'rb').read()\n"
        "out.append(len(payload))\n"
        "assert pos == outer_end\n"
        "out.append(repr(string()))\n"
        "assert pos == len(data)\n"
        "print(' '.join(str(v) for v in out))\n",
        {path, oFolder.WriteFile("payload.raw", std::string(payload.begin(), payload.end()))});
    ASSERT_TRUE(printed);
    // 287454020 is the colour 0x11223344 in decimal, and the two quotes are Python's repr of the
    // empty string.
    EXPECT_EQ(*printed, "TwX 7 123456 -0.75 1.0 -2.0 0.5 0.0 0.0 0.0 1.0 287454020 Scenes/Level1 "
                        "2010 6 2 13 8 30 0 0 -1234 5000 ''\n");
}
