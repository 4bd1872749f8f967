// Hit testing against what is drawn: random trees of opaque, unrotated rectangles and
// ellipses, each of its own colour, drawn by the renderer's HUD manager on llvmpipe
// and read back; at sampled pixel centres the component found under the point must be
// the one whose colour is there.
#include "EngineCore/HighLevel/Rendering/RendererHUDTestSupport.h"

#include <cmath>
#include <map>
#include <random>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using HUDHitTestDrawn = RendererHUDFixture;

// What a drawn component covers, in window pixels (y up).
struct HUDDrawnBox
{
    const HUDElement* pElement;
    float fMinX, fMinY, fMaxX, fMaxY;
    bool bEllipse;
};

class HUDRandomTree
{
public:
    HUDRandomTree(HUDTree* tree, uint32_t seed) : pTree(tree), oRandom(seed) {}

    void Build()
    {
        int count = 5 + static_cast<int>(oRandom() % 5);
        for (int i = 0; i < count; ++i)
        {
            bool container = oRandom() % 3 == 0;
            // Top-level boxes may reach past the screen; every origin is used.
            Vector2 size{0.2f + 0.8f * Unit(), 0.2f + 0.8f * Unit()};
            Vector2 centre{2.0f * Unit() - 1.0f, 2.0f * Unit() - 1.0f};
            HUDElement* element = Make(container, nullptr, size, centre);
            if (container)
                AddChildren(element, 2);
        }
        pTree->SortElementsByZOrder();
    }

    const std::vector<HUDElement*>& Elements() const { return aElements; }

private:
    float Unit() { return std::uniform_real_distribution<float>(0.0f, 1.0f)(oRandom); }

    // A component whose box (before the aspect-invariant width) has the centre and the
    // size given, in its container's space.
    HUDElement* Make(bool container, HUDElement* parent, Vector2 size, Vector2 centre)
    {
        HUDElement* element = pTree->CreateElement(
            container ? HUDElement::kComponentTypeContainer : HUDElement::kComponentTypePicture, nullptr);
        // Channels below 128: the device doubles the colour.
        uint32_t index = static_cast<uint32_t>(aElements.size()) + 1;
        uint32_t rgb = ((8 + 16 * (index % 7)) << 16) | ((8 + 16 * ((index / 7) % 7)) << 8) | (8 + 16 * (index / 49));
        element->oBackgroundColor = GFXColor((rgb << 8) | 0xFF);
        element->oBorderColor = GFXColor(0);
        // Ties are common: most components keep the default z-order.
        const uint8_t zOrders[] = {100, 127, 127, 127, 150};
        element->iZOrder = zOrders[oRandom() % 5];
        if (!container && oRandom() % 2)
            element->eShapeType = HUDElement::kShapeTypeEllipsoid;
        element->eOrigin = static_cast<uint8_t>(oRandom() % 9);
        if (parent)
            parent->ContainerAddChild(element);
        float ratio = pTree->fViewportAspectRatioInv;
        float width = size.x;
        if (oRandom() % 4 == 0)
        {
            // The same box, its width given in units of height.
            float factor = parent ? HUDElement_FindParentGlobalAspectRatio(parent, ratio) : 1.0f;
            element->iFlags |= HUDElement::kFlagAspectInvariant;
            size.x = width / (factor * ratio);
        }
        Vector2 offset = element->GetPostionOffsetDependingOfOrigin();
        element->vSize = size;
        element->vPosition = {centre.x - width * offset.x / 2, centre.y - size.y * offset.y / 2};
        aElements.push_back(element);
        return element;
    }

    // Children lie inside their container (drawing does not clip them, hit testing
    // does not look for them outside it); some have no width or no height.
    void AddChildren(HUDElement* container, int depth)
    {
        int count = 2 + static_cast<int>(oRandom() % 3);
        for (int i = 0; i < count; ++i)
        {
            bool nested = depth > 1 && oRandom() % 3 == 0;
            Vector2 size{0.3f + 1.2f * Unit(), 0.3f + 1.2f * Unit()};
            Vector2 centre{(2.0f * Unit() - 1.0f) * (1.0f - size.x / 2), (2.0f * Unit() - 1.0f) * (1.0f - size.y / 2)};
            if (!nested && oRandom() % 6 == 0)
                (oRandom() % 2 ? size.x : size.y) = 0.0f;
            HUDElement* child = Make(nested, container, size, centre);
            if (nested)
                AddChildren(child, depth - 1);
        }
    }

    HUDTree* pTree;
    std::mt19937 oRandom;
    std::vector<HUDElement*> aElements;
};

TEST_F(HUDHitTestDrawn, TheComponentFoundIsTheOneDrawnThere)
{
    ASSERT_FLOAT_EQ(pTree->fViewportAspectRatioInv, 0.75f);
    const float halfWidth = kWidth / 2.0f;
    const float halfHeight = kHeight / 2.0f;
    int checked = 0;
    std::map<const HUDElement*, int> hits;
    for (uint32_t trial = 0; trial < 4; ++trial)
    {
        SCOPED_TRACE(trial);
        pTree->Reset();
        HUDRandomTree random(pTree, 9000 + trial);
        random.Build();

        std::vector<HUDDrawnBox> boxes;
        std::map<uint32_t, const HUDElement*> byColour;
        for (const HUDElement* element : random.Elements())
        {
            Vector2 low = element->LocalToGlobal({-1.0f, -1.0f}, pTree->fViewportAspectRatioInv);
            Vector2 high = element->LocalToGlobal({1.0f, 1.0f}, pTree->fViewportAspectRatioInv);
            boxes.push_back({element, (low.x + 1) * halfWidth, (low.y + 1) * halfHeight, (high.x + 1) * halfWidth,
                             (high.y + 1) * halfHeight, element->eShapeType == HUDElement::kShapeTypeEllipsoid});
            byColour[(element->oBackgroundColor.GetRGBA() >> 8) * 2] = element;
        }
        // Near an edge (one pixel) or an ellipse's rim (two: it is drawn as a polygon)
        // the drawn colour may be either side's.
        auto nearAnEdge = [&](float x, float y) {
            for (const HUDDrawnBox& box : boxes)
            {
                if (box.bEllipse)
                {
                    float a = (box.fMaxX - box.fMinX) / 2;
                    float b = (box.fMaxY - box.fMinY) / 2;
                    if (a < 1.0f || b < 1.0f)
                        continue;
                    float dx = (x - (box.fMinX + a)) / a;
                    float dy = (y - (box.fMinY + b)) / b;
                    if (std::fabs(std::sqrt(dx * dx + dy * dy) - 1.0f) * std::min(a, b) < 2.0f)
                        return true;
                    continue;
                }
                bool insideOuter = x > box.fMinX - 1 && x < box.fMaxX + 1 && y > box.fMinY - 1 && y < box.fMaxY + 1;
                bool insideInner = x > box.fMinX + 1 && x < box.fMaxX - 1 && y > box.fMinY + 1 && y < box.fMaxY - 1;
                if (insideOuter && !insideInner)
                    return true;
            }
            return false;
        };

        Quarrion::Tests::RGBAImage image = Frame();
        for (int py = 1; py < kHeight; py += 5)
        {
            for (int px = 2; px < kWidth; px += 5)
            {
                float x = px + 0.5f;
                float y = py + 0.5f;
                if (nearAnEdge(x, y))
                    continue;
                const HUDElement* found = pTree->FindUnderCoordElement({x / halfWidth - 1, y / halfHeight - 1});
                uint32_t drawn = RGB(image, px, py);
                const HUDElement* expected = nullptr;
                for (const auto& [colour, element] : byColour)
                    if (Near(colour, drawn))
                        expected = element;
                ASSERT_TRUE(expected || Near(drawn, 0)) << std::hex << drawn << " at " << std::dec << px << ", " << py;
                ASSERT_EQ(found, expected) << "at " << px << ", " << py;
                ++checked;
                ++hits[found];
            }
        }
    }
    // Most samples land on components, of many different ones.
    EXPECT_GT(checked, 20000);
    EXPECT_GT(hits.size(), 20u);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
