/*
 * Exercises how a game hands the saving and loading of player environments, whole or by variable,
 * to callbacks of its host, and how it keeps the initial environment given to players.
 * HostEnvironment plays the host: installed on a game, it writes down each call as a line of text
 * and returns a preset answer, so a test can compare a whole exchange at once. The current player
 * and its environment name are supplied by the game and show up in those lines. The other tests
 * cover the server settings kept in the kernel and the table of initial variables, from its order
 * to its saved form.
 */
#include "EngineCore/Kernel/Kernel_NetworkInfos.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "MessageTestSupport.h"
#include "Support/TemporaryFolder.h"

#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using Names = std::vector<std::string>;

// What the host's callbacks were called with, one line per call, and what they answer.
struct HostEnvironment
{
    // Lines read "save Slot2" for a whole environment and "load variable Slot3 gold" for a single
    // variable, in the order of the calls.
    Names aCalls;
    // Returned by all four callbacks, so changing it between two calls changes what the game
    // reports.
    bool bAnswer = true;
    // Player of the latest call only; null until a callback has run.
    const GamePlayer* pLastPlayer = nullptr;

    // Shared by the save and load callbacks, which differ only in kind. The callbacks capture
    // nothing, so self, the pointer registered by InstallOn, is their only way back to this
    // object.
    static bool Whole(const char* kind, GamePlayer* player, const String& name, void* self)
    {
        auto* host = static_cast<HostEnvironment*>(self);
        host->aCalls.push_back(std::string(kind) + " " + name.GetBuffer());
        host->pLastPlayer = player;
        return host->bAnswer;
    }
    // Variable calls also record the environment name, which shows the environment the game took
    // as current at that moment.
    static bool Variable(const char* kind, GamePlayer* player, const String& environment, const String& variable,
                         void* self)
    {
        auto* host = static_cast<HostEnvironment*>(self);
        host->aCalls.push_back(std::string(kind) + " " + environment.GetBuffer() + " " + variable.GetBuffer());
        host->pLastPlayer = player;
        return host->bAnswer;
    }
    // Registers this object as the user pointer of all four callbacks, so it has to stay alive for
    // as long as the game may call them.
    void InstallOn(Game* game)
    {
        game->SetPlayerEnvironmentSaveCallback(
            [](GamePlayer* p, const String& n, void* self) { return Whole("save", p, n, self); }, this);
        game->SetPlayerEnvironmentLoadCallback(
            [](GamePlayer* p, const String& n, void* self) { return Whole("load", p, n, self); }, this);
        game->SetPlayerEnvironmentVariableSaveCallback(
            [](GamePlayer* p, const String& e, const String& v, void* self) {
                return Variable("save variable", p, e, v, self);
            },
            this);
        game->SetPlayerEnvironmentVariableLoadCallback(
            [](GamePlayer* p, const String& e, const String& v, void* self) {
                return Variable("load variable", p, e, v, self);
            },
            this);
    }
};

using Environments = MessageFixture;

// Returned as std::string so that EXPECT_EQ compares the text and not two pointers.
std::string EnvironmentName(const GamePlayer* player)
{
    return player->GetEnvironmentName().GetBuffer();
}

TEST_F(Environments, WithoutCallbacksNothingIsAskedButLoadingRenamesTheEnvironment)
{
    EXPECT_FALSE(pGame->SaveCurrentPlayerEnvironment());
    // The name changes although the answer is false: renaming does not wait for a callback to have
    // loaded anything.
    EXPECT_FALSE(pGame->LoadCurrentPlayerEnvironment(String("Slot2")));
    EXPECT_EQ(EnvironmentName(pPlayer), "Slot2");
    EXPECT_FALSE(pGame->SaveCurrentPlayerEnvironmentVariable(String("hp")));
    EXPECT_FALSE(pGame->LoadCurrentPlayerEnvironmentVariable(String("hp")));

    // Saving later passes the new name.
    HostEnvironment host;
    host.InstallOn(pGame);
    EXPECT_TRUE(pGame->SaveCurrentPlayerEnvironment());
    EXPECT_EQ(host.aCalls, (Names{"save Slot2"}));
    EXPECT_EQ(host.pLastPlayer, pPlayer);
}

TEST_F(Environments, CallbacksReceiveThePlayerTheEnvironmentAndTheVariableAndAnswer)
{
    HostEnvironment host;
    host.InstallOn(pGame);

    // The player still has its starting name, Default, here; the load that follows switches it to
    // Slot3, which the later lines carry.
    EXPECT_TRUE(pGame->SaveCurrentPlayerEnvironmentVariable(String("hp")));
    EXPECT_TRUE(pGame->LoadCurrentPlayerEnvironment(String("Slot3")));
    // A false answer is passed on to the caller, yet the calls are still made and recorded: two
    // lines before this change, two after it.
    host.bAnswer = false;
    EXPECT_FALSE(pGame->LoadCurrentPlayerEnvironmentVariable(String("gold")));
    EXPECT_FALSE(pGame->SaveCurrentPlayerEnvironment());

    EXPECT_EQ(host.aCalls, (Names{"save variable Default hp", "load Slot3", "load variable Slot3 gold", "save Slot3"}));
    EXPECT_EQ(host.pLastPlayer, pPlayer);

    // Null removes a callback.
    pGame->SetPlayerEnvironmentSaveCallback(nullptr, &host);
    // With the answer back at true, a false result can only come from the missing callback; the
    // count staying at 4 confirms that nothing was called.
    host.bAnswer = true;
    EXPECT_FALSE(pGame->SaveCurrentPlayerEnvironment());
    EXPECT_EQ(host.aCalls.size(), 4u);
}

TEST_F(Environments, WithoutACurrentPlayerNothingHappens)
{
    ASSERT_TRUE(ProvideEmptyGameFile("Idle"));
    Game* idle = oKernel.GetGameFactory()->GetGame(String("Idle"));
    ASSERT_NE(idle, nullptr);
    HostEnvironment host;
    host.InstallOn(idle);
    // Player 4 exists but is not made the current one, so the calls below have no player to act on
    // even though all callbacks are in place.
    idle->CreatePlayer(4, Game::kNextRuntimeObjectID, Game::kNextRuntimeObjectID);

    EXPECT_FALSE(idle->SaveCurrentPlayerEnvironment());
    EXPECT_FALSE(idle->LoadCurrentPlayerEnvironment(String("Slot")));
    EXPECT_FALSE(idle->SaveCurrentPlayerEnvironmentVariable(String("hp")));
    EXPECT_FALSE(idle->LoadCurrentPlayerEnvironmentVariable(String("hp")));

    EXPECT_TRUE(host.aCalls.empty());
    // The refused load must not have given the name "Slot" to a player that is not current.
    EXPECT_EQ(EnvironmentName(idle->GetPlayer(4)), "Default");
    idle->Release();
}

TEST_F(Environments, ServerAddressAndMethodLiveInTheKernelsNetworkInformation)
{
    EXPECT_TRUE(pGame->SetCurrentPlayerEnvironmentURL(String("https://env.example/store")));
    EXPECT_TRUE(pGame->SetCurrentPlayerEnvironmentMethod(3));
    // Read from the kernel first and through the game afterwards, which shows that both look at
    // the same stored values.
    const Kernel::NetworkInfos* infos = oKernel.GetNetworkInfos();
    EXPECT_EQ(std::string(infos->sEnvironmentURL.GetBuffer()), "https://env.example/store");
    EXPECT_EQ(infos->eEnvironmentMethod, 3);
    EXPECT_EQ(std::string(pGame->GetCurrentPlayerEnvironmentURL().GetBuffer()), "https://env.example/store");
    EXPECT_EQ(pGame->GetCurrentPlayerEnvironmentMethod(), 3);
}

// Walks the table by index, so the result shows the table's own order and not the order of
// insertion.
Names InitialNames(const Game* game)
{
    Names names;
    for (uint32_t i = 0; i < game->GetPlayerInitialEnvironmentVariableCount(); ++i)
        names.push_back(game->GetPlayerInitialEnvironmentVariableNameAt(i).GetBuffer());
    return names;
}

TEST_F(Environments, InitialVariablesAreAddedSetAndRemovedInTableOrder)
{
    AIVariable number;
    number.SetNumberValue(2.0f);
    AIVariable* gold = pGame->AddPlayerInitialEnvironmentVariable(String("gold"));
    ASSERT_NE(gold, nullptr);
    // A variable that is added without a value starts as nil.
    EXPECT_EQ(gold->GetType(), AIVariable::kTypeNil);
    // Setting a known name writes into the existing entry and returns its address. Adding that
    // name again also returns the entry and leaves its 2.0 untouched.
    EXPECT_EQ(pGame->SetPlayerInitialEnvironmentVariable(String("gold"), number), gold);
    EXPECT_EQ(pGame->AddPlayerInitialEnvironmentVariable(String("gold")), gold);
    EXPECT_EQ(gold->GetNumberValue(), 2.0f);
    // Setting a name that is not in the table creates it, so no separate add is needed.
    pGame->SetPlayerInitialEnvironmentVariable(String("hp"), number);
    pGame->AddPlayerInitialEnvironmentVariable(String("level"));
    // Shorter names come first: hp (2 letters), gold (4), level (5), although gold was added
    // before hp.
    EXPECT_EQ(InitialNames(pGame), (Names{"hp", "gold", "level"}));
    EXPECT_EQ(pGame->GetPlayerInitialEnvironmentVariable(String("none")), nullptr);

    pGame->RemovePlayerInitialEnvironmentVariable(String("none"));
    // Index 3 is one past the end of a table of three; like the unknown name above, it is ignored.
    pGame->RemovePlayerInitialEnvironmentVariableAt(3);
    EXPECT_EQ(InitialNames(pGame), (Names{"hp", "gold", "level"}));
    pGame->RemovePlayerInitialEnvironmentVariable(String("gold"));
    EXPECT_EQ(InitialNames(pGame), (Names{"hp", "level"}));
    pGame->RemovePlayerInitialEnvironmentVariableAt(0);
    EXPECT_EQ(InitialNames(pGame), (Names{"level"}));

    // Copied into a player, replacing what it had.
    pGame->SetPlayerInitialEnvironmentVariable(String("hp"), number);
    pPlayer->SetEnvironmentVariable(String("stale"), number);
    pGame->AffectPlayerInitialEnvironment(pPlayer);
    const StringHashTable<AIVariable>& variables = pPlayer->GetEnvironmentVariables();
    // The stale entry is gone, and a variable that was never given a value is copied too, as nil.
    ASSERT_EQ(variables.GetCount(), 2u);
    EXPECT_EQ(std::string(variables.GetKeyAt(0)->GetBuffer()), "hp");
    EXPECT_EQ(variables.GetAt(0)->GetNumberValue(), 2.0f);
    EXPECT_EQ(std::string(variables.GetKeyAt(1)->GetBuffer()), "level");
    EXPECT_EQ(variables.GetAt(1)->GetType(), AIVariable::kTypeNil);

    pGame->RemoveAllPlayerInitialEnvironmentVariables();
    EXPECT_EQ(pGame->GetPlayerInitialEnvironmentVariableCount(), 0u);
    // Copying an empty initial environment is not skipped: it clears the player's variables.
    pGame->AffectPlayerInitialEnvironment(pPlayer);
    EXPECT_EQ(pPlayer->GetEnvironmentVariables().GetCount(), 0u);
}

TEST_F(Environments, EmptyInitialEnvironmentIsASectionHoldingACountOfZero)
{
    Quarrion::Tests::TemporaryFolder folder;
    const std::string path = folder.Join("environment");
    File file;
    ASSERT_TRUE(file.OpenForSave(path.c_str(), true, 0));
    EXPECT_TRUE(pGame->SavePlayerInitialEnvironment(file));
    // Closed before the file is read back, so that everything written has arrived in it.
    ASSERT_TRUE(file.Close());
    // A section is a byte length followed by its content, so an empty table takes 8 bytes: the
    // length 4, then the 32-bit count 0.
    EXPECT_EQ(Quarrion::Tests::ReadWholeFile(path), GameFileWriter().Section(GameFileWriter().U32(0).sBytes).sBytes);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
