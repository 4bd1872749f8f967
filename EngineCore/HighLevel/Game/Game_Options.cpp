// Game options: the table of 32 numeric options, what applying each does to the
// graphics device, the renderer, the input and the sound device, and the options
// block of the game file.

#include "EngineCore/HighLevel/Game/Game.h"

#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Rendering/RendererOcclusionManager.h"
#include "EngineCore/HighLevel/Rendering/RendererShadowManager.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Input/INPDevice.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"

#include <algorithm>

namespace Quarrion::EngineCore
{

namespace
{

// The values a new game starts with, applied in this order.
constexpr struct
{
    // Index into aOptions, below kOptionCount, since SetOption ignores a larger one.
    uint32_t iCode;
    // Raw value whose meaning depends on the code: a level, a count, a size or a 0/1 switch.
    uint32_t iValue;
} kDefaultOptions[] = {
    {Game::kOptionTexturesQuality, 1},
    {Game::kOptionSwapInterval, 0},
    {Game::kOptionTerrainsQuality, 0},
    {Game::kOptionNetworkStreams, 1},
    {Game::kOptionShadersQuality, 2},
    {Game::kOptionViewportRotation, 0},
    {Game::kOptionAutomaticVirtualKeyboard, 0},
    {Game::kOptionDynamicShadowsBufferCount, 4},
    {Game::kOptionDynamicShadowsBufferSize, 1024},
    {Game::kOptionDynamicShadowsScreenSpaceBlur, 1},
    {Game::kOptionDynamicShadowsPCFSampleCount, 0},
    {Game::kOptionDynamicShadowsConstantSampling, 0},
    {Game::kOptionHardwareOcclusion, 1},
};

// The options the game file stores, in the order of its options block.
constexpr uint32_t kStoredOptions[] = {
    Game::kOptionTexturesQuality,
    Game::kOptionSwapInterval,
    Game::kOptionTerrainsQuality,
    Game::kOptionNetworkStreams,
    Game::kOptionShadersQuality,
    Game::kOptionViewportRotation,
    Game::kOptionAutomaticVirtualKeyboard,
    Game::kOptionDynamicShadowsBufferCount,
    Game::kOptionDynamicShadowsBufferSize,
    Game::kOptionDynamicShadowsScreenSpaceBlur,
    Game::kOptionDynamicShadowsPCFSampleCount,
    Game::kOptionDynamicShadowsConstantSampling,
    Game::kOptionHardwareOcclusion,
};

// Shadow presets 1 to 5 of kOptionDynamicShadowsQuality.
constexpr struct
{
    // These three fields go straight to the shadow manager, without the checks ApplyOption makes,
    // so each preset must itself hold a cascade count from 1 to 4 and a sample count of 0, 4 or 8.
    uint16_t iCascadeCount;
    bool bSoftShadows;
    uint16_t iPCFSampleCount;
} kShadowPresets[] = {
    {3, false, 0}, {3, true, 0}, {4, true, 0}, {4, true, 4}, {4, true, 8},
};
// Shared by the five presets. It must be a power of two from 128 to 4096, the range ApplyOption
// accepts for the buffer size, because a preset sets it without that test.
constexpr uint16_t kShadowPresetMapSize = 1024;

// Gives null while there is no main renderer, so callers test the result before use.
RendererShadowManager* GetShadowManager()
{
    Renderer* renderer = Kernel::GetInstance()->GetMainRenderer();
    return renderer ? renderer->GetShadowManager() : nullptr;
}

RendererOcclusionManager* GetOcclusionManager()
{
    Renderer* renderer = Kernel::GetInstance()->GetMainRenderer();
    return renderer ? renderer->GetOcclusionManager() : nullptr;
}
} // namespace

// Goes through SetOption with apply set, so a listening host is told of each default as well.
// Options absent from kDefaultOptions keep the value they have.
void Game::ApplyDefaultOptions()
{
    for (const auto& option : kDefaultOptions)
        SetOption(option.iCode, option.iValue, true);
}

// Stores the value, then tells the host, then applies it to the engine. With apply false only the
// table changes, and neither the host nor a device hears of it.
void Game::SetOption(uint32_t code, uint32_t value, bool apply)
{
    // Scripts pass any number: the table stops at code 31.
    if (code >= kOptionCount)
    {
        Log::WarningF(kLogCategoryNone, "Unknown option %u : ignored", code);
        return;
    }
    // Stored before any range check, as those are in ApplyOption: a buffer count of 7 is logged
    // and not applied, yet stays in the table and is what SaveOptionsData writes.
    aOptions[code] = value;
    if (!apply)
        return;
    if (oOptionCallback.pFunction)
        oOptionCallback.pFunction(this, code, value, oOptionCallback.pUserData);
    ApplyOption(code, value);
}

// Pushes one value to the subsystem it concerns. A missing device or manager, or a value outside
// the option's range, leaves the engine as it is; just some of the cases log a warning.
void Game::ApplyOption(uint32_t code, uint32_t value)
{
    Kernel* kernel = Kernel::GetInstance();
    GFXDevice* device = kernel->GetGFXDevice();
    switch (code)
    {
    case kOptionFullscreen:
        // A host that listens to the options switches the display itself.
        if (oOptionCallback.pFunction || !device)
            break;
        // The size comes from the table at the moment of the switch, so width and height must be
        // stored before fullscreen is turned on; changing them later does not resize the display
        // here.
        if (value == 0)
            device->SwitchToWindowed();
        else
            device->SwitchToFullScreen(static_cast<uint16_t>(aOptions[kOptionFullscreenWidth]),
                                       static_cast<uint16_t>(aOptions[kOptionFullscreenHeight]));
        break;
    case kOptionTexturesQuality:
        // The value is an exponent: 0 to 4 give 1, 2, 4, 8 and 16, capped by the device. With 3 on
        // a device limited to 4, min(4, 8) sets 4. The range test also keeps the shift below 32.
        if (value <= 4 && device)
            device->SetTextureAnisotropyLevel(
                std::min(static_cast<float>(device->GetCaps().iMaxTextureAnisotropy), static_cast<float>(1u << value)));
        break;
    case kOptionDynamicShadowsQuality:
        ApplyDynamicShadowsQuality(value);
        break;
    case kOptionSwapInterval:
        if (value <= 4 && device)
            device->SetSwapInterval(static_cast<int>(value));
        break;
    case kOptionShadersQuality:
        if (value <= 2 && device)
        {
            const GFXDevice::Caps& caps = device->GetCaps();
            // Level 1 asks for vertex programs and level 2 adds fragment programs, each if the
            // device has them. Below those levels programs are off only when a fixed pipeline
            // exists: level 0 on a device without one still turns both on.
            device->SetUseVertexPrograms(value >= 1 ? caps.bARBVertexProgram : !caps.bFixedFunction);
            device->SetUseFragmentPrograms(value >= 2 ? caps.bARBFragmentProgram : !caps.bFixedFunction);
        }
        break;
    case kOptionViewportRotation:
        if (value <= 3)
        {
            static constexpr int16_t kRotations[] = {0, -90, 180, 90};
            if (device)
                device->SetViewportRotation(kRotations[value]);
            // Input gets the same angle as the picture, so the two stay aligned; it is set even
            // when there is no graphics device.
            if (INPDevice* input = kernel->GetINPDevice())
                input->SetViewportRotation(kRotations[value]);
        }
        break;
    case kOptionDynamicShadowsBufferCount:
        if (value < 1 || value > 4)
            Log::Warning(kLogCategoryNone, "kOptionDynamicShadowsBufferCount : invalid parameter (use 1, 2, 3 or 4)");
        else if (RendererShadowManager* shadows = GetShadowManager())
        {
            // A count of 1 means a single shadow map, so cascading is switched off rather than run
            // with one cascade.
            shadows->EnableCascadedShadows(value > 1);
            shadows->SetShadowCascadeCount(static_cast<uint16_t>(value));
        }
        break;
    case kOptionDynamicShadowsBufferSize:
        // A power of two shares no bit with the number below it: 1024 & 1023 is 0 and passes,
        // while 1000 & 999 is 992 and is refused.
        if (value < 128 || value > 4096 || (value & (value - 1)) != 0)
            Log::Warning(kLogCategoryNone,
                         "kOptionDynamicShadowsBufferSize : invalid parameter (use 128, 256, 512, 1024, 2048 or 4096)");
        else if (RendererShadowManager* shadows = GetShadowManager())
            shadows->SetShadowMapSize(static_cast<uint16_t>(value));
        break;
    case kOptionDynamicShadowsScreenSpaceBlur:
        if (RendererShadowManager* shadows = GetShadowManager())
            shadows->EnableSoftShadows(value != 0);
        break;
    case kOptionDynamicShadowsPCFSampleCount:
        if (value != 0 && value != 4 && value != 8)
            Log::Warning(kLogCategoryNone, "kOptionDynamicShadowsPCFSampleCount : invalid parameter (use 0, 4 or 8)");
        else if (RendererShadowManager* shadows = GetShadowManager())
            shadows->SetShadowPCFSampleCount(static_cast<uint16_t>(value));
        break;
    case kOptionDynamicShadowsConstantSampling:
        if (RendererShadowManager* shadows = GetShadowManager())
            shadows->EnableFixedResolution(value != 0);
        break;
    case kOptionHardwareOcclusion:
        if (RendererOcclusionManager* occlusion = GetOcclusionManager())
            occlusion->SetEnabled(value != 0);
        break;
    case kOptionAudioMasterVolume:
        // The option is a percentage: 50 becomes 0.5. No upper limit is applied here.
        if (SNDDevice* sound = kernel->GetSNDDevice())
            sound->SetMasterVolume(static_cast<float>(value) * 0.01f);
        break;
    default:
        // Stored only.
        break;
    }
}

// Expands one quality level into the separate shadow options. Level 0 only disables shadows and
// leaves those options untouched; levels above 5 do nothing.
void Game::ApplyDynamicShadowsQuality(uint32_t value)
{
    if (value > 5)
        return;
    RendererShadowManager* shadows = GetShadowManager();
    if (value == 0)
    {
        if (shadows)
            shadows->SetEnabled(false);
        return;
    }
    // Level 0 has returned above, so the subtraction cannot wrap: level 4 reads entry 3, which is
    // 4 cascades, soft shadows and 4 samples.
    const auto& preset = kShadowPresets[value - 1];
    // The preset's values are stored as their own options, without telling the host.
    aOptions[kOptionDynamicShadowsBufferCount] = preset.iCascadeCount;
    aOptions[kOptionDynamicShadowsScreenSpaceBlur] = preset.bSoftShadows ? 1 : 0;
    aOptions[kOptionDynamicShadowsPCFSampleCount] = preset.iPCFSampleCount;
    aOptions[kOptionDynamicShadowsBufferSize] = kShadowPresetMapSize;
    // The table is filled before this test, so it matches the preset even when no renderer exists
    // yet.
    if (!shadows)
        return;
    // Needed after a level 0, since setting the separate shadow options does not enable the
    // manager again.
    shadows->SetEnabled(true);
    shadows->EnableCascadedShadows(true);
    shadows->SetShadowCascadeCount(preset.iCascadeCount);
    shadows->EnableSoftShadows(preset.bSoftShadows);
    shadows->SetShadowPCFSampleCount(preset.iPCFSampleCount);
    shadows->SetShadowMapSize(kShadowPresetMapSize);
}

// Writes the bare values, with no codes and no count, so a value's position is its only identity.
// A new option belongs at the end of kStoredOptions; inserting or reordering would make older
// files load into the wrong options. The shadow quality level is not stored, but the four options
// it sets are.
void Game::SaveOptionsData(File& file)
{
    if (!file.BeginWriteSection())
        return;
    for (uint32_t code : kStoredOptions)
        file << aOptions[code];
    file.EndWriteSection();
}

// An older file has no such block, so nothing is read and the current options stay.
void Game::LoadOptionsData(File& file, uint8_t version)
{
    if (version < kFirstOptionsDataVersion)
        return;
    // A section is recorded even when it is damaged, so it is always closed, which
    // puts the file at its end.
    if (file.BeginReadSection())
    {
        // A shorter section keeps the options it does not hold; nothing is read past
        // its end.
        uint32_t available = file.GetBytesLeftInSection() / sizeof(uint32_t);
        // A section of 40 bytes holds 10 values, so the last three of the 13 options are left
        // alone. In a longer one the extra values are skipped when the section ends.
        for (uint32_t i = 0; i < sizeof(kStoredOptions) / sizeof(kStoredOptions[0]) && i < available; ++i)
        {
            uint32_t value = 0;
            file >> value;
            // Loaded values take the same path as any other change, range checks and host callback
            // included.
            SetOption(kStoredOptions[i], value, true);
        }
    }
    file.EndReadSection();
}

} // namespace Quarrion::EngineCore
