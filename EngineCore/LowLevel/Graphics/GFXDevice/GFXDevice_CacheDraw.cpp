#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

// What the effects and the shadow pass share to draw straight over the render-state
// cache: a special fragment program bound on its own, and the texture kind of an
// effect's texture.
namespace Quarrion::EngineCore
{

bool GFXDevice::UseSpecialFragmentProgram(uint32_t id)
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!context)
        return false;
    IntegerHashTable<FragmentProgram>& programs = oInternalDatas.oSpecialFragmentPrograms;
    const FragmentProgram* program = programs.Get(id);
    if (!program && CreateSpecialFragmentProgram(id))
        program = programs.Get(id);
    if (program && program->iHandle == kFailedProgramHandle)
        program = nullptr;
    context->SetFragmentProgram(program ? program->iHandle : 0);
    return program != nullptr;
}

bool GFXDevice::IsSfx2D(const GFXTexture* texture) const
{
    return texture->IsPowerOfTwo() || oCaps.bScreenSized2DTextures;
}

} // namespace Quarrion::EngineCore
