/*
 * Tests the binary game file from both ends: what the engine reads from files of versions 2 to 13,
 * and what it writes, which is version 12. Files come from three sources, a Python writer that
 * shares no code with the engine, the GameFileWriter helper for small or damaged files, and games
 * built in memory and saved. Round trips release a game and fetch it again by name, so that the
 * second object is really read from disk. The rest covers refused headers, names and counts,
 * reloading a game in place, and the folder derived from a pack path.
 */
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/EditionLevel/GameEditionData.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "GameFileTestSupport.h"

#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using Quarrion::Tests::ReadWholeFile;
using Quarrion::Tests::RunPython;

// Writes game files of any version from the field table of the format, independently
// of the engine: python3 writer.py <folder> <version> <name>. The content is the same
// for every version, cut by the gates: main AI models Hero (and Guard from version 8,
// which brings the count), an obsolete name up to 3, main models Body and Eye from 3,
// scenes Level (flags 1) and Menu (flags 0, flags words from 10), additional resource
// {12, Click} from 5, additional model Props from 7, initial environment "lives" = 3
// from 9, options from 12, edition command "cmd" from 6, game ID 77 from 11.
// With the name "Full" it writes the version 12 file with every kind of initial
// environment value, tables and XML documents among them.
const char* const kWriter = R"PY(
import struct, sys, zlib
folder, version, name = sys.argv[1], int(sys.argv[2]), sys.argv[3]
def u8(v): return struct.pack('<B', v)
def u32(v): return struct.pack('<I', v)
def f32(v): return struct.pack('<f', v)
def s(t): b = t.encode(); return u32(len(b)) + b
def section(b): return u32(len(b)) + b
out = s('TwX') + u8(version)
ai = ['Hero', 'Guard'] if version >= 8 else ['Hero']
if version >= 8: out += u32(len(ai))
for n in ai: out += s(n)
if version <= 3: out += s('Obsolete')
if version >= 3: out += s('Body') + s('Eye')
scenes = sorted([('Level', 1), ('Menu', 0)], key=lambda e: zlib.crc32(e[0].encode()))
out += u32(len(scenes))
for n, f in scenes:
    out += s(n)
    if version >= 10: out += u32(f)
if version >= 5: out += u32(1) + u8(12) + s('Click')
if version >= 7: out += u32(1) + s('Props')
if version >= 9:
    if name == 'Full':
        # names in the table's order: shorter first, then byte order
        env = (s('hp') + u8(1) + f32(2.5)
             + s('bag') + u8(4) + u32(2) + section(u8(1) + f32(1.0)) + section(u8(2) + s('x'))
             + s('doc') + u8(7) + s('<xml><a/></xml>')
             + s('flag') + u8(3) + u8(1)
             + s('name') + u8(2) + s('Ann')
             + s('none') + u8(0)
             + s('dict') + u8(6)
             + s('thing') + u8(5))
        out += section(u32(8) + env)
    else:
        out += section(u32(1) + s('lives') + u8(1) + f32(3.0))
if version >= 12: out += section(b''.join(u32(v) for v in [3, 1, 2, 0, 1, 2, 1, 2, 512, 0, 4, 1, 0]))
if version >= 6: out += section(u8(1) + u8(1) + s('cmd'))
if version >= 11: out += u32(77 if name != 'Full' else 0xDEADBEEF)
open(folder + '/Games/' + name + '.gam', 'wb').write(out)
)PY";

// Provides the AI and object models that the written files name, so that those references can be
// resolved on loading.
class GameFile : public GameFileFixture
{
protected:
    void SetUp() override
    {
        GameFileFixture::SetUp();
        for (const char* model : {"Hero", "Guard"})
            WriteAIModelFile(model);
        for (const char* model : {"Body", "Eye"})
            WriteModelFile(model);
        // Creates the Games folder, which the Python script needs because it opens its output
        // there without making the folder itself.
        oFolder.WriteFile("Games/.keep", "");
    }

    // A failed assertion here leaves only this helper, not the test, so callers still check the
    // game they get from the file.
    void WriteWithPython(uint8_t version, const std::string& name)
    {
        // The arguments follow the order of sys.argv in the script. The version is promoted to int
        // by std::to_string, so 10 arrives as the text "10" and not as one character.
        ASSERT_TRUE(RunPython(oFolder, kWriter, {oFolder.GetPath().string(), std::to_string(version), name}));
    }

    std::vector<std::string> MainAIModelNames(const Game* game) const
    {
        std::vector<std::string> names;
        for (uint32_t i = 0; i < game->GetPlayerMainAIModelCount(); ++i)
            names.push_back(game->GetPlayerMainAIModelAt(i)->GetName().GetBuffer());
        return names;
    }
    // Pairs each scene name with its flags in table order, so one comparison covers names, flags
    // and order.
    std::vector<std::pair<std::string, uint32_t>> Scenes(const Game* game) const
    {
        std::vector<std::pair<std::string, uint32_t>> scenes;
        for (uint32_t i = 0; i < game->GetReferencedSceneCount(); ++i)
            scenes.emplace_back(game->GetReferencedSceneNameAt(i)->GetBuffer(), game->GetReferencedSceneAt(i)->iFlags);
        return scenes;
    }
};

TEST_F(GameFile, EveryOlderVersionLoadsWithTheDefaultsOfTheFieldsItLacks)
{
    // Scenes in ascending order of their IDs: Level before Menu.
    ASSERT_LT(Crc32::Compute("Level"), Crc32::Compute("Menu"));
    // Version 3 is the one that holds both the obsolete name and the main models, so reading one
    // string too many or too few shows there at once.
    for (uint8_t version : {2, 3, 4, 5, 6, 7, 8, 9, 10, 11})
    {
        SCOPED_TRACE("version " + std::to_string(version));
        // Each version gets its own name and file, so the factory cannot answer with a game from
        // an earlier round.
        std::string name = "V" + std::to_string(version);
        WriteWithPython(version, name);
        Game* game = GetGame(name);
        ASSERT_NE(game, nullptr);

        using AINames = std::vector<std::string>;
        // Before version 8 there is no count in the file, just one name, so Guard can only appear
        // from 8 on.
        EXPECT_EQ(MainAIModelNames(game), (version >= 8 ? AINames{"Hero", "Guard"} : AINames{"Hero"}));
        ObjectModel* body = game->GetPlayerMainObjectModel();
        ObjectModel* eye = game->GetPlayerMainCameraModel();
        // A missing model is compared as an empty string, which lets one line cover version 2,
        // where the pointer is null, and all later ones.
        EXPECT_EQ(body ? body->GetName().GetBuffer() : "", std::string(version >= 3 ? "Body" : ""));
        EXPECT_EQ(eye ? eye->GetName().GetBuffer() : "", std::string(version >= 3 ? "Eye" : ""));
        // Before version 10 the scene entries have no flags word, so Level's 1 is not in the file
        // and reads as 0.
        uint32_t levelFlags = version >= 10 ? 1 : 0;
        using SceneList = std::vector<std::pair<std::string, uint32_t>>;
        EXPECT_EQ(Scenes(game), (SceneList{{"Level", levelFlags}, {"Menu", 0}}));
        EXPECT_EQ(game->GetAdditionalResourceReferences().GetCount(), version >= 5 ? 1u : 0u);
        // The script writes the type as the byte 12, which the engine has to recognise as a sound.
        EXPECT_EQ(game->HasAdditionalResourceReference(Resource::kTypeSound, String("Click")), version >= 5);
        EXPECT_EQ(game->HasAdditionalObjectModelReference(String("Props")), version >= 7);
        EXPECT_EQ(game->GetAdditionalObjectModelReferences().GetCount(), version >= 7 ? 1u : 0u);
        const AIVariable* lives = game->GetPlayerInitialEnvironmentVariable(String("lives"));
        EXPECT_EQ(lives != nullptr, version >= 9);
        if (lives)
        {
            EXPECT_EQ(lives->GetNumberValue(), 3.0f);
        }
        EXPECT_EQ(game->GetEditionData()->GetTestCommands().GetCount(), version >= 6 ? 1u : 0u);
        // The script writes 77 from version 11 on; older files leave the ID at 0.
        EXPECT_EQ(game->GetGameID(), version >= 11 ? 77u : 0u);
        // Options come only with version 12: the defaults stay.
        EXPECT_EQ(game->GetOption(17), 1024u);
        EXPECT_EQ(game->GetOption(16), 4u);
        EXPECT_EQ(game->GetResourceHeaderKind(), Resource::kResourceHeaderKindTwX);
        game->Release();
    }
}

TEST_F(GameFile, IndependentVersion12FileLoadsAndSavesWhatItHolds)
{
    WriteWithPython(12, "Full");
    std::string path = oFolder.Join("Games/Full.gam");
    const std::string written = ReadWholeFile(path);
    Game* game = GetGame("Full");
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(MainAIModelNames(game), (std::vector<std::string>{"Hero", "Guard"}));
    // A value with the top bit set, so an ID that went through a signed or narrower type would not
    // compare equal.
    EXPECT_EQ(game->GetGameID(), 0xDEADBEEFu);
    // The thirteen option values are stored without their numbers, so position decides: the first,
    // 3, belongs to option 1, and the ninth, 512, to option 17.
    EXPECT_EQ(game->GetOption(1), 3u);
    EXPECT_EQ(game->GetOption(17), 512u);
    EXPECT_EQ(game->GetOption(21), 0u);
    // All eight entries count, including the nil one and the types 5 and 6, for which the file
    // holds a type byte and no value.
    EXPECT_EQ(game->GetPlayerInitialEnvironmentVariableCount(), 8u);
    EXPECT_EQ(game->GetPlayerInitialEnvironmentVariable(String("hp"))->GetNumberValue(), 2.5f);
    EXPECT_EQ(std::string(game->GetPlayerInitialEnvironmentVariable(String("name"))->GetStringValue().GetBuffer()),
              "Ann");
    EXPECT_TRUE(game->GetPlayerInitialEnvironmentVariable(String("flag"))->GetBooleanValue());
    EXPECT_EQ(game->GetPlayerInitialEnvironmentVariable(String("bag"))->GetType(), AIVariable::kTypeTable);

    const AIVariable* bag = game->GetPlayerInitialEnvironmentVariable(String("bag"));
    // Each table element is stored as a section of its own holding a type byte and a value: here
    // the number 1.0, then the string "x".
    ASSERT_EQ(bag->GetTableValue()->GetCount(), 2u);
    EXPECT_EQ((*bag->GetTableValue())[0].GetNumberValue(), 1.0f);
    EXPECT_STREQ((*bag->GetTableValue())[1].GetStringValue().GetBuffer(), "x");
    const AIVariable* doc = game->GetPlayerInitialEnvironmentVariable(String("doc"));
    ASSERT_NE(doc->GetXMLValue(), nullptr);
    // The document is parsed on loading, so its element can be found and not just its text
    // compared.
    EXPECT_NE(doc->GetXMLValue()->GetDocument()->Find("a"), nullptr);

    // Written from what the table holds (in its order, the XML as the engine writes it):
    // loaded and saved once more, the same bytes.
    ASSERT_TRUE(game->Save());
    // The reference for the second save is the engine's own first output, not the script's bytes,
    // because the XML text may be laid out differently.
    const std::string saved = ReadWholeFile(path);
    // The last reference has to go before the next GetGame; otherwise the factory would return
    // this same object and the file would not be read.
    game->Release();
    game = GetGame("Full");
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(game->GetPlayerInitialEnvironmentVariableCount(), 8u);
    ASSERT_TRUE(game->Save());
    EXPECT_EQ(ReadWholeFile(path), saved);

    // Once the table changes, it is written from what it holds.
    AIVariable hp;
    hp.SetNumberValue(9.0f);
    game->SetPlayerInitialEnvironmentVariable(String("hp"), hp);
    ASSERT_TRUE(game->Save());
    // Guards against a save that merely repeats the bytes read earlier: hp went from 2.5 to 9.0,
    // so the file must differ.
    EXPECT_NE(ReadWholeFile(path), saved);
    game->Release();
    game = GetGame("Full");
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(game->GetPlayerInitialEnvironmentVariable(String("hp"))->GetNumberValue(), 9.0f);
    // A neighbouring entry is checked too, since changing one value must leave the others as they
    // were.
    EXPECT_EQ(std::string(game->GetPlayerInitialEnvironmentVariable(String("name"))->GetStringValue().GetBuffer()),
              "Ann");
    game->Release();
}

TEST_F(GameFile, GameBuiltInMemorySavesLoadsAndSavesIdentically)
{
    ASSERT_TRUE(ProvideEmptyGameFile("Built"));
    Game* game = GetGame("Built");
    ASSERT_NE(game, nullptr);
    ResourceFactory* resources = oKernel.GetResourceFactory();
    for (const char* name : {"Guard", "Hero"})
    {
        Resource* model = resources->GetResource(Resource::kTypeAIModel, String(name));
        ASSERT_NE(model, nullptr);
        game->AddPlayerMainAIModel(static_cast<AIModel*>(model));
        // GetResource returned a reference that belongs to the test; it is given back once the
        // game has the model.
        model->Release();
    }
    ObjectModel* eye = oKernel.GetObjectModelFactory()->GetObjectModel(String("Eye"));
    ASSERT_NE(eye, nullptr);
    game->SetPlayerMainCameraModel(eye);
    eye->Release();
    // The two scenes differ in their flags, and that decides whether they are saved: Zone with
    // 0x11 comes back unchanged, Added with 0x3 is left out of the file.
    game->AddReferencedScene(String("Zone"), 0x11);
    game->AddReferencedScene(String("Added"), 0x3);
    game->AddAdditionalResourceReference(Resource::kTypeMesh, String("Rock"));
    game->AddAdditionalObjectModelReference(String("Tree"));
    AIVariable value;
    value.SetStringValue(String("blue"));
    game->SetPlayerInitialEnvironmentVariable(String("colour"), value);
    value.SetBooleanValue(true);
    game->SetPlayerInitialEnvironmentVariable(String("on"), value);
    // Differs from the default, so finding 8 after loading shows that the value came from the
    // file.
    game->SetOption(19, 8, false);
    game->GetEditionData()->GetTestCommands().Add(String("go"));
    ASSERT_TRUE(game->Save());
    std::string path = GameFilePath("Built");
    // Kept as the reference for the save after loading; it is taken before the release, while the
    // file is known to come from the game built here.
    const std::string first = ReadWholeFile(path);
    game->Release();

    // Read back by the engine: everything but the run-time scene reference.
    game = GetGame("Built");
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(MainAIModelNames(game), (std::vector<std::string>{"Guard", "Hero"}));
    // No main object model was set, and that absence has to survive the round trip as null, while
    // the camera model next to it is found again.
    EXPECT_EQ(game->GetPlayerMainObjectModel(), nullptr);
    ASSERT_NE(game->GetPlayerMainCameraModel(), nullptr);
    EXPECT_EQ(std::string(game->GetPlayerMainCameraModel()->GetName().GetBuffer()), "Eye");
    EXPECT_EQ(Scenes(game), (std::vector<std::pair<std::string, uint32_t>>{{"Zone", 0x11}}));
    EXPECT_TRUE(game->HasAdditionalResourceReference(Resource::kTypeMesh, String("Rock")));
    EXPECT_TRUE(game->HasAdditionalObjectModelReference(String("Tree")));
    EXPECT_EQ(game->GetPlayerInitialEnvironmentVariableCount(), 2u);
    EXPECT_TRUE(game->GetPlayerInitialEnvironmentVariable(String("on"))->GetBooleanValue());
    EXPECT_EQ(game->GetOption(19), 8u);
    ASSERT_EQ(game->GetEditionData()->GetTestCommands().GetCount(), 1u);
    ASSERT_TRUE(game->Save());
    // The bytes are equal only if loading lost nothing that is saved and the tables are written in
    // a stable order.
    EXPECT_EQ(ReadWholeFile(path), first);
    game->Release();
}

TEST_F(GameFile, HeaderDecidesWhetherTheBodyIsRead)
{
    struct Row
    {
        const char* pWhat;
        std::string sBytes;
        bool bLoaded;
        // Expected warning with % in place of the file's path; null when loading must stay silent.
        const char* pWarning;
        // Looked at only in rows that load; a refused file is expected to leave the default kind.
        uint8_t eKind;
    };
    // Completes a version 2 file after its header: one empty AI model name, the empty obsolete
    // name and a scene count of 0. Later versions need more fields, so it fits version 2 only.
    auto body = [](GameFileWriter writer) { return writer.Text("").Text("").U32(0).sBytes; };
    const std::string path = GameFilePath("Head");
    // The row for version 13 spells out the version 12 layout: no AI models, two empty main model
    // names, three zero counts, an environment section with count 0, thirteen options, an empty
    // edition section and the game ID 0. "TwXX" is refused although it starts with a known tag, so
    // the tag's length counts too.
    const Row rows[] = {
        {"TwI", body(GameFileWriter().Header("TwI", 2)), true, nullptr, Resource::kResourceHeaderKindTwI},
        {"TwP", body(GameFileWriter().Header("TwP", 2)), true, nullptr, Resource::kResourceHeaderKindTwP},
        {"newer version",
         GameFileWriter()
             .Header("TwX", 13)
             .U32(0)
             .Text("")
             .Text("")
             .U32(0)
             .U32(0)
             .U32(0)
             .Section(std::string(4, '\0'))
             .Section(GameFileWriter().U32(1).U32(0).U32(0).U32(1).U32(2).U32(0).U32(0).U32(4).U32(1024).U32(1).U32(0).U32(0).U32(1).sBytes)
             .Section("")
             .U32(0)
             .sBytes,
         true,
         "Trying to load file '%' which has been saved in a more recent format...", Resource::kResourceHeaderKindTwX},
        {"four characters", body(GameFileWriter().Header("TwXX", 2)), false,
         "Trying to load game file '%' with a bad magic number", 0},
        {"other characters", body(GameFileWriter().Header("ABC", 2)), false,
         "Trying to load game file '%' with a bad magic number", 0},
        {"no version byte", GameFileWriter().Text("TwX").sBytes, false,
         "Trying to load game file '%' with a bad magic number", 0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.pWhat);
        oFolder.WriteFile("Games/Head.gam", row.sBytes);
        // Every row rewrites the same path, so the file manager must forget what it knew of the
        // previous row's file before the next load.
        oKernel.GetFileManager()->InvalidateEntry(String(path.c_str()));
        // Created directly and not through the factory, so that the result of Load itself can be
        // checked, also when it fails.
        Game* game = new Game();
        game->SetName(String("Head"));
        oRecorder.Clear();
        EXPECT_EQ(game->Load(), row.bLoaded);
        std::string warning = row.pWarning ? row.pWarning : "";
        // Puts the real path in place of %, which each warning in the table contains exactly once.
        if (!warning.empty())
            warning.replace(warning.find('%'), 1, path);
        std::vector<std::string> warnings = oRecorder.Names("warning:");
        // The whole list is compared, so a row without a warning also fails if an unexpected one
        // appears.
        EXPECT_EQ(warnings, warning.empty() ? std::vector<std::string>{}
                                            : std::vector<std::string>{"warning: " + warning});
        uint8_t kind = row.bLoaded ? row.eKind : static_cast<uint8_t>(Resource::kResourceHeaderKindTwX);
        EXPECT_EQ(game->GetResourceHeaderKind(), kind);
        if (row.bLoaded)
        {
            // Saved again with the tag it was read with, as version 12.
            ASSERT_TRUE(game->Save());
            std::string saved = ReadWholeFile(oFolder.Join("Games/Head.gam"));
            // The file starts with the tag as a string: four bytes of length, then three
            // characters at offset 4 and the version byte at offset 7. Four bytes from offset 4
            // are therefore the tag and 0x0C, which is 12.
            EXPECT_EQ(saved.substr(4, 4), std::string(Resource::GetHeaderTag(row.eKind)) + '\x0C');
        }
        game->Release();
    }
}

TEST_F(GameFile, MissingFilesAndNamesAreRefused)
{
    Game* game = new Game();
    oRecorder.Clear();
    // The game has no name yet, so neither loading nor saving has a path to work with.
    EXPECT_FALSE(game->Load());
    EXPECT_FALSE(game->Save());
    game->SetName(String("Nowhere"));
    EXPECT_FALSE(game->Load());
    // The name is checked before a path is used, for loading and saving alike, which gives the
    // same warning twice in the list below.
    game->SetName(String("../Escape"));
    EXPECT_FALSE(game->Load());
    EXPECT_FALSE(game->Save());
    // Five failed calls, five warnings in the order of the calls.
    EXPECT_EQ(oRecorder.Names("warning:"),
              (std::vector<std::string>{"warning: Trying to load a game file an empty file name",
                                        "warning: Trying to save a Game file an empty file name",
                                        "warning: Cannot open " + GameFilePath("Nowhere"),
                                        "warning: Refused game name '../Escape' : it leaves the work folder",
                                        "warning: Refused game name '../Escape' : it leaves the work folder"}));
    // A game that was never loaded is written with the default tag.
    game->SetName(String("Fresh"));
    ASSERT_TRUE(game->Save());
    EXPECT_EQ(ReadWholeFile(oFolder.Join("Games/Fresh.gam")).substr(4, 4), std::string("TwX\x0C"));
    // A file that cannot be written is a failure: here its folder lies below a file.
    oFolder.WriteFile("plain", "");
    // "plain" is a file, so no Games folder can exist or be created below it and opening the file
    // for writing has to fail.
    oKernel.SetWorkPath(String((oFolder.GetPathWithSlash() + "plain/").c_str()));
    EXPECT_FALSE(game->Save());
    game->Release();
}

TEST_F(GameFile, CountsThatTheFileCannotHoldAreRefused)
{
    // A version 12 file whose scene count promises more than the bytes that follow.
    std::string bytes = GameFileWriter().Header("TwX", 12).U32(0).Text("").Text("").U32(0x40000000).sBytes;
    // The file ends right after the count, so not a single scene entry follows. The number is
    // chosen with care: 0x40000000 times 4 bytes is 2 to the power of 32, which wraps to 0 in 32
    // bits, so a size check done in that width would let it pass.
    ASSERT_TRUE(ProvideGameFile("Liar", bytes));
    Game* game = GetGame("Liar");
    // An impossible count costs only the scenes: the game itself still loads, with an empty scene
    // list and a warning.
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(game->GetReferencedSceneCount(), 0u);
    EXPECT_FALSE(oRecorder.Find("warning: Game file : 1073741824 scene references do not fit in the file, "
                                "discarding them")
                     .empty());
    game->Release();
}

TEST_F(GameFile, ReloadEmptiesTheGameAndReadsTheFileAgain)
{
    // Version 6 has additional resources (from 5) but no additional models (from 7), so one reload
    // shows both what the file replaces and what it does not mention.
    WriteWithPython(6, "Again");
    Game* game = GetGame("Again");
    ASSERT_NE(game, nullptr);
    game->AddAdditionalObjectModelReference(String("Kept"));
    game->AddAdditionalResourceReference(Resource::kTypeMesh, String("Replaced"));
    // From here to the scene change the game is given state that comes from running and not from
    // the file, so that the reload has something to clear.
    game->ForceObjectModelToBeLoaded(String("Body"), true);
    ASSERT_TRUE(game->Run());
    ASSERT_NE(game->CreateRuntimeObject(nullptr, Game::kNextRuntimeObjectID), nullptr);
    // Scenes are looked up by their ID, the CRC-32 of the name; the current player now refers to
    // an entry that the reload is about to replace.
    game->SetCurrentPlayerScene(game->GetReferencedScene(Crc32::Compute("Menu")));

    ASSERT_TRUE(game->Reload());
    // A version 6 file replaces the additional resources and keeps the additional
    // models; players, runtime objects and forced models are gone.
    EXPECT_TRUE(game->HasAdditionalObjectModelReference(String("Kept")));
    EXPECT_FALSE(game->HasAdditionalResourceReference(Resource::kTypeMesh, String("Replaced")));
    EXPECT_TRUE(game->HasAdditionalResourceReference(Resource::kTypeSound, String("Click")));
    // Reload does not start the game again, so no player exists afterwards.
    EXPECT_EQ(game->GetPlayers().GetCount(), 0u);
    EXPECT_EQ(game->GetRuntimeObjectCount(), 0u);
    EXPECT_EQ(game->GetObjectModelForcedToBeLoadedCount(), 0u);
    EXPECT_EQ(MainAIModelNames(game), (std::vector<std::string>{"Hero"}));
    // Two scenes and not four: the references are emptied before the file is read again.
    EXPECT_EQ(game->GetReferencedSceneCount(), 2u);
    // The edition command is read once, not added to the first reading's.
    EXPECT_EQ(game->GetEditionData()->GetTestCommands().GetCount(), 1u);

    // Without its file the game is left empty.
    std::remove(oFolder.Join("Games/Again.gam").c_str());
    // Without this the file manager could still take the deleted file as present.
    oKernel.GetFileManager()->InvalidateEntry(String(GameFilePath("Again").c_str()));
    // The game is emptied before the file is opened, so a failed reload does not bring the old
    // content back.
    EXPECT_FALSE(game->Reload());
    EXPECT_EQ(game->GetPlayerMainAIModelCount(), 0u);
    EXPECT_EQ(game->GetPlayerMainObjectModel(), nullptr);
    EXPECT_EQ(game->GetPlayerMainCameraModel(), nullptr);
    EXPECT_EQ(game->GetReferencedSceneCount(), 0u);
    // Additional models added by hand outlast even the failed reload, because emptying the game
    // does not touch them.
    EXPECT_TRUE(game->HasAdditionalObjectModelReference(String("Kept")));
    game->Release();
}

TEST_F(GameFile, PackPathGivesItsFolder)
{
    struct Row
    {
        const char* pPath;
        const char* pDirectory;
    };
    // The folder runs up to and including the last slash, so "packs/" stays whole. A path without
    // a slash, the empty one included, gives "/".
    const Row rows[] = {
        {"/home/ann/Games/Demo.zqk", "/home/ann/Games/"},
        {"Demo.zqk", "/"},
        {"packs/", "packs/"},
        {"", "/"},
    };
    ASSERT_TRUE(ProvideEmptyGameFile("Packed"));
    Game* game = GetGame("Packed");
    ASSERT_NE(game, nullptr);
    // Before any path is set the folder is empty, which differs from the "/" that an empty path
    // gives.
    EXPECT_TRUE(game->GetPackDirectory().IsEmpty());
    for (const Row& row : rows)
    {
        // One game serves all rows, so each call also has to replace the folder left by the row
        // before.
        game->SetPackPath(String(row.pPath));
        EXPECT_EQ(std::string(game->GetPackPath().GetBuffer()), row.pPath);
        EXPECT_EQ(std::string(game->GetPackDirectory().GetBuffer()), row.pDirectory) << row.pPath;
    }
    game->Release();
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
