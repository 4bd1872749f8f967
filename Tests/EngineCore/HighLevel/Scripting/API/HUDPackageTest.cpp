// The hud package's tables: the rows and constants of the groups built so far, in
// table order, with their texts, hidden flags, shared functions and values; and the
// rows that do nothing.
#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "HUDPackageFixture.h"
#include "HUDPackageRows.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using HUDPackage = HUDPackageFixture;

TEST_F(HUDPackage, TableHoldsTheRowsOfTheBuiltGroupsInOrder)
{
    std::vector<ScriptPackageRow> rows;
    std::vector<const HUDPackageRow*> marked;
    for (const HUDPackageRow& row : kHUDPackageRows)
        if (IsHUDGroupBuilt(row.sGroup))
        {
            rows.push_back(row.oRow);
            marked.push_back(&row);
        }
    ExpectPackageRows(oAIScriptAPI_HUD, rows.data(), rows.size(), true,
                      [this](const std::string& e) { return Eval(e); });

    // Rows marked with one shared function stand on one package function; every other
    // row has a function of its own.
    std::map<std::string, ScriptAPIPackage::Function> shared;
    std::map<std::string, size_t> sharers;
    std::set<ScriptAPIPackage::Function> distinct;
    for (size_t i = 0; i < marked.size() && i < oAIScriptAPI_HUD.GetFunctionsCount(); ++i)
    {
        const ScriptAPIPackage::Function function = oAIScriptAPI_HUD.GetFunctionAt(uint32_t(i))->pFunction;
        distinct.insert(function);
        if (const char* name = marked[i]->sSharedFunction)
        {
            auto found = shared.emplace(name, function).first;
            EXPECT_EQ(found->second, function) << marked[i]->oRow.sName;
            ++sharers[name];
        }
    }
    size_t functions = rows.size();
    for (const auto& group : sharers)
        functions -= group.second - 1;
    EXPECT_EQ(distinct.size(), functions);
}

TEST_F(HUDPackage, TableHoldsTheConstantsOfTheBuiltGroupsWithTheirValues)
{
    std::vector<const HUDPackageConstant*> constants;
    for (const HUDPackageConstant& constant : kHUDPackageConstants)
        if (IsHUDGroupBuilt(constant.sGroup))
            constants.push_back(&constant);
    ASSERT_EQ(oAIScriptAPI_HUD.GetConstantsCount(), constants.size());
    for (size_t i = 0; i < constants.size(); ++i)
    {
        const ScriptAPIPackage::ConstantDesc* row = oAIScriptAPI_HUD.GetConstantAt(uint32_t(i));
        EXPECT_STREQ(row->pName, constants[i]->sName) << i;
        EXPECT_EQ(row->iType, ScriptAPIPackage::kConstantTypeNumber) << constants[i]->sName;
        EXPECT_EQ(row->fNumber, constants[i]->fValue) << constants[i]->sName;
        EXPECT_EQ(Eval(std::string("hud.") + constants[i]->sName), std::to_string(int(constants[i]->fValue)))
            << constants[i]->sName;
    }
    // Values out of table order and out of sequence.
    EXPECT_EQ(Eval("hud.kCursorShapeNone"), "1");
    EXPECT_EQ(Eval("hud.kCursorShapeDefault"), "0");
    EXPECT_EQ(Eval("hud.kAddressingModeClamp"), "1");
    EXPECT_EQ(Eval("hud.kAddressingModeRepeat"), "0");
    EXPECT_EQ(Eval("hud.kComponentTypeSlider"), "11");
    EXPECT_EQ(Eval("hud.kComponentTypeCheck"), "15");
}

// The deprecated rows and the two unit rows read nothing, change nothing and answer
// nothing, whatever they are given.
TEST_F(HUDPackage, RowsThatDoNothingAnswerNothing)
{
    ASSERT_EQ(Values("hud.newComponent ( me, hud.kComponentTypeLabel, 'l' )").substr(0, 9), "userdata:");
    const uint32_t components = pTree->aElements.GetCount();
    const GFXColor shadow = pTree->oDefaultTextShadowColor;
    for (const HUDPackageRow& row : kHUDPackageRows)
    {
        if (std::string(row.sGroup) != "deprecated")
            continue;
        for (const char* arguments : {"", "me, 1, 2, 3, 4", "hud.getComponent ( me, 'l' ), 10, 10", "{ }, nil"})
            EXPECT_EQ(Values(std::string("hud.") + row.oRow.sName + " ( " + arguments + " )"), "")
                << row.oRow.sName << " ( " << arguments << " )";
    }
    EXPECT_EQ(pTree->aElements.GetCount(), components);
    EXPECT_EQ(pTree->oDefaultTextShadowColor.GetRGBA(), shadow.GetRGBA());
    const HUDElement* label = *pTree->aTaggedElements.Get(String("l"));
    EXPECT_EQ(label->vPosition, Vector2(0.0f, 0.0f));
    EXPECT_EQ(label->vSize, Vector2(0.0f, 0.0f));
}

// The text, widget and list rows that answer nothing otherwise than the rules below:
// their getters give "", 0 or 4294967295, and most list rows and the slider rows push
// nothing; null for the others.
const char* WidgetAnswerToNothing(const std::string& name, const std::string& results)
{
    if (results == "sText" || results == "sIcon")
        return "";
    if (results == "nRangeMin, nRangeMax")
        return "nil nil";
    if (name == "addListColumn")
        return "4294967295";
    if (name == "getListSelectedItemAt" || results == "nValue")
        return "0";
    if (name == "setLabelIcon")
        return "false";
    const bool pushesWhetherChanged = name.find("Color") != std::string::npos ||
                                      name.find("Images") != std::string::npos || name == "setListTextFont";
    const bool silentListRow = name.find("List") != std::string::npos && !pushesWhetherChanged;
    if (results.empty() && (name.find("Antialiasing") != std::string::npos || name == "setCheckState" ||
                            name.rfind("setSlider", 0) == 0 || silentListRow))
        return "";
    return nullptr;
}

// The action-command and media rows that answer nothing otherwise than the rules below:
// the movie getters give 0, the hidden on-stop row false, and the rows that end a
// command, leave modal mode or change a movie or a map push nothing; null for the
// others.
const char* ActionAndMediaAnswerToNothing(const std::string& name, const std::string& results)
{
    if (name.rfind("getMovie", 0) == 0)
        return "0";
    if (name == "setMovieOnStopAction")
        return "false";
    for (const char* silent : {"endActionCommand", "leaveModalMode", "setMovieTransparentColor", "playMovie",
                               "pauseMovie", "stopMovie", "setRenderMap", "setPixelMap"})
        if (name == silent && results.empty())
            return "";
    return nullptr;
}

// The text style, sound and cursor rows push nothing, but for these three.
const char* SoundAndCursorAnswerToNothing(const std::string& name)
{
    if (name == "setDefaultTextShadowColor")
        return "true";
    if (name == "getSoundPlaybackProgress")
        return "0";
    return name == "getCursorPosition" ? "50 50" : "";
}

// What a built row answers when every argument names nothing: "handle" for the rows
// that make an object in the current user's tree whatever hUser is.
std::string AnswerToNothing(const HUDPackageRow& marked)
{
    const ScriptPackageRow& row = marked.oRow;
    const std::string name = row.sName;
    if (std::string(marked.sGroup) == "sounds and cursor")
        return SoundAndCursorAnswerToNothing(name);
    if (const char* answer = WidgetAnswerToNothing(name, row.sResults))
        return answer;
    if (const char* answer = ActionAndMediaAnswerToNothing(name, row.sResults))
        return answer;
    for (const char* maker : {"newComponent", "newAction", "newTimer"})
        if (name == maker)
            return "handle";
    const std::string results = row.sResults;
    if (results.empty())
    {
        // Rows that push nothing; every other row with an empty results text pushes
        // whether it did its change.
        for (const char* silent : {"destroyTemplateInstance", "destroyComponent", "destroyAction", "destroyTimer",
                                   "setInitialAction", "stopAction", "setComponentOrigin"})
            if (name == silent)
                return "";
        if (name.rfind("match", 0) == 0 || row.iFlags != 0)
            return "";
        return "false";
    }
    if (results == "x, y")
        return "nil nil";
    if (results == "nCount")
        return "0";
    return results[0] == 'b' ? "false" : "nil";
}

// Script API's sweep: every built row called with every argument naming nothing (nil,
// a number, a text, a table, a function, a handle of another kind, a handle without a
// record) raises no error and gives its neutral answer.
TEST_F(HUDPackage, EveryBuiltRowAnswersArgumentsThatNameNothing)
{
    ASSERT_EQ(Run("hud.newComponent ( me, 1, 'kept' ) hud.newAction ( me, 'kept' ) result = 1"), "1");
    SetHandle("scene", AIStack::kHandleKindScene, pGame);
    lua_pushlightuserdata(pStack->GetLuaState(), reinterpret_cast<void*>(uintptr_t(4242)));
    lua_setglobal(pStack->GetLuaState(), "noRecord");
    // Last row first: the makers, which tag what they make with a number or a text,
    // come after the finders.
    for (size_t i = std::size(kHUDPackageRows); i-- > 0;)
    {
        const HUDPackageRow& row = kHUDPackageRows[i];
        if (!IsHUDGroupBuilt(row.sGroup))
            continue;
        const std::string expected = AnswerToNothing(row);
        for (const char* value : {"nil", "7", "'text'", "{ }", "print", "scene", "noRecord", "remote"})
        {
            const std::string call = std::string("hud.") + row.oRow.sName + " ( " + value + ", " + value + ", " +
                                     value + ", " + value + ", " + value + ", " + value + " )";
            const std::string answer = Values(call);
            if (expected == "handle")
                EXPECT_EQ(answer.rfind("userdata: ", 0), 0u) << call << " gave " << answer;
            else
                EXPECT_EQ(answer, expected) << call;
        }
    }
    EXPECT_NE(pTree->aTaggedElements.Get(String("kept")), nullptr);
    EXPECT_NE(pTree->GetActionFromTag("kept"), nullptr);
    EXPECT_FALSE(pTree->GetActionFromTag("kept")->IsRunning());
    EXPECT_TRUE(pTree->CheckValidity());
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
