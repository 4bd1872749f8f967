/*
 * Passes HUD objects between scripts and native code as handles that are checked again whenever
 * they are resolved. On the way out, the push methods meet in PushObject, which takes the object's
 * identity key from the tree, finds the player who owns the tree and stores both in a temporary
 * handle. On the way in, the typed getters go through Resolve to ResolveRecord, which follows the
 * stored user ID back to a tree and compares keys. Each resolution starts from the kernel's
 * current game, so a handle fails once its player can't be found there.
 */
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_HUDSupport.h"

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPIHelper.h"
#include "EngineCore/Kernel/Kernel.h"

extern "C" {
#include <lua.h>
}

namespace Quarrion::EngineCore
{

namespace
{
// Whether the registry of a kind holds object under key.
template <typename T>
bool IsHUDObjectUnderKey(const IntegerHashTable64<T*>& registry, uint64_t key, const void* object)
{
    // Get returns the address of the stored slot, so a null slot means the key is absent. Only
    // pointers are compared; object is not dereferenced.
    T* const* registered = registry.Get(key);
    return registered && *registered == object;
}
} // namespace

GamePlayer* AIScriptAPI_HUDSupport::GetCurrentUser()
{
    const Game* game = Kernel::GetInstance()->GetCurrentGame();
    return game ? game->GetPlayer(game->GetCurrentPlayerID()) : nullptr;
}

HUDTree* AIScriptAPI_HUDSupport::GetCurrentUserTree()
{
    const GamePlayer* user = GetCurrentUser();
    return user ? user->GetHUDTree() : nullptr;
}

GamePlayer* AIScriptAPI_HUDSupport::GetLocalUser(lua_State* L, int index)
{
    auto* user = static_cast<GamePlayer*>(AIScriptAPIHelper::GetHandle(L, index, AIStack::kHandleKindUser));
    // A remote user becomes null here, so callers handle it just like an unknown handle.
    return user && user->IsLocal() ? user : nullptr;
}

HUDTree* AIScriptAPI_HUDSupport::GetUserTree(lua_State* L, int index)
{
    const GamePlayer* user = GetLocalUser(L, index);
    return user ? user->GetHUDTree() : nullptr;
}

bool AIScriptAPI_HUDSupport::ResolveRecord(const AIStack::Handle& record, Resolved& out)
{
    // Clearing out first keeps it empty on every early return; its fields are filled only after
    // all checks pass.
    out = Resolved();
    const Game* game = Kernel::GetInstance()->GetCurrentGame();
    // Key 0 is refused up front because PushObject takes 0 to mean that the tree has no key for
    // the object.
    GamePlayer* user = game && record.pPointer && record.iIdentityKey ? game->GetPlayer(record.iUserID) : nullptr;
    HUDTree* tree = user ? user->GetHUDTree() : nullptr;
    // If an object with key 7 is gone and a new one with key 12 sits at its address, 12 differs
    // from 7 and the record fails.
    if (!tree || tree->GetIdentityKey(record.pPointer) != record.iIdentityKey)
        return false;
    bool live = false;
    // The kind picks the table that must confirm the key. A kind without a case leaves live false,
    // so the record is rejected.
    switch (record.iKind)
    {
    case AIStack::kHandleKindHUDComponent:
        live = IsHUDObjectUnderKey(tree->aElements, record.iIdentityKey, record.pPointer);
        break;
    case AIStack::kHandleKindHUDAction:
        live = IsHUDObjectUnderKey(tree->aActions, record.iIdentityKey, record.pPointer);
        break;
    case AIStack::kHandleKindHUDTimer:
        live = IsHUDObjectUnderKey(tree->aTimers, record.iIdentityKey, record.pPointer);
        break;
    default:
        break;
    }
    if (!live)
        return false;
    out.pObject = record.pPointer;
    out.pTree = tree;
    out.pUser = user;
    return true;
}

bool AIScriptAPI_HUDSupport::Resolve(lua_State* L, int index, uint32_t kind, Resolved& out)
{
    const AIStack::Handle* record = AIScriptAPIHelper::GetHandleRecord(L, index);
    // ResolveRecord accepts three kinds, so the exact kind must be checked here. Otherwise a timer
    // handle would pass in GetComponent and be cast to HUDElement.
    if (!record || record->iKind != kind)
    {
        out = Resolved();
        return false;
    }
    return ResolveRecord(*record, out);
}

HUDElement* AIScriptAPI_HUDSupport::GetComponent(lua_State* L, int index)
{
    Resolved resolved;
    return Resolve(L, index, AIStack::kHandleKindHUDComponent, resolved) ? static_cast<HUDElement*>(resolved.pObject)
                                                                          : nullptr;
}

HUDAction* AIScriptAPI_HUDSupport::GetAction(lua_State* L, int index)
{
    Resolved resolved;
    return Resolve(L, index, AIStack::kHandleKindHUDAction, resolved) ? static_cast<HUDAction*>(resolved.pObject)
                                                                       : nullptr;
}

HUDTimer* AIScriptAPI_HUDSupport::GetTimer(lua_State* L, int index)
{
    Resolved resolved;
    return Resolve(L, index, AIStack::kHandleKindHUDTimer, resolved) ? static_cast<HUDTimer*>(resolved.pObject)
                                                                      : nullptr;
}

bool AIScriptAPI_HUDSupport::FindTreeUserID(const HUDTree* tree, uint32_t& userID)
{
    const Game* game = Kernel::GetInstance()->GetCurrentGame();
    if (!game || !tree)
        return false;
    const IntegerHashTable<GamePlayer*>& players = game->GetPlayers();
    // The search stops at the first player whose tree matches; userID is left unchanged when none
    // does.
    for (uint32_t i = 0; i < players.GetCount(); ++i)
    {
        const GamePlayer* player = *players.GetAt(i);
        if (player && player->GetHUDTree() == tree)
        {
            userID = player->GetID();
            return true;
        }
    }
    return false;
}

int AIScriptAPI_HUDSupport::PushObject(lua_State* L, HUDTree* tree, uint32_t kind, void* object)
{
    AIStack* stack = AIScriptAPIHelper::GetCurrentAIStack();
    uint32_t userID = 0;
    const uint64_t key = tree && object ? tree->GetIdentityKey(object) : 0;
    // The order of the tests matters: FindTreeUserID runs last and fills userID before
    // CreateTemporaryHandle reads it.
    const uint32_t id = stack && key && FindTreeUserID(tree, userID)
                            ? stack->CreateTemporaryHandle(kind, object, userID, key)
                            : AIStack::kInvalidHandle;
    // The light userdata carries the handle's number widened to pointer size, not the object's
    // address.
    if (id == AIStack::kInvalidHandle)
        lua_pushnil(L);
    else
        lua_pushlightuserdata(L, reinterpret_cast<void*>(static_cast<uintptr_t>(id)));
    return 1;
}

int AIScriptAPI_HUDSupport::PushComponent(lua_State* L, HUDTree* tree, HUDElement* element)
{
    return PushObject(L, tree, AIStack::kHandleKindHUDComponent, element);
}

int AIScriptAPI_HUDSupport::PushAction(lua_State* L, HUDTree* tree, HUDAction* action)
{
    return PushObject(L, tree, AIStack::kHandleKindHUDAction, action);
}

int AIScriptAPI_HUDSupport::PushTimer(lua_State* L, HUDTree* tree, HUDTimer* timer)
{
    return PushObject(L, tree, AIStack::kHandleKindHUDTimer, timer);
}

uint8_t AIScriptAPI_HUDSupport::ReadLowByte(lua_State* L, int index)
{
    // Values wrap instead of being clamped: 256 gives 0 and -1 gives 255.
    return static_cast<uint8_t>(static_cast<uint32_t>(AIScriptAPIHelper::ReadSigned(L, index)) & 0xFF);
}

uint32_t AIScriptAPI_HUDSupport::ReadPackedColor(lua_State* L, int index)
{
    // Widening to 32 bits before the shift keeps a high red value out of the sign bit of int.
    // Channels 255, 128, 0, 255 give 0xFF8000FF.
    return uint32_t{ReadLowByte(L, index)} << 24 | uint32_t{ReadLowByte(L, index + 1)} << 16 |
           uint32_t{ReadLowByte(L, index + 2)} << 8 | ReadLowByte(L, index + 3);
}

} // namespace Quarrion::EngineCore
