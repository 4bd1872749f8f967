/*
 * Pins down how EditionData keeps named, typed values and how it writes them to and reads them
 * from its binary files. The format is checked from outside: engine-saved files are compared with
 * hand-built bytes or decoded by a Python script, and files written by Python are loaded by the
 * engine, broken ones included. The tests share a fixture that starts a kernel in editor mode and
 * gives them a temporary folder for the files. Others follow the modified flag through edits,
 * saves and loads, and the conversions between value types. The last two compare the times of two
 * loads or two saves, to catch costs that grow faster than the data.
 */
#include "EngineCore/EditionLevel/EditionData.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "Fakes/KernelEventRecorder.h"
#include "Support/ByteWriter.h"
#include "Support/LogCapture.h"
#include "Support/GrowthTiming.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using Quarrion::Tests::ByteWriter;

// The whole file as a string, zero bytes included. A file that cannot be opened gives an empty
// string, not an error, so a failed comparison may also mean that nothing was written.
std::string ReadBytes(const std::string& path)
{
    // Binary mode keeps the bytes as they are; text mode would turn CR LF pairs into LF on
    // Windows.
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Callers name T, since the literals would otherwise be deduced as int. The braces also make the
// compiler reject a constant that does not fit, such as 300 for int8_t.
template <typename T>
Array<T> MakeArray(std::initializer_list<T> values)
{
    Array<T> array;
    for (const T& value : values)
        array.Add(value);
    return array;
}

// Copies into a std::vector, which gtest can compare whole and print element by element on a
// mismatch.
template <typename T>
std::vector<T> ToVector(const Array<T>& array)
{
    return std::vector<T>(array.begin(), array.end());
}

// gtest builds a new fixture object for each test, so no test sees the kernel or folder object of
// another.
class EditionDataFiles : public KernelFixture
{
protected:
    void SetUp() override
    {
        // The base comes first, because the lines below already use the kernel. If Init fails, the
        // fatal assertion in SetUp makes gtest skip the test body.
        KernelFixture::SetUp();
        ASSERT_TRUE(oKernel.Init(Kernel::kModeEditor));
        oKernel.SetWorkPath(String(oFolder.GetPathWithSlash().c_str()));
    }
    // The folder's path already ends in a slash, so the name is simply appended; it may hold a
    // subpath, as in "plain/inside.edf".
    String PathOf(const std::string& name) const { return String((oFolder.GetPathWithSlash() + name).c_str()); }

    Quarrion::Tests::TemporaryFolder oFolder;
};

TEST_F(EditionDataFiles, TwoEntriesSaveAsTheirGoldenBytes)
{
    EditionData data;
    // The kind selects the three-letter tag at the start of the file: 1 gives TwP, 2 gives TwI and
    // 3 gives TwX.
    data.SetHeaderKind(3);
    // Added in the other order: the table puts the shorter name first.
    ASSERT_TRUE(data.AddEntry(String("bb")));
    ASSERT_TRUE(data.AddEntry(String("a")));
    // 513 is 0x0201, so the little-endian file must hold 01 and then 02; equal bytes would not
    // show a swapped order.
    ASSERT_TRUE(data.SetEntryValueAsUInt16(String("a"), 513));
    ASSERT_TRUE(data.SetEntryValueAsArrayOfInt8(String("bb"), MakeArray<int8_t>({-1, 2})));
    EXPECT_TRUE(data.IsModified());
    ASSERT_TRUE(data.Save(PathOf("golden.edf")));
    // A successful save clears the modified flag that adding the entries and setting their values
    // had raised.
    EXPECT_FALSE(data.IsModified());

    ByteWriter expected;
    expected.Header("TwX", 1).U32(2);
    // An entry is its body's size, then the body: name length, name, type code, value. Here the
    // body has 4 + 1 + 1 + 2 = 8 bytes.
    expected.Section(ByteWriter().Text("a").U8(3).U8(0x01).U8(0x02));
    // An array value is a 32-bit element count followed by the packed elements, with -1 stored as
    // 0xFF. The body has 4 + 2 + 1 + 4 + 2 = 13 bytes.
    expected.Section(ByteWriter().Text("bb").U8(20).U32(2).U8(0xFF).U8(0x02));
    EXPECT_EQ(ReadBytes(oFolder.GetPathWithSlash() + "golden.edf"), expected.sBytes);
}

// Every entry type, written by the engine and decoded by Python's struct module.
const char* const kReaderScript = R"PY(
import struct, sys
data = open(sys.argv[1], 'rb').read()
pos = 0
def take(fmt):
    global pos
    value = struct.unpack_from('<' + fmt, data, pos)
    pos += struct.calcsize('<' + fmt)
    return value[0]
def text():
    global pos
    n = take('I')
    value = data[pos:pos + n].decode('latin-1')
    pos += n
    return value
scalar = {2: 'B', 3: 'H', 4: 'I', 5: 'b', 6: 'h', 7: 'i', 8: 'f'}
tag = text()
version = take('B')
count = take('I')
print(tag, version, count)
for _ in range(count):
    size = take('I')
    end = pos + size
    name = text()
    code = take('B')
    if code == 1:
        value = text()
    elif code in scalar:
        value = take(scalar[code])
    elif code == 16:
        value = [text() for _ in range(take('I'))]
    elif 17 <= code <= 23:
        value = [take(scalar[code - 15]) for _ in range(take('I'))]
    else:
        value = None
    if isinstance(value, float):
        value = repr(value)
    if isinstance(value, list):
        value = ','.join(repr(v) if isinstance(v, float) else str(v) for v in value)
    assert pos == end, name
    print(name, code, value)
assert pos == len(data)
)PY";

// The script's own assertions matter as much as its output: each entry must end exactly where its
// size says, and no byte may follow the last entry.
TEST_F(EditionDataFiles, PythonReadsEveryTypeInTableOrder)
{
    EditionData data;
    data.SetHeaderKind(1);
    const char* names[] = {"text", "u8", "u16", "u32", "s8", "s16", "s32", "f32",
                           "texts", "u8s", "u16s", "u32s", "s8s", "s16s", "s32s", "f32s"};
    for (const char* name : names)
        ASSERT_TRUE(data.AddEntry(String(name)));
    data.SetEntryValueAsString(String("text"), String("hello"));
    // The unsigned values lie above the signed maximum of their width (200 over 127, 60000 over
    // 32767), so a type code of the wrong signedness would print a negative number.
    data.SetEntryValueAsUInt8(String("u8"), 200);
    data.SetEntryValueAsUInt16(String("u16"), 60000);
    data.SetEntryValueAsUInt32(String("u32"), 4000000000u);
    data.SetEntryValueAsInt8(String("s8"), -100);
    data.SetEntryValueAsInt16(String("s16"), -30000);
    data.SetEntryValueAsInt32(String("s32"), -2000000000);
    // 1.5, like the floats in the array below, is exact in binary, so Python prints it without
    // rounding digits and the reload can compare with plain equality.
    data.SetEntryValueAsFloat32(String("f32"), 1.5f);
    // The empty string in the middle must survive as an element of length zero; it shows as the
    // two adjacent commas in "x,,yz".
    data.SetEntryValueAsArrayOfString(String("texts"), MakeArray<String>({String("x"), String(""), String("yz")}));
    data.SetEntryValueAsArrayOfUInt8(String("u8s"), MakeArray<uint8_t>({1, 255}));
    data.SetEntryValueAsArrayOfUInt16(String("u16s"), MakeArray<uint16_t>({2, 65535}));
    data.SetEntryValueAsArrayOfUInt32(String("u32s"), MakeArray<uint32_t>({3, 4294967295u}));
    data.SetEntryValueAsArrayOfInt8(String("s8s"), MakeArray<int8_t>({-128, 127}));
    data.SetEntryValueAsArrayOfInt16(String("s16s"), MakeArray<int16_t>({-32768}));
    // An empty array is still a value: it is saved with its type code and a count of 0, and its
    // output line ends after the space.
    data.SetEntryValueAsArrayOfInt32(String("s32s"), Array<int32_t>());
    data.SetEntryValueAsArrayOfFloat32(String("f32s"), MakeArray<float>({-0.25f, 2.0f}));
    ASSERT_TRUE(data.Save(PathOf("all.edf")));

    std::optional<std::string> printed =
        Quarrion::Tests::RunPython(oFolder, kReaderScript, {oFolder.GetPathWithSlash() + "all.edf"});
    // Stops here when the script gave no output to compare, for instance because one of its
    // assertions failed.
    ASSERT_TRUE(printed.has_value());
    // The table order is by name length first, then by character: "u8" comes before "f32", and
    // "s8s" before "u16", whatever the order of the AddEntry calls.
    EXPECT_EQ(*printed, "TwP 1 16\n"
                        "s8 5 -100\n"
                        "u8 2 200\n"
                        "f32 8 1.5\n"
                        "s16 6 -30000\n"
                        "s32 7 -2000000000\n"
                        "s8s 20 -128,127\n"
                        "u16 3 60000\n"
                        "u32 4 4000000000\n"
                        "u8s 17 1,255\n"
                        "f32s 23 -0.25,2.0\n"
                        "s16s 21 -32768\n"
                        "s32s 22 \n"
                        "text 1 hello\n"
                        "u16s 18 2,65535\n"
                        "u32s 19 3,4294967295\n"
                        "texts 16 x,,yz\n");

    // The engine reads its own file back into a fresh store, so the values can only come from the
    // file.
    EditionData read;
    ASSERT_TRUE(read.Load(PathOf("all.edf")));
    EXPECT_EQ(read.GetHeaderKind(), 1);
    EXPECT_EQ(read.GetEntryCount(), 16u);
    String text;
    EXPECT_TRUE(read.GetEntryValueAsString(String("text"), text));
    EXPECT_STREQ(text.GetBuffer(), "hello");
    int16_t s16 = 0;
    EXPECT_TRUE(read.GetEntryValueAsInt16(String("s16"), s16));
    EXPECT_EQ(s16, -30000);
    float f32 = 0;
    EXPECT_TRUE(read.GetEntryValueAsFloat32(String("f32"), f32));
    EXPECT_EQ(f32, 1.5f);
    Array<String> texts;
    EXPECT_TRUE(read.GetEntryValueAsArrayOfString(String("texts"), texts));
    ASSERT_EQ(texts.GetCount(), 3u);
    EXPECT_STREQ(texts[2].GetBuffer(), "yz");
    Array<float> floats;
    EXPECT_TRUE(read.GetEntryValueAsArrayOfFloat32(String("f32s"), floats));
    EXPECT_EQ(ToVector(floats), (std::vector<float>{-0.25f, 2.0f}));
    // Loading fills the table without counting as a change, so a store just read needs no save.
    EXPECT_FALSE(read.IsModified());
}

// Files written by Python, loaded by the engine: what survives and what Load answers.
const char* const kWriterScript = R"PY(
import struct, sys
folder = sys.argv[1]
def text(s):
    b = s.encode('latin-1')
    return struct.pack('<I', len(b)) + b
def section(body):
    return struct.pack('<I', len(body)) + body
def entry(name, code, value=b''):
    return section(text(name) + struct.pack('<B', code) + value)
def edf(tag, sections, count=None):
    n = len(sections) if count is None else count
    return text(tag) + b'\x01' + struct.pack('<I', n) + b''.join(sections)
u32 = lambda v: struct.pack('<I', v)
cases = {
    'kind2': edf('TwI', [entry('a', 4, u32(7))]),
    'fourletters': edf('TwXX', [entry('a', 4, u32(7))]),
    'lowercase': edf('twx', [entry('a', 4, u32(7))]),
    'empty': b'',
    'duplicate': edf('TwX', [entry('a', 4, u32(1)), entry('a', 4, u32(2))]),
    'novalue': edf('TwX', [entry('n0', 0), entry('n9', 9, u32(5)), entry('n24', 24)]),
    'hugecount': edf('TwX', [entry('a', 4, u32(1)), entry('b', 4, u32(2))], count=0xFFFFFFFF),
    'hugearray': edf('TwX', [entry('a', 4, u32(1)), entry('b', 19, u32(0x40000000) + u32(9))]),
    'hugestrings': edf('TwX', [entry('a', 4, u32(1)), entry('b', 16, u32(0x40000000) + u32(0))]),
    'shortvalue': edf('TwX', [entry('a', 4, u32(1)), entry('b', 4, b'\x01\x02')]),
}
for name, data in cases.items():
    open(folder + name + '.edf', 'wb').write(data)
)PY";

// One file to load and what must be in the store afterwards. A failed load can still leave
// entries: those read before the damage stay in the table.
struct ForeignCase
{
    const char* pName;
    // What Load returns. False does not imply an empty table, so the entries are checked in both
    // cases.
    bool bLoads;
    std::vector<std::string> aEntries; // "name=type" in table order
    // Rows without an entry "a" hold 0 here, which is not compared, since the getter then returns
    // false.
    uint32_t iFirstValue;              // u32 value of entry "a", when there is one
};

// Covers refused tags, a repeated name, type codes without a value, and counts or sizes that the
// data cannot back. "missing" has no counterpart in the script, so that row loads a path where no
// file exists. In "hugearray", 0x40000000 elements of 4 bytes make 2^32 bytes, which is 0 in
// 32-bit arithmetic: a size check done in 32 bits would let it pass.
TEST_F(EditionDataFiles, FilesWrittenByPythonLoadOrFailAsTheyShould)
{
    ASSERT_TRUE(Quarrion::Tests::RunPython(oFolder, kWriterScript, {oFolder.GetPathWithSlash()}).has_value());
    // With a repeated name the first value stays and the load still succeeds. Type codes 0, 9 and
    // 24 load as type 0, and the four value bytes of "n9" are skipped. A count larger than the
    // entries present fails the load but keeps the two that were read.
    const ForeignCase cases[] = {
        {"kind2", true, {"a=4"}, 7},
        {"fourletters", false, {}, 0},
        {"lowercase", false, {}, 0},
        {"empty", false, {}, 0},
        {"missing", false, {}, 0},
        {"duplicate", true, {"a=4"}, 1},
        {"novalue", true, {"n0=0", "n9=0", "n24=0"}, 0},
        {"hugecount", false, {"a=4", "b=4"}, 1},
        {"hugearray", false, {"a=4"}, 1},
        {"hugestrings", false, {"a=4"}, 1},
        {"shortvalue", false, {"a=4"}, 1},
    };
    for (const ForeignCase& c : cases)
    {
        SCOPED_TRACE(c.pName);
        EditionData data;
        // This entry must be gone after each load, including those that fail on a missing or empty
        // file: Load clears the store before it can fail.
        data.AddEntry(String("left over"));
        EXPECT_EQ(data.Load(PathOf(std::string(c.pName) + ".edf")), c.bLoads);
        std::vector<std::string> entries;
        for (uint32_t i = 0; i < data.GetEntryCount(); ++i)
        {
            const String& name = data.GetEntryNameAt(i);
            entries.push_back(std::string(name.GetBuffer()) + "=" +
                              std::to_string(data.GetEntry(name)->GetType()));
        }
        EXPECT_EQ(entries, c.aEntries);
        uint32_t value = 0;
        if (data.GetEntryValueAsUInt32(String("a"), value))
        {
            EXPECT_EQ(value, c.iFirstValue);
        }
    }
}

TEST_F(EditionDataFiles, AKindTwoFileIsSavedAgainWithItsTag)
{
    ASSERT_TRUE(Quarrion::Tests::RunPython(oFolder, kWriterScript, {oFolder.GetPathWithSlash()}).has_value());
    EditionData data;
    // Starts from another kind, so the 2 expected below can only come from the file's tag.
    data.SetHeaderKind(3);
    ASSERT_TRUE(data.Load(PathOf("kind2.edf")));
    EXPECT_EQ(data.GetHeaderKind(), 2);
    ASSERT_TRUE(data.Save(PathOf("again.edf")));
    // The first seven bytes are the tag's length, 3 in four little-endian bytes, and the tag. The
    // explicit length 7 is needed because the literal holds zero bytes, at which a plain
    // conversion would stop.
    EXPECT_EQ(ReadBytes(oFolder.GetPathWithSlash() + "again.edf").substr(0, 7), std::string("\x03\0\0\0TwI", 7));
}

TEST_F(EditionDataFiles, AFailedWriteIsReportedAndKeepsTheModifiedBit)
{
    // A regular file where the path needs a folder makes the write below fail without relying on
    // permissions.
    oFolder.WriteFile("plain", "a regular file");
    EditionData data;
    ASSERT_TRUE(data.AddEntry(String("a")));
    EXPECT_FALSE(data.Save(PathOf("plain/inside.edf")));
    EXPECT_TRUE(data.IsModified());
    // The same store saves to a good path after the failure, so a failed save leaves it usable and
    // its changes still pending.
    EXPECT_TRUE(data.Save(PathOf("fine.edf")));
    EXPECT_FALSE(data.IsModified());
}

TEST_F(EditionDataFiles, EmptyPathsAreRefusedWithTheirWarnings)
{
    // Must exist before the calls whose warnings it is to collect.
    Quarrion::Tests::LogCapture log;
    EditionData data;
    EXPECT_FALSE(data.Save(String()));
    EXPECT_FALSE(data.Load(String()));
    std::vector<Quarrion::Tests::LogCapture::Entry> warnings = log.Warnings();
    // Fatal, since the lines below index both warnings; the save's comes first, in call order.
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0].iCategory, 3);
    EXPECT_NE(warnings[0].sText.find("Trying to save an edition file with no file name"), std::string::npos);
    EXPECT_NE(warnings[1].sText.find("Trying to load a edition file with an empty name"), std::string::npos);
}

TEST_F(EditionDataFiles, EntriesAddAndRemoveAsTheStoreSays)
{
    EditionData data;
    EXPECT_FALSE(data.IsModified());
    data.RemoveAllEntries();
    EXPECT_FALSE(data.IsModified()) << "nothing to remove";
    // Unlike RemoveAllEntries on an empty store, this raises the flag without looking whether
    // anything was removed.
    data.RemoveEntry(String("never"));
    EXPECT_TRUE(data.IsModified()) << "set even for an unknown name";
    data.SetModified(false);
    // Setting a value does not create the entry: for an unknown name it returns false and leaves
    // both the table and the flag alone.
    EXPECT_FALSE(data.SetEntryValueAsInt32(String("never"), 5));
    EXPECT_EQ(data.GetEntryCount(), 0u);
    EXPECT_FALSE(data.IsModified());
    EXPECT_TRUE(data.AddEntry(String("a")));
    EXPECT_FALSE(data.AddEntry(String("a")));
    // A new entry has type 0 until a value is set, and the refused second AddEntry leaves it in
    // place.
    EXPECT_EQ(data.GetEntry(String("a"))->GetType(), 0);
    data.SetModified(false);
    data.RemoveAllEntries();
    EXPECT_TRUE(data.IsModified());
    EXPECT_EQ(data.GetEntryCount(), 0u);
}

TEST_F(EditionDataFiles, ArrayGettersReplaceWhatTheOutputHeld)
{
    EditionData data;
    data.AddEntry(String("list"));
    data.SetEntryValueAsArrayOfUInt16(String("list"), MakeArray<uint16_t>({4, 5}));
    // Three old elements against two new ones: appending would give five, and overwriting in place
    // would leave a trailing 9.
    Array<uint16_t> out = MakeArray<uint16_t>({9, 9, 9});
    EXPECT_TRUE(data.GetEntryValueAsArrayOfUInt16(String("list"), out));
    EXPECT_EQ(ToVector(out), (std::vector<uint16_t>{4, 5}));
}

// Numbers convert among each other, but a number is not read as a string, nor a string as a number
// or an array. The store's getters answer such a mismatch with false; the getters on the entry
// itself have no result flag and return 0 or an empty string.
TEST_F(EditionDataFiles, AccessorsOfAnotherKindNeverReadAValueAsStorage)
{
    EditionData data;
    data.AddEntry(String("n"));
    data.AddEntry(String("s"));
    data.SetEntryValueAsUInt32(String("n"), 0x12345678u);
    data.SetEntryValueAsString(String("s"), String("text"));
    uint16_t low = 0;
    EXPECT_TRUE(data.GetEntryValueAsUInt16(String("n"), low));
    // The narrower getter keeps the low 16 bits: 0x12345678 gives 0x5678.
    EXPECT_EQ(low, 0x5678);
    String text("kept");
    EXPECT_FALSE(data.GetEntryValueAsString(String("n"), text));
    Array<uint32_t> numbers;
    EXPECT_FALSE(data.GetEntryValueAsArrayOfUInt32(String("s"), numbers));
    uint32_t number = 1;
    EXPECT_FALSE(data.GetEntryValueAsUInt32(String("s"), number));
    EXPECT_EQ(data.GetEntry(String("s"))->GetValueAsUInt32(), 0u);
    EXPECT_EQ(data.GetEntry(String("n"))->GetValueAsString().GetLength(), 0u);

    // A type change releases the old value; setting the same type keeps it.
    EditionData::Entry entry;
    // Setting a value also sets the entry's type, so the SetType call that follows asks for the
    // type it already has and must keep both elements.
    entry.SetValueAsArrayOfInt32(MakeArray<int32_t>({1, 2}));
    entry.SetType(EditionData::kEntryTypeArrayOfInt32);
    EXPECT_EQ(entry.GetValueAsArrayOfInt32().GetCount(), 2u);
    entry.SetType(EditionData::kEntryTypeInt32);
    EXPECT_EQ(entry.GetValueAsInt32(), 0);
    // The copy starts as a number and then turns into a string, so the assignment below has to
    // carry over a string value and not just a number.
    EditionData::Entry copy = entry;
    copy.SetValueAsString(String("copied"));
    EditionData::Entry second;
    second = copy;
    EXPECT_STREQ(second.GetValueAsString().GetBuffer(), "copied");
}


// The name of entry i in the growth tests: eight characters, so that the table's order
// (shorter names first) is the order of i.
String EntryName(uint32_t i)
{
    // The letter, seven digits and the terminator take 9 bytes; even the ten digits of the largest
    // uint32_t would fit.
    char name[16];
    std::snprintf(name, sizeof(name), "e%07u", i);
    return String(name);
}

TEST_F(EditionDataFiles, EntriesInDescendingNameOrderLoadAboutAsFastAsAscendingOnes)
{
    constexpr uint32_t kCount = 20000;
    const char* const names[2] = {"ascending.edf", "descending.edf"};
    for (int order = 0; order < 2; ++order)
    {
        ByteWriter file;
        file.Header("TwP", 1).U32(kCount);
        for (uint32_t i = 0; i < kCount; ++i)
        {
            // The second file holds the same entries backwards, from 19999 down to 0, so that each
            // name sorts before those already loaded.
            const uint32_t n = order == 0 ? i : kCount - 1 - i;
            file.Section(ByteWriter().Text(EntryName(n).GetBuffer()).U8(EditionData::kEntryTypeUInt32).U32(n));
        }
        oFolder.WriteFile(names[order], file.sBytes);
    }
    const auto secondsToLoad = [&](int order) {
        // The store is created inside the measured function, so each run loads into an empty one.
        // A failed ASSERT in here leaves only the lambda, not the test.
        return Quarrion::Tests::ShortestSeconds([&] {
            EditionData data;
            ASSERT_TRUE(data.Load(PathOf(names[order])));
            EXPECT_FALSE(data.IsModified());
            // The same table either way: every name once, in order, with its value.
            ASSERT_EQ(data.GetEntryCount(), kCount);
            // Looks at 21 of the 20000 entries, from 0 to 19940, which keeps the checks small
            // beside the load they are timed with.
            for (uint32_t i = 0; i < kCount; i += 997)
            {
                EXPECT_STREQ(data.GetEntryNameAt(i).GetBuffer(), EntryName(i).GetBuffer());
                uint32_t value = 0;
                EXPECT_TRUE(data.GetEntryValueAsUInt32(EntryName(i), value));
                EXPECT_EQ(value, i);
            }
        });
    };
    // Given the same factor and allowance as the check below. With 0.02 s for the ascending file,
    // the descending one may take 4 * 0.02 + 0.05 = 0.13 s; the fixed part keeps timer noise from
    // deciding very short runs.
    const auto times = Quarrion::Tests::ShortestInTurns(4.0, 0.05, secondsToLoad);
    // Inserting each name at the front of the table would make the descending load
    // quadratic: many times slower at this count.
    EXPECT_LT(times.fSecond, 4.0 * times.fFirst + 0.05)
        << times.fFirst << " s ascending, " << times.fSecond << " s descending";
}

TEST_F(EditionDataFiles, StoresPastTheSaveReservationSaveInLinearTime)
{
    // Saving reserves 1 MiB for the file's image: a store that outgrows it must not
    // make every later write copy the whole image.
    const std::string value(1000, 'v');
    auto fill = [&](EditionData& data, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i)
        {
            ASSERT_TRUE(data.AddEntry(EntryName(i)));
            ASSERT_TRUE(data.SetEntryValueAsString(EntryName(i), String(value.c_str())));
        }
    };
    // About 136 KB and 1.09 MB.
    EditionData stores[2];
    // An entry takes 4 + 4 + 8 + 1 + 4 + 1000 = 1021 bytes in the file, so 136 entries stay far
    // below the reservation, while 1088 make about 1.11 million bytes and pass it.
    fill(stores[0], 136);
    fill(stores[1], 1088);
    // The larger store is always saved last, so the file checked below is its image.
    const auto times = Quarrion::Tests::ShortestInTurns(24.0, 0.05, [&](int k) {
        return Quarrion::Tests::ShortestSeconds([&] { ASSERT_TRUE(stores[k].Save(PathOf("store.edf"))); });
    });
    // Makes sure that the large store really outgrows the reservation, by more than 32 KiB;
    // otherwise the timing would say nothing about writes past it.
    EXPECT_GT(std::filesystem::file_size(oFolder.GetPathWithSlash() + "store.edf"), 1048576u + 32768u);
    EditionData again;
    ASSERT_TRUE(again.Load(PathOf("store.edf")));
    // The image has to be complete after growing, not just written quickly, so it must load with
    // its full count.
    EXPECT_EQ(again.GetEntryCount(), 1088u);
    // Eight times the bytes: about eight times as long when linear.
    EXPECT_LT(times.fSecond, 24.0 * times.fFirst + 0.05) << times.fFirst << " s small, " << times.fSecond << " s large";
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
