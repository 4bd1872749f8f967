/*
 * Declares a script package that adds no instance data: its virtual getters expose two static
 * tables by index, and one global instance is shared through the extern declaration.
 */
#pragma once

#include "EngineCore/HighLevel/Scripting/ScriptAPIPackage.h"

namespace Quarrion::EngineCore
{

// The script package "shape": its Lua table's functions and constants.
class AIScriptAPI_Shape : public ScriptAPIPackage
{
public:
    const char* GetName() const override { return "shape"; }
    // The tables are declared without bounds, so sizeof cannot count their rows in this header.
    uint32_t GetFunctionsCount() const override;
    uint32_t GetConstantsCount() const override;
    const FunctionDesc* GetFunctionAt(uint32_t index) const override { return &_aTheFunctions[index]; }
    const ConstantDesc* GetConstantAt(uint32_t index) const override { return &_aTheConstants[index]; }

private:
    static const FunctionDesc _aTheFunctions[];
    static const ConstantDesc _aTheConstants[];
};

extern AIScriptAPI_Shape oAIScriptAPI_Shape;

} // namespace Quarrion::EngineCore
