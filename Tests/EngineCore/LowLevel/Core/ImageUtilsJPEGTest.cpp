#include "EngineCore/LowLevel/Core/ImageUtils.h"

#include "Support/LogCapture.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Quarrion::EngineCore;
using Quarrion::Tests::LogCapture;

namespace
{
// The header of a three-component baseline JPEG, 300 x 200, with junk bytes between
// the start-of-image marker and the frame header when junk is set: enough for the
// header reader, and the junk makes the library warn about extraneous data.
std::vector<unsigned char> JPEGHeader(bool junk)
{
    std::vector<unsigned char> bytes = {0xFF, 0xD8};
    if (junk)
        bytes.insert(bytes.end(), {0x12, 0x34, 0x56});
    const std::vector<unsigned char> frame = {0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 0xC8, 0x01, 0x2C, 0x03,
                                              0x01, 0x11, 0x00, 0x02, 0x11, 0x00, 0x03, 0x11, 0x00};
    const std::vector<unsigned char> scan = {0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x01, 0x00, 0x02,
                                             0x00, 0x03, 0x00, 0x00, 0x3F, 0x00};
    bytes.insert(bytes.end(), frame.begin(), frame.end());
    bytes.insert(bytes.end(), scan.begin(), scan.end());
    return bytes;
}
}

TEST(ImageUtilsJPEG, LibraryWarningsGoToTheLog)
{
    struct Case { bool junk; bool warned; };
    for (const Case& c : {Case{false, false}, Case{true, true}})
    {
        const std::vector<unsigned char> bytes = JPEGHeader(c.junk);
        LogCapture log;
        unsigned int width = 0;
        unsigned int height = 0;
        ASSERT_TRUE(ImageUtils::ReadHeaderInfosJPG(bytes.data(), static_cast<unsigned int>(bytes.size()), width, height));
        EXPECT_EQ(width, 300u);
        EXPECT_EQ(height, 200u);
        const std::vector<LogCapture::Entry> warnings = log.Warnings();
        ASSERT_EQ(warnings.size(), c.warned ? 1u : 0u);
        if (c.warned)
        {
            EXPECT_EQ(warnings[0].iCategory, 3);
            EXPECT_NE(warnings[0].sText.find("JPEG: Corrupt JPEG data: 3 extraneous bytes"), std::string::npos)
                << warnings[0].sText;
        }
    }
}
