#pragma once

#include <cstdint>

struct lua_State;

namespace Quarrion::EngineCore
{

class String;

// One script package: the description of one global Lua table that the engine offers
// to scripts, with its C functions and its constants, all held in static tables of the
// package class. Package objects hold no data and exist for the whole run; a Lua stack
// opens them as tables (AIStack::LoadAPI).
class ScriptAPIPackage
{
public:
    // The function a Lua table entry calls: reads its arguments from the Lua stack,
    // pushes its results and returns how many it pushed.
    using Function = int (*)(lua_State* state);

    enum FunctionFlag : uint32_t
    {
        // Aliases, deprecated and internal functions: registered and callable like
        // any other, left out of the documentation.
        kFunctionFlagHidden = 1,
    };

    enum ConstantType : uint32_t
    {
        kConstantTypeNumber = 1,
        kConstantTypeString = 2,
    };

    // One row of a package's function table; a row of zeros ends the table.
    struct FunctionDesc
    {
        const char* pName;
        Function pFunction;
        // Results and arguments in the prefix notation of the packages ("hObject",
        // "nX, nY"), and a sentence for the author.
        const char* pResults;
        const char* pArguments;
        const char* pDescription;
        uint32_t iFlags;
    };

    // One row of a package's constant table; a row of zeros ends the table. A number
    // constant has its value in fNumber, a string constant in pString; a type other than
    // number or string gives nil in Lua.
    struct ConstantDesc
    {
        const char* pName;
        uint32_t iType;
        float fNumber;
        const char* pString;
        uint32_t iReserved;
    };

    virtual ~ScriptAPIPackage() = default;

    // The name of the package's global Lua table.
    virtual const char* GetName() const = 0;
    virtual const char* GetDescription() const { return ""; }
    virtual uint32_t GetFunctionsCount() const = 0;
    virtual uint32_t GetConstantsCount() const = 0;
    // Row index of the static tables; the index is not checked: callers stay below
    // the counts.
    virtual const FunctionDesc* GetFunctionAt(uint32_t index) const = 0;
    virtual const ConstantDesc* GetConstantAt(uint32_t index) const = 0;

    // Writes no documentation in this system.
    void BuildHTMLDocumentation(String&) const {}
};

} // namespace Quarrion::EngineCore
