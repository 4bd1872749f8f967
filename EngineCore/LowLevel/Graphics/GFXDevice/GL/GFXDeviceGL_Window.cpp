#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "Platform/Display.h"
#include "Platform/GLContext.h"
#include "Platform/Window.h"

#include <algorithm>
#include <vector>

namespace Quarrion::EngineCore
{

namespace
{

// The windowed state to return to, saved when switching to full screen.
Platform::DisplayMode oBeforeSwitchMode;
bool bBeforeSwitchModeSaved = false;
uint16_t iBeforeSwitchWidth = 0;
uint16_t iBeforeSwitchHeight = 0;

// A GL context on the window with the best pixel format for the multisample wish:
// 4 samples, then 2, then none. multisampled tells whether a multisampled format was
// taken.
Platform::GLContext* ChooseBestPixelFormat(Platform::Window* window, uint8_t samples, bool, bool& multisampled)
{
    multisampled = false;
    Platform::GLContext* context = nullptr;
    if (samples == 4)
        context = Platform::GLContext::Create(window, 4, nullptr);
    if (!context && (samples == 4 || samples == 2))
        context = Platform::GLContext::Create(window, 2, nullptr);
    if (context)
    {
        multisampled = true;
        return context;
    }
    return Platform::GLContext::Create(window, 0, nullptr);
}

// Clears the colour buffer to opaque black and presents it.
void ClearToBlack(GFXDeviceContext* context)
{
    glDriver.glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glDriver.glClear(GL_COLOR_BUFFER_BIT);
    context->Swap();
}

// The modes of the main display usable with GL: the current colour depth only, one
// entry per size with its best refresh rate, smallest area first. Modes without a
// size (the offscreen driver's) are no usable modes.
std::vector<Platform::DisplayMode> AvailableModesUsefulForOpenGL(Platform::Display& display)
{
    std::vector<Platform::DisplayMode> available;
    std::vector<Platform::DisplayMode> kept;
    Platform::DisplayMode current;
    if (!display.GetModes(available))
        return kept;
    const int currentBits = display.GetCurrentMode(current) ? current.iBitsPerPixel : 0;
    for (const Platform::DisplayMode& mode : available)
    {
        if (mode.iBitsPerPixel != currentBits || mode.iWidth <= 0 || mode.iHeight <= 0)
            continue;
        bool decided = false;
        for (Platform::DisplayMode& other : kept)
        {
            if (other.iWidth != mode.iWidth || other.iHeight != mode.iHeight)
                continue;
            if (other.iRefreshRate < mode.iRefreshRate)
            {
                other = mode;
                decided = true;
                break;
            }
            if (other.iRefreshRate > mode.iRefreshRate)
            {
                decided = true;
                break;
            }
        }
        if (!decided)
            kept.push_back(mode);
    }
    std::stable_sort(kept.begin(), kept.end(), [](const Platform::DisplayMode& a, const Platform::DisplayMode& b) {
        const long areaA = static_cast<long>(a.iWidth) * a.iHeight;
        const long areaB = static_cast<long>(b.iWidth) * b.iHeight;
        if (areaA != areaB)
            return areaA < areaB;
        if (a.iBitsPerPixel != b.iBitsPerPixel)
            return a.iBitsPerPixel < b.iBitsPerPixel;
        return a.iRefreshRate < b.iRefreshRate;
    });
    return kept;
}
} // namespace

bool GFXDevice::DetectCurrentDisplayMode(DisplayMode& mode) const
{
    Platform::DisplayMode current;
    if (!Platform::Display::GetMain().GetCurrentMode(current) || current.iWidth <= 0 || current.iHeight <= 0)
        return false;
    mode.iWidth = static_cast<uint16_t>(current.iWidth);
    mode.iHeight = static_cast<uint16_t>(current.iHeight);
    return true;
}

bool GFXDevice::DetectValidDisplayModes(Array<DisplayMode>& modes) const
{
    modes.RemoveAll(false);
    for (const Platform::DisplayMode& mode : AvailableModesUsefulForOpenGL(Platform::Display::GetMain()))
    {
        const DisplayMode entry{static_cast<uint16_t>(mode.iWidth), static_cast<uint16_t>(mode.iHeight)};
        bool present = false;
        for (uint32_t i = 0; i < modes.GetCount() && !present; ++i)
            present = modes[i].iWidth == entry.iWidth && modes[i].iHeight == entry.iHeight;
        if (!present)
            modes.Add(entry);
    }
    return modes.GetCount() > 0;
}

GFXRenderTarget* GFXDevice::CreateWindowRenderTarget_GL(uint16_t x, uint16_t y, uint16_t width, uint16_t height,
                                                        bool fullScreen, bool windowTargetFlag, uint8_t samples,
                                                        void* window, bool)
{
    auto* target = new (kMemoryCategoryDefault, __FILE__, __LINE__) GFXRenderTarget();
    if (!target)
        return nullptr;
    auto* context = new GFXDeviceContext();
    context->SetDevice(this);
    context->SetSize(width, height);
    target->SetContext(context);
    GFXDeviceContext::eDeviceDriver = kDriverGL;
    target->SetPosition(x, y);
    target->SetFullScreen(fullScreen);
    target->SetWindowTargetFlag(windowTargetFlag);
    auto* platformWindow = static_cast<Platform::Window*>(window);
    target->SetWindow(platformWindow);
    if (platformWindow)
    {
        Platform::GLContext* glContext =
            ChooseBestPixelFormat(platformWindow, samples, false, oInputDatas.bMultisampledWindow);
        if (!glContext)
        {
            Log::Error(kLogCategoryRendering, "Could not find valid window pixel format");
            target->Release();
            return nullptr;
        }
        // One GL context serves the window and full screen: SDL shows the same window
        // full screen instead of attaching a second context to the display.
        context->SetGLContexts(glContext, glContext);
        if (!Platform::GLContext::MakeCurrent(glContext))
        {
            target->Release();
            return nullptr;
        }
        GFXDeviceDriverGL_InitCore(true);
        GFXDeviceDriverGL_InitExtensions(true);
        if (!GFXDeviceContext::SetCurrent(context))
        {
            target->Release();
            return nullptr;
        }
        Platform::GLContext::SetSwapInterval(1);
        Log::Message(kLogCategoryRendering, "GL context multi-threading enabled : No");
        ClearToBlack(context);
    }
    Log::Message(kLogCategoryRendering, kLogSeparator);
    Log::MessageF(kLogCategoryRendering, "Created window render target : %dx%d", width, height);
    return target;
}

bool GFXDevice::SwitchToFullScreen_GL(uint16_t width, uint16_t height)
{
    GFXRenderTarget* target = oInternalDatas.pDefaultRenderTarget;
    if (!target || !target->GetWindow() || !target->GetContext())
        return false;
    if (target->IsFullScreen())
        return true;
    Platform::Display& display = Platform::Display::GetMain();
    Platform::DisplayMode current;
    const bool haveCurrent = display.GetCurrentMode(current);
    if (width == 0 || height == 0)
    {
        if (!haveCurrent)
            return false;
        width = static_cast<uint16_t>(current.iWidth);
        height = static_cast<uint16_t>(current.iHeight);
    }
    Platform::DisplayMode mode;
    if (!display.GetClosestMode(width, height, 32, mode))
        return false;
    if (glDriver.glFinish)
        glDriver.glFinish();
    if (!display.EnterFullScreen(target->GetWindow(), mode))
        return false;
    oBeforeSwitchMode = current;
    bBeforeSwitchModeSaved = true;
    iBeforeSwitchWidth = target->GetWidth();
    iBeforeSwitchHeight = target->GetHeight();
    GFXDeviceContext* context = target->GetContext();
    context->UseFullScreenContext(true);
    Platform::GLContext::MakeCurrent(context->GetGLContext());
    target->SetFullScreen(true);
    // The drawing takes the size the window has now, which the switch may have made
    // other than the one asked (the display's mode, or the display's whole size where
    // the window was placed over it by hand).
    Platform::Window* window = target->GetWindow();
    if (window->IsFullScreen() && window->GetWidth() > 0 && window->GetHeight() > 0)
    {
        width = static_cast<uint16_t>(window->GetWidth());
        height = static_cast<uint16_t>(window->GetHeight());
    }
    target->Resize(width, height);
    ClearToBlack(context);
    return true;
}

void GFXDevice::FollowFullScreenWindow_GL()
{
    // Only the main target, once its frame is shown: the next frame is drawn at the
    // window's size, never a frame half at each.
    GFXRenderTarget* target = oInternalDatas.pDefaultRenderTarget;
    if (target && target->IsFullScreen() && target->GetContext() == GFXDeviceContext::GetCurrent())
        target->FollowFullScreenWindow();
}

bool GFXDevice::SwitchToWindowed_GL()
{
    GFXRenderTarget* target = oInternalDatas.pDefaultRenderTarget;
    if (!target || !target->GetWindow() || !target->GetContext())
        return false;
    if (!target->IsFullScreen() || !bBeforeSwitchModeSaved)
        return true;
    if (glDriver.glFinish)
        glDriver.glFinish();
    GFXDeviceContext* context = target->GetContext();
    context->UseFullScreenContext(false);
    Platform::GLContext::MakeCurrent(context->GetGLContext());
    Platform::Display::GetMain().LeaveFullScreen(target->GetWindow());
    target->SetFullScreen(false);
    target->Resize(iBeforeSwitchWidth, iBeforeSwitchHeight);
    ClearToBlack(context);
    return true;
}

} // namespace Quarrion::EngineCore
