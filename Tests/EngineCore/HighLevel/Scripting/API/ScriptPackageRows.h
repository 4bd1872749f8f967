#pragma once

// A package's function table against the rows scripts are documented with: names,
// results and arguments texts and flags in order, each a function of its Lua table
// (run in the fixture's stack).
#include "EngineCore/HighLevel/Scripting/ScriptAPIPackage.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <string>

namespace Quarrion::EngineCore::Tests
{

struct ScriptPackageRow
{
    const char* sName;
    const char* sResults;
    const char* sArguments;
    uint32_t iFlags = 0;
};

// described: every visible row carries a description text; else none does. Hidden
// rows carry none. eval gives the
// text of a Lua expression.
inline void ExpectPackageRows(const ScriptAPIPackage& package, const ScriptPackageRow* rows, size_t count,
                              bool described, const std::function<std::string(const std::string&)>& eval)
{
    ASSERT_EQ(package.GetFunctionsCount(), count) << package.GetName();
    for (size_t i = 0; i < count; ++i)
    {
        const ScriptPackageRow& expected = rows[i];
        const ScriptAPIPackage::FunctionDesc* row = package.GetFunctionAt(uint32_t(i));
        EXPECT_STREQ(row->pName, expected.sName) << i;
        EXPECT_STREQ(row->pResults, expected.sResults) << expected.sName;
        EXPECT_STREQ(row->pArguments, expected.sArguments) << expected.sName;
        EXPECT_EQ(row->iFlags, expected.iFlags) << expected.sName;
        EXPECT_NE(row->pFunction, nullptr) << expected.sName;
        EXPECT_EQ(std::strlen(row->pDescription) > 0, described && expected.iFlags == 0) << expected.sName;
        EXPECT_EQ(eval(std::string("type ( ") + package.GetName() + "." + expected.sName + " )"), "function")
            << expected.sName;
    }
}

// A row whose description is checked too: a null description stands for any
// non-empty text.
struct DocumentedScriptPackageRow
{
    const char* sName;
    const char* sResults;
    const char* sArguments;
    uint32_t iFlags;
    const char* sDescription;
};

struct DocumentedScriptPackage
{
    const ScriptAPIPackage* pPackage;
    const DocumentedScriptPackageRow* pRows;
    size_t iRowCount;
};

inline void ExpectDocumentedRows(const DocumentedScriptPackage& entry,
                                 const std::function<std::string(const std::string&)>& eval)
{
    const ScriptAPIPackage& package = *entry.pPackage;
    ASSERT_EQ(package.GetFunctionsCount(), entry.iRowCount) << package.GetName();
    for (size_t i = 0; i < entry.iRowCount; ++i)
    {
        const DocumentedScriptPackageRow& expected = entry.pRows[i];
        const ScriptAPIPackage::FunctionDesc* row = package.GetFunctionAt(uint32_t(i));
        EXPECT_STREQ(row->pName, expected.sName) << package.GetName() << " " << i;
        EXPECT_STREQ(row->pResults, expected.sResults) << expected.sName;
        EXPECT_STREQ(row->pArguments, expected.sArguments) << expected.sName;
        EXPECT_EQ(row->iFlags, expected.iFlags) << expected.sName;
        EXPECT_NE(row->pFunction, nullptr) << expected.sName;
        if (expected.sDescription)
            EXPECT_STREQ(row->pDescription, expected.sDescription) << expected.sName;
        else
            EXPECT_GT(std::strlen(row->pDescription), 0u) << expected.sName;
        EXPECT_EQ(eval(std::string("type ( ") + package.GetName() + "." + expected.sName + " )"), "function")
            << expected.sName;
    }
}

} // namespace Quarrion::EngineCore::Tests
