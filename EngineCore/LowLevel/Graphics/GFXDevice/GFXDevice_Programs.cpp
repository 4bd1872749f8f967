/*
 * Packs pass configurations into 32-bit keys, hands program creation and destruction to the GL
 * back end and looks programs up in the tables of oInternalDatas. SetupSpecialLinkedProgram shows
 * the whole path: look up the id, create the program if it is missing, look it up again, bind it.
 * The tables can therefore be emptied at run time, as a special pair is made again when it is next
 * set up.
 */
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXProgramGenerator.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXVertexProgramKey.h"

#include <cstddef>
#include <cstring>

// The program cache: key packing, the back-end dispatch of its operations, the
// selection of a special pair and the emptying of the tables.
namespace Quarrion::EngineCore
{

namespace
{

// One byte field of a per-pass record placed at its key bits; a value wider than its
// bits is cut so that it cannot spill into the next field.
constexpr uint32_t Field(uint8_t value, uint32_t shift, uint32_t width)
{
    // With value 5, shift 10 and width 2 the mask is 3, so 5 is cut to 1 and lands as 1024. The
    // width must stay below 32 for the mask's own shift to be defined.
    return (static_cast<uint32_t>(value) & ((1u << width) - 1u)) << shift;
}

// The member pointer selects the vertex or fragment destroy call. Its result is not looked at, so
// the table is emptied even if the back end refuses a handle.
template <typename Table>
void DestroyTable(Table& table, GFXDevice& device, bool (GFXDevice::*destroy)(uint32_t))
{
    for (uint32_t i = 0; i < table.GetCount(); ++i)
    {
        const uint32_t handle = table.GetAt(i)->iHandle;
        // Neither value names a program, so such an entry is not destroyed and the shader memory
        // account is left alone.
        if (handle == 0 || handle == GFXDevice::kFailedProgramHandle)
            continue;
        Memory::RemoveDeviceAlloc(kMemoryCategoryShaders, table.GetAt(i)->iLength);
        (device.*destroy)(handle);
    }
    table.RemoveAll(true);
}
} // namespace

uint32_t GFXDevice::GetGenericVertexProgramID(const VPUConfig& config) const
{
    if (!oCaps.bARBVertexProgram)
        return 0;
    // Pack reads the config as raw bytes, so a change of its size or of these two array offsets
    // must stop the build until the packing follows.
    static_assert(sizeof(VPUConfig) == 25 && offsetof(VPUConfig, aTexGenMode) == 13 &&
                  offsetof(VPUConfig, aTexMatrix) == 21);
    return GFXVertexProgramKey::Pack(reinterpret_cast<const uint8_t*>(&config));
}

uint32_t GFXDevice::GetGenericFragmentProgramID(const FPUConfig& config) const
{
    if (!oCaps.bARBFragmentProgram)
        return 0;
    // The fields fill bits 0 to 31 with no gap or overlap, so a new one needs room made first.
    // Effect type 2 with vertex colour and one directional light gives 2 + 256 + 1024 = 1282.
    // Light counts have two bits: 3 is the highest that fits, and 4 would be cut to 0.
    return Field(config.iTextureEffectType, 0, 8) | Field(config.bVertexColor, 8, 1) | Field(config.bFog, 9, 1) |
           Field(config.iDirectionalLightCount, 10, 2) | Field(config.iPointLightCount, 12, 2) |
           Field(config.bSpecularMap, 14, 1) | Field(config.bNormalMap, 15, 1) |
           Field(config.bSharpLighting, 16, 1) | Field(config.bSpecular, 17, 1) |
           Field(config.bNormalMapBaseUV, 18, 1) | Field(config.bSpecularMapBaseUV, 19, 1) |
           Field(config.bParallax, 20, 1) | Field(config.bLightMap, 21, 1) | Field(config.bNormalMapAlpha, 22, 1) |
           Field(config.bBaseMapAlphaIgnored, 23, 1) | Field(config.bFresnelOpacity, 24, 1) |
           Field(config.bFresnelColor, 25, 1) | Field(config.bFresnelInvOpacity, 26, 1) |
           Field(config.bFresnelColor2, 27, 1) | Field(config.bEffectIntensity, 28, 1) |
           Field(config.bNormalMapStrength, 29, 1) | Field(config.bAlphaTest, 30, 2);
}

const char* GFXDevice::GenGenericProgramString_ARBVP(uint32_t key, uint16_t* matrixCount) const
{
    return GFXProgramGenerator::GenericARBVP(oVertexProgramText, oCaps, key, matrixCount);
}

const char* GFXDevice::GenGenericProgramString_ARBFP(uint32_t key) const
{
    return GFXProgramGenerator::GenericARBFP(oFragmentProgramText, key);
}

const char* GFXDevice::GenSpecialProgramString_ARBVP(uint32_t id) const
{
    return GFXProgramGenerator::SpecialARBVP(id);
}

const char* GFXDevice::GenSpecialProgramString_ARBFP(uint32_t id) const
{
    return GFXProgramGenerator::SpecialARBFP(oCaps, id);
}

// The driver test comes first, so on another driver the GL function is not called and the answer
// is false. The dispatchers below follow the same pattern.
bool GFXDevice::CompileVertexProgram(VertexProgram& program, const char* text)
{
    return iDriver == kDriverGL && CompileVertexProgram_GL(program, text);
}

bool GFXDevice::CompileFragmentProgram(FragmentProgram& program, const char* text)
{
    return iDriver == kDriverGL && CompileFragmentProgram_GL(program, text);
}

bool GFXDevice::CreateGenericVertexProgram(uint32_t key)
{
    return iDriver == kDriverGL && CreateGenericVertexProgram_GL(key);
}

bool GFXDevice::CreateGenericFragmentProgram(uint32_t key)
{
    return iDriver == kDriverGL && CreateGenericFragmentProgram_GL(key);
}

bool GFXDevice::CreateSpecialVertexProgram(uint32_t id)
{
    return iDriver == kDriverGL && CreateSpecialVertexProgram_GL(id);
}

bool GFXDevice::CreateSpecialFragmentProgram(uint32_t id)
{
    return iDriver == kDriverGL && CreateSpecialFragmentProgram_GL(id);
}

// No back end of this platform links programs.
bool GFXDevice::CreateGenericLinkedProgram(uint64_t)
{
    return false;
}

bool GFXDevice::CreateSpecialLinkedProgram(uint64_t)
{
    return false;
}

bool GFXDevice::DestroyLinkedProgram(uint32_t)
{
    return false;
}

bool GFXDevice::DestroyVertexProgram(uint32_t handle)
{
    return iDriver == kDriverGL && DestroyVertexProgram_GL(handle);
}

bool GFXDevice::DestroyFragmentProgram(uint32_t handle)
{
    return iDriver == kDriverGL && DestroyFragmentProgram_GL(handle);
}

// Binds in the order vertex, fragment, linked program, and returns at the first one missing after
// binding 0 in its place. Stages bound before that point stay bound, so on false the context may
// hold half a pair.
bool GFXDevice::SetupSpecialLinkedProgram(uint32_t vertexID, uint32_t fragmentID)
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!context)
        return false;
    IntegerHashTable<VertexProgram>& vertexPrograms = oInternalDatas.oSpecialVertexPrograms;
    const VertexProgram* vertex = vertexPrograms.Get(vertexID);
    // Creation reports only success, so the entry has to be fetched from the table afterwards.
    if (!vertex && CreateSpecialVertexProgram(vertexID))
        vertex = vertexPrograms.Get(vertexID);
    context->SetVertexProgram(vertex ? vertex->iHandle : 0);
    if (!vertex)
        return false;

    IntegerHashTable<FragmentProgram>& fragmentPrograms = oInternalDatas.oSpecialFragmentPrograms;
    const FragmentProgram* fragment = fragmentPrograms.Get(fragmentID);
    if (!fragment && CreateSpecialFragmentProgram(fragmentID))
        fragment = fragmentPrograms.Get(fragmentID);
    // A failed entry is still found by Get, so it is not compiled again on every call; here it
    // counts as no program.
    if (fragment && fragment->iHandle == kFailedProgramHandle)
        fragment = nullptr;
    context->SetFragmentProgram(fragment ? fragment->iHandle : 0);
    if (!fragment)
        return false;

    // GL runs the two programs as bound above and needs no link step.
    if (iDriver == kDriverGL)
        return true;
    // Fragment 41 with vertex 3 gives 0x2900000003. The id is widened to 64 bits before the shift,
    // as shifting a 32-bit value by 32 is undefined.
    const uint64_t key = (uint64_t{fragmentID} << 32) | vertexID;
    LinkedProgram* linked = oInternalDatas.oSpecialLinkedPrograms.Get(key);
    if (!linked && CreateSpecialLinkedProgram(key))
        linked = oInternalDatas.oSpecialLinkedPrograms.Get(key);
    if (!linked)
    {
        context->SetLinkedProgram(0, nullptr, nullptr, nullptr);
        return false;
    }
    context->SetLinkedProgram(linked->iHandle, linked->aVertexConstantSlots, linked->aFragmentConstantSlots,
                              linked->aSamplerSlots);
    return true;
}

bool GFXDevice::DestroyVertexPrograms()
{
    DestroyTable(oInternalDatas.oGenericVertexPrograms, *this, &GFXDevice::DestroyVertexProgram);
    DestroyTable(oInternalDatas.oSpecialVertexPrograms, *this, &GFXDevice::DestroyVertexProgram);
    return true;
}

bool GFXDevice::DestroyFragmentPrograms()
{
    DestroyTable(oInternalDatas.oGenericFragmentPrograms, *this, &GFXDevice::DestroyFragmentProgram);
    DestroyTable(oInternalDatas.oSpecialFragmentPrograms, *this, &GFXDevice::DestroyFragmentProgram);
    return true;
}

// Unlike DestroyTable, this takes nothing off the shader memory account.
bool GFXDevice::DestroyLinkedPrograms()
{
    for (IntegerHashTable64<LinkedProgram>* table :
         {&oInternalDatas.oGenericLinkedPrograms, &oInternalDatas.oSpecialLinkedPrograms})
    {
        for (uint32_t i = 0; i < table->GetCount(); ++i)
        {
            const uint32_t handle = table->GetAt(i)->iHandle;
            if (handle != 0 && handle != kFailedProgramHandle)
                DestroyLinkedProgram(handle);
        }
        table->RemoveAll(true);
    }
    return true;
}

// Compiles nothing itself: it leaves the tables empty, and later requests fill them again.
bool GFXDevice::ReloadShaders()
{
    DestroyVertexPrograms();
    DestroyFragmentPrograms();
    DestroyLinkedPrograms();
    return true;
}

} // namespace Quarrion::EngineCore
