/*
 * Binds script functions that choose, fade and follow the music of a scene. Each one turns the
 * scene handle in its first argument into that scene's sound manager and passes the request on;
 * without a manager it does nothing, or returns 0 or false. Music is never started directly: a
 * next music and a fade time are given to the manager, and stopping is the same request with no
 * music. Musics come either from the scene by index or, for the additional one, from the resource
 * factory by name.
 */
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Music.h"

#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneSoundManager.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPIHelper.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Sound/SNDMusic.h"

namespace Quarrion::EngineCore
{

namespace
{
using Helper = AIScriptAPIHelper;

// Lengths below this count as no music for the progress.
constexpr float kShortestMusicLength = 1e-6f;

// The sound manager of the scene handle at argument 1, or null.
SceneSoundManager* SoundManagerArgument(lua_State* L)
{
    // The handle is resolved on each call, so a script that passes an unknown scene gets the null
    // path of every function below.
    const auto* scene = static_cast<const Scene*>(Helper::GetHandle(L, 1, AIStack::kHandleKindScene));
    return scene ? scene->GetSoundManager() : nullptr;
}

int AIScriptAPI_Music_play(lua_State* L)
{
    // The index is not checked here; one past the scene's musics goes to the manager as it is and
    // fades the music out.
    if (SceneSoundManager* sounds = SoundManagerArgument(L))
        sounds->SetNextMusic(Helper::ReadUnsigned(L, 2), Helper::ReadFloat(L, 3));
    return 0;
}

int AIScriptAPI_Music_pause(lua_State* L)
{
    if (SoundManagerArgument(L))
        Log::Warning(kLogCategoryScripting, "music.pause : not yet implemented");
    return 0;
}

int AIScriptAPI_Music_stop(lua_State* L)
{
    // The fade time is argument 2 here, not 3 as in play, because there is no index before it.
    if (SceneSoundManager* sounds = SoundManagerArgument(L))
        sounds->SetNextMusic(SceneSoundManager::kNoMusic, Helper::ReadFloat(L, 2));
    return 0;
}

int AIScriptAPI_Music_setVolume(lua_State* L)
{
    // Argument 2 is the volume to reach and argument 3 the time to get there, both handed on as
    // read.
    if (SceneSoundManager* sounds = SoundManagerArgument(L))
        sounds->SetMusicVolume(Helper::ReadFloat(L, 2), Helper::ReadFloat(L, 3));
    return 0;
}

int AIScriptAPI_Music_getPlaybackProgress(lua_State* L)
{
    const SceneSoundManager* sounds = SoundManagerArgument(L);
    const float length = sounds ? sounds->GetCurrentMusicLength() : 0.0f;
    // Written as a negated >= so that a NaN length also ends here. A missing manager has length 0
    // and ends here too, which is why sounds can be used below without another test.
    if (!(length >= kShortestMusicLength))
        return Helper::PushNumber(L, 0.0f);
    const float progress = sounds->GetCurrentMusicPlaybackCursor() / length;
    // Keeps the result within 0 to 1: a cursor of 30 in a length of 120 gives 0.25, and one of 121
    // gives 1. A NaN fails the first comparison and gives 0.
    return Helper::PushNumber(L, progress > 0.0f ? (progress < 1.0f ? progress : 1.0f) : 0.0f);
}

// Looks the music up by name before asking for the fade, so a name that is not found returns false
// and leaves what is playing alone.
int AIScriptAPI_Music_playAdditional(lua_State* L)
{
    SceneSoundManager* sounds = SoundManagerArgument(L);
    if (!sounds)
        return Helper::PushBoolean(L, false);
    const char* name = Helper::ReadString(L, 2);
    const float fadeTime = Helper::ReadFloat(L, 3);
    // An empty name means no music, not a failed lookup: the manager gets null, fades out over the
    // same time, and the script gets true.
    if (!*name)
    {
        sounds->SetNextMusicAdditional(nullptr, fadeTime);
        return Helper::PushBoolean(L, true);
    }
    ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory();
    // The cast further down relies on the type asked for here. A missing factory is handled like
    // an unknown name.
    Resource* music = factory ? factory->GetResource(Resource::kTypeMusic, String(name)) : nullptr;
    if (!music)
        return Helper::PushBoolean(L, false);
    // The manager takes a reference of its own.
    sounds->SetNextMusicAdditional(static_cast<SNDMusic*>(music), fadeTime);
    // Gives back the reference obtained from GetResource. It must come after the manager has taken
    // its own, or the music could be freed before it is handed over.
    music->Release();
    return Helper::PushBoolean(L, true);
}

// The music has no spectrum: these rows are kept for older scripts.
int AIScriptAPI_Music_enableSpectrumAnalyzer(lua_State* L)
{
    if (SceneSoundManager* sounds = SoundManagerArgument(L))
        sounds->EnableMusicSpectrumAnalyzer(Helper::ReadBoolean(L, 2));
    return 0;
}

int AIScriptAPI_Music_getSpectrumLevel(lua_State* L)
{
    const SceneSoundManager* sounds = SoundManagerArgument(L);
    // The argument is read only when there is a manager; otherwise the script gets 0.
    return Helper::PushNumber(L, sounds ? sounds->GetMusicSpectrumAnalyzerValue(Helper::ReadUnsigned(L, 2)) : 0.0f);
}
} // namespace

// Holds no state used by the functions above, which reach everything through the scene handle.
AIScriptAPI_Music oAIScriptAPI_Music;

// Each table ends with a row of zeros.
const ScriptAPIPackage::FunctionDesc AIScriptAPI_Music::_aTheFunctions[] = {
    {"play", AIScriptAPI_Music_play, "", "hScene, nMusicIndex, nFadeTime",
     "Cross-fades to a music of the scene; an index past its musics fades the music out", 0},
    {"pause", AIScriptAPI_Music_pause, "", "hScene, nFadeTime", "", kFunctionFlagHidden},
    {"stop", AIScriptAPI_Music_stop, "", "hScene, nFadeTime", "Fades the music of the scene out", 0},
    {"setVolume", AIScriptAPI_Music_setVolume, "", "hScene, nVolume, nFadeTime",
     "Brings the music volume to a value over a time", 0},
    {"getPlaybackProgress", AIScriptAPI_Music_getPlaybackProgress, "nValue", "hScene",
     "How far the current music has played, from 0 to 1", 0},
    {"playAdditional", AIScriptAPI_Music_playAdditional, "bOK", "hScene, nMusicName, nFadeTime",
     "Cross-fades to a music given by name; an empty name fades the music out", 0},
    {"enableSpectrumAnalyzer", AIScriptAPI_Music_enableSpectrumAnalyzer, "", "hScene, bEnable", "",
     kFunctionFlagHidden},
    {"getSpectrumLevel", AIScriptAPI_Music_getSpectrumLevel, "nValue", "hScene, nFrequency", "",
     kFunctionFlagHidden},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

// No constants, so the closing row stands alone.
const ScriptAPIPackage::ConstantDesc AIScriptAPI_Music::_aTheConstants[] = {
    {nullptr, 0, 0.0f, nullptr, 0},
};

// Leaves out the closing row: 9 rows give 8 functions, the hidden ones included.
uint32_t AIScriptAPI_Music::GetFunctionsCount() const
{
    return sizeof(_aTheFunctions) / sizeof(_aTheFunctions[0]) - 1;
}

// Gives 0, as the closing row is the only one.
uint32_t AIScriptAPI_Music::GetConstantsCount() const
{
    return sizeof(_aTheConstants) / sizeof(_aTheConstants[0]) - 1;
}

} // namespace Quarrion::EngineCore
