/*
 * Fills a localization object with the player's built-in interface texts. SetLocalization must
 * first supply the object; BuildLocalization then walks two constant tables and registers each
 * text under a language number, a category and a key. Language descriptions go under language 0,
 * interface texts under languages 1 to 3. The object and the language number are static, so the
 * whole program shares one setting.
 */
#include "ClientCore/Engine/LocalizationOptions.h"

#include "EngineCore/LowLevel/Core/Localization.h"

namespace Quarrion::ClientCore
{

using EngineCore::Localization;
using EngineCore::String;

// Only the pointer is kept, so the object must stay alive for as long as BuildLocalization may be
// called. Null means there is nothing to fill.
Localization* LocalizationOptions::pLocalization = nullptr;
// Set together with the pointer. BuildLocalization does not consult it: texts for all three
// languages are registered whichever number it holds.
uint32_t LocalizationOptions::iLanguage = 0;

namespace
{
// Sizes the text columns of every row and bounds the loop in BuildLocalization. Raising it without
// adding a text to each row leaves the new cells null, so the new language would get no interface
// texts.
constexpr uint32_t kLanguageCount = 3;
// The category shared by all the language descriptions, which is why their rows carry only a key
// and a text.
constexpr const char* kDescriptionCategory = "_Localization";

// A cell whose text equals its key: told apart by its address.
const char kSameAsKeyMark[] = "=";
// The mark is a named array because it is recognised by address. The compiler may merge equal
// string literals, so a literal "=" used as the mark could not be told from a genuine text "=".
const char* const kSameAsKey = kSameAsKeyMark;

// A text that does not depend on the interface language: it is registered once, under language 0.
struct DescriptionRow
{
    const char* pKey;
    const char* pText;
};

// The number ending each key is the language it describes, so 1 is French, 2 English and 3
// unknown; a new language needs both a short and a long row. The literal is split after \xE7
// because a hexadecimal escape takes in every hex digit that follows, and the "a" of "ais" would
// become part of it. The texts further down are split for the same reason wherever a letter from a
// to f follows an escape.
const DescriptionRow kDescriptions[] = {
    {"Short_Language_Description_1", "FR"},
    {"Short_Language_Description_2", "US"},
    {"Short_Language_Description_3", "Unknown"},
    {"Long_Language_Description_1", "Fran\xE7" "ais"},
    {"Long_Language_Description_2", "English"},
    {"Long_Language_Description_3", "Unknown"},
};

// One key and its texts in languages 1 to 3: null where the language has no text,
// kSameAsKey where the text is the key. ISO 8859-1 bytes.
struct TextRow
{
    // Part of the lookup, not just a grouping: the key "Options" occurs under two categories, and
    // in language 3 they have different texts.
    const char* pCategory;
    // Usually the English wording, but not necessarily: "Quitter" is a French key, so there
    // language 1 reuses the key and the other two supply "Quit".
    const char* pKey;
    // Indexed by language number minus one. The "Mute" row therefore gives "Muet" to language 1,
    // the key itself to language 2 and nothing to language 3.
    const char* aTexts[kLanguageCount];
};

// The about box's web and contact rows are ours: the key is the line shown.
const TextRow kTexts[] = {
    {"Console", "Copy to Clipbloard", {"Copier vers le presse-papier", nullptr, nullptr}},
    {"Console", "Hide", {"Cacher", kSameAsKey, kSameAsKey}},
    {"VexloLauncher", "Demo", {"Applications", "Applications", "Applications"}},
    {"VexloLauncher", "Options", {kSameAsKey, kSameAsKey, kSameAsKey}},
    {"VexloLauncher", "License", {"Licence", kSameAsKey, kSameAsKey}},
    {"VexloLauncher", "Quitter", {kSameAsKey, "Quit", "Quit"}},
    {"VexloLauncher", "Back", {"Retour", kSameAsKey, kSameAsKey}},
    {"Menu_Options", "FullScreen", {"Plein \xE9" "cran", kSameAsKey, kSameAsKey}},
    {"Menu_Options", "Mute", {"Muet", kSameAsKey, nullptr}},
    {"Menu_Options", "Music", {"Musique", kSameAsKey, kSameAsKey}},
    {"Menu_Options", "Options...", {kSameAsKey, kSameAsKey, kSameAsKey}},
    {"Menu_Options", "About Kelvory...", {"A propos de Qarvix Player...", "About Qarvix Player...", "About  Qarvix Player..."}},
    {"ClientCore_Error", "Kelvory Engine Error", {"Erreur Kelvory", kSameAsKey, kSameAsKey}},
    {"ClientCore_Error", "An application is already running", {"Ce plugin est dej\xE0 en cours d'utilisation.", kSameAsKey, kSameAsKey}},
    {"ClientCore_Error", "Unexpected Error occured", {"Une erreur inattendue s'est produite. Si le probl\xE8me persiste, contactez un responsable informatique.", "An unexpected error occured. if the problem persists, contact your system administrator.", "An unexpected error occured. if the problem persists, contact your system administrator."}},
    {"ClientCore_Error", "Cannot authenticate to server", {"Impossible de s'authentifier aupr\xE8s du serveur", kSameAsKey, kSameAsKey}},
    {"ClientCore_Error", "Cannot create Graphics Device", {"Votre mat\xE9riel ne permet pas d'afficher des graphismes 3D en temps r\xE9" "el. Tentez de mettre \xE0 jour vos pilotes d'affichage.", "Sorry, but your hardware is too old, or your drivers not up-to-date to handle realtime 3D graphics.", "Sorry, but your hardware is too old, or your drivers not up-to-date to handle realtime 3D graphics."}},
    {"ClientCore_Error", "Cannot load Application", {"Impossible de charger l'application", kSameAsKey, kSameAsKey}},
    {"ClientCore_Error", "Cannot connect to proxy server", {"Impossible de se connecter au serveur proxy", kSameAsKey, kSameAsKey}},
    {"ClientCore_Error", "Need Authentification for Proxy Connection", {"Le serveur proxy requiert une authentification", kSameAsKey, kSameAsKey}},
    {"ClientCore_Error", "Proxy Connection Denied", {"Connexion au serveur proxy refus\xE9" "e", kSameAsKey, kSameAsKey}},
    {"ClientCore_Error", "Unable to connect to", {"Impossible de se connecter \xE0", kSameAsKey, kSameAsKey}},
    {"ClientCore_Error", "No Application File specified", {"Aucun fichier sp\xE9" "cifi\xE9 pour le chargement de l'application", kSameAsKey, kSameAsKey}},
    {"ClientCore_Error", "Local File doesn't exist", {"Ce fichier local n'existe pas", kSameAsKey, kSameAsKey}},
    {"ClientCore_Error", "Cannot create connection", {"Impossible de cr\xE9" "er la connexion", kSameAsKey, kSameAsKey}},
    {"ClientCore_Error", "Distant File doesn't exist", {"Ce fichier distant n'existe pas", kSameAsKey, kSameAsKey}},
    {"ClientCore_Error", "Malformed network configuration", {"Fichier de configuration r\xE9seau corrompu", kSameAsKey, kSameAsKey}},
    {"ClientCore_Error", "server declaration missing", {"D\xE9" "claration du serveur manquante", "Server declaration missing", "Server declaration missing"}},
    {"ClientCore_Error", "server type missing", {"Type du serveur manquant", "Server type missing", "Server type missing"}},
    {"ClientCore_Error", "Server owner missing", {"Utilisateur du serveur manquant", kSameAsKey, kSameAsKey}},
    {"ClientCore_Error", "Server address missing", {"Adresse du serveur manquant", kSameAsKey, kSameAsKey}},
    {"ClientCore_Error", "User declaration missing", {"D\xE9" "claration des utilisateurs manquante", kSameAsKey, kSameAsKey}},
    {"ClientCore_Error", "User id missing", {"Identification d'utilisateurs manquante", kSameAsKey, kSameAsKey}},
    {"ClientCore_Error", "User connection missing", {"Connexion d'utilisateur manquante", kSameAsKey, kSameAsKey}},
    {"ClientCore_Error", "No Information Server set", {"Information sur le serveur manquante", kSameAsKey, kSameAsKey}},
    {"ClientCore_Error", "No connection set for user", {"Aucune connexion \xE9tablie pour l'utilisateur", kSameAsKey, kSameAsKey}},
    {"ClientCore_Error", "Application CRC Failed", {"V\xE9rification CRC de l'application a echou\xE9" "e", kSameAsKey, kSameAsKey}},
    {"ClientCore_Error", "Unable to load data file", {"Impossible de charger le fichier", kSameAsKey, kSameAsKey}},
    {"ClientCore_Error", "Disconnect by server", {"La connexion au serveur a \xE9t\xE9 arr\xE9t\xE9" "e", kSameAsKey, kSameAsKey}},
    {"ClientCore_Error", "Disconnect from server", {"La connexion au serveur a \xE9t\xE9 perdue", kSameAsKey, kSameAsKey}},
    {"ClientCore_Error", "Cannot connect to server", {"Impossible de se connecter au serveur", kSameAsKey, kSameAsKey}},
    {"ClientCore_Message", "Some changes will be effective at next use of this plugin", {"Certains changements ne seront effectifs qu'au prochain d\xE9marrage du plugin.", kSameAsKey, kSameAsKey}},
    {"Console", "Copy to Clipboard", {nullptr, kSameAsKey, kSameAsKey}},
    {"Menu_Options", "Sound Effect", {nullptr, nullptr, kSameAsKey}},
    {"Menu_Options", "Send Log", {nullptr, nullptr, kSameAsKey}},
    {"Menu_Options", "Show Log", {nullptr, nullptr, kSameAsKey}},
    {"Menu_Options", "Video", {nullptr, nullptr, kSameAsKey}},
    {"Menu_Options", "Sound", {nullptr, nullptr, kSameAsKey}},
    {"Menu_Options", "Tools", {nullptr, nullptr, kSameAsKey}},
    {"Menu_Options", "Options", {nullptr, nullptr, "Qarvix Web Player Options"}},
    {"Menu_Options", "Online support", {nullptr, nullptr, kSameAsKey}},
    {"Menu_Options", "Ok", {nullptr, nullptr, kSameAsKey}},
    {"Menu_Options", "Cancel", {nullptr, nullptr, kSameAsKey}},
    {"About", "Version", {nullptr, "ver. 2.1.5.9", "ver. 2.1.5.9"}},
    {"About", "Web : https://www.kelvory.example/", {nullptr, kSameAsKey, kSameAsKey}},
    {"About", "Contact : support@kelvory.example", {nullptr, kSameAsKey, kSameAsKey}},
};
}

// Stores both values and registers nothing; the texts are added only when BuildLocalization runs
// afterwards. Passing null turns that call into a no-op.
void LocalizationOptions::SetLocalization(Localization* localization, uint32_t language)
{
    pLocalization = localization;
    iLanguage = language;
}

String LocalizationOptions::GetTranslationFor(const String&, const String& text)
{
    return text;
}

// Registers the descriptions, then the interface texts one language at a time. It reads only
// constant tables, so calling it again passes the same entries to whichever object is set at that
// moment.
void LocalizationOptions::BuildLocalization()
{
    if (!pLocalization)
        return;
    String descriptionCategory(kDescriptionCategory);
    for (const DescriptionRow& row : kDescriptions)
        pLocalization->SetTranslationFor(0, descriptionCategory, String(row.pKey), String(row.pText));
    // Starts at 1 because 0 is taken by the descriptions above, and includes kLanguageCount itself
    // since the numbers run from 1 to 3.
    for (uint32_t language = 1; language <= kLanguageCount; ++language)
    {
        for (const TextRow& row : kTexts)
        {
            // Language 1 reads column 0 and language 3 reads column 2.
            const char* text = row.aTexts[language - 1];
            // A null cell registers nothing at all for that language, which differs from
            // registering an empty text. It must also be caught before a String is built from the
            // pointer.
            if (!text)
                continue;
            String key(row.pKey);
            // The comparison is between pointers, not characters. For "Hide", language 1 gets
            // "Cacher", while languages 2 and 3 hold the mark and get the key "Hide" as their
            // text; without this test they would show "=".
            pLocalization->SetTranslationFor(language, String(row.pCategory), key,
                                             text == kSameAsKey ? key : String(text));
        }
    }
}

} // namespace Quarrion::ClientCore
