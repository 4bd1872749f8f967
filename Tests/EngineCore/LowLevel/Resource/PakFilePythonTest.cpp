// Cross-checks with an independent reader and writer of packs written in Python with
// its standard library (Tests/Fixtures/PakFile/PakReference.py), run by Debian's
// /usr/bin/python3: packs the engine builds must read there, and packs written there
// must read in the engine.
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Resource/PakFile.h"
#include "Tests/EngineCore/LowLevel/Resource/PakFixture.h"
#include "Tests/Support/TemporaryFolder.h"
#include "Support/TestPaths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

using namespace Quarrion::EngineCore;
using namespace Quarrion::Tests;

namespace
{
const std::string kReference = std::string(QUARRION_FIXTURES_DIR) + "/PakFile/PakReference.py";

// Runs the script and returns what it printed, or nothing when the run failed. Each argument is
// put in single quotes so that a path with blanks stays whole, so an argument must not contain a
// single quote itself. Error output is merged into the result.
std::optional<std::string> RunReference(const std::vector<std::string>& arguments)
{
    std::string command = "/usr/bin/python3 '" + kReference + "'";
    for (const std::string& argument : arguments)
        command += " '" + argument + "'";
    return RunCommand(command + " 2>&1");
}

// Reads a folder into the same form as the random trees, with relative names and forward slashes,
// so the two maps compare directly. Folders without files leave no trace.
std::map<std::string, std::string> ReadTree(const std::filesystem::path& root)
{
    std::map<std::string, std::string> tree;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            tree[std::filesystem::relative(entry.path(), root).generic_string()] = ReadWholeFile(entry.path());
    return tree;
}
}

TEST(PakFilePython, ReadsWhatTheBuilderWrites)
{
    for (bool zqe : {false, true})
        for (bool scramble : {true, false})
        {
            TemporaryFolder source;
            TemporaryFolder output;
            TemporaryFolder extracted;
            TemporaryFolder staging;
            ScopedEnvironment temp("TMPDIR", staging.GetPath().string());
            // Each combination gets its own tree, from seeds 30 to 33: a scrambled zqe uses 1 * 2
            // + 1 + 30 = 33.
            std::map<std::string, std::string> tree = RandomTree(zqe * 2 + scramble + 30, 30);
            for (const auto& [name, content] : tree)
                source.WriteFile(name, content);
            ScopedWorkPath workPath(source.GetPathWithSlash());
            PakFile pak;
            pak.SetName(String("Game"));
            for (const auto& [name, content] : tree)
                ASSERT_TRUE(pak.AddFile(String(name.c_str()), IsStreamName(name)));
            ASSERT_TRUE(pak.BuildPakFile(String("7"), String(output.GetPath().c_str()), zqe, scramble));

            std::string pack = output.Join(zqe ? "Game-7.zqe" : "Game-7.zqk");
            // The check constant is handed over as a decimal argument, so the script works with
            // the engine's value.
            std::vector<std::string> arguments = {"extract", pack, extracted.GetPath().string(),
                                                  std::to_string(PakFile::kZQECheckConstant)};
            if (zqe)
                arguments.push_back("--zqe");
            std::optional<std::string> listing = RunReference(arguments);
            // Must come before the listing is dereferenced below.
            ASSERT_TRUE(listing) << "the reference reader refused the pack";
            EXPECT_EQ(ReadTree(extracted.GetPath()), tree);
            // The records the reference saw are the builder's, in the builder's order.
            std::istringstream lines(*listing);
            std::string line;
            uint32_t index = 0;
            while (std::getline(lines, line))
            {
                // A surplus line ends the test before an entry past the end is asked for.
                ASSERT_LT(index, pak.GetEntryCount());
                const PakFile::PakFileEntry& entry = pak.GetEntryAt(index++);
                // A line holds flags, stored size, original size and name, separated by blanks.
                EXPECT_EQ(line, std::to_string(entry.iFlags) + " " + std::to_string(entry.iSize) + " " +
                                    std::to_string(entry.iUncompressedSize) + " " + entry.sName.GetBuffer());
            }
            // Catches a listing that is too short, which the loop alone would accept.
            EXPECT_EQ(index, tree.size());
        }
}

TEST(PakFilePython, LoadsWhatTheReferenceWrites)
{
    for (bool zqe : {false, true})
    {
        TemporaryFolder source;
        TemporaryFolder output;
        std::map<std::string, std::string> tree = RandomTree(zqe + 50, 30);
        for (const auto& [name, content] : tree)
            source.WriteFile(name, content);
        // The name ends in .zqk for both kinds, so the checks below depend on the flag and the
        // content and not on the extension.
        std::string pack = output.Join("reference.zqk");
        std::vector<std::string> arguments = {"write", source.GetPath().string(), pack,
                                              std::to_string(PakFile::kZQECheckConstant)};
        if (zqe)
            arguments.push_back("--zqe");
        ASSERT_TRUE(RunReference(arguments));

        EXPECT_TRUE(PakFile::IsValid(String(pack.c_str()), zqe, 0));
        // Each kind must be refused when it is opened as the other.
        EXPECT_FALSE(PakFile::IsValid(String(pack.c_str()), !zqe, 0));
        ExpectPackHolds(pack, zqe, tree);
    }
}
