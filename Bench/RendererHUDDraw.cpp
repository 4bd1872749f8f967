// RendererHUDManager::Draw of a HUD tree of 1,000 components (500 filled rectangles and
// 500 labels with a background and a text), against the same GFXDevice 2D calls made
// directly from a list prepared beforehand (the anchor calls the device). Both run on
// Mesa's llvmpipe through SDL's offscreen driver inside one frame and end with glFinish.
#include "Bench/Compare.h"
#include "Bench/OffscreenDevice.h"

#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Rendering/RendererHUDManager.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <cstdio>
#include <string>
#include <vector>

using namespace Quarrion::EngineCore;

namespace
{
// The grid takes kComponents / kColumns rows, here 1000 / 25 = 40. The division is on integers, so
// kComponents should stay a multiple of kColumns or the last row runs past the top edge.
constexpr int kComponents = 1000;
constexpr int kColumns = 25;

// Filled by MakeTree and released at the end of main. They sit at file level because a benchmark
// callback receives nothing but its State.
HUDTree* pTree = nullptr;
GFXFont* pFont = nullptr;

// One prepared device call: a filled rectangle, or a text over the same box.
struct PreparedCall
{
    Vector2 vFirst;
    Vector2 vSecond;
    GFXColor oColor;
    // An empty text marks the entry as a rectangle; PreparedDeviceCalls picks the device call by
    // this alone.
    std::string sText;
};
// Holds 1,500 entries in drawing order: a rectangle for each component and, straight after a
// label's rectangle, the text that goes over it.
std::vector<PreparedCall> aPrepared;

// Builds the HUD tree and the prepared list in the same pass, so both sides draw the same boxes,
// colours and strings. Needs an open device, since it creates a texture and a font.
bool MakeTree()
{
    Resource* resource = nullptr;
    if (!GFXTexture::Create(resource))
        return false;
    auto* atlas = static_cast<GFXTexture*>(resource);
    // 64 * 64 texels of 4 bytes, 16,384 bytes in all, each 255, so the atlas is uniformly white.
    std::vector<uint8_t> texels(64 * 64 * 4, 255);
    if (!atlas->CreateColor32(64, 64, 0, 0, texels.data(), 3, false) ||
        !GFXFont::Create(GFXFont::kFontTypeStatic, &pFont))
        return false;
    pFont->StaticFontSetTexture(atlas);
    // Gives back the reference from Create once the font has been handed the atlas; the local
    // pointer is not used after this.
    atlas->Release();

    pTree = new (kMemoryCategoryDefault, __FILE__, __LINE__) HUDTree();
    for (int i = 0; i < kComponents; ++i)
    {
        // Odd indices become labels and even ones pictures, which gives 500 of each.
        const bool label = i % 2 == 1;
        HUDElement* e = pTree->CreateElement(label ? HUDElement::kComponentTypeLabel : HUDElement::kComponentTypePicture,
                                             nullptr);
        if (!e)
            return false;
        // The cells cover -1 to 1 on both axes: 2 / 25 = 0.08 wide and 2 / 40 = 0.05 high.
        // Component 26 is in column 1, row 1, so its centre is (-1 + 0.08 * 1.5, -1 + 0.05 * 1.5)
        // = (-0.88, -0.925). Sizing to 0.9 of a cell keeps neighbours from touching.
        const float w = 2.0f / kColumns;
        const float h = 2.0f / (kComponents / kColumns);
        e->vPosition = Vector2(-1.0f + w * (i % kColumns + 0.5f), -1.0f + h * (i / kColumns + 0.5f));
        e->vSize = Vector2(w * 0.9f, h * 0.9f);
        // The OR forces the low byte to 0xFF, giving 0x204060FF.
        e->oBackgroundColor = GFXColor(0x20406080u | 0xFF);
        e->oBorderColor = GFXColor(0);
        e->oForegroundColor = GFXColor(0x808080FF);
        // The element stores a centre and a size while the device calls take two corners, so half
        // the size is taken off and added. Component 0 runs from (-0.996, -0.9975) to (-0.924,
        // -0.9525).
        const Vector2 first(e->vPosition.x - e->vSize.x / 2, e->vPosition.y - e->vSize.y / 2);
        const Vector2 second(e->vPosition.x + e->vSize.x / 2, e->vPosition.y + e->vSize.y / 2);
        aPrepared.push_back({first, second, e->oBackgroundColor, std::string()});
        if (label)
        {
            const std::string text = "Label " + std::to_string(i);
            e->sText = String(text.c_str());
            HUDElement::SetCountedReference(e->pFont, pFont);
            aPrepared.push_back({first, second, e->oForegroundColor, text});
        }
    }
    return true;
}

void HUDManagerDraw(benchmark::State& state)
{
    GFXDevice* device = Kernel::GetInstance()->GetGFXDevice();
    RendererHUDManager* manager = Kernel::GetInstance()->GetMainRenderer()->GetHUDManager();
    for (auto _ : state)
    {
        device->BeginScene(true);
        // The tree is handed over again in each iteration, so this step is timed together with
        // Draw.
        manager->DrawTree(pTree);
        manager->Draw();
        device->EndScene();
        // Waits until GL has completed the frame, so the measured time includes the rasterising
        // and not just the issuing of commands.
        glDriver.glFinish();
    }
}

void PreparedDeviceCalls(benchmark::State& state)
{
    GFXDevice* device = Kernel::GetInstance()->GetGFXDevice();
    // Finds a label to read the text height, alignments and spacings from. MakeTree leaves these
    // at their defaults on all labels, so one stands for the rest; the search stays outside the
    // timed loop.
    const HUDElement* label = nullptr;
    for (HUDElement* e : pTree->aTopLevelElements)
        if (e->eType == HUDElement::kComponentTypeLabel)
            label = e;
    for (auto _ : state)
    {
        device->BeginScene(true);
        device->Draw2DBegin();
        device->SetColorBufferAcces(true);
        // With depth neither tested nor written, list order decides what ends up on top, which is
        // why a label's text comes after its rectangle.
        device->SetDepthBufferAcces(false, false);
        for (const PreparedCall& call : aPrepared)
        {
            if (call.sText.empty())
                device->Draw2DRectangle(call.vFirst, call.vSecond, 0.0f, true, call.oColor, 0, nullptr, 0.0f, 0.0f,
                                        0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1, 1, 1);
            else
                device->Draw2DText(call.vFirst, call.vSecond, 0.0f, call.sText.c_str(), false, false, pFont,
                                   call.oColor, 0, label->fTextHeight, label->eTextHorizontalAlignment,
                                   label->eTextVerticalAlignment, false, label->fTextLetterSpacing,
                                   label->fTextLineSpacing, 0xFFFF, GFXColor(0xFFFFFFFF), 0xFFFF, 0xFFFF, 0.0f, 0.0f,
                                   0.0f, 0.0f, false, nullptr);
        }
        device->Draw2DEnd();
        device->EndScene();
        glDriver.glFinish();
    }
}
} // namespace

int main(int argc, char** argv)
{
    QuarrionBench::KeepFreedMemory();
    Kernel* kernel = Kernel::GetInstance();
    // The checks run from left to right and stop at the first failure. The order matters: the
    // kernel supplies the device, and MakeTree needs that device open.
    if (!kernel->Init(Kernel::kModePlayer) || !QuarrionBench::OpenOffscreenDevice(*kernel->GetGFXDevice(), 640, 480) ||
        !kernel->GetMainRenderer() || !MakeTree())
    {
        std::fprintf(stderr, "No GL device or HUD tree\n");
        return 1;
    }
    kernel->SetMainRenderTarget(kernel->GetGFXDevice()->GetDefaultRenderTarget());
    benchmark::RegisterBenchmark("RendererHUDManager::Draw 1000 components", HUDManagerDraw)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("GFXDevice 2D calls, prepared list", PreparedDeviceCalls)
        ->Unit(benchmark::kMillisecond);
    // The pair repeats the two registered names, so a renamed benchmark has to be renamed here
    // too.
    const int result = QuarrionBench::RunComparisons(
        argc, argv, {{"RendererHUDManager::Draw 1000 components", "GFXDevice 2D calls, prepared list"}});
    // The tree and font are released, and the render target detached, while the kernel is still
    // running.
    pTree->Release();
    pFont->Release();
    kernel->SetMainRenderTarget(nullptr);
    kernel->Shutdown();
    return result;
}
