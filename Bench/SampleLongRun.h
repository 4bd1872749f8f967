#pragma once

// The sample game run in this process, headless, as the player runs it: the engine
// behind its C interface on a hidden window of the player's shell, the start-up pack
// launching the sample. Counts what the engine holds after any number of the sample's
// frames: the long-run program in Bench/ and its short form among the tests share it.
#include "ClientCore/Engine/ClientEngine.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Scripting/AIStack.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "Platform/EventLoop.h"
#include "Platform/Window.h"
#include "Shell/ClientEngineAccess.h"
#include "Shell/KVXClient.h"
#include "Shell/ShellWindow.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace Quarrion::Bench
{

// What the engine holds at one frame of the sample, each after a full Lua collection.
struct SampleRunCounts
{
    uint64_t iFrame = 0;
    // The engine's live allocations and their bytes.
    uint32_t iLiveAllocations = 0;
    uint32_t iLiveBytes = 0;
    // The Lua state's memory, in kilobytes.
    int iLuaKilobytes = 0;
    // The process's resident size.
    uint64_t iResidentBytes = 0;
};

class SampleRun
{
public:
    SampleRun() = default;
    ~SampleRun() { Stop(); }
    SampleRun(const SampleRun&) = delete;
    SampleRun& operator=(const SampleRun&) = delete;

    // Starts the engine on a hidden 320 x 240 window with the start-up pack and the
    // sample in the resources folder. Without a display the window is drawn offscreen,
    // and sound goes to OpenAL Soft's silent driver unless one is named.
    bool Start(const std::string& resources)
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("ALSOFT_DRIVERS", "null", 0);
        FirstFrameSeen() = false;
        SampleMessages().clear();
        if (!KVXClient_Init(""))
            return false;
        bStarted = true;
        KVXClient_SetLogCallbacks(&SampleRun::OnMessage, nullptr, nullptr);
        pWindow = Shell::CreatePlayerWindow(320, 240, "Sample long run", false, false);
        if (!pWindow)
            return false;
        KVXClient_SetFullscreen(false);
        KVXClient_SetClientType(KVXClient_ClientTypePlayer);
        const std::string startup = "file://" + resources + "/KVXStartup.zqk";
        const std::string sample = "file://" + resources + "/Sample.zqk";
        KVXClient_LoadPack(startup.c_str(), sample.c_str(), nullptr);
        return true;
    }

    // Runs engine frames until the sample has run frame frames (its first frame logs
    // a line); false when the engine stopped first, or the sample never began within
    // a few thousand frames. A frame that draws nothing (while a pack loads) still
    // counts once the sample has begun.
    bool RunUntil(uint64_t frame)
    {
        constexpr uint64_t kMostFramesBeforeTheSample = 5000;
        uint64_t waited = 0;
        while (iFrame < frame)
            if (!RunOneFrame() || (iFrame == 0 && ++waited > kMostFramesBeforeTheSample))
                return false;
        return true;
    }

    // Runs one engine frame; false when the engine had stopped or the process was asked
    // to quit (SIGTERM, SIGINT), which the window system turns into an event.
    bool RunOneFrame()
    {
        if (pWindow)
            Platform::EventLoop::DispatchPendingEvents(pWindow, &SampleRun::OnWindowEvent, &bQuitAsked);
        if (!bStarted || bQuitAsked || KVXClient_Stopped())
            return false;
        KVXClient_RunOneFrame();
        if (FirstFrameSeen())
            ++iFrame;
        return true;
    }
    // The sample's frames run so far.
    uint64_t GetFrame() const { return iFrame; }

    // The texts of the sample's log messages ("Sample: ..."), in order.
    static std::vector<std::string>& SampleMessages()
    {
        static std::vector<std::string> messages;
        return messages;
    }

    SampleRunCounts Count() const
    {
        SampleRunCounts counts;
        counts.iFrame = iFrame;
        ClientCore::ClientEngine* engine = Shell::GetClientEngine();
        EngineCore::Game* game = engine ? engine->GetGame() : nullptr;
        if (game && game->GetAIStack())
        {
            game->GetAIStack()->CallGC(true);
            counts.iLuaKilobytes = game->GetAIStack()->GetGCCount();
        }
        counts.iLiveAllocations = EngineCore::Memory::GetAllocCount();
        counts.iLiveBytes = EngineCore::Memory::GetAllocSize();
        counts.iResidentBytes = ResidentBytes();
        return counts;
    }

    void Stop()
    {
        if (!bStarted)
            return;
        KVXClient_Shutdown();
        KVXClient_SetLogCallbacks(nullptr, nullptr, nullptr);
        if (pWindow)
            Platform::Window::Destroy(pWindow);
        pWindow = nullptr;
        bStarted = false;
    }

    // The process's resident size, from /proc/self/statm.
    static uint64_t ResidentBytes()
    {
        std::ifstream statm("/proc/self/statm");
        uint64_t pages = 0;
        uint64_t resident = 0;
        statm >> pages >> resident;
        return resident * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    }

private:
    // The log callback has no user data: the one flag lives here.
    static bool& FirstFrameSeen()
    {
        static bool seen = false;
        return seen;
    }
    static void OnWindowEvent(Platform::Window*, const Platform::WindowEvent& event, void* quitAsked)
    {
        if (event.eKind == Platform::WindowEventKind::kClose)
            *static_cast<bool*>(quitAsked) = true;
    }
    static void OnMessage(int, const char* text)
    {
        if (std::strncmp(text, "Sample: first frame", 19) == 0)
            FirstFrameSeen() = true;
        if (std::strncmp(text, "Sample: ", 8) == 0)
            SampleMessages().push_back(text);
    }

    bool bStarted = false;
    bool bQuitAsked = false;
    Platform::Window* pWindow = nullptr;
    uint64_t iFrame = 0;
};

} // namespace Quarrion::Bench
