#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Projector.h"

namespace Quarrion::EngineCore
{

AIScriptAPI_Projector oAIScriptAPI_Projector;

// Each table ends with a row of zeros.
const ScriptAPIPackage::FunctionDesc AIScriptAPI_Projector::_aTheFunctions[] = {
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

const ScriptAPIPackage::ConstantDesc AIScriptAPI_Projector::_aTheConstants[] = {
    {nullptr, 0, 0.0f, nullptr, 0},
};

uint32_t AIScriptAPI_Projector::GetFunctionsCount() const
{
    return sizeof(_aTheFunctions) / sizeof(_aTheFunctions[0]) - 1;
}

uint32_t AIScriptAPI_Projector::GetConstantsCount() const
{
    return sizeof(_aTheConstants) / sizeof(_aTheConstants[0]) - 1;
}

} // namespace Quarrion::EngineCore
