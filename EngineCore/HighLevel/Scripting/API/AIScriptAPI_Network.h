/*
 * Declares the package through which the script system reads the names, functions and constants of
 * the network API, row by row.
 */
#pragma once

#include "EngineCore/HighLevel/Scripting/ScriptAPIPackage.h"

namespace Quarrion::EngineCore
{

// The script package "network": its Lua table's functions and constants.
class AIScriptAPI_Network : public ScriptAPIPackage
{
public:
    const char* GetName() const override { return "network"; }
    uint32_t GetFunctionsCount() const override;
    uint32_t GetConstantsCount() const override;
    // The index must be below GetFunctionsCount(); the count itself reaches the closing row of
    // zeros.
    const FunctionDesc* GetFunctionAt(uint32_t index) const override { return &_aTheFunctions[index]; }
    const ConstantDesc* GetConstantAt(uint32_t index) const override { return &_aTheConstants[index]; }

private:
    // Declared without a size, so sizeof works only where the arrays are defined; the count
    // methods therefore cannot be inline here.
    static const FunctionDesc _aTheFunctions[];
    static const ConstantDesc _aTheConstants[];
};

extern AIScriptAPI_Network oAIScriptAPI_Network;

} // namespace Quarrion::EngineCore
