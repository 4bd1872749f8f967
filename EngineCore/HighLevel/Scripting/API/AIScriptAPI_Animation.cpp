/*
 * Exposes the playback state of an object's animation controller to scripts: speed, weight, key
 * frame range, mode, cursor and flags of its blend levels. Each function takes the object handle
 * as argument 1. Setters mostly pass the level index on to a Change method of the controller,
 * while the level getters and the cursor functions resolve the level themselves and work on its
 * fields. A missing controller or level raises no error: setters do nothing, getters return 0 or
 * false.
 */
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Animation.h"

#include "EngineCore/HighLevel/Animation/AnimBank.h"
#include "EngineCore/HighLevel/Animation/AnimClip.h"
#include "EngineCore/HighLevel/Animation/AnimController.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPIHelper.h"

namespace Quarrion::EngineCore
{

namespace
{
using Helper = AIScriptAPIHelper;
using AnimLevel = AnimController::BlendLevel;

// The animation controller of the object handle at index, or null (unknown handle, or
// an object without one).
AnimController* AnimControllerAt(lua_State* L, int index)
{
    const auto* object = static_cast<const Object*>(Helper::GetHandle(L, index, AIStack::kHandleKindObject));
    // The flag is tested before the pointer is fetched, so the controller is used only when the
    // object declares one.
    return object && (object->GetFlags() & Object::kFlagHasAnimController) ? object->GetAnimController() : nullptr;
}

// A blend level argument: the low 8 bits of the signed conversion (256 is level 0).
uint8_t AnimLevelIndexAt(lua_State* L, int index)
{
    // The cast wraps instead of clamping: 257 names level 1, and -1 becomes 255, which AnimLevelAt
    // rejects.
    return static_cast<uint8_t>(Helper::ReadSigned(L, index));
}

// The blend level named by arguments 1 and 2, or null (no controller, or a level above
// 7: nothing is read or written past the eight levels).
AnimLevel* AnimLevelAt(lua_State* L)
{
    AnimController* controller = AnimControllerAt(L, 1);
    const uint8_t level = AnimLevelIndexAt(L, 2);
    // The level is compared with kLevelCount before its address is taken, so one null test in the
    // caller covers both a bad object and a bad level.
    return controller && level < AnimController::kLevelCount ? &controller->GetBlendLevel(level) : nullptr;
}

// The clip of the controller's bank whose index is the low 8 bits of the signed
// conversion of argument 2, or null.
const AnimClip* AnimClipAt(lua_State* L)
{
    const AnimController* controller = AnimControllerAt(L, 1);
    const AnimBank* bank = controller ? controller->GetAnimBank() : nullptr;
    // Wraps like a level index: 300 reads clip 44. changeClip passes its clip index on uncut, so
    // the two agree only below 256.
    return bank ? bank->GetClip(static_cast<uint8_t>(Helper::ReadSigned(L, 2))) : nullptr;
}

// Unsigned fields go back through a 32-bit float (exact below 2^24).
int PushAnimUnsigned(lua_State* L, uint32_t value)
{
    // 16777217 is the first integer that a 32-bit float cannot hold; it comes back as 16777216.
    return Helper::PushNumber(L, static_cast<float>(value));
}

int AIScriptAPI_Animation_changeClip(lua_State* L)
{
    // The level index is not compared with kLevelCount here, as it is for the getters, so what
    // becomes of level 8 or above is decided in ChangeClip. The other setters that call a Change
    // method follow the same pattern.
    if (AnimController* controller = AnimControllerAt(L, 1))
        controller->ChangeClip(AnimLevelIndexAt(L, 2), Helper::ReadUnsigned(L, 3));
    return 0;
}

int AIScriptAPI_Animation_setPlaybackSpeed(lua_State* L)
{
    if (AnimController* controller = AnimControllerAt(L, 1))
        controller->ChangePlaybackSpeed(AnimLevelIndexAt(L, 2), Helper::ReadFloat(L, 3));
    return 0;
}

int AIScriptAPI_Animation_getPlaybackSpeed(lua_State* L)
{
    const AnimLevel* level = AnimLevelAt(L);
    // 0 is the answer for a missing level as well as for one whose speed is 0, so a script cannot
    // tell the two apart.
    return Helper::PushNumber(L, level ? level->fSpeed : 0.0f);
}

int AIScriptAPI_Animation_setPlaybackLevel(lua_State* L)
{
    // The number is handed over as given; any limit to the range of 0 to 1 is up to the
    // controller.
    if (AnimController* controller = AnimControllerAt(L, 1))
        controller->ChangePlaybackLevel(AnimLevelIndexAt(L, 2), Helper::ReadFloat(L, 3));
    return 0;
}

int AIScriptAPI_Animation_getPlaybackLevel(lua_State* L)
{
    // The playback level that scripts see is the field fWeight, not the index of the blend level.
    const AnimLevel* level = AnimLevelAt(L);
    return Helper::PushNumber(L, level ? level->fWeight : 0.0f);
}

int AIScriptAPI_Animation_setPlaybackKeyFrameBegin(lua_State* L)
{
    if (AnimController* controller = AnimControllerAt(L, 1))
        controller->ChangePlaybackKeyFrameBegin(AnimLevelIndexAt(L, 2), Helper::ReadUnsigned(L, 3));
    return 0;
}

int AIScriptAPI_Animation_getPlaybackKeyFrameBegin(lua_State* L)
{
    const AnimLevel* level = AnimLevelAt(L);
    return PushAnimUnsigned(L, level ? level->iFirstKeyFrame : 0);
}

int AIScriptAPI_Animation_setPlaybackKeyFrameEnd(lua_State* L)
{
    // Begin and end are set by separate calls, and neither is compared with the other here.
    if (AnimController* controller = AnimControllerAt(L, 1))
        controller->ChangePlaybackKeyFrameEnd(AnimLevelIndexAt(L, 2), Helper::ReadUnsigned(L, 3));
    return 0;
}

int AIScriptAPI_Animation_getPlaybackKeyFrameEnd(lua_State* L)
{
    const AnimLevel* level = AnimLevelAt(L);
    return PushAnimUnsigned(L, level ? level->iLastKeyFrame : 0);
}

int AIScriptAPI_Animation_setPlaybackMode(lua_State* L)
{
    // The low 8 bits of the signed conversion: 258 is the loop mode.
    const auto mode = static_cast<AnimController::PlaybackMode>(static_cast<uint8_t>(Helper::ReadSigned(L, 3)));
    if (AnimController* controller = AnimControllerAt(L, 1))
        controller->ChangePlaybackMode(AnimLevelIndexAt(L, 2), mode);
    return 0;
}

int AIScriptAPI_Animation_getPlaybackMode(lua_State* L)
{
    const AnimLevel* level = AnimLevelAt(L);
    // Comes back as the number that the kPlaybackMode constants hold, so a script can compare the
    // two directly.
    return PushAnimUnsigned(L, level ? level->ePlaybackMode : 0);
}

int AIScriptAPI_Animation_setPlaybackCursor(lua_State* L)
{
    // Stored as given, outside the range too; a finished level plays again.
    if (AnimLevel* level = AnimLevelAt(L))
    {
        // Writes the field directly rather than through a Change method, which is why the level
        // has to be resolved by AnimLevelAt first.
        level->fCursor = Helper::ReadFloat(L, 3);
        // The ~ works on int, so the cast brings the mask back to 8 bits; the level's other flags
        // are kept.
        level->iFlags &= static_cast<uint8_t>(~AnimController::kLevelFlagOutOfRange);
    }
    return 0;
}

int AIScriptAPI_Animation_getPlaybackCursor(lua_State* L)
{
    const AnimLevel* level = AnimLevelAt(L);
    return Helper::PushNumber(L, level ? level->fCursor : 0.0f);
}

int AIScriptAPI_Animation_matchPlaybackCursor(lua_State* L)
{
    AnimLevel* level = AnimLevelAt(L);
    AnimController* controller = AnimControllerAt(L, 1);
    const uint8_t source = AnimLevelIndexAt(L, 3);
    // A non-null level proves that the controller exists, since AnimLevelAt found it through the
    // same argument 1. That is why the controller is used below without a test of its own.
    if (!level || source >= AnimController::kLevelCount)
        return 0;
    // Only the position is copied; speed, range and mode of the two levels may still differ, so
    // the cursors can drift apart again afterwards.
    level->fCursor = controller->GetBlendLevel(source).fCursor;
    level->iFlags &= static_cast<uint8_t>(~AnimController::kLevelFlagOutOfRange);
    return 0;
}

int AIScriptAPI_Animation_setSkeletonScale(lua_State* L)
{
    if (AnimController* controller = AnimControllerAt(L, 1))
        controller->ChangeSkeletonScale(AnimLevelIndexAt(L, 2), Helper::ReadFloat(L, 3));
    return 0;
}

int AIScriptAPI_Animation_setObjectChannel(lua_State* L)
{
    // Applies to the whole controller and not to one level, hence the name in argument 2, where
    // the playback functions take a level.
    if (AnimController* controller = AnimControllerAt(L, 1))
        controller->SetObjectChannelName(String(Helper::ReadString(L, 2)));
    return 0;
}

int AIScriptAPI_Animation_getClipKeyFrameRangeMin(lua_State* L)
{
    const AnimClip* clip = AnimClipAt(L);
    // 0 also stands for a missing bank or clip, so a range of 0 to 0 may mean that there is no
    // such clip.
    return PushAnimUnsigned(L, clip ? clip->GetFirstKeyFrame() : 0);
}

int AIScriptAPI_Animation_getClipKeyFrameRangeMax(lua_State* L)
{
    const AnimClip* clip = AnimClipAt(L);
    return PushAnimUnsigned(L, clip ? clip->GetLastKeyFrame() : 0);
}

int AIScriptAPI_Animation_setPlaybackIgnoreNotAnimatedChannels(lua_State* L)
{
    if (AnimController* controller = AnimControllerAt(L, 1))
        controller->ChangePlaybackIgnoreNotAnimatedChannels(AnimLevelIndexAt(L, 2), Helper::ReadBoolean(L, 3));
    return 0;
}

int AIScriptAPI_Animation_getPlaybackIgnoreNotAnimatedChannels(lua_State* L)
{
    const AnimLevel* level = AnimLevelAt(L);
    // The && turns the masked bits into a plain true or false.
    return Helper::PushBoolean(L, level && (level->iFlags & AnimController::kLevelFlagIgnoreNotAnimatedChannels));
}

int AIScriptAPI_Animation_setPlaybackIgnoreIfCursorOutOfRange(lua_State* L)
{
    if (AnimController* controller = AnimControllerAt(L, 1))
        controller->ChangePlaybackIgnoreIfCursorOutOfRange(AnimLevelIndexAt(L, 2), Helper::ReadBoolean(L, 3));
    return 0;
}

int AIScriptAPI_Animation_getPlaybackIgnoreIfCursorOutOfRange(lua_State* L)
{
    const AnimLevel* level = AnimLevelAt(L);
    return Helper::PushBoolean(L, level && (level->iFlags & AnimController::kLevelFlagIgnoreIfCursorOutOfRange));
}
} // namespace

// Defined outside the unnamed namespace so that it can be referred to from elsewhere, while the
// functions above are reached through the table.
AIScriptAPI_Animation oAIScriptAPI_Animation;

// Each table ends with a row of zeros.
const ScriptAPIPackage::FunctionDesc AIScriptAPI_Animation::_aTheFunctions[] = {
    {"changeClip", AIScriptAPI_Animation_changeClip, "", "hObject, nBlendLayer, nClipIndex",
     "Plays a clip of the bank on a blend level from the start of its range", 0},
    {"setPlaybackSpeed", AIScriptAPI_Animation_setPlaybackSpeed, "", "hObject, nBlendLayer, nSpeed",
     "Sets the key frames per second of a blend level", 0},
    {"getPlaybackSpeed", AIScriptAPI_Animation_getPlaybackSpeed, "nSpeed", "hObject, nBlendLayer",
     "The key frames per second of a blend level", 0},
    {"setPlaybackLevel", AIScriptAPI_Animation_setPlaybackLevel, "", "hObject, nBlendLayer, nLevel",
     "Sets the blend weight of a blend level, from 0 to 1", 0},
    {"getPlaybackLevel", AIScriptAPI_Animation_getPlaybackLevel, "nLevel", "hObject, nBlendLayer",
     "The blend weight of a blend level", 0},
    {"setPlaybackKeyFrameBegin", AIScriptAPI_Animation_setPlaybackKeyFrameBegin, "",
     "hObject, nBlendLayer, nKeyFrame", "Sets the first key frame a blend level plays", 0},
    {"getPlaybackKeyFrameBegin", AIScriptAPI_Animation_getPlaybackKeyFrameBegin, "nKeyFrame",
     "hObject, nBlendLayer", "The first key frame a blend level plays", 0},
    {"setPlaybackKeyFrameEnd", AIScriptAPI_Animation_setPlaybackKeyFrameEnd, "", "hObject, nBlendLayer, nKeyFrame",
     "Sets the last key frame a blend level plays", 0},
    {"getPlaybackKeyFrameEnd", AIScriptAPI_Animation_getPlaybackKeyFrameEnd, "nKeyFrame", "hObject, nBlendLayer",
     "The last key frame a blend level plays", 0},
    {"setPlaybackMode", AIScriptAPI_Animation_setPlaybackMode, "", "hObject, nBlendLayer, kMode",
     "Sets how the cursor of a blend level travels its range", 0},
    {"getPlaybackMode", AIScriptAPI_Animation_getPlaybackMode, "kMode", "hObject, nBlendLayer",
     "How the cursor of a blend level travels its range", 0},
    {"setPlaybackCursor", AIScriptAPI_Animation_setPlaybackCursor, "", "hObject, nBlendLayer, nCursor",
     "Moves the cursor of a blend level, in key frames", 0},
    {"getPlaybackCursor", AIScriptAPI_Animation_getPlaybackCursor, "nValue", "hObject, nBlendLayer",
     "The cursor of a blend level, in key frames", 0},
    {"matchPlaybackCursor", AIScriptAPI_Animation_matchPlaybackCursor, "", "hObject, nBlendLayer, nOtherBlendLayer",
     "Gives a blend level the cursor of another", 0},
    {"setSkeletonScale", AIScriptAPI_Animation_setSkeletonScale, "", "hObject, nBlendLayer, nScale",
     "Sets the factor of the joint translations of a blend level", 0},
    {"setObjectChannel", AIScriptAPI_Animation_setObjectChannel, "", "hObject, sChannel",
     "Names the channel that moves the object itself", 0},
    {"getClipKeyFrameRangeMin", AIScriptAPI_Animation_getClipKeyFrameRangeMin, "nKeyFrame", "hObject, nClipIndex",
     "The first key frame of a clip of the bank", 0},
    {"getClipKeyFrameRangeMax", AIScriptAPI_Animation_getClipKeyFrameRangeMax, "nKeyFrame", "hObject, nClipIndex",
     "The last key frame of a clip of the bank", 0},
    {"setPlaybackIgnoreNotAnimatedChannels", AIScriptAPI_Animation_setPlaybackIgnoreNotAnimatedChannels, "",
     "hObject, nBlendLayer, bIgnore", "Sets whether joints the clip does not animate keep out of a blend level", 0},
    {"getPlaybackIgnoreNotAnimatedChannels", AIScriptAPI_Animation_getPlaybackIgnoreNotAnimatedChannels, "bIgnore",
     "hObject, nBlendLayer", "Whether joints the clip does not animate keep out of a blend level", 0},
    {"setPlaybackIgnoreIfCursorOutOfRange", AIScriptAPI_Animation_setPlaybackIgnoreIfCursorOutOfRange, "",
     "hObject, nBlendLayer, bIgnore", "Sets whether a finished blend level stops contributing", 0},
    {"getPlaybackIgnoreIfCursorOutOfRange", AIScriptAPI_Animation_getPlaybackIgnoreIfCursorOutOfRange, "bIgnore",
     "hObject, nBlendLayer", "Whether a finished blend level stops contributing", 0},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

// Each value is taken from the enumeration that setPlaybackMode casts back to, so scripts that use
// the names keep working when the enumerators are renumbered.
const ScriptAPIPackage::ConstantDesc AIScriptAPI_Animation::_aTheConstants[] = {
    {"kPlaybackModeOnce", kConstantTypeNumber, float(AnimController::kPlaybackModeOnce), nullptr, 0},
    {"kPlaybackModeOnceReversed", kConstantTypeNumber, float(AnimController::kPlaybackModeOnceReversed), nullptr, 0},
    {"kPlaybackModeLoop", kConstantTypeNumber, float(AnimController::kPlaybackModeLoop), nullptr, 0},
    {"kPlaybackModeLoopReversed", kConstantTypeNumber, float(AnimController::kPlaybackModeLoopReversed), nullptr, 0},
    {"kPlaybackModeLoopMirrored", kConstantTypeNumber, float(AnimController::kPlaybackModeLoopMirrored), nullptr, 0},
    {nullptr, 0, 0.0f, nullptr, 0},
};

// Drops the closing row: 23 rows give 22 functions. The size comes from the table itself, so a new
// row needs no change here.
uint32_t AIScriptAPI_Animation::GetFunctionsCount() const
{
    return sizeof(_aTheFunctions) / sizeof(_aTheFunctions[0]) - 1;
}

// 6 rows give 5 constants.
uint32_t AIScriptAPI_Animation::GetConstantsCount() const
{
    return sizeof(_aTheConstants) / sizeof(_aTheConstants[0]) - 1;
}

} // namespace Quarrion::EngineCore
