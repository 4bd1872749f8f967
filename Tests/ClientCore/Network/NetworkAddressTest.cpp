#include "ClientCore/Cache/CacheManager.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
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
    network.SetHTTPRootURLIfEmpty(String("HTTP://Host/packs/start.zqk"));
    EXPECT_STREQ(network.GetHTTPConnectionManager()->GetHTTPRootURL().GetBuffer(), "HTTP://Host/packs/");
    network.SetHTTPRootURLIfEmpty(String("http://other/x"));
    EXPECT_STREQ(network.GetHTTPConnectionManager()->GetHTTPRootURL().GetBuffer(), "HTTP://Host/packs/");
    network.SetHTTPRootURL(String("http://other/x"));
    EXPECT_STREQ(network.GetHTTPConnectionManager()->GetHTTPRootURL().GetBuffer(), "http://other/");
}

TEST(DownloadCache, LocalFilesAreCompleteAtOnceAndCleaningEmptiesTheFolder)
{
    Quarrion::Tests::TemporaryFolder folder;
    std::string pack = folder.WriteFile("packs/a.zqk", "pack");
    CacheManager cache;
    struct Case
    {
        std::string sAddress;
        float fStatus;
        bool bLocal;
    };
    const Case cases[] = {
        {pack, 1.0f, true},
        {"file://" + pack, 1.0f, true},
        {pack + ".missing", -1.0f, true},
        {"http://example.org/a.zqk", -1.0f, false},
        {"", -1.0f, true},
    };
    for (const Case& test : cases)
    {
        String address(test.sAddress.c_str());
        EXPECT_EQ(CacheGetFileStatus(address, &cache), test.fStatus) << test.sAddress;
        EXPECT_EQ(CacheManager::IsLocalAddress(address), test.bLocal) << test.sAddress;
    }
    EXPECT_EQ(CacheGetFileStatus(String(pack.c_str()), nullptr), -1.0f);

    cache.SetCachePath(String(folder.Join("cache").c_str()));
    folder.WriteFile("cache/one.zqk", "1");
    folder.WriteFile("cache/two.xml", "2");
    EXPECT_TRUE(cache.CleanCache(false));
    EXPECT_TRUE(std::filesystem::exists(folder.Join("cache/one.zqk")));
    EXPECT_TRUE(cache.CleanCache(true));
    EXPECT_FALSE(std::filesystem::exists(folder.Join("cache/one.zqk")));
    EXPECT_FALSE(std::filesystem::exists(folder.Join("cache/two.xml")));
}

} // namespace
} // namespace Quarrion::ClientCore::Tests
