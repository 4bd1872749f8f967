#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Scene.h"

namespace Quarrion::EngineCore
{

AIScriptAPI_Scene oAIScriptAPI_Scene;

// Each table ends with a row of zeros.
const ScriptAPIPackage::FunctionDesc AIScriptAPI_Scene::_aTheFunctions[] = {
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

const ScriptAPIPackage::ConstantDesc AIScriptAPI_Scene::_aTheConstants[] = {
    {nullptr, 0, 0.0f, nullptr, 0},
};

uint32_t AIScriptAPI_Scene::GetFunctionsCount() const
{
    return sizeof(_aTheFunctions) / sizeof(_aTheFunctions[0]) - 1;
}

uint32_t AIScriptAPI_Scene::GetConstantsCount() const
{
    return sizeof(_aTheConstants) / sizeof(_aTheConstants[0]) - 1;
}

} // namespace Quarrion::EngineCore
