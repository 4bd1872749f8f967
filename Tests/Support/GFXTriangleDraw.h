#pragma once

#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

namespace Quarrion::Tests
{

// Readies the device (in a scene) to draw the triangle list of the buffers with the
// material as the renderer does for every object: no material overrides (the device
// starts with black colour overrides at full amount), under identity model, view and
// projection matrices. False at the first step the device refuses.
inline bool BindTriangleDraw(EngineCore::GFXDevice& device, EngineCore::GFXVertexBuffer* vertices,
                             EngineCore::GFXIndexBuffer* indices, EngineCore::GFXMaterial* material)
{
    if (!device.SetVertexSource(vertices) || !device.SetIndexSource(indices) || !device.SetMaterial(material))
        return false;
    device.ResetMaterialOverrides();
    const EngineCore::Matrix44 identity;
    if (!device.SetModelMatrix(&identity, nullptr) || !device.SetViewMatrix(&identity, nullptr) ||
        !device.SetProjMatrix(&identity))
        return false;
    device.SetPrimitiveType(0);
    return true;
}

} // namespace Quarrion::Tests
