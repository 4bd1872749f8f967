#include "EngineCore/LowLevel/Core/Localization.h"

#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/Kernel/KernelTrace.h"
#include "EngineCore/LowLevel/Core/Crc32.h"

#include <vector>

namespace Quarrion::EngineCore
{

namespace
{
// The category the language descriptions are asked under (the default table ignores it).
constexpr const char* kDescriptionCategory = "_Localization";
constexpr const char* kShortDescriptionPrefix = "Short_Language_Description_";
constexpr const char* kLongDescriptionPrefix = "Long_Language_Description_";

uint32_t KeyOf(const String& text)
{
    return Crc32::Compute(text.GetBuffer());
}

uint32_t KeyOfAttribute(const XMLNode& element, const char* name)
{
    return Crc32::Compute(element.Attribute(name));
}

bool IsElement(const XMLNode& node, const char* name)
{
    return node.GetType() == XMLNode::kElement && node.name == name;
}

// Sets a key's text in a table being read from a file: a key the table holds, or one
// read before, takes the later text; a new key waits in the batch, so that the table
// is not moved once per text (a file listing its keys against their order would make
// that quadratic).
void SetReadText(IntegerHashTable<String>& table, SortedTableBatch<IntegerHashTable<String>, uint32_t, String>& batch,
                 uint32_t key, const String& value)
{
    String* text = table.Get(key);
    if (!text)
        text = batch.Find(key);
    if (!text)
        text = batch.Add(key);
    *text = value;
}

// Every empty text equals every other.
bool TextsEqual(const String& a, const String& b)
{
    return a.IsEmpty() ? b.IsEmpty() : a.CompareFast(b) == 0;
}
}

Localization::Localization()
{
    KernelTrace::Record("Localization::Localization", this);
}

Localization::~Localization()
{
    KernelTrace::Record("Localization::~Localization", this);
    aLanguageTables.RemoveAll(true);
    oDefaultTable.RemoveAll(true);
    sFileName.Empty();
}

// ---------------------------------------------------------------------------------
// The XML file

void Localization::Load(const String& path)
{
    sFileName = path;
    if (path.IsEmpty())
        return;
    XMLObject document;
    document.CreateFromFile(path.GetBuffer());
    const XMLNode* root = document.GetDocument()->RootElement();
    if (!root)
        return;

    uint32_t language = 0;
    TextBatch defaults(oDefaultTable);
    // The "S" elements of each language's categories are gathered over the whole file
    // and each category's table takes them at once, however many "C" elements name it.
    std::vector<CategoryElements> languages;
    for (uint32_t i = 0; i < root->GetChildCount(); ++i)
    {
        const XMLNode& child = *root->GetChild(i);
        if (IsElement(child, "S"))
            LoadDefaultText(child, defaults);
        else if (IsElement(child, "L"))
        {
            languages.emplace_back();
            GatherLanguage(child, ++language, languages.back());
        }
    }
    // Every language table is made by now, so none moves while its categories fill.
    for (uint32_t i = 0; i < languages.size(); ++i)
        if (i < aLanguageTables.GetCount())
            LoadCategories(aLanguageTables[i], languages[i]);
    defaults.MoveInto(oDefaultTable);
    // Each pair of default texts describes a language, which has a table.
    while (GetLanguageCount() > aLanguageTables.GetCount() && AppendLanguageTable())
    {
    }
}

void Localization::LoadDefaultText(const XMLNode& element, TextBatch& defaults)
{
    SetReadText(oDefaultTable, defaults, KeyOfAttribute(element, "Ref"), element.value);
}

void Localization::GatherLanguage(const XMLNode& element, uint32_t language, CategoryElements& categories)
{
    // Language n is table n - 1, also after a table that could not be made.
    while (aLanguageTables.GetCount() < language)
        if (!AppendLanguageTable())
            return;
    for (uint32_t i = 0; i < element.GetChildCount(); ++i)
    {
        const XMLNode& category = *element.GetChild(i);
        if (!IsElement(category, "C"))
            continue;
        // A category is made even when it holds no text.
        std::vector<const XMLNode*>& texts = categories[KeyOfAttribute(category, "Cat")];
        for (uint32_t j = 0; j < category.GetChildCount(); ++j)
        {
            const XMLNode* text = category.GetChild(j);
            if (IsElement(*text, "S"))
                texts.push_back(text);
        }
    }
}

void Localization::LoadCategories(LanguageTable& table, const CategoryElements& categories)
{
    // The categories the table lacks come in at once too: a language may name many.
    CategoryBatch added(table);
    for (const auto& category : categories)
        added.Add(category.first);
    added.MoveInto(table);
    for (const auto& [categoryKey, elements] : categories)
    {
        TextTable* texts = table.Get(categoryKey);
        if (!texts)
            continue;
        TextBatch batch(*texts);
        for (const XMLNode* element : elements)
        {
            const char* reference = element->Attribute("Ref");
            // A translation left empty shows the reference text.
            SetReadText(*texts, batch, Crc32::Compute(reference),
                        element->value.IsEmpty() ? String(reference) : element->value);
        }
        batch.MoveInto(*texts);
    }
}

void Localization::Save()
{
}

// ---------------------------------------------------------------------------------
// Lookups and changes

uint32_t Localization::GetLanguageCount() const
{
    return oDefaultTable.GetCount() / 2;
}

const String& Localization::GetTranslationFor(uint32_t language, const String& category, const String& text) const
{
    if (language == 0)
    {
        const String* value = oDefaultTable.Get(KeyOf(text));
        return value ? *value : text;
    }
    if (language > aLanguageTables.GetCount())
        return text;
    const TextTable* texts = aLanguageTables[language - 1].Get(KeyOf(category));
    if (!texts)
        return text;
    const String* value = texts->Get(KeyOf(text));
    return value ? *value : text;
}

const String& Localization::GetTranslationFor(const String& category, const String& text) const
{
    const uint32_t language = FindLanguage();
    if (language >= 1 && language <= aLanguageTables.GetCount() && aLanguageTables[language - 1].GetCount() == 0)
        return text;
    return GetTranslationFor(language, category, text);
}

void Localization::SetTranslationFor(uint32_t language, const String& category, const String& text,
                                     const String& translation)
{
    if (language == 0)
    {
        SetDefaultText(KeyOf(text), translation);
        return;
    }
    if (language > GetLanguageCount() || language > aLanguageTables.GetCount())
        return;
    TextTable* texts = GetOrAddCategory(aLanguageTables[language - 1], KeyOf(category));
    if (!texts)
        return;
    const uint32_t key = KeyOf(text);
    if (String* value = texts->Get(key))
    {
        if (!translation.IsEmpty())
            *value = translation;
        return;
    }
    texts->Add(key, translation);
}

void Localization::ResetCategory(const String& category)
{
    const uint32_t key = KeyOf(category);
    for (LanguageTable& table : aLanguageTables)
        table.Remove(key);
}

void Localization::ResetAllCategory()
{
    aLanguageTables.RemoveAll(false);
}

uint32_t Localization::GetLanguageFromShortDescription(const String& description) const
{
    return GetLanguageFromDescription(kShortDescriptionPrefix, description);
}

uint32_t Localization::GetLanguageFromLongDescription(const String& description) const
{
    return GetLanguageFromDescription(kLongDescriptionPrefix, description);
}

uint32_t Localization::GetLanguageFromDescription(const char* prefix, const String& description) const
{
    const String category(kDescriptionCategory);
    for (uint32_t language = 1; language <= GetLanguageCount(); ++language)
    {
        String name;
        name.Format("%s%u", prefix, language);
        if (TextsEqual(GetTranslationFor(0, category, name), description))
            return language;
    }
    return aLanguageTables.GetCount() > 0 ? 1 : 0;
}

uint32_t Localization::FindLanguage() const
{
    if (oDefaultTable.GetCount() <= 2)
        return 1;
    return GetLanguageFromShortDescription(String("Unknown"));
}

// ---------------------------------------------------------------------------------
// Table helpers

void Localization::SetDefaultText(uint32_t key, const String& value)
{
    if (oDefaultTable.Set(key, value))
        return;
    if (oDefaultTable.Add(key, value) && GetLanguageCount() > aLanguageTables.GetCount())
        AppendLanguageTable();
}

bool Localization::AppendLanguageTable()
{
    return aLanguageTables.AddEmpty(1, true) != Array<LanguageTable>::kInvalidIndex;
}

Localization::TextTable* Localization::GetOrAddCategory(LanguageTable& table, uint32_t categoryKey)
{
    if (TextTable* texts = table.Get(categoryKey))
        return texts;
    table.AddEmpty(categoryKey);
    return table.Get(categoryKey);
}

} // namespace Quarrion::EngineCore
