/*
 * Answers questions about the machine and the player's folders, keeps named values in a key store
 * file, and reads the SOCKS proxy from the environment. The integer writer turns its number into
 * text and goes through the string writer, which checks that the entry fits one line before it
 * opens the store. The store is opened anew for each call, so no copy of it is held between calls.
 * Proxy reading runs from the variable through the scheme to the port, and a refusal at any stage
 * means no proxy.
 */
#include "ClientCore/Engine/SystemInfo.h"

#include "ClientCore/Engine/ClientLogCategories.h"
#include "ClientCore/Engine/Config.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/SystemUtils.h"
#include "Platform/Folders.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <strings.h>

namespace Quarrion::ClientCore
{

using EngineCore::Crc32;
using EngineCore::Kernel;
using EngineCore::Log;
using EngineCore::String;
using EngineCore::SystemUtils;

namespace
{
constexpr const char* kProxyVariables[] = {"ALL_PROXY", "SOCKS_PROXY"};
// The client speaks SOCKS 4, and its 4A form for names this machine cannot resolve.
constexpr const char* kSocksSchemes[] = {"socks", "socks4", "socks4a", "socks5"};
// Also the bound that stops ReadProxyPort before its sum can overflow.
constexpr long kMaxPort = 65535;

// A name or value the key store's "name=value" lines can hold and give back as given.
bool IsStorable(const String& name, const String& value)
{
    // Spaces and tabs at either end are refused, as is an equals sign in a name; a value may
    // contain one.
    const char* text = name.GetBuffer();
    uint32_t length = name.GetLength();
    if (length == 0 || std::strpbrk(text, "=\n\r") || std::strchr(" \t", text[0]) ||
        std::strchr(" \t", text[length - 1]))
        return false;
    const char* valueText = value.GetBuffer();
    uint32_t valueLength = value.GetLength();
    if (std::strpbrk(valueText, "\n\r"))
        return false;
    // The empty value is accepted before its ends are looked at: it has no last character, and
    // strchr would find the terminator and count it as a match.
    return valueLength == 0 || (!std::strchr(" \t", valueText[0]) && !std::strchr(" \t", valueText[valueLength - 1]));
}

// The first non-empty proxy variable, or null.
const char* FindProxyVariable()
{
    // A variable that is set but empty counts as unset, and the next is tried. The pointer
    // returned belongs to the environment, so it must be used before the environment changes.
    for (const char* variable : kProxyVariables)
    {
        const char* value = std::getenv(variable);
        if (value && *value)
            return value;
    }
    return nullptr;
}

// Warns once for each refused setting: the proxy variables are read again at every
// network start, and one warning is enough for the same text.
void WarnProxyOnce(const char* format, const char* value)
{
    // The lock guards the remembered text, and the inner block releases it before the message is
    // logged. Only the latest refused text is kept, so a changed setting warns again.
    static std::mutex lock;
    static std::string lastRefused;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (lastRefused == value)
            return;
        lastRefused = value;
    }
    Log::WarningF(kLogCategoryNetwork, format, value);
}

// The address after a SOCKS scheme (or the whole address without a scheme); null for
// any other scheme, which is logged (once): the proxy then goes unused.
const char* SkipSocksScheme(const char* address)
{
    const char* separator = std::strstr(address, "://");
    if (!separator)
        return address;
    size_t schemeLength = static_cast<size_t>(separator - address);
    for (const char* scheme : kSocksSchemes)
        if (std::strlen(scheme) == schemeLength && strncasecmp(address, scheme, schemeLength) == 0)
            return separator + 3;
    WarnProxyOnce("The proxy '%s' is not used: only socks, socks4, socks4a and socks5 addresses are used", address);
    return nullptr;
}

// The port after the colon: decimal digits only, 1 to 65535.
bool ReadProxyPort(const char* text, int& port)
{
    // The limit is checked after each digit, so a long run of digits stops early: "65536" fails at
    // its last digit. Empty text, trailing characters and zero fail below, and port is written
    // only on success.
    long number = 0;
    const char* digit = text;
    for (; *digit >= '0' && *digit <= '9'; ++digit)
    {
        number = number * 10 + (*digit - '0');
        if (number > kMaxPort)
            return false;
    }
    if (digit == text || *digit != '\0' || number == 0)
        return false;
    port = static_cast<int>(number);
    return true;
}
}

String SystemInfo::GetOSVersion()
{
    unsigned int major = 0;
    unsigned int minor = 0;
    unsigned int revision = 0;
    // The plain name stands when the version cannot be read; otherwise 6, 1 and 0 give "Linux
    // (6.1.0)".
    String version("Linux");
    if (SystemUtils::GetVersion(major, minor, revision))
        version.Format("Linux (%u.%u.%u)", major, minor, revision);
    return version;
}

String SystemInfo::GetWorkDirectory()
{
    return String(Platform::GetWorkFolder().c_str());
}

String SystemInfo::GetEngineDirectory()
{
    // An empty work path would test the process's current folder: it names no folder.
    const String& workPath = Kernel::GetInstance()->GetWorkPath();
    // The work path counts only when the configuration file lies in it. The file name is appended
    // directly, so the path must already end with its separator. The kernel instance must exist
    // before this is called.
    if (!workPath.IsEmpty())
    {
        String candidate = workPath;
        candidate += Config::kFileName;
        if (EngineCore::FileUtils::FileExists(candidate))
            return workPath;
    }
    return String(Platform::GetPlayerFolder().c_str());
}

String SystemInfo::GetKeyStorePath()
{
    String path(Platform::GetPlayerFolder().c_str());
    path += kKeyStoreFileName;
    return path;
}

// The root and path are ignored, so equal names share one entry whatever their roots and paths.
// True means only that the name was not empty: a missing key leaves value untouched, so callers
// should set it beforehand. Text that is not an integer gives 0.
bool SystemInfo::GetIntRegKey(int32_t, const String&, const String& name, int& value)
{
    if (name.IsEmpty())
        return false;
    Config store(true, GetKeyStorePath());
    String text;
    if (!store.GetStringValue(name, text))
        return true;
    unsigned int number = 0;
    value = text.IsInt(&number) ? static_cast<int>(number) : 0;
    return true;
}

bool SystemInfo::WriteIntRegKey(int32_t root, const String& path, const String& name, int value)
{
    String text;
    text.Format("%i", value);
    return WriteStringRegKey(root, path, name, text);
}

bool SystemInfo::GetStringRegKey(int32_t, const String&, const String& name, String& value)
{
    if (name.IsEmpty())
        return false;
    Config store(true, GetKeyStorePath());
    store.GetStringValue(name, value);
    return true;
}

bool SystemInfo::WriteStringRegKey(int32_t, const String&, const String& name, const String& value)
{
    if (!IsStorable(name, value))
    {
        Log::WarningF(kLogCategoryLoadSave, "Cannot store the key '%s': its name or value does not fit one line",
                      name.GetBuffer());
        return false;
    }
    String storePath = GetKeyStorePath();
    Config store(true, storePath);
    if (!store.SetStringValue(name, value))
    {
        Log::WarningF(kLogCategoryLoadSave, "Cannot store the key '%s': the key store is full", name.GetBuffer());
        return false;
    }
    // The store file lies in the player folder, which must exist before the file can be saved.
    EngineCore::FileUtils::CreateDirectory(String(Platform::GetPlayerFolder().c_str()));
    return store.Save() > 0;
}

bool SystemInfo::GetProxySettings(String* host, int* port)
{
    const char* variable = FindProxyVariable();
    if (!variable)
        return false;
    const char* address = SkipSocksScheme(variable);
    if (!address || !*address)
        return false;

    String text(address);
    text.TrimRight("/");
    uint32_t colon = text.FindFirst(":");
    if (colon != String::kNone)
    {
        // The port is parsed into a local, so a refused setting leaves both outputs unchanged.
        // Without a colon the port is not written at all, and the caller's own value stands.
        int number = 0;
        if (!ReadProxyPort(text.GetBuffer() + colon + 1, number))
        {
            WarnProxyOnce("The proxy '%s' is not used: its port is not a number from 1 to 65535", variable);
            return false;
        }
        if (port)
            *port = number;
        text = text.Left(colon);
    }
    if (host)
        *host = text;
    return true;
}

String SystemInfo::ComputeKeyFileName(const String& text)
{
    uint32_t length = text.GetLength();
    uint32_t first = 0;
    uint32_t second = 0;
    if (length == 1)
        first = Crc32::Compute(text.GetBuffer());
    else if (length >= 2)
    {
        // An odd length puts the extra byte in the second half: 5 bytes are split into 2 and 3. A
        // single byte fills only the first checksum.
        uint32_t half = length / 2;
        first = Crc32::Compute(half, text.GetBuffer());
        second = Crc32::Compute(length - half, text.GetBuffer() + half);
    }
    String name;
    // Both checksums are padded to eight hex digits and followed by a literal 1, so a name has 17
    // characters; empty text gives sixteen zeros and the 1.
    name.Format("%.8x%.8x1", first, second);
    return name;
}

} // namespace Quarrion::ClientCore
