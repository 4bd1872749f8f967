/*
 * Checks single HUD components and their dealings with the tree that owns them: defaults per kind,
 * focus, held resources, waves, parentage and coordinates. Components are made through the
 * fixture's tree, changed through setters or direct field writes, and then read back along with
 * the tree's lists and the resources' reference counts. The coordinate cases map points from a
 * component's local space, -1 to 1 on both axes, through its containers to the screen and back.
 * They pass in the inverse aspect ratio, height over width, which the matching methods instead
 * read from the tree.
 */
#include "EngineCore/HighLevel/HUD/WEBBrowser.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Video/VIDDevice.h"
#include "HUDTestSupport.h"

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using HUDElementTest = HUDTreeFixture;
using WarningList = std::vector<std::pair<std::string, int>>;

// A bare resource of the type with one reference (movies have no factory maker yet).
Resource* MakeHUDTestResource(ResourceFactory* factory, Resource::Type type)
{
    if (type != Resource::kTypeMovie)
        return factory->CreateGenericResource(type);
    // Create hands the movie back through the pointer and reports success separately. A failure
    // becomes null here, which the caller's assertion catches.
    MOVMovie* movie = nullptr;
    return MOVMovie::Create(&movie) ? movie : nullptr;
}

// Compares each axis on its own, so a failure shows which coordinate is off. Callers with longer
// chains of float arithmetic pass a wider tolerance.
void ExpectHUDPointNear(const Vector2& actual, const Vector2& expected, float tolerance = 1e-5f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
}

TEST_F(HUDElementTest, ANewComponentHasItsDefaultsAndItsKindAddsFlags)
{
    // A picture adds no flags of its own, so it shows the defaults that any component starts from.
    HUDElement* picture = Create(HUDElement::kComponentTypePicture);
    EXPECT_EQ(picture->iFlags, uint32_t{HUDElement::kFlagVisible});
    EXPECT_EQ(picture->iOpacity, 255);
    EXPECT_EQ(picture->iZOrder, 127);
    EXPECT_EQ(picture->vSize, Vector2(0.0f, 0.0f));
    EXPECT_EQ(picture->vPosition, Vector2(0.0f, 0.0f));
    EXPECT_EQ(picture->eOrigin, HUDElement::kOriginCenter);
    EXPECT_EQ(picture->oBackgroundColor.GetRGBA(), 0x444444CCu);
    EXPECT_EQ(picture->oListItemsForegroundColorSelected.GetRGBA(), 0xFFFF00FFu);
    EXPECT_EQ(picture->iSliderRangeMax, 255);
    EXPECT_EQ(picture->iEditTextMaxLength, 1024);
    EXPECT_EQ(picture->iEditSelectionStart, 0xFFFF);
    EXPECT_EQ(picture->eBackgroundImageAddressingModeU, HUDElement::kAddressingModeClamp);
    EXPECT_EQ(picture->pTree, pTree);
    EXPECT_EQ(picture->aListColumns.GetCount(), 0u);

    struct Row
    {
        HUDElement::Type eType;
        uint32_t iFlags;
    };
    const uint32_t active = HUDElement::kFlagActive;
    const uint32_t focusable = HUDElement::kFlagActive | HUDElement::kFlagFocusable;
    // Each row lists only what the kind adds to the visible flag. The last one casts a bare 9 to
    // the type: it must add nothing, yet the number must still be kept as the type.
    const Row rows[] = {{HUDElement::kComponentTypeContainer, active},  {HUDElement::kComponentTypeButton, focusable},
                        {HUDElement::kComponentTypeList, focusable},    {HUDElement::kComponentTypeLabel, 0},
                        {HUDElement::kComponentTypeEdit, focusable},    {HUDElement::kComponentTypeMovie, 0},
                        {HUDElement::kComponentTypeSlider, focusable},  {HUDElement::kComponentTypeCheck, focusable},
                        {HUDElement::kComponentTypeRenderMap, 0},       {static_cast<HUDElement::Type>(9), 0}};
    for (const Row& row : rows)
    {
        HUDElement* element = Create(row.eType);
        EXPECT_EQ(element->iFlags, HUDElement::kFlagVisible | row.iFlags) << int(row.eType);
        EXPECT_EQ(element->eType, row.eType);
    }

    // Flags are only added; a list holds one column while it is a list.
    HUDElement* list = Create(HUDElement::kComponentTypeList);
    EXPECT_EQ(list->aListColumns.GetCount(), 1u);
    EXPECT_EQ(list->aListColumns[0].fWidth, 1.0f);
    list->SetType(HUDElement::kComponentTypeLabel);
    EXPECT_EQ(list->aListColumns.GetCount(), 0u);
    EXPECT_EQ(list->iFlags, HUDElement::kFlagVisible | focusable);
}

TEST_F(HUDElementTest, AWebViewStaysBlankAndCaptureViewsGiveBackOnlyWhatTheyTook)
{
    HUDElement* web = Create(HUDElement::kComponentTypeWebView);
    EXPECT_EQ(web->iWebViewInstance, 0xFFFF);
    // An instance of 0xFFFF must look up no texture, which is what keeps the view blank.
    EXPECT_EQ(oKernel.GetWEBBrowser()->GetTexture(web->iWebViewInstance), nullptr);
    web->SetType(HUDElement::kComponentTypeLabel);
    EXPECT_EQ(web->iWebViewInstance, 0xFFFF);

    // Each capture view holds the capture while the capture runs; where it cannot start
    // (no camera here) a view holds nothing and gives nothing back.
    VIDDevice* video = oKernel.GetVIDDevice();
    uint32_t before = video->GetCaptureRefCount();
    // The test takes a reference itself to learn whether capture can start here. With capture, the
    // count goes to before + 3 (this one and two views), then + 2 and + 1 as the views let go.
    // Without it, held is 0 and each expectation below is just the starting count.
    uint32_t held = video->CaptureAddRef() ? 1u : 0u;
    HUDElement* first = Create(HUDElement::kComponentTypeVideoCapture);
    HUDElement* second = Create(HUDElement::kComponentTypeVideoCapture);
    EXPECT_EQ(video->GetCaptureRefCount(), before + 3 * held);
    pTree->DestroyElement(first);
    EXPECT_EQ(video->GetCaptureRefCount(), before + 2 * held);
    second->SetType(HUDElement::kComponentTypePicture);
    EXPECT_EQ(video->GetCaptureRefCount(), before + held);
    // Gives back only a reference that was really taken, so the count ends where it began.
    if (held)
        video->CaptureRelease();
}

TEST_F(HUDElementTest, HidingOrEmptyingTheFocusedComponentTakesTheFocus)
{
    struct Row
    {
        const char* pName;
        std::function<void(HUDElement*)> oChange;
        bool bLosesFocus;
    };
    // The rows come in near pairs that mark the limits: opacity 1 still counts as shown, and a
    // size of 0 by 5 still counts as a size. Only 0 by 0 empties a component.
    const Row rows[] = {
        {"opacity 0", [](HUDElement* e) { e->SetOpacity(0); }, true},
        {"opacity 1", [](HUDElement* e) { e->SetOpacity(1); }, false},
        {"hidden", [](HUDElement* e) { e->SetVisible(false); }, true},
        {"inactive", [](HUDElement* e) { e->SetActive(false); }, true},
        {"size 0 by 0", [](HUDElement* e) { e->SetSize({0.0f, 0.0f}); }, true},
        {"size 0 by 5", [](HUDElement* e) { e->SetSize({0.0f, 5.0f}); }, false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.pName);
        HUDElement* focused = Create(HUDElement::kComponentTypeButton);
        HUDElement* other = Create(HUDElement::kComponentTypeButton);
        // A new component is 0 by 0, one of the very states that lose the focus, so both need a
        // size before the focus is given.
        focused->SetSize({1.0f, 1.0f});
        other->SetSize({1.0f, 1.0f});
        ASSERT_TRUE(pTree->SetFocusedElement(focused));
        // The same change on a component without the focus must not disturb the one that has it.
        row.oChange(other);
        EXPECT_EQ(pTree->pFocusedElement, focused);
        row.oChange(focused);
        EXPECT_EQ(pTree->pFocusedElement, row.bLosesFocus ? nullptr : focused);
    }
    HUDElement* element = Create(HUDElement::kComponentTypeLabel);
    element->SetVisible(false);
    element->SetActive(true);
    // A label starts with just the visible flag. Hiding clears it and activating sets the other,
    // so exactly one bit is left.
    EXPECT_EQ(element->iFlags, uint32_t{HUDElement::kFlagActive});
    // 127 is the default, so the first call sets the value already there and the second really
    // changes it.
    element->SetZOrder(127);
    element->SetZOrder(200);
    EXPECT_EQ(element->iZOrder, 200);
}

TEST_F(HUDElementTest, CountedReferencesAreHeldOncePerField)
{
    ResourceFactory* factory = oKernel.GetResourceFactory();
    struct Row
    {
        const char* pName;
        Resource::Type eType;
        std::function<void(HUDElement*, Resource*)> oSet;
    };
    // Builds a setter for any texture field from a pointer to member. The inner lambda copies the
    // pointer because it is called long after the outer one has returned.
    auto texture = [](GFXTexture* HUDElement::* field) {
        return [field](HUDElement* e, Resource* r) {
            HUDElement::SetCountedReference(e->*field, static_cast<GFXTexture*>(r));
        };
    };
    std::vector<Row> rows = {
        {"background image", Resource::kTypeTexture,
         [](HUDElement* e, Resource* r) { e->SetBackgroundImage(static_cast<GFXTexture*>(r)); }},
        {"image", Resource::kTypeTexture, texture(&HUDElement::pImage)},
        {"unchecked icon", Resource::kTypeTexture, texture(&HUDElement::pUncheckedIcon)},
        {"list items background", Resource::kTypeTexture, texture(&HUDElement::pListItemsBackgroundImage)},
        {"list items selected background", Resource::kTypeTexture,
         texture(&HUDElement::pListItemsBackgroundImageSelected)},
        {"font", Resource::kTypeFont,
         [](HUDElement* e, Resource* r) { HUDElement::SetCountedReference(e->pFont, static_cast<GFXFont*>(r)); }},
        {"movie", Resource::kTypeMovie,
         [](HUDElement* e, Resource* r) { HUDElement::SetCountedReference(e->pMovie, static_cast<MOVMovie*>(r)); }},
        {"render map", Resource::kTypeRenderMap,
         [](HUDElement* e, Resource* r) {
             HUDElement::SetCountedReference(e->pRenderMap, static_cast<GFXRenderMap*>(r));
         }},
        {"pixel map", Resource::kTypePixelMap,
         [](HUDElement* e, Resource* r) {
             HUDElement::SetCountedReference(e->pPixelMap, static_cast<GFXPixelMap*>(r));
         }},
    };
    // Adds one row per scroll bar slot. The index is captured by value; by reference, all rows
    // would refer to a loop variable that is gone when they run.
    for (uint32_t i = 0; i < HUDElement::kListScrollBarImageCount; ++i)
        rows.push_back({"scroll bar image", Resource::kTypeTexture, [i](HUDElement* e, Resource* r) {
                            HUDElement::SetCountedReference(e->aListScrollBarImages[i], static_cast<GFXTexture*>(r));
                        }});
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.pName);
        Resource* first = MakeHUDTestResource(factory, row.eType);
        Resource* second = MakeHUDTestResource(factory, row.eType);
        ASSERT_TRUE(first && second);
        HUDElement* element = Create(HUDElement::kComponentTypeList);
        // A new resource has one reference, owned by the test, and the field adds a second.
        // Setting the same resource again must stay at 2. Replacing it drops the first to 1 and
        // raises the second to 2, and destroying the component brings that one back to 1 as well.
        row.oSet(element, first);
        EXPECT_EQ(first->GetRefCount(), 2u);
        row.oSet(element, first);
        EXPECT_EQ(first->GetRefCount(), 2u);
        row.oSet(element, second);
        EXPECT_EQ(first->GetRefCount(), 1u);
        EXPECT_EQ(second->GetRefCount(), 2u);
        pTree->DestroyElement(element);
        EXPECT_EQ(second->GetRefCount(), 1u);
        // Repeats the release by another route: the holder is now a label, and it goes away with
        // the whole tree through Reset instead of being destroyed alone.
        row.oSet(Create(HUDElement::kComponentTypeLabel), first);
        pTree->Reset();
        EXPECT_EQ(first->GetRefCount(), 1u);
        // These are the test's own references, the last ones left after the checks above.
        first->Release();
        second->Release();
    }
    // Cell icons of list items are released with the list.
    Resource* icon = factory->CreateGenericResource(Resource::kTypeTexture);
    HUDElement* list = Create(HUDElement::kComponentTypeList);
    list->aListItems.AddEmpty(2, true);
    // Adds an empty slot first, because SetCountedReference works on an existing pointer field.
    // Using the second item shows that the release reaches past the first.
    list->aListItems[1].aIcons.Add(nullptr);
    HUDElement::SetCountedReference(list->aListItems[1].aIcons[0], static_cast<GFXTexture*>(icon));
    EXPECT_EQ(icon->GetRefCount(), 2u);
    pTree->DestroyElement(list);
    EXPECT_EQ(icon->GetRefCount(), 1u);
    icon->Release();
}

TEST_F(HUDElementTest, AWaveIsMadeOnceAndKeepsTheLastValues)
{
    HUDElement* element = Create(HUDElement::kComponentTypeLabel);
    element->SetOpacityWaveMod(Wave::kWaveTypeSinus, 0.5f, 0.25f, 0.1f, 2.0f);
    Wave* wave = element->pOpacityWave;
    ASSERT_NE(wave, nullptr);
    // The second call must write into the wave that already exists, so a pointer taken earlier
    // stays valid. After the shape, the arguments are base, amplitude, phase and frequency.
    element->SetOpacityWaveMod(Wave::kWaveTypeSquare, 1.0f, 0.5f, 0.2f, 3.0f);
    EXPECT_EQ(element->pOpacityWave, wave);
    EXPECT_EQ(wave->shape, Wave::kWaveTypeSquare);
    EXPECT_EQ(wave->base, 1.0f);
    EXPECT_EQ(wave->amplitude, 0.5f);
    EXPECT_EQ(wave->phase, 0.2f);
    EXPECT_EQ(wave->frequency, 3.0f);
    // Each of these setters fills a pointer of its own, so all four must be set by the end, apart
    // from the opacity wave above.
    element->SetBackgroundLuminanceWaveMod(Wave::kWaveTypeConstant, 1.0f, 0.0f, 0.0f, 0.0f);
    element->SetForegroundLuminanceWaveMod(Wave::kWaveTypeConstant, 1.0f, 0.0f, 0.0f, 0.0f);
    element->SetBorderLuminanceWaveMod(Wave::kWaveTypeConstant, 1.0f, 0.0f, 0.0f, 0.0f);
    element->SetSizeWaveMod(Wave::kWaveTypeTriangle, 1.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_TRUE(element->pBackgroundLuminanceWave && element->pForegroundLuminanceWave &&
                element->pBorderLuminanceWave && element->pSizeWave);
    EXPECT_EQ(element->pSizeWave->shape, Wave::kWaveTypeTriangle);
}

TEST_F(HUDElementTest, ContainersKeepEachComponentInOnePlace)
{
    HUDElement* label = Create(HUDElement::kComponentTypeLabel, "label");
    HUDElement* first = Create(HUDElement::kComponentTypeContainer, "first");
    HUDElement* second = Create(HUDElement::kComponentTypeContainer, "second");
    HUDElement* child = Create(HUDElement::kComponentTypeButton, "child");

    // A label cannot hold children: the call must change nothing and leave exactly one warning, in
    // category 0.
    label->ContainerAddChild(child);
    EXPECT_EQ(Warnings(), (WarningList{{"Trying to add a child to an element that is not a container", 0}}));
    EXPECT_EQ(child->pContainer, nullptr);

    first->ContainerAddChild(child);
    // Adding a child to the container it is already in must not list it twice.
    first->ContainerAddChild(child);
    EXPECT_EQ(first->aChildren.GetCount(), 1u);
    EXPECT_EQ(child->pContainer, first);
    // Four components were made at top level. The child has moved into a container, which leaves
    // three in the tree's own list.
    EXPECT_EQ(pTree->aTopLevelElements.GetCount(), 3u);

    // Moved to another container, it leaves the first one.
    second->ContainerAddChild(child);
    EXPECT_EQ(first->aChildren.GetCount(), 0u);
    EXPECT_EQ(second->aChildren.GetCount(), 1u);
    EXPECT_EQ(child->pContainer, second);

    // The child now belongs to the second container, so removing it from the first must have no
    // effect.
    first->ContainerRemoveChild(child);
    EXPECT_EQ(child->pContainer, second);
    second->ContainerRemoveChild(child);
    EXPECT_EQ(child->pContainer, nullptr);
    // The count is asserted before index 3 is read. A component taken out of its container goes
    // back to the end of the top-level list.
    ASSERT_EQ(pTree->aTopLevelElements.GetCount(), 4u);
    EXPECT_EQ(pTree->aTopLevelElements[3], child);
    // Removing it again must not add a second top-level entry.
    second->ContainerRemoveChild(child);
    EXPECT_EQ(pTree->aTopLevelElements.GetCount(), 4u);

    // A routed component leaves its output for the container.
    Resource* map = oKernel.GetResourceFactory()->CreatePersistantResource(Resource::kTypeRenderMap, String("m"));
    // The output is found by the resource's name, so the map has to exist under "m" before this
    // call.
    ASSERT_TRUE(pTree->SetElementOffscreenOutput(child, String("m")));
    first->ContainerAddChild(child);
    EXPECT_EQ(pTree->aOffscreenOutputs.GetCount(), 0u);
    EXPECT_EQ(child->pContainer, first);
    EXPECT_EQ(pTree->aTopLevelElements.GetCount(), 3u);
    // Leaving the output also returns its reference to the map, so only the test's own is left.
    EXPECT_EQ(map->GetRefCount(), 1u);
    EXPECT_TRUE(pTree->CheckValidity());
    pTree->Reset();
    map->Release();
}

// ---------------------------------------------------------------------------------
// Coordinates

TEST_F(HUDElementTest, TheBoxFollowsTheOriginAndTheAspectFactor)
{
    // The screen is 2 units wide and high, so a size of 1 by 1 from the bottom left corner covers
    // -1 to 0 on both axes. Its local top right corner is therefore the screen centre, and its own
    // centre lies at (-0.5, -0.5). The component is not aspect-invariant, so r has no influence
    // here.
    HUDElement* quarter = Create(HUDElement::kComponentTypePicture);
    quarter->eOrigin = HUDElement::kOriginBottomLeft;
    quarter->vPosition = {-1.0f, -1.0f};
    quarter->SetSize({1.0f, 1.0f});
    const float r = 0.75f;
    ExpectHUDPointNear(quarter->LocalToGlobal({1.0f, 1.0f}, r), {0.0f, 0.0f});
    ExpectHUDPointNear(quarter->LocalToGlobal({-1.0f, -1.0f}, r), {-1.0f, -1.0f});
    ExpectHUDPointNear(quarter->GlobalToLocal({-0.5f, -0.5f}, r), {0.0f, 0.0f});

    // 800 by 600: an aspect-invariant half-height square is 0.375 wide in screen units.
    HUDElement* square = Create(HUDElement::kComponentTypePicture);
    square->iFlags |= HUDElement::kFlagAspectInvariant;
    square->SetSize({0.5f, 0.5f});
    // The height is kept and the width is scaled by the inverse ratio: 0.5 * 0.75 = 0.375.
    EXPECT_FLOAT_EQ(square->GetEffectiveWidth(r, 1.0f), 0.375f);
    EXPECT_FLOAT_EQ(HUDElement_FindParentGlobalAspectRatio(square, r), 0.5f / 0.375f);
    Vector2 corner = square->LocalToGlobal({1.0f, 1.0f}, r);
    // In pixels: 0.1875 * 400 = 75 wide, 0.25 * 300 = 75 high.
    EXPECT_FLOAT_EQ(corner.x * 400.0f, corner.y * 300.0f);

    // Inside a wide container the child square stays square in pixels.
    HUDElement* wide = Create(HUDElement::kComponentTypeContainer);
    // On 800 by 600 this container is 800 pixels wide and 150 high. The child's height of 1 is
    // half of the container's 2 local units, so 75 pixels, and its width must come to the same
    // despite the stretched parent.
    wide->SetSize({2.0f, 0.5f});
    HUDElement* inner = Create(HUDElement::kComponentTypePicture);
    inner->iFlags |= HUDElement::kFlagAspectInvariant;
    inner->SetSize({1.0f, 1.0f});
    wide->ContainerAddChild(inner);
    Vector2 low = inner->LocalToGlobal({-1.0f, -1.0f}, r);
    Vector2 high = inner->LocalToGlobal({1.0f, 1.0f}, r);
    EXPECT_NEAR((high.x - low.x) * 400.0f, (high.y - low.y) * 300.0f, 1e-3f);

    // Every origin offset; unknown values mean the centre.
    const Vector2 offsets[] = {{0, 0}, {1, 0}, {-1, 0}, {0, -1}, {0, 1}, {1, -1}, {-1, -1}, {1, 1}, {-1, 1}, {0, 0}};
    // The table is indexed by the numeric origin. Values 0 to 8 are the known ones, and 9 is the
    // first unknown value, expected to give the same zero offset as entry 0.
    for (uint8_t origin = 0; origin < 10; ++origin)
    {
        square->eOrigin = origin;
        EXPECT_EQ(square->GetPostionOffsetDependingOfOrigin(), offsets[origin]) << int(origin);
    }
}

TEST_F(HUDElementTest, GlobalToLocalUndoesLocalToGlobalOnRandomNestedTrees)
{
    // A fixed seed repeats the same trees on each run, so a failure can be traced.
    std::mt19937 random(71);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    // Sizes stay at 0.2 or more, because the way back divides by them and a size near zero would
    // blow up the rounding error.
    std::uniform_real_distribution<float> size(0.2f, 2.0f);
    std::uniform_int_distribution<int> origin(0, 8);
    std::uniform_real_distribution<float> ratio(0.3f, 3.0f);
    for (int round = 0; round < 200; ++round)
    {
        pTree->Reset();
        float r = ratio(random);
        HUDElement* container = nullptr;
        HUDElement* element = nullptr;
        // Depth cycles through 1 to 4, so each nesting depth gets 50 of the 200 rounds.
        int depth = 1 + round % 4;
        for (int level = 0; level < depth; ++level)
        {
            // All levels but the last must be containers, since no other kind accepts a child.
            element = Create(level + 1 < depth ? HUDElement::kComponentTypeContainer : HUDElement::kComponentTypePicture);
            element->vPosition = {unit(random), unit(random)};
            element->SetSize({size(random), size(random)});
            element->eOrigin = static_cast<uint8_t>(origin(random));
            if (random() % 2)
                element->iFlags |= HUDElement::kFlagAspectInvariant;
            // The first level has no parent and stays at the top of the tree. The others join the
            // level made just before them.
            if (container)
                container->ContainerAddChild(element);
            container = element;
        }
        Vector2 point{unit(random), unit(random)};
        float factor = 1.0f;
        // Going to the screen and back must return the same point. The call also delivers the
        // aspect factor it worked out on the way through the last argument, which is checked
        // against the separate function below.
        Vector2 back = element->GlobalToLocal(element->LocalToGlobal(point, r), r, factor);
        ExpectHUDPointNear(back, point, 1e-3f);
        // The tolerance grows with the factor, because nesting can make it large: for a factor of
        // 10 the difference may reach 0.0101. The constant part covers factors near zero.
        EXPECT_NEAR(factor, HUDElement_FindParentGlobalAspectRatio(element, r), 1e-3f * std::fabs(factor) + 1e-4f);
    }
}

TEST_F(HUDElementTest, ScreenSpaceMatching)
{
    // The matching methods take no ratio and use the tree's. It has to equal the 0.75 passed to
    // LocalToGlobal below, or the two sides would be measured on different screens.
    pTree->fViewportAspectRatioInv = 0.75f;
    HUDElement* target = Create(HUDElement::kComponentTypePicture);
    target->vPosition = {0.2f, -0.4f};
    target->SetSize({0.6f, 0.4f});
    HUDElement* box = Create(HUDElement::kComponentTypeContainer);
    box->vPosition = {0.1f, 0.1f};
    box->SetSize({1.0f, 1.2f});

    struct Row
    {
        const char* pName;
        void (HUDElement::*pMatch)(const HUDElement*);
        uint8_t eOrigin;
        Vector2 vTargetPoint;
        Vector2 vAnchor;
    };
    // A row names a local point of the target and the local point of the moved component that must
    // land on it. For the top right this is (0.2 + 0.3, -0.4 + 0.2) = (0.5, -0.2) on the screen.
    // The last row shows that the component's origin is what gets placed: with a centre origin its
    // middle, not its corner, sits on that point.
    const Row rows[] = {
        {"centre", &HUDElement::MatchElementScreenSpaceCenter, HUDElement::kOriginCenter, {0, 0}, {0, 0}},
        {"bottom left", &HUDElement::MatchElementScreenSpaceBottomLeftCorner, HUDElement::kOriginBottomLeft,
         {-1, -1}, {-1, -1}},
        {"top left", &HUDElement::MatchElementScreenSpaceTopLeftCorner, HUDElement::kOriginTopLeft, {-1, 1}, {-1, 1}},
        {"bottom right", &HUDElement::MatchElementScreenSpaceBottomRightCorner, HUDElement::kOriginBottomRight,
         {1, -1}, {1, -1}},
        {"top right", &HUDElement::MatchElementScreenSpaceTopRightCorner, HUDElement::kOriginTopRight, {1, 1}, {1, 1}},
        {"top right, centre origin", &HUDElement::MatchElementScreenSpaceTopRightCorner, HUDElement::kOriginCenter,
         {1, 1}, {0, 0}},
    };
    // The second pass puts the component into a box that is off centre and not full size, so the
    // screen point must be converted into the box's space before it is stored as a position.
    for (bool inBox : {false, true})
    {
        for (const Row& row : rows)
        {
            SCOPED_TRACE(std::string(row.pName) + (inBox ? " in a container" : ""));
            HUDElement* element = Create(HUDElement::kComponentTypePicture);
            element->SetSize({0.3f, 0.2f});
            // The origin has to be set before matching, because it decides which point of the
            // component the stored position stands for.
            element->eOrigin = row.eOrigin;
            if (inBox)
                box->ContainerAddChild(element);
            (element->*row.pMatch)(target);
            ExpectHUDPointNear(element->LocalToGlobal(row.vAnchor, 0.75f), target->LocalToGlobal(row.vTargetPoint, 0.75f));
        }
    }
    HUDElement* element = Create(HUDElement::kComponentTypePicture);
    element->SetSize({0.3f, 0.2f});
    // At top level, local and screen sizes are the same, so the target's 0.6 by 0.4 is taken over
    // unchanged.
    element->MatchElementScreenSpaceWidth(target);
    element->MatchElementScreenSpaceHeight(target);
    ExpectHUDPointNear(element->vSize, {0.6f, 0.4f});
    box->ContainerAddChild(element);
    element->MatchElementScreenSpaceWidth(target);
    // The box is 1 wide, so one local unit in it covers 0.5 on the screen. Showing 0.6 there takes
    // a stored width of 1.2.
    EXPECT_NEAR(element->vSize.x, 0.6f / 0.5f, 1e-5f);

    // Null, foreign or no tree: nothing moves.
    HUDTree* other = NewTree();
    HUDElement* foreign = other->CreateElement(HUDElement::kComponentTypePicture, nullptr);
    foreign->SetSize({1.0f, 1.0f});
    // Taken after the component has moved into the box, so any later change can only come from the
    // calls below.
    Vector2 before = element->vPosition;
    element->MatchElementScreenSpaceCenter(nullptr);
    element->MatchElementScreenSpaceCenter(foreign);
    element->MatchElementScreenSpaceWidth(foreign);
    EXPECT_EQ(element->vPosition, before);
    // The width must still be the 1.2 matched before. Had the foreign component been accepted, its
    // width of 1 would have given 2 inside this box.
    EXPECT_NEAR(element->vSize.x, 1.2f, 1e-5f);
    other->Release();
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
