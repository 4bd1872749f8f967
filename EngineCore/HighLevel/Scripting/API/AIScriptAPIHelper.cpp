/*
 * Converts between Lua's argument stack and engine values on behalf of the script package
 * functions, and keeps no state of its own: the handle table, message manager and resource factory
 * are reached through the kernel at each call. A pointer goes out through PushHandle as an ID in
 * the current game's AIStack and comes back through GetHandle, which passes the kinds whose object
 * may have gone to ResolveCheckedHandle. The push functions return how many values they pushed, so
 * a package function can return that count straight to Lua.
 */
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPIHelper.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_HUDSupport.h"

#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Transform.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

extern "C" {
#include <lua.h>
}

#include <cctype>
#include <cstdint>

namespace Quarrion::EngineCore
{

namespace
{

void LogArgumentProblem(const char* prefix, const char* text, bool asError)
{
    if (asError)
        Log::ErrorF(kLogCategoryScripting, "%s%s", prefix, text);
    else
        Log::WarningF(kLogCategoryScripting, "%s%s", prefix, text);
}

// The value of one result name of a results text: 'n' number, 'b' boolean, 'x' nil.
char NeutralKind(const char* name, size_t length)
{
    if (length == 0)
        return 0;
    // A lower-case letter followed by a capital counts as a type prefix: "nCount" gives 'n', "bOK"
    // gives 'b' and "hObject" gives 'x'. "count" has no capital in second place and falls through
    // to the number case, as does a one-letter name.
    if (length > 1 && std::islower(static_cast<unsigned char>(name[0])) &&
        std::isupper(static_cast<unsigned char>(name[1])))
    {
        switch (name[0])
        {
        case 'n':
        case 'i':
        case 'k':
            return 'n';
        case 'b':
            return 'b';
        default:
            return 'x';
        }
    }
    return 'n';
}
} // namespace

// GetHandle sends only HUD and pixel-map records here, so every kind other than a pixel map is
// treated as a HUD record. A further kind that needs checking must get its own branch, or it ends
// up in the HUD lookup.
void* AIScriptAPIHelper::ResolveCheckedHandle(const AIStack::Handle& handle)
{
    // A HUD handle resolves only while its tree still registers its object.
    if (handle.iKind != AIStack::kHandleKindPixelMap)
    {
        AIScriptAPI_HUDSupport::Resolved resolved;
        return AIScriptAPI_HUDSupport::ResolveRecord(handle, resolved) ? resolved.pObject : nullptr;
    }
    // A pixel-map handle keeps no reference: a map that was released since the handle
    // was made (its component given another map, or destroyed) is no longer one of the
    // factory's pixel maps, and the handle is then unknown.
    ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory();
    if (!factory || !factory->IsResourceAt(Resource::kTypePixelMap, handle.pPointer))
        return nullptr;
    return handle.pPointer;
}

int32_t AIScriptAPIHelper::ReadSigned(lua_State* L, int index)
{
    lua_Number value = lua_tonumber(L, index);
    // Converting an out-of-range double to an integer is undefined in C++, so the range is tested
    // first. The test is negated so that NaN, which fails both comparisons, also gives INT32_MIN.
    // The lower bound lets -2147483648.5 through, as it truncates to a valid value.
    if (!(value > -2147483649.0 && value < 2147483648.0))
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

uint8_t AIScriptAPIHelper::ReadColorComponent(lua_State* L, int index)
{
    float scaled = ReadFloat(L, index) * 255.0f;
    int32_t whole = scaled > -2147483648.0f && scaled < 2147483648.0f ? static_cast<int32_t>(scaled) : INT32_MIN;
    // Only the low 16 bits count, so large inputs wrap before the clamp: 0.5 gives 127 and 2.0
    // gives 510, clamped to 255, but 200.0 gives 51000, which reads as -14536 and becomes 0.
    // INT32_MIN has zero low bits, so NaN and out-of-range values also end as 0.
    int16_t low = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(whole) & 0xFFFF));
    if (low < 0)
        return 0;
    return low > 255 ? 255 : static_cast<uint8_t>(low);
}

bool AIScriptAPIHelper::ReadBoolean(lua_State* L, int index)
{
    return lua_toboolean(L, index) != 0;
}

const char* AIScriptAPIHelper::ReadStringOrNull(lua_State* L, int index)
{
    // For a number, lua_tostring turns the stack slot itself into a string, so a later lua_type on
    // that index reports LUA_TSTRING. Lua owns the text, so it must not be used after the value
    // has left the stack.
    return lua_isstring(L, index) ? lua_tostring(L, index) : nullptr;
}

const char* AIScriptAPIHelper::ReadString(lua_State* L, int index)
{
    const char* text = ReadStringOrNull(L, index);
    return text ? text : "";
}

int AIScriptAPIHelper::PushUnsigned(lua_State* L, uint32_t value)
{
    lua_pushnumber(L, static_cast<lua_Number>(value));
    return 1;
}

int AIScriptAPIHelper::PushBoolean(lua_State* L, bool value)
{
    lua_pushboolean(L, value ? 1 : 0);
    return 1;
}

int AIScriptAPIHelper::PushString(lua_State* L, const char* text)
{
    if (text)
        lua_pushstring(L, text);
    else
        lua_pushnil(L);
    return 1;
}

int AIScriptAPIHelper::PushNil(lua_State* L)
{
    lua_pushnil(L);
    return 1;
}

int AIScriptAPIHelper::PushHandle(lua_State* L, uint32_t kind, void* pointer)
{
    AIStack* stack = GetCurrentAIStack();
    uint32_t id = pointer && stack ? stack->CreateTemporaryHandle(kind, pointer) : AIStack::kInvalidHandle;
    if (id == AIStack::kInvalidHandle)
        lua_pushnil(L);
    else
        lua_pushlightuserdata(L, reinterpret_cast<void*>(static_cast<uintptr_t>(id)));
    // One value is pushed in either case, nil standing in for a failed handle, so the script's
    // result count stays the same.
    return 1;
}

int AIScriptAPIHelper::PushNeutralResults(lua_State* L, const char* results)
{
    int count = 0;
    const char* cursor = results ? results : "";
    while (*cursor)
    {
        while (*cursor == ' ' || *cursor == ',')
            ++cursor;
        const char* start = cursor;
        while (*cursor && *cursor != ',' && *cursor != ' ')
            ++cursor;
        // "nX, bOK, hObject" pushes 0, false and nil and returns 3.
        switch (NeutralKind(start, static_cast<size_t>(cursor - start)))
        {
        case 'n':
            lua_pushnumber(L, 0);
            break;
        case 'b':
            lua_pushboolean(L, 0);
            break;
        case 'x':
            lua_pushnil(L);
            break;
        default:
            // Separators at the end of the text leave an empty name, which pushes nothing and must
            // not be counted. The continue goes on with the while loop, which then stops at the
            // terminator.
            continue;
        }
        ++count;
    }
    return count;
}

bool AIScriptAPIHelper::PushEventArguments(lua_State* L, int eventIndex, const char* logPrefix, bool asErrors,
                                           bool keepPositions)
{
    Game* game = Kernel::GetInstance()->GetCurrentGame();
    MessageManager* messages = game ? game->GetMessageManager() : nullptr;
    const char* eventName = ReadStringOrNull(L, eventIndex);
    // Both checks come before the first push, so a false return leaves no partial argument list in
    // the message manager.
    if (!messages || !eventName)
        return false;
    messages->PushMessageArgument(eventName);
    const int top = lua_gettop(L);
    for (int i = eventIndex + 1; i <= top; ++i)
    {
        switch (lua_type(L, i))
        {
        case LUA_TNIL:
            // The cast selects the object overload, so a Lua nil arrives as an object argument
            // without an object and later arguments keep their places.
            messages->PushMessageArgument(static_cast<const Object*>(nullptr));
            break;
        case LUA_TBOOLEAN:
            messages->PushMessageArgument(lua_toboolean(L, i) != 0);
            break;
        case LUA_TNUMBER:
            // Narrowing to float loses whole numbers beyond 24 bits: 16777217 arrives as 16777216.
            messages->PushMessageArgument(static_cast<float>(lua_tonumber(L, i)));
            break;
        case LUA_TSTRING:
            messages->PushMessageArgument(lua_tostring(L, i));
            break;
        case LUA_TLIGHTUSERDATA:
            if (void* object = GetHandle(L, i, AIStack::kHandleKindObject))
            {
                messages->PushMessageArgument(static_cast<const Object*>(object));
                break;
            }
            // For the arguments 1, a scene handle and 2, the event receives 1, no object, 2 with
            // keepPositions, and just 1, 2 without it.
            if (keepPositions)
                messages->PushMessageArgument(static_cast<const Object*>(nullptr));
            LogArgumentProblem(logPrefix, "Unsupported handle argument type : only use object handles", asErrors);
            break;
        default:
            LogArgumentProblem(logPrefix, "Unsupported argument : please contact support (because it should be)",
                               asErrors);
            break;
        }
    }
    return true;
}

String AIScriptAPIHelper::GetQualifiedName(const char* name)
{
    String qualified;
    const AIInstance* running = AIInstance::GetRunningInstance();
    // With namespaces A and B, the name "Map" becomes "A/B/Map". A null name yields the prefix
    // alone.
    if (const AIModel* model = running ? running->GetModel() : nullptr)
        for (const String& space : model->GetNamespaces())
        {
            qualified += space;
            qualified += "/";
        }
    qualified += name ? name : "";
    return qualified;
}

AIScriptAPIHelper::FetchedResource::FetchedResource(Resource::Type type, const char* name)
{
    ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory();
    // A null name is refused here because GetQualifiedName would turn it into a bare namespace
    // prefix and the factory would be asked for that.
    if (factory && name)
        pResource = factory->GetResource(type, GetQualifiedName(name));
}

AIScriptAPIHelper::FetchedResource::~FetchedResource()
{
    if (pResource)
        pResource->Release();
}

// The point is taken by value and converted in place, so the caller's own point is unchanged.
// PointFromLocal undoes this only when given the same transform and space.
Vector3 AIScriptAPIHelper::PointToLocal(const Transform& transform, Vector3 point, uint32_t space)
{
    if (space == Transform::kGlobalSpace)
        transform.GlobalToLocal(point, true, true, true, true);
    else if (space == Transform::kParentSpace)
        transform.ParentToLocal(point, true, true, true, true);
    return point;
}

Vector3 AIScriptAPIHelper::PointFromLocal(const Transform& transform, Vector3 point, uint32_t space)
{
    if (space == Transform::kGlobalSpace)
        transform.LocalToGlobal(point, true, true, true, true);
    else if (space == Transform::kParentSpace)
        transform.LocalToParent(point, true, true, true, true);
    return point;
}

} // namespace Quarrion::EngineCore
