#pragma once

#include <cstdio>

namespace Quarrion::EngineCore
{

// The log categories in use across the engine. 0 is the log's own; the kernel
// registers the others, with their names, at start.
constexpr int kLogCategoryNone = 0;
constexpr int kLogCategoryDebug = 1;
constexpr int kLogCategoryRendering = 2;
constexpr int kLogCategoryLoadSave = 3;
constexpr int kLogCategoryImportExport = 4;
constexpr int kLogCategoryScripting = 5;
constexpr int kLogCategoryGame = 6;
constexpr int kLogCategorySound = 7;
constexpr int kLogCategoryHUD = 8;
constexpr int kLogCategoryAnimation = 9;
constexpr int kLogCategoryNetwork = 116;

// The line that frames a block of related lines in the log (device reports, caps).
constexpr const char* kLogSeparator = "--------------------------------------------";

// The engine's one diagnostic channel, one per process. Every call carries a log
// category (0 to 255, naming the area that speaks) and a text at one of three levels:
// message, warning, error. A call goes first to the host's callback for its level, on
// the calling thread, then to the output file as one time-stamped line, flushed at
// once so the file is complete up to the last call if the process dies:
//     [MM/DD hh:mm:ss] ... text      (message)
//     [MM/DD hh:mm:ss] !!! text      (warning)
//     [MM/DD hh:mm:ss] XXX text      (error)
// The category is never printed; it only reaches the callbacks.
//
// Logging never fails, works before Init and after Shutdown, and is safe from any
// number of threads at once: each line is written whole, and once SetOutputFile has
// returned no call writes to the previous file any more, so the host may close it.
// The formatting variants format into a buffer of the calling thread; a text longer
// than 2047 characters is cut there.
class Log
{
public:
    using Callback = void (*)(int category, const char* text);

    static constexpr int kCategoryCount = 256;
    static constexpr unsigned kFormatBufferSize = 2048;

    // Clears the category table, then registers category 0 as "None".
    static void Init();
    // Clears the category table.
    static void Shutdown();

    // Keeps the name pointer (not a copy) when the entry is empty: the first
    // registration of a number wins.
    static void RegisterCategory(int category, const char* name);
    static void UnregisterCategory(int category);
    static bool IsCategoryRegistered(int category);
    // The registered name, or null.
    static const char* GetCategoryName(int category);

    // The stream that lines go to; null stops writing. The caller opens and closes it.
    static void SetOutputFile(FILE* file);

    // Null removes the level's callback.
    static void SetMessageCallback(Callback callback);
    static void SetWarningCallback(Callback callback);
    static void SetErrorCallback(Callback callback);
    // Kept for hosts that install them; no logging call uses them.
    static void SetDebugMessageCallback(Callback callback);
    static void SetDebugWarningCallback(Callback callback);
    static void SetDebugErrorCallback(Callback callback);

    static void Message(int category, const char* text);
    static void Warning(int category, const char* text);
    static void Error(int category, const char* text);
    static void MessageF(int category, const char* format, ...) __attribute__((format(printf, 2, 3)));
    static void WarningF(int category, const char* format, ...) __attribute__((format(printf, 2, 3)));
    static void ErrorF(int category, const char* format, ...) __attribute__((format(printf, 2, 3)));

    // The same as the plain levels: debug output goes to the message, warning and
    // error callbacks and the file like any other.
    static void DebugMessage(int category, const char* text) { Message(category, text); }
    static void DebugWarning(int category, const char* text) { Warning(category, text); }
    static void DebugError(int category, const char* text) { Error(category, text); }
    static void DebugMessageF(int category, const char* format, ...) __attribute__((format(printf, 2, 3)));
    static void DebugWarningF(int category, const char* format, ...) __attribute__((format(printf, 2, 3)));
    static void DebugErrorF(int category, const char* format, ...) __attribute__((format(printf, 2, 3)));
};

} // namespace Quarrion::EngineCore
