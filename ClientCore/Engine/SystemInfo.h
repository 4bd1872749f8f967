#pragma once

#include "EngineCore/LowLevel/Core/String.h"

#include <cstdint>

namespace Quarrion::ClientCore
{

// What the client knows about the machine and the user's folders: descriptions for the
// log and the options panel, the system version, the work folder (download cache and
// saves) and the engine directory (configuration file and log), a small persistent key
// store, the SOCKS proxy of the user's settings and a file-name digest of texts. Static
// functions without state of their own; main thread.
//
// The processor, memory and display descriptions are not gathered on this platform:
// they answer "N/A" (and no processors), as the system report expects.
//
// The key store keeps one value per name in a "name=value" file of the player folder
// (kKeyStoreFileName); the root and path arguments of the key functions are ignored.
class SystemInfo
{
public:
    static constexpr const char* kKeyStoreFileName = "KVXPreferences.cfg";

    static uint32_t GetNumberOfProcessors() { return 0; }
    static EngineCore::String GetProcessorType(uint32_t) { return EngineCore::String("N/A"); }
    static EngineCore::String GetProcessorSpeed(uint32_t) { return EngineCore::String("N/A"); }
    static EngineCore::String GetTotalRAM() { return EngineCore::String("N/A"); }
    static EngineCore::String GetDisplaySettings() { return EngineCore::String("N/A"); }
    // "Linux (major.minor.revision)" from the kernel release; "Linux" when it cannot be
    // read.
    static EngineCore::String GetOSVersion();

    // The player's work folder, with its trailing slash.
    static EngineCore::String GetWorkDirectory();
    // The kernel's work path when a KVXClient.cfg lies there, else the player folder
    // (both with their trailing slash). Nothing is created.
    static EngineCore::String GetEngineDirectory();

    // A stored number: value becomes it (0 when the stored text is not a number); a
    // name never written leaves value unchanged. True unless the name is unusable.
    static bool GetIntRegKey(int32_t root, const EngineCore::String& path, const EngineCore::String& name,
                             int& value);
    // Stores the value; false (logged) when the store cannot be written or the name or
    // value cannot be kept in it (a line feed, a name with '=' or blanks at its ends).
    static bool WriteIntRegKey(int32_t root, const EngineCore::String& path, const EngineCore::String& name,
                               int value);
    static bool GetStringRegKey(int32_t root, const EngineCore::String& path, const EngineCore::String& name,
                                EngineCore::String& value);
    static bool WriteStringRegKey(int32_t root, const EngineCore::String& path, const EngineCore::String& name,
                                  const EngineCore::String& value);

    // The SOCKS proxy named by ALL_PROXY, else SOCKS_PROXY: an address with the scheme
    // "socks", "socks4" or "socks5", or without a scheme. False when none is set or its
    // scheme is another (no SOCKS proxy). Otherwise true: a ":port" part sets port and
    // is cut from the host; without one, port is left unchanged.
    static bool GetProxySettings(EngineCore::String* host, int* port);

    // Sixteen hexadecimal digits, the CRC-32 of each half of the text (the first half
    // the shorter), then "1".
    static EngineCore::String ComputeKeyFileName(const EngineCore::String& text);

private:
    static EngineCore::String GetKeyStorePath();
};

} // namespace Quarrion::ClientCore
