/*
 * Checks how the user, work, player and resources folders are derived from HOME, XDG_DATA_HOME and
 * the executable's location. Each test sets the variables through scoped objects, so a value
 * applies only within its block. The work folders end in a slash, while the home, documents and
 * pictures folders do not.
 */
#include "Platform/Folders.h"

#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

namespace
{
using namespace Quarrion::Platform;
using Quarrion::Tests::ScopedEnvironment;

TEST(PlatformFolders, UserFoldersFollowHome)
{
    ScopedEnvironment home("HOME", "/tmp/someone");
    EXPECT_EQ(GetHomeFolder(), "/tmp/someone");
    EXPECT_EQ(GetDocumentsFolder(), "/tmp/someone/Documents");
    EXPECT_EQ(GetPicturesFolder(), "/tmp/someone/Pictures");
    EXPECT_EQ(GetDocumentsWorkFolder(), "/tmp/someone/Documents/Kelvory/");
}

TEST(PlatformFolders, UnsetHomeGivesEmptyHome)
{
    ScopedEnvironment home("HOME", std::nullopt);
    EXPECT_EQ(GetHomeFolder(), "");
    // An empty home is still joined with "/Documents", which gives a path at the root.
    EXPECT_EQ(GetDocumentsFolder(), "/Documents");
}

TEST(PlatformFolders, WorkAndPlayerFoldersLiveInTheDataFolder)
{
    struct Case
    {
        std::optional<std::string> sData;
        const char* sExpected;
    };
    const Case cases[] = {
        {std::string("/tmp/data"), "/tmp/data/Kelvory/"},
        {std::string("/tmp/data/"), "/tmp/data/Kelvory/"},
        {std::nullopt, "/tmp/someone/.local/share/Kelvory/"},
        {std::string(""), "/tmp/someone/.local/share/Kelvory/"},
        // A relative data folder is invalid and falls back to the default.
        {std::string("relative/data"), "/tmp/someone/.local/share/Kelvory/"},
    };
    // Fixes the fallback: unset, empty and relative data folders all resolve to .local/share under
    // this home.
    ScopedEnvironment home("HOME", "/tmp/someone");
    for (const Case& c : cases)
    {
        ScopedEnvironment data("XDG_DATA_HOME", c.sData);
        EXPECT_EQ(GetWorkFolder(), c.sExpected) << c.sData.value_or("(unset)");
        EXPECT_EQ(GetPlayerFolder(), std::string(c.sExpected) + "Player/");
    }
}

TEST(PlatformFolders, ResourcesFolderIsBesideTheExecutable)
{
    // The expected path comes from the link Linux keeps to the running program, so the result
    // doesn't depend on the working directory.
    std::string folder = GetResourcesFolder();
    std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe");
    EXPECT_EQ(folder, executable.parent_path().string() + "/Resources/");
}
}
