#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Shape.h"

namespace Quarrion::EngineCore
{

AIScriptAPI_Shape oAIScriptAPI_Shape;

// Each table ends with a row of zeros.
const ScriptAPIPackage::FunctionDesc AIScriptAPI_Shape::_aTheFunctions[] = {
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

const ScriptAPIPackage::ConstantDesc AIScriptAPI_Shape::_aTheConstants[] = {
    {nullptr, 0, 0.0f, nullptr, 0},
};

uint32_t AIScriptAPI_Shape::GetFunctionsCount() const
{
    return sizeof(_aTheFunctions) / sizeof(_aTheFunctions[0]) - 1;
}

uint32_t AIScriptAPI_Shape::GetConstantsCount() const
{
    return sizeof(_aTheConstants) / sizeof(_aTheConstants[0]) - 1;
}

} // namespace Quarrion::EngineCore
