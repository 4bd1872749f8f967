/*
 * Lets scripts drive the sounds of an object. Each function finds the object's sound controller
 * through the handle at argument 1, reads its other arguments from fixed stack slots, calls the
 * controller and returns how many results it pushed for Lua. When no controller is found, commands
 * do nothing and queries push false, 0 or an empty string, so a bad handle raises no error here.
 * The static tables near the end bind the script names to these functions, and the two counts give
 * the rows that hold an entry.
 */
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Sound.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPIHelper.h"
#include "EngineCore/HighLevel/Sound/SoundController.h"
#include "EngineCore/LowLevel/Sound/SNDSound.h"
#include "EngineCore/LowLevel/Sound/SoundBank.h"

namespace Quarrion::EngineCore
{

namespace
{
using Helper = AIScriptAPIHelper;

// The sound controller of the object handle at argument 1, or null.
SoundController* SoundControllerArgument(lua_State* L)
{
    // The cast is unchecked, so the handle kind asked for has to stay in step with the type it
    // names.
    const auto* object = static_cast<const Object*>(Helper::GetHandle(L, 1, AIStack::kHandleKindObject));
    // A handle that yields no object and an object without a controller both reach the caller as
    // null, so one test covers both.
    return object ? object->GetSoundController() : nullptr;
}

int AIScriptAPI_Sound_play(lua_State* L)
{
    // Each read names its own stack slot, so the values do not depend on the order in which C++
    // evaluates the call's arguments.
    if (SoundController* controller = SoundControllerArgument(L))
        controller->PlaySound(Helper::ReadUnsigned(L, 2), Helper::ReadFloat(L, 3), Helper::ReadBoolean(L, 4),
                              Helper::ReadFloat(L, 5));
    // Zero results on both paths: the script cannot tell from the call whether a controller was
    // there.
    return 0;
}

int AIScriptAPI_Sound_pause(lua_State* L)
{
    if (SoundController* controller = SoundControllerArgument(L))
        controller->PauseSound(Helper::ReadUnsigned(L, 2));
    return 0;
}

int AIScriptAPI_Sound_resume(lua_State* L)
{
    if (SoundController* controller = SoundControllerArgument(L))
        controller->ResumeSound(Helper::ReadUnsigned(L, 2));
    return 0;
}

int AIScriptAPI_Sound_stop(lua_State* L)
{
    if (SoundController* controller = SoundControllerArgument(L))
        controller->StopSound(Helper::ReadUnsigned(L, 2));
    return 0;
}

int AIScriptAPI_Sound_setVolume(lua_State* L)
{
    // The volume is handed on as read; no range is applied here.
    if (SoundController* controller = SoundControllerArgument(L))
        controller->SetSoundVolume(Helper::ReadUnsigned(L, 2), Helper::ReadFloat(L, 3));
    return 0;
}

int AIScriptAPI_Sound_setPitch(lua_State* L)
{
    if (SoundController* controller = SoundControllerArgument(L))
        controller->SetSoundPitch(Helper::ReadUnsigned(L, 2), Helper::ReadFloat(L, 3));
    return 0;
}

int AIScriptAPI_Sound_isPlaying(lua_State* L)
{
    const SoundController* controller = SoundControllerArgument(L);
    // The && stops at a null controller, so the call behind it is never made on null. False
    // therefore means either that the sound does not play or that there is no controller.
    return Helper::PushBoolean(L, controller && controller->IsSoundPlaying(Helper::ReadUnsigned(L, 2)));
}

int AIScriptAPI_Sound_isPaused(lua_State* L)
{
    const SoundController* controller = SoundControllerArgument(L);
    // Same null rule as in isPlaying. A script that gets false from both functions cannot tell a
    // stopped sound from a missing controller.
    return Helper::PushBoolean(L, controller && controller->IsSoundPaused(Helper::ReadUnsigned(L, 2)));
}

int AIScriptAPI_Sound_getPlaybackProgress(lua_State* L)
{
    const SoundController* controller = SoundControllerArgument(L);
    // 0 is also the answer without a controller, so it does not prove that a sound stands at its
    // start.
    return Helper::PushNumber(L, controller ? controller->GetSoundPlaybackProgress(Helper::ReadUnsigned(L, 2)) : 0.0f);
}

int AIScriptAPI_Sound_setPlaybackProgress(lua_State* L)
{
    // The 0 to 1 range given in the function table is not enforced here; the value reaches the
    // controller unchanged.
    if (SoundController* controller = SoundControllerArgument(L))
        controller->SetSoundPlaybackProgress(Helper::ReadUnsigned(L, 2), Helper::ReadFloat(L, 3));
    return 0;
}

int AIScriptAPI_Sound_getName(lua_State* L)
{
    const SoundController* controller = SoundControllerArgument(L);
    // Controller, bank, sound and name can each be null. Every step passes null on to the next, so
    // a single fallback at the end serves all four cases.
    const SoundBank* bank = controller ? controller->GetSoundBank() : nullptr;
    const SNDSound* sound = bank ? bank->GetSound(Helper::ReadUnsigned(L, 2)) : nullptr;
    const char* name = sound ? sound->GetName().GetBuffer() : nullptr;
    return Helper::PushString(L, name ? name : "");
}

int AIScriptAPI_Sound_enableSpatialization(lua_State* L)
{
    // The flag is argument 2 because there is no sound index: this function and the two setters
    // below act on the controller as a whole. What scripts call spatialization is the controller's
    // distance attenuation.
    if (SoundController* controller = SoundControllerArgument(L))
        controller->EnableDistanceAttenuation(Helper::ReadBoolean(L, 2));
    return 0;
}

int AIScriptAPI_Sound_setSpatializationRolloffFactor(lua_State* L)
{
    if (SoundController* controller = SoundControllerArgument(L))
        controller->SetAttenuationRolloffFactor(Helper::ReadFloat(L, 2));
    return 0;
}

int AIScriptAPI_Sound_setSpatializationReferenceDistance(lua_State* L)
{
    if (SoundController* controller = SoundControllerArgument(L))
        controller->SetAttenuationReferenceDistance(Helper::ReadFloat(L, 2));
    return 0;
}

// The older form of play: full volume, once, priority 1.
int AIScriptAPI_Sound_playSound(lua_State* L)
{
    // A script's playSound(h, 3) reaches the controller with the same values as play(h, 3, 1,
    // false, 1).
    if (SoundController* controller = SoundControllerArgument(L))
        controller->PlaySound(Helper::ReadUnsigned(L, 2), 1.0f, false, 1.0f);
    return 0;
}
} // namespace

AIScriptAPI_Sound oAIScriptAPI_Sound;

// Each table ends with a row of zeros.
const ScriptAPIPackage::FunctionDesc AIScriptAPI_Sound::_aTheFunctions[] = {
    {"play", AIScriptAPI_Sound_play, "", "hObject, nSoundIndex, nVolume, bLoop, nPriority",
     "Plays a sound of the object's sound bank, or resumes it when it is paused", 0},
    {"pause", AIScriptAPI_Sound_pause, "", "hObject, nSoundIndex", "Pauses a sound", 0},
    {"resume", AIScriptAPI_Sound_resume, "", "hObject, nSoundIndex", "Resumes a paused sound", 0},
    {"stop", AIScriptAPI_Sound_stop, "", "hObject, nSoundIndex", "Stops a sound", 0},
    {"setVolume", AIScriptAPI_Sound_setVolume, "", "hObject, nSoundIndex, nVolume", "Sets the volume of a sound", 0},
    {"setPitch", AIScriptAPI_Sound_setPitch, "", "hObject, nSoundIndex, nPitch", "Sets the pitch of a sound", 0},
    {"isPlaying", AIScriptAPI_Sound_isPlaying, "bPlaying", "hObject, nSoundIndex", "Tells whether a sound plays",
     0},
    {"isPaused", AIScriptAPI_Sound_isPaused, "bPaused", "hObject, nSoundIndex", "Tells whether a sound is paused",
     0},
    {"getPlaybackProgress", AIScriptAPI_Sound_getPlaybackProgress, "nValue", "hObject, nSoundIndex",
     "How far a sound has played, from 0 to 1", 0},
    {"setPlaybackProgress", AIScriptAPI_Sound_setPlaybackProgress, "", "hObject, nSoundIndex, nValue",
     "Moves the playback position of a sound, from 0 to 1", 0},
    {"getName", AIScriptAPI_Sound_getName, "sName", "hObject, nSoundIndex",
     "The resource name of a sound of the object's sound bank", 0},
    {"enableSpatialization", AIScriptAPI_Sound_enableSpatialization, "", "hObject, bEnable",
     "Places the object's sounds at the object, fading with distance", 0},
    {"setSpatializationRolloffFactor", AIScriptAPI_Sound_setSpatializationRolloffFactor, "", "hObject, nFactor",
     "How fast the object's sounds fade with distance", 0},
    {"setSpatializationReferenceDistance", AIScriptAPI_Sound_setSpatializationReferenceDistance, "",
     "hObject, nDistance", "The distance below which the object's sounds do not fade", 0},
    {"playSound", AIScriptAPI_Sound_playSound, "", "hObject, nSoundIndex", "Deprecated...",
     kFunctionFlagHidden},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

// The package has no constants. The closing row stays because standard C++ allows no empty array,
// and the count below relies on it.
const ScriptAPIPackage::ConstantDesc AIScriptAPI_Sound::_aTheConstants[] = {
    {nullptr, 0, 0.0f, nullptr, 0},
};

uint32_t AIScriptAPI_Sound::GetFunctionsCount() const
{
    // Leaves out the closing row: 16 rows give 15 functions, the hidden playSound among them. If
    // that row were removed, the last real function would drop out of the count. The definition
    // has to follow the table, as sizeof needs its bound.
    return sizeof(_aTheFunctions) / sizeof(_aTheFunctions[0]) - 1;
}

uint32_t AIScriptAPI_Sound::GetConstantsCount() const
{
    // One row less the closing one gives 0.
    return sizeof(_aTheConstants) / sizeof(_aTheConstants[0]) - 1;
}

} // namespace Quarrion::EngineCore
