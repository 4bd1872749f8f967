// The pointer half of the HUD's input pass: hover, press and release, focus, the
// default click actions, the cursor shape and the pick ray.
#include "HUDInputSupport.h"

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

namespace Quarrion::EngineCore::Tests
{
namespace
{

using Names = std::vector<std::string>;

// Two buttons side by side with free space between and around them: each reaches 0.2 from its
// centre, so B covers x from 0.3 to 0.7 and y from -0.2 to 0.2. Only B has click actions, and the
// default ones must show up only where no component takes the press. The enter, leave, gain and
// loose names come with each component.
class HUDInputPointer : public HUDInputFixture
{
protected:
    void SetUp() override
    {
        HUDInputFixture::SetUp();
        pLeft = Component(HUDElement::kComponentTypeButton, "A", {-0.5f, 0.0f}, {0.4f, 0.4f});
        pRight = Component(HUDElement::kComponentTypeButton, "B", {0.5f, 0.0f}, {0.4f, 0.4f});
        pRight->pKindActionA = Action("B.click");
        pRight->pKindActionB = Action("B.clicked");
        pTree->SetDefaultOnClickAction(Action("default.click"));
        pTree->SetDefaultOnClickedAction(Action("default.clicked"));
    }

    HUDElement* pLeft = nullptr;
    HUDElement* pRight = nullptr;
};

TEST_F(HUDInputPointer, AButtonClickRunsItsActionsInOrder)
{
    Pointer(-0.5f, 0.0f, false);
    Frame();
    EXPECT_EQ(Started(), (Names{"A.enter"}));

    // The press: leave of the hovered one, enter and on-click of the button, then its
    // gain-focus after the queued actions.
    Pointer(0.5f, 0.0f, true);
    Frame();
    EXPECT_EQ(Started(), (Names{"A.leave", "B.enter", "B.click", "B.gain"}));
    EXPECT_EQ(pTree->pFocusedElement, pRight);
    // The scripts see the same click.
    EXPECT_EQ(oCalls.Names(), (Names{"onMouseMove", "onMouseButtonDown"}));

    // The button is held without moving. A press is a change, not a state, so nothing starts a
    // second time.
    Pointer(0.5f, 0.0f, true);
    Frame();
    EXPECT_EQ(Started(), Names{});

    Pointer(0.5f, 0.0f, false);
    Frame();
    EXPECT_EQ(Started(), (Names{"B.clicked"}));
    EXPECT_EQ(oCalls.Names(), (Names{"onMouseButtonUp"}));
}

TEST_F(HUDInputPointer, AReleaseAwayFromTheButtonIsNoClick)
{
    Pointer(0.5f, 0.0f, true);
    Frame();
    EXPECT_EQ(Started(), (Names{"B.enter", "B.click", "B.gain"}));
    // Dragged onto A: B is left, A is not entered while the press goes on.
    Pointer(-0.5f, 0.0f, true);
    Frame();
    EXPECT_EQ(Started(), (Names{"B.leave"}));
    // The focus was given at the press and does not follow the drag.
    EXPECT_EQ(pTree->pFocusedElement, pRight);
    // Released over A: A gets its enter now, B no on-clicked.
    Pointer(-0.5f, 0.0f, false);
    Frame();
    EXPECT_EQ(Started(), (Names{"A.enter"}));
}

TEST_F(HUDInputPointer, EmptySpaceClearsTheFocusAndRunsTheDefaultActions)
{
    Pointer(0.5f, 0.0f, true);
    Frame();
    Pointer(0.5f, 0.0f, false);
    Frame();
    // Empties the list of started actions, so that the next check sees only what the press on
    // empty space causes.
    Started();
    ASSERT_EQ(pTree->pFocusedElement, pRight);

    Pointer(0.0f, 0.9f, true);
    Frame();
    EXPECT_EQ(pTree->pFocusedElement, nullptr);
    // On empty space the default action comes before the leave of the hovered button, while a
    // press on a button gives the leave first. The loss of focus comes last, as the gain does
    // there.
    EXPECT_EQ(Started(), (Names{"default.click", "B.leave", "B.loose"}));
    Pointer(0.0f, 0.9f, false);
    Frame();
    EXPECT_EQ(Started(), (Names{"default.clicked"}));
}

TEST_F(HUDInputPointer, AChecksToggleOnReleaseOverItself)
{
    HUDElement* first = Component(HUDElement::kComponentTypeCheck, "C1", {0.0f, 0.6f}, {0.2f, 0.2f});
    HUDElement* second = Component(HUDElement::kComponentTypeCheck, "C2", {0.0f, -0.6f}, {0.2f, 0.2f});
    for (const auto& [check, name] : {std::pair{first, "C1"}, std::pair{second, "C2"}})
    {
        check->pKindActionA = Action(std::string(name) + ".checked");
        check->pKindActionB = Action(std::string(name) + ".unchecked");
    }
    // Returns only what the release frame started; enter, gain and whatever else the press caused
    // are dropped. In the split click the pointer is still over C1 during the press frame, which
    // is why C1's leave appears in the result.
    const auto click = [this](Vector2 press, Vector2 release) {
        Pointer(press.x, press.y, true);
        Frame();
        Started();
        Pointer(release.x, release.y, false);
        Frame();
        return Started();
    };
    EXPECT_EQ(click({0.0f, 0.6f}, {0.0f, 0.6f}), (Names{"C1.checked"}));
    EXPECT_TRUE(first->iKindFlags & HUDElement::kKindFlagCheckChecked);
    EXPECT_EQ(click({0.0f, 0.6f}, {0.0f, 0.6f}), (Names{"C1.unchecked"}));
    EXPECT_FALSE(first->iKindFlags & HUDElement::kKindFlagCheckChecked);
    // Split between the two: neither toggles; the second is entered at the release.
    EXPECT_EQ(click({0.0f, 0.6f}, {0.0f, -0.6f}), (Names{"C1.leave", "C2.enter"}));
    EXPECT_FALSE(first->iKindFlags & HUDElement::kKindFlagCheckChecked);
    EXPECT_FALSE(second->iKindFlags & HUDElement::kKindFlagCheckChecked);
}

TEST_F(HUDInputPointer, AButtonOutsideTheModalComponentIsNotTargetable)
{
    // Made without handlers, so it adds no names of its own. It covers x from -0.2 to 0.2 and y
    // from 0.5 to 0.9, well away from the press at (0.5, 0).
    HUDElement* dialog = pTree->CreateElement(HUDElement::kComponentTypeContainer, "dialog");
    dialog->vPosition = {0.0f, 0.7f};
    dialog->vSize = {0.4f, 0.4f};
    ASSERT_TRUE(pTree->EnterModalLoop(dialog));
    Pointer(0.5f, 0.0f, true);
    Frame();
    // With B out of reach the press counts as one on empty space: the default action runs, and B
    // gets neither enter nor focus.
    EXPECT_EQ(Started(), (Names{"default.click"}));
    EXPECT_EQ(pTree->pFocusedElement, nullptr);
    EXPECT_FALSE(pTree->IsElementTargetable(pRight));
    pTree->LeaveModalLoop(dialog);
    EXPECT_TRUE(pTree->IsElementTargetable(pRight));
}

TEST_F(HUDInputPointer, AnInactiveButtonUnderThePointerIsLeftEveryFrame)
{
    pRight->SetActive(false);
    Pointer(0.5f, 0.0f, false);
    Frame();
    EXPECT_EQ(Started(), Names{});
    // The pointer does not move and B was never entered, yet from the second frame on its leave
    // handler runs in every frame.
    for (int frame = 0; frame < 2; ++frame)
    {
        Frame();
        EXPECT_EQ(Started(), (Names{"B.leave"})) << frame;
    }
}

TEST_F(HUDInputPointer, FocusThatBecameUnfitIsLostWithItsHandler)
{
    pTree->SetFocusedElement(pRight);
    // Over empty space, so that no enter or leave gets mixed in with the focus actions.
    Pointer(0.0f, 0.9f, false);
    Frame();
    EXPECT_EQ(Started(), (Names{"B.gain"}));
    // A component with opacity 0 cannot keep the focus. The next frame notices this, and the loss
    // handler still runs although nothing of the button is visible.
    pRight->iOpacity = 0;
    Frame();
    EXPECT_EQ(pTree->pFocusedElement, nullptr);
    EXPECT_EQ(Started(), (Names{"B.loose"}));
}

TEST_F(HUDInputPointer, TheCursorShapeFollowsTheTable)
{
    HUDElement* edit = Component(HUDElement::kComponentTypeEdit, "E", {0.0f, 0.7f}, {0.4f, 0.2f});
    ASSERT_NE(edit, nullptr);
    // The rows depend on their order, as the button stays down from one held row to the next. The
    // press begins in the fourth row, acts in the fifth and goes on away from the edit in the
    // sixth. A forced kCursorShapeNone means no forcing, while kCursorShapeDefault is a forced
    // shape that wins over the button's hand.
    const struct
    {
        const char* pWhat;
        uint8_t iForced;
        Vector2 vPointer;
        bool bHeld;
        uint8_t iExpected;
    } cases[] = {
        {"over nothing", kCursorShapeNone, {0.0f, -0.9f}, false, kCursorShapeDefault},
        {"over a button", kCursorShapeNone, {0.5f, 0.0f}, false, kCursorShapeHandPointing},
        {"over an edit", kCursorShapeNone, {0.0f, 0.7f}, false, kCursorShapeIBeam},
        // The shape is taken before the press acts: nothing is pressed yet.
        {"the frame of a press", kCursorShapeNone, {0.0f, 0.7f}, true, kCursorShapeDefault},
        {"pressing an edit", kCursorShapeNone, {0.0f, 0.7f}, true, kCursorShapeIBeam},
        {"an edit pressed, pointer away", kCursorShapeNone, {0.0f, -0.9f}, true, kCursorShapeIBeam},
        {"forced 0 over a button", kCursorShapeDefault, {0.5f, 0.0f}, false, kCursorShapeDefault},
        {"forced cross over nothing", kCursorShapeCross, {0.0f, -0.9f}, false, kCursorShapeCross},
    };
    for (const auto& c : cases)
    {
        pTree->eForcedCursorShape = c.iForced;
        Pointer(c.vPointer.x, c.vPointer.y, c.bHeld);
        Frame();
        EXPECT_EQ(pTree->eCursorShape, c.iExpected) << c.pWhat;
    }
    Pointer(0.0f, -0.9f, false);
    Frame();

    // Without a current game the pointer is not looked at: the default, forced or not.
    pTree->eForcedCursorShape = kCursorShapeCross;
    // The two steps are called directly instead of through Frame(), so that the kernel has no
    // current game during the pass.
    pInput->Update();
    pTree->UpdateFromInput();
    EXPECT_EQ(pTree->eCursorShape, kCursorShapeDefault);
}

// A camera object at eye, looking down -z, made the user's main camera.
Object* NewCamera(Game* game, GamePlayer* user, const Vector3& eye)
{
    Object* camera = game->CreateRuntimeObject(nullptr, Game::kNextRuntimeObjectID);
    EXPECT_NE(camera, nullptr);
    // The attributes have to exist before the camera part is used below, and the eye is placed
    // before the matrices are computed, so that they are made for this position.
    EXPECT_TRUE(camera->CreateAttributes(Object::kTypeCamera));
    camera->GetTransform().SetTranslation(eye, Transform::kGlobalSpace);
    camera->GetCameraAttributes()->ComputeMatrices(1.0f, 0);
    user->SetMainCamera(camera);
    return camera;
}

TEST_F(HUDInputPointer, ThePickRayStartsOnTheNearPlaneAndIsClampedToTheScreen)
{
    const Vector3 eye{1.0f, 2.0f, 3.0f};
    Object* camera = NewCamera(pGame, pUser, eye);
    const float nearDistance = camera->GetCameraAttributes()->GetMinViewDistance();
    const auto ray = [this](float x, float y) {
        Pointer(x, y, false);
        Frame();
        // The pair holds copies, so rays taken earlier keep their values while later frames
        // overwrite those of the tree.
        return std::pair{pTree->vPickRayOrigin, pTree->vPickRayEnd};
    };
    const auto expectNear = [](const Vector3& a, const Vector3& b, const char* what) {
        EXPECT_NEAR(a.x, b.x, 1e-4f) << what;
        EXPECT_NEAR(a.y, b.y, 1e-4f) << what;
        EXPECT_NEAR(a.z, b.z, 1e-4f) << what;
    };

    // The centre looks straight ahead: n in front of the eye, 100 further on.
    auto [origin, end] = ray(0.0f, 0.0f);
    expectNear(origin, eye + Vector3{0.0f, 0.0f, -nearDistance}, "centre origin");
    // The length of 100 counts from the near plane, not from the eye: with the eye at z = 3 and a
    // near distance n, the end is at 3 - n - 100.
    expectNear(end, origin + Vector3{0.0f, 0.0f, -100.0f}, "centre end");

    // Off the screen is the nearest border point.
    auto [borderOrigin, borderEnd] = ray(1.0f, -0.25f);
    // x is brought back from 3.5 to 1 while y keeps its -0.25, so this must be the same ray as the
    // one before.
    auto [outsideOrigin, outsideEnd] = ray(3.5f, -0.25f);
    expectNear(outsideOrigin, borderOrigin, "clamped origin");
    expectNear(outsideEnd, borderEnd, "clamped end");
    // Shows that the border ray really leans to the right; if every ray were the same, the two
    // comparisons above would pass without proving anything.
    EXPECT_GT(borderEnd.x, origin.x);

    // Turned by 90 degrees, (0.5, 0) is unprojected as (0, -0.5).
    auto [turnedExpectedOrigin, turnedExpectedEnd] = ray(0.0f, -0.5f);
    // The reference ray is taken before the viewport is turned, and the rotation goes back to 0
    // straight after the turned one, so no other ray is affected.
    oKernel.GetGFXDevice()->SetViewportRotation(90);
    auto [turnedOrigin, turnedEnd] = ray(0.5f, 0.0f);
    oKernel.GetGFXDevice()->SetViewportRotation(0);
    expectNear(turnedOrigin, turnedExpectedOrigin, "turned origin");
    expectNear(turnedEnd, turnedExpectedEnd, "turned end");

    // Without a camera the ray stays.
    pUser->SetMainCamera(nullptr);
    // The pointer is somewhere else now, but both points must still be those of the turned ray,
    // the last one computed with a camera.
    auto [keptOrigin, keptEnd] = ray(-0.5f, 0.5f);
    expectNear(keptOrigin, turnedOrigin, "kept origin");
    expectNear(keptEnd, turnedEnd, "kept end");
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
