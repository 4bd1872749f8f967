/*
 * Gives scripts a set of text functions, in two groups. Those under Lua's library names forward
 * the untouched Lua stack to C functions captured once from a private Lua state. The others read
 * their arguments through the helper as text that ends at the first NUL, work on bytes rather than
 * characters, and push a single result; explode also fills a table that the script passes in. The
 * static tables at the end bind the script names to both groups.
 */
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_String.h"

#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPIHelper.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPITableElement.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Md5.h"
#include "EngineCore/LowLevel/Core/String.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

namespace Quarrion::EngineCore
{

namespace
{
using Helper = AIScriptAPIHelper;

// The functions of Lua's own string library that the package carries under their
// library names. The engine's Lua states open no string library, so the functions are
// taken once from a private state that opens it, and called from there on: they are
// plain C functions that keep nothing in the state that opened them.
enum LuaStringFunction : uint32_t
{
    // These values index both kLuaStringNames and the captured functions, so a new entry goes
    // before kLuaStringFunctionCount, with its name at the same position in the name array.
    kLuaStringFormat,
    kLuaStringLower,
    kLuaStringUpper,
    kLuaStringLen,
    kLuaStringSub,
    kLuaStringChar,
    kLuaStringRep,
    kLuaStringByte,
    kLuaStringDump,
    kLuaStringFind,
    kLuaStringGfind,
    kLuaStringGsub,
    kLuaStringFunctionCount
};

// The size comes from the enum, so a forgotten name still compiles and leaves a null pointer in
// the last place, which the capture loop would hand to lua_getfield.
const char* const kLuaStringNames[kLuaStringFunctionCount] = {"format", "lower", "upper", "len",  "sub",  "char",
                                                              "rep",    "byte",  "dump",  "find", "gfind", "gsub"};

struct LuaStringLibrary
{
    // Null marks a function that could not be captured; CallLuaString tests for it before each
    // call.
    lua_CFunction aFunctions[kLuaStringFunctionCount] = {};

    LuaStringLibrary()
    {
        // Gives null when memory runs out; the entries then stay null.
        lua_State* L = luaL_newstate();
        if (!L)
            return;
        lua_pushcfunction(L, luaopen_string);
        // The protected call turns an error while opening the library into a status code.
        // Unprotected, it would reach Lua's panic handler and end the process. No results are
        // asked for, since the library is read from its global below.
        if (lua_pcall(L, 0, 0, 0) == 0)
        {
            lua_getfield(L, LUA_GLOBALSINDEX, "string");
            for (uint32_t i = 0; i < kLuaStringFunctionCount; ++i)
            {
                // A name the library lacks pushes nil, for which lua_tocfunction returns null, so
                // a single missing function does not spoil the others.
                lua_getfield(L, -1, kLuaStringNames[i]);
                aFunctions[i] = lua_tocfunction(L, -1);
                // Brings the library table back to index -1, where the next round looks for it.
                lua_pop(L, 1);
            }
        }
        // Also reached when opening the library failed, so the private state is freed on either
        // path.
        lua_close(L);
    }
};

int CallLuaString(lua_State* L, LuaStringFunction which)
{
    // Built on the first call and only once, even if several threads arrive together. A failed
    // capture is therefore not tried again.
    static const LuaStringLibrary sLibrary;
    lua_CFunction function = sLibrary.aFunctions[which];
    if (!function)
    {
        Log::ErrorF(kLogCategoryScripting, "string.%s ( ) : Lua's string library is not available",
                    kLuaStringNames[which]);
        // The script goes on without a result; the log entry is the only sign of the failure.
        return 0;
    }
    // Runs on the caller's own stack, so the library function sees the script's arguments and its
    // result count passes straight through. Errors it raises go to the script as well; no local
    // here has a destructor that such a jump could skip.
    return function(L);
}

// A Lua C function receives nothing but the state, so each library function needs a small one of
// its own to carry its enum value.
int AIScriptAPI_String_format(lua_State* L) { return CallLuaString(L, kLuaStringFormat); }
int AIScriptAPI_String_lower(lua_State* L) { return CallLuaString(L, kLuaStringLower); }
int AIScriptAPI_String_upper(lua_State* L) { return CallLuaString(L, kLuaStringUpper); }
int AIScriptAPI_String_len(lua_State* L) { return CallLuaString(L, kLuaStringLen); }
int AIScriptAPI_String_sub(lua_State* L) { return CallLuaString(L, kLuaStringSub); }
int AIScriptAPI_String_char(lua_State* L) { return CallLuaString(L, kLuaStringChar); }
int AIScriptAPI_String_rep(lua_State* L) { return CallLuaString(L, kLuaStringRep); }
int AIScriptAPI_String_byte(lua_State* L) { return CallLuaString(L, kLuaStringByte); }
int AIScriptAPI_String_dump(lua_State* L) { return CallLuaString(L, kLuaStringDump); }
int AIScriptAPI_String_find(lua_State* L) { return CallLuaString(L, kLuaStringFind); }
int AIScriptAPI_String_gfind(lua_State* L) { return CallLuaString(L, kLuaStringGfind); }
int AIScriptAPI_String_gsub(lua_State* L) { return CallLuaString(L, kLuaStringGsub); }

// The text of the argument and its length up to its first NUL; no text reads as the
// empty text.
struct StringArgument
{
    // Borrowed: this struct neither copies nor frees the bytes.
    const char* pText;
    size_t iLength;
    // Tells a missing argument from an empty one, as both have length 0; contains depends on the
    // difference.
    bool bGiven;

    StringArgument(lua_State* L, int index)
    {
        const char* text = Helper::ReadStringOrNull(L, index);
        bGiven = text != nullptr;
        pText = text ? text : "";
        iLength = std::strlen(pText);
    }
};

// Shared by the four HTML and URL functions. The coder changes the local copy in place, so its
// returned reference is ignored and the result is read from the copy.
int PushStringCoded(lua_State* L, String& (String::*coder)())
{
    String text(Helper::ReadString(L, 1));
    (text.*coder)();
    return Helper::PushString(L, text.GetBuffer());
}

int AIScriptAPI_String_isEmpty(lua_State* L)
{
    // A missing argument counts as empty too.
    return Helper::PushBoolean(L, StringArgument(L, 1).iLength == 0);
}

int AIScriptAPI_String_getLength(lua_State* L)
{
    // Counts bytes: a letter that takes two bytes in UTF-8 adds 2.
    return Helper::PushUnsigned(L, static_cast<uint32_t>(StringArgument(L, 1).iLength));
}

// One pass from left to right: a partial match that fails is copied up to and
// including the byte that differs, and the scan goes on after it.
int AIScriptAPI_String_replace(lua_State* L)
{
    StringArgument text(L, 1);
    StringArgument pattern(L, 2);
    StringArgument replacement(L, 3);
    // An empty pattern matches nowhere, so the text comes back as it was.
    if (pattern.iLength == 0)
        return Helper::PushString(L, text.pText);

    // Built whole and pushed once: Lua's own buffer adds its bytes one by one.
    std::string result;
    // Only a first estimate; the string still grows when the replacement is longer than the
    // pattern.
    result.reserve(text.iLength);
    const char* at = text.pText;
    const char* end = text.pText + text.iLength;
    const char first = pattern.pText[0];
    while (at < end)
    {
        // Jumps to the next byte that could start a match; the length keeps the search inside the
        // remaining text.
        const char* candidate = static_cast<const char*>(std::memchr(at, first, static_cast<size_t>(end - at)));
        if (!candidate)
        {
            result.append(at, static_cast<size_t>(end - at));
            break;
        }
        result.append(at, static_cast<size_t>(candidate - at));
        // memchr has already matched the first byte.
        size_t matched = 1;
        // Both bounds are tested before the bytes are compared, so neither text is read past its
        // end.
        while (matched < pattern.iLength && candidate + matched < end && candidate[matched] == pattern.pText[matched])
            ++matched;
        if (matched == pattern.iLength)
        {
            result.append(replacement.pText, replacement.iLength);
            // Goes on behind the match in the source text, so inserted text is never searched
            // again: replacing "a" by "aa" in "aba" gives "aabaa" and ends.
            at = candidate + matched;
            continue;
        }
        // The differing byte goes with the failed match; at the text's end there is none.
        size_t copied = candidate + matched < end ? matched + 1 : matched;
        result.append(candidate, copied);
        // At least one byte was copied, so the loop always moves on. With text "aab" and pattern
        // "ab", the failed match copies "aa", the scan resumes at "b", and the result is "aab".
        at = candidate + copied;
    }
    lua_pushlstring(L, result.data(), result.size());
    return 1;
}

int AIScriptAPI_String_contains(lua_State* L)
{
    StringArgument text(L, 1);
    StringArgument pattern(L, 2);
    // A missing pattern counts as contained, even in an empty text.
    if (!pattern.bGiven)
        return Helper::PushBoolean(L, true);
    // A pattern at least as long as the text can only be contained by being equal to it. A given
    // but empty pattern is found in any text: here when the text is empty too, otherwise by
    // strstr.
    if (pattern.iLength >= text.iLength)
        return Helper::PushBoolean(L, std::strcmp(pattern.pText, text.pText) == 0);
    return Helper::PushBoolean(L, std::strstr(text.pText, pattern.pText) != nullptr);
}

int AIScriptAPI_String_explode(lua_State* L)
{
    auto* table = static_cast<AIVariable::Table*>(Helper::GetHandle(L, 2, AIStack::kHandleKindTable));
    StringArgument delimiter(L, 3);
    String text(Helper::ReadString(L, 1));
    // On false nothing has been appended to the script's table.
    if (!table || text.IsEmpty() || delimiter.iLength == 0)
        return Helper::PushBoolean(L, false);
    // A text without the delimiter also gives false and is not stored as a single piece.
    uint32_t found = text.FindFirst(delimiter.pText);
    if (found == String::kNone)
        return Helper::PushBoolean(L, false);
    const char* bytes = text.GetBuffer();
    uint32_t start = 0;
    // Empty pieces are dropped. For "a,,b" split at ",": "a" is appended and start becomes 2, the
    // next delimiter at 2 adds nothing, start becomes 3, and "b" is appended after the loop. The
    // table is not cleared beforehand.
    while (found != String::kNone)
    {
        if (start < found)
            AIScriptAPITableElement::AppendString(*table, bytes + start, static_cast<uint32_t>(found - start));
        start = found + static_cast<uint32_t>(delimiter.iLength);
        // Avoids a search from the text's end when the delimiter closes the text: for "a,", start
        // becomes 2, which equals the length, and no tail follows.
        found = start < text.GetLength() ? text.FindFirst(delimiter.pText, start) : String::kNone;
    }
    if (start < text.GetLength())
        AIScriptAPITableElement::AppendString(*table, bytes + start, static_cast<uint32_t>(text.GetLength() - start));
    return Helper::PushBoolean(L, true);
}

int AIScriptAPI_String_toNumber(lua_State* L)
{
    StringArgument text(L, 1);
    // Only a lower-case "0x" selects hexadecimal. strtoul stops at the first byte that is no hex
    // digit, so "0x1Fg" gives 31, and "0x1FFFFFFFF" is cut to 0xFFFFFFFF.
    if (text.iLength >= 2 && text.pText[0] == '0' && text.pText[1] == 'x')
    {
        // unsigned long has 64 bits here: the value is clamped to 32.
        unsigned long value = std::strtoul(text.pText, nullptr, 16);
        return Helper::PushUnsigned(L, value > 0xFFFFFFFFul ? 0xFFFFFFFFu : static_cast<uint32_t>(value));
    }
    // Decimal text passes through a float, so whole numbers above 16777216 may be rounded.
    float value = 0.0f;
    if (text.iLength > 0 && String(text.pText).IsFloat(&value))
        return Helper::PushNumber(L, value);
    // Nil, not 0, so a script can tell text that is no number from a real zero.
    return Helper::PushNil(L);
}

int AIScriptAPI_String_getSubString(lua_State* L)
{
    StringArgument text(L, 1);
    // Signed, because a negative start is added to it below; with an unsigned length that sum
    // could wrap.
    const int64_t length = static_cast<int64_t>(text.iLength);
    int64_t start = Helper::ReadSigned(L, 2);
    int64_t count = Helper::ReadSigned(L, 3);
    if (length == 0 || count <= 0)
        return Helper::PushString(L, "");
    // Positions count from 0, and a negative one counts back from the end: "hello" with -3 and 2
    // starts at 2 and gives "ll". A start before the text is moved to 0 without shortening the
    // count, so -9 and 2 give "he".
    if (start < 0)
    {
        start += length;
        if (start < 0)
            start = 0;
    }
    if (start >= length)
        return Helper::PushString(L, "");
    // Cuts the count at the text's end: "hello" with 3 and 10 leaves 2 bytes, "lo".
    if (start + count > length)
        count = length - start;
    lua_pushlstring(L, text.pText + start, static_cast<size_t>(count));
    return 1;
}

int AIScriptAPI_String_crc32(lua_State* L)
{
    StringArgument text(L, 1);
    // For empty or missing text the 0 comes from this branch; Compute is not called.
    if (text.iLength == 0)
        return Helper::PushUnsigned(L, 0);
    return Helper::PushUnsigned(L, Crc32::Compute(static_cast<uint32_t>(text.iLength), text.pText));
}

int AIScriptAPI_String_md5(lua_State* L)
{
    // Kept in a local because GetBuffer points into it, and it has to live until the push is done.
    String digest = Md5::Compute(String(Helper::ReadString(L, 1)));
    return Helper::PushString(L, digest.GetBuffer());
}

// Built at the text's own length, whatever it is.
int AIScriptAPI_String_reverse(lua_State* L)
{
    StringArgument text(L, 1);
    // The reverse range runs from the text's end back to its start, byte by byte, so "abc" gives
    // "cba". For empty text both ends meet and the result is empty.
    std::string reversed(std::make_reverse_iterator(text.pText + text.iLength), std::make_reverse_iterator(text.pText));
    lua_pushlstring(L, reversed.data(), reversed.size());
    return 1;
}

int AIScriptAPI_String_compare(lua_State* L)
{
    // Only the sign has a meaning: negative, zero or positive as the first text sorts before,
    // equal to or after the second by byte value. The size of the number depends on the C library.
    // A missing argument compares as empty text.
    lua_pushnumber(L, std::strcmp(StringArgument(L, 1).pText, StringArgument(L, 2).pText));
    return 1;
}

int AIScriptAPI_String_encodeHTML(lua_State* L)
{
    return PushStringCoded(L, &String::HTMLEncode);
}

int AIScriptAPI_String_decodeHTML(lua_State* L)
{
    return PushStringCoded(L, &String::HTMLDecode);
}

int AIScriptAPI_String_encodeURL(lua_State* L)
{
    return PushStringCoded(L, &String::URLEncode);
}

int AIScriptAPI_String_decodeURL(lua_State* L)
{
    return PushStringCoded(L, &String::URLDecode);
}
} // namespace

AIScriptAPI_String oAIScriptAPI_String;

// Each table ends with a row of zeros.
const ScriptAPIPackage::FunctionDesc AIScriptAPI_String::_aTheFunctions[] = {
    {"isEmpty", AIScriptAPI_String_isEmpty, "bEmpty", "sString", "Call this function to know if a string is empty.", 0},
    {"getLength", AIScriptAPI_String_getLength, "nLength", "sString",
     "Call this function to get the length of the string.", 0},
    {"format", AIScriptAPI_String_format, "sString", "sFormat, ...", "", 0},
    {"replace", AIScriptAPI_String_replace, "sString", "sString, sPattern0, sPattern1", "", 0},
    {"contains", AIScriptAPI_String_contains, "bYes", "sString, sPattern", "", 0},
    {"explode", AIScriptAPI_String_explode, "bOK", "sString, tResult, sDelimiter", "", 0},
    {"lower", AIScriptAPI_String_lower, "sString", "sString", "", 0},
    {"upper", AIScriptAPI_String_upper, "sString", "sString", "", 0},
    {"toNumber", AIScriptAPI_String_toNumber, "nNumber", "sString", "", 0},
    {"getSubString", AIScriptAPI_String_getSubString, "sString", "sString, nStart, nLength", "", 0},
    {"crc32", AIScriptAPI_String_crc32, "nNumber", "sString", "", 0},
    {"md5", AIScriptAPI_String_md5, "sString", "sString", "", 0},
    {"reverse", AIScriptAPI_String_reverse, "sString", "sString", "", 0},
    {"compare", AIScriptAPI_String_compare, "nResult", "sString, sOtherString", "", 0},
    {"encodeHTML", AIScriptAPI_String_encodeHTML, "sString", "sString", "", 0},
    {"decodeHTML", AIScriptAPI_String_decodeHTML, "sString", "sString", "", 0},
    {"encodeURL", AIScriptAPI_String_encodeURL, "sString", "sString", "", 0},
    {"decodeURL", AIScriptAPI_String_decodeURL, "sString", "sString", "", 0},
    {"len", AIScriptAPI_String_len, "", "", "", kFunctionFlagHidden},
    {"sub", AIScriptAPI_String_sub, "", "", "", kFunctionFlagHidden},
    {"char", AIScriptAPI_String_char, "", "", "", kFunctionFlagHidden},
    {"rep", AIScriptAPI_String_rep, "", "", "", kFunctionFlagHidden},
    {"byte", AIScriptAPI_String_byte, "", "", "", kFunctionFlagHidden},
    {"dump", AIScriptAPI_String_dump, "", "", "", kFunctionFlagHidden},
    {"find", AIScriptAPI_String_find, "", "", "", kFunctionFlagHidden},
    {"gfind", AIScriptAPI_String_gfind, "", "", "", kFunctionFlagHidden},
    {"gsub", AIScriptAPI_String_gsub, "", "", "", kFunctionFlagHidden},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

// No constants: just the closing row that the count below subtracts.
const ScriptAPIPackage::ConstantDesc AIScriptAPI_String::_aTheConstants[] = {
    {nullptr, 0, 0.0f, nullptr, 0},
};

uint32_t AIScriptAPI_String::GetFunctionsCount() const
{
    // 28 rows less the closing one give 27 functions, including the 9 hidden ones that carry Lua's
    // library names.
    return sizeof(_aTheFunctions) / sizeof(_aTheFunctions[0]) - 1;
}

uint32_t AIScriptAPI_String::GetConstantsCount() const
{
    return sizeof(_aTheConstants) / sizeof(_aTheConstants[0]) - 1;
}

} // namespace Quarrion::EngineCore
