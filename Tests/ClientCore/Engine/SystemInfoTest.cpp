/*
 * Holds the static SystemInfo functions to references made outside them: key file names and the
 * kernel version come from Python, proxy answers from tables of environment values, and stored
 * keys from the raw text of the store file. Tests that depend on XDG_DATA_HOME, ALL_PROXY or
 * SOCKS_PROXY set them through ScopedEnvironment objects that must be alive while SystemInfo is
 * called. The KeyStore fixture points the data folder at a temporary directory, so its tests write
 * and read one preferences file there.
 */
#include "ClientCore/Engine/SystemInfo.h"

#include "EngineCore/LowLevel/Core/String.h"
#include "Support/LogCapture.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace Quarrion::ClientCore::Tests
{
namespace
{

using EngineCore::String;
using Quarrion::Tests::LogCapture;
using Quarrion::Tests::ReadWholeFile;
using Quarrion::Tests::RunPython;
using Quarrion::Tests::ScopedEnvironment;
using Quarrion::Tests::TemporaryFolder;

// A name is two CRC-32 values of eight hex digits each, then the digit 1. The split is at half the
// length rounded down: "abcde" gives "ab" and "cde". A single character belongs wholly to the
// first value and leaves the second 0.
TEST(ClientSystemInfo, KeyFileNamesAreTheCrcOfBothHalves)
{
    // Python's zlib computes the reference digests.
    const std::vector<std::string> texts = {"", "a", "ab", "abcd", "abcde", "KVXStartup.zqk",
                                            "http://server.example/packs/game.zqk?x=1"};
    TemporaryFolder folder;
    std::vector<std::string> list(texts.begin(), texts.end());
    auto expected = RunPython(folder,
                              "import sys, zlib\n"
                              "for text in sys.argv[1:]:\n"
                              "    data = text.encode('latin-1')\n"
                              "    h = len(data) // 2\n"
                              "    if len(data) == 0: a, b = 0, 0\n"
                              "    elif len(data) == 1: a, b = zlib.crc32(data), 0\n"
                              "    else: a, b = zlib.crc32(data[:h]), zlib.crc32(data[h:])\n"
                              "    print('%08x%08x1' % (a, b))\n",
                              list);
    ASSERT_TRUE(expected.has_value());
    std::string actual;
    for (const std::string& text : texts)
        actual += std::string(SystemInfo::ComputeKeyFileName(String(text.c_str())).GetBuffer()) + "\n";
    EXPECT_EQ(actual, *expected);
    // A default-constructed String must act like "": both values are 0, which makes sixteen zeros
    // before the closing 1.
    EXPECT_STREQ(SystemInfo::ComputeKeyFileName(String()).GetBuffer(), "00000000000000001");
}

TEST(ClientSystemInfo, PlaceholdersAnswerNotAvailable)
{
    // The count is 0, yet asking for processor 0 or 3 still answers the text instead of failing.
    EXPECT_EQ(SystemInfo::GetNumberOfProcessors(), 0u);
    EXPECT_STREQ(SystemInfo::GetProcessorType(0).GetBuffer(), "N/A");
    EXPECT_STREQ(SystemInfo::GetProcessorSpeed(3).GetBuffer(), "N/A");
    EXPECT_STREQ(SystemInfo::GetTotalRAM().GetBuffer(), "N/A");
    EXPECT_STREQ(SystemInfo::GetDisplaySettings().GetBuffer(), "N/A");
}

TEST(ClientSystemInfo, OSVersionNamesTheKernelRelease)
{
    TemporaryFolder folder;
    // The script takes the first three numbers of the release and fills up with zeros:
    // "5.15.0-91-generic" gives 5.15.0, and "6.1" gives 6.1.0.
    auto expected = RunPython(folder, "import os, re\n"
                                      "n = [int(x) for x in re.findall(r'\\d+', os.uname().release)[:3]]\n"
                                      "n += [0] * (3 - len(n))\n"
                                      "print('Linux (%d.%d.%d)' % tuple(n))\n");
    ASSERT_TRUE(expected.has_value());
    EXPECT_EQ(std::string(SystemInfo::GetOSVersion().GetBuffer()) + "\n", *expected);
}

TEST(ClientSystemInfo, WorkDirectoryIsTheDataFolder)
{
    ScopedEnvironment data("XDG_DATA_HOME", "/tmp/somewhere");
    // The answer ends in a slash although the variable has none, so a file name can be appended
    // directly.
    EXPECT_STREQ(SystemInfo::GetWorkDirectory().GetBuffer(), "/tmp/somewhere/Kelvory/");
}

TEST(ClientSystemInfo, ProxyComesFromSocksAddressesOnly)
{
    struct Case
    {
        // std::nullopt means the variable is unset, which is a different case from an empty text.
        std::optional<std::string> sAllProxy;
        std::optional<std::string> sSocksProxy;
        bool bFound;
        const char* pHost;
        int iPort;
    };
    // An empty ALL_PROXY falls through to SOCKS_PROXY. An address without a port keeps the
    // caller's 7, while "h:" with nothing after the colon is refused. 4294968376 is 2^32 + 1080,
    // so a parser that wrapped at 32 bits would take it for port 1080.
    const Case cases[] = {
        {"socks5://h:1080", std::nullopt, true, "h", 1080},
        {"h:1080", std::nullopt, true, "h", 1080},
        {"h", std::nullopt, true, "h", 7},
        {"http://p:3128", std::nullopt, false, "unchanged", 7},
        {"socks4://proxy.example:9050/", std::nullopt, true, "proxy.example", 9050},
        {"SOCKS://upper:1", std::nullopt, true, "upper", 1},
        {"socks5h://h:1080", std::nullopt, false, "unchanged", 7},
        {std::nullopt, "socks://fallback:1081", true, "fallback", 1081},
        {"", "fallback:1082", true, "fallback", 1082},
        {std::nullopt, std::nullopt, false, "unchanged", 7},
        {"socks5://", std::nullopt, false, "unchanged", 7},
        {"socks4a://named.example:1085", std::nullopt, true, "named.example", 1085},
        {"h:65535", std::nullopt, true, "h", 65535},
        {"h:65536", std::nullopt, false, "unchanged", 7},
        {"h:4294968376", std::nullopt, false, "unchanged", 7},
        {"h:0", std::nullopt, false, "unchanged", 7},
        {"h:-1", std::nullopt, false, "unchanged", 7},
        {"h:1080x", std::nullopt, false, "unchanged", 7},
        {"h:", std::nullopt, false, "unchanged", 7},
    };
    for (const Case& c : cases)
    {
        ScopedEnvironment all("ALL_PROXY", c.sAllProxy);
        ScopedEnvironment socks("SOCKS_PROXY", c.sSocksProxy);
        // Both outputs start with recognizable values, because a refused address must leave them
        // as they were.
        String host("unchanged");
        int port = 7;
        EXPECT_EQ(SystemInfo::GetProxySettings(&host, &port), c.bFound) << c.sAllProxy.value_or("(unset)");
        EXPECT_STREQ(host.GetBuffer(), c.pHost) << c.sAllProxy.value_or("(unset)");
        EXPECT_EQ(port, c.iPort) << c.sAllProxy.value_or("(unset)");
    }
}

TEST(ClientSystemInfo, ARefusedProxyIsLoggedOncePerSetting)
{
    // With SOCKS_PROXY unset, ALL_PROXY alone decides the result.
    ScopedEnvironment socks("SOCKS_PROXY", std::nullopt);
    struct Case
    {
        const char* sAllProxy;
        const char* sWarning;
    };
    // These addresses appear in no other test here: a setting refused earlier in the same process
    // might no longer log its warning.
    const Case cases[] = {
        {"socks5h://once.example:1080",
         "The proxy 'socks5h://once.example:1080' is not used: only socks, socks4, socks4a and socks5 addresses are used"},
        {"socks4://once.example:70000",
         "The proxy 'socks4://once.example:70000' is not used: its port is not a number from 1 to 65535"},
    };
    for (const Case& c : cases)
    {
        ScopedEnvironment all("ALL_PROXY", std::string(c.sAllProxy));
        Quarrion::Tests::LogCapture log;
        String host;
        int port = 0;
        // Every call must refuse the address, but only one of the three may log it.
        for (int i = 0; i < 3; ++i)
            EXPECT_FALSE(SystemInfo::GetProxySettings(&host, &port)) << c.sAllProxy;
        int warnings = 0;
        // Each entry that matches both category and full text adds 1, so unrelated warnings do not
        // disturb the count.
        for (const Quarrion::Tests::LogCapture::Entry& entry : log.Warnings())
            warnings += entry.iCategory == 116 && entry.sText == c.sWarning;
        EXPECT_EQ(warnings, 1) << c.sAllProxy;
    }
}

class KeyStore : public testing::Test
{
protected:
    // The folder must be declared first, since the two members below are initialized from its
    // path.
    TemporaryFolder oHome;
    ScopedEnvironment oDataVariable{"XDG_DATA_HOME", oHome.GetPath().string()};
    std::string sStorePath = oHome.GetPathWithSlash() + "Kelvory/Player/KVXPreferences.cfg";
};

TEST_F(KeyStore, KeepsNumbersAndTextsInTheStoreFile)
{
    String none;
    int value = 42;
    // Reading a missing key succeeds and leaves the caller's value alone, so callers can preset a
    // default.
    EXPECT_TRUE(SystemInfo::GetIntRegKey(0, none, String("Never"), value));
    EXPECT_EQ(value, 42);

    EXPECT_TRUE(SystemInfo::WriteIntRegKey(0, none, String("Count"), -12));
    // The number and the path do not select a store: this entry is written with 1 and a path, and
    // read back below with 0 and an empty path.
    EXPECT_TRUE(SystemInfo::WriteStringRegKey(1, String("ignored/path"), String("Name"), String("a b=c")));
    EXPECT_TRUE(SystemInfo::WriteIntRegKey(0, none, String("Count"), 3));
    // Writing Count again replaces its line in place. The value "a b=c" shows that a line is split
    // at its first equals sign.
    EXPECT_EQ(ReadWholeFile(sStorePath), "Count=3\nName=a b=c\n");

    EXPECT_TRUE(SystemInfo::GetIntRegKey(0, none, String("Count"), value));
    EXPECT_EQ(value, 3);
    String text;
    EXPECT_TRUE(SystemInfo::GetStringRegKey(0, none, String("Name"), text));
    EXPECT_STREQ(text.GetBuffer(), "a b=c");
    // A stored text that is not a number reads as 0.
    EXPECT_TRUE(SystemInfo::GetIntRegKey(0, none, String("Name"), value));
    EXPECT_EQ(value, 0);
    SystemInfo::WriteIntRegKey(0, none, String("Negative"), -5);
    EXPECT_TRUE(SystemInfo::GetIntRegKey(0, none, String("Negative"), value));
    EXPECT_EQ(value, -5);
}

TEST_F(KeyStore, RefusesWhatALineCannotHoldBack)
{
    String none;
    LogCapture log;
    // Each name would be lost or read back differently from a "name=value" line: "a=b" would split
    // after "a", and a line feed would start a new line.
    const char* names[] = {"", "a=b", " lead", "trail ", "line\nfeed"};
    for (const char* name : names)
        EXPECT_FALSE(SystemInfo::WriteStringRegKey(0, none, String(name), String("v"))) << name;
    EXPECT_FALSE(SystemInfo::WriteStringRegKey(0, none, String("Key"), String("two\nlines")));
    EXPECT_FALSE(SystemInfo::WriteStringRegKey(0, none, String("Key"), String(" padded")));
    // Five refused names and two refused values give one warning each.
    EXPECT_EQ(log.Warnings().size(), 7u);
    // Refusal comes before any writing, so not even an empty store file appears.
    EXPECT_FALSE(std::filesystem::exists(sStorePath));
}

} // namespace
} // namespace Quarrion::ClientCore::Tests
