/*
 * Gives Lua scripts access to settings held by a whole HUD tree instead of a single component:
 * default text style, sound bank, sounds and cursor. The default-style and sound-bank calls act on
 * the current user's tree, while the sound and cursor calls pick the tree of the user given at
 * index 1. The tree is looked up again on each call, and without one a setter changes nothing.
 * Volumes, progress and cursor positions are converted between script and engine ranges on the
 * way.
 */
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_HUD_Sounds.h"

#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPIHelper.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_HUDSupport.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_HUD_Widgets.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Sound/SoundBank.h"

extern "C" {
#include <lua.h>
}

namespace Quarrion::EngineCore
{

namespace
{
using Helper = AIScriptAPIHelper;
using HUD = AIScriptAPI_HUDSupport;

// A HUD volume given 0..255, as the sound device takes it: 0..1.
float ReadHUDSoundVolume(lua_State* L, int index)
{
    const float volume = Helper::ReadFloat(L, index) * (1.0f / 255.0f);
    // The negated test also catches NaN, which fails every comparison, so it becomes silence
    // instead of reaching the sound device.
    if (!(volume > 0.0f))
        return 0.0f;
    // Caps at full volume: 51 gives 0.2, and 300 gives 1.
    return volume < 1.0f ? volume : 1.0f;
}

// Cursor positions: percent of the screen (0..100) against the screen space of the
// tree (-1..1, y up).
float HUDCursorPercentToScreen(float percent)
{
    return percent * 0.02f - 1.0f;
}

// Undoes the conversion above: -1 gives 0, 0 gives 50 and 0.5 gives 75.
float HUDCursorScreenToPercent(float screen)
{
    return screen * 50.0f + 50.0f;
}
} // namespace

// ---- Default text style and sound bank: the current user's tree.

int AIScriptAPI_HUD_setDefaultFont(lua_State* L)
{
    HUDTree* tree = HUD::GetCurrentUserTree();
    if (!tree)
        return 0;
    // The name sits at index 2; index 1 is not read. A name that finds no font leaves the current
    // default in place.
    HUDWidgetResource font(Resource::kTypeFont, Helper::ReadString(L, 2));
    if (font.Get())
        tree->SetDefaultFont(static_cast<GFXFont*>(font.Get()));
    return 0;
}

int AIScriptAPI_HUD_setDefaultTextShadowColor(lua_State* L)
{
    if (HUDTree* tree = HUD::GetCurrentUserTree())
        tree->SetDefaultTextShadowColor(GFXColor(HUD::ReadPackedColor(L, 2)));
    // True is returned even when there is no current user tree and the colour went nowhere.
    return Helper::PushBoolean(L, true);
}

int AIScriptAPI_HUD_setSoundBank(lua_State* L)
{
    HUDTree* tree = HUD::GetCurrentUserTree();
    if (!tree)
        return 0;
    // As with the default font, a name that finds no bank keeps the one in use.
    HUDWidgetResource bank(Resource::kTypeSoundBank, Helper::ReadString(L, 2));
    if (bank.Get())
        tree->SetSoundBank(static_cast<SoundBank*>(bank.Get()));
    return 0;
}

// ---- HUD sounds: the tree of a local user.

int AIScriptAPI_HUD_playSound(lua_State* L)
{
    if (HUDTree* tree = HUD::GetUserTree(L, 1))
        tree->PlaySound(Helper::ReadUnsigned(L, 2), ReadHUDSoundVolume(L, 3), Helper::ReadBoolean(L, 4));
    return 0;
}

int AIScriptAPI_HUD_pauseSound(lua_State* L)
{
    if (HUDTree* tree = HUD::GetUserTree(L, 1))
        tree->PauseSound(Helper::ReadUnsigned(L, 2));
    return 0;
}

int AIScriptAPI_HUD_resumeSound(lua_State* L)
{
    if (HUDTree* tree = HUD::GetUserTree(L, 1))
        tree->ResumeSound(Helper::ReadUnsigned(L, 2));
    return 0;
}

int AIScriptAPI_HUD_stopSound(lua_State* L)
{
    if (HUDTree* tree = HUD::GetUserTree(L, 1))
        tree->StopSound(Helper::ReadUnsigned(L, 2));
    return 0;
}

int AIScriptAPI_HUD_setSoundVolume(lua_State* L)
{
    if (HUDTree* tree = HUD::GetUserTree(L, 1))
        tree->SetSoundVolume(Helper::ReadUnsigned(L, 2), ReadHUDSoundVolume(L, 3));
    return 0;
}

// Progress is scaled by 255, so halfway reads as 127.5. An unknown user gives 0, the same as a
// sound at its start.
int AIScriptAPI_HUD_getSoundPlaybackProgress(lua_State* L)
{
    const HUDTree* tree = HUD::GetUserTree(L, 1);
    return Helper::PushNumber(L, tree ? tree->GetSoundPlaybackProgress(Helper::ReadUnsigned(L, 2)) * 255.0f : 0.0f);
}

// ---- Cursor: the tree of a local user.

int AIScriptAPI_HUD_setCursorVisible(lua_State* L)
{
    if (HUDTree* tree = HUD::GetUserTree(L, 1))
        tree->bCursorVisible = Helper::ReadBoolean(L, 2);
    return 0;
}

// Percentages are not clamped here. As y points up, 0, 0 is the bottom left corner and 50, 50 the
// centre.
int AIScriptAPI_HUD_setCursorPosition(lua_State* L)
{
    if (HUDTree* tree = HUD::GetUserTree(L, 1))
        tree->SetCursorPosition(
            Vector2{HUDCursorPercentToScreen(Helper::ReadFloat(L, 2)), HUDCursorPercentToScreen(Helper::ReadFloat(L, 3))});
    return 0;
}

int AIScriptAPI_HUD_getCursorPosition(lua_State* L)
{
    const HUDTree* tree = HUD::GetUserTree(L, 1);
    // Without a tree the position falls back to the origin, so the script receives 50, 50, the
    // screen centre, and not nil.
    const Vector2 position = tree ? tree->GetCursorPosition() : Vector2{0.0f, 0.0f};
    Helper::PushNumber(L, HUDCursorScreenToPercent(position.x));
    return 1 + Helper::PushNumber(L, HUDCursorScreenToPercent(position.y));
}

int AIScriptAPI_HUD_forceCursorShape(lua_State* L)
{
    if (HUDTree* tree = HUD::GetUserTree(L, 1))
        tree->eForcedCursorShape = HUD::ReadLowByte(L, 2);
    return 0;
}

} // namespace Quarrion::EngineCore
