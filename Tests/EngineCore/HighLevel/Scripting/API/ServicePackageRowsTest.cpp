// The string, xml, cache, debug and log packages as scripts see them: their rows and
// constants, and every row called with arguments of every type.
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Cache.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Debug.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Log.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_String.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_XML.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "ScriptPackageFixture.h"
#include "ScriptPackageRows.h"

#include <cstring>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

// Compares the function tables of five script packages with the documented rows, then calls each
// row with many mixes of argument types to see which ones raise Lua errors. Both tests walk
// kServicePackages, so a package added there is covered by both. Rows are matched by index and
// must keep the package's order. In the description column nullptr accepts any non-empty text,
// while a string, even an empty one, must match exactly. The sweep works on one live XML document,
// reached through handles kept in Lua globals.
const DocumentedScriptPackageRow kStringRows[] = {
    {"isEmpty", "bEmpty", "sString", 0, "Call this function to know if a string is empty."},
    {"getLength", "nLength", "sString", 0, "Call this function to get the length of the string."},
    {"format", "sString", "sFormat, ...", 0, ""},
    {"replace", "sString", "sString, sPattern0, sPattern1", 0, ""},
    {"contains", "bYes", "sString, sPattern", 0, ""},
    {"explode", "bOK", "sString, tResult, sDelimiter", 0, ""},
    {"lower", "sString", "sString", 0, ""},
    {"upper", "sString", "sString", 0, ""},
    {"toNumber", "nNumber", "sString", 0, ""},
    {"getSubString", "sString", "sString, nStart, nLength", 0, ""},
    {"crc32", "nNumber", "sString", 0, ""},
    {"md5", "sString", "sString", 0, ""},
    {"reverse", "sString", "sString", 0, ""},
    {"compare", "nResult", "sString, sOtherString", 0, ""},
    {"encodeHTML", "sString", "sString", 0, ""},
    {"decodeHTML", "sString", "sString", 0, ""},
    {"encodeURL", "sString", "sString", 0, ""},
    {"decodeURL", "sString", "sString", 0, ""},
    {"len", "", "", 1, ""},
    {"sub", "", "", 1, ""},
    {"char", "", "", 1, ""},
    {"rep", "", "", 1, ""},
    {"byte", "", "", 1, ""},
    {"dump", "", "", 1, ""},
    {"find", "", "", 1, ""},
    {"gfind", "", "", 1, ""},
    {"gsub", "", "", 1, ""},
};

// Each row here must have a description, but its wording is left free.
const DocumentedScriptPackageRow kXMLRows[] = {
    {"getRootElement", "hXMLElement", "hXML", 0, nullptr},
    {"getElementName", "sName", "hXMLElement", 0, nullptr},
    {"setElementName", "", "hXMLElement, sName", 0, nullptr},
    {"getElementValue", "sValue", "hXMLElement", 0, nullptr},
    {"setElementValue", "", "hXMLElement, sValue", 0, nullptr},
    {"getElementChildCount", "nCount", "hXMLElement", 0, nullptr},
    {"getElementChildAt", "hXMLElement", "hXMLElement, nChild", 0, nullptr},
    {"getElementAttributeCount", "nCount", "hXMLElement", 0, nullptr},
    {"getElementAttributeAt", "hXMLAttribute", "hXMLElement, nAttribute", 0, nullptr},
    {"getElementAttributeWithName", "hXMLAttribute", "hXMLElement, sName", 0, nullptr},
    {"getElementParent", "hXMLElement", "hXMLElement", 0, nullptr},
    {"getElementFirstChild", "hXMLElement", "hXMLElement", 0, nullptr},
    {"getElementNextSibling", "hXMLElement", "hXMLElement", 0, nullptr},
    {"getElementFirstChildWithName", "hXMLElement", "hXMLElement, sName", 0, nullptr},
    {"getElementNextSiblingWithName", "hXMLElement", "hXMLElement, sName", 0, nullptr},
    {"appendElementChild", "hXMLElement", "hXMLElement, sName, sValue", 0, nullptr},
    {"insertElementChildAt", "hXMLElement", "hXMLElement, nIndex, sName, sValue", 0, nullptr},
    {"removeElementChildAt", "", "hXMLElement, nIndex", 0, nullptr},
    {"removeElementChild", "", "hXMLElement, hChild", 0, nullptr},
    {"appendElementAttribute", "hXMLAttribute", "hXMLElement, sName, sValue", 0, nullptr},
    {"removeElementAttributeAt", "", "hXMLElement, nIndex", 0, nullptr},
    {"removeElementAttribute", "", "hXMLElement, hAttribute", 0, nullptr},
    {"getAttributeName", "sName", "hXMLAttribute", 0, nullptr},
    {"setAttributeName", "", "hXMLAttribute, sName", 0, nullptr},
    {"getAttributeValue", "sValue", "hXMLAttribute", 0, nullptr},
    {"setAttributeValue", "", "hXMLAttribute, sValue", 0, nullptr},
    {"empty", "", "hXML", 0, nullptr},
    {"toString", "sValue", "hXMLElement", 0, nullptr},
    {"createFromString", "bOK", "hXML, sValue", 0, nullptr},
    {"send", "bOK", "hXML, sURI", 0, nullptr},
    {"receive", "bOK", "hXML, sURI, sOptionalHeader", 0, nullptr},
    {"getSendStatus", "nStatus", "hXML", 0, nullptr},
    {"getReceiveStatus", "nStatus", "hXML", 0, nullptr},
};

// empty is the one row with a flag set, and its description must be empty, unlike those of its
// neighbours.
const DocumentedScriptPackageRow kCacheRows[] = {
    {"addFile", "", "sFileName, sFileURI", 0, nullptr},
    {"addStreamFile", "", "sFileName, sFileURI", 0, nullptr},
    {"getFileStatus", "nStatus", "sFileName", 0, nullptr},
    {"sendFile", "bOK", "sFileName, sFileURI", 0, nullptr},
    {"getFileSendStatus", "nStatus", "sFileName", 0, nullptr},
    {"removeFile", "", "sFileName", 0, nullptr},
    {"empty", "", "", 1, ""},
    {"getFileProperty", "...", "sFileName, kProperty", 0, nullptr},
};

const DocumentedScriptPackageRow kDebugRows[] = {
    {"drawLine", "", "x1, y1, z1, x2, y2, z2, r, g, b, a", 0, nullptr},
    {"getTotalMemoryUsed", "nBytes", "", 0, nullptr},
};

const DocumentedScriptPackageRow kLogRows[] = {
    {"message", "", "...", 0, nullptr},
    {"warning", "", "...", 0, nullptr},
    {"error", "", "...", 0, nullptr},
};

// Each entry ties a package to its rows and their count. std::size takes the count from the array,
// so a new row needs no change here.
const DocumentedScriptPackage kServicePackages[] = {
    {&oAIScriptAPI_String, kStringRows, std::size(kStringRows)},
    {&oAIScriptAPI_XML, kXMLRows, std::size(kXMLRows)},
    {&oAIScriptAPI_Cache, kCacheRows, std::size(kCacheRows)},
    {&oAIScriptAPI_Debug, kDebugRows, std::size(kDebugRows)},
    {&oAIScriptAPI_Log, kLogRows, std::size(kLogRows)},
};

using ServicePackageRows = ScriptPackageFixture;

TEST_F(ServicePackageRows, TablesAreThoseScriptsAreDocumentedWith)
{
    // Eval runs in the fixture's stack, so each row is also looked up in the Lua table that
    // scripts use, not just in the C++ one.
    for (const DocumentedScriptPackage& entry : kServicePackages)
        ExpectDocumentedRows(entry, [&](const std::string& expression) { return Eval(expression); });
    ASSERT_EQ(oAIScriptAPI_Cache.GetConstantsCount(), 2u);
    EXPECT_STREQ(oAIScriptAPI_Cache.GetConstantAt(0)->pName, "kPropertyWidth");
    EXPECT_STREQ(oAIScriptAPI_Cache.GetConstantAt(1)->pName, "kPropertyHeight");
    // The .. operator joins the numbers as text: width 1 and height 2 give "12", not a sum.
    EXPECT_EQ(Eval("cache.kPropertyWidth .. cache.kPropertyHeight"), "12");
    // The casts give the braced list a single element type, which the range loop needs. The cache
    // package is left out because it has the two constants checked above.
    for (const ScriptAPIPackage* package :
         {static_cast<const ScriptAPIPackage*>(&oAIScriptAPI_String), static_cast<const ScriptAPIPackage*>(&oAIScriptAPI_XML),
          static_cast<const ScriptAPIPackage*>(&oAIScriptAPI_Debug), static_cast<const ScriptAPIPackage*>(&oAIScriptAPI_Log)})
        EXPECT_EQ(package->GetConstantsCount(), 0u) << package->GetName();
    // The global string table holds exactly the package's rows: Lua's own match,
    // gmatch and the rest of its library are not there.
    ASSERT_EQ(Run("count = 0 for k in pairs ( string ) do count = count + 1 end result = count"), "27");
    // Each tostring of an absent function gives "nil", so the joined text is "nilnil"; a function
    // present in either place would change it.
    EXPECT_EQ(Eval("tostring ( string.match ) .. tostring ( string.gmatch )"), "nilnil");
}

// A row outside the raising set must return normally whatever it is given, so a script's wrong
// argument does not stop the script. The rows in the set may either raise or succeed, depending on
// the values.
TEST_F(ServicePackageRows, EveryRowAnswersEveryArgumentTypeAndOnlyLuasOwnRowsRaise)
{
    // Rows of Lua's own string library raise that library's errors for bad arguments.
    const std::set<std::string> raising = {"format", "lower", "upper", "len", "sub",   "char",
                                           "rep",    "byte",  "dump",  "find", "gfind", "gsub"};
    // The handles made below carry the addresses of these locals, so both must live until the last
    // chunk has run.
    XMLObject document;
    ASSERT_TRUE(document.CreateFromString("<r a=\"1\"><c/></r>"));
    AIVariable::Table table;
    SetHandle("hXML", AIStack::kHandleKindXML, &document);
    SetHandle("hTable", AIStack::kHandleKindTable, &table);
    // Leaves element and attribute handles in globals that the later chunks name. The root has one
    // attribute and one child, so index 0 is valid for both kinds. The final "result = 1" only
    // shows that the whole chunk ran.
    ASSERT_EQ(Run("hElement = xml.getRootElement ( hXML ) hAttribute = xml.getElementAttributeAt ( hElement, 0 ) "
                  "result = 1"),
              "1");
    // A handle-like value whose number was not obtained from CreateTemporaryHandle, so the rows
    // also meet a failed lookup.
    lua_pushlightuserdata(pStack->GetLuaState(), reinterpret_cast<void*>(uintptr_t(4242)));
    lua_setglobal(pStack->GetLuaState(), "noRecord");
    // Written as Lua source and pasted into the calls. Besides the plain types they include a
    // function, a negative and a very large number, and a handle of each kind made above, so most
    // rows get handles of a wrong kind as well.
    const char* const values[] = {"nil",     "true",     "-1",       "1e10",       "'text'",    "{ }",
                                  "print", "noRecord", "hElement", "hAttribute", "hXML", "hTable"};
    size_t raised = 0;
    for (const DocumentedScriptPackage& entry : kServicePackages)
    {
        for (size_t i = 0; i < entry.iRowCount; ++i)
        {
            const std::string function = std::string(entry.pPackage->GetName()) + "." + entry.pRows[i].sName;
            // The first value is used again as the third argument. With 12 first and 4 second
            // values this makes 48 calls for each row.
            for (const char* first : values)
                for (const char* second : {"nil", "0", "'a'", "hElement"})
                {
                    // Only the text for the failure message; the call itself is made inside pcall
                    // below.
                    const std::string call = function + " ( " + first + ", " + second + ", " + first + " )";
                    // pcall catches a raised error, so the chunk itself still completes, and its
                    // first result says whether the function returned normally. Run gives that
                    // flag as "true" or "false". A chunk that did not run gives "<error>" and
                    // counts as not ran.
                    const bool ran = Run("local a = { pcall ( " + function + ", " + first + ", " + second + ", " +
                                         first + " ) } result = a [ 1 ]") == "true";
                    // The package is checked along with the name because the set holds bare names,
                    // which would otherwise also excuse a row of the same name in another package.
                    if (entry.pPackage == &oAIScriptAPI_String && raising.count(entry.pRows[i].sName))
                    {
                        // Adds 1 for a raised error. No single call is judged, since a good
                        // argument may well succeed.
                        raised += !ran;
                    }
                    else
                    {
                        // Covers log.error too: despite its name it must return like the others.
                        EXPECT_TRUE(ran) << call;
                    }
                }
            // And with no argument.
            const std::string bare = Run("result = pcall ( " + function + " )");
            // With no arguments the raising rows are not judged either way, and these calls do not
            // add to the count.
            if (entry.pPackage != &oAIScriptAPI_String || !raising.count(entry.pRows[i].sName))
            {
                EXPECT_EQ(bare, "true") << function;
            }
        }
    }
    // Lua's own rows did raise their errors somewhere.
    EXPECT_GT(raised, 0u);
    // The document survived the sweep's edits as a document.
    EXPECT_FALSE(document.IsEmpty());
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
