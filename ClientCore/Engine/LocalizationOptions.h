#pragma once

#include "EngineCore/LowLevel/Core/String.h"

#include <cstdint>

namespace Quarrion::EngineCore
{
class Localization;
}

namespace Quarrion::ClientCore
{

// The player's own interface texts in French and English (launcher, context menu,
// options panel, about box and the client's messages), written into the kernel's
// localization tables once when the options manager starts. Texts are ISO 8859-1
// bytes. Static members only; main thread.
//
// Languages as the tables number them: 0 the language descriptions, 1 French,
// 2 English, 3 the language described as "Unknown" (English plus the options-panel
// labels).
class LocalizationOptions
{
public:
    // The tables to write to (not owned; null writes nothing) and the selected language.
    static void SetLocalization(EngineCore::Localization* localization, uint32_t language);
    static EngineCore::Localization* GetLocalization() { return pLocalization; }
    static uint32_t GetLanguage() { return iLanguage; }

    // The client's own messages appear with their key texts: returns text unchanged,
    // whatever the category and language.
    static EngineCore::String GetTranslationFor(const EngineCore::String& category, const EngineCore::String& text);

    // Adds the language descriptions, then every French, English and "Unknown" text.
    static void BuildLocalization();

private:
    static EngineCore::Localization* pLocalization;
    static uint32_t iLanguage;
};

} // namespace Quarrion::ClientCore
