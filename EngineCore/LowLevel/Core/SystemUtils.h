#pragma once

#include "EngineCore/LowLevel/Core/Thread.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class String;

// Answers the engine's questions about the machine and its user: the user's folders
// and language, the system's version and name, the device's name, processor count
// and a stable anonymous identifier. Every answer comes from the platform layer. The
// device name and identifier are fetched once, then kept in static buffers whose
// pointers are handed out; a failed fetch leaves the buffer empty and the next call
// tries again. The buffers are filled under a lock, so any thread may ask.
class SystemUtils
{
public:
    static constexpr uint32_t kBufferSize = 255;
    // The salt that the identifier is digested behind unless the engine sets another.
    static constexpr const char* kDefaultIdentifierSalt = "@QRW#";
    static constexpr uint32_t kIdentifierSaltCapacity = 64;

    // HOME, HOME + "/Documents", HOME + "/Pictures"; an unset HOME reads as empty.
    // Always true; nothing is tested for existence.
    static bool GetCurrentUserHomeDirectory(String& folder);
    static bool GetCurrentUserDocumentsDirectory(String& folder);
    static bool GetCurrentUserPicturesDirectory(String& folder);
    // The user's language code (kLanguageUnknown 0 when it cannot be told), from the
    // first two letters of the language setting, compared without case.
    static uint8_t GetLanguage();
    // The system version from its release text ("6.1.0-18-amd64" gives 6, 1, 0;
    // missing parts read 0); false, outputs untouched, when it cannot be read.
    static bool GetVersion(unsigned int& major, unsigned int& minor, unsigned int& revision);
    static const char* GetVersionString() { return "Linux"; }
    // Nothing fills the model on this platform: always the empty text.
    static const char* GetDeviceModel() { return aDeviceModel; }
    // The machine's name, or the empty text when it cannot be read.
    static const char* GetDeviceName();
    // The number of processors online, 1 when unknown.
    static int32_t GetDeviceProcessorCount();
    // 32 lowercase hexadecimal digits: the MD5 of the salt followed by the machine's
    // identifier; the empty text when the machine has no identifier.
    static const char* GetDeviceUniqueIdentifier();
    // Sets the salt (at most 63 characters kept) and forgets the identifier made with
    // the previous one.
    static void SetDeviceUniqueIdentifierSalt(const char* salt);

    // The language codes that GetLanguage produces (3 and 24 are never produced).
    enum Language : uint8_t
    {
        kLanguageUnknown = 0,
        kLanguageAlbanian = 1,
        kLanguageArabic = 2,
        kLanguageBulgarian = 4,
        kLanguageCatalan = 5,
        kLanguageChinese = 6,
        kLanguageCzech = 7,
        kLanguageDanish = 8,
        kLanguageDutch = 9,
        kLanguageEnglish = 10,
        kLanguageFinnish = 11,
        kLanguageFrench = 12,
        kLanguageGerman = 13,
        kLanguageGreek = 14,
        kLanguageHebrew = 15,
        kLanguageHungarian = 16,
        kLanguageIcelandic = 17,
        kLanguageItalian = 18,
        kLanguageJapanese = 19,
        kLanguageKorean = 20,
        kLanguageNorwegian = 21,
        kLanguagePolish = 22,
        kLanguagePortuguese = 23,
        kLanguageRomanian = 25,
        kLanguageRussian = 26,
        kLanguageSerboCroatian = 27,
        kLanguageSlovak = 28,
        kLanguageSpanish = 29,
        kLanguageSwedish = 30,
        kLanguageThai = 31,
        kLanguageTurkish = 32,
        kLanguageUrdu = 33,
    };

private:
    static char aDeviceName[kBufferSize];
    static char aDeviceModel[kBufferSize];
    static char aDeviceUniqueIdentifier[kBufferSize];
    static char aIdentifierSalt[kIdentifierSaltCapacity];
    static Thread::Mutex oMutex;
};

} // namespace Quarrion::EngineCore
