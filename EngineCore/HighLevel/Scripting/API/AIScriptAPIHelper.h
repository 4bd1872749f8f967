#pragma once

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Scripting/AIStack.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

extern "C" {
#include <lua.h>
}

#include <cstdint>

namespace Quarrion::EngineCore
{

class AIStack;
class Transform;
struct Vector3;

// What every script package function shares: reading its arguments from the Lua stack
// by position (a missing argument reads like nil), looking up handles, pushing its
// results, returning neutral results for an unknown handle, and turning Lua arguments
// into the arguments of an AI event. A package function reads, calls the engine and
// pushes through these, in a few lines.
//
// Handles are looked up in the handle table of the kernel's current game's Lua stack.
// A handle is unknown when its ID is 0 (nil, booleans, numbers and strings), names no
// record, names a record of another kind than the argument asks for, or a record whose
// pointer is null. A pixel-map handle is also unknown once its map is no longer a
// pixel map of the resource factory, and a HUD handle once its tree no longer registers
// its object (AIScriptAPI_HUDSupport).
//
// The handle look-up and the number conversions are inline: nearly every package
// function goes through them, some thousands of times a frame.
class AIScriptAPIHelper
{
public:
    // The current game's Lua stack, or null.
    static AIStack* GetCurrentAIStack()
    {
        const Game* game = Kernel::GetInstance()->GetCurrentGame();
        return game ? game->GetAIStack() : nullptr;
    }

    // The pointer of the handle at index when it is a known handle of that kind, else
    // null.
    static void* GetHandle(lua_State* L, int index, uint32_t kind)
    {
        const AIStack::Handle* handle = GetHandleRecord(L, index);
        if (!handle || handle->iKind != kind)
            return nullptr;
        if (kind == AIStack::kHandleKindHUDComponent || kind == AIStack::kHandleKindHUDAction ||
            kind == AIStack::kHandleKindHUDTimer || kind == AIStack::kHandleKindPixelMap)
            return ResolveCheckedHandle(*handle);
        return handle->pPointer;
    }
    // The record of the handle at index whatever its kind (for functions that take
    // several kinds), or null.
    static const AIStack::Handle* GetHandleRecord(lua_State* L, int index)
    {
        // Only a light userdata is a handle, its pointer value the ID (for a light
        // userdata lua_topointer is lua_touserdata, without the switch over the types).
        if (lua_type(L, index) != LUA_TLIGHTUSERDATA)
            return nullptr;
        const uintptr_t id = reinterpret_cast<uintptr_t>(lua_touserdata(L, index));
        if (id == 0 || id > UINT32_MAX)
            return nullptr;
        const AIStack* stack = GetCurrentAIStack();
        return stack ? stack->GetHandle(static_cast<uint32_t>(id)) : nullptr;
    }

    // A point of a script's space (global or parent; any other value is the object's
    // own space) in the space of the object with that transform, translation,
    // rotation, scale and shear undone; and back.
    static Vector3 PointToLocal(const Transform& transform, Vector3 point, uint32_t space);
    static Vector3 PointFromLocal(const Transform& transform, Vector3 point, uint32_t space);

    // Conversions of the argument at index.
    // lua_tonumber rounded to a 32-bit float (0 for what is not a number).
    static float ReadFloat(lua_State* L, int index) { return static_cast<float>(lua_tonumber(L, index)); }
    // lua_tonumber clamped to 0..4294967295, truncated toward zero.
    static uint32_t ReadUnsigned(lua_State* L, int index)
    {
        const lua_Number value = lua_tonumber(L, index);
        if (!(value > 0))
            return 0;
        if (value >= 4294967295.0)
            return UINT32_MAX;
        return static_cast<uint32_t>(value);
    }
    // lua_tonumber truncated toward zero; -2147483648 outside the 32-bit range.
    static int32_t ReadSigned(lua_State* L, int index);
    // A colour component given 0..1: times 255 in single precision, truncated, its low
    // 16 bits read as a signed value and clamped to 0..255.
    static uint8_t ReadColorComponent(lua_State* L, int index);
    // False only for nil, false and a missing argument.
    static bool ReadBoolean(lua_State* L, int index);
    // The string (a number as its text); null for any other value.
    static const char* ReadStringOrNull(lua_State* L, int index);
    // The same, with "" in place of null.
    static const char* ReadString(lua_State* L, int index);

    // Results.
    static int PushNumber(lua_State* L, float value)
    {
        lua_pushnumber(L, value);
        return 1;
    }
    // The exact value (counts and IDs, whose high bit a float would lose).
    static int PushUnsigned(lua_State* L, uint32_t value);
    static int PushBoolean(lua_State* L, bool value);
    // Lua copies the text; null pushes nil.
    static int PushString(lua_State* L, const char* text);
    static int PushNil(lua_State* L);
    // A new handle of that kind on pointer; nil for a null pointer or without a stack.
    static int PushHandle(lua_State* L, uint32_t kind, void* pointer);
    // The neutral values of a results text ("nX, bOK, hObject"): 0 for numbers (prefix
    // n, i or k, and plain lower-case names), false for booleans (b), nil for handles,
    // strings and values of any type. Returns the number pushed.
    static int PushNeutralResults(lua_State* L, const char* results);

    // Pushes the arguments of an AI event into the current game's message manager: the
    // event name (argument eventIndex, which must be a string) first, then every later
    // argument by its Lua type. A handle other than an object handle, and any table,
    // function, full userdata or thread, is dropped with a log line prefixed with
    // logPrefix (as an error when asErrors, else as a warning); with keepPositions a
    // dropped handle is replaced by an object argument with no object. False, with
    // nothing pushed, without a current game or an event name.
    static bool PushEventArguments(lua_State* L, int eventIndex, const char* logPrefix, bool asErrors,
                                   bool keepPositions);

    // The name a script gives a resource or an object model, looked up relative to the
    // running AI instance's model: each of its namespaces followed by "/", then name.
    // The name unchanged without a running instance or for a model at the top level.
    static String GetQualifiedName(const char* name);

    // A resource fetched from the kernel's resource factory under the qualified name
    // (loaded on demand): the fetch's reference is released when the object goes, once
    // the resource has been handed to its user, which takes a reference of its own.
    class FetchedResource
    {
    public:
        FetchedResource(Resource::Type type, const char* name);
        ~FetchedResource();
        FetchedResource(const FetchedResource&) = delete;
        FetchedResource& operator=(const FetchedResource&) = delete;

        // Null when there is no such resource.
        Resource* Get() const { return pResource; }

    private:
        Resource* pResource = nullptr;
    };

private:
    // The pointer of a known HUD or pixel-map handle while its thing still exists, else
    // null.
    static void* ResolveCheckedHandle(const AIStack::Handle& handle);
};

} // namespace Quarrion::EngineCore
