#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Sensor.h"

namespace Quarrion::EngineCore
{

AIScriptAPI_Sensor oAIScriptAPI_Sensor;

// Each table ends with a row of zeros.
const ScriptAPIPackage::FunctionDesc AIScriptAPI_Sensor::_aTheFunctions[] = {
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

const ScriptAPIPackage::ConstantDesc AIScriptAPI_Sensor::_aTheConstants[] = {
    {nullptr, 0, 0.0f, nullptr, 0},
};

uint32_t AIScriptAPI_Sensor::GetFunctionsCount() const
{
    return sizeof(_aTheFunctions) / sizeof(_aTheFunctions[0]) - 1;
}

uint32_t AIScriptAPI_Sensor::GetConstantsCount() const
{
    return sizeof(_aTheConstants) / sizeof(_aTheConstants[0]) - 1;
}

} // namespace Quarrion::EngineCore
