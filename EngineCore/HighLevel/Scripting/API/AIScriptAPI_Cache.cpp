/*
 * Lets Lua scripts drive the kernel's file cache. A script's call lands in one of the free
 * functions below, which reads its arguments from the Lua stack, makes one call on the Kernel
 * singleton and returns the number of results left for the script. The two tables bind script
 * names to these functions and to numbers, and the package object reports how many rows of each
 * are real.
 */
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Cache.h"

#include "EngineCore/HighLevel/Scripting/API/AIScriptAPIHelper.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/String.h"

extern "C" {
#include <lua.h>
}

namespace Quarrion::EngineCore
{

namespace
{
using Helper = AIScriptAPIHelper;

// Each row is one service of the kernel, which checks and maps the file name and hands
// the work to the host's download cache; without the host the kernel's answer is the
// row's.
String ReadCacheFileName(lua_State* L, int index)
{
    return String(Helper::ReadString(L, index));
}

int AIScriptAPI_Cache_addFile(lua_State* L)
{
    // Both strings are read by fixed stack index, so the order in which C++ evaluates the
    // arguments, which is unspecified, does not matter.
    Kernel::GetInstance()->AddCacheFile(ReadCacheFileName(L, 1), ReadCacheFileName(L, 2), String(), false);
    // Zero tells Lua that there are no results; a script follows the download by calling
    // getFileStatus with the same name.
    return 0;
}

// The kernel streams movies only; other files come whole.
int AIScriptAPI_Cache_addStreamFile(lua_State* L)
{
    Kernel::GetInstance()->AddCacheFile(ReadCacheFileName(L, 1), ReadCacheFileName(L, 2), String(), true);
    return 0;
}

int AIScriptAPI_Cache_getFileStatus(lua_State* L)
{
    return Helper::PushNumber(L, Kernel::GetInstance()->GetCacheFileStatus(ReadCacheFileName(L, 1)));
}

int AIScriptAPI_Cache_sendFile(lua_State* L)
{
    return Helper::PushBoolean(L, Kernel::GetInstance()->SendCacheFile(ReadCacheFileName(L, 1), ReadCacheFileName(L, 2)));
}

int AIScriptAPI_Cache_getFileSendStatus(lua_State* L)
{
    return Helper::PushNumber(L, Kernel::GetInstance()->GetCacheFileSendStatus(ReadCacheFileName(L, 1)));
}

int AIScriptAPI_Cache_removeFile(lua_State* L)
{
    Kernel::GetInstance()->DeleteCacheFile(ReadCacheFileName(L, 1));
    return 0;
}

int AIScriptAPI_Cache_empty(lua_State*)
{
    Kernel::GetInstance()->ClearCache();
    return 0;
}

int AIScriptAPI_Cache_getFileProperty(lua_State* L)
{
    float value = 0.0f;
    // The script's number is cast straight to the enum, so kPropertyHeight arrives as 2. The
    // values in the constants table must therefore stay equal to those of Kernel::FileProperty.
    auto property = static_cast<Kernel::FileProperty>(Helper::ReadUnsigned(L, 2));
    // A refusal becomes nil, which a script can tell apart from a number such as 0.
    if (!Kernel::GetInstance()->GetCacheFileProperty(ReadCacheFileName(L, 1), property, value))
        return Helper::PushNil(L);
    return Helper::PushNumber(L, value);
}
} // namespace

AIScriptAPI_Cache oAIScriptAPI_Cache;

// Each table ends with a row of zeros.
const ScriptAPIPackage::FunctionDesc AIScriptAPI_Cache::_aTheFunctions[] = {
    {"addFile", AIScriptAPI_Cache_addFile, "", "sFileName, sFileURI", "Fetches a file into the cache", 0},
    {"addStreamFile", AIScriptAPI_Cache_addStreamFile, "", "sFileName, sFileURI",
     "Fetches a file into the cache, streamed when it is a movie", 0},
    {"getFileStatus", AIScriptAPI_Cache_getFileStatus, "nStatus", "sFileName", "How far the file's download is", 0},
    {"sendFile", AIScriptAPI_Cache_sendFile, "bOK", "sFileName, sFileURI", "Uploads a cached file", 0},
    {"getFileSendStatus", AIScriptAPI_Cache_getFileSendStatus, "nStatus", "sFileName", "How far the file's upload is",
     0},
    {"removeFile", AIScriptAPI_Cache_removeFile, "", "sFileName", "Deletes a cached file", 0},
    {"empty", AIScriptAPI_Cache_empty, "", "", "", kFunctionFlagHidden},
    {"getFileProperty", AIScriptAPI_Cache_getFileProperty, "...", "sFileName, kProperty",
     "The width or height of a cached image", 0},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

const ScriptAPIPackage::ConstantDesc AIScriptAPI_Cache::_aTheConstants[] = {
    {"kPropertyWidth", kConstantTypeNumber, 1.0f, nullptr, 0},
    {"kPropertyHeight", kConstantTypeNumber, 2.0f, nullptr, 0},
    {nullptr, 0, 0.0f, nullptr, 0},
};

uint32_t AIScriptAPI_Cache::GetFunctionsCount() const
{
    // Nine rows less the closing one give 8. The sizeof needs the complete array, so this body
    // must stay below the table's definition.
    return sizeof(_aTheFunctions) / sizeof(_aTheFunctions[0]) - 1;
}

uint32_t AIScriptAPI_Cache::GetConstantsCount() const
{
    // Three rows less the closing one give 2, and a new constant is counted without a change here.
    return sizeof(_aTheConstants) / sizeof(_aTheConstants[0]) - 1;
}

} // namespace Quarrion::EngineCore
