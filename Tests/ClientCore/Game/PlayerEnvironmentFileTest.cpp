// Large player environments: writing and reading take time that grows with the number
// of variables, not with its square.
#include "ClientCore/Game/PlayerEnvironmentFile.h"

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "Support/ByteWriter.h"
#include "Support/GrowthTiming.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace Quarrion::ClientCore::Tests
{
namespace
{

using EngineCore::AIVariable;
using EngineCore::Buffer;
using EngineCore::String;
using Quarrion::Tests::ByteWriter;

std::string Name(int i)
{
    char text[16];
    std::snprintf(text, sizeof(text), "v%07d", i);
    return text;
}

// Binary data of n string variables, written field by field in descending name order
// (the worst order for a sorted table), each name twice: the first value is "first".
std::string DescendingData(int n)
{
    ByteWriter data;
    data.U32(static_cast<uint32_t>(2 * n));
    for (int i = n - 1; i >= 0; --i)
        for (const char* value : {"first", "second"})
        {
            const std::string name = Name(i);
            data.U32(static_cast<uint32_t>(name.size() + 1)).Raw(name.c_str(), name.size() + 1).U8(2);
            data.U32(static_cast<uint32_t>(std::strlen(value) + 1)).Raw(value, std::strlen(value) + 1);
        }
    return data.sBytes;
}

Buffer FileImage(const std::string& data)
{
    Buffer bytes;
    bytes.AddData(static_cast<uint32_t>(data.size()), data.data());
    Buffer file;
    EXPECT_TRUE(PlayerEnvironmentFile::Compose(bytes, file));
    return file;
}

TEST(PlayerEnvironmentFiles, ReadingGrowsLinearlyAndTheFirstOfANameWins)
{
    const int sizes[2] = {10000, 40000};
    const Buffer files[2] = {FileImage(DescendingData(sizes[0])), FileImage(DescendingData(sizes[1]))};
    const auto secondsToRead = [&](int k) {
        const Buffer& file = files[k];
        PlayerEnvironmentFile::Variables variables;
        const double seconds = Quarrion::Tests::ShortestSecondsAfter([&] { variables.RemoveAll(false); }, [&] {
            ASSERT_TRUE(PlayerEnvironmentFile::Read(file.GetData(), file.GetDataSize(), variables));
        });
        EXPECT_EQ(variables.GetCount(), static_cast<uint32_t>(sizes[k]));
        for (uint32_t i = 0; i < variables.GetCount(); ++i)
        {
            if (std::string(variables.GetKeyAt(i)->GetBuffer()) != Name(static_cast<int>(i)) ||
                std::strcmp(variables.GetAt(i)->GetStringValue().GetBuffer(), "first") != 0)
            {
                ADD_FAILURE() << "variable " << i << " of " << sizes[k] << ": " << variables.GetKeyAt(i)->GetBuffer()
                              << " = " << variables.GetAt(i)->GetStringValue().GetBuffer();
                break;
            }
        }
        EXPECT_NE(variables.Get(String(Name(sizes[k] / 2).c_str())), nullptr);
        return seconds;
    };
    const auto times = Quarrion::Tests::ShortestInTurns(9.0, 0.0, secondsToRead);
    EXPECT_LT(times.fSecond, 9.0 * times.fFirst)
        << "from 10000 to 40000 variables: " << times.fFirst << " s, " << times.fSecond << " s";
}

TEST(PlayerEnvironmentFiles, WritingGrowsLinearly)
{
    const int sizes[2] = {2000, 8000};
    PlayerEnvironmentFile::Variables variables[2];
    for (int k = 0; k < 2; ++k)
    {
        AIVariable value;
        for (int i = 0; i < sizes[k]; ++i)
        {
            if (i % 3 == 0)
                value.SetNumberValue(static_cast<float>(i));
            else if (i % 3 == 1)
                value.SetStringValue(String("a string value"));
            else
                value.SetBooleanValue(true);
            ASSERT_TRUE(variables[k].Add(String(Name(i).c_str()), value));
        }
    }
    const auto secondsToWrite = [&](int k) {
        Buffer data;
        // Each run starts from an empty buffer without storage, as a save does.
        auto release = [&] {
            data.SetDataSize(0);
            data.Realloc(0);
        };
        // A few milliseconds each: many runs, so that the shortest is one nothing else
        // on the machine interrupted.
        PlayerEnvironmentFile::EncodeVariables(variables[k], data);
        const double seconds = Quarrion::Tests::ShortestSecondsAfter(
            release, [&] { ASSERT_TRUE(PlayerEnvironmentFile::EncodeVariables(variables[k], data)); }, 9);
        // Every byte accounted for: count, then name, type and value of each.
        uint64_t expected = 4;
        for (int i = 0; i < sizes[k]; ++i)
            expected += 4 + 9 + 1 + (i % 3 == 0 ? 4 : i % 3 == 1 ? 4 + 15 : 1);
        EXPECT_EQ(data.GetDataSize(), expected);
        PlayerEnvironmentFile::Variables back;
        const Buffer file = FileImage(std::string(reinterpret_cast<const char*>(data.GetData()), data.GetDataSize()));
        EXPECT_TRUE(PlayerEnvironmentFile::Read(file.GetData(), file.GetDataSize(), back));
        EXPECT_EQ(back.GetCount(), variables[k].GetCount());
        return seconds;
    };
    const auto times = Quarrion::Tests::ShortestInTurns(20.0, 0.0, secondsToWrite);
    // The smaller data stays in the processor's caches and the larger does not, so even
    // linear work grows by up to ten here; copying the data once per variable grew by
    // more than two hundred.
    EXPECT_LT(times.fSecond, 20.0 * times.fFirst)
        << "from 2000 to 8000 variables: " << times.fFirst << " s, " << times.fSecond << " s";
}

} // namespace
} // namespace Quarrion::ClientCore::Tests
