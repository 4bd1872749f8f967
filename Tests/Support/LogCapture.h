/*
 * Routes the engine's warnings and errors into two static lists under one mutex, and hands tests
 * copies of them. The callbacks are static functions with no object to reach, so every instance
 * shares the lists: constructing a second one empties what the first gathered, and destroying
 * either stops collection for both.
 */
#pragma once

// Collects what the engine logs while a test runs: the warning and error callbacks are
// installed for the life of the object and removed afterwards.
#include "EngineCore/LowLevel/Core/Log.h"

#include <mutex>
#include <string>
#include <vector>

namespace Quarrion::Tests
{

class LogCapture
{
public:
    struct Entry
    {
        int iCategory;
        std::string sText;
    };

    LogCapture()
    {
        std::lock_guard<std::mutex> lock(GetMutex());
        // Emptied before the callbacks go in, since entries outlive the object that gathered them.
        GetWarnings().clear();
        GetErrors().clear();
        EngineCore::Log::SetWarningCallback(&OnWarning);
        EngineCore::Log::SetErrorCallback(&OnError);
    }
    ~LogCapture()
    {
        // Sets null rather than putting back whatever callback was installed before.
        EngineCore::Log::SetWarningCallback(nullptr);
        EngineCore::Log::SetErrorCallback(nullptr);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<Entry> Warnings() const
    {
        std::lock_guard<std::mutex> lock(GetMutex());
        // The copy is made before the lock is released, so callers can walk it while other threads
        // log.
        return GetWarnings();
    }
    std::vector<Entry> Errors() const
    {
        std::lock_guard<std::mutex> lock(GetMutex());
        return GetErrors();
    }

private:
    static std::mutex& GetMutex()
    {
        static std::mutex mutex;
        return mutex;
    }
    static std::vector<Entry>& GetWarnings()
    {
        static std::vector<Entry> entries;
        return entries;
    }
    static std::vector<Entry>& GetErrors()
    {
        static std::vector<Entry> entries;
        return entries;
    }
    static void OnWarning(int category, const char* text)
    {
        std::lock_guard<std::mutex> lock(GetMutex());
        // The entry owns a copy of the text, so it doesn't depend on the caller's buffer
        // afterwards.
        GetWarnings().push_back({category, text});
    }
    static void OnError(int category, const char* text)
    {
        std::lock_guard<std::mutex> lock(GetMutex());
        GetErrors().push_back({category, text});
    }
};

} // namespace Quarrion::Tests
