#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Math.h"

namespace Quarrion::EngineCore
{

AIScriptAPI_Math oAIScriptAPI_Math;

// Each table ends with a row of zeros.
const ScriptAPIPackage::FunctionDesc AIScriptAPI_Math::_aTheFunctions[] = {
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

const ScriptAPIPackage::ConstantDesc AIScriptAPI_Math::_aTheConstants[] = {
    {nullptr, 0, 0.0f, nullptr, 0},
};

uint32_t AIScriptAPI_Math::GetFunctionsCount() const
{
    return sizeof(_aTheFunctions) / sizeof(_aTheFunctions[0]) - 1;
}

uint32_t AIScriptAPI_Math::GetConstantsCount() const
{
    return sizeof(_aTheConstants) / sizeof(_aTheConstants[0]) - 1;
}

} // namespace Quarrion::EngineCore
