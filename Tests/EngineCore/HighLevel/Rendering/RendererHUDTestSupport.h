#pragma once

// A started kernel drawing on the 640 x 480 test window (its main render target), the
// main renderer's HUD manager and a fresh HUD tree, for the HUD drawing tests. Frames
// are drawn by Renderer::Draw without a scene over black and read back.
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Rendering/RendererHUDManager.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "Fakes/KernelEventRecorder.h"
#include "Support/GLReadBack.h"

#include <gtest/gtest.h>

#include <vector>

namespace Quarrion::EngineCore::Tests
{

class RendererHUDFixture : public KernelFixture
{
protected:
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 480;

    // Safe mode: a device without framebuffer objects (no rendering into textures).
    virtual bool SafeMode() const { return false; }

    void SetUp() override
    {
        KernelFixture::SetUp();
        ASSERT_TRUE(oKernel.Init(Kernel::kModePlayer));
        ASSERT_TRUE(Quarrion::Tests::OpenTestDevice(*oKernel.GetGFXDevice(), kWidth, kHeight, SafeMode()));
        pDevice = oKernel.GetGFXDevice();
        pRenderer = oKernel.GetMainRenderer();
        ASSERT_NE(pRenderer, nullptr);
        pManager = pRenderer->GetHUDManager();
        ASSERT_NE(pManager, nullptr);
        oKernel.SetMainRenderTarget(pDevice->GetDefaultRenderTarget());
        pRenderer->SetDefaultClearColor(GFXColor(0x000000FF));
        pTree = new (kMemoryCategoryDefault, __FILE__, __LINE__) HUDTree();
    }
    void TearDown() override
    {
        if (pManager)
            pManager->Reset();
        if (pTree)
            pTree->Release();
        for (Resource* resource : aResources)
            resource->Release();
        oKernel.SetMainRenderTarget(nullptr);
        KernelFixture::TearDown();
    }

    // A top-level component of the type whose box is centred on the pixel (x, y), y up
    // from the bottom, and w x h pixels large, filled with the background colour and
    // without border.
    HUDElement* Add(HUDElement::Type type, float x, float y, float w, float h, uint32_t background)
    {
        HUDElement* element = pTree->CreateElement(type, nullptr);
        EXPECT_NE(element, nullptr);
        element->vPosition = Vector2(x / (kWidth / 2) - 1.0f, y / (kHeight / 2) - 1.0f);
        element->vSize = Vector2(w / (kWidth / 2), h / (kHeight / 2));
        element->oBackgroundColor = GFXColor(background);
        element->oBorderColor = GFXColor(0);
        return element;
    }

    // The tree queued once, drawn as a frame and read back.
    Quarrion::Tests::RGBAImage Frame()
    {
        pManager->DrawTree(pTree);
        EXPECT_TRUE(pRenderer->Draw(nullptr, true));
        return Quarrion::Tests::ReadPixels(0, 0, kWidth, kHeight);
    }

    // An RGBA texture of one colour, or of texels given bottom row first.
    GFXTexture* Texture(uint16_t width, uint16_t height, const std::vector<uint8_t>& texels)
    {
        Resource* resource = nullptr;
        EXPECT_TRUE(GFXTexture::Create(resource));
        auto* texture = static_cast<GFXTexture*>(resource);
        EXPECT_TRUE(texture->CreateColor32(width, height, 0, 0, texels.data(), 3, false));
        aResources.push_back(texture);
        return texture;
    }
    GFXTexture* Solid(uint32_t rgba)
    {
        std::vector<uint8_t> texels;
        for (int i = 0; i < 4 * 4; ++i)
            for (int shift = 24; shift >= 0; shift -= 8)
                texels.push_back(static_cast<uint8_t>(rgba >> shift));
        return Texture(4, 4, texels);
    }

    // A static font whose 256 glyph cells (16 x 16 of 8 x 8 texels) are each of one
    // opaque colour, CellColor(glyph); every glyph a full cell wide.
    static uint32_t CellColor(uint8_t glyph) { return 0x000000FFu | (uint32_t(glyph) << 24) | (0x40u << 16) | 0xC000u; }
    GFXFont* CellFont()
    {
        std::vector<uint8_t> texels(128 * 128 * 4);
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 128; ++x)
            {
                // Row 0 of the atlas is its top; texels go bottom row first.
                const uint8_t glyph = static_cast<uint8_t>((15 - y / 8) * 16 + x / 8);
                const uint32_t color = CellColor(glyph);
                for (int c = 0; c < 4; ++c)
                    texels[(y * 128 + x) * 4 + c] = static_cast<uint8_t>(color >> (24 - 8 * c));
            }
        GFXFont* font = nullptr;
        EXPECT_TRUE(GFXFont::Create(GFXFont::kFontTypeStatic, &font));
        font->StaticFontSetTexture(Texture(128, 128, texels));
        aResources.push_back(font);
        return font;
    }

    // Gives the component a text in CellFont (made once), drawn at the box's top-left
    // corner with glyphs half the box high, square, in their cells' own colours.
    HUDElement* UseCellText(HUDElement* element, const char* text)
    {
        if (!pCellFont)
            pCellFont = CellFont();
        element->sText = String(text);
        HUDElement::SetCountedReference(element->pFont, pCellFont);
        element->fTextHeight = 0.5f;
        element->eTextHorizontalAlignment = HUDElement::kAlignLeft;
        element->eTextVerticalAlignment = HUDElement::kAlignTop;
        element->eTextCase = HUDElement::kCaseFixed;
        element->oForegroundColor = GFXColor(0x808080FF);
        return element;
    }

    // 0xRRGGBB of a pixel.
    static uint32_t RGB(const Quarrion::Tests::RGBAImage& image, int x, int y) { return image.At(x, y) >> 8; }
    // Two 0xRRGGBB colours within 2 on each channel (texture filtering and blending
    // may round either way).
    static bool Near(uint32_t a, uint32_t b)
    {
        for (int shift = 0; shift < 24; shift += 8)
        {
            const int difference = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
            if (difference > 2 || difference < -2)
                return false;
        }
        return true;
    }

    GFXDevice* pDevice = nullptr;
    Renderer* pRenderer = nullptr;
    RendererHUDManager* pManager = nullptr;
    HUDTree* pTree = nullptr;
    GFXFont* pCellFont = nullptr;
    std::vector<Resource*> aResources;
};

} // namespace Quarrion::EngineCore::Tests
