/*
 * Checks each system query against a source of its own: the output of uname and Python, the text
 * of /etc/machine-id, or environment variables set for the case.
 */
#include "Platform/SystemInfo.h"

#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

namespace
{
using namespace Quarrion::Platform;
using Quarrion::Tests::RunCommand;
using Quarrion::Tests::ScopedEnvironment;
using Quarrion::Tests::TrimLineEnd;

TEST(PlatformSystemInfo, ReleaseMatchesUname)
{
    std::string release;
    ASSERT_TRUE(GetSystemRelease(release));
    std::optional<std::string> expected = RunCommand("uname -r");
    ASSERT_TRUE(expected);
    // The command's output ends in a line break, which the query's result must not have.
    EXPECT_EQ(release, TrimLineEnd(*expected));
}

TEST(PlatformSystemInfo, MachineNameMatchesPythonHostName)
{
    std::string name;
    ASSERT_TRUE(GetMachineName(name));
    std::optional<std::string> expected =
        RunCommand("/usr/bin/python3 -c 'import socket; print(socket.gethostname())'");
    ASSERT_TRUE(expected);
    EXPECT_EQ(name, TrimLineEnd(*expected));
}

TEST(PlatformSystemInfo, MachineIdentifierIsTheFirstLineOfMachineId)
{
    std::string identifier;
    bool found = GetMachineIdentifier(identifier);
    std::string expected = TrimLineEnd(Quarrion::Tests::ReadWholeFile("/etc/machine-id"));
    // The query must succeed exactly when the trimmed text is not empty; an empty identifier has
    // to be reported as not found.
    ASSERT_EQ(found, !expected.empty());
    if (found)
    {
        EXPECT_EQ(identifier, expected);
    }
}

TEST(PlatformSystemInfo, LanguageSettingTakesTheFirstSetVariable)
{
    struct Case
    {
        std::optional<std::string> sAll, sMessages, sLang;
        const char* sExpected;
    };
    // The order is LC_ALL, LC_MESSAGES, LANG, and the value comes back whole, ".UTF-8" included.
    // An empty variable counts as unset: in the third row two empty ones are passed over and
    // "en_US" is taken.
    const Case cases[] = {
        {std::string("fr_FR.UTF-8"), std::string("de_DE"), std::string("en_US"), "fr_FR.UTF-8"},
        {std::nullopt, std::string("de_DE"), std::string("en_US"), "de_DE"},
        {std::string(""), std::string(""), std::string("en_US"), "en_US"},
        {std::nullopt, std::nullopt, std::nullopt, ""},
    };
    for (const Case& c : cases)
    {
        ScopedEnvironment all("LC_ALL", c.sAll), messages("LC_MESSAGES", c.sMessages), lang("LANG", c.sLang);
        EXPECT_EQ(GetLanguageSetting(), c.sExpected);
    }
}

TEST(PlatformSystemInfo, ProcessorCountMatchesPython)
{
    std::optional<std::string> expected =
        RunCommand("/usr/bin/python3 -c 'import os; print(os.cpu_count())'");
    ASSERT_TRUE(expected);
    // stoul stops at the line break, so this output needs no trimming.
    EXPECT_EQ(GetProcessorCount(), static_cast<uint32_t>(std::stoul(*expected)));
}
}
