/*
 * Fills the shared table glDriver with addresses from Platform::GLContext and answers whether an
 * extension is present. InitCore has to run first, because both InitExtensions and
 * QueryGLExtension read the extension list through the glGetString pointer it binds. While that
 * pointer is null the list is null too, and every extension counts as absent.
 */
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "Platform/GLContext.h"

#include <cstring>

namespace Quarrion::EngineCore
{

namespace
{

// Pointer is deduced from the table field, so the address is cast to that entry point's own
// signature.
template <typename Pointer>
void Bind(Pointer& pointer, const char* name)
{
    pointer = reinterpret_cast<Pointer>(Platform::GLContext::GetProcAddress(name));
}

const char* GetExtensionsString()
{
    if (!glDriver.glGetString)
        return nullptr;
    return reinterpret_cast<const char*>(glDriver.glGetString(GL_EXTENSIONS));
}

bool Lists(const char* extensions, const char* name)
{
    return extensions && std::strstr(extensions, name) != nullptr;
}

void ClearExtensions()
{
#define QUARRION_GL_CLEAR(name) glDriver.name = nullptr;
    QUARRION_GL_EXTENSION_ENTRY_POINTS(QUARRION_GL_CLEAR)
#undef QUARRION_GL_CLEAR
}
} // namespace

GLDriver glDriver = {};

bool GFXDeviceDriverGL_InitCore(bool)
{
    // Resets the extension pointers as well, so none from an earlier context remains before
    // InitExtensions runs.
    glDriver = GLDriver{};
// This macro stays defined past the function: InitExtensions uses it for its groups and then
// undefines it.
#define QUARRION_GL_BIND(name) Bind(glDriver.name, #name);
    QUARRION_GL_CORE_ENTRY_POINTS(QUARRION_GL_BIND)
    return true;
}

bool GFXDeviceDriverGL_InitExtensions(bool)
{
    // Comes before the early return, so a group that is no longer listed ends up null instead of
    // keeping old addresses.
    ClearExtensions();
    const char* extensions = GetExtensionsString();
    if (!extensions)
        return true;
    Log::Message(kLogCategoryRendering, kLogSeparator);
    auto bindLogged = [&](const char* extension) {
        if (!Lists(extensions, extension))
            return false;
        Log::MessageF(kLogCategoryRendering, "Binding GL functions for extension : %s", extension);
        return true;
    };
    if (bindLogged("GL_ARB_multitexture"))
    {
        QUARRION_GL_MULTITEXTURE_ENTRY_POINTS(QUARRION_GL_BIND)
    }
    if (bindLogged("GL_ARB_vertex_buffer_object"))
    {
        QUARRION_GL_VERTEX_BUFFER_OBJECT_ENTRY_POINTS(QUARRION_GL_BIND)
    }
    if (bindLogged("GL_ARB_vertex_program"))
    {
        QUARRION_GL_VERTEX_PROGRAM_ENTRY_POINTS(QUARRION_GL_BIND)
    }
    if (bindLogged("GL_ARB_texture_compression"))
    {
        QUARRION_GL_TEXTURE_COMPRESSION_ENTRY_POINTS(QUARRION_GL_BIND)
    }
    if (bindLogged("GL_EXT_framebuffer_object"))
    {
        QUARRION_GL_FRAMEBUFFER_OBJECT_ENTRY_POINTS(QUARRION_GL_BIND)
    }
    if (bindLogged("GL_EXT_draw_range_elements"))
    {
        QUARRION_GL_DRAW_RANGE_ELEMENTS_ENTRY_POINTS(QUARRION_GL_BIND)
    }
    // This group and the next are bound without a log line.
    if (Lists(extensions, "GL_ARB_occlusion_query"))
    {
        QUARRION_GL_OCCLUSION_QUERY_ENTRY_POINTS(QUARRION_GL_BIND)
    }
    if (Lists(extensions, "GL_EXT_gpu_program_parameters"))
    {
        QUARRION_GL_GPU_PROGRAM_PARAMETERS_ENTRY_POINTS(QUARRION_GL_BIND)
    }
#undef QUARRION_GL_BIND
    return true;
}

bool QueryGLExtension(const char* name)
{
    // Fetches the list anew on each call, so the answer follows the current context.
    if (Lists(GetExtensionsString(), name))
    {
        Log::MessageF(kLogCategoryDebug, "GL Extension Found : %s", name);
        return true;
    }
    Log::WarningF(kLogCategoryDebug, "GL Extension Not Found : %s", name);
    return false;
}

bool QueryWGLExtension(const char* name, void*)
{
    Log::WarningF(kLogCategoryDebug, "WGL Extension Not Found : %s", name);
    return false;
}

} // namespace Quarrion::EngineCore
