// The animation package on an object whose controller plays a bank of two clips (clip
// 0 over key frames 0 to 30, clip 1 over 10 to 40): its rows, the blend level and clip
// conversions, and the cursor over frames in every playback mode.
#include "EngineCore/HighLevel/Animation/AnimBank.h"
#include "EngineCore/HighLevel/Animation/AnimChannel.h"
#include "EngineCore/HighLevel/Animation/AnimClip.h"
#include "EngineCore/HighLevel/Animation/AnimController.h"
#include "EngineCore/HighLevel/Animation/AnimCurve.h"
#include "EngineCore/HighLevel/Animation/AnimTrack.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Animation.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "ScriptPackageFixture.h"
#include "ScriptPackageRows.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>

namespace Quarrion::EngineCore::Tests
{
namespace
{

// Checks the animation package from both sides: the table of functions it registers, and what
// those functions do to the blend levels of an object's AnimController. SetUp fills a bank with
// two clips, gives it to the controller and publishes the object to scripts as "o"; tests then
// change levels through Do and read them back through Eval or directly through Level. These rows
// serve two tests, one comparing them with the package and one calling every function with
// unsuitable objects. The latter reads the results column: empty means nothing is returned, and a
// leading 'b' means a boolean.
const ScriptPackageRow kAnimationRows[] = {
    {"changeClip", "", "hObject, nBlendLayer, nClipIndex"},
    {"setPlaybackSpeed", "", "hObject, nBlendLayer, nSpeed"},
    {"getPlaybackSpeed", "nSpeed", "hObject, nBlendLayer"},
    {"setPlaybackLevel", "", "hObject, nBlendLayer, nLevel"},
    {"getPlaybackLevel", "nLevel", "hObject, nBlendLayer"},
    {"setPlaybackKeyFrameBegin", "", "hObject, nBlendLayer, nKeyFrame"},
    {"getPlaybackKeyFrameBegin", "nKeyFrame", "hObject, nBlendLayer"},
    {"setPlaybackKeyFrameEnd", "", "hObject, nBlendLayer, nKeyFrame"},
    {"getPlaybackKeyFrameEnd", "nKeyFrame", "hObject, nBlendLayer"},
    {"setPlaybackMode", "", "hObject, nBlendLayer, kMode"},
    {"getPlaybackMode", "kMode", "hObject, nBlendLayer"},
    {"setPlaybackCursor", "", "hObject, nBlendLayer, nCursor"},
    {"getPlaybackCursor", "nValue", "hObject, nBlendLayer"},
    {"matchPlaybackCursor", "", "hObject, nBlendLayer, nOtherBlendLayer"},
    {"setSkeletonScale", "", "hObject, nBlendLayer, nScale"},
    {"setObjectChannel", "", "hObject, sChannel"},
    {"getClipKeyFrameRangeMin", "nKeyFrame", "hObject, nClipIndex"},
    {"getClipKeyFrameRangeMax", "nKeyFrame", "hObject, nClipIndex"},
    {"setPlaybackIgnoreNotAnimatedChannels", "", "hObject, nBlendLayer, bIgnore"},
    {"getPlaybackIgnoreNotAnimatedChannels", "bIgnore", "hObject, nBlendLayer"},
    {"setPlaybackIgnoreIfCursorOutOfRange", "", "hObject, nBlendLayer, bIgnore"},
    {"getPlaybackIgnoreIfCursorOutOfRange", "bIgnore", "hObject, nBlendLayer"},
};

// The order matters: a name's position is the value its constant must have, so kPlaybackModeLoop
// is 2, and the same position selects the case in the cursor test.
const char* const kPlaybackModes[] = {"kPlaybackModeOnce", "kPlaybackModeOnceReversed", "kPlaybackModeLoop",
                                      "kPlaybackModeLoopReversed", "kPlaybackModeLoopMirrored"};

// Holds one object with a controller and one without. Levels start on clip 0, and changes made by
// a test last until its end.
class AnimationPackage : public ScriptPackageFixture
{
protected:
    void SetUp() override
    {
        ScriptPackageFixture::SetUp();
        // A fatal failure here skips the test body but still runs TearDown, which is why TearDown
        // checks both pointers.
        ASSERT_TRUE(AnimBank::Create(&pBank));
        AddClip(0, 0, 30);
        AddClip(1, 10, 40);
        pObject = NewObject();
        ASSERT_NE(pObject, nullptr);
        ASSERT_TRUE(pObject->CreateAnimController());
        Controller().SetAnimBank(pBank);
        SetHandle("o", AIStack::kHandleKindObject, pObject);
        // An object with no animation controller, used for the neutral answers.
        SetHandle("bare", AIStack::kHandleKindObject, NewObject());
    }
    void TearDown() override
    {
        // The controller lets go of the bank before the fixture's own reference is released and
        // the base class tears down.
        if (pObject && pObject->GetAnimController())
            Controller().SetAnimBank(nullptr);
        if (pBank)
            pBank->Release();
        ScriptPackageFixture::TearDown();
    }
    // A clip with one translated channel keyed at its first and last key frames.
    void AddClip(uint32_t index, uint32_t first, uint32_t last)
    {
        AnimClip* clip = nullptr;
        ASSERT_TRUE(AnimClip::Create(&clip));
        clip->AddChannel(String("Body"));
        // Channels are looked up by the CRC-32 of their name, so this text must match the one
        // passed to AddChannel.
        AnimChannel* channel = clip->GetChannel(Crc32::Compute("Body"));
        channel->AddTrack(AnimTrack::kTypeTranslation);
        AnimCurve& curve = channel->GetTrack(AnimTrack::kTypeTranslation)->GetCurve();
        // The key type is chosen before the vector keys are added.
        curve.SetKeyType(AnimCurve::kKeyTypeVector3);
        curve.AddKey(first, Vector3(0, 0, 0));
        curve.AddKey(last, Vector3(1, 0, 0));
        // The range comes from the keys, so it is computed after them: keys at 10 and 40 give clip
        // 1 the range 10 to 40.
        clip->ComputeKeyFrameRange();
        pBank->SetClip(index, clip);
        // Gives up the local reference; the bank keeps the clip for the test.
        clip->Release();
    }
    AnimController& Controller() const { return *pObject->GetAnimController(); }
    // Returns the controller's live state, so tests can also write to it. It does no masking of
    // script values; pass 0 to 7.
    AnimController::BlendLevel& Level(uint8_t level) const { return Controller().GetBlendLevel(level); }
    // The appended "result = 1" is reached only if the chunk raises no error. A failed assertion
    // here ends Do, not the test that called it.
    void Do(const std::string& chunk) { ASSERT_EQ(Run(chunk + " result = 1"), "1") << chunk; }

    // Owned through the reference Create returned, until TearDown releases it.
    AnimBank* pBank = nullptr;
    Object* pObject = nullptr;
};

TEST_F(AnimationPackage, TableIsTheOneScriptsAreDocumentedWith)
{
    ExpectPackageRows(oAIScriptAPI_Animation, kAnimationRows, std::size(kAnimationRows), true,
                      [this](const std::string& expression) { return Eval(expression); });
    const ScriptAPIPackage& package = oAIScriptAPI_Animation;
    ASSERT_EQ(package.GetConstantsCount(), std::size(kPlaybackModes));
    // The index is both the constant's place in the package and its expected value in scripts.
    for (size_t i = 0; i < std::size(kPlaybackModes); ++i)
    {
        EXPECT_STREQ(package.GetConstantAt(uint32_t(i))->pName, kPlaybackModes[i]);
        EXPECT_EQ(Eval(std::string("animation.") + kPlaybackModes[i]), std::to_string(i));
    }
}

TEST_F(AnimationPackage, RowsSetTheBlendLevelsAsTheControllerKeepsThem)
{
    EXPECT_EQ(Eval("animation.getPlaybackKeyFrameEnd ( o, 0 )"), "30");
    // The clip a level already plays is not restarted.
    Do("animation.setPlaybackCursor ( o, 0, 5 ) animation.changeClip ( o, 0, 0 )");
    EXPECT_EQ(Level(0).fCursor, 5.0f);
    EXPECT_EQ(Level(0).iLastKeyFrame, 30u);
    // Changing to a different clip does restart the level: begin and cursor both move to 10, the
    // first key frame of clip 1.
    Do("animation.changeClip ( o, 1, 1 )");
    EXPECT_EQ(Eval("animation.getPlaybackKeyFrameBegin ( o, 1 ) .. ',' .. animation.getPlaybackCursor ( o, 1 )"),
              "10,10");
    // Weights clamped; blend levels by their low 8 bits.
    const std::pair<const char*, float> weights[] = {{"1.5", 1.0f}, {"-2", 0.0f}, {"0.25", 0.25f}};
    // The level is passed as 1.5 and must reach level 1, its fraction dropped.
    for (const auto& [given, stored] : weights)
    {
        Do(std::string("animation.setPlaybackLevel ( o, 1.5, ") + given + " )");
        EXPECT_EQ(Level(1).fWeight, stored) << given;
    }
    // Level 256 has low bits 0, so level 0 gets speed 30. Level -1 becomes 255, and it and 8 lie
    // past the last level, so those calls must change nothing.
    Do("animation.setPlaybackSpeed ( o, 256, 30 ) animation.setPlaybackSpeed ( o, -1, 7 ) "
       "animation.setPlaybackSpeed ( o, 8, 5 ) animation.setPlaybackMode ( o, 8, 0 ) "
       "animation.setPlaybackCursor ( o, 8, 3 ) animation.matchPlaybackCursor ( o, 8, 0 ) "
       "animation.matchPlaybackCursor ( o, 2, 8 )");
    EXPECT_EQ(Level(0).fSpeed, 30.0f);
    // Had -1 or 8 fallen on a real level, one of these would show speed 7 or 5, or mode 0.
    for (uint8_t l = 1; l < AnimController::kLevelCount; ++l)
    {
        EXPECT_EQ(Level(l).fSpeed, 60.0f) << int(l);
        EXPECT_EQ(Level(l).ePlaybackMode, uint32_t(AnimController::kPlaybackModeLoop)) << int(l);
    }
    // Matching against level 8 leaves level 2 where it was, at 1 and not at the 3 asked for level
    // 8.
    EXPECT_EQ(Level(2).fCursor, 1.0f);
    // Past the eight levels getters answer as for no controller.
    EXPECT_EQ(Eval("animation.getPlaybackSpeed ( o, 8 )"), "0");
    EXPECT_EQ(Eval("animation.getPlaybackIgnoreNotAnimatedChannels ( o, 255 )"), "false");
    EXPECT_EQ(Eval("animation.getPlaybackSpeed ( o, 256 )"), "30");

    // Begin 18 then end 12 move a cursor at 15.
    Do("animation.setPlaybackKeyFrameBegin ( o, 2, 10 ) animation.setPlaybackKeyFrameEnd ( o, 2, 20 ) "
       "animation.setPlaybackCursor ( o, 2, 15 ) animation.setPlaybackKeyFrameBegin ( o, 2, 18 )");
    EXPECT_EQ(Level(2).fCursor, 18.0f);
    Do("animation.setPlaybackKeyFrameEnd ( o, 2, 12 )");
    EXPECT_EQ(Level(2).fCursor, 12.0f);
    // Each setter moves its own bound and the cursor, never the other bound, so a begin above the
    // end is kept.
    EXPECT_EQ(Eval("animation.getPlaybackKeyFrameBegin ( o, 2 ) .. ',' .. animation.getPlaybackKeyFrameEnd ( o, 2 )"),
              "18,12");

    // A cursor outside the range is kept; in loop mode the next frame restarts it.
    Do("animation.setPlaybackCursor ( o, 0, 1000 )");
    EXPECT_EQ(Eval("animation.getPlaybackCursor ( o, 0 )"), "1000");
    // At speed 30 this frame adds 0.3, and 1000.3 is past the end at 30, so the loop goes back to
    // 0.
    Controller().UpdateCursors(0.01f);
    EXPECT_EQ(Level(0).fCursor, 0.0f);

    // Clip 257 is clip 1 for the range getters; changeClip stores 257 and keeps the rest.
    EXPECT_EQ(Eval("animation.getClipKeyFrameRangeMin ( o, 257 ) .. ',' .. "
                   "animation.getClipKeyFrameRangeMax ( o, 257 )"),
              "10,40");
    // No clip was put at index 2, and the range of an absent clip reads as 0 to 0.
    EXPECT_EQ(Eval("animation.getClipKeyFrameRangeMin ( o, 2 ) .. ',' .. animation.getClipKeyFrameRangeMax ( o, 2 )"),
              "0,0");
    Do("animation.setPlaybackCursor ( o, 3, 7 ) animation.changeClip ( o, 3, 257 )");
    // The index is stored whole, although the range getters use its low 8 bits. Cursor 7 and last
    // key frame 1 show that the level was not restarted.
    EXPECT_EQ(Level(3).iClipIndex, 257u);
    EXPECT_EQ(Level(3).fCursor, 7.0f);
    EXPECT_EQ(Level(3).iLastKeyFrame, 1u);

    // A finished level plays again after a cursor, a mode or a matched cursor.
    for (const char* revive : {"animation.setPlaybackCursor ( o, 4, 0 )", "animation.setPlaybackMode ( o, 4, 0 )",
                               "animation.matchPlaybackCursor ( o, 4, 1 )"})
    {
        // Set by hand before each call, so every one of the three has to clear the flag itself.
        Level(4).iFlags |= AnimController::kLevelFlagOutOfRange;
        Do(revive);
        EXPECT_FALSE(Level(4).iFlags & AnimController::kLevelFlagOutOfRange) << revive;
    }
    // The last call matched level 4 to level 1, so the cursors agree.
    EXPECT_EQ(Level(4).fCursor, Level(1).fCursor);
    // Modes also go by their low 8 bits: 258 is read back as 2.
    Do("animation.setPlaybackMode ( o, 5, 258 )");
    EXPECT_EQ(Eval("animation.getPlaybackMode ( o, 5 )"), "2");

    // Flags, scale and the object channel.
    Do("animation.setPlaybackIgnoreNotAnimatedChannels ( o, 6, false ) "
       "animation.setPlaybackIgnoreIfCursorOutOfRange ( o, 6, nil ) animation.setSkeletonScale ( o, 6, 2.5 ) "
       "animation.setObjectChannel ( o, 'Body' )");
    // nil counts as false for level 6, while the untouched level 7 still shows the default, true.
    EXPECT_EQ(Eval("tostring ( animation.getPlaybackIgnoreNotAnimatedChannels ( o, 6 ) ) .. "
                   "tostring ( animation.getPlaybackIgnoreIfCursorOutOfRange ( o, 6 ) ) .. "
                   "tostring ( animation.getPlaybackIgnoreIfCursorOutOfRange ( o, 7 ) )"),
              "falsefalsetrue");
    EXPECT_EQ(Level(6).fSkeletonScale, 2.5f);
    EXPECT_STREQ(Controller().GetObjectChannelName().GetBuffer(), "Body");
    EXPECT_EQ(Controller().GetObjectChannelKey(), Crc32::Compute("Body"));
    Do("animation.setObjectChannel ( o, nil )");
    EXPECT_EQ(Controller().GetObjectChannelKey(), Crc32::Compute(""));
}

// The cursor over fixed frames, against the modes as scripts are told they move: range
// 10 to 20, speed 60, frames of 0.05 s (3 key frames), starting at 12.
TEST_F(AnimationPackage, CursorsTravelTheirRangeByTheirMode)
{
    for (uint32_t mode = 0; mode < std::size(kPlaybackModes); ++mode)
    {
        // The clip change resets the range to 10 to 40 before the end is cut to 20, and the cursor
        // is set last so that nothing moves it from 12.
        Do("animation.changeClip ( o, 1, 1 ) animation.setPlaybackKeyFrameEnd ( o, 1, 20 ) "
           "animation.setPlaybackMode ( o, 1, animation." +
           std::string(kPlaybackModes[mode]) + " ) animation.setPlaybackCursor ( o, 1, 12 )");
        float expected = 12.0f;
        bool forward = true;
        // Twelve frames travel 36 key frames over a range of 10, enough for the looping modes to
        // turn or restart several times.
        for (int frame = 0; frame < 12; ++frame)
        {
            Controller().UpdateCursors(0.05f);
            const float step = 3.0f;
            switch (mode)
            {
            // Stops at the end: 15, 18, then 20 for every later frame.
            case 0: expected = std::min(expected + step, 20.0f); break;
            case 1: expected = std::max(expected - step, 10.0f); break;
            // The overshoot is dropped: 15, 18, then 21 restarts at exactly 10, not 11.
            case 2: expected = expected + step >= 20.0f ? 10.0f : expected + step; break;
            // The first step takes 12 to 9, so the cursor jumps to 20 and goes on to 17, 14 and
            // 11.
            case 3: expected = expected - step <= 10.0f ? 20.0f : expected - step; break;
            default:
                expected += forward ? step : -step;
                if (forward && expected >= 20.0f)
                {
                    // The overshoot is reflected at 20: 18 plus 3 is 21, which becomes 19, and the
                    // cursor then runs back through 16 and 13.
                    expected = 40.0f - expected;
                    forward = false;
                }
                else if (!forward && expected <= 10.0f)
                {
                    // Reflected at 10 in the same way. Landing on 10 exactly keeps 10 but still
                    // turns the direction.
                    expected = 20.0f - expected;
                    forward = true;
                }
                break;
            }
            // The cursor comes back as text through Lua, and the step is a float product, hence
            // the tolerance.
            EXPECT_NEAR(std::stod(Eval("animation.getPlaybackCursor ( o, 1 )")), expected, 1e-4)
                << kPlaybackModes[mode] << " frame " << frame;
        }
        // Moves the level to clip 0 so that the next round's change to clip 1 is a real one; a
        // clip already playing would keep its old range.
        Do("animation.changeClip ( o, 1, 0 )");
    }
}

TEST_F(AnimationPackage, ObjectsWithoutAControllerGetNeutralAnswers)
{
    lua_pushlightuserdata(pStack->GetLuaState(), reinterpret_cast<void*>(uintptr_t(4242)));
    lua_setglobal(pStack->GetLuaState(), "noRecord");
    for (const ScriptPackageRow& row : kAnimationRows)
        for (const char* value : {"nil", "1", "'text'", "{ }", "print", "noRecord", "bare"})
        {
            // All functions get the same three arguments, also those that take fewer.
            const std::string call = std::string("animation.") + row.sName + " ( " + value + ", 0, 1 )";
            // select counts the returned values, and the extra parentheses reduce the call to one
            // value, nil if there was none. A setter therefore gives "0,nil", and a getter "1,0"
            // or "1,false".
            const std::string answer = Run("result = select ( '#', " + call + " ) .. ',' .. tostring ( ( " + call +
                                           " ) )");
            const bool returns = std::strlen(row.sResults) > 0;
            // For a row without results this reads the terminating zero, so it is simply false.
            const bool boolean = row.sResults[0] == 'b';
            EXPECT_EQ(answer, !returns ? "0,nil" : (boolean ? "1,false" : "1,0")) << call;
        }
    // setPlaybackSpeed was called with level 0 and speed 1 each time; a 1 here would mean that a
    // bad handle had reached the real object.
    EXPECT_EQ(Level(0).fSpeed, 60.0f);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
