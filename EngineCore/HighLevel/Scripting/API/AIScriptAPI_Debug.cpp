/*
 * Offers scripts two debug functions, one that does nothing and one that reports allocated memory,
 * and publishes them by name through a table.
 */
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Debug.h"

#include "EngineCore/HighLevel/Scripting/API/AIScriptAPIHelper.h"
#include "EngineCore/LowLevel/Core/Memory.h"

extern "C" {
#include <lua.h>
}

namespace Quarrion::EngineCore
{

namespace
{
// Kept for the scripts that call it: the player draws no debug lines.
int AIScriptAPI_Debug_drawLine(lua_State*)
{
    // The arguments are ignored, and 0 tells Lua that no results were pushed.
    return 0;
}

// Takes no arguments; the figure is pushed as an unsigned number of bytes.
int AIScriptAPI_Debug_getTotalMemoryUsed(lua_State* L)
{
    return AIScriptAPIHelper::PushUnsigned(L, Memory::GetAllocSize());
}
} // namespace

AIScriptAPI_Debug oAIScriptAPI_Debug;

// Each table ends with a row of zeros.
const ScriptAPIPackage::FunctionDesc AIScriptAPI_Debug::_aTheFunctions[] = {
    {"drawLine", AIScriptAPI_Debug_drawLine, "", "x1, y1, z1, x2, y2, z2, r, g, b, a", "Draws nothing", 0},
    {"getTotalMemoryUsed", AIScriptAPI_Debug_getTotalMemoryUsed, "nBytes", "",
     "The bytes allocated through the engine's allocator", 0},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

// No constants, so just the end row.
const ScriptAPIPackage::ConstantDesc AIScriptAPI_Debug::_aTheConstants[] = {
    {nullptr, 0, 0.0f, nullptr, 0},
};

// Three rows minus the end row give 2.
uint32_t AIScriptAPI_Debug::GetFunctionsCount() const
{
    return sizeof(_aTheFunctions) / sizeof(_aTheFunctions[0]) - 1;
}

// One row minus the end row gives 0.
uint32_t AIScriptAPI_Debug::GetConstantsCount() const
{
    return sizeof(_aTheConstants) / sizeof(_aTheConstants[0]) - 1;
}

} // namespace Quarrion::EngineCore
