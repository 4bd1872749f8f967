// The cache and debug packages: each cache row reaches its kernel service (through a
// fake download cache, or without a host), image sizes read from the work folder, and
// the engine's allocation count.
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/LowLevel/Resource/PakFixture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "Fakes/FakeDownloadCache.h"
#include "ScriptPackageFixture.h"
#include "Support/TemporaryFolder.h"

#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using Quarrion::Tests::FakeDownloadCache;
using Quarrion::Tests::LogLines;
using Quarrion::Tests::RunPython;
using Quarrion::Tests::ScopedWorkPath;
using Quarrion::Tests::TemporaryFolder;

using CachePackage = ScriptPackageFixture;

// Calls the script functions as text and checks both ends: the string that comes back, and what
// the fake download cache recorded or the log received. Chunks whose functions give no value end
// in "result = 1", which is reached only if no call before it raised a script error. The tests run
// without a host first, then with one, then on image files in a temporary work folder, and finish
// with the memory count of the debug package.
TEST_F(CachePackage, WithoutHostRowsGetTheKernelsAnswers)
{
    LogLines log;
    // The three answers are joined into one string: -1 for each status and false for the refused
    // send.
    EXPECT_EQ(Eval("cache.getFileStatus ( 'a.zqk' ) .. cache.getFileSendStatus ( 'a.zqk' ) .. "
                   "tostring ( cache.sendFile ( 'a.zqk', 'http://h/u' ) )"),
              "-1-1false");
    EXPECT_EQ(log.Count('w', 0, "Cache system not available..."), 2u);
    EXPECT_EQ(Run("cache.addFile ( 'a.zqk', 'http://h/a' ) cache.addStreamFile ( 'a.ogg', 'http://h/a' ) "
                  "cache.removeFile ( 'a.zqk' ) cache.empty ( ) result = 1"),
              "1");
}

TEST_F(CachePackage, RowsReachTheHostUnderCacheNames)
{
    FakeDownloadCache host(oKernel);
    ResourceFactory* factory = oKernel.GetResourceFactory();
    // The expected folders are asked from the resource factory, so the test follows its layout and
    // does not repeat the folder names.
    const std::string textures = std::string(factory->GetResourcesDirectory().GetBuffer()) +
                                 factory->GetDirectory(Resource::kTypeTexture).GetBuffer();
    const std::string movies = std::string(factory->GetResourcesDirectory().GetBuffer()) +
                               factory->GetDirectory(Resource::kTypeMovie).GetBuffer();
    {
        // This block covers names without an extension. They are turned down before the host is
        // asked, so its lists of fetches and deletions must still be empty at the end.
        LogLines log;
        EXPECT_EQ(Eval("cache.getFileStatus ( 'abc' )"), "-1");
        EXPECT_EQ(log.Count('w', 1, "Cache : invalid file name ( 'abc' ) : format must be 'filename.ext'"), 1u);
        EXPECT_EQ(Eval("tostring ( cache.sendFile ( 'abc', 'http://h/u' ) ) .. cache.getFileSendStatus ( 'ab.c' )"),
                  "false-1");
        EXPECT_EQ(Run("cache.addFile ( 'abc', 'u' ) cache.removeFile ( 'abc' ) result = 1"), "1");
        EXPECT_TRUE(host.GetFetches().empty());
        EXPECT_TRUE(host.GetDeleted().empty());
    }
    // Three extensions take three routes. The .zqk name stays as it is, the .jpg goes under the
    // texture folder, and the .ogg goes under the movie folder. Only the .ogg is streamed,
    // although the .jpg was also added with addStreamFile.
    ASSERT_EQ(Run("cache.addFile ( 'game.zqk', 'http://h/game.zqk' ) "
                  "cache.addStreamFile ( 'photo.jpg', 'http://h/photo.jpg' ) "
                  "cache.addStreamFile ( 'clip.ogg', 'http://h/clip.ogg' ) result = 1"),
              "1");
    // The size is asserted, not just expected, because the lines below index the list.
    ASSERT_EQ(host.GetFetches().size(), 3u);
    EXPECT_EQ(host.GetFetches()[0].sName, "game.zqk");
    EXPECT_EQ(host.GetFetches()[0].sURI, "http://h/game.zqk");
    EXPECT_FALSE(host.GetFetches()[0].bStreamed);
    EXPECT_EQ(host.GetFetches()[1].sName, textures + "photo.jpg");
    EXPECT_FALSE(host.GetFetches()[1].bStreamed);
    EXPECT_EQ(host.GetFetches()[2].sName, movies + "clip.ogg");
    EXPECT_TRUE(host.GetFetches()[2].bStreamed);

    // The two values differ, so a mix-up between the download and send status would show. Both are
    // exact in binary and print as plain 0.5 and 0.25.
    host.SetStatus("game.zqk", 0.5f);
    host.SetSendStatus("game.zqk", 0.25f);
    EXPECT_EQ(Eval("cache.getFileStatus ( 'game.zqk' ) .. ' ' .. cache.getFileSendStatus ( 'game.zqk' ) .. ' ' .. "
                   "tostring ( cache.sendFile ( 'game.zqk', 'http://h/up' ) )"),
              "0.5 0.25 true");
    EXPECT_EQ(host.GetSent(), (std::vector<std::pair<std::string, std::string>>{{"game.zqk", "http://h/up"}}));
    ASSERT_EQ(Run("cache.removeFile ( 'game.zqk' ) cache.empty ( ) result = 1"), "1");
    EXPECT_EQ(host.GetDeleted(), std::vector<std::string>{"game.zqk"});
    // A count of 1 ties the clear to the single cache.empty call above.
    EXPECT_EQ(host.GetClearCount(), 1);
}

TEST_F(CachePackage, FilePropertiesAreReadFromImageHeaders)
{
    TemporaryFolder work;
    // Declared after the folder and so destroyed before it: the work path is given up while the
    // folder object still exists.
    ScopedWorkPath scopedWork(work.GetPathWithSlash());
    ResourceFactory* factory = oKernel.GetResourceFactory();
    const std::string textures = work.Join(std::string(factory->GetResourcesDirectory().GetBuffer()) +
                                           factory->GetDirectory(Resource::kTypeTexture).GetBuffer());
    // The sizes are neither square nor shared, so swapped width and height, or a mix-up of files,
    // would give a wrong number. The texture folder is created first because the work folder
    // starts without it.
    ASSERT_TRUE(RunPython(work,
                          "import os, sys\n"
                          "from PIL import Image\n"
                          "os.makedirs(sys.argv[1], exist_ok=True)\n"
                          "Image.new('RGB', (37, 21)).save(os.path.join(sys.argv[1], 'wide.tga'))\n"
                          "Image.new('RGB', (16, 45)).save(os.path.join(sys.argv[1], 'tall.jpg'))\n"
                          "Image.new('RGB', (8, 8)).save(os.path.join(sys.argv[1], 'flat.png'))\n",
                          {textures}));
    struct Case
    {
        const char* sCall;
        const char* sResult;
    };
    // The nil rows each fail for a different reason: a valid PNG whose format gives no size, a
    // property number that has no answer, a file that does not exist, and a name without an
    // extension.
    const Case cases[] = {
        {"cache.getFileProperty ( 'wide.tga', cache.kPropertyWidth )", "37"},
        {"cache.getFileProperty ( 'wide.tga', cache.kPropertyHeight )", "21"},
        {"cache.getFileProperty ( 'tall.jpg', cache.kPropertyWidth )", "16"},
        {"cache.getFileProperty ( 'tall.jpg', cache.kPropertyHeight )", "45"},
        {"cache.getFileProperty ( 'flat.png', cache.kPropertyWidth )", "nil"},
        {"cache.getFileProperty ( 'wide.tga', 3 )", "nil"},
        {"cache.getFileProperty ( 'gone.tga', cache.kPropertyWidth )", "nil"},
        {"cache.getFileProperty ( 'abc', cache.kPropertyWidth )", "nil"},
    };
    for (const Case& test : cases)
        EXPECT_EQ(Eval(test.sCall), test.sResult) << test.sCall;
}

using DebugPackage = ScriptPackageFixture;

TEST_F(DebugPackage, TotalMemoryGrowsWithWhatIsReserved)
{
    // before is a script global, so it survives this chunk and can be subtracted in the later
    // calls.
    ASSERT_EQ(Run("before = debug.getTotalMemoryUsed ( ) result = 1"), "1");
    // A large script table reserved between the two calls.
    AIVariable::Table table;
    // The block is large enough to stand out from the small allocations the script calls make
    // themselves.
    const uint32_t items = 100000;
    ASSERT_TRUE(table.Grow(items));
    // One operand is widened first, so the product is computed in 64 bits. It is the lower bound
    // for the growth; the upper bound adds 1048576 bytes of slack for whatever else is allocated
    // in between.
    const uint64_t reserved = uint64_t(items) * sizeof(AIVariable);
    EXPECT_EQ(Eval("debug.getTotalMemoryUsed ( ) - before >= " + std::to_string(reserved)), "true");
    EXPECT_EQ(Eval("debug.getTotalMemoryUsed ( ) - before < " + std::to_string(reserved) + " + 1048576"), "true");
    EXPECT_EQ(Eval("select ( '#', debug.drawLine ( 0, 0, 0, 1, 1, 1, 1, 0, 0, 1 ) )"), "0");
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
