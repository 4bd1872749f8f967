#pragma once

#include "EngineCore/HighLevel/Scripting/AIStack.h"

#include <cstdint>

struct lua_State;

namespace Quarrion::EngineCore
{

class GamePlayer;
class HUDAction;
class HUDElement;
class HUDTimer;
class HUDTree;

// What every row of the hud package shares: which user's HUD tree a call works on,
// and the handles of HUD components, actions and timers.
//
// The tree of a call follows one of three rules:
// - current-user rows work on the tree of the current game's current user (the player
//   whose ID is the game's current player ID), whatever hUser says;
// - user rows work on the tree of the user that a known user handle names, and only
//   for a local user;
// - object rows work on the component, action or timer that their handle names, and
//   on the tree that owns it where they need a tree besides.
//
// A HUD handle (kinds 5 to 7) keeps, besides its pointer, the ID of the user whose tree
// made the object and the object's identity key in that tree (keys are never given
// twice in a tree). It resolves only while that user's tree still registers that key
// for that very object; the check reads the tree's tables, never the object, so a
// handle on a destroyed object (or on one whose address a new object took) is unknown.
class AIScriptAPI_HUDSupport
{
public:
    // A resolved HUD handle: the object, the tree that owns it and that tree's user.
    struct Resolved
    {
        void* pObject = nullptr;
        HUDTree* pTree = nullptr;
        GamePlayer* pUser = nullptr;
    };

    // Rule 1: the current user of the current game and its tree; null without a
    // current game, without a player of the current ID, or without a tree.
    static GamePlayer* GetCurrentUser();
    static HUDTree* GetCurrentUserTree();
    // Rule 2: the local user that the user handle at index names and its tree; null for
    // an unknown handle, a remote user or a user without a tree.
    static GamePlayer* GetLocalUser(lua_State* L, int index);
    static HUDTree* GetUserTree(lua_State* L, int index);

    // Rule 3: the live object of the handle at index, of that kind, with its tree; false
    // (out emptied) when the handle is unknown.
    static bool Resolve(lua_State* L, int index, uint32_t kind, Resolved& out);
    // The same for a record (of kind 5, 6 or 7); used by the package helper's look-up.
    static bool ResolveRecord(const AIStack::Handle& record, Resolved& out);
    // The object alone, or null.
    static HUDElement* GetComponent(lua_State* L, int index);
    static HUDAction* GetAction(lua_State* L, int index);
    static HUDTimer* GetTimer(lua_State* L, int index);

    // New handles on live objects of tree (nil for null, for an object the tree does not
    // register, or for a tree that no player of the current game owns). One result.
    static int PushComponent(lua_State* L, HUDTree* tree, HUDElement* element);
    static int PushAction(lua_State* L, HUDTree* tree, HUDAction* action);
    static int PushTimer(lua_State* L, HUDTree* tree, HUDTimer* timer);

    // HUD script units. The low 8 bits of the signed conversion (opacities, z-orders,
    // colour channels and modes).
    static uint8_t ReadLowByte(lua_State* L, int index);
    // Four channels red, green, blue, alpha from index on, each its low byte, packed
    // 0xRRGGBBAA.
    static uint32_t ReadPackedColor(lua_State* L, int index);

private:
    static int PushObject(lua_State* L, HUDTree* tree, uint32_t kind, void* object);
    // The ID of the player of the current game that owns tree; false when none does.
    static bool FindTreeUserID(const HUDTree* tree, uint32_t& userID);
};

} // namespace Quarrion::EngineCore
