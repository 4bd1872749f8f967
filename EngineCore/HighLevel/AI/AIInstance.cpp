#include "EngineCore/HighLevel/AI/AIInstance.h"

#include "EngineCore/HighLevel/AI/AIModel.h"

namespace Quarrion::EngineCore
{

AIInstance::ScriptRunner AIInstance::pScriptRunner = nullptr;
void* AIInstance::pScriptRunnerUserData = nullptr;

void AIInstance::SetScriptRunner(ScriptRunner runner, void* userData)
{
    pScriptRunner = runner;
    pScriptRunnerUserData = runner ? userData : nullptr;
}

AIInstance::AIInstance(AIModel* model)
    : pModel(model)
{
    if (pModel)
    {
        pModel->AddRef();
        aVariables.AddEmpty(pModel->GetVariableCount(), true);
    }
}

AIInstance::~AIInstance()
{
    aVariables.RemoveAll(true);
    if (pModel)
        pModel->Release();
}

void AIInstance::Enable(bool enable)
{
    if (enable)
        iFlags |= kFlagEnabled;
    else
        iFlags &= static_cast<uint8_t>(~kFlagEnabled);
}

bool AIInstance::CallHandler(const char* name, uint8_t argumentCount, const AIVariable* arguments)
{
    if (!pModel || !pModel->GetHandler(name))
        return false;
    return !pScriptRunner || pScriptRunner(this, kCallHandler, name, argumentCount, arguments, pScriptRunnerUserData);
}

bool AIInstance::CallState(const char* name, uint8_t argumentCount, const AIVariable* arguments)
{
    sCurrentState = name;
    return !pScriptRunner || pScriptRunner(this, kCallState, name, argumentCount, arguments, pScriptRunnerUserData);
}

bool AIInstance::RunOneFrame(float frameTime)
{
    if (!pScriptRunner)
        return true;
    AIVariable argument;
    argument.SetNumberValue(frameTime);
    return pScriptRunner(this, kCallFrame, sCurrentState.GetBuffer(), 1, &argument, pScriptRunnerUserData);
}

bool AIInstance::Reinit()
{
    for (AIVariable& variable : aVariables)
        variable.SetType(AIVariable::kTypeNil);
    sCurrentState.Empty();
    iFlags &= static_cast<uint8_t>(~kFlagInitialized);
    return true;
}

} // namespace Quarrion::EngineCore
