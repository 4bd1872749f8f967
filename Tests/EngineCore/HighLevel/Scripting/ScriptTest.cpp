/*
 * Checks how a script resource finds its bytecode and source, and how the source text is analysed
 * and edited. The loading tests write files into a temporary work folder, start the kernel in
 * player or editor mode and load scripts by name. The analyser tests need no kernel, as they call
 * static functions on plain strings. Since the kernel is a single shared instance, each loading
 * test starts it and shuts it down again.
 */
#include "EngineCore/HighLevel/Scripting/Script.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "Support/LogCapture.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Quarrion::EngineCore
{
namespace
{
using Quarrion::Tests::LogCapture;
using Quarrion::Tests::ReadWholeFile;
using Quarrion::Tests::TemporaryFolder;

// Builds a source file's content: a 32-bit length, lowest byte first, then the text without a
// closing null. "source" becomes 6, 0, 0, 0 and its six letters.
std::string StringRecord(const std::string& text)
{
    uint32_t n = static_cast<uint32_t>(text.size());
    return std::string{char(n), char(n >> 8), char(n >> 16), char(n >> 24)} + text;
}

// Takes the length from the buffer, since bytecode may contain null bytes.
std::string ByteCode(const Buffer& buffer)
{
    return std::string(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetDataSize());
}

class ScriptTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Kernel::GetInstance()->Init(GetMode()));
        Kernel::GetInstance()->SetWorkPath(String(oFolder.GetPathWithSlash().c_str()));
    }
    void TearDown() override
    {
        // The scripts are released while the kernel is still running, so this must stay ahead of
        // Shutdown.
        for (Script* script : aScripts)
            script->Release();
        Kernel::GetInstance()->Shutdown();
    }
    // Asked for in SetUp, not in a constructor, so the override of a derived fixture takes effect.
    virtual Kernel::Mode GetMode() const { return Kernel::kModePlayer; }

    // The fixture releases the script in TearDown, so a test must not release it itself.
    Script* NewScript(const char* name)
    {
        Script* script = nullptr;
        EXPECT_TRUE(Script::Create(&script));
        script->SetName(String(name));
        aScripts.push_back(script);
        return script;
    }

    TemporaryFolder oFolder;
    std::vector<Script*> aScripts;
};

// The folder part of a name goes in front of Resources/Scripts: "Pack/Enemy_onInit" is read from
// "Pack/Resources/Scripts/Enemy_onInit.lub". The two files differ in content, so a mix-up would
// show.
TEST_F(ScriptTest, BytecodeIsReadBesideTheNamesFolder)
{
    oFolder.WriteFile("Resources/Scripts/Enemy_onInit.lub", "\x1bLuaQ-top");
    oFolder.WriteFile("Pack/Resources/Scripts/Enemy_onInit.lub", "\x1bLuaQ-pack");
    oFolder.WriteFile("Resources/Scripts/Enemy_onInit.lua", StringRecord("source"));
    Script* top = NewScript("Enemy_onInit");
    Script* packed = NewScript("Pack/Enemy_onInit");
    EXPECT_TRUE(top->Load());
    EXPECT_TRUE(packed->Load());
    EXPECT_EQ(ByteCode(top->GetByteCode()), "\x1bLuaQ-top");
    EXPECT_EQ(ByteCode(packed->GetByteCode()), "\x1bLuaQ-pack");
    // The player never reads the source.
    EXPECT_TRUE(top->GetSourceText().IsEmpty());
}

TEST_F(ScriptTest, MissingBytecodeStillLoads)
{
    Script* script = NewScript("Nowhere");
    // Load succeeds without a file, so an empty buffer is the only sign that there is no bytecode.
    EXPECT_TRUE(script->Load());
    EXPECT_EQ(script->GetByteCode().GetDataSize(), 0u);
}

TEST_F(ScriptTest, LinkedBytecodeIsNeverReadFromDisk)
{
    static const char kLinked[] = "\x1bLuaQ-linked";
    oFolder.WriteFile("Resources/Scripts/Linked.lub", "\x1bLuaQ-disk");
    // The size leaves out the null that ends the literal. The registration has to come before
    // Load, which then prefers it to the file of the same name.
    ASSERT_TRUE(Kernel::GetInstance()->RegisterLinkedScriptByteCode("Linked", sizeof(kLinked) - 1, kLinked));
    Script* script = NewScript("Linked");
    EXPECT_TRUE(script->Load());
    EXPECT_EQ(ByteCode(script->GetByteCode()), "\x1bLuaQ-linked");
    // The kernel instance is shared by all tests, so the entry is taken out again.
    Kernel::GetInstance()->UnregisterLinkedScriptByteCode("Linked");
}

TEST_F(ScriptTest, BytecodeOfAnotherLuaVersionIsRefusedNamingTheVersion)
{
    // The fifth byte of a Lua chunk is its version, major in the high half and minor in the low
    // half: 0x50 stands for 5.0, while the letter Q in the other tests is 0x51, 5.1.
    oFolder.WriteFile("Resources/Scripts/Old.lub", std::string("\x1bLua\x50\x01\x04\x04", 8));
    Script* script = NewScript("Old");
    LogCapture log;
    EXPECT_TRUE(script->Load());
    // Refused bytecode ends like a missing file: Load returns true and the buffer stays empty.
    // Only the logged error tells the two apart.
    EXPECT_EQ(script->GetByteCode().GetDataSize(), 0u);
    ASSERT_EQ(log.Errors().size(), 1u);
    EXPECT_NE(log.Errors()[0].sText.find("Lua 5.0"), std::string::npos) << log.Errors()[0].sText;
}

class ScriptEditorTest : public ScriptTest
{
protected:
    Kernel::Mode GetMode() const override { return Kernel::kModeEditor; }
};

TEST_F(ScriptEditorTest, SourceIsReadAndSavedAsOneStringRecord)
{
    oFolder.WriteFile("Resources/Scripts/Hero_Handler_onInit.lua", StringRecord("function Hero.onInit ( )\nend\n"));
    Script* script = NewScript("Hero_Handler_onInit");
    EXPECT_TRUE(script->Load());
    EXPECT_STREQ(script->GetSourceText().GetBuffer(), "function Hero.onInit ( )\nend\n");
    script->SetSourceText(String("function Hero.onInit ( )\n\tx = 1\nend\n"));
    script->AddFlags(Resource::kFlagModified);
    EXPECT_TRUE(script->Save());
    EXPECT_FALSE(script->HasBeenModified());
    // The length in front must be that of the new text, so the whole record is compared and not
    // just the source.
    EXPECT_EQ(ReadWholeFile(oFolder.Join("Resources/Scripts/Hero_Handler_onInit.lua")),
              StringRecord("function Hero.onInit ( )\n\tx = 1\nend\n"));
    // Reading the file back shows that what Save writes is what loading expects.
    EXPECT_TRUE(script->Reload());
    EXPECT_STREQ(script->GetSourceText().GetBuffer(), "function Hero.onInit ( )\n\tx = 1\nend\n");
}

std::vector<std::string> ToVector(const Script::Names& names)
{
    std::vector<std::string> out;
    for (const String& name : names)
        out.push_back(name.GetBuffer());
    return out;
}

// The analysers return whether they found their part and hand the part over through the second
// argument.
TEST(ScriptAnalysers, ReadTheFunctionHead)
{
    String text("function T.f ( a, b )\nend\n");
    String table;
    String name;
    Script::Names parameters;
    bool empty = false;
    EXPECT_TRUE(Script::FindFunctionMetatable(text, table));
    EXPECT_STREQ(table.GetBuffer(), "T");
    EXPECT_TRUE(Script::FindFunctionName(text, name));
    EXPECT_STREQ(name.GetBuffer(), "f");
    EXPECT_TRUE(Script::FindFunctionParameters(text, parameters));
    EXPECT_EQ(ToVector(parameters), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(Script::FindIfBodyIsEmpty(text, empty));
    EXPECT_TRUE(empty);

    EXPECT_TRUE(Script::FindFunctionName(String("function Hero.onLoop(x)\nend"), name));
    EXPECT_STREQ(name.GetBuffer(), "onLoop");
    // Without a parenthesis after it, the name does not count as a function head.
    EXPECT_FALSE(Script::FindFunctionName(String("function Hero.onLoop"), name));
    EXPECT_TRUE(Script::FindFunctionParameters(String("function T.f ( a, ... )\nend"), parameters));
    // The dots are not a parameter name and are left out. The b of the earlier call must be gone
    // too, so the list is cleared before it is filled.
    EXPECT_EQ(ToVector(parameters), (std::vector<std::string>{"a"}));
}

TEST(ScriptAnalysers, BodyTestLooksBetweenTheHeadAndTheLastEnd)
{
    struct Case
    {
        const char* pText;
        bool bFound;
        bool bEmpty;
    } cases[] = {
        {"function T.f ( )\n\t \r\nend\n", true, true},
        {"function T.f ( )\n-- only a comment\n--[[ block\n]]\nend", true, true},
        {"function T.f ( )\n\tx = 1\nend", true, false},
        {"function T.f ( )\n\ts = \"-- not a comment\"\nend", true, false},
        {"function T.f ( )\n\tx = 1\n", false, false},
        {"end function T.f", false, false},
    };
    for (const Case& c : cases)
    {
        // Starts as the opposite of the expected answer, so the function has to write it in each
        // case. That includes the text without a closing end, where it returns false and must
        // still set empty to false.
        bool empty = !c.bEmpty;
        EXPECT_EQ(Script::FindIfBodyIsEmpty(String(c.pText), empty), c.bFound) << c.pText;
        EXPECT_EQ(empty, c.bEmpty) << c.pText;
    }
}

TEST(ScriptAnalysers, StrippingKeepsLineFeedsAndStrings)
{
    // Blanks go except where two words would join, as in "local a". The line feed inside the block
    // comment stays, so the two line feeds of the input are both kept and line numbers still
    // match. The "--" within quotes is text and not a comment.
    String stripped = Script::BuildStrippedText(String("local  a =  1 -- note\n--[[ x\ny ]]b = 'it''s -- '  -- z"));
    EXPECT_STREQ(stripped.GetBuffer(), "local a=1\n\nb='it''s -- '");
}

TEST(ScriptAnalysers, LocalVariablesComeFromLocalListsAndForLoops)
{
    struct Case
    {
        const char* pText;
        std::vector<std::string> aNames;
    } cases[] = {
        {"local a, b = 1, 2", {"a", "b"}},
        {"for i = 1, 3 do end", {"i"}},
        {"localx = 1", {}},
        {"x = 1 local y\nlocal y, z", {"y", "z"}},
        {"f()local q = 2", {"q"}},
    };
    // Finding no names is reported as false. The "localx" case shows that the keyword must be a
    // whole word, and "f()local" that it needs no blank before it.
    for (const Case& c : cases)
    {
        Script::Names names;
        EXPECT_EQ(Script::FindLocalVariables(String(c.pText), names), !c.aNames.empty()) << c.pText;
        EXPECT_EQ(ToVector(names), c.aNames) << c.pText;
    }
}

TEST_F(ScriptTest, HeadEditsReplaceTheTableAndTheFunctionName)
{
    Script* script = NewScript("Edits");
    // There is no source text yet, so there is no head to edit.
    EXPECT_FALSE(script->ReplaceFunctionName(String("g")));
    script->SetSourceText(String("function Hero.onInit ( )\nend\n"));
    EXPECT_TRUE(script->ReplaceFunctionMetatable(String("Villain")));
    EXPECT_TRUE(script->ReplaceFunctionName(String("onStart")));
    // Both edits touch only their own part of the head; the parameters and the body stay as they
    // were.
    EXPECT_STREQ(script->GetSourceText().GetBuffer(), "function Villain.onStart ( )\nend\n");
    script->SetSourceText(String("no head here"));
    EXPECT_FALSE(script->ReplaceFunctionMetatable(String("X")));
}

} // namespace
} // namespace Quarrion::EngineCore
