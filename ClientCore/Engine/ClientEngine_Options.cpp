// Applying the options manager's settings to the devices and services.
#include "ClientCore/Engine/ClientEngine.h"

#include "ClientCore/Cache/CacheManager.h"
#include "ClientCore/Engine/OptionsManager.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Rendering/RendererShadowManager.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Input/INPDevice.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"

namespace Quarrion::ClientCore
{

using EngineCore::GFXDevice;
using EngineCore::GFXRenderTarget;
using EngineCore::INPDevice;

// Maps a rotation index to degrees through the table: 0 gives 0, 1 gives -90, 2 gives 180 and 3
// gives 90. Any other index returns false and leaves degrees untouched, so the caller must test
// the result before using it.
bool ClientEngine::GetRotationDegrees(int32_t rotation, int16_t& degrees)
{
    static constexpr int16_t kDegrees[] = {0, -90, 180, 90};
    if (rotation < 0 || rotation > 3)
        return false;
    degrees = kDegrees[rotation];
    return true;
}

// Guards the switching and rotation methods below. True means the kernel, an initialized graphics
// device and the options manager all exist, which is why SwitchToFullScreen, SwitchToWindowed and
// ApplyViewportRotation dereference them unchecked. Call those only after this returned true.
bool ClientEngine::IsDeviceUp() const
{
    GFXDevice* device = pKernel ? pKernel->GetGFXDevice() : nullptr;
    return device && device->IsInitialized() && pOptionsManager;
}

void ClientEngine::SwitchToFullScreen()
{
    pKernel->GetGFXDevice()->SwitchToFullScreen(pOptionsManager->GetFullWidth(), pOptionsManager->GetFullHeight());
    // The input device is optional, unlike the graphics device, so its absence only skips this
    // step.
    if (INPDevice* input = pKernel->GetINPDevice())
    {
        input->SetWindowRect(0, 0, 0, 0);
        input->SetFocus(true);
    }
}

void ClientEngine::SwitchToWindowed()
{
    GFXDevice* device = pKernel->GetGFXDevice();
    device->SwitchToWindowed();
    // The rectangle is kept as edges but passed as a corner plus a size: left 10 and right 650
    // give a width of 640.
    if (INPDevice* input = pKernel->GetINPDevice())
        input->SetWindowRect(static_cast<uint16_t>(iInputLeft), static_cast<uint16_t>(iInputTop),
                             static_cast<uint16_t>(iInputRight - iInputLeft),
                             static_cast<uint16_t>(iInputBottom - iInputTop));
    GFXRenderTarget* target = nullptr;
    // Both the call's result and the pointer are tested, as target stays null when the device has
    // none to give.
    if (device->GetRenderTarget(&target) && target)
    {
        target->Reposition(static_cast<uint16_t>(pOptionsManager->GetPosX()),
                           static_cast<uint16_t>(pOptionsManager->GetPosY()));
        target->Resize(pOptionsManager->GetWidth(), pOptionsManager->GetHeight());
    }
}

void ClientEngine::ApplyViewportRotation(int32_t rotation)
{
    int16_t degrees = 0;
    if (!GetRotationDegrees(rotation, degrees))
        return;
    pKernel->GetGFXDevice()->SetViewportRotation(degrees);
    if (INPDevice* input = pKernel->GetINPDevice())
        input->SetViewportRotation(degrees);
}

// Without a working device the state is only recorded in the options manager; ApplyGraphicsOptions
// later compares it with the device's state and switches if they differ.
void ClientEngine::SetFullScreenState(bool fullScreen)
{
    if (!IsDeviceUp())
    {
        if (pOptionsManager)
            pOptionsManager->SetFullScreenState(fullScreen);
        return;
    }
    bool before = pOptionsManager->GetFullScreenState();
    pOptionsManager->SetFullScreenState(fullScreen);
    // Read back rather than taken from the argument, so the device follows the state the options
    // manager really holds, even if it did not take the request.
    bool after = pOptionsManager->GetFullScreenState();
    if (after == before)
        return;
    if (after)
        SwitchToFullScreen();
    else
        SwitchToWindowed();
}

void ClientEngine::ChangeFullScreenState()
{
    if (!IsDeviceUp())
        return;
    // The toggle starts from the device's actual state, not the recorded option, so it still flips
    // what is on screen when the two disagree.
    bool deviceState = pKernel->GetGFXDevice()->GetFullScreenState();
    pOptionsManager->SetFullScreenState(!deviceState);
    bool wanted = pOptionsManager->GetFullScreenState();
    if (wanted == deviceState)
        return;
    if (wanted)
        SwitchToFullScreen();
    else
        SwitchToWindowed();
}

void ClientEngine::SetViewportRotation(int32_t rotation)
{
    if (!IsDeviceUp())
    {
        if (pOptionsManager)
            pOptionsManager->SetViewportRotation(rotation);
        return;
    }
    int32_t before = pOptionsManager->GetViewportRotation();
    pOptionsManager->SetViewportRotation(rotation);
    // An unchanged rotation does not touch the devices. A changed one goes to both graphics and
    // input through ApplyViewportRotation, which ignores values outside 0 to 3.
    if (rotation != before)
        ApplyViewportRotation(rotation);
}

void ClientEngine::ApplyGraphicsOptions()
{
    if (!IsDeviceUp())
        return;
    GFXDevice* device = pKernel->GetGFXDevice();
    bool fullScreen = pOptionsManager->GetFullScreenState();
    // Loading state 1 forces the switch even when the device already matches the option, so size,
    // position and rotation are all applied in that state. Otherwise only a difference leads to a
    // switch.
    if (iLoadingState == 1 || fullScreen != device->GetFullScreenState())
    {
        if (fullScreen)
            SwitchToFullScreen();
        else
            SwitchToWindowed();
        ApplyViewportRotation(pOptionsManager->GetViewportRotation());
    }
    if (EngineCore::Renderer* renderer = pKernel->GetMainRenderer())
        if (EngineCore::RendererShadowManager* shadows = renderer->GetShadowManager())
            shadows->SetEnabled(pOptionsManager->GetAppShadowLevel() == GraphicOptions::kShadowApplication);
}

void ClientEngine::ApplyAudioOptions()
{
    EngineCore::SNDDevice* sound = pKernel ? pKernel->GetSNDDevice() : nullptr;
    if (!sound || !pOptionsManager)
        return;
    int32_t soundLevel = pOptionsManager->GetSoundLevel();
    int32_t musicLevel = pOptionsManager->GetMusicLevel();
    // With both levels at zero or below, muting the master is enough, and the separate sound and
    // music volumes keep their last values.
    if (soundLevel < 1 && musicLevel < 1)
    {
        sound->SetMasterVolume(0.0f);
        return;
    }
    // Undoes an earlier mute. Levels are percentages: 75 becomes 0.75, and a negative level counts
    // as 0, so sound -1 with music 50 gives 0 and 0.5.
    sound->SetMasterVolume(1.0f);
    sound->SetSoundsVolume(soundLevel >= 0 ? static_cast<float>(soundLevel) * 0.01f : 0.0f);
    sound->SetMusicsVolume(musicLevel >= 0 ? static_cast<float>(musicLevel) * 0.01f : 0.0f);
}

void ClientEngine::ApplyCacheOptions()
{
    if (!pOptionsManager)
        return;
    if (pCacheManager)
    {
        pCacheManager->SetClearCacheOnQuit(pOptionsManager->GetEmptyCacheOnQuit());
        // The download channel value serves twice: any nonzero value turns validation on here, and
        // the number itself becomes the connection slot count below.
        pCacheManager->UseW3CValidation(pOptionsManager->GetDownloadChannel() != 0);
    }
    if (HTTPConnectionManager* http = pNetworkManager ? pNetworkManager->GetHTTPConnectionManager() : nullptr)
        http->SetConnectionSlots(static_cast<int16_t>(pOptionsManager->GetDownloadChannel()));
}

} // namespace Quarrion::ClientCore
