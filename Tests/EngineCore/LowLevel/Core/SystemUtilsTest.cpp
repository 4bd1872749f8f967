/*
 * Compares SystemUtils with values found independently: fixed strings for the home folders and
 * language codes, and Python's answers on the same machine for the kernel release, host name,
 * processor count and device identifier. The first two tests set variables through
 * ScopedEnvironment objects that live for one block or one table row. The Python-backed tests
 * first assert that the script ran, then compare its printed text with the call's result. The
 * identifier test also changes the process-wide salt and puts the default back at its end.
 */
#include "EngineCore/LowLevel/Core/SystemUtils.h"

#include "EngineCore/LowLevel/Core/String.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Quarrion::EngineCore;
using Quarrion::Tests::RunCommand;
using Quarrion::Tests::ScopedEnvironment;
using Quarrion::Tests::TemporaryFolder;
using Quarrion::Tests::TrimLineEnd;

TEST(SystemUtils, UserFoldersFollowHome)
{
    // The same strings serve both halves of the test, so the second half also shows that a call
    // overwrites what an earlier one left in them.
    String home, documents, pictures;
    {
        ScopedEnvironment variable("HOME", "/home/player");
        EXPECT_TRUE(SystemUtils::GetCurrentUserHomeDirectory(home));
        EXPECT_TRUE(SystemUtils::GetCurrentUserDocumentsDirectory(documents));
        EXPECT_TRUE(SystemUtils::GetCurrentUserPicturesDirectory(pictures));
        EXPECT_STREQ(home.GetBuffer(), "/home/player");
        EXPECT_STREQ(documents.GetBuffer(), "/home/player/Documents");
        EXPECT_STREQ(pictures.GetBuffer(), "/home/player/Pictures");
    }
    // An unset HOME is not a failure: the calls still return true, the home folder is empty, and
    // the documents path shrinks to its bare suffix "/Documents".
    ScopedEnvironment unset("HOME", std::nullopt);
    EXPECT_TRUE(SystemUtils::GetCurrentUserHomeDirectory(home));
    EXPECT_TRUE(SystemUtils::GetCurrentUserDocumentsDirectory(documents));
    EXPECT_STREQ(home.GetBuffer(), "");
    EXPECT_STREQ(documents.GetBuffer(), "/Documents");
}

TEST(SystemUtils, LanguageComesFromTheLocaleVariables)
{
    struct Case
    {
        // A nullopt means that the variable is not set, which the table keeps apart from one set
        // to an empty string.
        std::optional<std::string> sAll, sMessages, sLang;
        uint8_t iExpected;
    };
    // The first variable that is set and not empty decides, in the order LC_ALL, LC_MESSAGES,
    // LANG. An empty LC_ALL falls through to fr_FR and gives 12, but "C" stops the search and
    // gives 0 although LANG names French.
    const Case cases[] = {
        {std::string("EN"), std::nullopt, std::nullopt, 10},
        {std::string("en_US.UTF-8"), std::nullopt, std::nullopt, 10},
        {std::string("sq_AL"), std::nullopt, std::nullopt, 1},
        {std::string("zh_CN"), std::nullopt, std::nullopt, 6},
        {std::string("ur"), std::nullopt, std::nullopt, 33},
        {std::string("sr_RS"), std::nullopt, std::nullopt, 0},
        {std::string("hr"), std::nullopt, std::nullopt, 0},
        {std::string("nb_NO"), std::nullopt, std::nullopt, 0},
        // Only the whole language code counts, up to '_', '.' or '@'.
        {std::string("fil_PH"), std::nullopt, std::nullopt, 0},
        {std::string("csb_PL"), std::nullopt, std::nullopt, 0},
        {std::string("arn_CL.UTF-8"), std::nullopt, std::nullopt, 0},
        {std::string("fr.UTF-8"), std::nullopt, std::nullopt, 12},
        {std::string("de@euro"), std::nullopt, std::nullopt, 13},
        {std::string("french"), std::nullopt, std::nullopt, 0},
        {std::string("C"), std::nullopt, std::string("fr_FR"), 0},
        {std::nullopt, std::string("de_DE"), std::string("fr_FR"), 13},
        {std::string(""), std::nullopt, std::string("fr_FR"), 12},
        {std::nullopt, std::nullopt, std::nullopt, 0},
    };
    for (const Case& c : cases)
    {
        // All three variables are controlled for each row, since a value from the machine's own
        // locale could otherwise decide the result.
        ScopedEnvironment all("LC_ALL", c.sAll), messages("LC_MESSAGES", c.sMessages), lang("LANG", c.sLang);
        EXPECT_EQ(SystemUtils::GetLanguage(), c.iExpected)
            << c.sAll.value_or("-") << " " << c.sMessages.value_or("-") << " " << c.sLang.value_or("-");
    }
}

TEST(SystemUtils, VersionComesFromTheKernelRelease)
{
    TemporaryFolder folder;
    // Parts absent from the release count as 0, so "6.1-rc2" is printed as "6 1 0"; text after the
    // numbers is ignored.
    std::optional<std::string> expected = Quarrion::Tests::RunPython(folder,
        "import os, re\n"
        "m = re.match(r'(\\d+)(?:\\.(\\d+))?(?:\\.(\\d+))?', os.uname().release)\n"
        "print(*(int(g or 0) for g in m.groups()))\n");
    ASSERT_TRUE(expected);
    unsigned int major = 0, minor = 0, revision = 0;
    ASSERT_TRUE(SystemUtils::GetVersion(major, minor, revision));
    // The newline is added because Python's print ends its line with one and the output is
    // compared untrimmed.
    EXPECT_EQ(std::to_string(major) + " " + std::to_string(minor) + " " + std::to_string(revision) + "\n", *expected);
    EXPECT_STREQ(SystemUtils::GetVersionString(), "Linux");
    EXPECT_STREQ(SystemUtils::GetDeviceModel(), "");
}

TEST(SystemUtils, DeviceNameIsTheHostNameAndIsKept)
{
    std::optional<std::string> expected =
        RunCommand("/usr/bin/python3 -c 'import socket; print(socket.gethostname())'");
    ASSERT_TRUE(expected);
    const char* name = SystemUtils::GetDeviceName();
    EXPECT_EQ(std::string(name), TrimLineEnd(*expected));
    // Comparing two char pointers here compares addresses, so the second call must return the same
    // buffer and not just equal text.
    EXPECT_EQ(SystemUtils::GetDeviceName(), name);
}

TEST(SystemUtils, ProcessorCountMatchesPython)
{
    // Python's cpu_count may give None, which "or 1" turns into 1; stoi stops at the trailing
    // newline.
    std::optional<std::string> expected = RunCommand("/usr/bin/python3 -c 'import os; print(os.cpu_count() or 1)'");
    ASSERT_TRUE(expected);
    EXPECT_EQ(SystemUtils::GetDeviceProcessorCount(), std::stoi(*expected));
}

TEST(SystemUtils, IdentifierIsTheDigestOfTheSaltAndTheMachineId)
{
    TemporaryFolder folder;
    // The expected digest is MD5 over the salt followed by the first line of the machine id
    // without its line end. A missing or empty id prints an empty line, so the test then expects
    // an empty identifier.
    const char* script =
        "import hashlib, sys\n"
        "try:\n"
        "    ident = open('/etc/machine-id', 'rb').readline().rstrip(b'\\r\\n')\n"
        "except OSError:\n"
        "    ident = b''\n"
        "print(hashlib.md5(sys.argv[1].encode() + ident).hexdigest() if ident else '')\n";
    std::optional<std::string> withDefault = Quarrion::Tests::RunPython(folder, script, {"@QRW#"});
    std::optional<std::string> withOther = Quarrion::Tests::RunPython(folder, script, {"other salt"});
    ASSERT_TRUE(withDefault && withOther);

    const char* identifier = SystemUtils::GetDeviceUniqueIdentifier();
    EXPECT_EQ(std::string(identifier), TrimLineEnd(*withDefault));
    // The span of lowercase hex digits must cover the whole string; an empty identifier passes as
    // well, 0 against 0.
    EXPECT_EQ(std::strspn(identifier, "0123456789abcdef"), std::strlen(identifier));
    EXPECT_EQ(SystemUtils::GetDeviceUniqueIdentifier(), identifier);

    SystemUtils::SetDeviceUniqueIdentifierSalt("other salt");
    // A new salt must make the kept identifier be computed afresh.
    EXPECT_EQ(std::string(SystemUtils::GetDeviceUniqueIdentifier()), TrimLineEnd(*withOther));
    // Restoring the default checks the way back and keeps the other salt from reaching later tests
    // in this process.
    SystemUtils::SetDeviceUniqueIdentifierSalt(SystemUtils::kDefaultIdentifierSalt);
    EXPECT_EQ(std::string(SystemUtils::GetDeviceUniqueIdentifier()), TrimLineEnd(*withDefault));
}
