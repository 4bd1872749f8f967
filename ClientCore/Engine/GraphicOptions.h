#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include <cstdint>

namespace Quarrion::ClientCore
{

// The player's graphics settings: window geometry, full-screen state and resolution,
// the quality levels the user chose and those the running application asks for, the
// clear colour and the display modes the device accepts. Data only: the options
// manager applies the rules of its getters.
class GraphicOptions
{
public:
    // 0 the lowest level, 1 failsafe, 2 full.
    enum eRender : int32_t
    {
        kRenderLowest = 0,
        kRenderFailsafe = 1,
        kRenderFull = 2,
    };
    // 0 lets the application decide; 1 none, 2 two samples, 3 four samples.
    enum eAA : int32_t
    {
        kAAApplication = 0,
        kAAMax = 3,
    };
    // For the three switches below, 0 lets the application decide.
    enum eShadow : int32_t
    {
        kShadowApplication = 0,
        kShadowMax = 1,
    };
    enum ePostRE : int32_t
    {
        kPostREApplication = 0,
        kPostREMax = 1,
    };
    enum eReflection : int32_t
    {
        kReflectionApplication = 0,
        kReflectionMax = 1,
    };

    int16_t iPosX = 0;
    int16_t iPosY = 0;
    uint16_t iWidth = 0;
    uint16_t iHeight = 0;
    // 0: the current display mode's size.
    uint16_t iFullWidth = 0;
    uint16_t iFullHeight = 0;
    int32_t iViewportRotation = 0;
    bool bFullScreen = false;
    bool bAllowFullScreen = true;
    bool bForceFailsafe = false;
    bool bForceSoftRender = false;
    eRender eRenderLevel = kRenderFull;
    eAA eAALevel = kAAApplication;
    eShadow eShadowLevel = kShadowApplication;
    ePostRE ePostRELevel = kPostREApplication;
    eReflection eReflectionLevel = kReflectionApplication;
    // -1: post-render effects need the depth buffer, so no antialiasing.
    int16_t iAppAALevel = 1;
    eShadow eAppShadowLevel = kShadowApplication;
    ePostRE eAppPostRELevel = kPostREApplication;
    eReflection eAppReflectionLevel = kReflectionApplication;
    EngineCore::GFXColor oClearColor{0x000000FF};
    EngineCore::Array<EngineCore::GFXDevice::DisplayMode> aDisplayModes;
};

} // namespace Quarrion::ClientCore
