#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"

#include <algorithm>
#include <cstring>

// The editor's grid and points, drawn in GL immediate mode with the current matrices.
namespace Quarrion::EngineCore
{

namespace
{
constexpr float kDarkGrey = 76.0f / 255.0f;
constexpr float kLightGrey = 102.0f / 255.0f;

void Segment(float x0, float y0, float z0, float x1, float y1, float z1)
{
    glDriver.glVertex3f(x0, y0, z0);
    glDriver.glVertex3f(x1, y1, z1);
}

void Grey(float level)
{
    glDriver.glColor4f(level, level, level, 1.0f);
}
} // namespace

// Viewport and the render state of the draw inputs; no textures, no programs, depth
// test on; lighting, blending, culling and fog off. Null without a current context.
GFXDeviceContext* GFXDevice::SetupDebugDraw()
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!context)
        return nullptr;
    SetupViewport();
    SetupRS();
    const uint32_t stages = std::min<uint32_t>(oCaps.iTextureUnits, GFXDeviceContext::kStageCount);
    for (uint32_t stage = 0; stage < std::max<uint32_t>(stages, 1); ++stage)
        context->SetStageTexture(stage, 0, false, false);
    context->SetVertexProgram(0);
    context->SetFragmentProgram(0);
    context->SetDepthTest(true);
    context->SetLighting(false);
    context->SetBlending(false);
    context->SetCulling(false);
    context->SetFog(false);
    return context;
}

bool GFXDevice::DrawGrid(float cellSize, uint32_t count, bool axes)
{
    if (!glDriver.glColor4f)
        return false;
    GFXDeviceContext* context = SetupDebugDraw();
    if (!context)
        return true;
    context->SetColorMaterial(true);
    context->ApplyChanges();

    const float length = static_cast<float>(count) * cellSize;
    glDriver.glBegin(GL_LINES);
    for (uint32_t j = 1; j <= count; ++j)
    {
        const float v = static_cast<float>(j) * cellSize;
        Grey(j % 10 == 0 ? kDarkGrey : kLightGrey);
        Segment(0, 0, v, length, 0, v);
        Segment(v, 0, 0, v, 0, length);
        Segment(0, 0, -v, -length, 0, -v);
        Segment(-v, 0, 0, -v, 0, -length);
        Segment(0, 0, -v, length, 0, -v);
        Segment(v, 0, 0, v, 0, -length);
        Segment(0, 0, v, -length, 0, v);
        Segment(-v, 0, 0, -v, 0, length);
    }
    Grey(kDarkGrey);
    Segment(0, 0, 0, -length, 0, 0);
    Segment(0, 0, 0, 0, 0, -length);
    if (axes)
    {
        glDriver.glColor4f(1.0f, 0.0f, 0.0f, 1.0f);
        Segment(0, 0, 0, length, 0, 0);
        glDriver.glColor4f(0.0f, 1.0f, 0.0f, 1.0f);
        Segment(0, 0, 0, 0, length, 0);
        glDriver.glColor4f(0.0f, 0.0f, 1.0f, 1.0f);
        Segment(0, 0, 0, 0, 0, length);
    }
    else
    {
        Segment(0, 0, 0, length, 0, 0);
        Segment(0, 0, 0, 0, 0, length);
    }
    glDriver.glEnd();
    // The colours above change GL's current colour and, through colour material, its
    // material: ApplyChanges forgot both when it turned colour material on, so the next
    // draw sends its own again.
    return true;
}

bool GFXDevice::DrawPoints(const void* positions, uint32_t count, uint32_t stride, GFXColor color, uint32_t size)
{
    if (!glDriver.glVertex3f)
        return false;
    GFXDeviceContext* context = SetupDebugDraw();
    if (!context)
        return true;
    context->SetColor(color);
    context->ApplyChanges();
    glDriver.glPointSize(static_cast<float>(size));
    glDriver.glBegin(GL_POINTS);
    const auto* element = static_cast<const uint8_t*>(positions);
    for (uint32_t i = 0; i < count && element; ++i, element += stride)
    {
        float xyz[3];
        std::memcpy(xyz, element, sizeof(xyz));
        glDriver.glVertex3f(xyz[0], xyz[1], xyz[2]);
    }
    glDriver.glEnd();
    glDriver.glPointSize(1.0f);
    return true;
}

} // namespace Quarrion::EngineCore
