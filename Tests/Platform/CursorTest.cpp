#include "Platform/Cursor.h"

#include "Support/GFXDeviceFixture.h"

#include <gtest/gtest.h>

namespace Quarrion::Platform::Tests
{
namespace
{

TEST(SystemCursor, HidesAndShowsOverTheVideoSystem)
{
    // The test window brings the offscreen video system up first.
    ASSERT_NE(Quarrion::Tests::GetTestWindow(), nullptr);
    EXPECT_TRUE(ShowSystemCursor(false));
    EXPECT_TRUE(ShowSystemCursor(true));
}

} // namespace
} // namespace Quarrion::Platform::Tests
