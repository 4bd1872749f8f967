#pragma once

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/KernelTrace.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "Support/GFXDeviceFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{

// Records, in one stream and in order, what the engine's services report through
// KernelTrace and what is logged ("message: ...", "warning: ...", "error: ...").
// With throwOn set, the trace or log callback throws when that event is reported.
class KernelEventRecorder
{
public:
    struct Event
    {
        std::string sName;
        const void* pSubject;
        // The kernel's current game when the event happened.
        const void* pCurrentGame;
        int iLogCategory;
        // The graphics device's current render target when the event happened.
        const void* pRenderTarget = nullptr;
    };

    void Install()
    {
        pActive = this;
        KernelTrace::SetCallback(&OnTrace, this);
        Log::SetMessageCallback([](int category, const char* text) { pActive->AddLog("message: ", category, text); });
        Log::SetWarningCallback([](int category, const char* text) { pActive->AddLog("warning: ", category, text); });
        Log::SetErrorCallback([](int category, const char* text) { pActive->AddLog("error: ", category, text); });
    }
    void Uninstall()
    {
        KernelTrace::SetCallback(nullptr, nullptr);
        Log::SetMessageCallback(nullptr);
        Log::SetWarningCallback(nullptr);
        Log::SetErrorCallback(nullptr);
        pActive = nullptr;
    }

    void Clear() { aEvents.clear(); }
    // The names of the recorded events, optionally only those that start with prefix.
    std::vector<std::string> Names(const char* prefix = "") const
    {
        std::vector<std::string> names;
        std::lock_guard<std::mutex> guard(oLock);
        for (const Event& event : aEvents)
            if (event.sName.compare(0, std::strlen(prefix), prefix) == 0)
                names.push_back(event.sName);
        return names;
    }
    // The trace events only, without the log lines.
    std::vector<std::string> TraceNames() const
    {
        std::vector<std::string> names;
        for (const Event& event : aEvents)
            if (event.iLogCategory < 0)
                names.push_back(event.sName);
        return names;
    }
    std::vector<Event> Find(const std::string& name) const
    {
        std::vector<Event> found;
        for (const Event& event : aEvents)
            if (event.sName == name)
                found.push_back(event);
        return found;
    }

    std::vector<Event> aEvents;
    const char* pThrowOn = nullptr;
    // Called after each trace event is recorded: a test's stand-in for what the engine
    // would do at that point (a script run by a deactivation, say).
    std::function<void(const char* event, const void* subject)> oOnEvent;

private:
    static void OnTrace(const char* event, const void* subject, void* userData)
    {
        auto* self = static_cast<KernelEventRecorder*>(userData);
        GFXRenderTarget* target = nullptr;
        if (GFXDevice* device = Kernel::GetInstance()->GetGFXDevice())
            device->GetRenderTarget(&target);
        self->aEvents.push_back({event, subject, Kernel::GetInstance()->GetCurrentGame(), -1, target});
        if (self->pThrowOn && std::strcmp(self->pThrowOn, event) == 0)
            throw std::runtime_error("drawing failed");
        if (self->oOnEvent)
            self->oOnEvent(event, subject);
    }
    void AddLog(const char* level, int category, const char* text)
    {
        std::string name = std::string(level) + text;
        {
            // Worker threads log too (network connections): Names may be read meanwhile.
            std::lock_guard<std::mutex> guard(oLock);
            aEvents.push_back({name, nullptr, nullptr, category});
        }
        if (pThrowOn && name == pThrowOn)
            throw std::runtime_error("step failed");
    }

    static inline KernelEventRecorder* pActive = nullptr;
    mutable std::mutex oLock;
};

// Installs a recorder around each test and leaves the kernel shut down.
class KernelFixture : public testing::Test
{
protected:
    void SetUp() override { oRecorder.Install(); }
    void TearDown() override
    {
        oRecorder.pThrowOn = nullptr;
        oRecorder.oOnEvent = nullptr;
        Kernel::GetInstance()->Shutdown();
        oRecorder.Uninstall();
    }

    // Brings the started kernel's graphics device up on a 640 x 480 window, as a host
    // does once it has one: the main renderer and its managers then exist.
    bool StartDevice()
    {
        return Quarrion::Tests::OpenTestDevice(*oKernel.GetGFXDevice(), 640, 480);
    }

    Kernel& oKernel = *Kernel::GetInstance();
    KernelEventRecorder oRecorder;
};

} // namespace Quarrion::EngineCore::Tests
