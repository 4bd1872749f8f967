/*
 * Checks what a single resource does with its name and its files: building load and save paths,
 * reading and writing the header, and keeping edition data beside the resource file. The tests
 * drive a fake file-backed resource directly and compare built paths, whole file contents and
 * warning texts with the expected ones. A load path puts the folder part of the name in front of
 * the resource folders, a save path puts it below the type folder, and many cases rest on that
 * difference. The last group starts the fixture in editor mode, because edition data does not
 * exist in the player.
 */
#include "EngineCore/LowLevel/Resource/Resource.h"

#include "EngineCore/EditionLevel/EditionData.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "ResourceTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{
using Quarrion::Tests::ReadWholeFile;
using Strings = std::vector<std::string>;

// A resource of the given type and name, held by the test alone.
class Named
{
public:
    // A new resource starts with one reference, which this object owns and gives back in its
    // destructor.
    Named(Resource::Type type, const char* name)
        : pResource(new FakeFileResource(type))
    {
        pResource->SetName(String(name));
    }
    ~Named() { pResource->Release(); }
    // A copy would release the same single reference a second time, so copying is ruled out.
    Named(const Named&) = delete;
    Named& operator=(const Named&) = delete;
    FakeFileResource* operator->() const { return pResource; }
    FakeFileResource& operator*() const { return *pResource; }

private:
    FakeFileResource* pResource;
};

using ResourcePaths = ResourceFixture;

TEST_F(ResourcePaths, LoadPathPutsTheNameFolderInFrontAndSavePathBelowTheTypeFolder)
{
    struct Case
    {
        Resource::Type eType;
        const char* pName;
        // Null means the first extension of the type. A given extension counts for loading only:
        // the second row reads a jpg and still saves as tga.
        const char* pExtension;
        const char* pLoad;
        const char* pSave;
    };
    const Case cases[] = {
        {Resource::kTypeTexture, "P/B", nullptr, "P/Resources/Textures/B.tga", "Resources/Textures/P/B.tga"},
        {Resource::kTypeTexture, "P/B", "jpg", "P/Resources/Textures/B.jpg", "Resources/Textures/P/B.tga"},
        {Resource::kTypeMaterial, "Stone", nullptr, "Resources/Materials/Stone.mat", "Resources/Materials/Stone.mat"},
        {Resource::kTypeSound, "A/B/C", nullptr, "A/B/Resources/Sounds/C.snd", "Resources/Sounds/A/B/C.snd"},
        // A name ending in '/' is used whole, so the load path holds it twice.
        {Resource::kTypeSound, "Pack/", nullptr, "Pack/Resources/Sounds/Pack/.snd", "Resources/Sounds/Pack/.snd"},
        // Read under the marked name, written under the plain one.
        {Resource::kTypeMaterial, "@@ImPOrT@@Pack/Rock", nullptr, "@@ImPOrT@@Pack/Resources/Materials/Rock.mat",
         "Resources/Materials/Pack/Rock.mat"},
        // Types 6 and 7 have an empty folder and extension, without a warning.
        {Resource::Type(6), "Six", nullptr, "Resources/Six.", "Resources/Six."},
    };
    for (const Case& c : cases)
    {
        Named resource(c.eType, c.pName);
        String load;
        String save;
        ASSERT_TRUE(resource->BuildLoadPath(c.pExtension, load)) << c.pName;
        ASSERT_TRUE(resource->BuildSavePath(save)) << c.pName;
        EXPECT_EQ(load.GetBuffer(), Work(c.pLoad)) << c.pName;
        EXPECT_EQ(save.GetBuffer(), Work(c.pSave)) << c.pName;
    }
    EXPECT_TRUE(WarningTexts().empty());
}

// A static function that needs neither a resource nor the fixture. For "A/B/Level" it joins
// "A/B/", "Scenes/", "Level" and ".scn"; the extension is passed with its dot, unlike those in the
// factory's table.
TEST(ResourcePlacement, TheNameFolderGoesInFrontOfTheKindsDirectory)
{
    struct Case
    {
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {"Level", "Scenes/Level.scn"},
        {"Pack/Level", "Pack/Scenes/Level.scn"},
        {"A/B/Level", "A/B/Scenes/Level.scn"},
        {"Pack/", "Pack/Scenes/Pack/.scn"}, // nothing after the last '/': the whole name
    };
    for (const Case& c : cases)
        EXPECT_STREQ(Resource::PlaceInDirectory(String(c.name), String("Scenes/"), String(".scn")).GetBuffer(),
                     c.expected)
            << c.name;
}

TEST_F(ResourcePaths, NameForSaveDropsOnlyALeadingImportMark)
{
    // The mark is matched by exact case, at the start only, and once: a doubled mark leaves one
    // behind. A name that is nothing but the mark becomes empty.
    const std::pair<const char*, const char*> cases[] = {
        {"@@ImPOrT@@Rock", "Rock"},
        {"@@ImPOrT@@", ""},
        {"@@import@@Rock", "@@import@@Rock"},
        {"Rock@@ImPOrT@@", "Rock@@ImPOrT@@"},
        {"@@ImPOrT@@@@ImPOrT@@Rock", "@@ImPOrT@@Rock"},
    };
    for (const auto& [name, forSave] : cases)
    {
        Named resource(Resource::kTypeMaterial, name);
        EXPECT_STREQ(resource->GetNameForSave().GetBuffer(), forSave) << name;
    }
}

TEST_F(ResourcePaths, UnknownTypeUsesTheUnknownFolderAndExtensionWithAWarningPerLookup)
{
    // 30 lies beyond the type table, so folder and extension both fall back to placeholders. The
    // path is still built and the call succeeds.
    Named resource(Resource::Type(30), "Thing");
    String load;
    ASSERT_TRUE(resource->BuildLoadPath(nullptr, load));
    EXPECT_EQ(load.GetBuffer(), Work("Resources/Unknown/Thing.xxx"));
    // One warning for the folder and one for the extension.
    EXPECT_EQ(WarningTexts(), (Strings{"Unknown resource type", "Unknown resource type"}));

    // With an extension given, only the folder is looked up.
    ASSERT_TRUE(resource->BuildLoadPath("bin", load));
    EXPECT_EQ(load.GetBuffer(), Work("Resources/Unknown/Thing.bin"));
    // The two from before plus a single new one.
    EXPECT_EQ(WarningTexts().size(), 3u);
}

TEST_F(ResourcePaths, NamesThatLeaveTheWorkFolderAreRefused)
{
    // Loading and saving are judged apart, because the name ends up in different places of the two
    // paths.
    struct Case
    {
        const char* pName;
        bool bLoadRefused;
        bool bSaveRefused;
    };
    // On load "../Escape" would start with "../Resources/", above the work folder. On save it
    // would climb from Resources/Materials to Resources, and that is refused as well.
    const Case cases[] = {
        {"../Escape", true, true},
        {"Pack/../../Escape", true, true},
        {"../../../Escape", true, true},
        {"a/../..", true, true},
        {"@@ImPOrT@@/../../x", true, true},
        // Absolute on load; on save the name only makes folders below the type's.
        {"/etc/passwd", true, false},
        {"../", true, true},
    };
    for (const Case& c : cases)
    {
        Named resource(Resource::kTypeMaterial, c.pName);
        const std::string refusal = std::string("Refused resource name '") + c.pName + "' : it leaves the work folder";
        String path;

        ClearWarnings();
        EXPECT_EQ(resource->BuildLoadPath(nullptr, path), !c.bLoadRefused) << c.pName;
        File file;
        // Opening is tried for refused names only; the accepted absolute name is checked by its
        // save path alone.
        if (c.bLoadRefused)
        {
            EXPECT_FALSE(resource->OpenForLoad(file, true, nullptr)) << c.pName;
            // The refusal appears twice because BuildLoadPath and OpenForLoad each report it. The
            // warnings have to be cleared before the save half for the same reason.
            EXPECT_EQ(WarningTexts(), (Strings{refusal, refusal})) << c.pName;
        }
        ClearWarnings();
        EXPECT_EQ(resource->BuildSavePath(path), !c.bSaveRefused) << c.pName;
        if (c.bSaveRefused)
        {
            EXPECT_FALSE(resource->OpenForSave(file, true)) << c.pName;
            // The file object must stay closed, so a caller that ignores the result has nothing to
            // write to.
            EXPECT_FALSE(file.IsOpen()) << c.pName;
            EXPECT_EQ(WarningTexts(), (Strings{refusal, refusal})) << c.pName;
        }
    }
    // Nothing was written beside the work folder.
    EXPECT_FALSE(std::filesystem::exists(oFolder.GetPath().parent_path() / "Escape.mat"));
}

TEST_F(ResourcePaths, ParentLikeNamesThatStayInsideAreAccepted)
{
    // Only a path part that is exactly ".." climbs. Dots inside a longer part, as in "..Dots" or
    // "a..b", are ordinary characters.
    Named resource(Resource::kTypeMaterial, "..Dots/a..b");
    String path;
    ASSERT_TRUE(resource->BuildLoadPath(nullptr, path));
    EXPECT_EQ(path.GetBuffer(), Work("..Dots/Resources/Materials/a..b.mat"));
}

using ResourceFiles = ResourceFixture;

// The tag read from a file is remembered and used again on save, while the version is not: a
// version 4 file comes back with kMaxVersion.
TEST_F(ResourceFiles, EveryTagLoadsAndIsWrittenBackOnSave)
{
    // The three accepted tags with the header kind that each one sets.
    const std::pair<const char*, uint8_t> tags[] = {{"TwP", 1}, {"TwI", 2}, {"TwX", 3}};
    for (const auto& [tag, kind] : tags)
    {
        std::string name = std::string("Tag") + tag;
        oFolder.WriteFile("Resources/Materials/" + name + ".mat", MakeResourceFile(tag, 4, "body of " + name));
        Named resource(Resource::kTypeMaterial, name.c_str());
        ASSERT_TRUE(resource->Load()) << tag;
        EXPECT_EQ(resource->GetResourceHeaderKind(), kind);
        // The load code receives the version found in the file, which it needs to read older
        // layouts.
        EXPECT_EQ(FakeFileResource::GetJournal().iLastVersion, 4);
        EXPECT_EQ(std::string(resource->GetText().GetBuffer()), "body of " + name);

        resource->SetText("changed");
        ASSERT_TRUE(resource->Save());
        EXPECT_EQ(ReadWholeFile(Work("Resources/Materials/" + name + ".mat")),
                  MakeResourceFile(tag, FakeFileResource::kMaxVersion, "changed"));
    }
    EXPECT_TRUE(WarningTexts().empty());
}

TEST_F(ResourceFiles, NewResourceIsSavedWithTheDefaultTag)
{
    Named resource(Resource::kTypeSound, "Fresh");
    EXPECT_EQ(resource->GetResourceHeaderKind(), Resource::kResourceHeaderKindTwX);
    resource->SetText("new");
    // Nothing has been written below this folder in the test, so it is made by hand before saving.
    std::filesystem::create_directories(Work("Resources/Sounds"));
    ASSERT_TRUE(resource->Save());
    EXPECT_EQ(ReadWholeFile(Work("Resources/Sounds/Fresh.snd")), MakeResourceFile("TwX", 5, "new"));
}

TEST_F(ResourceFiles, CorruptedHeadersAreRefused)
{
    // The cases show the layout: a four-byte count with the low byte first, the tag, then the
    // version byte. With a three-letter tag the version is byte 7, so cutting at 6 ends inside the
    // tag and cutting at 7 just before the version.
    std::string tagX = MakeResourceFile("TwX", 1, "x");
    const std::pair<const char*, std::string> files[] = {
        {"TwoCharacters", MakeResourceFile("Tw", 1, "x")},
        {"FourCharacters", MakeResourceFile("TwXX", 1, "x")},
        {"LowerCase", MakeResourceFile("twx", 1, "x")},
        {"OtherTag", MakeResourceFile("TwY", 1, "x")},
        {"HugeTagCount", std::string("\xFF\xFF\xFF\x7F", 4) + "TwX"},
        {"EndsInsideTheTag", tagX.substr(0, 6)},
        {"EndsBeforeTheVersion", tagX.substr(0, 7)},
        {"ThreeBytes", std::string("\x03\x00\x00", 3)},
    };
    for (const auto& [name, bytes] : files)
    {
        oFolder.WriteFile(std::string("Resources/Materials/") + name + ".mat", bytes);
        Named resource(Resource::kTypeMaterial, name);
        ClearWarnings();
        File file;
        // A value no file here contains. If it is still 99 afterwards, the failed call did not
        // write to the output.
        unsigned char version = 99;
        EXPECT_FALSE(resource->OpenForLoadAndCheckHeader(file, version, 5)) << name;
        EXPECT_EQ(version, 99) << name;
        // A refused header must not leave its mark on the resource either: the kind is still the
        // default of a new one.
        EXPECT_EQ(resource->GetResourceHeaderKind(), Resource::kResourceHeaderKindTwX) << name;
        EXPECT_EQ(WarningTexts(), Strings{std::string("Trying to load corrupted resource file '") + name + "'"})
            << name;
    }
}

TEST_F(ResourceFiles, NewerFormatIsWarnedAboutAndStillLoads)
{
    // Version 7 is above the highest one the fake knows. That gives a warning and no failure, and
    // the load code is told the true 7, not a lowered number.
    oFolder.WriteFile("Resources/Materials/Future.mat", MakeResourceFile("TwI", 7, "from the future"));
    Named resource(Resource::kTypeMaterial, "Future");
    ASSERT_TRUE(resource->Load());
    EXPECT_EQ(FakeFileResource::GetJournal().iLastVersion, 7);
    EXPECT_STREQ(resource->GetText().GetBuffer(), "from the future");
    EXPECT_EQ(WarningTexts(),
              Strings{"Trying to load resource file 'Future' which has been saved in a more recent format"});
}

TEST_F(ResourceFiles, MissingEmptyAndUnnamedFiles)
{
    {
        Named resource(Resource::kTypeMaterial, "Missing");
        File file;
        EXPECT_FALSE(resource->OpenForLoad(file, true, nullptr));
        // The warnings are not cleared between the three blocks, so this line turns up again in
        // the later checks.
        EXPECT_EQ(WarningTexts(), Strings{"Cannot open resource file '" + Work("Resources/Materials/Missing.mat") +
                                          "' for load"});
    }
    {
        // Found but empty: false, closed, and nothing said.
        oFolder.WriteFile("Resources/Materials/Empty.mat", "");
        Named resource(Resource::kTypeMaterial, "Empty");
        File file;
        EXPECT_FALSE(resource->OpenForLoad(file, true, nullptr));
        EXPECT_FALSE(file.IsOpen());
        // The one warning is the earlier one about the missing file; the empty file added none.
        EXPECT_EQ(WarningTexts().size(), 1u);
    }
    {
        Named resource(Resource::kTypeMaterial, "");
        File file;
        EXPECT_FALSE(resource->OpenForLoad(file, true, nullptr));
        EXPECT_FALSE(resource->OpenForSave(file, true));
        // The last two are new: an empty name is turned down before a path is built, with one text
        // for loading and another for saving.
        EXPECT_EQ(WarningTexts(), (Strings{"Cannot open resource file '" + Work("Resources/Materials/Missing.mat") +
                                               "' for load",
                                           "Trying to load a resource file with an empty name",
                                           "Trying to save a resource with no file name"}));
    }
}

TEST_F(ResourceFiles, ResourceThatCannotBeSavedIsRefused)
{
    Named resource(Resource::kTypeMaterial, "Locked");
    // A new resource can be saved, so the flag has to be taken away first.
    resource->RemoveFlags(Resource::kFlagSaveable);
    File file;
    EXPECT_FALSE(resource->OpenForSaveAndSaveHeader(file, 1));
    // The flag is checked before the file is opened, so an existing file would not be cut short by
    // the attempt.
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(WarningTexts(), Strings{"Trying to save a resource that cannot be saved"});
}

TEST_F(ResourceFiles, ImportedResourceIsReadUnderTheMarkedNameAndWrittenUnderThePlainOne)
{
    oFolder.WriteFile("@@ImPOrT@@Pack/Resources/Materials/Rock.mat", MakeResourceFile("TwP", 2, "rock"));
    Named resource(Resource::kTypeMaterial, "@@ImPOrT@@Pack/Rock");
    ASSERT_TRUE(resource->Load());
    // The save goes to the folder of the plain name, which does not exist yet: only the marked one
    // was made by writing the source file.
    std::filesystem::create_directories(Work("Resources/Materials/Pack"));
    ASSERT_TRUE(resource->Save());
    // The tag "TwP" survives the round trip, and the version rises from 2 to 5.
    EXPECT_EQ(ReadWholeFile(Work("Resources/Materials/Pack/Rock.mat")), MakeResourceFile("TwP", 5, "rock"));
}

TEST_F(ResourceFiles, BaseClassDefaults)
{
    Named resource(Resource::kTypeMaterial, "Plain");
    EXPECT_EQ(resource->ComputeSystemMemoryUsed(), 32u);
    EXPECT_EQ(resource->ComputeDeviceMemoryUsed(), 0u);
    EXPECT_TRUE(resource->FinishLoading());
    EXPECT_TRUE(resource->CheckIntegrity(true));
    // A fresh resource counts as unmodified; setting the text is enough to change that.
    EXPECT_FALSE(resource->HasBeenModified());
    resource->SetText("x");
    EXPECT_TRUE(resource->HasBeenModified());
    Array<ResourceRef> references;
    // A resource that refers to nothing returns false and leaves the caller's array empty, even
    // when asked for all types.
    EXPECT_FALSE(resource->SearchReferencedResources(Resource::kTypeAll, references, false, false));
    EXPECT_EQ(references.GetCount(), 0u);
}

// AddIfNotPresent relies on the equality of references, so its result shows what counts as equal.
// Of five additions only the exact repeat is turned down; another type, another case or one more
// character makes a new entry.
TEST(ResourceRef, EqualWhenTypeAndNameBytesAreEqual)
{
    Array<ResourceRef> references;
    EXPECT_TRUE(references.AddIfNotPresent(ResourceRef(3, String("Stone"))));
    EXPECT_FALSE(references.AddIfNotPresent(ResourceRef(3, String("Stone"))));
    EXPECT_TRUE(references.AddIfNotPresent(ResourceRef(1, String("Stone"))));
    EXPECT_TRUE(references.AddIfNotPresent(ResourceRef(3, String("stone"))));
    EXPECT_TRUE(references.AddIfNotPresent(ResourceRef(3, String("Stone2"))));
    EXPECT_EQ(references.GetCount(), 4u);
}

// Edition data: none in the player, one per resource in the editor.
TEST_F(ResourceFiles, PlayerResourcesHaveNoEditionData)
{
    // The file is there on purpose: loading must fail although it could be read, and saving must
    // neither overwrite nor delete it.
    std::string edf = oFolder.WriteFile("Resources/Materials/Plain.edf", "keep");
    Named resource(Resource::kTypeMaterial, "Plain");
    EXPECT_EQ(resource->GetEditionData(), nullptr);
    EXPECT_FALSE(resource->LoadEditionData());
    EXPECT_FALSE(resource->SaveEditionData());
    EXPECT_EQ(ReadWholeFile(edf), "keep");
}

// The same fixture with the kernel started in editor mode, in which a resource has edition data.
class ResourceEditorFiles : public ResourceFixture
{
protected:
    ResourceEditorFiles()
        : ResourceFixture(Kernel::kModeEditor)
    {
    }
};

TEST_F(ResourceEditorFiles, SavingEditionDataWithoutEntriesDeletesTheOldFile)
{
    // The edition file follows the save path: the resource below carries the import mark, but its
    // file lies under the plain name.
    std::string edf = oFolder.WriteFile("Resources/Materials/Pack/Rock.edf", "old entries");
    Named resource(Resource::kTypeMaterial, "@@ImPOrT@@Pack/Rock");
    ASSERT_NE(resource->GetEditionData(), nullptr);
    EXPECT_EQ(resource->GetEditionData()->GetEntryCount(), 0u);
    // With no entries, saving removes the old file and does not write an empty one, so stale
    // entries cannot come back on the next load.
    EXPECT_TRUE(resource->SaveEditionData());
    EXPECT_FALSE(std::filesystem::exists(edf));
    // Nothing to delete is no failure either.
    EXPECT_TRUE(resource->SaveEditionData());
}

TEST_F(ResourceEditorFiles, EditionDataTravelsThroughItsFileBesideTheResource)
{
    // The resource's own folder, where its file lies.
    std::filesystem::create_directories(oFolder.Join("Resources/Materials/Pack"));
    {
        // The inner block destroys this resource before the second one is made, so the value read
        // later can only come from the file.
        Named resource(Resource::kTypeMaterial, "@@ImPOrT@@Pack/Rock");
        EditionData* data = resource->GetEditionData();
        ASSERT_NE(data, nullptr);
        // The entry is added first and given its value afterwards.
        ASSERT_TRUE(data->AddEntry(String("note")));
        ASSERT_TRUE(data->SetEntryValueAsString(String("note"), String("mossy")));
        EXPECT_TRUE(resource->SaveEditionData());
        // A successful save also clears the modified state of the data.
        EXPECT_FALSE(data->IsModified());
    }
    EXPECT_TRUE(std::filesystem::exists(oFolder.Join("Resources/Materials/Pack/Rock.edf")));
    // The plain name finds what was saved under the marked one, because both lead to the same
    // edition file.
    Named reread(Resource::kTypeMaterial, "Pack/Rock");
    EXPECT_TRUE(reread->LoadEditionData());
    String note;
    EXPECT_TRUE(reread->GetEditionData()->GetEntryValueAsString(String("note"), note));
    EXPECT_STREQ(note.GetBuffer(), "mossy");
}

TEST_F(ResourceEditorFiles, EditionFileOfAnUnsafeNameIsRefused)
{
    // Seen from Resources/Materials, "../../Outside" points exactly at this file. Its unchanged
    // content shows that the name was refused before the file was touched.
    std::string outside = oFolder.WriteFile("Outside.edf", "keep");
    Named resource(Resource::kTypeMaterial, "../../Outside");
    EXPECT_FALSE(resource->SaveEditionData());
    EXPECT_FALSE(resource->LoadEditionData());
    EXPECT_EQ(ReadWholeFile(outside), "keep");
    // One warning for the save and one for the load.
    EXPECT_EQ(WarningTexts().size(), 2u);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
