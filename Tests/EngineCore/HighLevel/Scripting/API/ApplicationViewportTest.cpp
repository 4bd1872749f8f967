// The application rows over the graphics device and the movies: the current user's
// viewport under every rotation, screenshots into a texture and to the host, and
// overlay movies, on a 320 x 240 offscreen device.
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Movie/MOVPlayer.h"
#include "EngineCore/LowLevel/Movie/MovieTestSupport.h"
#include "Fakes/FakeCacheHost.h"
#include "ScriptPackageFixture.h"
#include "Support/GFXDeviceFixture.h"
#include "Support/TemporaryFolder.h"

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using Quarrion::Tests::TemporaryFolder;

// Script expressions go in through Eval and Run, and each test compares the returned text with
// what the other side shows: the size of the main render target, files written through the cache
// host, names gathered by the save callback, or the game's current movie. SetUp works in order,
// from the base fixture to the device, the render target, the work path and last the user whose
// viewport is asked for. The rotation is an option on the shared game, so tests set it from script
// and TearDown puts it back.
class ApplicationViewport : public ScriptPackageFixture
{
protected:
    static constexpr uint16_t kWidth = 320;
    static constexpr uint16_t kHeight = 240;

    void SetUp() override
    {
        ScriptPackageFixture::SetUp();
        // A failed assertion here leaves SetUp at once and skips the test body, but GoogleTest
        // still calls TearDown, which therefore has to cope with a half-built fixture.
        ASSERT_TRUE(Quarrion::Tests::OpenTestDevice(*oKernel.GetGFXDevice(), kWidth, kHeight));
        oKernel.SetMainRenderTarget(oKernel.GetGFXDevice()->GetDefaultRenderTarget());
        oKernel.SetWorkPath(String(oFolder.GetPathWithSlash().c_str()));
        ASSERT_NE(StartUser(), nullptr);
    }
    void TearDown() override
    {
        // The rotation is reset while the game still exists, before the base TearDown. The pointer
        // is tested because SetUp may have stopped early.
        if (pGame)
            pGame->SetOption(Game::kOptionViewportRotation, 0, true);
        ScriptPackageFixture::TearDown();
        // oFolder is a member and is destroyed only after TearDown, so the kernel drops the path
        // while the folder object is still alive.
        oKernel.SetWorkPath(String());
    }

    // Clears the whole frame to the colour (bytes).
    void ClearFrame(uint8_t red, uint8_t green, uint8_t blue)
    {
        oKernel.GetGFXDevice()->SetDefaultRenderTarget();
        // A scissor rectangle also limits glClear, so it is switched off to fill the whole frame
        // and not just one viewport's part.
        glDriver.glDisable(GL_SCISSOR_TEST);
        // Bytes become fractions of 255: 51, 153 and 204 give 0.2, 0.6 and 0.8, which an 8-bit
        // target stores as the same bytes again.
        glDriver.glClearColor(red / 255.0f, green / 255.0f, blue / 255.0f, 1.0f);
        glDriver.glClear(GL_COLOR_BUFFER_BIT);
        glDriver.glFinish();
    }

    // Pillow's reading of an image file: "width height" and its colours as "r,g,b".
    std::string Decode(const std::string& path)
    {
        // The set drops duplicate colours, so a single triple in the output proves that every
        // pixel has that colour. If Python fails, the result is an empty string, which matches no
        // expected size.
        const std::string script = "import sys\n"
                                   "from PIL import Image\n"
                                   "im = Image.open(sys.argv[1]).convert('RGB')\n"
                                   "colours = sorted(set(im.getdata()))\n"
                                   "print(im.size[0], im.size[1], ' '.join('%d,%d,%d' % c for c in colours))\n";
        return Quarrion::Tests::TrimLineEnd(Quarrion::Tests::RunPython(oFolder, script, {path}).value_or(""));
    }

    double Number(const std::string& expression) { return std::stod(Eval(expression)); }

    // userData is the test's vector of strings. Each save adds one entry, the name followed by 1
    // if the data holds bytes or 0 if it is empty, as in "screen.bmp 1".
    static bool KeepPlayerFile(GamePlayer*, const String& name, const Buffer& data, void* userData)
    {
        static_cast<std::vector<std::string>*>(userData)->push_back(std::string(name.GetBuffer()) + " " +
                                                                    std::to_string(data.GetDataSize() > 0));
        return true;
    }

    TemporaryFolder oFolder;
};

TEST_F(ApplicationViewport, SizesAndRatioFollowTheRotation)
{
    // Half the width makes the expected size 160 x 240, so the answers must come from the viewport
    // and not from the 320 x 240 device.
    oKernel.GetMainRenderTarget()->SetViewport(0.0f, 0.0f, 0.5f, 1.0f);
    struct Case
    {
        int iOption;
        const char* sWidth;
        const char* sHeight;
        bool bRotated;
    };
    // Options 1 and 3 are quarter turns and swap width and height; 0 and 2 leave them as they are.
    const Case cases[] = {
        {0, "160", "240", false}, {1, "240", "160", true}, {2, "160", "240", false}, {3, "240", "160", true}};
    // 160 / 240 is about 0.667; the quarter turns expect its inverse, 1.5.
    const double upright = (320.0 * 0.5) / (1.0 * 240.0);
    for (const Case& test : cases)
    {
        Run("application.setOption ( application.kOptionViewportRotation, " + std::to_string(test.iOption) + " )");
        EXPECT_EQ(Eval("application.getCurrentUserViewportWidth ( )"), test.sWidth) << test.iOption;
        EXPECT_EQ(Eval("application.getCurrentUserViewportHeight ( )"), test.sHeight) << test.iOption;
        const double ratio = Number("application.getCurrentUserViewportAspectRatio ( )");
        EXPECT_NEAR(ratio, test.bRotated ? 1.0 / upright : upright, 1e-6) << test.iOption;
    }

    // A viewport without height keeps the ratio 1, and no render target gives 0 sizes.
    Run("application.setOption ( application.kOptionViewportRotation, 0 )");
    oKernel.GetMainRenderTarget()->SetViewport(0.0f, 0.0f, 0.5f, 0.0f);
    EXPECT_EQ(Eval("application.getCurrentUserViewportAspectRatio ( )"), "1");
    // The target is kept aside so that the kernel can have it back after the checks without one.
    GFXRenderTarget* target = oKernel.GetMainRenderTarget();
    oKernel.SetMainRenderTarget(nullptr);
    EXPECT_EQ(Eval("application.getCurrentUserViewportWidth ( )"), "0");
    EXPECT_EQ(Eval("application.getCurrentUserViewportHeight ( )"), "0");
    EXPECT_EQ(Eval("application.getCurrentUserViewportAspectRatio ( )"), "1");
    oKernel.SetMainRenderTarget(target);
}

TEST_F(ApplicationViewport, TheViewportGoesIntoATextureFileUprightAtTheAskedSize)
{
    std::vector<std::string> delivered;
    pGame->SetPlayerFileSaveCallback(&KeepPlayerFile, &delivered);
    Quarrion::Tests::FakeCacheHost cache(oKernel);
    for (int rotation : {0, 1})
    {
        Run("application.setOption ( application.kOptionViewportRotation, " + std::to_string(rotation) + " )");
        ClearFrame(51, 153, 204);
        // The size asked for holds under the quarter turn too: the file stays 64 wide and 32 high,
        // not swapped.
        EXPECT_EQ(Eval("application.saveCurrentUserViewportToTexture ( 'shot.tga', 64, 32 )"), "true") << rotation;
        ASSERT_FALSE(cache.GetCreatedNames().empty());
        // Each pass creates a file, so the last name is the one just written.
        EXPECT_EQ(Decode(cache.GetPath(cache.GetCreatedNames().back())), "64 32 51,153,204") << rotation;
    }
    // The file form goes to the host's player file and gives no value.
    EXPECT_EQ(Run("result = select ( '#', application.saveCurrentUserScreen ( 'screen.bmp', 0, 0 ) )"), "0");
    // One entry after two texture saves and one screen save shows that the texture form does not
    // deliver through the callback, even though it needs one to be set.
    EXPECT_EQ(delivered, std::vector<std::string>{"screen.bmp 1"});

    // Both need the player-file callback.
    pGame->SetPlayerFileSaveCallback(nullptr, nullptr);
    // The count is taken before the refused calls, so that any file they created would show up as
    // a difference.
    const size_t created = cache.GetCreatedNames().size();
    EXPECT_EQ(Eval("application.saveCurrentUserViewportToTexture ( 'shot.tga', 64, 32 )"), "false");
    Run("application.saveCurrentUserScreen ( 'screen.bmp', 0, 0 )");
    EXPECT_EQ(cache.GetCreatedNames().size(), created);
    EXPECT_EQ(delivered.size(), 1u);
}

TEST_F(ApplicationViewport, WithoutTheCacheHostTheTextureFormFails)
{
    std::vector<std::string> delivered;
    // With the callback in place, the absent cache host is the one thing left that can make the
    // call fail.
    pGame->SetPlayerFileSaveCallback(&KeepPlayerFile, &delivered);
    ClearFrame(0, 0, 0);
    EXPECT_EQ(Eval("application.saveCurrentUserViewportToTexture ( 'shot.tga', 64, 32 )"), "false");
}

TEST_F(ApplicationViewport, OverlayMoviesPlayOnceAndStopWithoutAValue)
{
    const std::string clip = oFolder.Join("Resources/Movies/Intro.ogg");
    // copy_file does not create folders, so the parent has to exist first. The script name 'Intro'
    // then resolves to this file below the work path.
    std::filesystem::create_directories(std::filesystem::path(clip).parent_path());
    std::filesystem::copy_file(MovieClips::Clip("checker"), clip);

    EXPECT_EQ(Eval("application.isOverlayMoviePlaying ( )"), "false");
    EXPECT_EQ(Eval("application.playOverlayMovie ( 'Intro' )"), "true");
    EXPECT_EQ(Eval("application.isOverlayMoviePlaying ( )"), "true");
    // The pointer is remembered so that the second play call can be shown to keep the same movie
    // object, not merely some movie that is playing.
    MOVMovie* intro = pGame->GetOverlayMovie();
    ASSERT_NE(intro, nullptr);
    // The same name again leaves the movie playing as it is.
    EXPECT_EQ(Eval("application.playOverlayMovie ( 'Intro' )"), "true");
    EXPECT_EQ(pGame->GetOverlayMovie(), intro);
    // select ( '#', ... ) counts the returned values, so 0 means none at all; a returned nil would
    // count as 1.
    EXPECT_EQ(Run("result = select ( '#', application.stopOverlayMovie ( ) )"), "0");
    EXPECT_EQ(Eval("application.isOverlayMoviePlaying ( )"), "false");
    EXPECT_EQ(pGame->GetOverlayMovie(), nullptr);

    EXPECT_EQ(Eval("application.playOverlayMovie ( 'Missing' )"), "false");
    // Without a host callback, an external movie must stay inside the work folder.
    EXPECT_EQ(Eval("application.playOverlayExternalMovie ( '../x.ogg' )"), "false");
    EXPECT_EQ(Eval("application.isOverlayMoviePlaying ( )"), "false");
    // A count of 0 at the end shows that stopping unregistered the first movie and that the two
    // refused calls left nothing registered.
    EXPECT_EQ(oKernel.GetMOVPlayer()->GetRegisteredMovieCount(), 0u);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
