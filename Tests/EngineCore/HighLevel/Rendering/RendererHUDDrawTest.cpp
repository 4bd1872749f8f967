// HUD trees drawn by the renderer's HUD manager headless on llvmpipe and read back:
// the components' rectangles, thumbs, icons and glyph cells against the same shapes
// drawn by Pillow from the components' geometry, opacity down the tree, text shadows,
// edits, the covered-screen test and offscreen outputs in both drawing modes.
#include "EngineCore/HighLevel/Rendering/RendererHUDTestSupport.h"

#include "EngineCore/HighLevel/Rendering/RendererEffectManager.h"
#include "EngineCore/HighLevel/Rendering/RendererTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Movie/MOVPlayer.h"
#include "EngineCore/LowLevel/Movie/MovieTestSupport.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using RendererHUD = RendererHUDFixture;
using Quarrion::Tests::RGBAImage;


struct PillowShape
{
    uint32_t iRGB;
    std::vector<Vector2> aCorners; // window pixels, y up
};

PillowShape PillowBox(float x0, float y0, float x1, float y1, uint32_t rgb)
{
    return {rgb, {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}};
}

// How many pixels of the frame, away from the shapes' edges, differ from the shapes
// drawn by Pillow over black.
std::string PillowDifferences(const RGBAImage& image, const std::vector<PillowShape>& shapes)
{
    Quarrion::Tests::TemporaryFolder folder;
    if (!Quarrion::Tests::WritePNG(image, folder.Join("frame.png")))
        return "no frame";
    std::ostringstream lines;
    for (const PillowShape& shape : shapes)
    {
        lines << (shape.iRGB >> 16) << ' ' << ((shape.iRGB >> 8) & 0xFF) << ' ' << (shape.iRGB & 0xFF) << " 255";
        for (const Vector2& point : shape.aCorners)
            lines << ' ' << point.x << ' ' << point.y;
        lines << '\n';
    }
    const std::string shapesPath = folder.WriteFile("shapes.txt", lines.str());
    const auto bad =
        Quarrion::Tests::RunPython(folder, PillowScript(), {folder.Join("frame.png"), "0,0,0,255", shapesPath, "8"});
    return bad ? Quarrion::Tests::TrimLineEnd(*bad) : "no Python";
}

TEST_F(RendererHUD, DrawnComponentsMatchPillowShapes)
{
    std::vector<PillowShape> shapes;
    // Sliders 400 x 40 pixels with a 40 x 40 thumb: at the start for the minimum, at
    // the end for the maximum, at the start when the range is empty; a vertical one
    // 40 x 200 from bottom to top at its maximum.
    struct SliderCase
    {
        float fY;
        int16_t iMin, iMax, iValue;
        float fThumbX;
    };
    for (const SliderCase& c : {SliderCase{440, 0, 100, 0, 120}, SliderCase{390, 0, 100, 100, 480},
                                SliderCase{340, 7, 7, 7, 120}})
    {
        HUDElement* slider = Add(HUDElement::kComponentTypeSlider, 320, c.fY, 400, 40, 0x202020FF);
        slider->oForegroundColor = GFXColor(0x00FF00FF);
        slider->iSliderRangeMin = c.iMin;
        slider->iSliderRangeMax = c.iMax;
        slider->iSliderValue = c.iValue;
        shapes.push_back(PillowBox(120, c.fY - 20, 520, c.fY + 20, 0x404040));
        shapes.push_back(PillowBox(c.fThumbX, c.fY - 20, c.fThumbX + 40, c.fY + 20, 0x00FF00));
    }
    HUDElement* vertical = Add(HUDElement::kComponentTypeSlider, 600, 300, 40, 200, 0x202020FF);
    vertical->oForegroundColor = GFXColor(0x00FF00FF);
    vertical->eProgressOrSliderType = 2;
    vertical->iSliderValue = 255;
    shapes.push_back(PillowBox(580, 200, 620, 400, 0x404040));
    shapes.push_back(PillowBox(580, 360, 620, 400, 0x00FF00));
    // A progress bar at 64 of 255 from left to right: its left 64/255 (the colour is
    // doubled by the device).
    HUDElement* progress = Add(HUDElement::kComponentTypeProgress, 160, 270, 256, 32, 0x800000FF);
    progress->iProgressValue = 64;
    shapes.push_back(PillowBox(32, 254, 32 + 256 * 64 / 255.0f, 286, 0xFF0000));
    // A container 200 x 100 with a child at (0.5, 0.4) of its half size, sized 0.5 x 0.4.
    HUDElement* container = Add(HUDElement::kComponentTypeContainer, 430, 250, 200, 100, 0x101010FF);
    HUDElement* child = pTree->CreateElement(HUDElement::kComponentTypePicture, nullptr);
    container->ContainerAddChild(child);
    child->vPosition = Vector2(0.5f, 0.4f);
    child->vSize = Vector2(0.5f, 0.4f);
    child->oBackgroundColor = GFXColor(0x408040FF);
    child->oBorderColor = GFXColor(0);
    shapes.push_back(PillowBox(330, 200, 530, 300, 0x202020));
    shapes.push_back(PillowBox(455, 260, 505, 280, 0x80FF80));
    // A label 120 x 60 turned by 0.5 radians clockwise about its centre.
    HUDElement* rotated = Add(HUDElement::kComponentTypeLabel, 480, 120, 120, 60, 0x000080FF);
    rotated->fRotation = 0.5f;
    PillowShape turned{0x0000FF, {}};
    for (const Vector2& corner : {Vector2(-60, -30), Vector2(60, -30), Vector2(60, 30), Vector2(-60, 30)})
        turned.aCorners.push_back(Vector2(480 + corner.x * std::cos(0.5f) + corner.y * std::sin(0.5f),
                                          120 - corner.x * std::sin(0.5f) + corner.y * std::cos(0.5f)));
    shapes.push_back(turned);
    // A label's glyph: a cell of the font, half the box high, square, at the box's
    // top-left corner; no shadow while the tree's shadow colour is transparent.
    UseCellText(Add(HUDElement::kComponentTypeLabel, 220, 160, 200, 80, 0x00000000), "a");
    shapes.push_back(PillowBox(120, 160, 160, 200, CellColor('a') >> 8));
    // Check boxes: the checked icon (slot 1) or the unchecked one (slot 2), square at
    // the left end.
    for (bool checked : {true, false})
    {
        HUDElement* check = Add(HUDElement::kComponentTypeCheck, checked ? 100 : 300, 60, 160, 40, 0x00000000);
        HUDElement::SetCountedReference(check->pImage, Solid(0xFFFF00FF));
        HUDElement::SetCountedReference(check->pUncheckedIcon, Solid(0xFF00FFFF));
        check->iKindFlags = checked ? HUDElement::kKindFlagCheckChecked : 0;
        const float left = checked ? 20 : 220;
        shapes.push_back(PillowBox(left, 40, left + 40, 80, checked ? 0xFFFF00 : 0xFF00FF));
    }
    // An aspect-invariant picture of size (1/6, 1/6): 40 pixels square, showing its image.
    HUDElement* square = Add(HUDElement::kComponentTypePicture, 580, 440, 40, 40, 0x808080FF);
    square->vSize = Vector2(1.0f / 6, 1.0f / 6);
    square->iFlags |= HUDElement::kFlagAspectInvariant;
    HUDElement::SetCountedReference(square->pBackgroundImage, Solid(0x00FFFFFF));
    shapes.push_back(PillowBox(560, 420, 600, 460, 0x00FFFF));
    // A picture whose top-left corner is its position, the screen's top-left corner.
    HUDElement* corner = Add(HUDElement::kComponentTypePicture, 0, 480, 40, 40, 0x804000FF);
    corner->eOrigin = HUDElement::kOriginTopLeft;
    shapes.push_back(PillowBox(0, 440, 40, 480, 0xFF8000));

    EXPECT_EQ(PillowDifferences(Frame(), shapes), "0");
}

TEST_F(RendererHUD, ListItemsScrollBarAndColumnsMatchPillowShapes)
{
    // A list 400 x 240 pixels at [120, 520] x [120, 360]: items 30 pixels high over
    // [120, 500], the scroll bar 20 pixels wide with arrows 12 pixels high; its three
    // items fit, so the thumb fills the track. Two columns of half the band each.
    HUDElement* list = UseCellText(Add(HUDElement::kComponentTypeList, 320, 240, 400, 240, 0x00000000), "");
    list->ListAddColumn();
    for (HUDElement::ListColumn& column : list->aListColumns)
    {
        column.fWidth = 0.5f;
        column.eTextHorizontalAlignment = HUDElement::kAlignLeft;
        column.eTextVerticalAlignment = HUDElement::kAlignTop;
    }
    list->oListItemsBackgroundColorEven = GFXColor(0x400000FF);
    list->oListItemsBackgroundColorOdd = GFXColor(0x004000FF);
    list->oListItemsBackgroundColorSelected = GFXColor(0x000040FF);
    list->oListItemsForegroundColorSelected = GFXColor(0x800000FF);
    // Item 0 has an icon in column 0; items 1 and 2 a text in column 1; item 2 is
    // selected (bit 0x02).
    GFXTexture* icon = Solid(0xFFFF00FF);
    for (int i = 0; i < 3; ++i)
    {
        HUDElement::ListItem item;
        item.aTexts.Add(String(""));
        item.aTexts.Add(String(i == 1 ? "a" : i == 2 ? "b" : ""));
        if (i == 0)
        {
            item.aIcons.Add(icon);
            icon->AddRef();
        }
        item.iItemFlags = i == 2 ? 0x02 : 0;
        list->aListItems.Add(item);
    }
    const uint32_t a = CellColor('a') >> 8;
    const uint32_t b = CellColor('b') >> 8;
    const std::vector<PillowShape> shapes = {
        PillowBox(500, 132, 520, 348, 0xCCCCCC), // the thumb over the track
        PillowBox(500, 348, 520, 360, 0xAAAAAA), PillowBox(500, 120, 520, 132, 0xAAAAAA), // arrows
        PillowBox(120, 330, 500, 360, 0x800000), // item 0, even
        PillowBox(120, 330, 150, 360, 0xFFFF00), // its icon, square, at the left
        PillowBox(120, 300, 500, 330, 0x008000), // item 1, odd
        PillowBox(310, 315, 325, 330, a),        // its text, half the band high
        PillowBox(120, 270, 500, 300, 0x000080), // item 2, selected
        PillowBox(310, 285, 325, 300, b & 0xFF0000), // its text in the selected colour
    };

    EXPECT_EQ(PillowDifferences(Frame(), shapes), "0");
}

TEST_F(RendererHUD, OpacityMultipliesDownTheTreeAndCountsTheColourAlphaTwice)
{
    // White at the child's effective alpha over black: the red channel reads the alpha.
    struct Row
    {
        const char* pWhat;
        uint8_t iContainerOpacity;
        uint8_t iChildOpacity;
        uint8_t iChildAlpha;
        bool bSawtoothWave;
        float fTreeTime;
        int iExpected;
    };
    const Row rows[] = {
        {"opaque", 255, 255, 255, false, 0.0f, 255},
        // 255 x (128/255 x 128/255) x (128/255)^2
        {"half inside half, alpha half", 128, 128, 128, false, 0.0f, 16},
        {"colour alpha alone, counted twice", 255, 255, 128, false, 0.0f, 64},
        {"hidden container hides its child", 0, 255, 255, false, 0.0f, 0},
        {"hidden child", 255, 0, 255, false, 0.0f, 0},
        {"wave at a quarter", 255, 255, 255, true, 0.25f, 63},
        {"wave at three quarters", 255, 255, 255, true, 0.75f, 191},
    };
    for (const Row& row : rows)
    {
        pTree->Reset();
        HUDElement* container = Add(HUDElement::kComponentTypeContainer, 320, 240, 100, 100, 0x00000000);
        container->iOpacity = row.iContainerOpacity;
        HUDElement* child = pTree->CreateElement(HUDElement::kComponentTypeLabel, nullptr);
        container->ContainerAddChild(child);
        child->vSize = Vector2(2.0f, 2.0f);
        child->iOpacity = row.iChildOpacity;
        child->oBackgroundColor = GFXColor(0xFFFFFF00u | row.iChildAlpha);
        child->oBorderColor = GFXColor(0);
        if (row.bSawtoothWave)
            child->SetOpacityWaveMod(Wave::kWaveTypeSawtooth, 0.0f, 1.0f, 0.0f, 1.0f);
        pTree->fWaveTime = row.fTreeTime;

        const RGBAImage image = Frame();

        EXPECT_NEAR(static_cast<int>(RGB(image, 320, 240) >> 16), row.iExpected, 1) << row.pWhat;
        EXPECT_EQ(RGB(image, 200, 240), 0u) << row.pWhat;
    }
}

TEST_F(RendererHUD, ATreeQueuedTwiceIsDrawnTwiceAndTheQueueEmpties)
{
    // Alpha 128 counted twice: 64 once, 64 + (1 - 64/255) x 64 twice.
    Add(HUDElement::kComponentTypeLabel, 320, 240, 640, 480, 0xFFFFFF80);
    EXPECT_NEAR(static_cast<int>(RGB(Frame(), 320, 240) >> 16), 64, 1);
    pManager->DrawTree(pTree);
    EXPECT_EQ(pTree->GetRefCount(), 2u);
    EXPECT_NEAR(static_cast<int>(RGB(Frame(), 320, 240) >> 16), 112, 2);
    // Drawing released both references and emptied the queue.
    EXPECT_EQ(pTree->GetRefCount(), 1u);
    EXPECT_TRUE(pRenderer->Draw(nullptr, true));
    EXPECT_EQ(RGB(Quarrion::Tests::ReadPixels(320, 240, 1, 1), 0, 0), 0u);
    // A null tree is ignored.
    pManager->DrawTree(nullptr);
    EXPECT_FALSE(pManager->IsEntireScreenCovered());
}

TEST_F(RendererHUD, FramesThatAreNotDrawnLeaveNoTreeQueued)
{
    // Alpha 128 counted twice: 64 when drawn once.
    Add(HUDElement::kComponentTypeLabel, 320, 240, 640, 480, 0xFFFFFF80);
    RendererEffectManager* effects = pRenderer->GetEffectManager();
    ASSERT_NE(effects, nullptr);
    // Frames stopped by a failing BeginScene (a scene already begun), then by a fade
    // mode that leaves the frame undrawn.
    for (const char* stop : {"failing BeginScene", "undrawn fade"})
    {
        const bool beginFails = stop[0] == 'f';
        if (beginFails)
            ASSERT_TRUE(pDevice->BeginScene(false));
        else
            ASSERT_TRUE(effects->SetFadeMode(static_cast<RendererEffectManager::FadeMode>(2)));
        for (int frame = 0; frame < 10; ++frame)
        {
            pManager->DrawTree(pTree);
            pRenderer->Draw(nullptr, true);
            // The queue's reference went back with the frame.
            EXPECT_EQ(pTree->GetRefCount(), 1u) << stop << " " << frame;
        }
        if (beginFails)
            pDevice->EndScene();
        else
            effects->SetFadeMode(RendererEffectManager::kFadeModeNone);
        // The next frame draws the tree once.
        EXPECT_NEAR(static_cast<int>(RGB(Frame(), 320, 240) >> 16), 64, 1) << stop;
        EXPECT_EQ(pTree->GetRefCount(), 1u) << stop;
    }
}

TEST_F(RendererHUD, TextShadowFallsRightAndBelowOnlyWithAShadowAlpha)
{
    // A 40-pixel glyph at [220, 260] x [240, 280] over grey; the shadow moves by
    // (+0.003, -0.006): 0.96 pixel right, 1.44 pixels down.
    pRenderer->SetDefaultClearColor(GFXColor(0x404040FF));
    UseCellText(Add(HUDElement::kComponentTypeLabel, 320, 240, 200, 80, 0x00000000), "a");
    for (uint32_t shadow : {0x000000FFu, 0x00000000u})
    {
        pTree->oDefaultTextShadowColor = GFXColor(shadow);
        const RGBAImage image = Frame();
        const uint32_t expected = shadow & 0xFF ? 0x000000u : 0x404040u;
        EXPECT_TRUE(Near(RGB(image, 240, 260), CellColor('a') >> 8));
        EXPECT_EQ(RGB(image, 260, 260), expected) << "right of the glyph";
        EXPECT_EQ(RGB(image, 240, 239), expected) << "below the glyph";
        EXPECT_EQ(RGB(image, 219, 260), 0x404040u) << "left of the glyph";
        EXPECT_EQ(RGB(image, 240, 280), 0x404040u) << "above the glyph";
    }
}


TEST_F(RendererHUD, SecureEditShowsOneStarPerByte)
{
    // Glyphs 40 pixels square from the edit's top-left corner (220, 280).
    HUDElement* edit = UseCellText(Add(HUDElement::kComponentTypeEdit, 320, 240, 200, 80, 0x00000000), "abc");
    for (bool secure : {false, true})
    {
        edit->iKindFlags = secure ? HUDElement::kKindFlagEditSecure : 0;
        const RGBAImage image = Frame();
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(Near(RGB(image, 240 + 40 * i, 260), CellColor(secure ? '*' : "abc"[i]) >> 8)) << secure << i;
        EXPECT_EQ(RGB(image, 360, 260), 0u) << "three glyphs only";
    }
}

TEST_F(RendererHUD, CursorShowsOnlyOnTheFocusedEdit)
{
    // The caret is drawn in the text colour at full alpha, here pure green; the glyphs
    // come out dark green.
    HUDElement* edit = UseCellText(Add(HUDElement::kComponentTypeEdit, 320, 240, 200, 80, 0x00000000), "ab");
    edit->oForegroundColor = GFXColor(0x00FF00FF);
    edit->iEditCursorPos = 1;
    auto caretPixels = [](const RGBAImage& image) {
        int count = 0;
        for (int y = 200; y < 280; ++y)
            for (int x = 220; x < 420; ++x)
            {
                const uint32_t rgb = image.At(x, y) >> 8;
                if ((rgb >> 16) < 0x40 && ((rgb >> 8) & 0xFF) > 0xC0 && (rgb & 0xFF) < 0x40)
                    ++count;
            }
        return count;
    };
    // The blinking clock starts with the first edit drawn, caret on.
    EXPECT_EQ(caretPixels(Frame()), 0);
    ASSERT_TRUE(pTree->SetFocusedElement(edit));
    EXPECT_GT(caretPixels(Frame()), 10);
}

TEST_F(RendererHUD, EntireScreenIsCoveredOnlyByAPlainOpaqueFullRectangle)
{
    struct Row
    {
        const char* pWhat;
        void (*pChange)(HUDElement*, GFXTexture* translucent);
        bool bCovered;
    };
    const Row rows[] = {
        {"plain full rectangle", [](HUDElement*, GFXTexture*) {}, true},
        {"turned and added: not considered", [](HUDElement* e, GFXTexture*) {
             e->fRotation = 0.3f;
             e->eBlendMode = HUDElement::kBlendModeAdd;
         }, true},
        {"opacity 254", [](HUDElement* e, GFXTexture*) { e->iOpacity = 254; }, false},
        {"background alpha 254", [](HUDElement* e, GFXTexture*) { e->oBackgroundColor = GFXColor(0xFF0000FE); },
         false},
        {"translucent image", [](HUDElement* e, GFXTexture* t) { HUDElement::SetCountedReference(e->pBackgroundImage, t); },
         false},
        {"opacity wave", [](HUDElement* e, GFXTexture*) { e->SetOpacityWaveMod(Wave::kWaveTypeConstant, 1, 0, 0, 0); },
         false},
        {"aspect invariant", [](HUDElement* e, GFXTexture*) { e->iFlags |= HUDElement::kFlagAspectInvariant; }, false},
        {"size 1.99", [](HUDElement* e, GFXTexture*) { e->vSize = Vector2(1.99f, 2.0f); }, false},
        {"round", [](HUDElement* e, GFXTexture*) { e->eShapeType = HUDElement::kShapeTypeRoundRectangle; }, false},
        {"top-left origin at (-1, 1)", [](HUDElement* e, GFXTexture*) {
             e->eOrigin = HUDElement::kOriginTopLeft;
             e->vPosition = Vector2(-1.0f, 1.0f);
         }, false},
        {"hidden", [](HUDElement* e, GFXTexture*) { e->iFlags &= ~uint32_t(HUDElement::kFlagVisible); }, false},
    };
    GFXTexture* translucent = Solid(0xFFFFFFFF);
    ASSERT_EQ(translucent->GetFormat(), GFXTexture::kFormatRGBA);
    for (const Row& row : rows)
    {
        pTree->Reset();
        HUDElement* cover = pTree->CreateElement(HUDElement::kComponentTypeLabel, nullptr);
        cover->vSize = Vector2(2.0f, 2.0f);
        cover->oBackgroundColor = GFXColor(0xFF0000FF);
        row.pChange(cover, translucent);
        EXPECT_FALSE(pManager->IsEntireScreenCovered()) << row.pWhat;
        pManager->DrawTree(pTree);
        EXPECT_EQ(pManager->IsEntireScreenCovered(), row.bCovered) << row.pWhat;
        pManager->Reset();
    }
}

TEST_F(RendererHUD, MovieShowsItsFrameScaledToItsPartOfTheTexture)
{
    // A 160 x 112 clip of green and grey blocks in a 256 x 128 texture whose rest is
    // black: over the whole screen only the frame shows, no black.
    Quarrion::Tests::TemporaryFolder folder;
    oKernel.SetWorkPath(String(folder.GetPathWithSlash().c_str()));
    std::filesystem::copy_file(MovieClips::Clip("green"), folder.Join("green.ogg"));
    MOVMovie* movie = oKernel.GetMOVPlayer()->OpenExternalMovie(String("green.ogg"));
    ASSERT_NE(movie, nullptr);
    // Rewound and held away from the movie thread; its first frame converted and
    // uploaded while paused.
    movie->Stop();
    movie->GetTexture();
    movie->Lock();
    movie->SetPlaybackClock(0.0f);
    ASSERT_TRUE(movie->BufferFrame() && movie->DecodeFrame());
    ASSERT_NE(movie->GetTexture(), nullptr);
    ASSERT_EQ(movie->GetTexture()->GetWidth(), 256);
    HUDElement* screen = Add(HUDElement::kComponentTypeMovie, 320, 240, 640, 480, 0x00000000);
    screen->oForegroundColor = GFXColor(0x808080FF);
    HUDElement::SetCountedReference(screen->pMovie, movie);

    const RGBAImage image = Frame();

    for (const Vector2& point : {Vector2(4, 4), Vector2(635, 4), Vector2(4, 475), Vector2(635, 475), Vector2(320, 240)})
    {
        const uint32_t rgb = RGB(image, static_cast<int>(point.x), static_cast<int>(point.y));
        EXPECT_GT(std::max({rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF}), 0x40u) << point.x << " " << point.y;
    }
    HUDElement::ReleaseCountedReference(screen->pMovie);
    movie->Unlock();
    movie->Release();
}

// The renderer's scene (a green pane before the camera) under a HUD.
using RendererHUDOverScene = RendererDrawFixture;

TEST_F(RendererHUDOverScene, ACoveringHUDSkipsTheWholeScene)
{
    // The cover adds red: over the drawn pane the screen turns yellow, over the skipped
    // scene it stays red.
    oKernel.SetMainRenderTarget(pDevice->GetDefaultRenderTarget());
    pScene->SetBackgroundColor(GFXColor(0x000000FF));
    Shape({FacingQuad(-2.0f, -2.0f, 2.0f, 2.0f)}, {Emissive(0x00FF00FF)}, Vector3(0.0f, 0.0f, 0.0f));
    HUDTree* tree = new (kMemoryCategoryDefault, __FILE__, __LINE__) HUDTree();
    HUDElement* cover = tree->CreateElement(HUDElement::kComponentTypeLabel, nullptr);
    cover->oBackgroundColor = GFXColor(0xFF0000FF);
    cover->eBlendMode = HUDElement::kBlendModeAdd;
    for (float size : {1.99f, 2.0f})
    {
        cover->vSize = Vector2(size, size);
        pRenderer->GetHUDManager()->DrawTree(tree);
        const uint32_t center = Frame().At(kTargetWidth / 2, kTargetHeight / 2) >> 8;
        EXPECT_EQ(center, size < 1.999f ? 0xFFFF00u : 0xFF0000u) << size;
    }
    tree->Release();
    oKernel.SetMainRenderTarget(nullptr);
}

// Offscreen outputs, drawn straight into the render map's texture (framebuffer
// objects) or, in safe mode, into the frame and copied.
class RendererHUDOutput : public RendererHUDFixture, public testing::WithParamInterface<bool>
{
protected:
    bool SafeMode() const override { return GetParam(); }
};

TEST_P(RendererHUDOutput, AnOutputShowsItsComponentsOnAPictureOfItsMap)
{
    Resource* map = oKernel.GetResourceFactory()->CreatePersistantResource(Resource::kTypeRenderMap, String("m"));
    ASSERT_NE(map, nullptr);
    aResources.push_back(map);
    auto* renderMap = static_cast<GFXRenderMap*>(map);
    // In the map: red left half, blue right half, a green band over the top quarter.
    struct Part
    {
        Vector2 vPosition, vSize;
        uint32_t iColor;
    };
    for (const Part& part : {Part{{-0.5f, 0.0f}, {1.0f, 2.0f}, 0xFF0000FF}, Part{{0.5f, 0.0f}, {1.0f, 2.0f}, 0x0000FFFF},
                             Part{{0.0f, 0.75f}, {2.0f, 0.5f}, 0x00FF00FF}})
    {
        HUDElement* e = pTree->CreateElement(HUDElement::kComponentTypePicture, nullptr);
        e->vPosition = part.vPosition;
        e->vSize = part.vSize;
        e->oBackgroundColor = GFXColor(part.iColor);
        e->oBorderColor = GFXColor(0);
        ASSERT_TRUE(pTree->SetElementOffscreenOutput(e, String("m")));
    }
    // The first frame sizes the map; a picture over the screen then shows its texture.
    Frame();
    ASSERT_NE(renderMap->GetTexture(), nullptr);
    EXPECT_EQ(renderMap->GetRenderToTextureObject() != 0, !SafeMode());
    HUDElement* picture = Add(HUDElement::kComponentTypePicture, 320, 240, 640, 480, 0x808080FF);
    HUDElement::SetCountedReference(picture->pBackgroundImage, renderMap->GetTexture());

    const RGBAImage image = Frame();

    EXPECT_EQ(RGB(image, 160, 120), 0xFF0000u);
    EXPECT_EQ(RGB(image, 480, 120), 0x0000FFu);
    EXPECT_EQ(RGB(image, 160, 450), 0x00FF00u);
    EXPECT_EQ(RGB(image, 480, 450), 0x00FF00u);
    // The viewport is back to the whole target.
    const float* viewport = pDevice->GetDefaultRenderTarget()->GetViewport();
    EXPECT_EQ(viewport[2], 1.0f);
    EXPECT_EQ(viewport[3], 1.0f);
}

INSTANTIATE_TEST_SUITE_P(Modes, RendererHUDOutput, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "CopiedFromTheFrame" : "RenderedIntoTheTexture";
                         });

} // namespace
} // namespace Quarrion::EngineCore::Tests
