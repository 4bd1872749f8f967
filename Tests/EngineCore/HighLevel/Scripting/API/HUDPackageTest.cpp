// The hud package's tables: the rows and constants of the groups built so far, in
// table order, with their texts, hidden flags, shared functions and values; and the
// rows that do nothing.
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

} // namespace
} // namespace Quarrion::EngineCore::Tests
