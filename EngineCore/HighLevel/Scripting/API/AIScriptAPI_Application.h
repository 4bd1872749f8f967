#pragma once

#include "EngineCore/HighLevel/Scripting/ScriptAPIPackage.h"

namespace Quarrion::EngineCore
{

// The script package "application": its Lua table's functions and constants.
class AIScriptAPI_Application : public ScriptAPIPackage
{
public:
    // Statuses of the current user's environment variables.
    enum Status : uint16_t
    {
        kStatusReady = 0,
        kStatusNone = 1,
        kStatusLoading = 2,
        kStatusSaving = 3,
    };

    const char* GetName() const override { return "application"; }
    uint32_t GetFunctionsCount() const override;
    uint32_t GetConstantsCount() const override;
    const FunctionDesc* GetFunctionAt(uint32_t index) const override { return &_aTheFunctions[index]; }
    const ConstantDesc* GetConstantAt(uint32_t index) const override { return &_aTheConstants[index]; }

private:
    static const FunctionDesc _aTheFunctions[];
    static const ConstantDesc _aTheConstants[];
};

extern AIScriptAPI_Application oAIScriptAPI_Application;

} // namespace Quarrion::EngineCore
