/*
 * Presents one script package as two static tables that a caller reads row by row, using the
 * counts as bounds.
 */
#pragma once

#include "EngineCore/HighLevel/Scripting/ScriptAPIPackage.h"

namespace Quarrion::EngineCore
{

// The script package "input": its Lua table's functions and constants.
class AIScriptAPI_Input : public ScriptAPIPackage
{
public:
    const char* GetName() const override { return "input"; }
    uint32_t GetFunctionsCount() const override;
    uint32_t GetConstantsCount() const override;
    // The index isn't checked here, so it must be below GetFunctionsCount(); GetConstantAt has the
    // same rule with its own count.
    const FunctionDesc* GetFunctionAt(uint32_t index) const override { return &_aTheFunctions[index]; }
    const ConstantDesc* GetConstantAt(uint32_t index) const override { return &_aTheConstants[index]; }

private:
    static const FunctionDesc _aTheFunctions[];
    static const ConstantDesc _aTheConstants[];
};

extern AIScriptAPI_Input oAIScriptAPI_Input;

} // namespace Quarrion::EngineCore
