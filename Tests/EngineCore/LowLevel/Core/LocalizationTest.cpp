#include "EngineCore/LowLevel/Core/Localization.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "Support/GrowthTiming.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace Quarrion::EngineCore;
using Quarrion::Tests::TemporaryFolder;

namespace
{
// Two languages described in the default table, a third "L" element with nothing
// described for it, and the things a hand-written table holds: comments, an entity,
// an empty translation, elements the reader does not know.
constexpr const char* kTable = R"(<?xml version="1.0"?>
<Localization>
  <!-- the languages -->
  <S Ref="Short_Language_Description_1">fr</S>
  <S Ref="Long_Language_Description_1">French</S>
  <S Ref="Short_Language_Description_2">en</S>
  <S Ref="Long_Language_Description_2">English</S>
  <X Ref="ignored">not a text</X>
  <L>
    <C Cat="Menu">
      <S Ref="Play">Jouer</S>
      <S Ref="Quit">Quitter</S>
      <S Ref="OK"></S>
      <T Ref="Play">not a translation</T>
    </C>
    <C Cat="Game">
      <S Ref="Score &amp; time">Score &amp; temps</S>
    </C>
  </L>
  <L>
    <C Cat="Menu">
      <S Ref="Play">Play!</S>
    </C>
  </L>
  <L>
    <C Cat="Menu">
      <S Ref="Play">Spielen</S>
    </C>
  </L>
</Localization>
)";

class LocalizationTable : public testing::Test
{
protected:
    std::string Get(uint32_t language, const char* category, const char* text)
    {
        return oTables.GetTranslationFor(language, String(category), String(text)).GetBuffer();
    }
    void Set(uint32_t language, const char* category, const char* text, const char* translation)
    {
        oTables.SetTranslationFor(language, String(category), String(text), String(translation));
    }
    void Describe(uint32_t language, const char* shortText, const char* longText)
    {
        Set(0, "any", ("Short_Language_Description_" + std::to_string(language)).c_str(), shortText);
        Set(0, "any", ("Long_Language_Description_" + std::to_string(language)).c_str(), longText);
    }
    void LoadText(const std::string& text, const std::string& name = "table.xml")
    {
        oTables.Load(String(oFolder.WriteFile(name, text).c_str()));
    }

    TemporaryFolder oFolder;
    Localization oTables;
};
}

TEST_F(LocalizationTable, EmptyTablesGiveTheTextItselfBack)
{
    const String text("Play");
    const String category("Menu");
    for (uint32_t language : {0u, 1u, 2u})
        EXPECT_EQ(&oTables.GetTranslationFor(language, category, text), &text);
    EXPECT_EQ(&oTables.GetTranslationFor(category, text), &text);
    EXPECT_EQ(oTables.GetLanguageCount(), 0u);
    EXPECT_EQ(oTables.FindLanguage(), 1u);
    EXPECT_EQ(oTables.GetLanguageFromShortDescription(String("fr")), 0u);
}

TEST_F(LocalizationTable, AHandWrittenTableIsReadWithItsFallbacks)
{
    LoadText(kTable);
    EXPECT_EQ(oTables.GetLanguageCount(), 2u);

    struct Case
    {
        uint32_t iLanguage;
        const char* pCategory;
        const char* pText;
        const char* pExpected;
    };
    const Case cases[] = {
        {1, "Menu", "Play", "Jouer"},
        {1, "Menu", "Quit", "Quitter"},
        {1, "Game", "Score & time", "Score & temps"},
        {2, "Menu", "Play", "Play!"},
        {3, "Menu", "Play", "Spielen"},
        // An empty translation shows its reference text.
        {1, "Menu", "OK", "OK"},
        // Misses give the text: unknown text, category or language, other case.
        {1, "Menu", "Options", "Options"},
        {1, "Sound", "Play", "Play"},
        {2, "Menu", "Quit", "Quit"},
        {4, "Menu", "Play", "Play"},
        {1, "menu", "Play", "Play"},
        {1, "Menu", "play", "play"},
        // Language 0 is the default table, whatever the category.
        {0, "whatever", "Long_Language_Description_2", "English"},
        {0, "Menu", "Play", "Play"},
        {0, "", "ignored", "ignored"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Get(c.iLanguage, c.pCategory, c.pText), c.pExpected)
            << c.iLanguage << " " << c.pCategory << " " << c.pText;

    EXPECT_EQ(oTables.GetLanguageFromShortDescription(String("en")), 2u);
    EXPECT_EQ(oTables.GetLanguageFromLongDescription(String("French")), 1u);
    EXPECT_EQ(oTables.GetLanguageFromLongDescription(String("fr")), 1u);
    EXPECT_EQ(oTables.GetLanguageFromShortDescription(String("EN")), 1u);
    // No language is described as "Unknown": the first one.
    EXPECT_EQ(oTables.FindLanguage(), 1u);
    EXPECT_EQ(std::string(oTables.GetTranslationFor(String("Menu"), String("Play")).GetBuffer()), "Jouer");
}

TEST_F(LocalizationTable, LoadsMergeAndKeepTheLastPath)
{
    LoadText(kTable);
    LoadText(R"(<T><L><C Cat="Menu"><S Ref="Play">Lancer</S><S Ref="New">Nouveau</S></C></L></T>)", "more.xml");
    EXPECT_EQ(Get(1, "Menu", "Play"), "Lancer");
    EXPECT_EQ(Get(1, "Menu", "New"), "Nouveau");
    EXPECT_EQ(Get(1, "Menu", "Quit"), "Quitter");
    EXPECT_EQ(Get(2, "Menu", "Play"), "Play!");
    EXPECT_STREQ(oTables.GetFileName().GetBuffer(), oFolder.Join("more.xml").c_str());

    // A missing or malformed file changes no table, only the path.
    oTables.Load(String(oFolder.Join("missing.xml").c_str()));
    EXPECT_STREQ(oTables.GetFileName().GetBuffer(), oFolder.Join("missing.xml").c_str());
    LoadText(R"(<T><L><C Cat="Menu"><S Ref="Play">Broken</S></C></L>)", "broken.xml");
    LoadText("", "empty.xml");
    EXPECT_EQ(Get(1, "Menu", "Play"), "Lancer");
    EXPECT_EQ(oTables.GetLanguageCount(), 2u);
    oTables.Load(String());
    EXPECT_TRUE(oTables.GetFileName().IsEmpty());
}

TEST_F(LocalizationTable, TheSecondLanguageElementFillsLanguageTwoWithoutDescriptions)
{
    LoadText(R"(<T><L/><L><C Cat="Menu"><S Ref="Play">Zwei</S></C></L></T>)");
    EXPECT_EQ(oTables.GetLanguageCount(), 0u);
    EXPECT_EQ(Get(2, "Menu", "Play"), "Zwei");
    EXPECT_EQ(Get(1, "Menu", "Play"), "Play");
    // Language tables exist, none described: the first one is used, and it is empty.
    EXPECT_EQ(oTables.GetLanguageFromShortDescription(String("de")), 1u);
    EXPECT_EQ(std::string(oTables.GetTranslationFor(String("Menu"), String("Play")).GetBuffer()), "Play");
}

TEST_F(LocalizationTable, DescribingALanguageMakesItsTable)
{
    Describe(1, "fr", "French");
    EXPECT_EQ(oTables.GetLanguageCount(), 1u);
    // Describing it again changes nothing.
    Describe(1, "fr", "Francais");
    EXPECT_EQ(oTables.GetLanguageCount(), 1u);
    EXPECT_EQ(Get(0, "", "Long_Language_Description_1"), "Francais");

    Set(1, "Menu", "Play", "Jouer");
    EXPECT_EQ(Get(1, "Menu", "Play"), "Jouer");
    // Only a language with a table takes translations.
    Set(2, "Menu", "Play", "Play!");
    EXPECT_EQ(Get(2, "Menu", "Play"), "Play");
}

TEST_F(LocalizationTable, AnEmptyTranslationIsStoredOnlyForANewText)
{
    Describe(1, "fr", "French");
    Set(1, "Menu", "Play", "Jouer");
    Set(1, "Menu", "Play", "");
    EXPECT_EQ(Get(1, "Menu", "Play"), "Jouer");
    Set(1, "Menu", "Blank", "");
    EXPECT_EQ(Get(1, "Menu", "Blank"), "");
    Set(1, "Menu", "Blank", "Vide");
    EXPECT_EQ(Get(1, "Menu", "Blank"), "Vide");
}

TEST_F(LocalizationTable, TheLanguageDescribedAsUnknownIsTheOneToUse)
{
    Describe(1, "fr", "French");
    EXPECT_EQ(oTables.FindLanguage(), 1u);
    Describe(2, "de", "German");
    Describe(3, "Unknown", "Other");
    EXPECT_EQ(oTables.FindLanguage(), 3u);
    Set(3, "Menu", "Play", "Play?");
    Set(1, "Menu", "Play", "Jouer");
    EXPECT_EQ(std::string(oTables.GetTranslationFor(String("Menu"), String("Play")).GetBuffer()), "Play?");
}

TEST_F(LocalizationTable, ResettingCategoriesLeavesTheDefaultTable)
{
    LoadText(kTable);
    oTables.ResetCategory(String("Menu"));
    EXPECT_EQ(Get(1, "Menu", "Play"), "Play");
    EXPECT_EQ(Get(2, "Menu", "Play"), "Play");
    EXPECT_EQ(Get(1, "Game", "Score & time"), "Score & temps");

    oTables.ResetAllCategory();
    EXPECT_EQ(oTables.GetLanguageCount(), 2u);
    EXPECT_EQ(Get(1, "Game", "Score & time"), "Score & time");
    EXPECT_EQ(Get(0, "", "Short_Language_Description_1"), "fr");
    // Without language tables, translations are refused until a file adds them again.
    Set(1, "Game", "Score & time", "Points");
    EXPECT_EQ(Get(1, "Game", "Score & time"), "Score & time");
    LoadText(kTable);
    EXPECT_EQ(Get(1, "Menu", "Play"), "Jouer");
}

// Texts are keyed by the CRC-32 of their reference, in no order the file can help:
// putting each at its sorted place as it is read would move half the table per text.
// A later text of a reference replaces the earlier one.
TEST_F(LocalizationTable, ReadingGrowsLinearlyWithTheTexts)
{
    const int sizes[2] = {10000, 80000};
    String paths[2];
    for (int k = 0; k < 2; ++k)
    {
        std::string defaults;
        std::string texts;
        for (int i = 0; i < sizes[k]; ++i)
        {
            defaults += "<S Ref=\"d" + std::to_string(i) + "\">D" + std::to_string(i) + "</S>";
            texts += "<S Ref=\"t" + std::to_string(i) + "\">T" + std::to_string(i) + "</S>";
        }
        const std::string text = "<T>" + defaults + "<S Ref=\"d0\">again</S><L><C Cat=\"M\">" + texts +
                                 "<S Ref=\"t1\">again</S></C></L></T>";
        paths[k] = String(oFolder.WriteFile("long" + std::to_string(k) + ".xml", text).c_str());
    }
    const auto secondsToRead = [&](int k) {
        return Quarrion::Tests::ShortestSeconds([&] {
            Localization tables;
            tables.Load(paths[k]);
            ASSERT_EQ(tables.GetLanguageCount(), uint32_t(sizes[k] / 2));
            EXPECT_STREQ(tables.GetTranslationFor(0, String("M"), String("d0")).GetBuffer(), "again");
            EXPECT_STREQ(tables.GetTranslationFor(0, String("M"), String("d7")).GetBuffer(), "D7");
            EXPECT_STREQ(tables.GetTranslationFor(1, String("M"), String("t1")).GetBuffer(), "again");
            EXPECT_STREQ(tables.GetTranslationFor(1, String("M"), String("t7")).GetBuffer(), "T7");
        });
    };
    const auto times = Quarrion::Tests::ShortestInTurns(24.0, 0.0, secondsToRead);
    EXPECT_LT(times.fSecond, 24.0 * times.fFirst)
        << "from 10000 to 80000 texts: " << times.fFirst << " s, " << times.fSecond << " s";
}

// The languages a file describes in its default texts have tables, also without an
// "L" element of their own, and take translations; a later load adds the tables of the
// languages it describes.
TEST_F(LocalizationTable, LanguagesDescribedInAFileHaveTheirTables)
{
    LoadText(R"(<T><S Ref="Short_Language_Description_1">fr</S><S Ref="Long_Language_Description_1">French</S>
<S Ref="Short_Language_Description_2">de</S><S Ref="Long_Language_Description_2">German</S>
<S Ref="Short_Language_Description_3">Unknown</S><S Ref="Long_Language_Description_3">Other</S>
<L><C Cat="Menu"><S Ref="Play">Jouer</S></C></L></T>)");
    EXPECT_EQ(oTables.GetLanguageCount(), 3u);
    EXPECT_EQ(oTables.FindLanguage(), 3u);
    for (uint32_t language : {2u, 3u})
    {
        Set(language, "Menu", "Play", ("Play " + std::to_string(language)).c_str());
        EXPECT_EQ(Get(language, "Menu", "Play"), "Play " + std::to_string(language));
    }
    EXPECT_EQ(Get(1, "Menu", "Play"), "Jouer");
    EXPECT_EQ(std::string(oTables.GetTranslationFor(String("Menu"), String("Play")).GetBuffer()), "Play 3");

    LoadText(R"(<T><S Ref="Short_Language_Description_4">es</S><S Ref="Long_Language_Description_4">Spanish</S></T>)",
             "more.xml");
    EXPECT_EQ(oTables.GetLanguageCount(), 4u);
    Set(4, "Menu", "Play", "Jugar");
    EXPECT_EQ(Get(4, "Menu", "Play"), "Jugar");
    EXPECT_EQ(Get(5, "Menu", "Play"), "Play");
}

// The texts of a category may come in many "C" elements, and a language may name many
// categories: each category's table, and each language's table of categories, takes
// what the file gives it at once, not once per element. A later text of a reference
// still replaces the earlier one, also across elements and files.
TEST_F(LocalizationTable, ReadingGrowsLinearlyWithTheCategoryElements)
{
    const String before(oFolder
                            .WriteFile("before.xml", R"(<T><L><C Cat="x"><S Ref="early">before</S><S Ref="t1">before</S>
</C><C Cat="c1"><S Ref="a">b</S></C></L></T>)")
                            .c_str());
    for (const bool oneCategory : {true, false})
    {
        const int sizes[2] = {2000, 16000};
        String paths[2];
        for (int k = 0; k < 2; ++k)
        {
            std::string text = "<T><L>";
            for (int i = 0; i < sizes[k]; ++i)
            {
                const std::string category = oneCategory ? "x" : "c" + std::to_string(i);
                text += "<C Cat=\"" + category + "\"><S Ref=\"t" + std::to_string(i) + "\">T" + std::to_string(i) +
                        "</S></C>";
            }
            text += "<C Cat=\"x\"><S Ref=\"t1\">again</S></C><C Cat=\"empty\"/></L></T>";
            paths[k] = String(oFolder.WriteFile("many" + std::to_string(k) + ".xml", text).c_str());
        }
        std::unique_ptr<Localization> tables;
        const auto secondsToRead = [&](int k) {
            return Quarrion::Tests::ShortestSecondsAfter(
                [&] {
                    // Fresh tables holding a few texts already, read into as a whole.
                    tables = std::make_unique<Localization>();
                    tables->Load(before);
                },
                [&] {
                    tables->Load(paths[k]);
                    const auto get = [&](const char* category, const std::string& text) {
                        return std::string(tables->GetTranslationFor(1, String(category), String(text.c_str())).GetBuffer());
                    };
                    const std::string last = std::to_string(sizes[k] - 1);
                    EXPECT_EQ(get("x", "t1"), "again");
                    EXPECT_EQ(get(oneCategory ? "x" : "c7", "t7"), "T7");
                    EXPECT_EQ(get((oneCategory ? "x" : "c" + last).c_str(), "t" + last), "T" + last);
                    EXPECT_EQ(get("x", "early"), "before");
                    EXPECT_EQ(get("c1", "a"), "b");
                    EXPECT_EQ(get("c1", "t1"), oneCategory ? "t1" : "T1");
                    EXPECT_EQ(get("empty", "t1"), "t1");
                    EXPECT_EQ(tables->GetLanguageFromShortDescription(String("none")), 1u);
                });
        };
        const auto times = Quarrion::Tests::ShortestInTurns(24.0, 0.0, secondsToRead);
        RecordProperty(oneCategory ? "one_category_seconds" : "category_each_seconds",
                       std::to_string(times.fFirst) + " " + std::to_string(times.fSecond));
        EXPECT_LT(times.fSecond, 24.0 * times.fFirst)
            << (oneCategory ? "one category: " : "a category each: ") << "from 2000 to 16000 elements: "
            << times.fFirst << " s, " << times.fSecond << " s";
    }
}

TEST(LocalizationFile, IsFoundLikeAnyFileOfTheEngine)
{
    // With the kernel running, the table is served from the file manager's precache.
    ASSERT_TRUE(Kernel::GetInstance()->Init(Kernel::kModePlayer));
    const std::string text = R"(<T><S Ref="Short_Language_Description_1">fr</S><L><C Cat="M"><S Ref="a">b</S></C></L></T>)";
    const String path("Localization/table.xml");
    ASSERT_TRUE(Kernel::GetInstance()->GetFileManager()->PushEntry(path, uint32_t(text.size()), text.data()));
    Localization* tables = Kernel::GetInstance()->GetLocalization();
    ASSERT_NE(tables, nullptr);
    tables->Load(path);
    EXPECT_STREQ(tables->GetTranslationFor(1, String("M"), String("a")).GetBuffer(), "b");
    Kernel::GetInstance()->Shutdown();
}
