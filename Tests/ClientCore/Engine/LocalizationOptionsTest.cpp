/*
 * Checks the built-in interface texts after the options manager has put them into the kernel's
 * localization tables. The fixture starts a kernel, lets OptionsManager::Init fill the tables and
 * keeps a pointer to them for direct lookups by language number. Number 0 holds the descriptions
 * of the languages, and 1 to 3 hold the texts. LocalizationOptions keeps its tables in static
 * state, so the fixture detaches them when a test ends, and the last two tests run without tables.
 */
#include "ClientCore/Engine/LocalizationOptions.h"

#include "ClientCore/Engine/OptionsManager.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Localization.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "Fakes/KernelEventRecorder.h"
#include "Support/TemporaryFolder.h"
#include "Support/TestPaths.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace Quarrion::ClientCore::Tests
{
namespace
{

using EngineCore::Kernel;
using EngineCore::Localization;
using EngineCore::String;
using Quarrion::Tests::RunPython;
using Quarrion::Tests::ScopedEnvironment;
using Quarrion::Tests::TemporaryFolder;

// A started kernel whose localization tables received the built-in texts through the
// options manager's start.
class InterfaceTexts : public EngineCore::Tests::KernelFixture
{
protected:
    // The order matters: the tables belong to the kernel, so it must be started before the options
    // manager fills them. The ASSERT macros end the setup at the first failure.
    void SetUp() override
    {
        KernelFixture::SetUp();
        ASSERT_TRUE(oKernel.Init(Kernel::kModePlayer));
        ASSERT_TRUE(oOptions.Init(&oKernel));
        pTables = oKernel.GetLocalization();
        ASSERT_NE(pTables, nullptr);
    }
    void TearDown() override
    {
        // The static pointer is cleared while the kernel still exists, so it cannot be left
        // pointing at tables that are gone.
        LocalizationOptions::SetLocalization(nullptr, 0);
        KernelFixture::TearDown();
    }

    // A key without a text comes back as itself, so a misspelt key or category shows up as the key
    // and not as an error.
    std::string Lookup(uint32_t language, const char* category, const std::string& key) const
    {
        return pTables->GetTranslationFor(language, String(category), String(key.c_str())).GetBuffer();
    }

    TemporaryFolder oData;
    // Set before oOptions is built, so that Init looks for its configuration in this empty folder
    // and not in the user's own.
    ScopedEnvironment oDataVariable{"XDG_DATA_HOME", oData.GetPath().string()};
    OptionsManager oOptions;
    Localization* pTables = nullptr;
};

TEST_F(InterfaceTexts, DescribeThreeLanguagesAndSelectTheUnknownOne)
{
    EXPECT_EQ(pTables->GetLanguageCount(), 3u);
    // Language 3 is the one selected after the start; "US" is number 2 and French is number 1.
    EXPECT_EQ(LocalizationOptions::GetLanguage(), 3u);
    EXPECT_EQ(LocalizationOptions::GetLocalization(), pTables);
    EXPECT_EQ(Lookup(0, "_Localization", "Short_Language_Description_1"), "FR");
    // The literal is split because a hex escape takes every hex digit that follows: the "a" of
    // "ais" would otherwise become part of \xE7. The same goes for the "c" after \xE9 below.
    EXPECT_EQ(Lookup(0, "_Localization", "Long_Language_Description_1"), "Fran\xE7" "ais");
    EXPECT_EQ(pTables->GetLanguageFromShortDescription(String("US")), 2u);
}

TEST_F(InterfaceTexts, KeepTheirSpellingsPerLanguage)
{
    EXPECT_EQ(Lookup(1, "Menu_Options", "FullScreen"), "Plein \xE9" "cran");
    EXPECT_EQ(Lookup(2, "Menu_Options", "FullScreen"), "FullScreen");
    // French has its text under the misspelt key only.
    EXPECT_EQ(Lookup(1, "Console", "Copy to Clipboard"), "Copy to Clipboard");
    EXPECT_EQ(Lookup(1, "Console", "Copy to Clipbloard"), "Copier vers le presse-papier");
    // The two blanks after "About" are part of the stored text.
    EXPECT_EQ(Lookup(3, "Menu_Options", "About Kelvory..."), "About  Qarvix Player...");
    EXPECT_EQ(Lookup(3, "Menu_Options", "Options"), "Qarvix Web Player Options");
    EXPECT_EQ(Lookup(2, "About", "Version"), "ver. 2.1.5.9");
}

TEST_F(InterfaceTexts, MatchTheTableAsLatin1Bytes)
{
    // Python turns the UTF-8 table into the Latin-1 bytes the tables must hold.
    TemporaryFolder folder;
    // A character that Latin-1 lacks makes the script fail in encode rather than be replaced
    // silently.
    auto table = RunPython(folder,
                           "import sys\n"
                           "out = sys.stdout.buffer\n"
                           "for line in open(sys.argv[1], encoding='utf-8'):\n"
                           "    if line.startswith('#'): continue\n"
                           "    out.write(line.encode('latin-1'))\n",
                           {QUARRION_FIXTURES_DIR + "/ClientCore/InterfaceTexts.tsv"});
    ASSERT_TRUE(table.has_value());
    std::istringstream lines(*table);
    std::string line;
    int rows = 0;
    while (std::getline(lines, line))
    {
        // A row is category, key and three texts, separated by tabs; texts[0] belongs to language
        // 1.
        std::istringstream cells(line);
        std::string category, key, texts[3];
        std::getline(cells, category, '\t');
        std::getline(cells, key, '\t');
        for (std::string& text : texts)
            std::getline(cells, text, '\t');
        for (uint32_t language = 1; language <= 3; ++language)
        {
            // The marks "-" and "=" both stand for a text equal to the key, so neither may appear
            // in the lookup's result.
            const std::string& text = texts[language - 1];
            // Without a text of its own a key comes back unchanged.
            std::string expected = text == "-" || text == "=" ? key : text;
            EXPECT_EQ(Lookup(language, category.c_str(), key), expected) << category << "/" << key << " " << language;
        }
        ++rows;
    }
    // The fixed count keeps an empty or shortened table from passing unnoticed; it has to change
    // together with the table's rows.
    EXPECT_EQ(rows, 56);
}

TEST(InterfaceTextLookup, TheClientsOwnMessagesKeepTheirKeyTexts)
{
    // No tables are needed for this: the lookup falls back to the key, so the messages can be read
    // before any kernel has been started.
    EXPECT_STREQ(LocalizationOptions::GetTranslationFor(String("ClientCore_Error"), String("Cannot load Application"))
                     .GetBuffer(),
                 "Cannot load Application");
    EXPECT_STREQ(LocalizationOptions::GetTranslationFor(String("Any"), String("text")).GetBuffer(), "text");
}

TEST(InterfaceTextLookup, BuildingWithoutTablesDoesNothing)
{
    LocalizationOptions::SetLocalization(nullptr, 0);
    // With no tables set the call must return without using the null pointer, and it must not make
    // tables of its own.
    LocalizationOptions::BuildLocalization();
    EXPECT_EQ(LocalizationOptions::GetLocalization(), nullptr);
}

} // namespace
} // namespace Quarrion::ClientCore::Tests
