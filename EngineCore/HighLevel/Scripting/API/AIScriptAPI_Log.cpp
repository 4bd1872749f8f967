/*
 * Writes script messages to the engine's log at three severities. Each script function hands its
 * whole argument list to ComposeText and passes the resulting text on under the scripting
 * category. ComposeText either returns a lone string untouched or builds the text in one static
 * buffer, where the append helpers share a running length and cut whatever doesn't fit. The text
 * is therefore good only until the next call and has to be used at once.
 */
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Log.h"

#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPIHelper.h"
#include "EngineCore/LowLevel/Core/Log.h"

extern "C" {
#include <lua.h>
}

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace Quarrion::EngineCore
{

namespace
{
using Helper = AIScriptAPIHelper;

// Counts the terminator, so a composed text has at most 2047 characters.
constexpr size_t kLogTextSize = 2048;
// Longest part of one string argument in a composed text.
constexpr size_t kMaxStringPart = 512;

// Appends what fits of text to the buffer, which always stays terminated.
void Append(char* buffer, size_t& used, const char* text, size_t length)
{
    // One byte is held back for the terminator. With 2040 bytes used, room is 7 and a text of 10
    // characters loses its last 3. As used never passes 2047, the subtraction can't wrap.
    size_t room = kLogTextSize - 1 - used;
    size_t count = length < room ? length : room;
    std::memcpy(buffer + used, text, count);
    used += count;
    buffer[used] = '\0';
}

// A number's text: "%.5f" of the largest double takes 309 digits, a sign, a point and
// five decimals, so the part holds any value whole.
constexpr size_t kNumberTextSize = 320;

void AppendFormatted(char* buffer, size_t& used, const char* format, double value)
{
    char part[kNumberTextSize];
    int length = std::snprintf(part, sizeof(part), format, value);
    if (length <= 0)
        return;
    // snprintf returns the length the whole text would need, which may exceed what it wrote, so it
    // is capped before the copy.
    size_t written = static_cast<size_t>(length) < sizeof(part) ? static_cast<size_t>(length) : sizeof(part) - 1;
    Append(buffer, used, part, written);
}

// Writes the most readable form at hand: the model's name, else the object's ID, else the raw
// pointer for a handle that gives no object.
void AppendHandle(lua_State* L, int index, char* buffer, size_t& used)
{
    char part[32];
    uintptr_t value = reinterpret_cast<uintptr_t>(lua_topointer(L, index));
    if (auto* object = static_cast<Object*>(Helper::GetHandle(L, index, AIStack::kHandleKindObject)))
    {
        if (object->GetModel())
        {
            const String& name = object->GetModel()->GetName();
            Append(buffer, used, name.GetBuffer() ? name.GetBuffer() : "", name.GetLength());
            return;
        }
        value = object->GetID();
    }
    // At least eight hex digits after the prefix: 0x1A2B prints as 0x00001a2b.
    int length = std::snprintf(part, sizeof(part), "%#.8lx", static_cast<unsigned long>(value));
    if (length > 0)
        Append(buffer, used, part, static_cast<size_t>(length));
}

// The text of a call: a single string as it is, else every argument appended in turn.
// The buffer is shared by every call: scripts run on the main thread only.
const char* ComposeText(lua_State* L)
{
    static char sText[kLogTextSize];
    int count = lua_gettop(L);
    // The type is tested exactly, because lua_isstring also accepts numbers. A lone 5 thus goes
    // through the loop and gives 5.00000. A lone string skips both size limits, and its memory
    // belongs to Lua.
    if (count == 1 && lua_type(L, 1) == LUA_TSTRING)
        return lua_tostring(L, 1);
    size_t used = 0;
    // A call without arguments yields this empty text.
    sText[0] = '\0';
    // No separator is added: the arguments "hp ", 5, true give "hp 5.00000true".
    for (int i = 1; i <= count; ++i)
    {
        switch (lua_type(L, i))
        {
        case LUA_TNIL:
            Append(sText, used, "nil", 3);
            break;
        case LUA_TBOOLEAN:
            lua_toboolean(L, i) ? Append(sText, used, "true", 4) : Append(sText, used, "false", 5);
            break;
        case LUA_TNUMBER:
            AppendFormatted(sText, used, "%.5f", lua_tonumber(L, i));
            break;
        case LUA_TSTRING:
        {
            size_t length = 0;
            const char* text = lua_tolstring(L, i, &length);
            Append(sText, used, text, length < kMaxStringPart ? length : kMaxStringPart);
            break;
        }
        case LUA_TLIGHTUSERDATA:
            AppendHandle(L, i, sText, used);
            break;
        // Other types, such as tables and functions, add nothing to the text.
        default:
            break;
        }
    }
    return sText;
}

int AIScriptAPI_Log_message(lua_State* L)
{
    Log::Message(kLogCategoryScripting, ComposeText(L));
    return 0;
}

int AIScriptAPI_Log_warning(lua_State* L)
{
    Log::Warning(kLogCategoryScripting, ComposeText(L));
    return 0;
}

int AIScriptAPI_Log_error(lua_State* L)
{
    Log::Error(kLogCategoryScripting, ComposeText(L));
    return 0;
}
} // namespace

AIScriptAPI_Log oAIScriptAPI_Log;

const ScriptAPIPackage::FunctionDesc AIScriptAPI_Log::_aTheFunctions[] = {
    {"message", AIScriptAPI_Log_message, "", "...", "Writes a message to the log", 0},
    {"warning", AIScriptAPI_Log_warning, "", "...", "Writes a warning to the log", 0},
    {"error", AIScriptAPI_Log_error, "", "...", "Writes an error to the log", 0},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

// The package has no constants, but the array still needs its closing row, since C++ allows no
// empty array. The count comes out as 1 - 1 = 0.
const ScriptAPIPackage::ConstantDesc AIScriptAPI_Log::_aTheConstants[] = {
    {nullptr, 0, 0.0f, nullptr, 0},
};

uint32_t AIScriptAPI_Log::GetFunctionsCount() const
{
    return sizeof(_aTheFunctions) / sizeof(_aTheFunctions[0]) - 1;
}

uint32_t AIScriptAPI_Log::GetConstantsCount() const
{
    return sizeof(_aTheConstants) / sizeof(_aTheConstants[0]) - 1;
}

} // namespace Quarrion::EngineCore
