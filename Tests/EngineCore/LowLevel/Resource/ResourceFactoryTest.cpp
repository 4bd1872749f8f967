/*
 * Exercises the resource factory from request to release: loading by name, creating temporary and
 * persistent resources, registering, duplicating, queueing pending ones, and the tables that map a
 * type to its folder and extensions. A typical test writes small files into the fixture's work
 * folder, calls the factory, then checks the returned pointer, its reference count, the warning
 * texts and the journal of the fake resource class. The callback log, hooked in during set-up, is
 * a second witness of what was loaded and unloaded. Warnings and journal counters pile up within a
 * test, so expected values depend on the calls made before them.
 */
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include "EngineCore/LowLevel/Resource/Resource.h"
#include "Fakes/FakePendingResource.h"
#include "ResourceTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{
using Quarrion::Tests::ReadWholeFile;
using Strings = std::vector<std::string>;

// Records the factory's loaded and unloaded callbacks.
struct CallbackLog
{
    std::vector<std::pair<uint32_t, std::string>> aLoaded;
    std::vector<std::pair<uint32_t, std::string>> aUnloaded;

    // Static because the factory takes a plain function pointer; the log itself comes back through
    // userData, which must therefore be the pointer given at registration. The name is copied into
    // a std::string, so the record stays readable after the resource is gone.
    static void OnLoaded(Resource::Type type, const String& name, void* userData)
    {
        static_cast<CallbackLog*>(userData)->aLoaded.emplace_back(type, name.GetBuffer());
    }
    // Kept apart from the loads, because a failed load reports an unload that has no matching
    // load.
    static void OnUnloaded(Resource::Type type, const String& name, void* userData)
    {
        static_cast<CallbackLog*>(userData)->aUnloaded.emplace_back(type, name.GetBuffer());
    }
};

class ResourceFactoryTest : public ResourceFixture
{
protected:
    // The base set-up runs first, and the two registrations then go to its factory. Both callbacks
    // receive the address of the same log, which has to stay in place as long as they are
    // registered.
    void SetUp() override
    {
        ResourceFixture::SetUp();
        Factory().SetResourceLoadedCallback(&CallbackLog::OnLoaded, &oCallbacks);
        Factory().SetResourceUnloadedCallback(&CallbackLog::OnUnloaded, &oCallbacks);
    }

    // Puts a version 1 file where the factory looks for a material of that name: "Stone" becomes
    // Resources/Materials/Stone.mat. The text is the body that GetText returns after loading.
    void WriteMaterial(const std::string& name, const std::string& text)
    {
        oFolder.WriteFile("Resources/Materials/" + name + ".mat", MakeResourceFile("TwX", 1, text));
    }

    CallbackLog oCallbacks;
};

// Follows one material through its whole life: read on the first request, shared on the second,
// destroyed on the last release and read afresh afterwards.
TEST_F(ResourceFactoryTest, GetResourceLoadsALooseFileOnceAndCountsReferences)
{
    WriteMaterial("Stone", "grey");
    Resource* first = Factory().GetResource(Resource::kTypeMaterial, String("Stone"));
    ASSERT_NE(first, nullptr);
    // The one reference belongs to the caller. The table holds none of its own, which is why the
    // second of the two releases below already destroys the resource.
    EXPECT_EQ(first->GetRefCount(), 1u);
    // Compared for equality and not by mask, so an additional flag would fail here too.
    EXPECT_EQ(first->GetFlags(), Resource::kFlagSaveable | Resource::kFlagLoaded | Resource::kFlagPersistant);
    EXPECT_STREQ(static_cast<FakeFileResource*>(first)->GetText().GetBuffer(), "grey");

    // The second request finds the listed resource and adds a reference. The load counter stays at
    // 1 and the loaded callback is not called again.
    Resource* second = Factory().GetResource(Resource::kTypeMaterial, String("Stone"));
    EXPECT_EQ(second, first);
    EXPECT_EQ(first->GetRefCount(), 2u);
    EXPECT_EQ(FakeFileResource::GetJournal().iLoads, 1u);
    EXPECT_EQ(oCallbacks.aLoaded, (std::vector<std::pair<uint32_t, std::string>>{{3, "Stone"}}));
    // A search hands back a borrowed pointer: the count is still 2 afterwards, so its result must
    // not be released.
    EXPECT_EQ(Factory().SearchResource(Resource::kTypeMaterial, String("Stone")), first);
    EXPECT_EQ(first->GetRefCount(), 2u);

    // This takes the count from 2 to 1, which must not be reported as an unload.
    second->Release();
    EXPECT_TRUE(oCallbacks.aUnloaded.empty());
    first->Release();
    // The last release takes it off the table and tells the host.
    EXPECT_EQ(FakeFileResource::GetJournal().aDestroyed, Strings{"Stone"});
    EXPECT_EQ(oCallbacks.aUnloaded, (std::vector<std::pair<uint32_t, std::string>>{{3, "Stone"}}));
    EXPECT_EQ(Factory().SearchResource(Resource::kTypeMaterial, String("Stone")), nullptr);

    // Asked again, it is read again.
    Resource* third = Factory().GetResource(Resource::kTypeMaterial, String("Stone"));
    // The allocator may hand out the same address again, so the pointer proves nothing here. The
    // load counter going from 1 to 2 shows that the file was read anew.
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(FakeFileResource::GetJournal().iLoads, 2u);
    third->Release();
    EXPECT_TRUE(WarningTexts().empty());
}

TEST_F(ResourceFactoryTest, ResourcesOfAnImportedPackLoadFromThePackFolder)
{
    // A name is split at its last '/': for "Pack/Rock" the part "Pack/" goes in front of
    // Resources/Materials/ and "Rock" becomes the file name.
    oFolder.WriteFile("Pack/Resources/Materials/Rock.mat", MakeResourceFile("TwP", 1, "from the pack"));
    Resource* rock = Factory().GetResource(Resource::kTypeMaterial, String("Pack/Rock"));
    ASSERT_NE(rock, nullptr);
    EXPECT_STREQ(static_cast<FakeFileResource*>(rock)->GetText().GetBuffer(), "from the pack");
    // The table entry is under the full name, folder included, so a search needs "Pack/Rock" and
    // not just "Rock".
    EXPECT_EQ(Factory().SearchResource(Resource::kTypeMaterial, String("Pack/Rock")), rock);
    rock->Release();
}

// A resource object is made before its file is opened, so a failure has to undo it: the object is
// destroyed, its entry disappears and the host hears of an unload without having heard of a load.
TEST_F(ResourceFactoryTest, FailedLoadReturnsNullFiresUnloadedOnceAndLeavesNoEntry)
{
    Resource* missing = Factory().GetResource(Resource::kTypeMaterial, String("Missing"));
    EXPECT_EQ(missing, nullptr);
    EXPECT_EQ(oCallbacks.aUnloaded, (std::vector<std::pair<uint32_t, std::string>>{{3, "Missing"}}));
    EXPECT_TRUE(oCallbacks.aLoaded.empty());
    EXPECT_EQ(Factory().SearchResource(Resource::kTypeMaterial, String("Missing")), nullptr);
    // The journal shows that the half-made object was really destroyed and not just withheld from
    // the caller.
    EXPECT_EQ(FakeFileResource::GetJournal().aDestroyed, Strings{"Missing"});
    // Two layers report in turn: first the opening of the file, with its full path, then the
    // factory, with the resource name.
    EXPECT_EQ(WarningTexts(), (Strings{"Cannot open resource file '" + Work("Resources/Materials/Missing.mat") +
                                           "' for load",
                                       "Cannot load Resource 'Missing'"}));

    // A load that reads the file but fails all the same.
    WriteMaterial("Broken", "x");
    // From here the fake fails its load although the file is there and well formed, which
    // separates a failed read of the content from a missing file.
    FakeFileResource::GetJournal().bFailLoads = true;
    EXPECT_EQ(Factory().LoadResource(Resource::kTypeMaterial, String("Broken")), nullptr);
    // One call for "Missing" and one for "Broken": LoadResource reports a failure to the host just
    // as GetResource does.
    EXPECT_EQ(oCallbacks.aUnloaded.size(), 2u);
    EXPECT_EQ(Factory().SearchResource(Resource::kTypeMaterial, String("Broken")), nullptr);
}

TEST_F(ResourceFactoryTest, NamedTemporaryIsFoundOnlyUnderItsOwnType)
{
    // A temporary starts under a shared default name and without the persistent flag, yet it can
    // be found by name.
    Resource* temporary = Factory().CreateTemporaryResource(Resource::kTypeSound);
    ASSERT_NE(temporary, nullptr);
    EXPECT_STREQ(temporary->GetName().GetBuffer(), "Temporary resource");
    EXPECT_EQ(temporary->GetFlags() & Resource::kFlagPersistant, 0u);
    temporary->SetName(String("B"));

    // The search goes by the present name, so the rename takes effect without registering the
    // resource again.
    EXPECT_EQ(Factory().SearchResource(Resource::kTypeSound, String("B")), temporary);
    EXPECT_EQ(temporary->GetRefCount(), 1u);
    // Another type never answers with it, although its name matches.
    EXPECT_EQ(Factory().SearchResource(Resource::kTypeMaterial, String("B")), nullptr);

    // GetResource also answers with a temporary: no Sounds file named B exists, and the caller
    // gets the same object with one more reference.
    Resource* got = Factory().GetResource(Resource::kTypeSound, String("B"));
    EXPECT_EQ(got, temporary);
    EXPECT_EQ(temporary->GetRefCount(), 2u);
    got->Release();
    temporary->Release();
    // Its destructor left the list: nothing of that name remains.
    EXPECT_EQ(Factory().SearchResource(Resource::kTypeSound, String("B")), nullptr);
    // The unloaded callback does not fire for a temporary, not even on its last release.
    EXPECT_TRUE(oCallbacks.aUnloaded.empty());
}

// Both temporaries keep the default name, so the search has two candidates and the older one must
// win. Once that is released the same search yields the younger one, which shows that removal
// leaves the rest of the list intact.
TEST_F(ResourceFactoryTest, TemporariesAreSearchedInCreationOrder)
{
    Resource* first = Factory().CreateTemporaryResource(Resource::kTypeTexture);
    Resource* second = Factory().CreateTemporaryResource(Resource::kTypeTexture);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Factory().SearchResource(Resource::kTypeTexture, String("Temporary resource")), first);
    first->Release();
    EXPECT_EQ(Factory().SearchResource(Resource::kTypeTexture, String("Temporary resource")), second);
    second->Release();
}

TEST_F(ResourceFactoryTest, SecondPersistentResourceOfANameIsReturnedButNotRegistered)
{
    Resource* first = Factory().CreatePersistantResource(Resource::kTypeMaterial, String("N"));
    // A taken name is not an error: the caller gets a separate object, while the table goes on
    // pointing at the first.
    Resource* second = Factory().CreatePersistantResource(Resource::kTypeMaterial, String("N"));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(Factory().SearchResource(Resource::kTypeMaterial, String("N")), first);
    // Creating under a name does not read a file, hence no loaded flag.
    EXPECT_EQ(first->GetFlags() & Resource::kFlagLoaded, 0u);

    // Unregistered: made under the name, listed nowhere.
    Resource* loose = Factory().CreatePersistantResource(Resource::kTypeSound, String("L"), false);
    ASSERT_NE(loose, nullptr);
    // The persistent flag says how the resource was made and not that it is listed; here the flag
    // is set and the search still finds nothing.
    EXPECT_NE(loose->GetFlags() & Resource::kFlagPersistant, 0u);
    EXPECT_EQ(Factory().SearchResource(Resource::kTypeSound, String("L")), nullptr);

    loose->Release();
    first->Release();
    second->Release();
}

TEST_F(ResourceFactoryTest, RegistrationByHandRemovesWhateverHoldsTheName)
{
    // A generic resource is neither in the table nor among the temporaries, so even with a name it
    // cannot be found until it is added by hand.
    Resource* generic = Factory().CreateGenericResource(Resource::kTypeMaterial);
    ASSERT_NE(generic, nullptr);
    generic->SetName(String("Hand"));
    EXPECT_EQ(Factory().SearchResource(Resource::kTypeMaterial, String("Hand")), nullptr);
    Factory().AddPersistantResource(generic);
    EXPECT_EQ(Factory().SearchResource(Resource::kTypeMaterial, String("Hand")), generic);
    // Adding by hand is not a load, so the host hears nothing, whereas the removal below is
    // reported as an unload.
    EXPECT_TRUE(oCallbacks.aLoaded.empty());
    Factory().RemovePersistantResource(generic);
    EXPECT_EQ(Factory().SearchResource(Resource::kTypeMaterial, String("Hand")), nullptr);
    // The callback is told also when nothing was removed.
    Factory().RemovePersistantResource(generic);
    EXPECT_EQ(oCallbacks.aUnloaded.size(), 2u);
    // Adding and removing leave the reference count alone; the test still owns the single
    // reference it got on creation.
    EXPECT_EQ(generic->GetRefCount(), 1u);
    generic->Release();
    // The resource is already off the table, so its destruction adds no third call.
    EXPECT_EQ(oCallbacks.aUnloaded.size(), 2u);
}

TEST_F(ResourceFactoryTest, TypesOutsideTheTablesGetNullAndAWarning)
{
    // 25 is one past the last row of the type table, 24. The other two are the largest signed
    // 32-bit value and all bits set; the latter would turn into -1 in a signed comparison and slip
    // below an upper limit.
    const Resource::Type outside[] = {Resource::Type(25), Resource::Type(0x7FFFFFFF), Resource::Type(0xFFFFFFFF)};
    for (Resource::Type type : outside)
    {
        // The list is compared as a whole on each pass, so it has to start empty.
        ClearWarnings();
        EXPECT_EQ(Factory().SearchResource(type, String("Any")), nullptr);
        EXPECT_EQ(Factory().CreateGenericResource(type), nullptr);
        EXPECT_EQ(Factory().CreateTemporaryResource(type), nullptr);
        EXPECT_EQ(Factory().CreatePersistantResource(type, String("Any")), nullptr);
        EXPECT_EQ(Factory().LoadResource(type, String("Any")), nullptr);
        EXPECT_EQ(Factory().GetResource(type, String("Any")), nullptr);
        EXPECT_EQ(Factory().DuplicatePersistantResource(type, String("A"), String("B")), nullptr);
        EXPECT_FALSE(Factory().CanResourceTypeBeStreamed(type));
        EXPECT_FALSE(Factory().CanResourceTypeHaveReferences(type));
        EXPECT_EQ(Factory().GetExtensionCount(type), 0u);
        // Ten calls leave eight warnings, so some of them answer without a word. The sequence is
        // exact: an added, dropped or reordered check shows up here.
        EXPECT_EQ(WarningTexts(), (Strings{"Unknown resource type", "Unknown resource type", "Unknown resource type",
                                           "Unknown resource type", "Unknown resource type", "Unknown resource type",
                                           "Cannot load Resource 'Any'", "Unknown resource type"}));
    }

    // Type 0 keeps its own messages.
    ClearWarnings();
    // With type 0 the complaint is about the extension: "xyz" belongs to no type, so there is
    // nothing to load the name as.
    EXPECT_EQ(Factory().GetResource(Resource::kTypeUnknown, String("Any.xyz")), nullptr);
    EXPECT_EQ(Factory().SearchResource(Resource::kTypeUnknown, String("Any.xyz")), nullptr);
    // For type 0 the failed creation is reported on top of the unknown type; the list for the
    // values outside the table has no such line.
    EXPECT_EQ(Factory().CreateTemporaryResource(Resource::kTypeUnknown), nullptr);
    EXPECT_EQ(WarningTexts(),
              (Strings{"Could not load resource : unknown file extension", "Cannot load Resource 'Any.xyz'",
                       "Unknown resource type", "Cannot allocate memory for a resource"}));
}

TEST_F(ResourceFactoryTest, TypesWithoutAClassOrMemoryGiveNothing)
{
    // Makes the fake's creation fail as if memory had run out. It is switched off right after the
    // call, so that the following cases fail for their own reasons.
    FakeFileResource::GetJournal().bFailCreation = true;
    EXPECT_EQ(Factory().CreateTemporaryResource(Resource::kTypeMaterial), nullptr);
    FakeFileResource::GetJournal().bFailCreation = false;
    // Types 6 and 7 have a row in the table but no class to create. They end in the same message
    // as a lack of memory.
    EXPECT_EQ(Factory().CreateGenericResource(Resource::Type(6)), nullptr);
    EXPECT_EQ(Factory().CreatePersistantResource(Resource::Type(7), String("NoClassYet")), nullptr);
    // An empty name is turned down with a message of its own, in creation as in loading.
    EXPECT_EQ(Factory().CreatePersistantResource(Resource::kTypeMaterial, String("")), nullptr);
    EXPECT_EQ(Factory().GetResource(Resource::kTypeMaterial, String("")), nullptr);
    EXPECT_EQ(WarningTexts(), (Strings{"Cannot allocate memory for a resource", "Cannot allocate memory for a resource",
                                       "Cannot allocate memory for a resource", "Bad resource file name",
                                       "Bad resource file name"}));
    // Matches the texts above one to one: the three failed creations are in category 0, the two
    // bad names in category 3.
    EXPECT_EQ(WarningCategories(), (std::vector<int>{0, 0, 0, 3, 3}));
}

TEST_F(ResourceFactoryTest, PendingResourcesHoldOneReferenceUntilTheyFinish)
{
    // The second argument says how many flushes the resource sits through before it finishes: 0 is
    // done at the first flush, kNever stays pending.
    auto* a = new FakePendingResource("A", 0);
    auto* b = new FakePendingResource("B", FakePendingResource::kNever);
    auto* c = new FakePendingResource("C", 0);
    for (Resource* resource : {static_cast<Resource*>(a), static_cast<Resource*>(b), static_cast<Resource*>(c)})
        Factory().AddPendingResource(resource);
    // Adding a listed resource again changes nothing: the list stays at three, and b has two
    // references, the test's and the list's.
    Factory().AddPendingResource(b);
    EXPECT_EQ(Factory().GetPendingResourceCount(), 3u);
    EXPECT_EQ(b->GetRefCount(), 2u);

    // The result is the number still pending, not the number finished. The finished ones lie on
    // both sides of b, so taking entries out during the pass must not skip a neighbour.
    EXPECT_EQ(Factory().FlushPendingResources(), 1u);
    EXPECT_EQ(Factory().GetPendingResourceAt(0), b);
    EXPECT_EQ(a->GetRefCount(), 1u);
    EXPECT_EQ(c->GetRefCount(), 1u);
    EXPECT_EQ(b->GetRefCount(), 2u);

    // a has already left the list, so this must not take away the test's own reference.
    Factory().RemovePendingResource(a);
    EXPECT_EQ(a->GetRefCount(), 1u);
    // b is still listed, so here the list's reference is given back and the count falls from 2 to
    // 1.
    Factory().RemovePendingResource(b);
    EXPECT_EQ(b->GetRefCount(), 1u);
    EXPECT_EQ(Factory().FlushPendingResources(), 0u);
    a->Release();
    b->Release();
    c->Release();
}

TEST_F(ResourceFactoryTest, PendingListMayHoldTheLastReference)
{
    auto* late = new FakePendingResource("Late", 1);
    Factory().AddPendingResource(late);
    // The test gives up its reference, leaving the list as sole owner. The pointer must not be
    // used from here on, as a flush may destroy the object.
    late->Release();
    // With an argument of 1 the resource survives this flush and finishes at the next, where the
    // list drops the last reference.
    EXPECT_EQ(Factory().FlushPendingResources(), 1u);
    EXPECT_EQ(Factory().FlushPendingResources(), 0u);
}

TEST_F(ResourceFactoryTest, ReleaseAllResourcesDropsOneReferenceOfEveryListedResource)
{
    WriteMaterial("Kept", "k");
    WriteMaterial("Gone", "g");
    Resource* kept = Factory().GetResource(Resource::kTypeMaterial, String("Kept"));
    Resource* gone = Factory().GetResource(Resource::kTypeMaterial, String("Gone"));
    Resource* temporary = Factory().CreateTemporaryResource(Resource::kTypeSound);
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(gone, nullptr);
    ASSERT_NE(temporary, nullptr);
    // Raises the count to 2, so that this material outlives the release of all resources while the
    // other two do not.
    kept->AddRef();

    Factory().ReleaseAllResources();
    // The journal keeps the order: the listed material goes before the temporary. "Kept" is
    // missing because its count only fell from 2 to 1.
    EXPECT_EQ(FakeFileResource::GetJournal().aDestroyed, (Strings{"Gone", "Temporary resource"}));
    EXPECT_EQ(kept->GetRefCount(), 1u);
    // A surviving resource is off the table all the same; its holder keeps a valid object that can
    // no longer be found by name.
    EXPECT_EQ(Factory().SearchResource(Resource::kTypeMaterial, String("Kept")), nullptr);
    kept->Release();
}

TEST_F(ResourceFactoryTest, DuplicationOfEqualNamesTouchesNothing)
{
    WriteMaterial("Same", "s");
    // Equal names are sorted out before the source is loaded: no resource is created and no
    // warning given, although the file exists.
    EXPECT_EQ(Factory().DuplicatePersistantResource(Resource::kTypeMaterial, String("Same"), String("Same")), nullptr);
    EXPECT_EQ(FakeFileResource::GetJournal().iCreated, 0u);
    EXPECT_TRUE(WarningTexts().empty());
}

TEST_F(ResourceFactoryTest, AIModelIsDuplicatedByItsOwnClass)
{
    // Tag and version differ on purpose from what a fresh save writes, so the check of the copied
    // file can tell a save from a byte copy.
    oFolder.WriteFile("Resources/AIModels/Brain.aim", MakeResourceFile("TwI", 3, "think"));
    Resource* copy = Factory().DuplicatePersistantResource(Resource::kTypeAIModel, String("Brain"), String("Brain2"));
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->GetName().GetBuffer(), "Brain2");
    // The new resource comes back with one reference, which the caller has to release.
    EXPECT_EQ(copy->GetRefCount(), 1u);
    EXPECT_STREQ(static_cast<FakeFileResource*>(copy)->GetText().GetBuffer(), "think");
    // Tag "TwI" with version 3 went in, "TwX" with version 5 came out: the copy was saved as a new
    // resource and only the body was carried over.
    EXPECT_EQ(ReadWholeFile(Work("Resources/AIModels/Brain2.aim")), MakeResourceFile("TwX", 5, "think"));
    // The source was loaded for the copy and released again.
    EXPECT_EQ(Factory().SearchResource(Resource::kTypeAIModel, String("Brain")), nullptr);
    copy->Release();
}

TEST_F(ResourceFactoryTest, OtherTypesAreDuplicatedByCopyingTheFile)
{
    // This platform's file utilities do not copy files, so the copy is not made.
    WriteMaterial("Wood", "w");
    EXPECT_EQ(Factory().DuplicatePersistantResource(Resource::kTypeMaterial, String("Wood"), String("Wood2")), nullptr);
    // The counter shows that not even the source was loaded, unlike the AI model above.
    EXPECT_EQ(FakeFileResource::GetJournal().iCreated, 0u);
    // Names that leave the work folder are refused before any file is touched.
    ClearWarnings();
    EXPECT_EQ(Factory().DuplicatePersistantResource(Resource::kTypeMaterial, String("Wood"), String("../../Wood")),
              nullptr);
    EXPECT_EQ(WarningTexts(), Strings{"Refused resource name '../../Wood' : it leaves the work folder"});
}

TEST_F(ResourceFactoryTest, TypesFromExtensionsAndFileNames)
{
    // The bare extension is matched by exact case, so "tga" gives 1 and "TGA" gives 0. Several
    // extensions may share a type, as the four texture ones do.
    const std::pair<const char*, uint32_t> extensions[] = {
        {"tga", 1}, {"jpg", 1},  {"dds", 1},  {"ddz", 1},  {"msh", 2},  {"mat", 3},  {"fnt", 4},
        {"lua", 5}, {"lub", 5},  {"aim", 8},  {"ani", 9},  {"anb", 10}, {"ske", 11}, {"snd", 12},
        {"mus", 13}, {"par", 14}, {"cur", 15}, {"ogg", 16}, {"txc", 17}, {"snb", 18}, {"hud", 19},
        {"tra", 20}, {"tcm", 21}, {"rmp", 22}, {"hmp", 23}, {"pmp", 24}, {"TGA", 0},  {"xyz", 0},
    };
    for (const auto& [extension, type] : extensions)
        EXPECT_EQ(Factory().GetResourceTypeFromExtension(String(extension)), type) << extension;
    // A three-letter extension that no type uses is a normal answer of 0, without a warning.
    EXPECT_TRUE(WarningTexts().empty());

    // The warning is for a wrong length: "jpeg" has four characters and the empty string none,
    // where three are expected.
    EXPECT_EQ(Factory().GetResourceTypeFromExtension(String("jpeg")), 0u);
    EXPECT_EQ(Factory().GetResourceTypeFromExtension(String("")), 0u);
    EXPECT_EQ(WarningTexts(), (Strings{"Invalid file extension ( 'jpeg' )", "Invalid file extension ( '' )"}));

    // In a file name the case does not matter: "Tree.TGA" gives 1 although the bare "TGA" gave 0.
    // A folder in front is ignored.
    const std::pair<const char*, uint32_t> names[] = {
        {"Tree.TGA", 1}, {"a.tga", 1}, {"Pack/Walk.Ani", 9}, {"song.xyz", 0},
    };
    for (const auto& [name, type] : names)
        EXPECT_EQ(Factory().GetResourceTypeFromFileName(String(name)), type) << name;
    ClearWarnings();
    // The dot must be the fourth character from the end with something before it. ".tga" has
    // nothing before it, "treetga" has no dot, and "a.tg" has an extension that is too short.
    for (const char* bad : {".tga", "treetga", "a.tg", ""})
        EXPECT_EQ(Factory().GetResourceTypeFromFileName(String(bad)), 0u) << bad;
    EXPECT_EQ(WarningTexts(), (Strings{"Invalid file name ( '.tga' ) : format must be 'filename.ext'",
                                       "Invalid file name ( 'treetga' ) : format must be 'filename.ext'",
                                       "Invalid file name ( 'a.tg' ) : format must be 'filename.ext'",
                                       "Invalid file name ( '' ) : format must be 'filename.ext'"}));
}

TEST_F(ResourceFactoryTest, TypeTableOfFoldersExtensionsAndAbilities)
{
    // What the factory must answer for one type. Changing a type's folder or extension means
    // changing its row here as well.
    struct Row
    {
        uint32_t iType;
        const char* pDirectory;
        Strings aExtensions;
        bool bStreamed;
        bool bReferences;
    };
    // Covers types 1 to 24 without a gap. The order of extensions counts, since the first is the
    // default. Types 6 and 7 have no folder and no extension, and 16 is the one type that can be
    // streamed.
    const Row rows[] = {
        {1, "Textures/", {"tga", "jpg", "dds", "ddz"}, false, false},
        {2, "Meshes/", {"msh"}, false, true},
        {3, "Materials/", {"mat"}, false, true},
        {4, "Fonts/", {"fnt"}, false, true},
        {5, "Scripts/", {"lua", "lub"}, false, false},
        {6, "", {}, false, true},
        {7, "", {}, false, true},
        {8, "AIModels/", {"aim"}, false, true},
        {9, "AnimClips/", {"ani"}, false, false},
        {10, "AnimBanks/", {"anb"}, false, true},
        {11, "Skeletons/", {"ske"}, false, false},
        {12, "Sounds/", {"snd"}, false, false},
        {13, "Musics/", {"mus"}, false, false},
        {14, "Particles/", {"par"}, false, true},
        {15, "Cursors/", {"cur"}, false, false},
        {16, "Movies/", {"ogg"}, true, false},
        {17, "TextureClips/", {"txc"}, false, true},
        {18, "SoundBanks/", {"snb"}, false, true},
        {19, "HUD/", {"hud"}, false, true},
        {20, "Trails/", {"tra"}, false, true},
        {21, "TextureCubes/", {"tcm"}, false, true},
        {22, "RenderMaps/", {"rmp"}, false, false},
        {23, "HeightMaps/", {"hmp"}, false, false},
        {24, "PixelMaps/", {"pmp"}, false, false},
    };
    for (const Row& row : rows)
    {
        auto type = static_cast<Resource::Type>(row.iType);
        EXPECT_STREQ(Factory().GetDirectory(type).GetBuffer(), row.pDirectory) << row.iType;
        Strings extensions;
        // The count bounds the index, so for types 6 and 7 GetExtension is not called at all.
        for (uint32_t i = 0; i < Factory().GetExtensionCount(type); ++i)
            extensions.push_back(Factory().GetExtension(type, i).GetBuffer());
        EXPECT_EQ(extensions, row.aExtensions) << row.iType;
        EXPECT_EQ(Factory().CanResourceTypeBeStreamed(type), row.bStreamed) << row.iType;
        EXPECT_EQ(Factory().CanResourceTypeHaveReferences(type), row.bReferences) << row.iType;
    }
    EXPECT_STREQ(Factory().GetResourcesDirectory().GetBuffer(), "Resources/");
    // Checked before the lookups of type 0 below, which do warn; the empty rows of 6 and 7 must
    // not.
    EXPECT_TRUE(WarningTexts().empty());
    // An unknown type yields a usable placeholder and not an empty string, at the price of one
    // warning per lookup.
    EXPECT_STREQ(Factory().GetDirectory(Resource::kTypeUnknown).GetBuffer(), "Unknown/");
    EXPECT_STREQ(Factory().GetExtension(Resource::kTypeUnknown).GetBuffer(), "xxx");
    EXPECT_EQ(WarningTexts(), (Strings{"Unknown resource type", "Unknown resource type"}));
}

TEST_F(ResourceFactoryTest, SetDirectoryMovesATypeFolder)
{
    oFolder.WriteFile("Resources/Stones/Flint.mat", MakeResourceFile("TwX", 1, "flint"));
    // The folder is given with its closing '/', because the path is put together by plain joining:
    // "Resources/" + "Stones/" + "Flint.mat".
    Factory().SetDirectory(Resource::kTypeMaterial, String("Stones/"));
    Resource* flint = Factory().GetResource(Resource::kTypeMaterial, String("Flint"));
    ASSERT_NE(flint, nullptr);
    flint->Release();

    // Neither type 0 nor a number beyond the table can be given a folder; both attempts just warn.
    Factory().SetDirectory(Resource::kTypeUnknown, String("Zero/"));
    Factory().SetDirectory(Resource::Type(40), String("Forty/"));
    // Must come before the next check, because looking up the folder of type 0 adds a third
    // warning.
    EXPECT_EQ(WarningTexts(), (Strings{"Unknown resource type", "Unknown resource type"}));
    EXPECT_STREQ(Factory().GetDirectory(Resource::kTypeUnknown).GetBuffer(), "Unknown/");
}

TEST_F(ResourceFactoryTest, RemovedCallbacksAreNotCalled)
{
    // Null replaces the functions registered in set-up. The test then runs a load and a last
    // release, the two moments at which they would be called.
    Factory().SetResourceLoadedCallback(nullptr, &oCallbacks);
    Factory().SetResourceUnloadedCallback(nullptr, &oCallbacks);
    WriteMaterial("Quiet", "q");
    Resource* quiet = Factory().GetResource(Resource::kTypeMaterial, String("Quiet"));
    ASSERT_NE(quiet, nullptr);
    quiet->Release();
    EXPECT_TRUE(oCallbacks.aLoaded.empty());
    EXPECT_TRUE(oCallbacks.aUnloaded.empty());
}

TEST_F(ResourceFactoryTest, PathRefusalsThroughGetResource)
{
    oFolder.WriteFile("Outside.mat", MakeResourceFile("TwX", 1, "outside"));
    // Three ways out: a plain step up, an absolute path, and a climb behind a folder, where
    // "a/../../Outside" goes down one level and up two.
    for (const char* name : {"../Outside", "/etc/passwd", "a/../../Outside"})
    {
        ClearWarnings();
        EXPECT_EQ(Factory().GetResource(Resource::kTypeMaterial, String(name)), nullptr) << name;
        // The line "Cannot open resource file", seen for a missing file, is absent: the name is
        // turned down before an attempt to open it.
        EXPECT_EQ(WarningTexts(), (Strings{std::string("Refused resource name '") + name +
                                               "' : it leaves the work folder",
                                           std::string("Cannot load Resource '") + name + "'"}))
            << name;
    }
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
