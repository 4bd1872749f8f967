// The movie, render-map and pixel-map rows: clips opened by name in the pack or from
// a Theora file made as the movie tests make theirs (held under the clip's mutex and
// stepped on a test clock, so that the movie thread leaves it alone), their progress,
// playback and colour key, and the maps a component shows, drawn by the renderer's HUD
// manager on the 640 x 480 test window.
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Rendering/RendererHUDManager.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPIHelper.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Movie/MOVPlayer.h"
#include "EngineCore/LowLevel/Movie/MovieTestSupport.h"
#include "HUDPackageFixture.h"
#include "Support/GLReadBack.h"
#include "Support/TemporaryFolder.h"

#include <filesystem>
#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

class HUDPackageMedia : public HUDPackageFixture
{
protected:
    void SetUp() override
    {
        HUDPackageFixture::SetUp();
        // Movie frames go into a texture of the device.
        ASSERT_TRUE(StartDevice());
        oKernel.SetWorkPath(String(oFolder.GetPathWithSlash().c_str()));
        std::filesystem::copy_file(MovieClips::Clip("checker"), oFolder.Join("checker.ogg"));
        std::filesystem::copy_file(MovieClips::Clip("green", false, 4), oFolder.Join("green.ogg"));
        pIntro = Make(Resource::kTypeMovie, "Intro");
        pCanvas = Make(Resource::kTypePixelMap, "Canvas");
        pOtherCanvas = Make(Resource::kTypePixelMap, "Other");
        pScreen = Make(Resource::kTypeRenderMap, "Screen");
        ASSERT_EQ(Run("m = hud.newComponent ( me, hud.kComponentTypeMovie, 'm' ) "
                      "l = hud.newComponent ( me, hud.kComponentTypeLabel, 'l' ) "
                      "p = hud.newComponent ( me, hud.kComponentTypePixelMap, 'p' ) "
                      "r = hud.newComponent ( me, hud.kComponentTypeRenderMap, 'r' ) "
                      "a = hud.newAction ( me, 'a' ) result = 1"),
                  "1");
        pMovieComponent = ComponentOf("m");
        pLabel = ComponentOf("l");
        ASSERT_TRUE(pMovieComponent && pLabel);
    }
    void TearDown() override
    {
        oHeld.ReleaseAll();
        pTree->Reset();
        HUDPackageFixture::TearDown();
        for (Resource* resource : aResources)
            resource->Release();
    }

    // A resource the factory finds under name, released at the end.
    Resource* Make(Resource::Type type, const char* name)
    {
        Resource* resource = oKernel.GetResourceFactory()->CreatePersistantResource(type, String(name));
        EXPECT_NE(resource, nullptr) << name;
        if (resource)
            aResources.push_back(resource);
        return resource;
    }

    // The component's clip rewound, held under its mutex and playing: the movie thread
    // skips it, and StepAt alone moves it on.
    MOVMovie* Hold(HUDElement* element) { return oHeld.Hold(element->pMovie); }
    double Number(const std::string& expression) { return std::stod(Eval(expression)); }

    Quarrion::Tests::TemporaryFolder oFolder;
    std::vector<Resource*> aResources;
    HeldMovies oHeld;
    Resource* pIntro = nullptr;
    Resource* pCanvas = nullptr;
    Resource* pOtherCanvas = nullptr;
    Resource* pScreen = nullptr;
    HUDElement* pMovieComponent = nullptr;
    HUDElement* pLabel = nullptr;
};

TEST_F(HUDPackageMedia, ClipsByNameInThePackAndFromFiles)
{
    EXPECT_EQ(Values("hud.setMovieExternalClip ( m, 'green.ogg' )"), "true");
    ASSERT_NE(pMovieComponent->pMovie, nullptr);
    EXPECT_EQ(pMovieComponent->pMovie->GetRefCount(), 1u);
    // The clip goes first: a name that finds nothing leaves no clip.
    EXPECT_EQ(Values("hud.setMovieClip ( m, 'Unknown' )"), "false");
    EXPECT_EQ(pMovieComponent->pMovie, nullptr);
    const uint32_t references = pIntro->GetRefCount();
    EXPECT_EQ(Values("hud.setMovieClip ( m, 'Intro' )"), "true");
    EXPECT_EQ(pMovieComponent->pMovie, pIntro);
    EXPECT_EQ(pIntro->GetRefCount(), references + 1);
    // A file outside the work folder is refused.
    EXPECT_EQ(Values("hud.setMovieExternalClip ( m, '../green.ogg' )"), "false");
    EXPECT_EQ(pMovieComponent->pMovie, nullptr);
    EXPECT_EQ(pIntro->GetRefCount(), references);
    EXPECT_EQ(Values("hud.setMovieExternalClip ( m, 'missing.ogg' )"), "false");
    // Any component type takes a clip.
    EXPECT_EQ(Values("hud.setMovieClip ( l, 'Intro' )"), "true");
    EXPECT_EQ(pLabel->pMovie, pIntro);
    EXPECT_EQ(Values("hud.setMovieClip ( a, 'Intro' )"), "false");

    // The hidden on-stop row keeps nothing and answers for movie components.
    EXPECT_EQ(Values("hud.setMovieOnStopAction ( m, a )"), "true");
    EXPECT_EQ(Values("hud.setMovieOnStopAction ( l, a )"), "false");
    EXPECT_EQ(pMovieComponent->pKindActionB, nullptr);
}

TEST_F(HUDPackageMedia, ProgressAndCursorOfAMovieComponentsClip)
{
    const std::string progress = "hud.getMovieBufferingProgress ( m ) .. ' ' .. hud.getMoviePlaybackProgress ( m ) "
                                 ".. ' ' .. hud.getMoviePlaybackCursor ( m )";
    EXPECT_EQ(Eval(progress), "0 0 0");
    ASSERT_EQ(Values("hud.setMovieExternalClip ( m, 'checker.ogg' )"), "true");
    MOVMovie* movie = Hold(pMovieComponent);
    ASSERT_NE(movie, nullptr);
    StepMovieAt(movie, 0.0f);
    // The first frame's time is one frame duration.
    EXPECT_EQ(Eval("hud.getMoviePlaybackCursor ( m )"), "40");
    for (int frame = 1; frame < 12; ++frame)
        StepMovieAt(movie, 0.04f * float(frame));
    ASSERT_GT(movie->GetPlaybackProgress(), 0.0f);
    EXPECT_FLOAT_EQ(float(Number("hud.getMoviePlaybackProgress ( m )")), movie->GetPlaybackProgress() * 255.0f);
    EXPECT_FLOAT_EQ(float(Number("hud.getMovieBufferingProgress ( m )")), movie->GetBufferringProgress() * 255.0f);
    EXPECT_FLOAT_EQ(float(Number("hud.getMoviePlaybackCursor ( m )")), movie->GetPlaybackCursorInSeconds() * 1000.0f);
    EXPECT_NEAR(Number("hud.getMoviePlaybackCursor ( m )"), 480.0, 1e-3);

    // Another type of component with the same clip reads 0.
    ASSERT_EQ(Values("hud.setMovieExternalClip ( l, 'checker.ogg' )"), "true");
    EXPECT_EQ(Eval("hud.getMovieBufferingProgress ( l ) .. ' ' .. hud.getMoviePlaybackProgress ( l ) .. ' ' .. "
                   "hud.getMoviePlaybackCursor ( l )"),
              "0 0 0");
}

TEST_F(HUDPackageMedia, PlaybackAndColourKeyOnlyOnAMovieComponentWithAClip)
{
    // Without a clip nothing happens.
    EXPECT_EQ(Values("hud.playMovie ( m )"), "");
    EXPECT_EQ(Values("hud.setMovieTransparentColor ( m, 0, 255, 0, 10 )"), "");
    ASSERT_EQ(Values("hud.setMovieExternalClip ( m, 'green.ogg' )"), "true");
    MOVMovie* movie = Hold(pMovieComponent);
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(Values("hud.pauseMovie ( m )"), "");
    EXPECT_TRUE(movie->IsPaused());
    EXPECT_EQ(Values("hud.playMovie ( m )"), "");
    EXPECT_FALSE(movie->IsPaused());
    EXPECT_EQ(Values("hud.stopMovie ( m )"), "");
    EXPECT_TRUE(movie->IsStopPending());
    // Keying takes the movie's mutex; the stopped movie's thread leaves it alone.
    oHeld.Release(movie);

    struct Case
    {
        const char* sArguments;
        bool bKeyed;
        uint32_t iKey;
    } const cases[] = {
        {"0, 255, 0, 10", true, 0x00FF000Au},
        {"0, 255, 0, -1", false, 0},
        {"1, 2, 3, 0", true, 0x01020300u},
        // The tolerance is a signed 16-bit value whose low byte rides in the key.
        {"1, 2, 3, 266.9", true, 0x0102030Au},
        {"1, 2, 3, 65535", false, 0},
        {"1, 2, 3, 32767", true, 0x010203FFu},
        // Channels keep the low byte of the signed conversion.
        {"300, -1, 2.9, 0", true, 0x2CFF0200u},
    };
    for (const Case& test : cases)
    {
        EXPECT_EQ(Values(std::string("hud.setMovieTransparentColor ( m, ") + test.sArguments + " )"), "")
            << test.sArguments;
        EXPECT_EQ((movie->GetFlags() & MOVMovie::kFlagColorKey) != 0, test.bKeyed) << test.sArguments;
        if (test.bKeyed)
        {
            EXPECT_EQ(movie->GetTransparentColorKey().GetRGBA(), test.iKey) << test.sArguments;
        }
    }

    // A label's clip is not played, paused, stopped or keyed.
    ASSERT_EQ(Values("hud.setMovieExternalClip ( l, 'green.ogg' )"), "true");
    MOVMovie* labels = Hold(pLabel);
    ASSERT_NE(labels, nullptr);
    labels->Pause();
    oHeld.Release(labels);
    ASSERT_EQ(Run("hud.playMovie ( l ) hud.setMovieTransparentColor ( l, 0, 0, 0, 5 ) result = 1"), "1");
    oHeld.HoldAsItIs(labels);
    EXPECT_TRUE(labels->IsPaused());
    EXPECT_FALSE(labels->GetFlags() & MOVMovie::kFlagColorKey);
    labels->Play();
    ASSERT_EQ(Run("hud.pauseMovie ( l ) result = 1"), "1");
    EXPECT_FALSE(labels->IsPaused());
    ASSERT_EQ(Run("hud.stopMovie ( l ) result = 1"), "1");
    EXPECT_FALSE(labels->IsStopPending());
}

TEST_F(HUDPackageMedia, MapsByNameKeepTheOldOneWhenTheNameFindsNone)
{
    HUDElement* pixels = ComponentOf("p");
    HUDElement* screen = ComponentOf("r");
    ASSERT_TRUE(pixels && screen);
    const uint32_t canvasReferences = pCanvas->GetRefCount();
    const uint32_t screenReferences = pScreen->GetRefCount();
    EXPECT_EQ(Values("hud.getPixelMap ( p )"), "nil");
    EXPECT_EQ(Values("hud.setPixelMap ( p, 'Canvas' )"), "");
    EXPECT_EQ(pixels->pPixelMap, pCanvas);
    EXPECT_EQ(pCanvas->GetRefCount(), canvasReferences + 1);
    EXPECT_EQ(Values("hud.setRenderMap ( r, 'Screen' )"), "");
    EXPECT_EQ(screen->pRenderMap, pScreen);
    EXPECT_EQ(pScreen->GetRefCount(), screenReferences + 1);

    // Unknown names (and a map of the other kind) change nothing.
    ASSERT_EQ(Run("hud.setPixelMap ( p, 'Nope' ) hud.setPixelMap ( p, 'Screen' ) hud.setPixelMap ( p, '' ) "
                  "hud.setRenderMap ( r, 'Nope' ) hud.setRenderMap ( r, 'Canvas' ) result = 1"),
              "1");
    EXPECT_EQ(pixels->pPixelMap, pCanvas);
    EXPECT_EQ(screen->pRenderMap, pScreen);
    EXPECT_EQ(pCanvas->GetRefCount(), canvasReferences + 1);

    // The handle names the map, without a reference of its own.
    lua_State* L = pStack->GetLuaState();
    ASSERT_EQ(Run("h = hud.getPixelMap ( p ) result = 1"), "1");
    lua_getglobal(L, "h");
    EXPECT_EQ(AIScriptAPIHelper::GetHandle(L, -1, AIStack::kHandleKindPixelMap), pCanvas);
    lua_pop(L, 1);
    EXPECT_EQ(pCanvas->GetRefCount(), canvasReferences + 1);

    // Any type of component takes a map and hands its pixel map out.
    EXPECT_EQ(Values("hud.getPixelMap ( l )"), "nil");
    ASSERT_EQ(Run("hud.setPixelMap ( l, 'Other' ) hud.setRenderMap ( l, 'Screen' ) h = hud.getPixelMap ( l ) "
                  "result = 1"),
              "1");
    EXPECT_EQ(pLabel->pPixelMap, pOtherCanvas);
    EXPECT_EQ(pLabel->pRenderMap, pScreen);
    lua_getglobal(L, "h");
    EXPECT_EQ(AIScriptAPIHelper::GetHandle(L, -1, AIStack::kHandleKindPixelMap), pOtherCanvas);
    lua_pop(L, 1);
}

// The rows' maps as the renderer's HUD manager draws them.
class HUDPackageMediaDrawn : public HUDPackageMedia
{
protected:
    void SetUp() override
    {
        HUDPackageMedia::SetUp();
        pRenderer = oKernel.GetMainRenderer();
        ASSERT_NE(pRenderer, nullptr);
        oKernel.SetMainRenderTarget(oKernel.GetGFXDevice()->GetDefaultRenderTarget());
        pRenderer->SetDefaultClearColor(GFXColor(0x000000FF));
        pTree->UpdateCurrentViewportInfos();
    }
    void TearDown() override
    {
        pTree->Reset();
        if (pRenderer && pRenderer->GetHUDManager())
            pRenderer->GetHUDManager()->Reset();
        oKernel.SetMainRenderTarget(nullptr);
        HUDPackageMedia::TearDown();
    }

    Quarrion::Tests::RGBAImage Frame()
    {
        pRenderer->GetHUDManager()->DrawTree(pTree);
        EXPECT_TRUE(pRenderer->Draw(nullptr, true));
        return Quarrion::Tests::ReadPixels(0, 0, 640, 480);
    }

    Renderer* pRenderer = nullptr;
};

TEST_F(HUDPackageMediaDrawn, MapComponentsShowTheirMapsPixels)
{
    // A pixel map of four pixels, two blue then two green: the middle of each half is
    // where two like texels meet, whatever the filtering.
    auto* canvas = static_cast<GFXPixelMap*>(pCanvas);
    ASSERT_NE(canvas, nullptr);
    ASSERT_TRUE(canvas->Resize(4, 1));
    ASSERT_TRUE(canvas->Lock());
    for (uint16_t x = 0; x < 4; ++x)
        ASSERT_TRUE(canvas->SetPixel(x, 0, x < 2 ? 0x0000FFFFu : 0x00FF00FFu));
    canvas->Unlock();
    // A render map holding a red picture, drawn into it as an offscreen output.
    auto* screen = static_cast<GFXRenderMap*>(pScreen);
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(Run("local red = hud.newComponent ( me, hud.kComponentTypePicture ) "
                  "hud.setComponentPosition ( red, 50, 50 ) hud.setComponentSize ( red, 100, 100 ) "
                  "hud.setComponentBackgroundColor ( red, 255, 0, 0, 255 ) "
                  "hud.setComponentBorderColor ( red, 0, 0, 0, 0 ) "
                  "result = hud.setComponentOffscreenOutput ( red, 'Screen' )"),
              "true");
    Frame();
    ASSERT_NE(screen->GetTexture(), nullptr);

    // Left half: the pixel map; right half: the render map.
    ASSERT_EQ(Run("hud.setComponentVisible ( m, false ) hud.setComponentVisible ( l, false ) "
                  "local p = hud.getComponent ( me, 'p' ) "
                  "hud.setComponentPosition ( p, 25, 50 ) hud.setComponentSize ( p, 50, 100 ) "
                  "hud.setComponentBackgroundColor ( p, 255, 255, 255, 255 ) "
                  "hud.setComponentBorderColor ( p, 0, 0, 0, 0 ) hud.setPixelMap ( p, 'Canvas' ) "
                  "local r = hud.getComponent ( me, 'r' ) "
                  "hud.setComponentPosition ( r, 75, 50 ) hud.setComponentSize ( r, 50, 100 ) "
                  "hud.setComponentBackgroundColor ( r, 255, 255, 255, 255 ) "
                  "hud.setComponentBorderColor ( r, 0, 0, 0, 0 ) hud.setRenderMap ( r, 'Screen' ) result = 1"),
              "1");
    const Quarrion::Tests::RGBAImage image = Frame();
    EXPECT_EQ(image.At(640 / 8, 480 / 2) >> 8, 0x0000FFu);
    EXPECT_EQ(image.At(640 * 3 / 8, 480 / 2) >> 8, 0x00FF00u);
    EXPECT_EQ(image.At(640 * 5 / 8, 480 / 4) >> 8, 0xFF0000u);
    EXPECT_EQ(image.At(640 * 7 / 8, 480 * 3 / 4) >> 8, 0xFF0000u);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
