/*
 * Sends each log text first to the callback set for its level, then as a time-stamped line to the
 * output file, if one is set. Plain calls go straight to Emit, while formatted ones first build
 * their text in a per-thread buffer. Callbacks and category names are atomics that can change
 * while other threads log; the file pointer and the writing share one mutex. The category number
 * goes only to the callback and is not checked against the registered names.
 */
#include "EngineCore/LowLevel/Core/Log.h"

#include "EngineCore/LowLevel/Core/Thread.h"

#include <atomic>
#include <cstdarg>
#include <ctime>

namespace Quarrion::EngineCore
{

namespace
{
// The values index the callback arrays and kLineFormats, so their order must match the order of
// the formats.
enum Level
{
    kLevelMessage,
    kLevelWarning,
    kLevelError,
    kLevelCount
};

// Every piece of shared state is either atomic or constant-initialised, so logging
// from static constructors and destructors of other files is safe.
std::atomic<const char*> aCategoryNames[Log::kCategoryCount];
std::atomic<Log::Callback> aCallbacks[kLevelCount];
std::atomic<Log::Callback> aDebugCallbacks[kLevelCount];
// Guards pOutputFile and the writing of a line to it.
constinit Thread::Mutex oOutputMutex;
// Null until SetOutputFile is called, and then no line is written. The file is not closed here;
// that stays with whoever set it.
FILE* pOutputFile = nullptr;

constexpr const char* kLineFormats[kLevelCount] = {
    "[%02d/%02d %02d:%02d:%02d] ... %s\n",
    "[%02d/%02d %02d:%02d:%02d] !!! %s\n",
    "[%02d/%02d %02d:%02d:%02d] XXX %s\n",
};

bool IsValidCategory(int category)
{
    return category >= 0 && category < Log::kCategoryCount;
}

void ClearCategories()
{
    for (auto& name : aCategoryNames)
        name.store(nullptr, std::memory_order_relaxed);
}

void WriteLine(Level level, const char* text)
{
    // Held through the flush, so lines of different threads do not mix and the file cannot be
    // exchanged halfway through one.
    oOutputMutex.Lock();
    if (pOutputFile)
    {
        time_t now = time(nullptr);
        tm local;
        // The reentrant form fills a local structure instead of one shared by the process. tm_mon
        // counts from 0, hence the + 1 below.
        localtime_r(&now, &local);
        std::fprintf(pOutputFile, kLineFormats[level], local.tm_mon + 1, local.tm_mday, local.tm_hour,
                     local.tm_min, local.tm_sec, text ? text : "(null)");
        std::fflush(pOutputFile);
    }
    oOutputMutex.Unlock();
}

void Emit(Level level, int category, const char* text)
{
    // Loaded once into a local, so a callback cleared by another thread after the test is not
    // called as null. It runs outside the output mutex and may therefore call SetOutputFile. A
    // null text reaches it unchanged.
    if (Log::Callback callback = aCallbacks[level].load(std::memory_order_acquire))
        callback(category, text);
    WriteLine(level, text);
}

// The calling thread's formatting buffer: simultaneous callers never share one.
void EmitFormatted(Level level, int category, const char* format, va_list arguments)
{
    // Longer texts are cut to the buffer size less the terminator. The thread's next formatted
    // call reuses the buffer, so a callback must copy a text it wants to keep.
    thread_local char aFormatBuffer[Log::kFormatBufferSize];
    std::vsnprintf(aFormatBuffer, sizeof(aFormatBuffer), format, arguments);
    Emit(level, category, aFormatBuffer);
}
}

void Log::Init()
{
    // Clearing comes first because RegisterCategory does not replace a name already present.
    ClearCategories();
    RegisterCategory(0, "None");
}

void Log::Shutdown()
{
    ClearCategories();
}

void Log::RegisterCategory(int category, const char* name)
{
    if (!IsValidCategory(category))
        return;
    const char* empty = nullptr;
    // The first registration wins; another name needs UnregisterCategory first. Only the pointer
    // is stored, so the string must outlive its registration.
    aCategoryNames[category].compare_exchange_strong(empty, name, std::memory_order_acq_rel);
}

void Log::UnregisterCategory(int category)
{
    if (IsValidCategory(category))
        aCategoryNames[category].store(nullptr, std::memory_order_release);
}

bool Log::IsCategoryRegistered(int category)
{
    return GetCategoryName(category) != nullptr;
}

const char* Log::GetCategoryName(int category)
{
    if (!IsValidCategory(category))
        return nullptr;
    return aCategoryNames[category].load(std::memory_order_acquire);
}

void Log::SetOutputFile(FILE* file)
{
    // Waits for a line in progress, so once this returns the previous file is no longer used here
    // and its owner can close it.
    oOutputMutex.Lock();
    pOutputFile = file;
    oOutputMutex.Unlock();
}

void Log::SetMessageCallback(Callback callback) { aCallbacks[kLevelMessage].store(callback, std::memory_order_release); }
void Log::SetWarningCallback(Callback callback) { aCallbacks[kLevelWarning].store(callback, std::memory_order_release); }
void Log::SetErrorCallback(Callback callback) { aCallbacks[kLevelError].store(callback, std::memory_order_release); }
void Log::SetDebugMessageCallback(Callback callback) { aDebugCallbacks[kLevelMessage].store(callback); }
void Log::SetDebugWarningCallback(Callback callback) { aDebugCallbacks[kLevelWarning].store(callback); }
void Log::SetDebugErrorCallback(Callback callback) { aDebugCallbacks[kLevelError].store(callback); }

void Log::Message(int category, const char* text) { Emit(kLevelMessage, category, text); }
void Log::Warning(int category, const char* text) { Emit(kLevelWarning, category, text); }
void Log::Error(int category, const char* text) { Emit(kLevelError, category, text); }

// Variable arguments can be handed on only as a va_list, so each function needs its own va_start
// and va_end around the shared EmitFormatted.
#define QUARRION_LOG_FORMATTED(function, level)                  \
    void Log::function(int category, const char* format, ...)    \
    {                                                            \
        va_list arguments;                                       \
        va_start(arguments, format);                             \
        EmitFormatted(level, category, format, arguments);       \
        va_end(arguments);                                       \
    }

QUARRION_LOG_FORMATTED(MessageF, kLevelMessage)
QUARRION_LOG_FORMATTED(WarningF, kLevelWarning)
QUARRION_LOG_FORMATTED(ErrorF, kLevelError)
QUARRION_LOG_FORMATTED(DebugMessageF, kLevelMessage)
QUARRION_LOG_FORMATTED(DebugWarningF, kLevelWarning)
QUARRION_LOG_FORMATTED(DebugErrorF, kLevelError)

#undef QUARRION_LOG_FORMATTED

} // namespace Quarrion::EngineCore
