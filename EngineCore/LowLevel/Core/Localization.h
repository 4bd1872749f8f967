#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/SortedTableBatch.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <cstdint>
#include <map>
#include <vector>

namespace Quarrion::EngineCore
{

class XMLNode;

// The translated texts of an application, owned by the kernel. A text is looked up by
// its reference text (the text as the application writes it) within a category, for a
// language number; a text without a translation comes back unchanged, so the reference
// text is always the fallback and lookups never fail.
//
// Language 0 is the default table, keyed by reference text alone; it also holds the
// language descriptions, "Short_Language_Description_<i>" (a short code) and
// "Long_Language_Description_<i>" (a readable name) for each language i from 1, and
// nothing else is expected there: the language count is its entry count halved.
// Languages 1 on each have a table of categories, each a table of translations.
// Texts and category names are keyed by their CRC-32 (0 for an empty or missing text);
// two texts with the same CRC-32 share one entry. Lookups are case-sensitive.
//
// The tables are filled from XML files (Load, merging) or one entry at a time. Whenever
// the default table gains a key and the language count exceeds the number of language
// tables, one empty language table is appended. Main thread only.
class Localization
{
public:
    Localization();
    ~Localization();
    Localization(const Localization&) = delete;
    Localization& operator=(const Localization&) = delete;

    // Merges the XML file at path (found like any file: precache, packs, disk) into the
    // tables, overwriting entries it repeats. The path is kept even when the file cannot
    // be read; an empty path only clears it. A missing or malformed file changes no
    // table.
    void Load(const String& path);
    // The tables are never written back: nothing to do.
    void Save();
    const String& GetFileName() const { return sFileName; }

    // The default table's entry count halved.
    uint32_t GetLanguageCount() const;
    // The stored translation of text in the category for the language (the category is
    // not used for language 0), or text itself. The reference stays valid until the
    // tables change, or for text as long as the caller's text lives.
    const String& GetTranslationFor(uint32_t language, const String& category, const String& text) const;
    // The same for FindLanguage's language; text when that language's table is empty.
    const String& GetTranslationFor(const String& category, const String& text) const;
    // Stores one translation. Language 0: in the default table, replacing. Another
    // language: only when it has a table; a new text is stored even with an empty
    // translation, an existing one is replaced only by a non-empty translation.
    void SetTranslationFor(uint32_t language, const String& category, const String& text, const String& translation);
    // Removes the category from every language; the default table stays.
    void ResetCategory(const String& category);
    // Removes every language table (keeping the array's storage); the default table,
    // and so the language count, stay.
    void ResetAllCategory();

    // The first language whose short (long) description equals description; when none
    // does, 1 if language tables exist, else 0.
    uint32_t GetLanguageFromShortDescription(const String& description) const;
    uint32_t GetLanguageFromLongDescription(const String& description) const;
    // The language to use: 1 when the default table describes at most one language,
    // else the language described as "Unknown", with GetLanguageFromShortDescription's
    // fallback.
    uint32_t FindLanguage() const;

private:
    using TextTable = IntegerHashTable<String>;
    using LanguageTable = IntegerHashTable<TextTable>;
    // The texts of a table read from a file, put into the table at once.
    using TextBatch = SortedTableBatch<TextTable, uint32_t, String>;
    // The categories a file adds to a language, put into its table at once.
    using CategoryBatch = SortedTableBatch<LanguageTable, uint32_t, TextTable>;
    // The "S" elements of one language of a file by category key, in file order.
    using CategoryElements = std::map<uint32_t, std::vector<const XMLNode*>>;

    // File steps.
    void LoadDefaultText(const XMLNode& element, TextBatch& defaults);
    // Makes sure of the language's table and gathers the texts of its "C" elements.
    void GatherLanguage(const XMLNode& element, uint32_t language, CategoryElements& categories);
    // Puts the gathered categories and their texts into the language's table.
    void LoadCategories(LanguageTable& table, const CategoryElements& categories);

    // Adds or replaces a default-table entry and keeps one language table per language.
    void SetDefaultText(uint32_t key, const String& value);
    bool AppendLanguageTable();
    // The category's table in the language's table, created empty when missing; null
    // when it cannot be created.
    static TextTable* GetOrAddCategory(LanguageTable& table, uint32_t categoryKey);
    uint32_t GetLanguageFromDescription(const char* prefix, const String& description) const;

    String sFileName;
    TextTable oDefaultTable;
    Array<LanguageTable> aLanguageTables;
};

} // namespace Quarrion::EngineCore
