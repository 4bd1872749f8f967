/*
 * Turns what the platform layer reports about the machine and its user into the engine's own
 * forms: folder strings, a language number, three version numbers, a device name and a digest.
 * Folders, language, version and processor count are asked for afresh on each call. The device
 * name and identifier are kept in static buffers, where an empty first byte means not fetched yet.
 * Changing the salt empties the identifier's buffer, so the next request computes it again under
 * the same lock.
 */
#include "EngineCore/LowLevel/Core/SystemUtils.h"

#include "EngineCore/LowLevel/Core/Md5.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "Platform/Folders.h"
#include "Platform/SystemInfo.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace Quarrion::EngineCore
{

char SystemUtils::aDeviceName[kBufferSize] = "";
char SystemUtils::aDeviceModel[kBufferSize] = "";
char SystemUtils::aDeviceUniqueIdentifier[kBufferSize] = "";
char SystemUtils::aIdentifierSalt[kIdentifierSaltCapacity] = "@QRW#";
// Guards the name, the identifier and the salt. It is not recursive, so the functions that lock it
// must not call one another while holding it, and each path out of them has to unlock it by hand.
Thread::Mutex SystemUtils::oMutex;

namespace
{
struct LanguageCode
{
    // Exactly two lowercase letters: GetLanguage lowers the user's setting but not this text, and
    // compares only these two characters.
    const char* sCode;
    SystemUtils::Language eLanguage;
};

// In the order they are compared.
constexpr LanguageCode kLanguageCodes[] = {
    {"sq", SystemUtils::kLanguageAlbanian}, {"ar", SystemUtils::kLanguageArabic},
    {"bg", SystemUtils::kLanguageBulgarian}, {"ca", SystemUtils::kLanguageCatalan},
    {"zh", SystemUtils::kLanguageChinese}, {"cs", SystemUtils::kLanguageCzech},
    {"da", SystemUtils::kLanguageDanish}, {"nl", SystemUtils::kLanguageDutch},
    {"en", SystemUtils::kLanguageEnglish}, {"fi", SystemUtils::kLanguageFinnish},
    {"fr", SystemUtils::kLanguageFrench}, {"de", SystemUtils::kLanguageGerman},
    {"el", SystemUtils::kLanguageGreek}, {"he", SystemUtils::kLanguageHebrew},
    {"hu", SystemUtils::kLanguageHungarian}, {"is", SystemUtils::kLanguageIcelandic},
    {"it", SystemUtils::kLanguageItalian}, {"ja", SystemUtils::kLanguageJapanese},
    {"ko", SystemUtils::kLanguageKorean}, {"no", SystemUtils::kLanguageNorwegian},
    {"pl", SystemUtils::kLanguagePolish}, {"pt", SystemUtils::kLanguagePortuguese},
    {"ro", SystemUtils::kLanguageRomanian}, {"ru", SystemUtils::kLanguageRussian},
    {"sh", SystemUtils::kLanguageSerboCroatian}, {"sk", SystemUtils::kLanguageSlovak},
    {"es", SystemUtils::kLanguageSpanish}, {"sv", SystemUtils::kLanguageSwedish},
    {"th", SystemUtils::kLanguageThai}, {"tr", SystemUtils::kLanguageTurkish},
    {"ur", SystemUtils::kLanguageUrdu},
};

// Copies text into a static buffer, cut to its capacity and always terminated.
void CopyInto(char* buffer, uint32_t capacity, const char* text)
{
    // The text goes in as an argument, not as the format, so a percent sign in a machine name is
    // copied as it stands. A capacity of 255 keeps 254 characters.
    std::snprintf(buffer, capacity, "%s", text);
}

// Reads an unsigned decimal number at text; false when there is no digit.
bool ReadNumber(const char*& text, unsigned int& value)
{
    // The cast matters because isdigit is undefined for negative values, which a plain char above
    // 127 can have.
    if (!std::isdigit(static_cast<unsigned char>(*text)))
        return false;
    unsigned long long number = 0;
    while (std::isdigit(static_cast<unsigned char>(*text)))
    {
        // Growth stops once the value has passed 32 bits, so the 64-bit number cannot overflow
        // however long the digits run; the largest it can reach is 4294967295 * 10 + 9. The
        // remaining digits are still skipped, leaving text at the first character after the
        // number.
        if (number <= UINT32_MAX)
            number = number * 10 + static_cast<unsigned>(*text - '0');
        ++text;
    }
    value = number > UINT32_MAX ? UINT32_MAX : static_cast<unsigned int>(number);
    return true;
}
}

bool SystemUtils::GetCurrentUserHomeDirectory(String& folder)
{
    folder = Platform::GetHomeFolder().c_str();
    return true;
}

bool SystemUtils::GetCurrentUserDocumentsDirectory(String& folder)
{
    folder = Platform::GetDocumentsFolder().c_str();
    return true;
}

bool SystemUtils::GetCurrentUserPicturesDirectory(String& folder)
{
    folder = Platform::GetPicturesFolder().c_str();
    return true;
}

uint8_t SystemUtils::GetLanguage()
{
    // The language code is the whole text before the territory, the code set or the
    // modifier ("fil_PH" is Filipino, not Finnish).
    const std::string setting = Platform::GetLanguageSetting();
    const size_t length = setting.find_first_of("_.@");
    // "en_US.UTF-8" gives length 2 and a bare "de" has size 2, so both pass; "C" or an empty
    // setting stops here, which also guarantees that both characters read below exist.
    if ((length == std::string::npos ? setting.size() : length) != 2)
        return kLanguageUnknown;
    const char first = static_cast<char>(std::tolower(static_cast<unsigned char>(setting[0])));
    const char second = static_cast<char>(std::tolower(static_cast<unsigned char>(setting[1])));
    for (const LanguageCode& code : kLanguageCodes)
        if (code.sCode[0] == first && code.sCode[1] == second)
            return code.eLanguage;
    return kLanguageUnknown;
}

bool SystemUtils::GetVersion(unsigned int& major, unsigned int& minor, unsigned int& revision)
{
    std::string release;
    if (!Platform::GetSystemRelease(release))
        return false;
    // Points into release, which therefore has to outlive the parsing.
    const char* text = release.c_str();
    unsigned int numbers[3] = {0, 0, 0};
    if (!ReadNumber(text, numbers[0]))
        return false;
    // "6.1.0-18-amd64" reads 6, 1 and 0 and stops at the dash. For "5.x" the dot is followed by no
    // digit, so the result is 5, 0, 0 and still a success.
    for (int i = 1; i < 3 && *text == '.'; ++i)
    {
        ++text;
        if (!ReadNumber(text, numbers[i]))
            break;
    }
    // Written only now, so that a failed read leaves the caller's values as they were.
    major = numbers[0];
    minor = numbers[1];
    revision = numbers[2];
    return true;
}

const char* SystemUtils::GetDeviceName()
{
    oMutex.Lock();
    if (aDeviceName[0] == '\0')
    {
        std::string name;
        if (Platform::GetMachineName(name))
            CopyInto(aDeviceName, kBufferSize, name.c_str());
    }
    oMutex.Unlock();
    // Reading on after the unlock works because a name, once stored, is not written again.
    return aDeviceName;
}

int32_t SystemUtils::GetDeviceProcessorCount()
{
    const uint32_t count = Platform::GetProcessorCount();
    return count > 0 ? static_cast<int32_t>(count) : 1;
}

const char* SystemUtils::GetDeviceUniqueIdentifier()
{
    oMutex.Lock();
    if (aDeviceUniqueIdentifier[0] == '\0')
    {
        std::string machine;
        if (Platform::GetMachineIdentifier(machine))
        {
            // The lock is held from reading the salt to storing the digest, so a salt set by
            // another thread meanwhile cannot leave a digest of the old one behind.
            String text(aIdentifierSalt);
            text += machine.c_str();
            String digest = Md5::Compute(text);
            CopyInto(aDeviceUniqueIdentifier, kBufferSize, digest.GetBuffer());
        }
    }
    oMutex.Unlock();
    return aDeviceUniqueIdentifier;
}

void SystemUtils::SetDeviceUniqueIdentifierSalt(const char* salt)
{
    oMutex.Lock();
    // A null salt is replaced by the empty text, since a null pointer must not reach the "%s" in
    // CopyInto.
    CopyInto(aIdentifierSalt, kIdentifierSaltCapacity, salt ? salt : "");
    // Clearing the first byte is enough to force a new digest. Pointers handed out earlier refer
    // to this same buffer, so they read as empty until the identifier is next asked for.
    aDeviceUniqueIdentifier[0] = '\0';
    oMutex.Unlock();
}

} // namespace Quarrion::EngineCore
