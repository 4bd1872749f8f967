/*
 * Exercises the services the kernel delegates to a host application through callbacks: file cache,
 * pack installation, networking, URL opening, editor updates and AI debugging. The fixture starts
 * the kernel singleton in player mode on a temporary work folder, and tests register the static
 * HostLog functions with one log object as user data. A kernel call then runs through its callback
 * into that log as a line of text, so a test can compare the whole exchange, order included.
 * Captured warnings show how the kernel answers when a callback is absent or a file name is
 * refused. The last fixture generates image files and reads their dimensions back through the
 * kernel.
 */
#include "EngineCore/Kernel/Kernel.h"

#include "EngineCore/Kernel/Kernel_NetworkInfos.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "Support/LogCapture.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{
using Quarrion::Tests::LogCapture;
using Quarrion::Tests::RunPython;
using Quarrion::Tests::TemporaryFolder;
using Strings = std::vector<std::string>;

// What the host's callbacks were told, in order, as one text per call.
struct HostLog
{
    Strings aCalls;
    // Answer of both status callbacks. The default 0.5 differs from the -1 the kernel returns
    // without a host and from the 1.0 that counts as installed.
    float fStatus = 0.5f;
    // Answer of the create, delete, send and launch callbacks. Tests switch it to false to see the
    // host's answer come back through the kernel.
    bool bResult = true;

    // The cast is unchecked, so the user data registered with these functions must be a HostLog
    // that is still alive.
    static HostLog& From(void* userData) { return *static_cast<HostLog*>(userData); }
    static std::string Text(const String& text) { return text.GetBuffer(); }

    static void AddFile(const String& name, const String& uri, const String& extra, bool streamable, void* data)
    {
        From(data).aCalls.push_back("add " + Text(name) + " " + Text(uri) + " " + Text(extra) +
                                    (streamable ? " streamed" : " whole"));
    }
    static float Status(const String& name, void* data)
    {
        From(data).aCalls.push_back("status " + Text(name));
        return From(data).fStatus;
    }
    static float SendStatus(const String& name, void* data)
    {
        From(data).aCalls.push_back("send status " + Text(name));
        return From(data).fStatus;
    }
    static bool Create(const String& name, const Buffer& contents, void* data)
    {
        From(data).aCalls.push_back("create " + Text(name) + " " + std::to_string(contents.GetDataSize()));
        return From(data).bResult;
    }
    static bool Delete(const String& name, void* data)
    {
        From(data).aCalls.push_back("delete " + Text(name));
        return From(data).bResult;
    }
    static bool Send(const String& name, const String& url, void* data)
    {
        From(data).aCalls.push_back("send " + Text(name) + " " + Text(url));
        return From(data).bResult;
    }
    static void Clear(void* data) { From(data).aCalls.push_back("clear"); }
    static bool Launch(const String& pack, const String& options, void* data)
    {
        From(data).aCalls.push_back("launch " + Text(pack) + " " + Text(options));
        return From(data).bResult;
    }
    static void OpenURL(const String& url, const String& target, void* data)
    {
        From(data).aCalls.push_back("open " + Text(url) + " " + Text(target));
    }
    static void CreateHost(uint16_t port, void* data)
    {
        // The status is read while the callback runs, so the logged number shows what the kernel
        // had set before calling the host, not afterwards.
        From(data).aCalls.push_back("host " + std::to_string(port) + " status " + std::to_string(Status()));
    }
    static void SearchLAN(uint16_t port, void* data) { From(data).aCalls.push_back("search " + std::to_string(port)); }
    static void Authenticate(const String& url, const String& login, const String& password, void* data)
    {
        From(data).aCalls.push_back("authenticate " + Text(url) + " " + Text(login) + " " + Text(password) +
                                    " status " + std::to_string(Status()));
    }
    static void Disconnect(void* data)
    {
        From(data).aCalls.push_back("disconnect status " + std::to_string(Status()));
    }
    static void DebugAIStack(const String& text, const AIInstance* instance, void* data)
    {
        // Only the presence of the instance is logged, since an address would change from run to
        // run.
        From(data).aCalls.push_back("debug " + Text(text) + (instance ? " instance" : " none"));
    }
    static uint32_t Status() { return Kernel::GetInstance()->GetNetworkInfos()->iStatus; }
};

// The kernel is one shared instance that outlives each test, while the log and folder belong to
// the fixture object. A test must therefore leave no callback behind that points into its own
// fixture.
class KernelHostServices : public testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here skips the test body, but TearDown still runs.
        ASSERT_TRUE(oKernel.Init(Kernel::kModePlayer));
        // Relative cache names such as Resources/Textures/Red.tga are looked up below this folder,
        // which keeps the tests' files apart from real ones.
        oKernel.SetWorkPath(String(oFolder.GetPathWithSlash().c_str()));
    }
    void TearDown() override
    {
        // Goes before Shutdown, so that nothing done there can call into the log. The kernel also
        // has to drop its pointers to oHost before the fixture is destroyed.
        RemoveAllCallbacks();
        oKernel.Shutdown();
    }

    // Covers the cache only. Launching a pack has its own callback, which the pack test adds
    // itself.
    void InstallCacheCallbacks()
    {
        oKernel.SetCacheAddFileCallback(&HostLog::AddFile, &oHost);
        oKernel.SetCacheGetFileStatusCallback(&HostLog::Status, &oHost);
        oKernel.SetCacheGetFileSendStatusCallback(&HostLog::SendStatus, &oHost);
        oKernel.SetCacheCreateFileCallback(&HostLog::Create, &oHost);
        oKernel.SetCacheDeleteFileCallback(&HostLog::Delete, &oHost);
        oKernel.SetCacheSendFileCallback(&HostLog::Send, &oHost);
        oKernel.SetCacheClearCallback(&HostLog::Clear, &oHost);
    }
    // Clears every callback the tests install, whether or not the current one did. A test that
    // uses a further setter needs a line here as well, or the kernel keeps a pointer to a dead
    // HostLog.
    void RemoveAllCallbacks()
    {
        oKernel.SetCacheAddFileCallback(nullptr, nullptr);
        oKernel.SetCacheGetFileStatusCallback(nullptr, nullptr);
        oKernel.SetCacheGetFileSendStatusCallback(nullptr, nullptr);
        oKernel.SetCacheCreateFileCallback(nullptr, nullptr);
        oKernel.SetCacheDeleteFileCallback(nullptr, nullptr);
        oKernel.SetCacheSendFileCallback(nullptr, nullptr);
        oKernel.SetCacheClearCallback(nullptr, nullptr);
        oKernel.SetPackLaunchCallback(nullptr, nullptr);
        oKernel.SetOpenURLCallback(nullptr, nullptr);
        oKernel.SetNetworkCreateHostCallback(nullptr, nullptr);
        oKernel.SetNetworkSearchLANServerCallback(nullptr, nullptr);
        oKernel.SetNetworkAuthenticateCallback(nullptr, nullptr);
        oKernel.SetNetworkDisconnectCallback(nullptr, nullptr);
        oKernel.SetRefreshEditorUICallback(nullptr);
        oKernel.SetSetEditorProgressCallback(nullptr);
        oKernel.SetDebugAIStackCallback(nullptr, nullptr);
    }
    // Builds a new list of category and text pairs on each call, so a size stored earlier can be
    // compared with a later one to count the warnings in between.
    std::vector<std::pair<int, std::string>> Warnings() const
    {
        std::vector<std::pair<int, std::string>> warnings;
        for (const auto& entry : oLog.Warnings())
            warnings.emplace_back(entry.iCategory, entry.sText);
        return warnings;
    }

    Kernel& oKernel = *Kernel::GetInstance();
    TemporaryFolder oFolder;
    LogCapture oLog;
    // Declared last and so destroyed first; by then TearDown has removed the callbacks that carry
    // its address.
    HostLog oHost;
};

// The extension picks the folder and a subfolder in the name is kept, so Intro/Film.ogg lands in
// Resources/Movies/Intro. Names ending in zqk or xml get no prefix.
TEST_F(KernelHostServices, CacheNamesByExtension)
{
    const std::pair<const char*, const char*> cases[] = {
        {"level.scn", "Scenes/level.scn"},
        {"car.mdo", "Models/car.mdo"},
        {"Game.zqk", "Game.zqk"},
        {"Data/Table.XML", "Data/Table.XML"},
        // Only the extension test ignores case: the name keeps its letters.
        {"Tree.JPG", "Resources/Textures/Tree.JPG"},
        {"a.jpg", "Resources/Textures/a.jpg"},
        {"Intro/Film.ogg", "Resources/Movies/Intro/Film.ogg"},
        {"Walk.ani", "Resources/AnimClips/Walk.ani"},
        {"Brain.aim", "Resources/AIModels/Brain.aim"},
    };
    for (const auto& [name, cacheName] : cases)
        EXPECT_STREQ(oKernel.BuildCompleteFileNameForCaching(String(name)).GetBuffer(), cacheName) << name;
    EXPECT_TRUE(Warnings().empty());
}

// A well-formed name with an unlisted extension still gets a usable cache name, with a warning of
// category 0. Malformed names give category 1 and an empty result.
TEST_F(KernelHostServices, CacheNameOfAnUnknownExtensionGoesToTheUnknownFolder)
{
    EXPECT_STREQ(oKernel.BuildCompleteFileNameForCaching(String("notes.txt")).GetBuffer(),
                 "Resources/Unknown/notes.txt");
    EXPECT_EQ(Warnings(), (std::vector<std::pair<int, std::string>>{{0, "Unknown resource type"}}));
}

TEST_F(KernelHostServices, InvalidAndUnsafeCacheNamesAreEmpty)
{
    // The accepted form needs a name, a dot and three letters: ".jpg" has no name, "tree.jpeg" has
    // four letters after the dot and "a.b" has one.
    const char* invalid[] = {"abcd", ".jpg", "tree", "tree.jpeg", "a.b", ""};
    for (const char* name : invalid)
        EXPECT_TRUE(oKernel.BuildCompleteFileNameForCaching(String(name)).IsEmpty()) << name;
    // Fatal on a mismatch, because the next check indexes the list. Equal counts mean one warning
    // per name.
    ASSERT_EQ(Warnings().size(), std::size(invalid));
    EXPECT_EQ(Warnings()[0],
              (std::pair<int, std::string>{1, "Cache : invalid file name ( 'abcd' ) : format must be 'filename.ext'"}));

    // These extensions are valid, so the path alone causes the refusal. The name is judged as
    // given, before the folder is added: "../level.scn" would become Scenes/../level.scn, which
    // still lies inside the cache, yet it is refused. "a/../../b.mdo" goes down one level and up
    // two.
    const char* unsafe[] = {"../../etc/passwd.xml", "/tmp/Game.zqk", "../level.scn", "a/../../b.mdo",
                            "../../Tree.tga"};
    for (const char* name : unsafe)
    {
        // Counted afresh for each name, because the malformed names above have already left their
        // warnings in the log.
        size_t before = Warnings().size();
        EXPECT_TRUE(oKernel.BuildCompleteFileNameForCaching(String(name)).IsEmpty()) << name;
        ASSERT_EQ(Warnings().size(), before + 1) << name;
        EXPECT_EQ(Warnings().back(),
                  (std::pair<int, std::string>{
                      1, std::string("Cache : refused file name ( '") + name + "' ) : it leaves the cache folder"}));
    }
}

TEST_F(KernelHostServices, CacheOperationsPassTheCacheNameToTheHost)
{
    InstallCacheCallbacks();
    Buffer contents;
    // Three bytes without the terminating zero, hence "create Notes.xml 3" in the log.
    contents.AddData(3, reinterpret_cast<const uint8_t*>("abc"));

    oKernel.AddCacheFile(String("level.scn"), String("http://host/level.scn"), String(""), false);
    // Streaming is granted only to movies.
    oKernel.AddCacheFile(String("Film.OGG"), String("http://host/f"), String("x"), true);
    // Asks for streaming but is logged as "whole", while Film.OGG above is streamed despite its
    // capital letters.
    oKernel.AddCacheFile(String("Tree.jpg"), String("http://host/t"), String(""), true);
    EXPECT_TRUE(oKernel.CreateCacheFile(String("Notes.xml"), contents));
    EXPECT_TRUE(oKernel.DeleteCacheFile(String("car.mdo")));
    EXPECT_TRUE(oKernel.SendCacheFile(String("Tree.tga"), String("http://host/up")));
    EXPECT_FLOAT_EQ(oKernel.GetCacheFileStatus(String("Game.zqk")), 0.5f);
    EXPECT_FLOAT_EQ(oKernel.GetCacheFileSendStatus(String("Game.zqk")), 0.5f);
    oKernel.ClearCache();
    // The same delete now returns false although its log line is identical, so the result comes
    // from the host and not from the kernel.
    oHost.bResult = false;
    EXPECT_FALSE(oKernel.DeleteCacheFile(String("car.mdo")));

    // Comparing the full list also proves that each kernel call reached the host exactly once and
    // in order. Only the file name is rewritten; URLs and the extra text pass unchanged.
    EXPECT_EQ(oHost.aCalls, (Strings{"add Scenes/level.scn http://host/level.scn  whole",
                                     "add Resources/Movies/Film.OGG http://host/f x streamed",
                                     "add Resources/Textures/Tree.jpg http://host/t  whole",
                                     "create Notes.xml 3",
                                     "delete Models/car.mdo",
                                     "send Resources/Textures/Tree.tga http://host/up",
                                     "status Game.zqk",
                                     "send status Game.zqk",
                                     "clear",
                                     "delete Models/car.mdo"}));
    EXPECT_TRUE(Warnings().empty());
}

TEST_F(KernelHostServices, InvalidCacheNamesNeverReachTheHost)
{
    // With the host present, an empty log shows that the name check comes before the callback.
    InstallCacheCallbacks();
    Buffer contents;
    oKernel.AddCacheFile(String("abc"), String("u"), String(""), false);
    EXPECT_FALSE(oKernel.CreateCacheFile(String("abc"), contents));
    EXPECT_FALSE(oKernel.DeleteCacheFile(String("../../x.xml")));
    EXPECT_FALSE(oKernel.SendCacheFile(String("abc"), String("u")));
    // -1 means that no status is known. The host would have answered 0.5.
    EXPECT_FLOAT_EQ(oKernel.GetCacheFileStatus(String("abc")), -1.0f);
    EXPECT_FLOAT_EQ(oKernel.GetCacheFileSendStatus(String("/x/y.zqk")), -1.0f);
    EXPECT_TRUE(oHost.aCalls.empty());
    // One warning for each of the six calls.
    EXPECT_EQ(Warnings().size(), 6u);
}

TEST_F(KernelHostServices, CacheOperationsWithoutTheHostAreNeutral)
{
    Buffer contents;
    oKernel.AddCacheFile(String("level.scn"), String("u"), String(""), false);
    EXPECT_FALSE(oKernel.CreateCacheFile(String("level.scn"), contents));
    EXPECT_FALSE(oKernel.DeleteCacheFile(String("level.scn")));
    EXPECT_FALSE(oKernel.SendCacheFile(String("level.scn"), String("u")));
    oKernel.ClearCache();
    // Must come before the two status queries: the operations above fail silently without a host,
    // whereas a status query warns.
    EXPECT_TRUE(Warnings().empty());
    EXPECT_FLOAT_EQ(oKernel.GetCacheFileStatus(String("level.scn")), -1.0f);
    EXPECT_FLOAT_EQ(oKernel.GetCacheFileSendStatus(String("level.scn")), -1.0f);
    EXPECT_EQ(Warnings(), (std::vector<std::pair<int, std::string>>{{0, "Cache system not available..."},
                                                                     {0, "Cache system not available..."}}));
}

TEST_F(KernelHostServices, PackInstallationGoesByURI)
{
    // Without a host the installation status is 0, unlike the -1 of a cache file status.
    EXPECT_FALSE(oKernel.IsInstalled(String("http://host/game.zqk")));
    EXPECT_FLOAT_EQ(oKernel.GetInstallationStatus(String("http://host/game.zqk")), 0.0f);
    oKernel.Install(String("http://host/game.zqk"));
    EXPECT_FALSE(oKernel.Launch(String("game.zqk"), String("-o")));
    EXPECT_EQ(Warnings().size(), 4u);
    for (const auto& warning : Warnings())
        EXPECT_EQ(warning, (std::pair<int, std::string>{0, "Pack install system not available..."}));

    InstallCacheCallbacks();
    oKernel.SetPackLaunchCallback(&HostLog::Launch, &oHost);
    // The host still reports 0.5 here, and a partly fetched pack does not count as installed. Only
    // after the change to 1.0 does the answer become true.
    EXPECT_FALSE(oKernel.IsInstalled(String("http://host/game.zqk")));
    oHost.fStatus = 1.0f;
    EXPECT_TRUE(oKernel.IsInstalled(String("http://host/game.zqk")));
    EXPECT_FLOAT_EQ(oKernel.GetInstallationStatus(String("http://host/game.zqk")), 1.0f);
    oKernel.Install(String("http://host/game.zqk"));
    EXPECT_TRUE(oKernel.Launch(String("game.zqk"), String("-o")));
    EXPECT_EQ(oHost.aCalls, (Strings{"status http://host/game.zqk", "status http://host/game.zqk",
                                     "status http://host/game.zqk", "add  http://host/game.zqk  whole",
                                     "launch game.zqk -o"}));
}

TEST_F(KernelHostServices, NetworkOperationsSetTheStatusBeforeCallingTheHost)
{
    Kernel::NetworkInfos& infos = *oKernel.GetNetworkInfos();
    oKernel.NetworkAuthenticate(String("http://auth"), String("me"), String("secret"));
    oKernel.NetworkCreateHost(5000);
    oKernel.NetworkDisconnect();
    oKernel.NetworkSearchLANServer(5000);
    // A request that cannot reach a host must not leave the status pending.
    EXPECT_EQ(infos.iStatus, Kernel::NetworkInfos::kStatusNone);
    EXPECT_EQ(Warnings().size(), 4u);
    for (const auto& warning : Warnings())
        EXPECT_EQ(warning, (std::pair<int, std::string>{0, "Networking system not available..."}));

    oKernel.SetNetworkAuthenticateCallback(&HostLog::Authenticate, &oHost);
    oKernel.SetNetworkCreateHostCallback(&HostLog::CreateHost, &oHost);
    oKernel.SetNetworkDisconnectCallback(&HostLog::Disconnect, &oHost);
    // The search needs its user data as well.
    oKernel.SetNetworkSearchLANServerCallback(&HostLog::SearchLAN, nullptr);
    // A callback without user data is treated like a missing one: the kernel warns a fifth time
    // and does not call it. SearchLAN would dereference the null pointer if it were called.
    oKernel.NetworkSearchLANServer(5001);
    EXPECT_EQ(Warnings().size(), 5u);
    oKernel.SetNetworkSearchLANServerCallback(&HostLog::SearchLAN, &oHost);

    oKernel.NetworkAuthenticate(String("http://auth"), String("me"), String("secret"));
    // Disconnecting between the two requests brings the status back to 0, so the "status 1" logged
    // for the host on port 5002 was set by that call and is not left over from authentication.
    oKernel.NetworkDisconnect();
    oKernel.NetworkCreateHost(5002);
    oKernel.NetworkSearchLANServer(5003);
    EXPECT_EQ(infos.iStatus, Kernel::NetworkInfos::kStatusPending);
    EXPECT_EQ(oHost.aCalls, (Strings{"authenticate http://auth me secret status 1", "disconnect status 0",
                                     "host 5002 status 1", "search 5003"}));
    EXPECT_FLOAT_EQ(oKernel.GetConnectionPing(), 0.0f);
    EXPECT_FLOAT_EQ(oKernel.GetConnectionAveragePing(), 0.0f);
}

TEST_F(KernelHostServices, URLEditorAndDebugServices)
{
    oKernel.OpenURL(String("http://example.org"), String("_blank"));
    oKernel.RefreshEditorUI();
    oKernel.SetEditorProgress(0.5f);
    oKernel.DebugAIStack(String("stack"), nullptr);
    // Of the four calls above only OpenURL warns; the editor and AI debug calls do nothing without
    // a callback.
    EXPECT_FALSE(oKernel.IsDebugAIStackActive());
    EXPECT_EQ(Warnings(), (std::vector<std::pair<int, std::string>>{{0, "OpenURL system not available..."}}));

    // The two editor setters take no user data, so their lambdas have to report through static
    // variables, which they can use without a capture.
    static int refreshes = 0;
    static float progress = 0.0f;
    // Statics keep their value when the test is repeated in one process, and the check below
    // expects exactly one refresh.
    refreshes = 0;
    oKernel.SetOpenURLCallback(&HostLog::OpenURL, &oHost);
    oKernel.SetRefreshEditorUICallback([] { ++refreshes; });
    oKernel.SetSetEditorProgressCallback([](float value) { progress = value; });
    oKernel.SetDebugAIStackCallback(&HostLog::DebugAIStack, &oHost);
    oKernel.OpenURL(String("http://example.org"), String("_blank"));
    oKernel.RefreshEditorUI();
    oKernel.SetEditorProgress(0.25f);
    oKernel.DebugAIStack(String("stack"), nullptr);
    EXPECT_TRUE(oKernel.IsDebugAIStackActive());
    EXPECT_EQ(refreshes, 1);
    EXPECT_FLOAT_EQ(progress, 0.25f);
    EXPECT_EQ(oHost.aCalls, (Strings{"open http://example.org _blank", "debug stack none"}));
}

// Image headers made by Debian's Python with Pillow.
class KernelCacheFileProperty : public KernelHostServices
{
protected:
    // Writes the images below the texture folder; false when Python cannot run.
    bool MakeImages()
    {
        // The trailing slash matters, because the script appends file names directly to this text.
        std::string textures = oFolder.GetPathWithSlash() + "Resources/Textures/";
        // The folder arrives as sys.argv[1]. Blue.ddz is derived from Blue.dds: the four-byte tag
        // becomes "DDZ ", bytes 4 to 127 of the header stay as they are and only the pixel data
        // after byte 128 is compressed. Its dimensions can thus be read without unpacking
        // anything.
        std::optional<std::string> output = RunPython(oFolder,
            "import os, sys, zlib\n"
            "from PIL import Image\n"
            "folder = sys.argv[1]\n"
            "os.makedirs(folder + 'Pack', exist_ok=True)\n"
            "Image.new('RGB', (37, 23), (200, 10, 10)).save(folder + 'Red.tga')\n"
            "Image.new('RGBA', (300, 2), (1, 2, 3, 4)).save(folder + 'Pack/Wide.TGA')\n"
            "Image.new('RGB', (41, 19), (10, 200, 10)).save(folder + 'Green.jpg', quality=90)\n"
            "Image.new('L', (8, 8), 128).save(folder + 'Grey.jpg')\n"
            "Image.new('RGBA', (64, 32), (10, 10, 200, 255)).save(folder + 'Blue.dds')\n"
            "dds = open(folder + 'Blue.dds', 'rb').read()\n"
            "open(folder + 'Blue.ddz', 'wb').write(b'DDZ ' + dds[4:128] + zlib.compress(dds[128:]))\n"
            "print('ok')\n",
            {textures});
        // The script prints "ok" as its last step, so an exception on the way, such as a missing
        // Pillow, also gives false.
        return output && *output == "ok\n";
    }
    std::string Textures(const std::string& name) const
    {
        return oFolder.GetPathWithSlash() + "Resources/Textures/" + name;
    }
};

TEST_F(KernelCacheFileProperty, ReadsWidthAndHeightOfEveryTextureKind)
{
    ASSERT_TRUE(MakeImages());
    struct Case
    {
        const char* pName;
        float fWidth;
        float fHeight;
    };
    // Width and height differ in each row, so swapping them would show. A width of 300 does not
    // fit in one byte (300 = 256 + 44), so both bytes of the TGA field must be read.
    const Case cases[] = {
        {"Red.tga", 37, 23}, {"Pack/Wide.TGA", 300, 2}, {"Green.jpg", 41, 19}, {"Blue.dds", 64, 32}, {"Blue.ddz", 64, 32},
    };
    for (const Case& c : cases)
    {
        // Starting at -1 makes a value that was never written visible.
        float width = -1.0f;
        float height = -1.0f;
        EXPECT_TRUE(oKernel.GetCacheFileProperty(String(c.pName), Kernel::kFilePropertyImageWidth, width)) << c.pName;
        EXPECT_TRUE(oKernel.GetCacheFileProperty(String(c.pName), Kernel::kFilePropertyImageHeight, height))
            << c.pName;
        EXPECT_FLOAT_EQ(width, c.fWidth) << c.pName;
        EXPECT_FLOAT_EQ(height, c.fHeight) << c.pName;
    }
    EXPECT_TRUE(Warnings().empty());

    unsigned int width = 0, height = 0, bytesPerPixel = 0;
    // The pixel size is checked on the header reader directly, which takes a full path instead of
    // a cache name. RGBA gives four bytes per pixel.
    ASSERT_TRUE(ImageUtils::ReadHeaderInfosTGA(Textures("Pack/Wide.TGA").c_str(), width, height, bytesPerPixel));
    EXPECT_EQ(bytesPerPixel, 4u);
}

TEST_F(KernelCacheFileProperty, RefusesWhatItCannotRead)
{
    ASSERT_TRUE(MakeImages());
    // A TGA header has 18 bytes, so this file is one byte short.
    oFolder.WriteFile("Resources/Textures/Short.tga", std::string(17, '\0'));
    oFolder.WriteFile("Resources/Textures/Empty.tga", "");
    // 4 + 124 bytes make a header of full length, so only the tag disagrees with the extension.
    oFolder.WriteFile("Resources/Textures/Fake.dds", "DDZ " + std::string(124, '\0'));
    // 4 + 15 = 19 bytes, while the width field of a DDS header occupies bytes 16 to 19. The file
    // ends one byte too early.
    oFolder.WriteFile("Resources/Textures/Short.ddz", "DDZ " + std::string(15, '\0'));
    oFolder.WriteFile("Resources/Textures/Text.jpg", "not a picture");
    // A readable image at the very place that ../../Outside.tga reaches from the texture folder,
    // so that row fails because of its name and not for want of a file.
    oFolder.WriteFile("Outside.tga", Quarrion::Tests::ReadWholeFile(Textures("Red.tga")));

    struct Case
    {
        const char* pName;
        uint32_t iProperty;
        const char* pWarning;
    };
    // A null warning means the call must fail silently. In the other rows %s stands for the full
    // path of the file. The first two rows ask for unsupported property numbers of a good image,
    // so the number alone causes the failure.
    const Case cases[] = {
        {"Red.tga", 3, nullptr},
        {"Red.tga", 0, nullptr},
        {"Red.png", 1, nullptr},
        {"Missing.tga", 1, nullptr},
        {"Grey.jpg", 1, nullptr},
        {"Text.jpg", 1, nullptr},
        {"Short.tga", 1, "Truncated image header : '%s'"},
        {"Empty.tga", 1, "Null size image file : '%s'"},
        {"Fake.dds", 1, "The file \"%s\" doesn't appear to be a valid .dds file !"},
        {"Short.ddz", 1, "Truncated image header : '%s'"},
        {"tga", 1, "Cache : invalid file name ( 'tga' ) : format must be 'filename.ext'"},
        {"../../Outside.tga", 1, "Cache : refused file name ( '../../Outside.tga' ) : it leaves the cache folder"},
    };
    for (const Case& c : cases)
    {
        size_t before = Warnings().size();
        float value = -7.0f;
        EXPECT_FALSE(oKernel.GetCacheFileProperty(String(c.pName), Kernel::FileProperty(c.iProperty), value))
            << c.pName;
        // The output must stay untouched on failure; -7 is no value a reader would produce.
        EXPECT_FLOAT_EQ(value, -7.0f) << c.pName;
        std::vector<std::pair<int, std::string>> warnings = Warnings();
        if (!c.pWarning)
        {
            EXPECT_EQ(warnings.size(), before) << c.pName;
            continue;
        }
        // Fatal, because back() below needs an entry, and it must be the one this row added.
        ASSERT_EQ(warnings.size(), before + 1) << c.pName;
        char expected[512];
        // Rows without %s come out unchanged, since printf formatting ignores surplus arguments.
        std::snprintf(expected, sizeof(expected), c.pWarning, Textures(c.pName).c_str());
        EXPECT_EQ(warnings.back().second, expected) << c.pName;
    }
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
