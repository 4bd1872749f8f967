/*
 * Checks how a game keeps the models and resources set on it: main AI models, main camera and
 * object models, additional references, forced resources and forced object models, and the initial
 * player environment. The fixture gives each test a started kernel and a game loaded from an empty
 * file, and ownership is proved through exact reference counts and factory lookups. Block tests
 * build bytes with GameFileWriter, store them under a fresh name and pass a File to one of the
 * game's loaders. Two tests time such loads at two sizes, eight times apart, and bound the ratio,
 * so a loader that turns quadratic fails.
 */
#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "GameFileTestSupport.h"
#include "Support/GrowthTiming.h"

#include <cstdio>
#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

// Fixture around one empty game. Its helpers turn byte strings into files the engine can open,
// either for one checked read (ReadBlock) or for repeated timed reads (TimeBlock).
class GameModels : public GameFileFixture
{
protected:
    void SetUp() override
    {
        // The base fixture goes first because the steps below use what it prepares. The empty game
        // file has to exist before GetGame asks for it by name.
        GameFileFixture::SetUp();
        ASSERT_TRUE(ProvideEmptyGameFile("Models"));
        pGame = GetGame("Models");
        ASSERT_NE(pGame, nullptr);
    }
    void TearDown() override
    {
        // The pointer is still null when SetUp stopped at an earlier assertion. The game is
        // released before the base fixture takes down what it was made from.
        if (pGame)
            pGame->Release();
        GameFileFixture::TearDown();
    }
    // Looks the model up among the loaded resources without loading it and without adding a
    // reference. The tests rely on both: null means "not loaded" even when the file exists, and a
    // count of 1 read afterwards belongs to the game alone.
    Resource* FindAIModel(const char* name)
    {
        return oKernel.GetResourceFactory()->SearchResource(Resource::kTypeAIModel, String(name));
    }
    // Writes bytes to a file of their own and returns its name: a new name each time,
    // since what was read once is kept in the file memory cache.
    std::string WriteBlock(const std::string& bytes)
    {
        // The counter grows with each call within one test, giving block0, block1 and so on.
        std::string name = "block" + std::to_string(iBlockCount++);
        oFolder.WriteFile(name, bytes);
        return name;
    }

    // Reads a block from bytes with one of the game's block readers.
    template <typename F>
    void ReadBlock(const std::string& bytes, F read)
    {
        // The assertion returns from this helper only, not from the calling test. A failed open is
        // reported, and the test goes on with whatever the list held before.
        const std::string name = WriteBlock(bytes);
        File file;
        ASSERT_TRUE(file.OpenForLoad(oFolder.Join(name).c_str(), true, "", false, nullptr, false));
        EXPECT_TRUE(read(file));
    }

    // The shortest processor time of reading the block written as name with one of the
    // game's block readers, each run from the start of the bytes after an untimed prepare.
    template <typename Prepare, typename F>
    double TimeBlock(const std::string& name, Prepare prepare, F read)
    {
        // One File object serves all the runs. It is closed first in the untimed step, so the next
        // open starts again at the first byte, and prepare has put the game in its starting state
        // before the clock runs. Opening is untimed too; only the read callback is measured.
        File file;
        return Quarrion::Tests::ShortestSecondsAfter(
            [&] {
                file.Close();
                prepare();
                EXPECT_TRUE(file.OpenForLoad(oFolder.Join(name).c_str(), true, "", false, nullptr, false));
            },
            [&] { EXPECT_TRUE(read(file)); });
    }

    Game* pGame = nullptr;
    int iBlockCount = 0;
};

// Names that differ early and sort in the order of their numbers.
std::string Numbered(const char* stem, int i)
{
    // Seven digits with leading zeros make text order equal number order, as in Res0000012 before
    // Res0000100. The largest number used here is 79999, so the width is not exceeded and the
    // longest result fits the buffer easily.
    char text[32];
    std::snprintf(text, sizeof(text), "%s%07d", stem, i);
    return text;
}

TEST_F(GameModels, MainAIModelsGoToTheDefaultPlayerOnlyInListOrder)
{
    // A new AIModel starts with one reference, owned by the test. It is given back by the Release
    // calls at the end.
    auto* first = new AIModel();
    first->SetName(String("First"));
    auto* second = new AIModel();
    second->SetName(String("Second"));
    EXPECT_FALSE(pGame->AddPlayerMainAIModel(nullptr));
    EXPECT_TRUE(pGame->AddPlayerMainAIModel(first));
    EXPECT_TRUE(pGame->AddPlayerMainAIModel(second));
    // Adding the same model again is refused and must not take a reference. The count of 2 below
    // is the test's own reference plus one for the list.
    EXPECT_FALSE(pGame->AddPlayerMainAIModel(first));
    EXPECT_EQ(first->GetRefCount(), 2u);

    // Running the game is what makes player 0 and gives it one AI instance per listed model, in
    // list order.
    ASSERT_TRUE(pGame->Run());
    GamePlayer* player = pGame->GetPlayer(0);
    ASSERT_NE(player, nullptr);
    AIController* controller = player->GetAIController();
    ASSERT_EQ(controller->GetAIInstanceCount(), 2u);
    EXPECT_EQ(controller->GetAIInstanceAt(0)->GetModel(), first);
    EXPECT_EQ(controller->GetAIInstanceAt(1)->GetModel(), second);
    // A player created by hand while the game runs gets none of the main AI models; they belong to
    // the default player.
    GamePlayer* other = pGame->CreatePlayer(7, 0, 0);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->GetAIController()->GetAIInstanceCount(), 0u);
    // The exact counts checked below leave room for no holder but the list and this test, so the
    // run is ended first.
    pGame->Reset();

    // Two models are listed, so index 2 is one past the end and the call must change nothing.
    pGame->RemovePlayerMainAIModelAt(2);
    EXPECT_EQ(pGame->GetPlayerMainAIModelCount(), 2u);
    // Removing the first entry moves the second one down to index 0 and drops the list's
    // reference, which leaves only the test's own.
    pGame->RemovePlayerMainAIModelAt(0);
    ASSERT_EQ(pGame->GetPlayerMainAIModelCount(), 1u);
    EXPECT_EQ(pGame->GetPlayerMainAIModelAt(0), second);
    EXPECT_EQ(first->GetRefCount(), 1u);
    pGame->RemoveAllPlayerMainAIModels();
    EXPECT_EQ(second->GetRefCount(), 1u);
    first->Release();
    second->Release();
}

TEST_F(GameModels, MainModelSettersHoldOneReference)
{
    WriteModelFile("Cam");
    WriteModelFile("Other");
    // GetObjectModel hands its caller a reference, so each model stands at 1 here and must be
    // released by the test.
    ObjectModel* cam = oKernel.GetObjectModelFactory()->GetObjectModel(String("Cam"));
    ObjectModel* other = oKernel.GetObjectModelFactory()->GetObjectModel(String("Other"));
    ASSERT_NE(cam, nullptr);
    ASSERT_NE(other, nullptr);
    pGame->SetPlayerMainCameraModel(cam);
    // Setting the model that is already set must leave the count at 2: one for the test and one
    // for the game. A setter that only added would show 3.
    pGame->SetPlayerMainCameraModel(cam);
    EXPECT_EQ(cam->GetRefCount(), 2u);
    // Replacing a model gives back the reference to the old one and takes one to the new one.
    // Setting null only gives back.
    pGame->SetPlayerMainCameraModel(other);
    EXPECT_EQ(cam->GetRefCount(), 1u);
    EXPECT_EQ(other->GetRefCount(), 2u);
    pGame->SetPlayerMainCameraModel(nullptr);
    EXPECT_EQ(other->GetRefCount(), 1u);
    pGame->SetPlayerMainObjectModel(cam);
    EXPECT_EQ(pGame->GetPlayerMainObjectModel(), cam);
    // The setter must let go before the two releases below. Otherwise cam would stay alive and the
    // factory would not be empty at the end.
    pGame->SetPlayerMainObjectModel(nullptr);
    cam->Release();
    other->Release();
    EXPECT_EQ(oKernel.GetObjectModelFactory()->GetObjectModelCount(), 0u);
}

TEST_F(GameModels, AdditionalReferencesAreKeptOncePerTypeAndName)
{
    // An entry is identified by type and name together. Of these three calls the second makes a
    // new entry and the third repeats the first, so two remain.
    pGame->AddAdditionalResourceReference(Resource::kTypeMesh, String("Rock"));
    pGame->AddAdditionalResourceReference(Resource::kTypeMaterial, String("Rock"));
    pGame->AddAdditionalResourceReference(Resource::kTypeMesh, String("Rock"));
    EXPECT_EQ(pGame->GetAdditionalResourceReferences().GetCount(), 2u);
    EXPECT_TRUE(pGame->HasAdditionalResourceReference(Resource::kTypeMaterial, String("Rock")));
    EXPECT_FALSE(pGame->HasAdditionalResourceReference(Resource::kTypeTexture, String("Rock")));
    pGame->RemoveAdditionalResourceReference(Resource::kTypeMesh, String("Rock"));
    // Removing a name that is not listed, or an index past the end, is harmless. Only the Mesh
    // entry goes, and the Material entry moves to index 0.
    pGame->RemoveAdditionalResourceReference(Resource::kTypeMesh, String("Absent"));
    pGame->RemoveAdditionalResourceReferenceAt(5);
    ASSERT_EQ(pGame->GetAdditionalResourceReferences().GetCount(), 1u);
    EXPECT_EQ(pGame->GetAdditionalResourceReferences()[0].eType, Resource::kTypeMaterial);
    pGame->RemoveAdditionalResourceReferenceAt(0);
    EXPECT_EQ(pGame->GetAdditionalResourceReferences().GetCount(), 0u);

    // Object model references have no type, so the name alone decides what counts as a duplicate.
    pGame->AddAdditionalObjectModelReference(String("Tree"));
    pGame->AddAdditionalObjectModelReference(String("Tree"));
    pGame->AddAdditionalObjectModelReference(String("Bush"));
    EXPECT_EQ(pGame->GetAdditionalObjectModelReferences().GetCount(), 2u);
    pGame->RemoveAdditionalObjectModelReference(String("Tree"));
    pGame->RemoveAdditionalObjectModelReferenceAt(3);
    EXPECT_FALSE(pGame->HasAdditionalObjectModelReference(String("Tree")));
    EXPECT_TRUE(pGame->HasAdditionalObjectModelReference(String("Bush")));
    pGame->RemoveAdditionalObjectModelReferenceAt(0);
    EXPECT_EQ(pGame->GetAdditionalObjectModelReferences().GetCount(), 0u);
    // Nothing is loaded for them.
    EXPECT_EQ(oKernel.GetObjectModelFactory()->GetObjectModelCount(), 0u);
}

TEST_F(GameModels, AdditionalBlocksCollapseDuplicatesAndSkipEmptyNames)
{
    // This entry is not in the block. The exact count of 2 after the load shows that loading
    // replaces the list and does not add to it.
    pGame->AddAdditionalResourceReference(Resource::kTypeMesh, String("Before"));
    GameFileWriter resources;
    // The count says four entries. The empty name is discarded with a warning and the second Click
    // is folded into the first, so Click and Odd remain.
    resources.U32(4).U8(12).Text("Click").U8(12).Text("").U8(12).Text("Click").U8(99).Text("Odd");
    // Cleared once for both loads: each block holds one empty name, so exactly two warnings are
    // expected further down. The repeated names must not add any.
    oRecorder.Clear();
    ReadBlock(resources.sBytes, [this](File& file) { return pGame->LoadAdditionalResourcesReferences(file, 5); });
    const Array<ResourceRef>& list = pGame->GetAdditionalResourceReferences();
    ASSERT_EQ(list.GetCount(), 2u);
    EXPECT_EQ(list[0], ResourceRef(12, String("Click")));
    // A type the engine does not know is kept as it stands in the file.
    EXPECT_EQ(list[1], ResourceRef(99, String("Odd")));

    GameFileWriter models;
    models.U32(3).Text("Tree").Text("").Text("Tree");
    ReadBlock(models.sBytes, [this](File& file) { return pGame->LoadAdditionalModelsReferences(file, 7); });
    EXPECT_EQ(pGame->GetAdditionalObjectModelReferences().GetCount(), 1u);
    EXPECT_EQ(oRecorder.Names("warning:"), (std::vector<std::string>{"warning: Invalid file reference, discarding it",
                                                                    "warning: Invalid file reference, discarding it"}));

    // Written back in list order.
    std::string path = oFolder.Join("written");
    File file;
    ASSERT_TRUE(file.OpenForSave(path.c_str(), true, 0));
    pGame->SaveAdditionalResourcesReferences(file);
    pGame->SaveAdditionalModelsReferences(file);
    // The file is closed before it is read back, so that all written bytes are in it.
    ASSERT_TRUE(file.Close());
    EXPECT_EQ(Quarrion::Tests::ReadWholeFile(path),
              GameFileWriter().U32(2).U8(12).Text("Click").U8(99).Text("Odd").U32(1).Text("Tree").sBytes);

    // A count that the bytes cannot hold empties the list and reads nothing more.
    ReadBlock(GameFileWriter().U32(0x7FFFFFFF).U8(1).Text("A").sBytes,
              [this](File& file) { return pGame->LoadAdditionalResourcesReferences(file, 12); });
    // The list held two entries before this load, so zero shows that the oversized count cleared
    // them.
    EXPECT_EQ(pGame->GetAdditionalResourceReferences().GetCount(), 0u);
}

TEST_F(GameModels, AdditionalBlocksLoadInTimeGrowingLinearlyAndKeepTheFirstOfAName)
{
    // Distinct names, each listed once more at the end (with a second type for the
    // resources, which makes a new entry) and once with other letter case (names are
    // compared by their bytes).
    const int sizes[2] = {4000, 32000};
    std::string resourceBlocks[2];
    std::string modelBlocks[2];
    for (int k = 0; k < 2; ++k)
    {
        const int n = sizes[k];
        GameFileWriter resources;
        GameFileWriter models;
        // The loop writes n entries and the line after it three more. One of those repeats type 1
        // with the first name, so 4003 entries in the file become 4002 in the list.
        resources.U32(static_cast<uint32_t>(n + 3));
        models.U32(static_cast<uint32_t>(n + 2));
        for (int i = 0; i < n; ++i)
        {
            resources.U8(static_cast<uint8_t>(1 + i % 3)).Text(Numbered("Res", i));
            models.Text(Numbered("Model", i));
        }
        // The first name was written with type 1, as 1 + 0 % 3 is 1. The first of these three is
        // therefore a duplicate, while type 2 and the upper-case name make new entries.
        resources.U8(1).Text(Numbered("Res", 0)).U8(2).Text(Numbered("Res", 0)).U8(1).Text(Numbered("RES", 0));
        // The repeated last name is dropped and the upper-case name is kept, so n + 2 names in the
        // file become n + 1 in the list.
        models.Text(Numbered("Model", n - 1)).Text(Numbered("MODEL", 0));
        resourceBlocks[k] = WriteBlock(resources.sBytes);
        modelBlocks[k] = WriteBlock(models.sBytes);
    }
    // Each load is checked after it is timed.
    const auto checkResources = [this](int n) {
        const Array<ResourceRef>& list = pGame->GetAdditionalResourceReferences();
        // The count is asserted before the indexed reads below, so these stay within the list. A
        // failure leaves this lambda only.
        ASSERT_EQ(list.GetCount(), static_cast<uint32_t>(n + 2));
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(list[uint32_t(i)], ResourceRef(static_cast<uint8_t>(1 + i % 3), String(Numbered("Res", i).c_str())));
        EXPECT_EQ(list[uint32_t(n)], ResourceRef(2, String(Numbered("Res", 0).c_str())));
        EXPECT_EQ(list[uint32_t(n + 1)], ResourceRef(1, String(Numbered("RES", 0).c_str())));
    };
    // Besides the count, this checks order: each name stays at its first position, and the
    // upper-case name comes last.
    const auto checkModels = [this](int n) {
        const Array<String>& names = pGame->GetAdditionalObjectModelReferences();
        ASSERT_EQ(names.GetCount(), static_cast<uint32_t>(n + 1));
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(std::string(names[uint32_t(i)].GetBuffer()), Numbered("Model", i));
        EXPECT_EQ(std::string(names[uint32_t(n)].GetBuffer()), Numbered("MODEL", 0));
    };
    // The callback gets the index of a size and returns the time for it. Prepare is empty because
    // a load replaces the list, so repeated runs start alike without help.
    const auto resourceTimes = Quarrion::Tests::ShortestInTurns(24.0, 0.0, [&](int k) {
        const double seconds = TimeBlock(resourceBlocks[k], [] {}, [this](File& file) {
            return pGame->LoadAdditionalResourcesReferences(file, 12);
        });
        checkResources(sizes[k]);
        return seconds;
    });
    const auto modelTimes = Quarrion::Tests::ShortestInTurns(24.0, 0.0, [&](int k) {
        const double seconds = TimeBlock(modelBlocks[k], [] {}, [this](File& file) {
            return pGame->LoadAdditionalModelsReferences(file, 12);
        });
        checkModels(sizes[k]);
        return seconds;
    });
    // A search of the list per entry makes eight times the entries take sixty-four times
    // as long; n log n work takes about ten times as long, more on a loaded machine whose
    // other processes take the caches the larger load leaves.
    EXPECT_LT(resourceTimes.fSecond, 24.0 * resourceTimes.fFirst)
        << "from 4000 to 32000 resources: " << resourceTimes.fFirst << " s, " << resourceTimes.fSecond << " s";
    // The factor 24 lies between the two growth rates named above: if 4000 names take 1 ms, 32000
    // must take less than 24 ms. Linear work would take about 8 ms, a search per entry about 64.
    EXPECT_LT(modelTimes.fSecond, 24.0 * modelTimes.fFirst)
        << "from 4000 to 32000 models: " << modelTimes.fFirst << " s, " << modelTimes.fSecond << " s";
}

TEST_F(GameModels, InitialEnvironmentLoadsInTimeGrowingLinearlyAndMergesItsNames)
{
    // Names in descending order, the worst order for inserting each at its sorted
    // place; the first name once more at the end with another value, and a name the
    // environment holds before the load.
    const int sizes[2] = {10000, 80000};
    std::string blocks[2];
    for (int k = 0; k < 2; ++k)
    {
        const int n = sizes[k];
        GameFileWriter variables;
        // The file lists n numbered names, one of them again, and "held". The environment
        // afterwards also has n + 2 names, but for another reason: n numbered ones, "held", and
        // "zkept", which is not in the file.
        variables.U32(static_cast<uint32_t>(n + 2));
        // The byte after a name selects the form of its value: 1 is followed by a float, 2 by a
        // text, 3 by a single boolean byte. Numbers up to 79999 are exact as floats, so the check
        // can compare for equality.
        for (int i = n - 1; i >= 0; --i)
            variables.Text(Numbered("var", i)).U8(1).F32(static_cast<float>(i));
        variables.Text(Numbered("var", n - 1)).U8(2).Text("last");
        variables.Text("held").U8(3).U8(1);
        blocks[k] = WriteBlock(GameFileWriter().Section(variables).sBytes);
    }
    // Each load is checked after it is timed.
    const auto check = [this](int n) {
        ASSERT_EQ(pGame->GetPlayerInitialEnvironmentVariableCount(), static_cast<uint32_t>(n + 2));
        // Shorter names sort first: "held" and "zkept", then the numbered names.
        for (int i = 0; i < n; ++i)
        {
            ASSERT_EQ(std::string(pGame->GetPlayerInitialEnvironmentVariableNameAt(uint32_t(i + 2)).GetBuffer()),
                      Numbered("var", i));
            // The highest numbered name is left out because its second listing replaced the number
            // with a text; it is checked separately below.
            if (i < n - 1)
            {
                ASSERT_EQ(pGame->GetPlayerInitialEnvironmentVariableAt(uint32_t(i + 2))->GetNumberValue(), float(i));
            }
        }
        const AIVariable* last = pGame->GetPlayerInitialEnvironmentVariable(String(Numbered("var", n - 1).c_str()));
        ASSERT_NE(last, nullptr);
        EXPECT_STREQ(last->GetStringValue().GetBuffer(), "last") << "a later value of a name overwrites the earlier";
        // "held" was a number before the load. Reading it as a boolean shows that a merged value
        // replaces the type as well as the content.
        const AIVariable* merged = pGame->GetPlayerInitialEnvironmentVariable(String("held"));
        ASSERT_NE(merged, nullptr);
        EXPECT_EQ(merged->GetType(), AIVariable::kTypeBoolean);
        const AIVariable* kept = pGame->GetPlayerInitialEnvironmentVariable(String("zkept"));
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(kept->GetNumberValue(), -1.0f) << "a name the file does not list stays";
    };
    // One value is used for both names set beforehand. It is negative, so it cannot be mistaken
    // for a number from the file.
    AIVariable held;
    held.SetNumberValue(-1.0f);
    const auto times = Quarrion::Tests::ShortestInTurns(24.0, 0.0, [&](int k) {
        const double seconds = TimeBlock(
            blocks[k],
            [&] {
                // Loading merges into what is there, so each run needs the same start. Without the
                // clearing, later runs would find all the names already present and time a
                // different kind of work.
                pGame->RemoveAllPlayerInitialEnvironmentVariables();
                pGame->SetPlayerInitialEnvironmentVariable(String("held"), held);
                pGame->SetPlayerInitialEnvironmentVariable(String("zkept"), held);
            },
            [this](File& file) { return pGame->LoadPlayerInitialEnvironment(file, 12); });
        check(sizes[k]);
        return seconds;
    });
    EXPECT_LT(times.fSecond, 24.0 * times.fFirst)
        << "from 10000 to 80000 names: " << times.fFirst << " s, " << times.fSecond << " s";
}

TEST_F(GameModels, ForcedResourcesAreHeldOnceAndReleasedWhenUnforced)
{
    WriteAIModelFile("Kept");
    // Unforcing something that was not forced must not load it, although its file exists.
    pGame->ForceResourceToBeLoaded(Resource::kTypeAIModel, String("Kept"), false);
    EXPECT_EQ(FindAIModel("Kept"), nullptr);
    pGame->ForceResourceToBeLoaded(Resource::kTypeAIModel, String("Kept"), true);
    // Forcing is a switch and not a counter: the second call adds neither an entry nor a
    // reference, and a single unforce below lets the resource go.
    pGame->ForceResourceToBeLoaded(Resource::kTypeAIModel, String("Kept"), true);
    Resource* kept = FindAIModel("Kept");
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->GetRefCount(), 1u);
    EXPECT_EQ(pGame->GetResourceForcedToBeLoadedCount(), 1u);
    // Another type of the same name is another entry, which cannot be had here.
    pGame->ForceResourceToBeLoaded(Resource::kTypeMesh, String("Kept"), false);
    // Unforcing the Mesh of that name must leave the AI model entry alone, since the type is part
    // of the key.
    EXPECT_EQ(pGame->GetResourceForcedToBeLoadedCount(), 1u);
    // No file was written for this name. A resource that cannot be loaded must not leave an entry
    // behind.
    pGame->ForceResourceToBeLoaded(Resource::kTypeAIModel, String("Missing"), true);
    EXPECT_EQ(pGame->GetResourceForcedToBeLoadedCount(), 1u);
    pGame->ForceResourceToBeLoaded(Resource::kTypeAIModel, String("Kept"), false);
    EXPECT_EQ(FindAIModel("Kept"), nullptr);
    EXPECT_EQ(pGame->GetResourceForcedToBeLoadedCount(), 0u);

    // Types from scripts outside 1..24 are refused before anything is looked up.
    for (uint32_t type : {0u, 6u + 19u, 0x7FFFFFFFu, 0xFFFFFFFFu})
    {
        // Cleared for each type so that exactly one warning can be expected. The values are 0,
        // just below the range, 25, just above it, and two extremes that reach the engine through
        // a plain cast.
        oRecorder.Clear();
        pGame->ForceResourceToBeLoaded(static_cast<Resource::Type>(type), String("Kept"), true);
        EXPECT_EQ(oRecorder.Names("warning:").size(), 1u) << type;
    }
    EXPECT_EQ(pGame->GetResourceForcedToBeLoadedCount(), 0u);

    // Reset lets every forced resource go.
    pGame->ForceResourceToBeLoaded(Resource::kTypeAIModel, String("Kept"), true);
    // The resource was forced again just before, so the null lookup after this call is due to
    // Reset.
    pGame->Reset();
    EXPECT_EQ(FindAIModel("Kept"), nullptr);
}

TEST_F(GameModels, ForcedModelsAreHeldOnceAndReleasedWhenUnforced)
{
    WriteModelFile("Tree");
    ObjectModelFactory* factory = oKernel.GetObjectModelFactory();
    // As with resources, unforcing an unknown name must not load the model.
    pGame->ForceObjectModelToBeLoaded(String("Tree"), false);
    EXPECT_EQ(factory->GetObjectModelCount(), 0u);
    pGame->ForceObjectModelToBeLoaded(String("Tree"), true);
    pGame->ForceObjectModelToBeLoaded(String("Tree"), true);
    // The search adds no reference, so the count of 1 is the game's single hold after two forcing
    // calls.
    ObjectModel* tree = factory->SearchObjectModel(String("Tree"));
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->GetRefCount(), 1u);
    // Only the warning for the model without a file should be compared. The failed request also
    // leaves the count of forced models at 1.
    oRecorder.Clear();
    pGame->ForceObjectModelToBeLoaded(String("Bush"), true);
    EXPECT_EQ(oRecorder.Names("warning:"), (std::vector<std::string>{"warning: Cannot load object model 'Bush'"}));
    EXPECT_EQ(pGame->GetObjectModelForcedToBeLoadedCount(), 1u);
    // One unforce undoes both forcing calls and gives back the last reference, which empties the
    // factory.
    pGame->ForceObjectModelToBeLoaded(String("Tree"), false);
    EXPECT_EQ(factory->GetObjectModelCount(), 0u);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
