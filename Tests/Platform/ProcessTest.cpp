/*
 * Checks how addresses leave the program, and that keyboard modifiers read back as set. A fake
 * opener stands in for the desktop's and writes down what it was given, so the tests compare its
 * output with the address and call Forget before the next check. Addresses are first opened
 * directly, then through the HTTP connection manager, where the client type and the host's
 * callback decide who receives them.
 */
#include "Platform/Process.h"

#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "Platform/Keyboard.h"
#include "Support/FakeOpener.h"
#include "Support/GFXDeviceFixture.h"
#include "Support/LogCapture.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace Quarrion::Platform::Tests
{
namespace
{

using Quarrion::Tests::FakeOpener;
using Quarrion::Tests::ScopedEnvironment;
using Quarrion::Tests::TemporaryFolder;

TEST(AddressOpener, OpensWebAndFileAddressesAsOneArgumentWithoutAShell)
{
    FakeOpener opener;
    struct Case
    {
        const char* sAddress;
        bool bOpened;
    };
    // The first address carries a space and shell syntax: a shell would split it and run the touch
    // commands, whose files are looked for below. The refused ones include a bare path and an
    // option-like "-h".
    const Case cases[] = {
        {"http://example.org/a b?x=1&y=$(touch pwned);touch pwned2", true},
        {"HTTPS://example.org/", true},
        {"file:///tmp/readme.txt", true},
        {"ftp://example.org/", false},
        {"javascript:alert(1)", false},
        {"/etc/passwd", false},
        {"-h", false},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.sAddress);
        opener.Forget();
        EXPECT_EQ(OpenAddress(test.sAddress), test.bOpened);
        if (test.bOpened)
        {
            EXPECT_EQ(opener.Wait(), std::string(test.sAddress) + "\n");
        }
    }
    EXPECT_FALSE(OpenAddress(nullptr));
    EXPECT_FALSE(std::filesystem::exists("pwned"));
    EXPECT_FALSE(std::filesystem::exists("pwned2"));
    // Forget ran before each refused case, so output found here would come from an address that
    // should not have been opened.
    EXPECT_FALSE(std::filesystem::exists(opener.Output()));
}

TEST(AddressOpener, FailsWhenTheDesktopHasNoOpener)
{
    // With PATH naming only an empty folder, no opener program can be found.
    TemporaryFolder empty;
    ScopedEnvironment path{"PATH", empty.GetPath().string()};
    EXPECT_FALSE(OpenAddress("http://example.org/"));
}

// Joins address and target into the string passed as user data, which must outlive the callback's
// registration.
void RecordOpened(const char* url, const char* target, void* userData)
{
    *static_cast<std::string*>(userData) = std::string(url) + " " + target;
}

TEST(AddressOpener, APlayerOpensAddressesThroughTheHostOrTheDesktopOpener)
{
    FakeOpener opener;
    ClientCore::NetworkManager network;
    ASSERT_TRUE(network.Init(nullptr, nullptr));
    // Type 1 is the player case, where the desktop opener may be used; type 0, set further down,
    // is the embedded one.
    network.SetClientType(1);
    ClientCore::HTTPConnectionManager& http = *network.GetHTTPConnectionManager();
    // Without the host's callback the desktop opener takes the address as given.
    EXPECT_TRUE(http.OpenURL(EngineCore::String("http://example.org/bye"), EngineCore::String("_self")));
    EXPECT_EQ(opener.Wait(), "http://example.org/bye\n");
    opener.Forget();
    for (const char* refused : {"mailto:someone", "/etc/passwd", "example.org/page"})
    {
        Quarrion::Tests::LogCapture log;
        EXPECT_FALSE(http.OpenURL(EngineCore::String(refused), EngineCore::String("_self"))) << refused;
        ASSERT_EQ(log.Warnings().size(), 1u) << refused;
        EXPECT_EQ(log.Warnings()[0].iCategory, EngineCore::kLogCategoryNetwork);
    }

    std::string received;
    http.SetHTTPOpenUrlTargetCallbackEx(&RecordOpened, &received);
    // The same mailto address was refused above; once a callback is set it is handed to the host.
    // The empty target arrives as "_self".
    EXPECT_TRUE(http.OpenURL(EngineCore::String("mailto:someone"), EngineCore::String()));
    EXPECT_EQ(received, "mailto:someone _self");
    // A player's local file goes to the desktop opener whole, prefix included.
    received.clear();
    EXPECT_TRUE(http.OpenURL(EngineCore::String("file:///tmp/read me.txt"), EngineCore::String("_blank")));
    EXPECT_EQ(opener.Wait(), "file:///tmp/read me.txt\n");
    // The callback is still installed here, so an empty string shows that the player's file
    // address bypassed it.
    EXPECT_TRUE(received.empty());
    opener.Forget();

    // An embedded client opens nothing itself: only the host's callback does.
    network.SetClientType(0);
    EXPECT_TRUE(http.OpenURL(EngineCore::String("file:///tmp/x"), EngineCore::String("_top")));
    EXPECT_EQ(received, "file:///tmp/x _top");
    // With the callback removed, an embedded client has nobody to pass the address to and the call
    // fails.
    http.SetHTTPOpenUrlTargetCallbackEx(nullptr, nullptr);
    EXPECT_FALSE(http.OpenURL(EngineCore::String("http://example.org/"), EngineCore::String()));
    // An opener would run as a separate process, so it gets time to write its output before its
    // absence is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(std::filesystem::exists(opener.Output()));
}

TEST(KeyModifiers, ReadBackWhatWasSet)
{
    // The test window brings up the video system before modifiers are set.
    ASSERT_NE(Quarrion::Tests::GetTestWindow(), nullptr);
    for (uint32_t modifiers : {0u, uint32_t{kKeyModifierOption}, uint32_t{kKeyModifierShift | kKeyModifierCommand},
                               uint32_t{kKeyModifierControl | kKeyModifierOption}})
    {
        SetKeyModifiers(modifiers);
        EXPECT_EQ(GetKeyModifiers(), modifiers);
    }
    // Leaves no modifier held for the tests that follow.
    SetKeyModifiers(0);
}

} // namespace
} // namespace Quarrion::Platform::Tests
