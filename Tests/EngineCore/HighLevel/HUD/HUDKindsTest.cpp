/*
 * Checks behaviour that belongs to particular kinds of HUD element: which field a setter writes,
 * how resource references are counted, and where a slider's thumb lies. The tests create elements
 * in the fixture's tree, call setters or write fields directly, then read back the element's
 * fields, the resource counts or the tree's running actions. The resource setters are wrapped in
 * type-erased functions, so that one loop serves textures, fonts, movies and maps. A resource
 * starts with one reference held by the test, which gives it up after the element is gone.
 */
#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "HUDTestSupport.h"

#include <functional>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using HUDKindsTest = HUDTreeFixture;

// A bare resource of the type with one reference (movies have no factory maker).
Resource* MakeHUDKindResource(ResourceFactory* factory, Resource::Type type)
{
    // The caller owns the single reference of the result and has to release it. A movie that
    // cannot be created comes back as null, which the caller's assertion catches before the
    // pointer is used.
    if (type != Resource::kTypeMovie)
        return factory->CreateGenericResource(type);
    MOVMovie* movie = nullptr;
    return MOVMovie::Create(&movie) ? movie : nullptr;
}

// Runs the same six steps on a new element for each setter, with two resources whose counts start
// at 1. A count of 2 means the element holds one reference on top of the test's own, so a missed
// release or a doubled reference shows as a wrong number at the step that caused it.
TEST_F(HUDKindsTest, CountedSettersReferenceOnceAndReleaseOnChangeAndDestruction)
{
    ResourceFactory* factory = oKernel.GetResourceFactory();
    struct Row
    {
        const char* pName;
        HUDElement::Type eKind;
        Resource::Type eResource;
        std::function<void(HUDElement*, Resource*)> oSet;
        std::function<Resource*(const HUDElement*)> oStored;
    };
    // Turns a setter that takes a texture into one that takes a Resource. The static_cast checks
    // nothing at run time, so a row's eResource must be the type its setter expects.
    auto texture = [](void (HUDElement::*set)(GFXTexture*)) {
        return [set](HUDElement* e, Resource* r) { (e->*set)(static_cast<GFXTexture*>(r)); };
    };
    auto font = [](void (HUDElement::*set)(GFXFont*)) {
        return [set](HUDElement* e, Resource* r) { (e->*set)(static_cast<GFXFont*>(r)); };
    };
    // Button, label and picture images, the checked icon and the slider thumb are all read back
    // from pImage, while the unchecked icon has a field of its own.
    auto image = [](const HUDElement* e) -> Resource* { return e->pImage; };
    auto fontField = [](const HUDElement* e) -> Resource* { return e->pFont; };
    const std::vector<Row> rows = {
        {"ButtonSetIcon", HUDElement::kComponentTypeButton, Resource::kTypeTexture,
         texture(&HUDElement::ButtonSetIcon), image},
        {"ButtonSetFont", HUDElement::kComponentTypeButton, Resource::kTypeFont, font(&HUDElement::ButtonSetFont),
         fontField},
        {"LabelSetIcon", HUDElement::kComponentTypeLabel, Resource::kTypeTexture, texture(&HUDElement::LabelSetIcon),
         image},
        {"LabelSetFont", HUDElement::kComponentTypeLabel, Resource::kTypeFont, font(&HUDElement::LabelSetFont),
         fontField},
        {"PictureSetImage", HUDElement::kComponentTypePicture, Resource::kTypeTexture,
         texture(&HUDElement::PictureSetImage), image},
        {"CheckSetCheckedIcon", HUDElement::kComponentTypeCheck, Resource::kTypeTexture,
         texture(&HUDElement::CheckSetCheckedIcon), image},
        {"CheckSetUncheckedIcon", HUDElement::kComponentTypeCheck, Resource::kTypeTexture,
         texture(&HUDElement::CheckSetUncheckedIcon),
         [](const HUDElement* e) -> Resource* { return e->pUncheckedIcon; }},
        {"CheckSetFont", HUDElement::kComponentTypeCheck, Resource::kTypeFont, font(&HUDElement::CheckSetFont),
         fontField},
        {"SliderSetThumbImage", HUDElement::kComponentTypeSlider, Resource::kTypeTexture,
         texture(&HUDElement::SliderSetThumbImage), image},
        {"MovieSetClip", HUDElement::kComponentTypeMovie, Resource::kTypeMovie,
         [](HUDElement* e, Resource* r) { e->MovieSetClip(static_cast<MOVMovie*>(r)); },
         [](const HUDElement* e) -> Resource* { return e->pMovie; }},
        {"RenderMapSetRenderMap", HUDElement::kComponentTypeRenderMap, Resource::kTypeRenderMap,
         [](HUDElement* e, Resource* r) { e->RenderMapSetRenderMap(static_cast<GFXRenderMap*>(r)); },
         [](const HUDElement* e) -> Resource* { return e->pRenderMap; }},
        {"PixelMapSetPixelMap", HUDElement::kComponentTypePixelMap, Resource::kTypePixelMap,
         [](HUDElement* e, Resource* r) { e->PixelMapSetPixelMap(static_cast<GFXPixelMap*>(r)); },
         [](const HUDElement* e) -> Resource* { return e->pPixelMap; }},
        {"ListSetTextFont", HUDElement::kComponentTypeList, Resource::kTypeFont, font(&HUDElement::ListSetTextFont),
         fontField},
        {"EditSetFont", HUDElement::kComponentTypeEdit, Resource::kTypeFont, font(&HUDElement::EditSetFont),
         fontField},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.pName);
        Resource* first = MakeHUDKindResource(factory, row.eResource);
        Resource* second = MakeHUDKindResource(factory, row.eResource);
        ASSERT_TRUE(first && second);
        HUDElement* element = Create(row.eKind);
        struct Step
        {
            Resource* pSet;
            uint32_t iFirstCount;
            uint32_t iSecondCount;
        };
        // The same pointer again neither releases nor references.
        const Step steps[] = {{first, 2, 1}, {first, 2, 1}, {second, 1, 2}, {nullptr, 1, 1}, {nullptr, 1, 1},
                              {first, 2, 1}};
        // Starting from counts 1 and 1, setting first gives 2 and 1, replacing it by second gives
        // 1 and 2, and null gives 1 and 1. The last step sets first again, so that the element
        // still holds a reference for its destruction to give back.
        for (const Step& step : steps)
        {
            row.oSet(element, step.pSet);
            EXPECT_EQ(row.oStored(element), step.pSet);
            EXPECT_EQ(first->GetRefCount(), step.iFirstCount);
            EXPECT_EQ(second->GetRefCount(), step.iSecondCount);
        }
        pTree->DestroyElement(element);
        EXPECT_EQ(first->GetRefCount(), 1u);
        first->Release();
        second->Release();
    }
}

TEST_F(HUDKindsTest, CheckStateAndMovieActionAreStoredOnly)
{
    HUDElement* check = Create(HUDElement::kComponentTypeCheck);
    HUDAction* onChecked = pTree->CreateAction("checked");
    check->pKindActionA = onChecked;
    // The 0x40 is there beforehand to show that the setter touches just its own bit 0x02: the
    // flags go to 0x42, stay there on the repeated call, and return to 0x40.
    check->iKindFlags = 0x40;
    check->CheckSetChecked(true);
    check->CheckSetChecked(true);
    EXPECT_EQ(check->iKindFlags, 0x42);
    // An action is attached to the check, yet changing the state from code must not start it.
    EXPECT_TRUE(pTree->aRunningActions.GetCount() == 0);
    check->CheckSetChecked(false);
    EXPECT_EQ(check->iKindFlags, 0x40);

    HUDElement* movie = Create(HUDElement::kComponentTypeMovie);
    movie->MovieSetOnStopAction(onChecked);
    EXPECT_EQ(movie->pKindActionB, onChecked);
    EXPECT_EQ(pTree->aRunningActions.GetCount(), 0u);

    // The web view back end makes no instance: no page, no texture.
    HUDElement* web = Create(HUDElement::kComponentTypeWebView);
    EXPECT_EQ(web->WebViewGetTexture(), nullptr);
}

// The value's share of the range, 0 for an empty range, places the thumb in the space it leaves
// free. A value of 25 in 0..100 with a width of 0.1 starts at 0.25 * 0.9 = 0.225 and ends at
// 0.325. Directions 1 and 3 measure from the far end. In the vertical directions the thumb's
// height is 1 / ratio, so 10 gives 0.1, and a ratio of 0 gives no height. An unknown direction
// fills the whole square.
TEST_F(HUDKindsTest, SliderThumbFollowsValueAndDirection)
{
    struct Case
    {
        const char* pName;
        uint8_t eDirection;
        int16_t iMin;
        int16_t iMax;
        int16_t iValue;
        float fRatio;
        Vector2 vMin;
        Vector2 vMax;
    };
    const Case cases[] = {
        {"left to right, a quarter", 0, 0, 100, 25, 0.1f, {0.225f, 0.0f}, {0.325f, 1.0f}},
        {"left to right, at the maximum", 0, 0, 100, 100, 0.1f, {0.9f, 0.0f}, {1.0f, 1.0f}},
        {"right to left, at the minimum", 1, 0, 100, 0, 0.1f, {0.9f, 0.0f}, {1.0f, 1.0f}},
        {"right to left, a quarter", 1, -50, 50, -25, 0.2f, {0.6f, 0.0f}, {0.8f, 1.0f}},
        {"bottom to top, a quarter", 2, 0, 100, 25, 10.0f, {0.0f, 0.225f}, {1.0f, 0.325f}},
        {"top to bottom, at the minimum", 3, 0, 100, 0, 4.0f, {0.0f, 0.75f}, {1.0f, 1.0f}},
        {"another direction", 4, 0, 100, 25, 0.1f, {0.0f, 0.0f}, {1.0f, 1.0f}},
        {"an empty range starts at the start", 0, 7, 7, 7, 0.1f, {0.0f, 0.0f}, {0.1f, 1.0f}},
        {"an empty range starts at the start, right to left", 1, 7, 7, 9, 0.1f, {0.9f, 0.0f}, {1.0f, 1.0f}},
        {"no width: a vertical thumb of no height", 2, 0, 100, 50, 0.0f, {0.0f, 0.5f}, {1.0f, 0.5f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pName);
        HUDElement* slider = Create(HUDElement::kComponentTypeSlider);
        slider->eProgressOrSliderType = c.eDirection;
        slider->iSliderRangeMin = c.iMin;
        slider->iSliderRangeMax = c.iMax;
        // The fields are written directly, so a value outside the range, such as 9 in 7..7,
        // reaches the getters as it is.
        slider->iSliderValue = c.iValue;
        Vector2 min = slider->SliderGetThumbMin(c.fRatio);
        Vector2 max = slider->SliderGetThumbMax(c.fRatio);
        EXPECT_NEAR(min.x, c.vMin.x, 1e-6f);
        EXPECT_NEAR(min.y, c.vMin.y, 1e-6f);
        EXPECT_NEAR(max.x, c.vMax.x, 1e-6f);
        EXPECT_NEAR(max.y, c.vMax.y, 1e-6f);
    }
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
