#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_System.h"

#include "EngineCore/HighLevel/Scripting/API/AIScriptAPIHelper.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Quarrion::EngineCore
{

namespace
{
using Helper = AIScriptAPIHelper;

// Asks the host to replace the running game by the pack: the host's answer.
int AIScriptAPI_System_launch(lua_State* L)
{
    String pack(Helper::ReadString(L, 1));
    String configuration(Helper::ReadString(L, 2));
    return Helper::PushBoolean(L, Kernel::GetInstance()->Launch(pack, configuration));
}
} // namespace

AIScriptAPI_System oAIScriptAPI_System;

// The rows in registration order; rows of this package that other parts of the script
// interface bring are not listed yet.
const ScriptAPIPackage::FunctionDesc AIScriptAPI_System::_aTheFunctions[] = {
    {"launch", AIScriptAPI_System_launch, "bOK", "sPackURI, sConfURI",
     "Asks the host to replace the running game by the game of a pack", 0},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

const ScriptAPIPackage::ConstantDesc AIScriptAPI_System::_aTheConstants[] = {
    {nullptr, 0, 0.0f, nullptr, 0},
};

uint32_t AIScriptAPI_System::GetFunctionsCount() const
{
    return sizeof(_aTheFunctions) / sizeof(_aTheFunctions[0]) - 1;
}

uint32_t AIScriptAPI_System::GetConstantsCount() const
{
    return sizeof(_aTheConstants) / sizeof(_aTheConstants[0]) - 1;
}

} // namespace Quarrion::EngineCore
