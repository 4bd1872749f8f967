#pragma once

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

namespace Quarrion::EngineCore
{

// Fills caps from the current GL implementation through glDriver and logs what it
// found. False for a GL 1.0 implementation, and when no GL is reachable (glGetString
// unbound or answering no version). display is not used. safeMode turns
// multisampling and the advanced features off.
bool GFXDeviceGL_DetectCaps(GFXDevice::Caps& caps, void* display, bool safeMode);

// The part of the vendor string by which Mesa's own software rasteriser is known.
// Mesa's llvmpipe reports another vendor ("Mesa/X.org") and is treated as hardware:
// it has every feature of a hardware renderer.
constexpr const char* kMesaSoftwareVendor = "Brian Paul";

} // namespace Quarrion::EngineCore
