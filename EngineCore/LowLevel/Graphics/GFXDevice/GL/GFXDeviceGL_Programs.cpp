/*
 * Turns ARB program text into GL program objects and files them in the device's tables, generic
 * programs under a key and special ones under an id. A create method checks the capability,
 * generates the text, has it compiled, logs the resource counts, adds the length to the shader
 * memory account and stores the record. Both compile methods share one loader, which leaves an
 * accepted program bound because the counts are read from whatever is bound to the target. A
 * special fragment program that fails to compile is stored under a marker handle, so the failure
 * is remembered.
 */
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"

#include <cstring>

// Compilation and creation of the ARB vertex and fragment programs of the cache. These
// calls go to GL directly, outside the render-state cache.
namespace Quarrion::EngineCore
{

namespace
{

// Tests the loaded function pointers, so that without the ARB program entry points the compile
// methods return false before calling through a null pointer.
bool HasProgramEntryPoints()
{
    return glDriver.glGenProgramsARB && glDriver.glBindProgramARB && glDriver.glProgramStringARB &&
           glDriver.glGetProgramivARB && glDriver.glDeleteProgramsARB;
}

// Queries the program currently bound to the target, so it must run between a successful
// LoadProgram and any unbinding. The result is cut to 16 bits: 300 stays 300, while 70000 would
// come back as 4464.
uint16_t GetProgramValue(GLenum target, GLenum name)
{
    GLint value = 0;
    glDriver.glGetProgramivARB(target, name, &value);
    return static_cast<uint16_t>(value);
}

// Loads the text into a new program name. False, with the name deleted and a warning
// logged, on a compile error or (fragment programs) over the native limits.
bool LoadProgram(GLenum target, uint32_t& handle, const char* text, const char* kind, int errorCategory,
                 bool keepOverNativeLimits)
{
    GLuint name = 0;
    glDriver.glGenProgramsARB(1, &name);
    // A reused name is a new program, without the local parameters of the old one.
    GFXDeviceContext::ForgetProgramLocals();
    // The caller's handle is set before the outcome is known and goes back to 0 below if the
    // program is refused.
    handle = name;
    glDriver.glBindProgramARB(target, name);
    glDriver.glProgramStringARB(target, GL_PROGRAM_FORMAT_ASCII_ARB, static_cast<GLsizei>(std::strlen(text)), text);
    // GL reports -1 when the text loaded without error. Any other position, 0 included, means it
    // was rejected.
    GLint errorPosition = -1;
    glDriver.glGetIntegerv(GL_PROGRAM_ERROR_POSITION_ARB, &errorPosition);
    GLint underNativeLimits = 0;
    glDriver.glGetProgramivARB(target, GL_PROGRAM_UNDER_NATIVE_LIMITS_ARB, &underNativeLimits);
    bool refused = false;
    if (errorPosition != -1)
    {
        const GLubyte* error = glDriver.glGetString(GL_PROGRAM_ERROR_STRING_ARB);
        Log::WarningF(errorCategory, "%s Program Compilation error (%#.8x) : \"%s\" (line %d)", kind, name,
                      error ? reinterpret_cast<const char*>(error) : "", errorPosition);
        refused = true;
    }
    else if (!underNativeLimits)
    {
        // Valid text can still exceed what the hardware runs natively, in which case GL may fall
        // back to slow emulation. The vertex caller accepts that and keeps the program; the
        // fragment caller passes false and has it refused.
        if (keepOverNativeLimits)
            Log::WarningF(errorCategory, "%s Program under native limits ", kind);
        else
        {
            Log::WarningF(errorCategory, "%s Program under native limits", kind);
            refused = true;
        }
    }
    if (!refused)
        return true;
    // The target goes back to program 0 before the name is deleted, so a refused program leaves
    // nothing bound.
    glDriver.glBindProgramARB(target, 0);
    glDriver.glDeleteProgramsARB(1, &name);
    handle = 0;
    return false;
}
} // namespace

// Fills the handle and the resource counts of the record. iMatrices is left alone, since it comes
// from the text generator and GL has no such count.
bool GFXDevice::CompileVertexProgram_GL(VertexProgram& program, const char* text)
{
    if (!text || !HasProgramEntryPoints())
        return false;
    if (!LoadProgram(GL_VERTEX_PROGRAM_ARB, program.iHandle, text, "Vertex", kLogCategoryDebug, true))
        return false;
    program.iInstructions = GetProgramValue(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_INSTRUCTIONS_ARB);
    program.iTemporaries = GetProgramValue(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_TEMPORARIES_ARB);
    program.iParameters = GetProgramValue(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_PARAMETERS_ARB);
    program.iAttributes = GetProgramValue(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_ATTRIBS_ARB);
    program.iLength = GetProgramValue(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_LENGTH_ARB);
    // Unbinding has to wait until the last count is read, as the queries above work on the bound
    // program.
    glDriver.glBindProgramARB(GL_VERTEX_PROGRAM_ARB, 0);
    return true;
}

bool GFXDevice::CompileFragmentProgram_GL(FragmentProgram& program, const char* text)
{
    if (!text || !HasProgramEntryPoints())
        return false;
    if (!LoadProgram(GL_FRAGMENT_PROGRAM_ARB, program.iHandle, text, "Fragment", kLogCategoryRendering, false))
        return false;
    // ARB fragment programs have separate limits for arithmetic instructions, texture instructions
    // and texture indirections, hence three counts where the vertex record has one.
    program.iALUInstructions = GetProgramValue(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_ALU_INSTRUCTIONS_ARB);
    program.iTexInstructions = GetProgramValue(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_TEX_INSTRUCTIONS_ARB);
    program.iTexIndirections = GetProgramValue(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_TEX_INDIRECTIONS_ARB);
    program.iTemporaries = GetProgramValue(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_TEMPORARIES_ARB);
    program.iParameters = GetProgramValue(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_PARAMETERS_ARB);
    program.iAttributes = GetProgramValue(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_ATTRIBS_ARB);
    program.iLength = GetProgramValue(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_LENGTH_ARB);
    return true;
}

// Compiles on each call without looking the key up first, unlike the special variant, so the
// caller should ask only for keys not yet in the table.
bool GFXDevice::CreateGenericVertexProgram_GL(uint32_t key)
{
    if (!oCaps.bARBVertexProgram)
        return false;
    VertexProgram program = {};
    // The generator also writes the matrix count into the record, so the record must be zeroed
    // before this call and not afterwards.
    const char* text = GenGenericProgramString_ARBVP(key, &program.iMatrices);
    if (!CompileVertexProgram(program, text))
        return false;
    Log::MessageF(kLogCategoryRendering, "Created generic vertex program %d : %#.8x (Ins:%d, Par:%d, Tmp:%d, Mat:%d)",
                  program.iHandle, key, program.iInstructions, program.iParameters, program.iTemporaries,
                  program.iMatrices);
    // Reached only after a successful compile, so iLength holds the length GL reported and failed
    // programs add nothing to the account.
    Memory::AddDeviceAlloc(kMemoryCategoryShaders, program.iLength);
    return oInternalDatas.oGenericVertexPrograms.Add(key, program);
}

bool GFXDevice::CreateGenericFragmentProgram_GL(uint32_t key)
{
    if (!oCaps.bARBFragmentProgram)
        return false;
    FragmentProgram program = {};
    if (!CompileFragmentProgram(program, GenGenericProgramString_ARBFP(key)))
        return false;
    Log::MessageF(kLogCategoryRendering,
                  "Created generic fragment program : %#.8x (ALUIns:%d, TEXIns:%d, TEXInd:%d, Par:%d, Att:%d, Tmp:%d)",
                  key, program.iALUInstructions, program.iTexInstructions, program.iTexIndirections,
                  program.iParameters, program.iAttributes, program.iTemporaries);
    Memory::AddDeviceAlloc(kMemoryCategoryShaders, program.iLength);
    return oInternalDatas.oGenericFragmentPrograms.Add(key, program);
}

bool GFXDevice::CreateSpecialVertexProgram_GL(uint32_t id)
{
    if (!oCaps.bARBVertexProgram)
        return false;
    // An id already in the table counts as success, which avoids a second GL program and a second
    // memory entry for it.
    if (oInternalDatas.oSpecialVertexPrograms.Get(id))
        return true;
    VertexProgram program = {};
    if (!CompileVertexProgram(program, GenSpecialProgramString_ARBVP(id)))
        return false;
    Log::MessageF(kLogCategoryRendering, "Created special vertex program %d : %#.8x (Ins:%d, Par:%d, Tmp:%d)",
                  program.iHandle, id, program.iInstructions, program.iParameters, program.iTemporaries);
    Memory::AddDeviceAlloc(kMemoryCategoryShaders, program.iLength);
    return oInternalDatas.oSpecialVertexPrograms.Add(id, program);
}

// Returns true only when a usable program is stored under the id. A known id is answered from the
// table, whether it compiled or failed earlier.
bool GFXDevice::CreateSpecialFragmentProgram_GL(uint32_t id)
{
    if (!oCaps.bARBFragmentProgram)
        return false;
    if (const FragmentProgram* existing = oInternalDatas.oSpecialFragmentPrograms.Get(id))
    {
        // A stored handle of 0 decides nothing and falls through to a new compile. The failure
        // marker gives false, and any other handle gives true.
        if (existing->iHandle != 0)
            return existing->iHandle != kFailedProgramHandle;
    }
    const char* text = GenSpecialProgramString_ARBFP(id);
    // Missing or empty text is not recorded as a failure, so a later call with the same id asks
    // the generator again.
    if (!text || !*text)
        return false;
    FragmentProgram program = {};
    if (!CompileFragmentProgram(program, text))
    {
        // Whatever the failed compile left in the record is cleared before the marker is set. The
        // next call with this id then returns false from the table, without compiling or logging
        // again.
        program = {};
        program.iHandle = kFailedProgramHandle;
        oInternalDatas.oSpecialFragmentPrograms.Add(id, program);
        return false;
    }
    Log::MessageF(kLogCategoryRendering,
                  "Created special fragment program : %#.8x (ALUIns:%d, TEXIns:%d, TEXInd:%d, Par:%d, Att:%d, Tmp:%d)",
                  id, program.iALUInstructions, program.iTexInstructions, program.iTexIndirections,
                  program.iParameters, program.iAttributes, program.iTemporaries);
    Memory::AddDeviceAlloc(kMemoryCategoryShaders, program.iLength);
    return oInternalDatas.oSpecialFragmentPrograms.Add(id, program);
}

// Handle 0 or an absent entry point makes this a no-op that still reports success.
bool GFXDevice::DestroyVertexProgram_GL(uint32_t handle)
{
    if (handle != 0 && glDriver.glDeleteProgramsARB)
    {
        const GLuint name = handle;
        glDriver.glDeleteProgramsARB(1, &name);
        // GL may hand the freed name out again, so remembered local parameters must not outlive
        // the program.
        GFXDeviceContext::ForgetProgramLocals();
    }
    return true;
}

// ARB vertex and fragment programs share one name space and deletion takes no target, so the
// vertex path serves both.
bool GFXDevice::DestroyFragmentProgram_GL(uint32_t handle)
{
    return DestroyVertexProgram_GL(handle);
}

} // namespace Quarrion::EngineCore
