#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_HUD_Media.h"

#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPIHelper.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_HUDSupport.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_HUD_Widgets.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Movie/MOVPlayer.h"

namespace Quarrion::EngineCore
{

namespace
{
using Helper = AIScriptAPIHelper;
using HUD = AIScriptAPI_HUDSupport;

// Progress (0 to 1) to script units, and seconds to milliseconds.
constexpr float kHUDMovieProgressScale = 255.0f;
constexpr float kHUDMovieMilliseconds = 1000.0f;

// The clip of the movie component at index 1, or null (another type, no clip).
MOVMovie* GetHUDMovieClip(lua_State* L)
{
    const HUDElement* element = HUD::GetComponent(L, 1);
    return element && element->eType == HUDElement::kComponentTypeMovie ? element->pMovie : nullptr;
}

// Replaces the clip of the component at index 1 (any type) by the movie that open
// finds for the name at index 2; the old clip goes first, so a name that finds
// nothing leaves the component without one.
template <typename Opener> int SetHUDMovieClip(lua_State* L, Opener open)
{
    HUDElement* element = HUD::GetComponent(L, 1);
    if (!element)
        return Helper::PushBoolean(L, false);
    element->MovieSetClip(nullptr);
    MOVPlayer* player = Kernel::GetInstance()->GetMOVPlayer();
    MOVMovie* movie = player ? (player->*open)(String(Helper::ReadString(L, 2))) : nullptr;
    if (!movie)
        return Helper::PushBoolean(L, false);
    // The component takes a reference of its own.
    element->MovieSetClip(movie);
    movie->Release();
    return Helper::PushBoolean(L, true);
}

template <typename Getter> int PushHUDMovieValue(lua_State* L, Getter get, float scale)
{
    const MOVMovie* movie = GetHUDMovieClip(L);
    return Helper::PushNumber(L, movie ? (movie->*get)() * scale : 0.0f);
}

template <typename Change> int ChangeHUDMovie(lua_State* L, Change change)
{
    if (MOVMovie* movie = GetHUDMovieClip(L))
        change(*movie);
    return 0;
}
// Gives the component at index 1 (any type) the map of that resource type named at
// index 2; a name that finds none keeps the component's map.
template <typename Map> int SetHUDComponentMap(lua_State* L, Resource::Type type, void (HUDElement::*set)(Map*))
{
    HUDElement* element = HUD::GetComponent(L, 1);
    if (!element)
        return 0;
    HUDWidgetResource map(type, Helper::ReadString(L, 2));
    if (map.Get())
        (element->*set)(static_cast<Map*>(map.Get()));
    return 0;
}
} // namespace

int AIScriptAPI_HUD_setMovieClip(lua_State* L)
{
    return SetHUDMovieClip(L, &MOVPlayer::OpenMovie);
}

int AIScriptAPI_HUD_setMovieExternalClip(lua_State* L)
{
    return SetHUDMovieClip(L, &MOVPlayer::OpenExternalMovie);
}

// Kept for older scripts: nothing runs when a movie stops, so the action is not kept.
int AIScriptAPI_HUD_setMovieOnStopAction(lua_State* L)
{
    const HUDElement* element = HUD::GetComponent(L, 1);
    Helper::ReadString(L, 2);
    return Helper::PushBoolean(L, element && element->eType == HUDElement::kComponentTypeMovie);
}

int AIScriptAPI_HUD_getMovieBufferingProgress(lua_State* L)
{
    return PushHUDMovieValue(L, &MOVMovie::GetBufferringProgress, kHUDMovieProgressScale);
}

int AIScriptAPI_HUD_getMoviePlaybackProgress(lua_State* L)
{
    return PushHUDMovieValue(L, &MOVMovie::GetPlaybackProgress, kHUDMovieProgressScale);
}

int AIScriptAPI_HUD_getMoviePlaybackCursor(lua_State* L)
{
    return PushHUDMovieValue(L, &MOVMovie::GetPlaybackCursorInSeconds, kHUDMovieMilliseconds);
}

// The tolerance rides in the key's alpha byte; a negative one (as a signed 16-bit
// value) switches the key off.
int AIScriptAPI_HUD_setMovieTransparentColor(lua_State* L)
{
    return ChangeHUDMovie(L, [L](MOVMovie& movie) {
        const auto tolerance = static_cast<int16_t>(Helper::ReadSigned(L, 5));
        if (tolerance < 0)
        {
            movie.DisableTransparentColorKey();
            return;
        }
        const uint32_t key = uint32_t{HUD::ReadLowByte(L, 2)} << 24 | uint32_t{HUD::ReadLowByte(L, 3)} << 16 |
                             uint32_t{HUD::ReadLowByte(L, 4)} << 8 | (static_cast<uint32_t>(tolerance) & 0xFF);
        movie.EnableTransparentColorKey(GFXColor(key));
    });
}

int AIScriptAPI_HUD_playMovie(lua_State* L)
{
    return ChangeHUDMovie(L, [](MOVMovie& movie) { movie.Play(); });
}

int AIScriptAPI_HUD_pauseMovie(lua_State* L)
{
    return ChangeHUDMovie(L, [](MOVMovie& movie) { movie.Pause(); });
}

// The stop takes effect at the clip's next frame update, on the main thread.
int AIScriptAPI_HUD_stopMovie(lua_State* L)
{
    return ChangeHUDMovie(L, [](MOVMovie& movie) { movie.Stop(); });
}

int AIScriptAPI_HUD_setRenderMap(lua_State* L)
{
    return SetHUDComponentMap(L, Resource::kTypeRenderMap, &HUDElement::RenderMapSetRenderMap);
}

int AIScriptAPI_HUD_setPixelMap(lua_State* L)
{
    return SetHUDComponentMap(L, Resource::kTypePixelMap, &HUDElement::PixelMapSetPixelMap);
}

// The handle holds no reference: it stops resolving once the component lets the map go.
int AIScriptAPI_HUD_getPixelMap(lua_State* L)
{
    const HUDElement* element = HUD::GetComponent(L, 1);
    return element && element->pPixelMap ? Helper::PushHandle(L, AIStack::kHandleKindPixelMap, element->pPixelMap)
                                         : Helper::PushNil(L);
}

} // namespace Quarrion::EngineCore
