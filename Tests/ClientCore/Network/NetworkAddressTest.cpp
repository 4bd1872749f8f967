/*
 * Checks how a NetworkManager completes relative addresses and which addresses it takes as its
 * HTTP root. The root is read back through the HTTP connection manager, which exists only once
 * Init has run, so each test calls Init before it relies on a root.
 */
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <gtest/gtest.h>

#include <string>

namespace Quarrion::ClientCore::Tests
{
namespace
{

using EngineCore::String;

TEST(NetworkAddresses, RelativeAddressesResolveAgainstTheBaseOrTheRoot)
{
    struct Case
    {
        const char* sUrl;
        const char* sBase;
        const char* sExpected;
    };
    const Case cases[] = {
        {"http://a/b.zqk", "http://base/x/", "http://a/b.zqk"},
        {"b.zqk", "http://base/x/", "http://base/x/b.zqk"},
        {"/b.zqk", "http://base/x/", "http://base/b.zqk"},
        {"/b.zqk", "http://base", "http://base/b.zqk"},
        {"b.zqk", "", "http://root/dir/b.zqk"},
        {"/b.zqk", "", "http://root/b.zqk"},
    };
    NetworkManager network;
    ASSERT_TRUE(network.Init(nullptr, nullptr));
    network.SetHTTPRootURL(String("http://root/dir/page.html"));
    for (const Case& test : cases)
        EXPECT_STREQ(network.BuildValidUrl(String(test.sUrl), String(test.sBase)).GetBuffer(), test.sExpected)
            << test.sUrl << " on " << test.sBase;
    // With neither base nor root the address comes back unchanged.
    NetworkManager bare;
    ASSERT_TRUE(bare.Init(nullptr, nullptr));
    EXPECT_STREQ(bare.BuildValidUrl(String("b.zqk"), String()).GetBuffer(), "b.zqk");
}

TEST(NetworkAddresses, OnlyAnHTTPAddressBecomesTheRootAndOnlyOnce)
{
    NetworkManager network;
    // Without an HTTP connection manager there is no root address to set.
    network.SetHTTPRootURLIfEmpty(String("http://early/x"));
    EXPECT_EQ(network.GetHTTPConnectionManager(), nullptr);
    ASSERT_TRUE(network.Init(nullptr, nullptr));
    network.SetHTTPRootURLIfEmpty(String("/local/KVXStartup.zqk"));
    network.SetHTTPRootURLIfEmpty(String("https://secure/a/b"));
    EXPECT_TRUE(network.GetHTTPConnectionManager()->GetHTTPRootURL().IsEmpty());
    // The scheme matches in any letter case, and the root is stored as written, cut after its last
    // slash.
    network.SetHTTPRootURLIfEmpty(String("HTTP://Host/packs/start.zqk"));
    EXPECT_STREQ(network.GetHTTPConnectionManager()->GetHTTPRootURL().GetBuffer(), "HTTP://Host/packs/");
    network.SetHTTPRootURLIfEmpty(String("http://other/x"));
    EXPECT_STREQ(network.GetHTTPConnectionManager()->GetHTTPRootURL().GetBuffer(), "HTTP://Host/packs/");
    // Unlike the IfEmpty form, this replaces a root that is already set.
    network.SetHTTPRootURL(String("http://other/x"));
    EXPECT_STREQ(network.GetHTTPConnectionManager()->GetHTTPRootURL().GetBuffer(), "http://other/");
}

} // namespace
} // namespace Quarrion::ClientCore::Tests
