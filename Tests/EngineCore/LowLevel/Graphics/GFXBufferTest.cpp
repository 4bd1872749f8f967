/*
 * Vertex and index buffers are built in memory, filled through a lock window and checked byte by
 * byte, along with their offsets, index ranges and formats. The record tests write a buffer to a
 * file in a temporary folder, read the bytes back and load them into an empty buffer, so that a
 * second save can be compared with the first. The other tests stay in memory and mostly run small
 * tables of inputs and expected results. Data goes in between Lock and Unlock and is read back
 * through GetData. Index ranges are measured on Unlock, so a test must unlock before it asks for
 * them.
 */
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "Support/ByteWriter.h"
#include "Support/LogCapture.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

// Vertex and index buffers without a device: their records, their whole-buffer
// operations and the edge cases of their lock windows and index ranges.
namespace Quarrion::EngineCore::Tests
{
namespace
{

using Quarrion::Tests::ByteWriter;
using Quarrion::Tests::TemporaryFolder;
using VB = GFXVertexBuffer;

// A buffer released at the end of the scope.
template <typename T>
struct Held
{
    // Stays null when creation failed; the destructor then has nothing to release.
    T* p = nullptr;
    // A Held owns one reference and gives it back here. A copy would give back the same reference
    // again, so a Held is initialised in place from the pointer a helper returns.
    ~Held()
    {
        if (p)
            p->Release();
    }
    T* operator->() const { return p; }
};

// The count comes before the usage here, while Create takes the usage first. A failed Create is
// only recorded, so the pointer returned may be null, and tests that go on to use it assert on it
// first.
VB* MakeVB(uint8_t format, uint32_t count, uint8_t usage = VB::kUsageStatic)
{
    VB* buffer = nullptr;
    EXPECT_TRUE(VB::Create(format, usage, count, &buffer));
    return buffer;
}

// The size is the width of one index in bytes. As with MakeVB, failure is recorded without
// stopping the test.
GFXIndexBuffer* MakeIB(uint8_t size, uint32_t count, uint8_t usage = VB::kUsageStatic)
{
    GFXIndexBuffer* buffer = nullptr;
    EXPECT_TRUE(GFXIndexBuffer::Create(size, usage, count, &buffer));
    return buffer;
}

// Leaves the buffer locked on purpose: the caller picks Unlock() or Unlock(true), and that choice
// decides whether the index range is measured. The list must not be longer than the buffer, as
// nothing here checks it. A failed assertion leaves only this helper, not the calling test.
void WriteIndices(GFXIndexBuffer& buffer, const std::vector<uint32_t>& indices)
{
    ASSERT_TRUE(buffer.Lock(VB::kLockModeWrite, 0, 0, 0));
    for (size_t i = 0; i < indices.size(); ++i)
    {
        if (buffer.GetIndexSize() == 2)
        {
            // Keeps the low 16 bits only, so callers must pass values up to 65535 for a 2-byte
            // buffer if they want to read the same values back.
            const uint16_t value = static_cast<uint16_t>(indices[i]);
            std::memcpy(buffer.GetLockedData() + 2 * i, &value, 2);
        }
        else
            std::memcpy(buffer.GetLockedData() + 4 * i, &indices[i], 4);
    }
}

// Widens both index sizes to 32 bits, so one expected list serves a 2-byte and a 4-byte buffer
// alike. It reads the storage directly and needs no lock.
std::vector<uint32_t> ReadIndices(const GFXIndexBuffer& buffer)
{
    std::vector<uint32_t> indices(buffer.GetIndexCount());
    for (size_t i = 0; i < indices.size(); ++i)
    {
        if (buffer.GetIndexSize() == 2)
        {
            uint16_t value;
            std::memcpy(&value, buffer.GetData() + 2 * i, 2);
            indices[i] = value;
        }
        else
            std::memcpy(&indices[i], buffer.GetData() + 4 * i, 4);
    }
    return indices;
}

// Copies the four bytes instead of casting the pointer, which keeps the read valid whatever the
// alignment of the address.
float FloatAt(const uint8_t* at)
{
    float value;
    std::memcpy(&value, at, 4);
    return value;
}

class GFXBufferRecord : public testing::Test
{
protected:
    // Saves through the writer into a file and answers its bytes.
    template <typename T>
    std::string SaveBytes(T& buffer)
    {
        // Saves and loads draw on the same counter, so a test that saves, loads and saves again
        // uses saved0, load1 and saved2 and overwrites nothing.
        const std::string path = oFolder.Join("saved" + std::to_string(iFiles++));
        File file;
        EXPECT_TRUE(file.OpenForSave(path.c_str(), true, 0));
        EXPECT_TRUE(buffer.Save(file));
        // The file is closed before its bytes are read back, so that buffered output has reached
        // the disk.
        EXPECT_TRUE(file.Close());
        return Quarrion::Tests::ReadWholeFile(path);
    }
    bool Open(const std::string& bytes, File& file)
    {
        const std::string path = oFolder.WriteFile("load" + std::to_string(iFiles++), bytes);
        return file.OpenForLoad(path.c_str(), true, "", false, nullptr, false);
    }
    // Loads bytes into a new buffer of the class; the load's result in loaded.
    template <typename T>
    T* LoadBytes(const std::string& bytes, bool& loaded, uint32_t* trailer = nullptr)
    {
        File file;
        EXPECT_TRUE(Open(bytes, file));
        T* buffer = nullptr;
        EXPECT_TRUE(T::CreateEmpty(&buffer));
        // The result is handed out rather than asserted, because the tests of damaged records
        // expect a refusal and still inspect the buffer afterwards.
        loaded = buffer->Load(file);
        // Reading on from the same file shows where Load stopped. The trailer comes out right only
        // if Load consumed exactly its own record, even one it refused.
        if (trailer)
            file >> *trailer;
        return buffer;
    }

    // The test framework makes a new fixture for each test, so folder and counter start afresh and
    // tests cannot see one another's files.
    TemporaryFolder oFolder;
    int iFiles = 0;
};

// Random bytes go through save, load and save for formats 1 to 21. Comparing the two saved files
// covers header and vertices at once, and comparing bytes rather than floats also holds for
// patterns that are not numbers.
TEST_F(GFXBufferRecord, EveryVertexFormatSavesLoadsAndSavesTheSameBytes)
{
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 random(7);
    for (uint8_t format = 1; format <= 21; ++format)
    {
        Held<VB> buffer{MakeVB(format, 5)};
        ASSERT_NE(buffer.p, nullptr);
        ASSERT_TRUE(buffer->Lock(VB::kLockModeWrite, 0, 0, 0));
        for (uint32_t i = 0; i < 5u * buffer->GetStride(); ++i)
            buffer->GetLockedData()[i] = static_cast<uint8_t>(random());
        buffer->Unlock();
        const std::string first = SaveBytes(*buffer.p);
        // The header takes 11 bytes: a 4-byte marker, a 1-byte version, a 4-byte count, then
        // stride and format at one byte each. Format 1 with its stride of 32 gives 11 + 5 * 32 =
        // 171 bytes.
        ASSERT_EQ(first.size(), 11u + 5u * buffer->GetStride()) << int(format);
        bool loaded = false;
        Held<VB> copy{LoadBytes<VB>(first, loaded)};
        ASSERT_TRUE(loaded) << int(format);
        EXPECT_EQ(copy->GetVertexFormat(), format);
        EXPECT_EQ(copy->GetInUseCount(), 5u);
        EXPECT_EQ(SaveBytes(*copy.p), first) << int(format);
    }
}

// The 4-byte round stores 70000, which does not fit in 16 bits, so a record narrowed on the way
// would show. The 2-byte round stores 3 in that place and keeps 65535 as its largest value.
TEST_F(GFXBufferRecord, BothIndexSizesSaveLoadAndSaveTheSameBytes)
{
    for (uint8_t size : {uint8_t(2), uint8_t(4)})
    {
        Held<GFXIndexBuffer> buffer{MakeIB(size, 4)};
        WriteIndices(*buffer.p, {7, 0, 65535, size == 4 ? 70000u : 3u});
        buffer->Unlock();
        const std::string first = SaveBytes(*buffer.p);
        // Without a format byte the header is 10 bytes, which makes 18 bytes for four 2-byte
        // indices and 26 for four 4-byte ones.
        ASSERT_EQ(first.size(), 10u + 4u * size);
        bool loaded = false;
        Held<GFXIndexBuffer> copy{LoadBytes<GFXIndexBuffer>(first, loaded)};
        ASSERT_TRUE(loaded);
        EXPECT_EQ(ReadIndices(*copy.p), ReadIndices(*buffer.p));
        EXPECT_EQ(copy->GetMinIndex(), 0u);
        EXPECT_EQ(SaveBytes(*copy.p), first);
    }
}

// An older record opens directly with its count, where the current form has 0xFFFFFFFF and a
// version byte. Both vertex records here carry format byte 7; only the older one, with a stride of
// 4, is turned into the colour format.
TEST_F(GFXBufferRecord, OlderRecordsLoadAndColourStridesMeanFormat3)
{
    // Older vertex record: count 2, stride 4, format byte 7, then the colours.
    ByteWriter vertices;
    vertices.U32(2).U8(4).U8(7).U32(0x11223344).U32(0x55667788);
    bool loaded = false;
    Held<VB> colours{LoadBytes<VB>(vertices.sBytes, loaded)};
    ASSERT_TRUE(loaded);
    EXPECT_EQ(colours->GetVertexFormat(), VB::kVertexFormatColor);
    EXPECT_EQ(colours->GetColorOffset(), 0);
    uint32_t second = 0;
    // The second colour sits 4 bytes in, so reading it right shows that the vertices were taken at
    // the stride of the record.
    std::memcpy(&second, colours->GetData() + 4, 4);
    EXPECT_EQ(second, 0x55667788u);
    // The current form keeps the stored format byte.
    ByteWriter current;
    // The stride of 8 matches the two floats of one texture coordinate, so byte 7 is taken as it
    // stands.
    current.U32(0xFFFFFFFF).U8(1).U32(1).U8(8).U8(7).F32(0.25f).F32(0.5f);
    Held<VB> texture{LoadBytes<VB>(current.sBytes, loaded)};
    ASSERT_TRUE(loaded);
    EXPECT_EQ(texture->GetVertexFormat(), VB::kVertexFormatTexture);
    // Older index record: count 3, size 2, the indices.
    ByteWriter indices;
    indices.U32(3).U8(2).U16(4).U16(1).U16(9);
    Held<GFXIndexBuffer> old{LoadBytes<GFXIndexBuffer>(indices.sBytes, loaded)};
    ASSERT_TRUE(loaded);
    EXPECT_EQ(ReadIndices(*old.p), (std::vector<uint32_t>{4, 1, 9}));
    // The record stores no range; 1 and 9 have to be measured from the indices 4, 1, 9 while
    // loading.
    EXPECT_EQ(old->GetMinIndex(), 1u);
    EXPECT_EQ(old->GetMaxIndex(), 9u);
}

// A refused record must leave the buffer empty, log a warning and, where its data is present,
// still be read past so that whatever follows in the file can be read. The table pairs each kind
// of bad header with headers close to it that do load.
TEST_F(GFXBufferRecord, UnusableAndShortRecordsAreSkippedWholeWithoutStorage)
{
    // Format 1 needs 32 bytes a vertex, so a stride of 24 is refused and 36 is accepted.
    // 100,000,000 vertices of 32 bytes make 3,200,000,000, which still fits in 32 bits, so that
    // row is refused because the file holds only 128 bytes. The row with stride 0 claims no bytes
    // at all and must be refused as well.
    const struct
    {
        const char* pCase;
        uint32_t iCount;
        uint8_t iStride;
        uint8_t iFormat;
        uint32_t iBytes; // bytes stored after the header
        bool bLoads;
        uint32_t iTrailer; // what the next u32 of the enclosing reader reads
    } rows[] = {
        {"stride below the format's", 2, 24, 1, 48, false, 0xCAFEF00D},
        {"size beyond 32 bits", 0x7FFFFFFF, 60, 14, 0, false, 0},
        {"stride above the format's", 2, 36, 1, 72, true, 0xCAFEF00D},
        {"whole, at the end", 3, 32, 1, 96, true, 0},
        {"cut short", 3, 32, 1, 40, false, 0},
        {"short by one byte", 3, 32, 1, 95, false, 0},
        {"100,000,000 vertices claimed", 100000000, 32, 1, 128, false, 0},
        {"106,000,000 vertices of no bytes", 106000000, 0, 0, 0, false, 0xCAFEF00D},
    };
    for (const auto& row : rows)
    {
        ByteWriter bytes;
        bytes.U32(0xFFFFFFFF).U8(1).U32(row.iCount).U8(row.iStride).U8(row.iFormat);
        // The bytes count up from 1, so stored data differs from zeroed storage. The longest row
        // has 128 bytes, so the values do not wrap.
        for (uint32_t i = 0; i < row.iBytes; ++i)
            bytes.U8(static_cast<uint8_t>(i + 1));
        // A trailer of 0 in the table means that none is written; the reader's own 0 must then
        // come back unchanged.
        if (row.iTrailer)
            bytes.U32(row.iTrailer);
        // Made anew for each row, before the load, so that it holds the warnings of this row only.
        Quarrion::Tests::LogCapture log;
        bool loaded = false;
        uint32_t trailer = 0;
        // Counted before the buffer exists. A refused load may add one block, the buffer object,
        // so storage taken for a false count and not given back would show.
        const uint32_t blocks = Memory::GetAllocCount();
        Held<VB> buffer{LoadBytes<VB>(bytes.sBytes, loaded, &trailer)};
        EXPECT_EQ(loaded, row.bLoads) << row.pCase;
        EXPECT_EQ(trailer, row.iTrailer) << row.pCase;
        EXPECT_EQ(log.Warnings().empty(), row.bLoads) << row.pCase;
        if (!row.bLoads)
        {
            EXPECT_EQ(buffer->GetVertexCount(), 0u) << row.pCase;
            EXPECT_EQ(buffer->GetData(), nullptr) << row.pCase;
            EXPECT_EQ(Memory::GetAllocCount(), blocks + 1) << row.pCase << ": the buffer alone, no storage";
            continue;
        }
        ASSERT_EQ(buffer->GetVertexCount(), row.iCount) << row.pCase;
        // The bytes are compared at the stride of the record, not that of the format: the row with
        // stride 36 must keep its 72 bytes, including the 4 extra ones of each vertex.
        const uint32_t size = row.iCount * row.iStride;
        for (uint32_t i = 0; i < size; ++i)
            ASSERT_EQ(buffer->GetData()[i], static_cast<uint8_t>(i + 1)) << row.pCase << i;
    }
    // Index records: only 2- and 4-byte indices, and only as many as the file holds.
    const struct
    {
        const char* pCase;
        uint32_t iCount;
        uint8_t iSize;
        uint32_t iBytes;
        bool bLoads;
    } indexRows[] = {
        {"too large for 32 bits", 0x80000000, 4, 8, false},
        {"1-byte indices", 6, 1, 6, false},
        {"3-byte indices", 6, 3, 18, false},
        {"0-byte indices", 6, 0, 0, false},
        {"cut short", 6, 2, 11, false},
        {"2,000,000,000 indices claimed", 2000000000, 2, 16, false},
        {"2-byte indices", 6, 2, 12, true},
        {"4-byte indices", 3, 4, 12, true},
    };
    for (const auto& row : indexRows)
    {
        ByteWriter indices;
        indices.U32(0xFFFFFFFF).U8(1).U32(row.iCount).U8(row.iSize);
        // Even positions hold i / 2 and odd ones 0, so read as 2-byte little-endian values the
        // data is 0, 1, 2 and so on.
        for (uint32_t i = 0; i < row.iBytes; ++i)
            indices.U8(i % 2 == 0 ? static_cast<uint8_t>(i / 2) : 0);
        Quarrion::Tests::LogCapture log;
        // Starts as the opposite of the expected result, so the check passes only if the load has
        // set it.
        bool loaded = !row.bLoads;
        Held<GFXIndexBuffer> buffer{LoadBytes<GFXIndexBuffer>(indices.sBytes, loaded)};
        EXPECT_EQ(loaded, row.bLoads) << row.pCase;
        EXPECT_EQ(log.Warnings().empty(), row.bLoads) << row.pCase;
        EXPECT_EQ(buffer->GetIndexCount(), row.bLoads ? row.iCount : 0u) << row.pCase;
        EXPECT_EQ(buffer->GetData() != nullptr, row.bLoads) << row.pCase;
    }
}

// A series of independent tables, each with its own buffer: lock windows, skin weights, fixed
// point, index ranges, narrowing and the layout of format 18.
TEST(GFXBufferEdges, LockWindowsRangesOptimiseAndFormat18FollowTheirTables)
{
    // Lock windows of a format 1 buffer of 10 vertices.
    Held<VB> vb{MakeVB(VB::kVertexFormatPositionNormalTexture, 10)};
    // A count of 0 asks for the whole buffer: 10 vertices of 32 bytes make 320. Vertices 2 to 4
    // start at 2 * 32 = 64 and take 3 * 32 = 96 bytes.
    const struct
    {
        uint32_t iFirst, iCount, iOffset, iSize;
    } windows[] = {{0, 0, 0, 320}, {2, 3, 64, 96}};
    for (const auto& w : windows)
    {
        ASSERT_TRUE(vb->Lock(VB::kLockModeRead, w.iFirst, w.iCount, 0));
        EXPECT_EQ(vb->GetLockOffset(), w.iOffset);
        EXPECT_EQ(vb->GetLockSize(), w.iSize);
        EXPECT_EQ(vb->GetLockedData(), vb->GetData() + w.iOffset);
        vb->Unlock();
    }
    // Vertices 8 to 10 are asked for and the last one is 9, so the window is refused rather than
    // shortened.
    EXPECT_FALSE(vb->Lock(VB::kLockModeRead, 8, 3, 0)) << "past the end";
    ASSERT_TRUE(vb->Lock(VB::kLockModeRead, 0, 1, 0));
    // The two windows do not overlap; a second lock is refused simply because the first is still
    // open.
    EXPECT_FALSE(vb->Lock(VB::kLockModeRead, 1, 1, 0)) << "a second window";
    vb->Unlock();

    // Skin weights sorted largest first; joints of empty slots become 0.
    const struct
    {
        uint8_t aWeights[4], aJoints[4], aSortedWeights[4], aSortedJoints[4], iMax;
    } skins[] = {{{10, 200, 0, 0}, {1, 2, 3, 4}, {200, 10, 0, 0}, {2, 1, 0, 4}, 2},
                 {{200, 10, 0, 0}, {1, 2, 3, 4}, {200, 10, 0, 0}, {1, 2, 3, 4}, 2},
                 {{0, 0, 0, 90}, {5, 6, 7, 8}, {90, 0, 0, 0}, {8, 0, 0, 5}, 1}};
    for (const auto& skin : skins)
    {
        Held<VB> skinned{MakeVB(VB::kVertexFormatPositionNormalTextureSkin, 1)};
        EXPECT_EQ(skinned->GetMaxWeightsPerVertex(), 4);
        ASSERT_TRUE(skinned->Lock(VB::kLockModeWrite, 0, 0, 0));
        std::memcpy(skinned->GetLockedData() + skinned->GetSkinWeightsOffset(), skin.aWeights, 4);
        std::memcpy(skinned->GetLockedData() + skinned->GetJointIndicesOffset(), skin.aJoints, 4);
        skinned->Unlock();
        EXPECT_EQ(skinned->GetMaxWeightsPerVertex(), 4) << "measured only when asked";
        skinned->OptimizeSkinningData();
        // The plain offsets 32 and 36 also pin the layout, since the writes above went through the
        // offset getters.
        EXPECT_EQ(std::memcmp(skinned->GetData() + 32, skin.aSortedWeights, 4), 0);
        EXPECT_EQ(std::memcmp(skinned->GetData() + 36, skin.aSortedJoints, 4), 0);
        EXPECT_EQ(skinned->GetMaxWeightsPerVertex(), skin.iMax);
    }

    // Fixed point on format 6: float words only, the colour word kept.
    Held<VB> fixed{MakeVB(VB::kVertexFormatPositionColorTexture, 1)};
    ASSERT_TRUE(fixed->Lock(VB::kLockModeWrite, 0, 0, 0));
    // The fourth float is only a placeholder: the colour is copied over it at byte 12.
    const float words[6] = {1.5f, -1.25f, 0.00001f, 0.0f, 2.0f, -0.5f};
    std::memcpy(fixed->GetLockedData(), words, sizeof(words));
    const uint32_t colour = 0x80402010;
    std::memcpy(fixed->GetLockedData() + 12, &colour, 4);
    fixed->Unlock();
    fixed->SetUseFixedPointValues(true);
    // The factor is 65536: 1.5 becomes 98304 and -1.25 becomes -81920. 0.00001 comes to about 0.66
    // and is cut to 0, not rounded to 1. The colour word must keep its bits.
    const int32_t expected[6] = {98304, -81920, 0, int32_t(colour), 131072, -32768};
    EXPECT_EQ(std::memcmp(fixed->GetData(), expected, sizeof(expected)), 0);
    EXPECT_EQ(fixed->GetFlags() & VB::kFlagFixedPoint, VB::kFlagFixedPoint);
    fixed->SetUseFixedPointValues(true);
    EXPECT_EQ(std::memcmp(fixed->GetData(), expected, sizeof(expected)), 0) << "twice converts once";
    // 98304 / 65536 is exactly 1.5, so these values survive the way back; the third float, already
    // cut to 0, could not.
    fixed->SetUseFixedPointValues(false);
    EXPECT_EQ(FloatAt(fixed->GetData()), 1.5f);
    EXPECT_EQ(FloatAt(fixed->GetData() + 4), -1.25f);

    // Index ranges after writes of 5, 2, 9.
    const struct
    {
        uint8_t iUsage;
        bool bMeasure;
        uint32_t iMin, iMax;
    } ranges[] = {{0, false, 2, 9}, {1, false, 0, 0xFFFFFFFF}, {1, true, 2, 9}};
    for (const auto& r : ranges)
    {
        Held<GFXIndexBuffer> ib{MakeIB(2, 3, r.iUsage)};
        EXPECT_EQ(ib->GetMinIndex(), 0u);
        EXPECT_EQ(ib->GetMaxIndex(), 0xFFFFFFFFu);
        WriteIndices(*ib.p, {5, 2, 9});
        if (r.bMeasure)
            ib->Unlock(true);
        else
            ib->Unlock();
        EXPECT_EQ(ib->GetMinIndex(), r.iMin);
        EXPECT_EQ(ib->GetMaxIndex(), r.iMax);
        uint32_t lowest = 0, highest = 0;
        ASSERT_TRUE(ib->GetDrawnIndexRange(lowest, highest));
        EXPECT_EQ(lowest, 2u);
        EXPECT_EQ(highest, 9u) << "the device measures what it draws";
    }

    // Narrowing to 16 bits.
    const struct
    {
        std::vector<uint32_t> aIndices;
        uint8_t iSize;
    } narrowing[] = {{{0, 65535, 3}, 2}, {{0, 65536, 3}, 4}};
    for (const auto& n : narrowing)
    {
        Held<GFXIndexBuffer> ib{MakeIB(4, 3)};
        WriteIndices(*ib.p, n.aIndices);
        ib->Unlock();
        ib->Optimize();
        EXPECT_EQ(ib->GetIndexSize(), n.iSize);
        EXPECT_EQ(ReadIndices(*ib.p), n.aIndices);
        EXPECT_EQ(ib->GetIndexCount(), 3u);
    }

    // Format 18: the reversed form of 15.
    EXPECT_EQ(VB::GetFormatStride(18), 36);
    EXPECT_EQ(VB::GetFormatStride(15), 36);
    // The entries follow the element numbers, and 255 stands for an element the format lacks. The
    // elements present start at 0, 8, 12 and 24, which together with the stride of 36 leaves no
    // gap for a 255 to be a real offset.
    const uint8_t offsets18[VB::kElementCount] = {24, 12, 0, 255, 255, 8, 255, 255, 255};
    for (uint8_t e = 0; e < VB::kElementCount; ++e)
        EXPECT_EQ(VB::GetFormatElementOffset(18, e), offsets18[e]) << int(e);
}

TEST(GFXBufferEdges, StaticUnlocksMeasureTheSmallestAndLargestIndex)
{
    // Random lengths (odd ones too) and values of both sizes against std::minmax.
    std::mt19937 random(17);
    // Even rounds use 2-byte indices and odd rounds 4-byte ones, twenty of each.
    for (int round = 0; round < 40; ++round)
    {
        const uint8_t size = round % 2 == 0 ? 2 : 4;
        // Between 1 and 300, never 0, because the iterators from minmax_element are read below and
        // an empty list would give its end.
        const uint32_t count = 1 + random() % 300;
        std::vector<uint32_t> indices(count);
        // The 2-byte values are limited to 65535 here; otherwise WriteIndices would cut them and
        // the expected range would come from other numbers than the buffer holds.
        for (uint32_t& index : indices)
            index = size == 2 ? random() % 65536 : static_cast<uint32_t>(random());
        Held<GFXIndexBuffer> buffer{MakeIB(size, count)};
        WriteIndices(*buffer.p, indices);
        buffer->Unlock();
        const auto [lowest, highest] = std::minmax_element(indices.begin(), indices.end());
        EXPECT_EQ(buffer->GetMinIndex(), *lowest) << round;
        EXPECT_EQ(buffer->GetMaxIndex(), *highest) << round;
    }
}

// A count of 0 is valid for Create and gives a buffer without storage. Locking such a buffer fails
// with one warning, and the same vertex buffer can still be resized into a usable one.
TEST(GFXBufferEdges, EmptyBuffersAreMadeAndWarnWhenLocked)
{
    Held<VB> vb{MakeVB(VB::kVertexFormatPositionNormalTexture, 0)};
    ASSERT_NE(vb.p, nullptr);
    EXPECT_EQ(vb->GetVertexCount(), 0u);
    EXPECT_EQ(vb->GetData(), nullptr);
    Quarrion::Tests::LogCapture log;
    EXPECT_FALSE(vb->Lock(VB::kLockModeRead, 0, 0, 0));
    // Unlocking after the refused lock must stay silent: the log is expected to hold exactly two
    // warnings, one from each Lock.
    vb->Unlock();
    Held<GFXIndexBuffer> ib{MakeIB(2, 0)};
    ASSERT_NE(ib.p, nullptr);
    EXPECT_FALSE(ib->Lock(VB::kLockModeRead, 0, 0, 0));
    // Asserted, since the next lines index into the list.
    ASSERT_EQ(log.Warnings().size(), 2u);
    EXPECT_EQ(log.Warnings()[0].sText, "Locking an empty vertex buffer");
    EXPECT_EQ(log.Warnings()[1].sText, "Locking an empty index buffer");
    // A buffer made empty grows on demand.
    ASSERT_TRUE(vb->Resize(4));
    EXPECT_EQ(vb->GetInUseCount(), 4u);
    ASSERT_NE(vb->GetData(), nullptr);
}

// Resize either succeeds or leaves the buffer as it was. Growing keeps the old contents and zeroes
// the rest, and shrinking to 0 gives up the storage.
TEST(GFXBufferEdges, ResizeKeepsTheBufferWhenTheNewStorageCannotBeHad)
{
    Held<VB> vb{MakeVB(VB::kVertexFormatColor, 4)};
    ASSERT_TRUE(vb->Lock(VB::kLockModeWrite, 0, 0, 0));
    // Four colours of 4 bytes are 16 bytes holding 1 to 16, so byte 15 holds 16 and serves below
    // as the sign that the old data survived.
    for (uint32_t i = 0; i < 16; ++i)
        vb->GetLockedData()[i] = static_cast<uint8_t>(i + 1);
    vb->Unlock();
    EXPECT_TRUE(vb->Resize(4));
    // More than 32 bits of bytes: refused, the old vertices kept.
    EXPECT_FALSE(vb->Resize(0x7FFFFFFF));
    ASSERT_EQ(vb->GetVertexCount(), 4u);
    ASSERT_NE(vb->GetData(), nullptr);
    EXPECT_EQ(vb->GetData()[15], 16);
    ASSERT_TRUE(vb->Resize(6));
    EXPECT_EQ(vb->GetData()[15], 16);
    // Six colours take 24 bytes; the last 8 are new and must be zero.
    for (uint32_t i = 16; i < 24; ++i)
        EXPECT_EQ(vb->GetData()[i], 0);
    ASSERT_TRUE(vb->Resize(0));
    EXPECT_EQ(vb->GetData(), nullptr);

    Held<GFXIndexBuffer> ib{MakeIB(2, 3)};
    WriteIndices(*ib.p, {7, 8, 9});
    ib->Unlock();
    // 0x80000000 indices of 2 bytes need exactly 2 to the power of 32 bytes, one more than 32 bits
    // can express.
    EXPECT_FALSE(ib->Resize(0x80000000));
    EXPECT_EQ(ReadIndices(*ib.p), (std::vector<uint32_t>{7, 8, 9}));
    ASSERT_TRUE(ib->Resize(5));
    EXPECT_EQ(ReadIndices(*ib.p), (std::vector<uint32_t>{7, 8, 9, 0, 0}));
    // The two added zeros count as indices, so the minimum drops from 7 to 0 while the maximum
    // stays 9.
    EXPECT_EQ(ib->GetMinIndex(), 0u);
    EXPECT_EQ(ib->GetMaxIndex(), 9u);
}

// CopyRange matches vertices by element, not by byte position, so the two formats may differ.
// Elements the source lacks keep what the target had.
TEST(GFXBufferEdges, CopiesConvertElementsIndicesAndTransformPositions)
{
    Held<VB> source{MakeVB(VB::kVertexFormatPositionNormalTexture, 2)};
    ASSERT_TRUE(source->Lock(VB::kLockModeWrite, 0, 0, 0));
    const float vertex[8] = {1, 2, 3, 0, 0, 1, 0.25f, 0.75f};
    std::memcpy(source->GetLockedData() + 32, vertex, sizeof(vertex));
    source->Unlock();
    Held<VB> target{MakeVB(VB::kVertexFormatPositionNormalColorTexture2, 2)};
    ASSERT_TRUE(target->Lock(VB::kLockModeWrite, 0, 0, 0));
    // Two vertices of 44 bytes. The fill makes bytes that the copy leaves alone recognisable.
    std::memset(target->GetLockedData(), 0xAB, 88);
    target->Unlock();
    Matrix44 move;
    move.CreateTransfo(Vector3(10, 0, 0), Quaternion());
    // Takes vertex 1 of the source to vertex 0 of the target. The matrix moves by 10 along x, so
    // the position 1, 2, 3 becomes 11, 2, 3.
    ASSERT_TRUE(target->CopyRange(source.p, 1, 0, 1, &move));
    const uint8_t* copied = target->GetData();
    EXPECT_EQ(FloatAt(copied), 11.0f);
    EXPECT_EQ(FloatAt(copied + 8), 3.0f);
    // Byte 20 is the z of the normal, which starts at 12.
    EXPECT_EQ(FloatAt(copied + 20), 1.0f) << "normal turned, not moved";
    EXPECT_EQ(FloatAt(copied + 28), 0.25f);
    EXPECT_EQ(copied[24], 0xAB) << "colour kept";
    EXPECT_EQ(copied[36], 0xAB) << "second texture set kept";
    EXPECT_EQ(copied[44], 0xAB) << "next vertex untouched";
    EXPECT_FALSE(target->CopyRange(nullptr, 0, 0, 1));

    Held<GFXIndexBuffer> wide{MakeIB(4, 3)};
    WriteIndices(*wide.p, {0, 1, 2});
    wide->Unlock();
    const uint32_t base = 100;
    // The base is added to each copied index, so 0, 1, 2 becomes 100, 101, 102; a null base adds
    // nothing. The source has 4-byte indices, so the first two rows also convert to 2 bytes.
    const struct
    {
        uint8_t iSize;
        const uint32_t* pBase;
        std::vector<uint32_t> aExpected;
    } copies[] = {{2, &base, {100, 101, 102}}, {2, nullptr, {0, 1, 2}}, {4, &base, {100, 101, 102}}};
    for (const auto& c : copies)
    {
        Held<GFXIndexBuffer> narrow{MakeIB(c.iSize, 3)};
        ASSERT_TRUE(narrow->CopyRange(wide.p, 0, 0, 3, c.pBase));
        EXPECT_EQ(ReadIndices(*narrow.p), c.aExpected);
    }
}

// Compare needs an open window, so it is tried before and after Unlock. The format change that
// follows works on coordinates already flipped, which is why its expected bytes start with 0.75.
TEST(GFXBufferEdges, ReversedLayoutsFlipsColoursAndComparisons)
{
    Held<VB> vb{MakeVB(VB::kVertexFormatPositionNormalTexture, 2)};
    ASSERT_TRUE(vb->Lock(VB::kLockModeWrite, 0, 0, 0));
    const float a[8] = {1, 2, 3, 4, 5, 6, 0.25f, 0.5f};
    // The positions differ by 0.00001 and the normals by 0.0005, and the vertices must still count
    // as equal: the comparison allows small differences.
    const float b[8] = {1.00001f, 2, 3, 4.0005f, 5, 6, 0.25f, 0.5f};
    std::memcpy(vb->GetLockedData(), a, sizeof(a));
    std::memcpy(vb->GetLockedData() + 32, b, sizeof(b));
    EXPECT_TRUE(vb->Compare(0, 1));
    vb->Unlock();
    EXPECT_FALSE(vb->Compare(0, 1)) << "no window";

    // Flipping u turns 0.25 into 1 - 0.25 = 0.75, while v stays at 0.5.
    vb->FlipTexCoords(true, false);
    EXPECT_EQ(FloatAt(vb->GetData() + 24), 0.75f);
    EXPECT_EQ(FloatAt(vb->GetData() + 28), 0.5f);
    // The target has a colour and no normal, so the vertices cannot be turned into it by
    // reordering. The next call names the same three elements in reverse order and works.
    EXPECT_FALSE(vb->ChangeVertexFormat(VB::kVertexFormatTextureColorPosition));
    ASSERT_TRUE(vb->ChangeVertexFormat(VB::kVertexFormatTextureNormalPosition));
    // The elements change places, but the components inside each keep their order. The position
    // now follows 8 bytes of texture and 12 of normal, hence offset 20.
    const float reversed[8] = {0.75f, 0.5f, 4, 5, 6, 1, 2, 3};
    EXPECT_EQ(std::memcmp(vb->GetData(), reversed, sizeof(reversed)), 0);
    EXPECT_EQ(vb->GetPositionOffset(), 20);
    EXPECT_EQ(vb->GetStride(), 32);

    Held<VB> colours{MakeVB(VB::kVertexFormatColor, 2)};
    // Both start true, so the call has to write false itself for a result to be false.
    bool colour = true, alpha = true;
    colours->AnalyzeColorValues(colour, alpha);
    EXPECT_FALSE(colour);
    EXPECT_TRUE(alpha) << "zeroed colours have alpha 0";
    Held<VB> tangents{MakeVB(VB::kVertexFormatTangent, 2)};
    tangents->AnalyzeColorValues(colour, alpha);
    EXPECT_FALSE(colour || alpha);
    // The window is open and the two vertices hold the same zeroed bytes, so only the format can
    // make the comparison fail.
    ASSERT_TRUE(tangents->Lock(VB::kLockModeRead, 0, 0, 0));
    EXPECT_FALSE(tangents->Compare(0, 1)) << "format 4 never compares";
    tangents->Unlock();
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
