/*
 * Checks which paths IsSafeRelativePath accepts: a leading slash or a component that is exactly
 * ".." is refused, even where the path would resolve inside its folder, as in "a/../b". Dots
 * within a longer name, as in "..a" or "@@ImPOrT@@..", are accepted, and so are empty and null
 * paths.
 */
#include "Platform/PathSafety.h"

#include <gtest/gtest.h>

namespace
{
using Quarrion::Platform::IsSafeRelativePath;

TEST(PlatformPathSafety, KeepsRelativeNamesWithoutParentComponents)
{
    struct Case
    {
        const char* pPath;
        bool bSafe;
    };
    const Case cases[] = {
        {"", true},
        {"Tree.tga", true},
        {"Pack/Textures/Tree.tga", true},
        {"a//b/./c", true},
        {"..a/b..", true},
        {"a/...", true},
        {"a/..b/c", true},
        {"./x", true},
        {"folder/", true},
        {"/etc/passwd", false},
        {"/", false},
        {"..", false},
        {"../x", false},
        {"a/../b", false},
        {"a/..", false},
        {"a/b/../../..", false},
        {"@@ImPOrT@@../x", true},
        {"@@ImPOrT@@/../x", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsSafeRelativePath(c.pPath), c.bSafe) << "'" << c.pPath << "'";
    EXPECT_TRUE(IsSafeRelativePath(nullptr));
}
}
