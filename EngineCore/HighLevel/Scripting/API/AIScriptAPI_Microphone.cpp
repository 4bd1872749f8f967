/*
 * Binds script functions for sound capture, its spectrum, recording and diffusion to the engine.
 * Each one reads its arguments from the Lua stack, calls the engine, and returns how many results
 * it pushed. Capture, spectrum and recording work on the sound device, while the list of users who
 * hear the voice belongs to the current player, so one can be there without the other. Both are
 * looked up anew on each call, and a missing one gives false, 0, nil or no effect instead of a
 * script error. The tables at the end tie the script names to these functions.
 */
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Microphone.h"

#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPIHelper.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

namespace
{
using Helper = AIScriptAPIHelper;

// Can give null, so each caller tests the pointer before using it. It is fetched per call and not
// kept, so no binding holds on to an old device.
SNDDevice* MicrophoneDevice()
{
    return Kernel::GetInstance()->GetSNDDevice();
}

// The current user of the current game, or null.
GamePlayer* MicrophoneUser()
{
    // Both steps can come up empty: without a game there is no player to ask for, and GetPlayer's
    // answer is passed on unchecked, so callers must test the result.
    Game* game = Kernel::GetInstance()->GetCurrentGame();
    return game ? game->GetPlayer(game->GetCurrentPlayerID()) : nullptr;
}

// A spectrum width a power of two: kept when it is one (1 included), else the nearer
// of the powers of two around it, the smaller on a tie; 0 gives 2. In 64 bits, since
// the power above a number past 2^31 has no 32-bit value.
uint64_t PowerOfTwoSpectrumWidth(uint32_t width)
{
    // Zero needs its own case, since it would pass the bit test below and come back as 0.
    if (width == 0)
        return 2;
    // Subtracting 1 flips the lowest set bit and the zeros under it, so the AND is 0 only when a
    // single bit was set: 64 & 63 is 0, but 96 & 95 is 64.
    if ((width & (width - 1)) == 0)
        return width;
    uint64_t below = 1;
    // Stops at the largest power of two below width, which is not a power itself here, so below <
    // width < above holds afterwards. For 100 the loop ends at 64, and above is 128.
    while (below * 2 < width)
        below *= 2;
    const uint64_t above = below * 2;
    // 100 is 36 from 64 and 28 from 128, so it gives 128; 96 is 32 from both, and the <= settles
    // the tie on 64.
    return width - below <= above - width ? below : above;
}

int AIScriptAPI_Microphone_setRate(lua_State* L)
{
    // Only a device that can capture takes a rate.
    SNDDevice* device = MicrophoneDevice();
    if (device && device->GetCaps().bAudioCaptureSupported)
        device->SetAudioCaptureFrequency(Helper::ReadUnsigned(L, 1));
    // The return value is the number of results left on the Lua stack, so 0 gives the script
    // nothing back.
    return 0;
}

int AIScriptAPI_Microphone_enable(lua_State* L)
{
    SNDDevice* device = MicrophoneDevice();
    // A missing device ends the test before the argument is read and gives false; otherwise the
    // script gets the device's own answer.
    return Helper::PushBoolean(L, device && device->EnableAudioCapture(Helper::ReadBoolean(L, 1)));
}

int AIScriptAPI_Microphone_getActivityLevel(lua_State* L)
{
    const SNDDevice* device = MicrophoneDevice();
    // Without a device the script reads silence, 0, and cannot tell it from a quiet microphone.
    return Helper::PushNumber(L, device ? device->GetAudioCaptureActivityLevel() : 0.0f);
}

int AIScriptAPI_Microphone_enableSpectrumAnalyzer(lua_State* L)
{
    SNDDevice* device = MicrophoneDevice();
    // Must have succeeded before getSpectrumLevels returns anything, because that function checks
    // that the analyzer is on.
    return Helper::PushBoolean(L, device && device->EnableAudioCaptureSpectrumAnalyzer(Helper::ReadBoolean(L, 1)));
}

int AIScriptAPI_Microphone_setSpectrumWidth(lua_State* L)
{
    if (SNDDevice* device = MicrophoneDevice())
    {
        // Widths above 3 * 2^30 round up to 2^32, which a plain cast to 32 bits would turn into 0.
        // The test below passes UINT32_MAX instead, so a huge request stays huge until the device
        // limits it.
        const uint64_t width = PowerOfTwoSpectrumWidth(Helper::ReadUnsigned(L, 1));
        // The device keeps at most 256 levels.
        device->SetAudioCaptureSpectrumLevelCount(width < UINT32_MAX ? static_cast<uint32_t>(width) : UINT32_MAX);
    }
    return 0;
}

int AIScriptAPI_Microphone_getSpectrumWidth(lua_State* L)
{
    const SNDDevice* device = MicrophoneDevice();
    // Reports the count the device holds, not the one the script asked for: after a request for
    // 100 it is not 100, as the setter rounds first.
    return Helper::PushUnsigned(L, device ? device->GetAudioCaptureSpectrumLevelCount() : 0);
}

// Appends one number per spectrum level to the script's table and leaves the entries already there
// alone. A script that polls with the same table must empty it between calls, or it keeps growing.
int AIScriptAPI_Microphone_getSpectrumLevels(lua_State* L)
{
    const SNDDevice* device = MicrophoneDevice();
    auto* table = static_cast<AIVariable::Table*>(Helper::GetHandle(L, 1, AIStack::kHandleKindTable));
    // All three conditions are checked before the table is touched, so a false from here leaves it
    // as it was.
    if (!device || !device->IsAudioCaptureSpectrumAnalyzerEnabled() || !table)
        return Helper::PushBoolean(L, false);
    const uint32_t count = device->GetAudioCaptureSpectrumLevelCount();
    const uint32_t first = table->AddEmpty(count, true);
    // With no levels there is nothing to add, so the index returned is ignored and the call still
    // succeeds.
    if (count && first == AIVariable::Table::kInvalidIndex)
        return Helper::PushBoolean(L, false);
    // The new entries are consecutive from first: with 3 entries before and 4 levels, indices 3 to
    // 6 are filled.
    for (uint32_t i = 0; i < count; ++i)
        (*table)[first + i].SetNumberValue(device->GetAudioCaptureSpectrumLevelAt(i));
    return Helper::PushBoolean(L, true);
}

int AIScriptAPI_Microphone_setRecordingQuality(lua_State* L)
{
    // The number is handed on as read, with no clamping on this side.
    if (SNDDevice* device = MicrophoneDevice())
        device->SetRecordingQuality(Helper::ReadFloat(L, 1));
    return 0;
}

int AIScriptAPI_Microphone_startRecordingAsMusic(lua_State* L)
{
    SNDDevice* device = MicrophoneDevice();
    // False covers both a missing device and a device that did not start the recording.
    return Helper::PushBoolean(L, device && device->StartRecordingAsMusic(String(Helper::ReadString(L, 1))));
}

int AIScriptAPI_Microphone_stopRecording(lua_State*)
{
    // Also serves stopDiffusion, so either script function ends whichever kind of recording is
    // running.
    if (SNDDevice* device = MicrophoneDevice())
        device->StopRecording();
    return 0;
}

int AIScriptAPI_Microphone_startDiffusion(lua_State* L)
{
    SNDDevice* device = MicrophoneDevice();
    // Takes no list of users: who hears the stream is kept with the current player and edited by
    // the functions below.
    return Helper::PushBoolean(L, device && device->StartRecordingAsStream());
}

// Diffusion ends as any recording does.
int AIScriptAPI_Microphone_stopDiffusion(lua_State* L)
{
    return AIScriptAPI_Microphone_stopRecording(L);
}

int AIScriptAPI_Microphone_addUserToDiffusionList(lua_State* L)
{
    GamePlayer* user = MicrophoneUser();
    // Needs a current player but no sound device, so the list can be filled before diffusion
    // starts.
    return Helper::PushBoolean(L, user && user->AddUserToSoundDiffusionList(Helper::ReadUnsigned(L, 1)));
}

int AIScriptAPI_Microphone_removeUserFromDiffusionList(lua_State* L)
{
    if (GamePlayer* user = MicrophoneUser())
        user->RemoveUserFromSoundDiffusionList(Helper::ReadUnsigned(L, 1));
    return 0;
}

int AIScriptAPI_Microphone_isUserInDiffusionList(lua_State* L)
{
    const GamePlayer* user = MicrophoneUser();
    const uint32_t userID = Helper::ReadUnsigned(L, 1);
    bool listed = false;
    // A linear search over the whole list, with no early exit; without a player the answer stays
    // false.
    if (user)
        for (uint32_t id : user->GetSoundDiffusionUserIDs())
            listed = listed || id == userID;
    return Helper::PushBoolean(L, listed);
}

int AIScriptAPI_Microphone_emptyDiffusionList(lua_State*)
{
    if (GamePlayer* user = MicrophoneUser())
        user->EmptySoundDiffusionList();
    return 0;
}

int AIScriptAPI_Microphone_getDiffusionListUserCount(lua_State* L)
{
    const GamePlayer* user = MicrophoneUser();
    return Helper::PushUnsigned(L, user ? user->GetSoundDiffusionUserIDs().GetCount() : 0);
}

int AIScriptAPI_Microphone_getDiffusionListUserIDAt(lua_State* L)
{
    const GamePlayer* user = MicrophoneUser();
    const uint32_t index = Helper::ReadUnsigned(L, 1);
    // Indices start at 0: with 3 users, 0 to 2 give an ID and 3 gives nil. The test for a player
    // has to come first, as the count is read through it.
    if (!user || index >= user->GetSoundDiffusionUserIDs().GetCount())
        return Helper::PushNil(L);
    return Helper::PushUnsigned(L, user->GetSoundDiffusionUserIDs()[index]);
}
} // namespace

// The bound functions are free functions and keep no state in this object; what it offers is the
// two tables and their sizes.
AIScriptAPI_Microphone oAIScriptAPI_Microphone;

// Each table ends with a row of zeros.
const ScriptAPIPackage::FunctionDesc AIScriptAPI_Microphone::_aTheFunctions[] = {
    {"setRate", AIScriptAPI_Microphone_setRate, "", "nRate", "Sets the capture rate in Hz", 0},
    {"enable", AIScriptAPI_Microphone_enable, "bOK", "bEnable", "Starts or stops capturing the microphone", 0},
    {"getActivityLevel", AIScriptAPI_Microphone_getActivityLevel, "nLevel", "",
     "How loud the last captured sound was, from 0 to 1", 0},
    {"enableSpectrumAnalyzer", AIScriptAPI_Microphone_enableSpectrumAnalyzer, "bOK", "bEnable",
     "Starts or stops the spectrum analysis of the captured sound", 0},
    {"setSpectrumWidth", AIScriptAPI_Microphone_setSpectrumWidth, "", "nWidth",
     "Sets the number of spectrum levels, a power of two up to 256", 0},
    {"getSpectrumWidth", AIScriptAPI_Microphone_getSpectrumWidth, "nWidth", "", "The number of spectrum levels", 0},
    {"getSpectrumLevels", AIScriptAPI_Microphone_getSpectrumLevels, "bOK", "tSpectrum",
     "Appends the spectrum levels to a table", 0},
    {"setRecordingQuality", AIScriptAPI_Microphone_setRecordingQuality, "", "nQuality",
     "Sets the quality of recordings, from 0 to 1", 0},
    {"startRecordingAsMusic", AIScriptAPI_Microphone_startRecordingAsMusic, "bOK", "sMusicName",
     "Records the microphone into a music stored in the cache", 0},
    {"stopRecording", AIScriptAPI_Microphone_stopRecording, "", "", "Stops recording", 0},
    {"startDiffusion", AIScriptAPI_Microphone_startDiffusion, "bOK", "",
     "Sends the microphone to the users of the diffusion list", 0},
    {"stopDiffusion", AIScriptAPI_Microphone_stopDiffusion, "", "", "Stops sending the microphone", 0},
    {"addUserToDiffusionList", AIScriptAPI_Microphone_addUserToDiffusionList, "bOK", "nUserID",
     "Adds a user to those who hear the current user", 0},
    {"removeUserFromDiffusionList", AIScriptAPI_Microphone_removeUserFromDiffusionList, "", "nUserID",
     "Removes a user from those who hear the current user", 0},
    {"isUserInDiffusionList", AIScriptAPI_Microphone_isUserInDiffusionList, "bYes", "nUserID",
     "Tells whether a user hears the current user", 0},
    {"emptyDiffusionList", AIScriptAPI_Microphone_emptyDiffusionList, "", "",
     "Removes every user from those who hear the current user", 0},
    {"getDiffusionListUserCount", AIScriptAPI_Microphone_getDiffusionListUserCount, "nCount", "",
     "The number of users who hear the current user", 0},
    {"getDiffusionListUserIDAt", AIScriptAPI_Microphone_getDiffusionListUserIDAt, "nUserID", "nIndex",
     "The ID of a user who hears the current user, in the order of addition", 0},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

// Holds the closing row alone, as this package has no constants.
const ScriptAPIPackage::ConstantDesc AIScriptAPI_Microphone::_aTheConstants[] = {
    {nullptr, 0, 0.0f, nullptr, 0},
};

// The closing row is not counted: 19 rows give 18 functions. The size comes from the array itself,
// so a new row needs no change here.
uint32_t AIScriptAPI_Microphone::GetFunctionsCount() const
{
    return sizeof(_aTheFunctions) / sizeof(_aTheFunctions[0]) - 1;
}

// One row less the closing one gives 0.
uint32_t AIScriptAPI_Microphone::GetConstantsCount() const
{
    return sizeof(_aTheConstants) / sizeof(_aTheConstants[0]) - 1;
}

} // namespace Quarrion::EngineCore
