// The current user's environment as scripts see it through the application package.
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/Kernel/Kernel_NetworkInfos.h"
#include "EngineCore/LowLevel/Resource/PakFixture.h"
#include "ScriptPackageFixture.h"

#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using Quarrion::Tests::LogLines;

// One script expression and the text it must answer with. Values are compared as printed text, so
// a missing value shows as nil and a boolean as true or false.
struct Answer
{
    const char* sExpression;
    const char* sResult;
};

// Scripts run by Run and Eval act on the current user's variables, while the tests also reach the
// same user or kernel directly in C++ to show that both sides share one state.
class ApplicationEnvironment : public ScriptPackageFixture
{
protected:
    // Asks through the package for the count and then for each index from 0, so the result has the
    // order scripts see. The count is read once and must print as a number, since std::stoi throws
    // on other text.
    std::vector<std::string> Names()
    {
        std::vector<std::string> names;
        int count = std::stoi(Eval("application.getCurrentUserEnvironmentVariableCount ( )"));
        for (int i = 0; i < count; ++i)
            names.push_back(Eval("application.getCurrentUserEnvironmentVariableNameAt ( " + std::to_string(i) + " )"));
        return names;
    }

    // The pointer registered with the callback comes back as saved and must lead to a living
    // std::string. A String may have a null buffer, which std::string cannot be assigned from.
    static bool SaveEnvironment(GamePlayer*, const String& name, void* saved)
    {
        *static_cast<std::string*>(saved) = name.GetBuffer() ? name.GetBuffer() : "";
        return true;
    }
};

TEST_F(ApplicationEnvironment, WithoutACurrentUserEveryFunctionGivesItsNeutralAnswer)
{
    const Answer answers[] = {
        {"application.getCurrentUserEnvironmentVariableCount ( )", "0"},
        {"application.getCurrentUserEnvironmentVariableNameAt ( 0 )", ""},
        {"application.getCurrentUserEnvironmentVariable ( 'a' )", "nil"},
        {"application.getCurrentUserEnvironmentVariableStatus ( 'a' )", "1"},
        {"application.saveCurrentUserEnvironment ( )", "false"},
        {"application.loadCurrentUserEnvironment ( 'Saved' )", "false"},
        {"application.getCurrentUserEnvironmentURL ( )", ""},
    };
    // No user may exist yet, otherwise the answers below would describe that user's environment.
    ASSERT_EQ(pGame->GetPlayer(pGame->GetCurrentPlayerID()), nullptr);
    // These functions give nothing back to compare, so the chunk ends with result = 1, which is
    // reached only when the four calls before it returned without an error.
    EXPECT_EQ(Run("application.setCurrentUserEnvironmentVariable ( 'a', 1 ) "
                  "application.unsetCurrentUserEnvironmentVariable ( 'a' ) "
                  "application.clearCurrentUserEnvironment ( ) "
                  "application.setCurrentUserEnvironmentName ( 'x' ) result = 1"),
              "1");
    for (const Answer& answer : answers)
        EXPECT_EQ(Eval(answer.sExpression), answer.sResult) << answer.sExpression;
}

TEST_F(ApplicationEnvironment, ValuesKeepTheirTypeAndStatus)
{
    GamePlayer* user = StartUser();
    ASSERT_NE(user, nullptr);
    // One chunk stores a number, two strings and a boolean. The false matters: it must read back
    // as false and not as the nil of a missing variable.
    ASSERT_EQ(Run("application.setCurrentUserEnvironmentVariable ( 'n', 2.5 ) "
                  "application.setCurrentUserEnvironmentVariable ( 's', '' ) "
                  "application.setCurrentUserEnvironmentVariable ( 'b', false ) "
                  "application.setCurrentUserEnvironmentVariable ( 't', 'text' ) result = 1"),
              "1");
    // The rows run in order. 'missing' is read before the count, so a count of 4 also shows that
    // reading an unknown name creates nothing.
    const Answer answers[] = {
        {"application.getCurrentUserEnvironmentVariable ( 'n' )", "2.5"},
        {"type ( application.getCurrentUserEnvironmentVariable ( 's' ) )", "string"},
        {"application.getCurrentUserEnvironmentVariable ( 's' )", ""},
        {"application.getCurrentUserEnvironmentVariable ( 'b' )", "false"},
        {"application.getCurrentUserEnvironmentVariable ( 't' )", "text"},
        {"application.getCurrentUserEnvironmentVariable ( 'missing' )", "nil"},
        {"application.getCurrentUserEnvironmentVariableCount ( )", "4"},
        {"application.getCurrentUserEnvironmentVariableStatus ( 'n' )", "0"},
        {"application.getCurrentUserEnvironmentVariableStatus ( 'missing' )", "1"},
        {"application.kStatusNone", "1"},
        {"application.kStatusLoading", "2"},
    };
    for (const Answer& answer : answers)
        EXPECT_EQ(Eval(answer.sExpression), answer.sResult) << answer.sExpression;

    // A host loading the variable marks it; a script's value leaves the mark alone.
    user->GetEnvironmentVariables().Get(String("n"))->SetStatus(2);
    // Status 2 is kStatusLoading. It was set on the variable itself and must outlive the script's
    // change from 2.5 to 7.
    EXPECT_EQ(Run("application.setCurrentUserEnvironmentVariable ( 'n', 7 ) "
                  "result = application.getCurrentUserEnvironmentVariableStatus ( 'n' )"),
              "2");
    EXPECT_EQ(Eval("application.getCurrentUserEnvironmentVariable ( 'n' )"), "7");
}

TEST_F(ApplicationEnvironment, AValueOfAnotherTypeLeavesANewVariableNil)
{
    ASSERT_NE(StartUser(), nullptr);
    LogLines log;
    // A table is none of the kinds a variable can hold, yet the variable is still created: the
    // count becomes 1 while its value reads nil.
    EXPECT_EQ(Run("application.setCurrentUserEnvironmentVariable ( 'bag', { 1 } ) "
                  "result = application.getCurrentUserEnvironmentVariableCount ( )"),
              "1");
    EXPECT_EQ(Eval("application.getCurrentUserEnvironmentVariable ( 'bag' )"), "nil");
    EXPECT_EQ(log.Count('w', 5, "application.setCurrentUserEnvironmentVariable : invalid variable type."), 1u);
}

TEST_F(ApplicationEnvironment, NamesRunShortestFirstAndPatternsRemoveByPrefix)
{
    ASSERT_NE(StartUser(), nullptr);
    ASSERT_EQ(Run("for _, s in ipairs ( { 'ScoreB', 'zz', 'ScoreA', 'scoreC', 'b', 'Score' } ) do "
                  "application.setCurrentUserEnvironmentVariable ( s, 1 ) end result = 1"),
              "1");
    // Length decides first, then character codes: 'b' has one letter, 'zz' two, 'Score' five.
    // Among the six-letter names 'S' (83) sorts before 's' (115), so 'scoreC' comes last.
    EXPECT_EQ(Names(), (std::vector<std::string>{"b", "zz", "Score", "ScoreA", "ScoreB", "scoreC"}));
    // Six names fill positions 0 to 5, so 6 is the first position past the end.
    EXPECT_EQ(Eval("application.getCurrentUserEnvironmentVariableNameAt ( 6 )"), "");

    // The star takes 'Score' itself as well as 'ScoreA' and 'ScoreB'. Case counts, so 'scoreC'
    // stays.
    Run("application.unsetCurrentUserEnvironmentVariable ( 'Score*' )");
    EXPECT_EQ(Names(), (std::vector<std::string>{"b", "zz", "scoreC"}));
    Run("application.removeCurrentUserEnvironmentVariable ( 'zz' )");
    Run("application.unsetCurrentUserEnvironmentVariable ( '' )");
    EXPECT_EQ(Names(), (std::vector<std::string>{"b", "scoreC"}));
    Run("application.clearCurrentUserEnvironment ( )");
    EXPECT_EQ(Names(), std::vector<std::string>{});
}

TEST_F(ApplicationEnvironment, ALoadWithoutTheHostStillNamesTheEnvironmentASaveUses)
{
    GamePlayer* user = StartUser();
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->GetEnvironmentName(), "Default");
    EXPECT_EQ(Eval("application.loadCurrentUserEnvironment ( 'Progress' )"), "false");
    // No save callback is registered yet, so there is nothing to carry out the save.
    EXPECT_EQ(Eval("application.saveCurrentUserEnvironment ( )"), "false");

    std::string saved;
    pGame->SetPlayerEnvironmentSaveCallback(&SaveEnvironment, &saved);
    EXPECT_EQ(Eval("application.saveCurrentUserEnvironment ( )"), "true");
    // The name came from the load that answered false: the name is taken over even when nothing
    // could be loaded.
    EXPECT_EQ(saved, "Progress");
    Run("application.setCurrentUserEnvironmentName ( 'Other' )");
    Eval("application.saveCurrentUserEnvironment ( )");
    EXPECT_EQ(saved, "Other");
    // The game holds the address of the local string, so the callback is withdrawn before that
    // string goes out of scope.
    pGame->SetPlayerEnvironmentSaveCallback(nullptr, nullptr);
}

TEST_F(ApplicationEnvironment, TheEnvironmentAddressIsTheKernels)
{
    EXPECT_EQ(Run("application.setCurrentUserEnvironmentURL ( 'http://env.example/store' ) "
                  "result = application.getCurrentUserEnvironmentURL ( )"),
              "http://env.example/store");
    // The script's address is checked at its place in the kernel's network settings, beside the
    // method that goes with it.
    EXPECT_STREQ(oKernel.GetNetworkInfos()->sEnvironmentURL.GetBuffer(), "http://env.example/store");
    EXPECT_EQ(oKernel.GetNetworkInfos()->eEnvironmentMethod, 1);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
