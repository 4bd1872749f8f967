// The hud rows over the properties every component has: their script units and
// conversions, what each row answers, and every row given a handle that names no
// component.
#include "EngineCore/HighLevel/HUD/HUDOutput.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "HUDPackageFixture.h"
#include "HUDPackageRows.h"

#include <cstdio>
#include <functional>
#include <string>

namespace Quarrion::EngineCore::Tests
{
namespace
{

// Runs hud script calls against a live HUD tree and checks both ends: the results as Lua sees
// them, turned to text, and the state the C++ component holds afterwards. Components are made in
// script and left in Lua globals such as h, which later calls reuse and ComponentOf turns back
// into element pointers. The two large tests are driven by tables, one of calls with their stored
// values and one of the package's own rows. Tests that loop over cases reset the tree and remake
// the user handles when a case needs a clean start.
class HUDPackageProperties : public HUDPackageFixture
{
protected:
    // The two numbers that the call answers are x and y, within a millionth of a
    // percent (the rows compute in single precision).
    void ExpectPoint(const std::string& call, double x, double y)
    {
        // Far from the percentages expected here, so a coordinate that was never read cannot pass
        // for a real one.
        double readX = -1000;
        double readY = -1000;
        const std::string values = Values(call);
        // An answer of "nil nil" scans as 0 numbers and stops here with the text shown. The
        // assertion leaves only this helper, so the calling test carries on with its next check.
        ASSERT_EQ(std::sscanf(values.c_str(), "%lf %lf", &readX, &readY), 2) << call << " gave " << values;
        EXPECT_NEAR(readX, x, 1e-4) << call;
        EXPECT_NEAR(readY, y, 1e-4) << call;
    }
};

// Seven significant digits suit single precision and drop trailing zeros: 0.2f prints as "0.2",
// half of pi as "1.570796". A negative zero would print as "-0", so it does not match an expected
// "0".
std::string Text(float value)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.7g", value);
    return text;
}

// One space between the numbers, the same layout that Values gives to several results.
std::string Text(const Vector2& value)
{
    return Text(value.x) + " " + Text(value.y);
}

// Eight upper-case digits with leading zeros kept, red first and alpha last: blue without alpha
// reads "0000FF00".
std::string Hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%08X", value);
    return text;
}

// One call on a new label "h" (its size 10 % by 10 %, with an action "a" and a
// container "box" beside it): its results and what the component then holds.
struct PropertyCase
{
    // A Lua expression, or statements ending in a return; the test tells them apart by looking for
    // the word "return".
    const char* sCall;
    // The results as Values joins them; "" means that the row returns nothing, which differs from
    // "nil".
    const char* sResults;
    // Reads the field straight from the element after the call, so that a wrong setter cannot be
    // hidden by a getter with the matching mistake.
    std::function<std::string(const HUDElement&)> fRead;
    const char* sStored;
};

// Positions map 0..100 to -1..1 (50 / 50 - 1 = 0) and sizes map 0..100 to 0..2 (25 / 50 = 0.5).
// Byte values drop the fraction and keep the low byte: 300 is stored as 44, -1 as 255. A corner
// radius is a percentage capped at one half, so 80 gives 0.5.
TEST_F(HUDPackageProperties, RowsStoreTheirValuesInTheComponentsUnits)
{
    // Some expectations surprise. A text or missing coordinate counts as 0 and lands on -1. A
    // colour without its fourth argument gets alpha 0. Activating with the number 0 sets the flag,
    // since only nil and false are false in Lua. Origin -4 ends as 0, while shape type -2 keeps
    // its low byte, 254.
    const PropertyCase cases[] = {
        {"hud.setComponentPosition ( h, 50, 50 )", "true", [](const HUDElement& e) { return Text(e.vPosition); }, "0 0"},
        {"hud.setComponentPosition ( h, 0, 0 )", "true", [](const HUDElement& e) { return Text(e.vPosition); }, "-1 -1"},
        {"hud.setComponentPosition ( h, 100, 100 )", "true", [](const HUDElement& e) { return Text(e.vPosition); }, "1 1"},
        {"hud.setComponentPosition ( h, 'x' )", "true", [](const HUDElement& e) { return Text(e.vPosition); }, "-1 -1"},
        {"hud.setComponentSize ( h, 100, 100 )", "true", [](const HUDElement& e) { return Text(e.vSize); }, "2 2"},
        {"hud.setComponentSize ( h, 25, 50 )", "true", [](const HUDElement& e) { return Text(e.vSize); }, "0.5 1"},
        {"hud.setComponentRotation ( h, 90 )", "true", [](const HUDElement& e) { return Text(e.fRotation); }, "1.570796"},
        {"hud.setComponentOpacity ( h, 256 )", "true", [](const HUDElement& e) { return std::to_string(e.iOpacity); }, "0"},
        {"hud.setComponentOpacity ( h, -1 )", "true", [](const HUDElement& e) { return std::to_string(e.iOpacity); }, "255"},
        {"hud.setComponentOpacity ( h, 127.9 )", "true", [](const HUDElement& e) { return std::to_string(e.iOpacity); }, "127"},
        {"hud.setComponentZOrder ( h, 300 )", "true", [](const HUDElement& e) { return std::to_string(e.iZOrder); }, "44"},
        {"hud.setComponentBackgroundColor ( h, 255, 0, 0, 128 )", "true",
         [](const HUDElement& e) { return Hex(e.oBackgroundColor.GetRGBA()); }, "FF000080"},
        {"hud.setComponentForegroundColor ( h, 300, 1, 2.9, -1 )", "true",
         [](const HUDElement& e) { return Hex(e.oForegroundColor.GetRGBA()); }, "2C0102FF"},
        {"hud.setComponentBorderColor ( h, 0, 0, 255 )", "true",
         [](const HUDElement& e) { return Hex(e.oBorderColor.GetRGBA()); }, "0000FF00"},
        {"hud.setComponentShapeRoundRectangleCornerRadius ( h, 80 )", "true",
         [](const HUDElement& e) { return Text(e.fShapeRoundRectangleCornerRadius); }, "0.5"},
        {"hud.setComponentShapeRoundRectangleCornerRadius ( h, 0 )", "true",
         [](const HUDElement& e) { return Text(e.fShapeRoundRectangleCornerRadius); }, "0"},
        {"hud.setComponentShapeRoundRectangleCornerRadius ( h, 20 )", "true",
         [](const HUDElement& e) { return Text(e.fShapeRoundRectangleCornerRadius); }, "0.2"},
        // -1 keeps its low byte, 255: 2.55, then at most 0.5.
        {"hud.setComponentShapeRoundRectangleCornerRadius ( h, -1 )", "true",
         [](const HUDElement& e) { return Text(e.fShapeRoundRectangleCornerRadius); }, "0.5"},
        {"hud.setComponentOrigin ( h, hud.kOriginTopLeft )", "",
         [](const HUDElement& e) { return std::to_string(e.eOrigin); }, "5"},
        {"hud.setComponentOrigin ( h, -4 )", "", [](const HUDElement& e) { return std::to_string(e.eOrigin); }, "0"},
        {"hud.setComponentOrigin ( h, 263 )", "", [](const HUDElement& e) { return std::to_string(e.eOrigin); }, "7"},
        {"hud.setComponentFillMode ( h, hud.kFillModeVerticalGradient )", "true",
         [](const HUDElement& e) { return std::to_string(e.eFillMode); }, "2"},
        {"hud.setComponentBlendMode ( h, hud.kBlendModeAdd )", "true",
         [](const HUDElement& e) { return std::to_string(e.eBlendMode); }, "2"},
        {"hud.setComponentShapeType ( h, -2 )", "true", [](const HUDElement& e) { return std::to_string(e.eShapeType); },
         "254"},
        {"hud.setComponentBackgroundImageUVOffset ( h, 0.25, -3 )", "true",
         [](const HUDElement& e) { return Text(e.vBackgroundImageUVOffset); }, "0.25 -3"},
        {"hud.setComponentBackgroundImageUVScale ( h, 2, 0.5 )", "true",
         [](const HUDElement& e) { return Text(e.vBackgroundImageUVScale); }, "2 0.5"},
        {"hud.setComponentBackgroundImageAddressingMode ( h, hud.kAddressingModeRepeat, hud.kAddressingModeClamp )",
         "true",
         [](const HUDElement& e) {
             // The two modes are kept apart, U first, in the order of the script arguments.
             return std::to_string(e.eBackgroundImageAddressingModeU) + " " +
                    std::to_string(e.eBackgroundImageAddressingModeV);
         },
         "0 1"},
        {"hud.setComponentVisible ( h, false )", "true",
         [](const HUDElement& e) { return std::to_string(e.iFlags & HUDElement::kFlagVisible); }, "0"},
        {"hud.setComponentActive ( h, 0 )", "true",
         [](const HUDElement& e) { return std::to_string(e.iFlags & HUDElement::kFlagActive); }, "2"},
        {"hud.setComponentAspectInvariant ( h, true )", "true",
         [](const HUDElement& e) { return std::to_string(e.iFlags & HUDElement::kFlagAspectInvariant); }, "8"},
        {"hud.setComponentIgnoredByMouse ( h, true )", "true",
         [](const HUDElement& e) { return std::to_string(e.iFlags & HUDElement::kFlagIgnoredByMouse); }, "32"},
        {"hud.setComponentOpacityWaveModifier ( h, 1, 0.5, 0.25, 0.125, 2 )", "true",
         [](const HUDElement& e) {
             // The wave hangs on a pointer, so a component without one reads "none" and fails the
             // comparison instead of crashing the test.
             const Wave* wave = e.pOpacityWave;
             return wave ? std::to_string(wave->shape) + " " + Text(wave->base) + " " + Text(wave->amplitude) + " " +
                               Text(wave->phase) + " " + Text(wave->frequency)
                         : std::string("none");
         },
         "1 0.5 0.25 0.125 2"},
        {"hud.addComponentEventHandler ( h, hud.kEventTypeMouseEnter, a )", "true",
         [](const HUDElement& e) { return std::to_string(e.pOnMouseEnterAction != nullptr); }, "1"},
        {"hud.addComponentEventHandler ( h, 9, a )", "true",
         [](const HUDElement& e) {
             // Event type 9 is answered with true yet must fill no handler; all eight slots are
             // looked at, so an action stored under a wrong event would show.
             return std::to_string(e.pOnKeyUpAction || e.pOnKeyDownAction || e.pOnKeyRightAction ||
                                   e.pOnKeyLeftAction || e.pOnMouseEnterAction || e.pOnMouseLeaveAction ||
                                   e.pOnGainFocusAction || e.pOnLooseFocusAction);
         },
         "0"},
        {"hud.addComponentEventHandler ( h, hud.kEventTypeLooseFocus, a ) "
         "return hud.addComponentEventHandler ( h, hud.kEventTypeLooseFocus, nil )",
         "true", [](const HUDElement& e) { return std::to_string(e.pOnLooseFocusAction != nullptr); }, "0"},
        {"hud.setComponentContainer ( h, box ) return hud.setComponentOffscreenOutput ( h, 'Map' )", "false",
         [](const HUDElement& e) { return std::to_string(e.pContainer != nullptr); }, "1"},
    };
    // The cases share no state: the tree is emptied and h, a and box are made afresh, so a value
    // left by one call cannot satisfy the next.
    for (const PropertyCase& test : cases)
    {
        pTree->Reset();
        // The script below creates its components through "me", which must name the user by then.
        MakeUserHandles();
        ASSERT_EQ(Run("h = hud.newComponent ( me, hud.kComponentTypeLabel ) hud.setComponentSize ( h, 10, 10 ) "
                      "a = hud.newAction ( me ) box = hud.newComponent ( me, hud.kComponentTypeContainer ) result = 1"),
                  "1");
        // A call with statements before it returns the last row's results.
        const std::string call = test.sCall;
        // Values places the text inside an argument list, where Lua allows expressions only.
        // Statements are therefore wrapped in a function called on the spot, which passes on the
        // results of its return: "f ( ) return g ( )" becomes "( function ( ) f ( ) return g ( )
        // end ) ( )".
        const std::string expression =
            call.find("return") == std::string::npos ? call : "( function ( ) " + call + " end ) ( )";
        EXPECT_EQ(Values(expression), test.sResults) << test.sCall;
        const HUDElement* element = ComponentOf("h");
        ASSERT_NE(element, nullptr) << test.sCall;
        EXPECT_EQ(test.fRead(*element), test.sStored) << test.sCall;
    }
}

TEST_F(HUDPackageProperties, GettersReadTheComponentsOwnState)
{
    // The button sits in a hidden container and still answers visible, so the getter reads the
    // component's own flag and not what its parents allow. The last two answers show the starting
    // state by type: a button is active, a label is not.
    EXPECT_EQ(Run("h = hud.newComponent ( me, hud.kComponentTypeButton ) box = hud.newComponent ( me, 1 ) "
                  "hud.setComponentContainer ( h, box ) hud.setComponentVisible ( box, false ) "
                  "hud.setComponentZOrder ( h, 42 ) "
                  "result = tostring ( hud.isComponentVisible ( h ) ) .. ' ' .. tostring ( hud.isComponentActive ( h ) ) "
                  ".. ' ' .. hud.getComponentZOrder ( h ) .. ' ' .. tostring ( hud.isComponentActive ( "
                  "hud.newComponent ( me, hud.kComponentTypeLabel ) ) )"),
              "true true 42 false");
}

// Hiding, deactivating, emptying or clearing the opacity of the focused component takes
// the focus from it; the position alone does not.
TEST_F(HUDPackageProperties, StateSettersTakeTheFocusAsTheHUDDoes)
{
    // The button is given a size and the focus first, then one call is made on it. The position
    // case doubles as a control: it proves that setFocus took hold, without which the four other
    // cases would pass with nothing focused.
    for (const char* call : {"hud.setComponentVisible ( b, false )", "hud.setComponentActive ( b, false )",
                             "hud.setComponentSize ( b, 0, 0 )", "hud.setComponentOpacity ( b, 0 )",
                             "hud.setComponentPosition ( b, 0, 0 )"})
    {
        pTree->Reset();
        MakeUserHandles();
        EXPECT_EQ(Run(std::string("b = hud.newComponent ( me, hud.kComponentTypeButton ) hud.setComponentSize ( b, 10, 10 ) "
                                  "hud.setFocus ( b ) ") +
                      call + " result = 1"),
                  "1");
        // The expected outcome comes from the call's text: only the call containing "Position"
        // keeps the focus.
        const bool keeps = std::string(call).find("Position") != std::string::npos;
        EXPECT_EQ(pTree->pFocusedElement == ComponentOf("b"), keeps) << call;
    }
}

TEST_F(HUDPackageProperties, ZOrderResortsTheTree)
{
    // The component made first gets the higher order and must end up last, so the list runs from
    // low to high.
    EXPECT_EQ(Run("a = hud.newComponent ( me, 4, 'a' ) b = hud.newComponent ( me, 4, 'b' ) "
                  "hud.setComponentZOrder ( a, 200 ) result = 1"),
              "1");
    // Asserted, not just expected, because the next line indexes the second entry.
    ASSERT_EQ(pTree->aTopLevelElements.GetCount(), 2u);
    EXPECT_EQ(pTree->aTopLevelElements[1], ComponentOf("a"));
}

TEST_F(HUDPackageProperties, BackgroundImageIsClearedOrReplacedOnlyByAKnownTexture)
{
    ResourceFactory* factory = oKernel.GetResourceFactory();
    // The row finds textures by name through the factory, so one must be registered before the
    // script asks for it. The cast relies on the type requested here.
    auto* texture = static_cast<GFXTexture*>(
        factory->CreatePersistantResource(Resource::kTypeTexture, String("HUDPackage/Back")));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(Run("h = hud.newComponent ( me, hud.kComponentTypePicture ) "
                  "result = hud.setComponentBackgroundImage ( h, 'HUDPackage/Back' )"),
              "true");
    // This pointer is used to the end of the test, which holds as long as the tree is not reset
    // and h is not destroyed in between.
    const HUDElement* element = ComponentOf("h");
    EXPECT_EQ(element->pBackgroundImage, texture);
    // An unknown name fails and keeps the old image, unlike the empty name below, which succeeds
    // and clears it.
    EXPECT_EQ(Values("hud.setComponentBackgroundImage ( h, 'HUDPackage/Missing' )"), "false");
    EXPECT_EQ(element->pBackgroundImage, texture);
    EXPECT_EQ(Values("hud.setComponentBackgroundImage ( h, '' )"), "true");
    EXPECT_EQ(element->pBackgroundImage, nullptr);
    // Lua evaluates the arguments from left to right: the first call puts the image back, the
    // second leaves the name out and clears it again. A missing name thus acts like an empty one.
    EXPECT_EQ(Values("hud.setComponentBackgroundImage ( h, 'HUDPackage/Back' ), hud.setComponentBackgroundImage ( h )"),
              "true true");
    EXPECT_EQ(element->pBackgroundImage, nullptr);
    // The component no longer shows the texture here; the factory's entry goes first, then the
    // reference held by the test.
    factory->RemovePersistantResource(texture);
    texture->Release();
}

// Screen-space points of a component at (50, 50) and 20 % by 40 % of the screen, with
// each origin, on a square viewport: the corners lie half a size from the anchor.
TEST_F(HUDPackageProperties, ScreenSpacePointsFollowTheOrigin)
{
    // The ratio and its inverse are separate fields, so both are set to keep them consistent.
    pTree->fViewportAspectRatio = pTree->fViewportAspectRatioInv = 1.0f;
    const struct
    {
        // The origin is the part of the component that sits on its position, and y grows upwards.
        // With the top left corner at (50, 50) and half sizes of 10 and 20, the centre lies right
        // and down of it, at (60, 30).
        const char* sOrigin;
        double fX;
        double fY;
    } origins[] = {
        {"kOriginCenter", 50, 50},   {"kOriginLeft", 60, 50},       {"kOriginRight", 40, 50},
        {"kOriginTop", 50, 30},      {"kOriginBottom", 50, 70},     {"kOriginTopLeft", 60, 30},
        {"kOriginTopRight", 40, 30}, {"kOriginBottomLeft", 60, 70}, {"kOriginBottomRight", 40, 70},
    };
    // Each pass makes a new component and points h at it.
    for (const auto& origin : origins)
    {
        EXPECT_EQ(Run(std::string("h = hud.newComponent ( me, 5 ) hud.setComponentPosition ( h, 50, 50 ) "
                                  "hud.setComponentSize ( h, 20, 40 ) hud.setComponentOrigin ( h, hud.") +
                      origin.sOrigin + " ) result = 1"),
                  "1");
        ExpectPoint("hud.getComponentScreenSpaceCenter ( h )", origin.fX, origin.fY);
    }
    // A fresh component without a chosen origin is anchored at its centre, so the corners are 50 -
    // 10 or 50 + 10 across and 50 - 20 or 50 + 20 up.
    EXPECT_EQ(Run("h = hud.newComponent ( me, 5 ) hud.setComponentPosition ( h, 50, 50 ) "
                  "hud.setComponentSize ( h, 20, 40 ) result = 1"),
              "1");
    ExpectPoint("hud.getComponentScreenSpaceBottomLeftCorner ( h )", 40, 30);
    ExpectPoint("hud.getComponentScreenSpaceTopLeftCorner ( h )", 40, 70);
    ExpectPoint("hud.getComponentScreenSpaceBottomRightCorner ( h )", 60, 30);
    ExpectPoint("hud.getComponentScreenSpaceTopRightCorner ( h )", 60, 70);
    // Matching puts the component's anchor on the other's point.
    EXPECT_EQ(Values("hud.matchComponentScreenSpaceTopRightCorner ( hud.newComponent ( me, 5, 'm' ), h )"), "");
    // The matched component also has its anchor at its centre, so its centre lands on the top
    // right corner of h.
    ExpectPoint("hud.getComponentScreenSpaceCenter ( hud.getComponent ( me, 'm' ) )", 60, 70);
    // With no component to match, the row returns nothing and the position from the previous match
    // stays.
    EXPECT_EQ(Values("hud.matchComponentScreenSpaceBottomLeftCorner ( hud.getComponent ( me, 'm' ), nil )"), "");
    ExpectPoint("hud.getComponentScreenSpaceCenter ( hud.getComponent ( me, 'm' ) )", 60, 70);
}

TEST_F(HUDPackageProperties, OffscreenOutputIsForTopLevelComponents)
{
    ResourceFactory* factory = oKernel.GetResourceFactory();
    Resource* map = factory->CreatePersistantResource(Resource::kTypeRenderMap, String("HUDPackage/Map"));
    ASSERT_NE(map, nullptr);
    // An offscreen component moves between lists: it leaves the top-level elements for the
    // offscreen outputs, and an empty map name brings it back.
    EXPECT_EQ(Run("h = hud.newComponent ( me, 5 ) result = hud.setComponentOffscreenOutput ( h, 'HUDPackage/Map' )"),
              "true");
    EXPECT_EQ(pTree->aOffscreenOutputs.GetCount(), 1u);
    EXPECT_EQ(pTree->aTopLevelElements.GetCount(), 0u);
    EXPECT_EQ(Values("hud.setComponentOffscreenOutput ( h, '' )"), "true");
    EXPECT_EQ(pTree->aTopLevelElements.GetCount(), 1u);
    factory->RemovePersistantResource(map);
    map->Release();
}

// Every row of the properties group given what names no component answers false, nil,
// or nothing, and leaves the tree's components as they were.
TEST_F(HUDPackageProperties, RowsWithAnUnknownComponentAnswerNeutrally)
{
    // The action is not counted among the tree's elements, which is why one element is expected at
    // the end.
    EXPECT_EQ(Run("real = hud.newComponent ( me, 4 ) a = hud.newAction ( me ) result = 1"), "1");
    // A light userdata with an invented number: it has the Lua type of a pointer, but no object
    // was handed out under it. The rows have to look it up, not follow it.
    lua_pushlightuserdata(pStack->GetLuaState(), reinterpret_cast<void*>(uintptr_t(4242)));
    lua_setglobal(pStack->GetLuaState(), "noRecord");
    const HUDElement* real = ComponentOf("real");
    // Taken before the loop, to be compared once all the calls have been made.
    const uint32_t flags = real->iFlags;
    // The calls come from the package's own row table, so a row added to this group is tested
    // without a change here, provided its results fit one of the patterns below.
    for (const HUDPackageRow& row : kHUDPackageRows)
    {
        if (std::string(row.sGroup) != "properties")
            continue;
        const std::string results = row.oRow.sResults;
        std::string expected;
        // Two results are declared, so two nils must come back; a single nil would read "nil" and
        // fail.
        if (results == "x, y")
            expected = "nil nil";
        else if (results == "nZOrder")
            expected = "nil";
        else if (results == "bVisible" || results == "bActive")
            expected = "false";
        else
        {
            const std::string name = row.oRow.sName;
            // These rows return no value even when they succeed, so they give "" here and not
            // false; rfind with position 0 tests for the prefix "match".
            const bool silent = name == "setComponentOrigin" || name.rfind("match", 0) == 0;
            expected = silent ? "" : "false";
        }
        // Besides plain Lua values, the list holds an action and a user: real handles, but of the
        // wrong kind for a component.
        for (const char* value : {"nil", "1", "'text'", "{ }", "a", "me", "noRecord"})
        {
            // Only the first argument is bad. The others are filled with a real component and
            // numbers, as in "hud.setComponentSize ( nil, real, 1, 1, 1, 1 )", so the matching
            // rows get a valid second component and the refusal comes from the first.
            const std::string call =
                std::string("hud.") + row.oRow.sName + " ( " + value + ", real, 1, 1, 1, 1 )";
            EXPECT_EQ(Values(call), expected) << call;
        }
    }
    // The real component was passed to the calls as second argument, so a row acting on the wrong
    // argument could show here. Position (0, 0) is the middle of the screen, where it started.
    EXPECT_EQ(real->iFlags, flags);
    EXPECT_EQ(real->vPosition, Vector2(0.0f, 0.0f));
    EXPECT_EQ(pTree->aElements.GetCount(), 1u);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
