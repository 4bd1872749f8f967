/*
 * Switches the engine's log output to a file and back.
 */
#include "ClientCore/Engine/ToolsOptions.h"

#include "EngineCore/LowLevel/Core/Log.h"

namespace Quarrion::ClientCore
{

using EngineCore::Log;

void ToolsOptions::OpenLog(const EngineCore::String& path)
{
    if (!bShowLog || path.IsEmpty())
        return;
    CloseLog();
    pLogFile = std::fopen(path.GetBuffer(), "w");
    Log::SetOutputFile(pLogFile);
}

void ToolsOptions::CloseLog()
{
    if (!pLogFile)
        return;
    // Detached before the close, so the log does not keep a pointer to a closed file.
    Log::SetOutputFile(nullptr);
    std::fclose(pLogFile);
    pLogFile = nullptr;
}

} // namespace Quarrion::ClientCore
