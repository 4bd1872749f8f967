// log.message, log.warning and log.error: the text each composes from its arguments.
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/LowLevel/Resource/PakFixture.h"
#include "ScriptPackageFixture.h"

#include <cstdio>
#include <string>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using Quarrion::Tests::LogLines;

using LogPackage = ScriptPackageFixture;

// The double nearest to 1e100 is slightly above it, so its exact decimal expansion ends in nonzero
// digits instead of a run of zeros. The text is 101 digits, a point and five decimals, 107
// characters.
const char* const kHugeText =
    "10000000000000000159028911097599180468360808563945281389781327557747838772170381060813469985856815104.00000";
// The adjacent literals join into one text for the lowest finite double: a sign, 309 digits, a
// point and five decimals, 316 characters. No finite double is longer in this format, so a number
// buffer that holds this one holds them all.
const char* const kLowestText =
    "-179769313486231570814527423731704356798070567525844996598917476803157260780028538760589558632766878"
    "1715404589535143824642343213268894641827684675467035375169860499105765512820762454900903893289440758"
    "68508455133942304583236903222948165808559332123348274797826204144723168738177180919299881250404026184124858368."
    "00000";

TEST_F(LogPackage, ArgumentsAreJoinedByType)
{
    struct Case
    {
        const char* sCall;
        // The letter LogLines::Count filters on: m for log.message, w for log.warning, e for
        // log.error.
        char cLevel;
        std::string sText;
    };
    // The argument's Lua type picks the form: the number 2 becomes 2.00000 while the string '2'
    // stays 2, nil and booleans are spelled out, and a table adds nothing. The 600 character
    // string is cut to 512, yet the '|' after it still appears, so the limit applies to one string
    // argument and not to the whole line.
    const Case cases[] = {
        {"log.message ( 'a', 1, true, nil )", 'm', "a1.00000truenil"},
        {"log.warning ( 2 )", 'w', "2.00000"},
        {"log.warning ( '2' )", 'w', "2"},
        {"log.error ( 'left', { 1 }, 'right' )", 'e', "leftright"},
        {"log.message ( )", 'm', ""},
        {"log.message ( -0.5, false )", 'm', "-0.50000false"},
        {"log.message ( 'one string %s as it is' )", 'm', "one string %s as it is"},
        {"log.message ( string.rep ( 'x', 600 ), '|' )", 'm', std::string(512, 'x') + "|"},
        // Numbers whose text is hundreds of characters long are written whole (texts from
        // Python's "%.5f" formatting).
        {"log.message ( 1e100 )", 'm', kHugeText},
        {"log.warning ( '<', -1.7976931348623157e308, '>' )", 'w', "<" + std::string(kLowestText) + ">"},
    };
    for (const Case& test : cases)
    {
        // A new recorder for each case keeps lines of earlier calls out of the counts below.
        LogLines log;
        // The trailing assignment gives Run something to return, so "1" shows that the log call
        // came back without a Lua error.
        ASSERT_EQ(Run(std::string(test.sCall) + " result = 1"), "1") << test.sCall;
        EXPECT_EQ(log.Count(test.cLevel, 5, test.sText), 1u) << test.sCall;
        // Count matches only one level and text; the total also rules out an extra line at another
        // level or with other text.
        EXPECT_EQ(log.Get().size(), 1u) << test.sCall;
    }
}

TEST_F(LogPackage, HandlesAreWrittenAsTheirObjectOrTheirNumber)
{
    Object* object = pGame->CreateRuntimeObject(nullptr, Game::kNextRuntimeObjectID);
    ASSERT_NE(object, nullptr);
    SetHandle("hObject", AIStack::kHandleKindObject, object);
    // The same pointer is registered under both kinds, so a difference between the two lines can
    // only come from the kind of the handle.
    SetHandle("hUser", AIStack::kHandleKindUser, object);
    char objectText[16];
    // For a nonzero ID this writes 0x and eight digits, 10 characters and the terminator, which
    // fits the 16 byte buffer.
    std::snprintf(objectText, sizeof(objectText), "%#.8x", object->GetID());
    LogLines log;
    Run("log.error ( hObject ) log.error ( hUser )");
    // This has to stop the test on failure, because the checks below index both lines.
    ASSERT_EQ(log.Get().size(), 2u);
    // An object without a model is written as its ID; another handle as its number.
    EXPECT_EQ(log.Get()[0].sText, objectText);
    // The number itself is not predicted, only its shape: 0x followed by eight more characters.
    EXPECT_EQ(log.Get()[1].sText.size(), 10u);
    EXPECT_EQ(log.Get()[1].sText.rfind("0x", 0), 0u);
}

using ObjectPackage = ScriptPackageFixture;

TEST_F(ObjectPackage, TranslationsInTheirSpaces)
{
    Object* object = pGame->CreateRuntimeObject(nullptr, Game::kNextRuntimeObjectID);
    ASSERT_NE(object, nullptr);
    SetHandle("h", AIStack::kHandleKindObject, object);
    // v is local to its chunk, so this prefix has to be put in front of each script that uses it.
    const char* const kReadAll = "local function v ( s ) local x, y, z = object.getTranslation ( h, s ) "
                                 "return x .. ',' .. y .. ',' .. z end ";
    // Set in parent space, the translation reads the same in global space, while in local space
    // the object is its own origin and reads 0,0,0.
    EXPECT_EQ(Run(std::string(kReadAll) + "object.setTranslation ( h, 1, 2, 3, object.kParentSpace ) "
                                          "result = v ( object.kGlobalSpace ) .. ' ' .. v ( object.kParentSpace ) "
                                          ".. ' ' .. v ( object.kLocalSpace )"),
              "1,2,3 1,2,3 0,0,0");
    // This continues from the 1,2,3 set above: 1 + 0.5, 2 + 0 and 3 - 1 give 1.5,2,2, so the two
    // scripts cannot change places.
    EXPECT_EQ(Run(std::string(kReadAll) + "object.translate ( h, 0.5, 0, -1, object.kGlobalSpace ) "
                                          "result = v ( object.kGlobalSpace )"),
              "1.5,2,2");
    // Unknown handles read as the origin and move nothing.
    EXPECT_EQ(Run("object.translate ( nil, 1, 1, 1, 0 ) local x, y, z = object.getTranslation ( 7, 0 ) "
                  "result = x .. ',' .. y .. ',' .. z"),
              "0,0,0");
}

class SystemPackage : public ScriptPackageFixture
{
protected:
    // The host's side of system.launch. The untyped pointer must be the vector registered together
    // with this function; each request is appended as pack, space, configuration, and only the Yes
    // pack is accepted, so both answers can be seen in the script.
    static bool Launch(const String& pack, const String& configuration, void* calls)
    {
        static_cast<std::vector<std::string>*>(calls)->push_back(std::string(pack.GetBuffer()) + " " +
                                                                 configuration.GetBuffer());
        return pack == "file:///games/Yes.zqk";
    }
};

TEST_F(SystemPackage, LaunchAnswersWhatTheHostAnswers)
{
    {
        // With no callback registered yet, the launch must answer false and leave a warning, so
        // this block has to come before SetPackLaunchCallback.
        LogLines log;
        EXPECT_EQ(Eval("system.launch ( 'file:///games/Yes.zqk', 'none' )"), "false");
        EXPECT_EQ(log.Count('w', 0, "Pack install system not available..."), 1u);
    }
    std::vector<std::string> calls;
    oKernel.SetPackLaunchCallback(&Launch, &calls);
    EXPECT_EQ(Eval("system.launch ( 'file:///games/Yes.zqk', 'none' )"), "true");
    EXPECT_EQ(Eval("system.launch ( 'file:///games/No.zqk' )"), "false");
    // The callback is taken out while the vector it writes to still exists; calls is a local and
    // ends before the fixture does.
    oKernel.SetPackLaunchCallback(nullptr, nullptr);
    // The second entry ends in a space because an omitted configuration reaches the host as an
    // empty text. Comparing the whole vector also proves that there were exactly two requests, in
    // this order.
    EXPECT_EQ(calls, (std::vector<std::string>{"file:///games/Yes.zqk none", "file:///games/No.zqk "}));
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
