#pragma once

#include "EngineCore/LowLevel/Core/String.h"

#include <cstdio>

namespace Quarrion::ClientCore
{

// The log settings and the log file the engine's log writes to: the path, whether the
// log is kept at all, and the open file (owned; closed by CloseLog and the destructor).
class ToolsOptions
{
public:
    ToolsOptions() = default;
    ~ToolsOptions() { CloseLog(); }
    ToolsOptions(const ToolsOptions&) = delete;
    ToolsOptions& operator=(const ToolsOptions&) = delete;

    // With show-log on and a path: closes an open log, opens path from scratch and
    // makes it the log's output file (none when it cannot be opened). Otherwise nothing.
    void OpenLog(const EngineCore::String& path);
    // Unsets the log's output file and closes the file, when one is open.
    void CloseLog();
    bool IsLogOpen() const { return pLogFile != nullptr; }

    EngineCore::String sLogPath;
    bool bShowLog = false;

private:
    FILE* pLogFile = nullptr;
};

} // namespace Quarrion::ClientCore
