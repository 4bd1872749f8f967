/*
 * Works out what the current GL implementation can do and writes it to a GFXDevice::Caps.
 * GFXDeviceGL_DetectCaps first identifies vendor and version, then SetColumn gives every feature
 * flag it covers a starting value from them. On hardware renderers the extension tests can only
 * lower those flags, and the numeric limits are read last because many of them depend on the flags
 * that remain. A limit that turns out unusable clears its flag again, so later steps have to read
 * the flags after the earlier ones have run. All GL access goes through glDriver, which must be
 * filled beforehand.
 */
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGL_Caps.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace Quarrion::EngineCore
{

namespace
{

// Calls through glGetString without testing it; GFXDeviceGL_DetectCaps returns before its first
// use when the pointer is null.
const char* GetString(GLenum name)
{
    const GLubyte* text = glDriver.glGetString(name);
    return text ? reinterpret_cast<const char*>(text) : nullptr;
}

uint32_t GetInteger(GLenum name)
{
    // GL leaves the output untouched when it rejects a name, so the zero set here becomes the
    // result for an unsupported limit. Negative values also come back as 0, which lets callers
    // treat 0 as "not available".
    GLint value = 0;
    if (glDriver.glGetIntegerv)
        glDriver.glGetIntegerv(name, &value);
    return value > 0 ? static_cast<uint32_t>(value) : 0;
}

// Returns the one-based position of the first table name found in the vendor string, or 0 for a
// null or unknown vendor. "NVIDIA Corporation" matches the seventh entry and gives 7. Other code
// compares these numbers directly (2 and 8 in SetColumn, 3 and 6 in GFXDeviceGL_DetectCaps), so
// inserting or reordering names changes what those tests mean.
uint32_t DetectVendor(const char* vendor)
{
    static constexpr const char* kVendors[] = {"Apple", "ATI", kMesaSoftwareVendor, "Intel", "Matrox", "Microsoft",
                                               "NVIDIA", "S3", "SiS"};
    if (!vendor)
        return 0;
    for (uint32_t i = 0; i < sizeof(kVendors) / sizeof(kVendors[0]); ++i)
        if (std::strstr(vendor, kVendors[i]))
            return i + 1;
    return 0;
}

// Compares just the first three characters, so "2.1.2" gives 21. Whatever is not in the table
// gives 32: "3.3.0" and "4.6.0" both do. "1.0" would as well, which is why the caller turns it
// away before calling. The version must not be null.
uint32_t DetectVersion(const char* version)
{
    static constexpr struct
    {
        const char* sPrefix;
        uint32_t iVersion;
    } kVersions[] = {{"1.1", 11}, {"1.2", 12}, {"1.3", 13}, {"1.4", 14}, {"1.5", 15},
                     {"2.0", 20}, {"2.1", 21}, {"3.0", 30}, {"3.1", 31}};
    for (const auto& entry : kVersions)
        if (std::strncmp(version, entry.sPrefix, 3) == 0)
            return entry.iVersion;
    return 32;
}

void CopyName(char (&field)[64], const char* text)
{
    // Longer text is cut to 63 characters and is still terminated; null becomes an empty string.
    std::snprintf(field, sizeof(field), "%s", text ? text : "");
}

// Tests the names in order, each logged, stopping at the first found; clears every
// flag given when none is found.
void TestExtensions(std::initializer_list<const char*> names, std::initializer_list<bool*> flags)
{
    for (const char* name : names)
        if (QueryGLExtension(name))
            return;
    // Flags are cleared here but never set, so a feature that SetColumn switched off stays off
    // even if its extension is listed.
    for (bool* flag : flags)
        *flag = false;
}

// Sets the starting flags from three inputs: whether the renderer is hardware, whether safe mode
// is on, and the vendor and version. caps.iVendor and caps.iGLVersion must already be filled in.
// For a software renderer these values are final as far as extensions go, since the extension
// tests are skipped for it.
void SetColumn(GFXDevice::Caps& caps, bool hardware, bool safeMode)
{
    // Safe mode on hardware turns off the group that depends on this value, such as programs,
    // framebuffer objects and shadows, but keeps what depends on hardware alone, such as vertex
    // buffer objects.
    const bool advanced = hardware && !safeMode;
    // Vendor 2 is "ATI" in DetectVendor's table. A driver reporting 1.3 gives 13, which is below
    // 14, so vertex buffer objects and range drawing start off; one reporting 1.4 keeps them.
    const bool oldATI = caps.iVendor == 2 && caps.iGLVersion < 14;
    caps.bFixedFunction = true;
    caps.bMultitexture = true;
    caps.bVertexBufferObject = hardware && !oldATI;
    // Vendor 8 is "S3". Compression starts off for it only at version 1.1, while its later
    // versions still go through the extension tests.
    caps.bTextureCompression = hardware && !(caps.iVendor == 8 && caps.iGLVersion == 11);
    caps.bBGRAFormat = hardware;
    caps.bTextureEdgeClamp = true;
    caps.bTextureBorderClamp = true;
    caps.bTextureMirroredRepeat = true;
    caps.bMipmapFiltering = true;
    caps.bTextureLODBias = hardware;
    caps.bGenerateMipmap = hardware && caps.iGLVersion >= 14;
    caps.bProjectors = true;
    caps.bTextureEnvAdd = true;
    caps.bTextureEnvCombine = true;
    caps.bTextureEnvCrossbar = true;
    caps.bMultiStageFixedFunction = advanced;
    caps.bAnisotropicFiltering = advanced;
    caps.bRenderMaps = true;
    caps.bTextureCubeMap = true;
    caps.bTextureRectangle = advanced;
    caps.bDepthTexture = advanced;
    caps.bShadow = advanced;
    caps.bMultisample = advanced;
    caps.bSwapInterval = hardware;
    caps.bARBVertexProgram = advanced;
    caps.bARBFragmentProgram = advanced;
    caps.bFragmentProgramShadow = advanced;
    caps.bFramebufferObject = advanced;
    caps.bQuads = true;
    caps.bDrawRangeElements = advanced && !oldATI;
    caps.bPixelBufferObject = hardware;
    caps.bOcclusionQuery = hardware;
    caps.bGPUProgramParameters = advanced;
    caps.bDrawBuffers = hardware;
    caps.bHardwareRenderer = hardware;
    caps.bReservedFlag4 = true;
    caps.bReservedFlag5 = true;
}

// Each call lowers the flags of one feature when none of its alternative names is listed. Several
// calls on the same flag act as a logical AND, whereas several names within one call act as an OR.
void TestHardwareExtensions(GFXDevice::Caps& caps)
{
    Log::Message(kLogCategoryDebug, kLogSeparator);
    Log::Message(kLogCategoryDebug, "GL Extensions :");
    Log::Message(kLogCategoryDebug, kLogSeparator);
    TestExtensions({"GL_ARB_multitexture"}, {&caps.bMultitexture});
    TestExtensions({"GL_ARB_texture_env_combine", "GL_EXT_texture_env_combine"}, {&caps.bTextureEnvCombine});
    TestExtensions({"GL_ARB_texture_env_add", "GL_EXT_texture_env_add"}, {&caps.bTextureEnvAdd});
    TestExtensions({"GL_EXT_draw_range_elements"}, {&caps.bDrawRangeElements});
    TestExtensions({"GL_EXT_texture_edge_clamp", "GL_SGIS_texture_edge_clamp"}, {&caps.bTextureEdgeClamp});
    // The two flags fall together: without either border clamp name, bMipmapFiltering is cleared
    // too.
    TestExtensions({"GL_ARB_texture_border_clamp", "GL_SGIS_texture_border_clamp"},
                   {&caps.bTextureBorderClamp, &caps.bMipmapFiltering});
    TestExtensions({"GL_ARB_texture_mirrored_repeat", "GL_IBM_texture_mirrored_repeat"},
                   {&caps.bTextureMirroredRepeat});
    // Compression survives only if both this extension and the S3TC one below are listed.
    TestExtensions({"GL_ARB_texture_compression"}, {&caps.bTextureCompression});
    TestExtensions({"GL_EXT_texture_compression_s3tc"}, {&caps.bTextureCompression});
    // Needs GL_EXT_bgra and, from the next call, one of the two packed pixel names.
    TestExtensions({"GL_EXT_bgra"}, {&caps.bBGRAFormat});
    TestExtensions({"GL_APPLE_packed_pixels", "GL_EXT_packed_pixels"}, {&caps.bBGRAFormat});
    TestExtensions({"GL_ARB_texture_cube_map", "GL_EXT_texture_cube_map"}, {&caps.bTextureCubeMap});
    TestExtensions({"GL_ARB_texture_rectangle", "GL_EXT_texture_rectangle", "GL_NV_texture_rectangle"},
                   {&caps.bTextureRectangle});
    TestExtensions({"GL_EXT_texture_lod_bias"}, {&caps.bTextureLODBias});
    TestExtensions({"GL_ARB_pixel_buffer_object", "GL_EXT_pixel_buffer_object"}, {&caps.bPixelBufferObject});
    TestExtensions({"GL_ARB_vertex_buffer_object"}, {&caps.bVertexBufferObject});
    TestExtensions({"GL_ARB_vertex_program"}, {&caps.bARBVertexProgram});
    TestExtensions({"GL_ARB_fragment_program"}, {&caps.bARBFragmentProgram});
    TestExtensions({"GL_EXT_gpu_program_parameters"}, {&caps.bGPUProgramParameters});
    TestExtensions({"GL_ARB_depth_texture"}, {&caps.bDepthTexture});
    TestExtensions({"GL_ARB_shadow"}, {&caps.bShadow});
    TestExtensions({"GL_ARB_fragment_program_shadow"}, {&caps.bFragmentProgramShadow});
    TestExtensions({"GL_SGIS_generate_mipmap"}, {&caps.bGenerateMipmap});
    TestExtensions({"GL_EXT_framebuffer_object"}, {&caps.bFramebufferObject});
    // Queried for its log line alone; the result changes no flag. The same goes for the other bare
    // QueryGLExtension calls below.
    QueryGLExtension("GL_EXT_framebuffer_blit");
    TestExtensions({"GL_EXT_texture_filter_anisotropic"}, {&caps.bAnisotropicFiltering});
    TestExtensions({"GL_ARB_occlusion_query"}, {&caps.bOcclusionQuery});
    TestExtensions({"GL_ARB_draw_buffers"}, {&caps.bDrawBuffers});
    TestExtensions({"GL_ARB_multisample"}, {&caps.bMultisample});
    caps.bReservedFlag3 = false;
    // SetColumn does not touch these two flags, so when the extension is found they keep the value
    // that the reset of caps gave them.
    TestExtensions({"GL_APPLE_pixel_buffer"}, {&caps.bPixelBuffer, &caps.bPixelBuffer2});
    QueryGLExtension("GL_ARB_texture_float");
    TestExtensions({"GL_ARB_texture_env_crossbar"}, {&caps.bTextureEnvCrossbar});
    QueryGLExtension("GL_ATI_meminfo");
    QueryGLExtension("GL_AMD_performance_monitor");
    Log::Message(kLogCategoryDebug, kLogSeparator);
}

// The smaller of a program limit and its native limit.
uint32_t ProgramLimit(GLenum target, GLenum limit, GLenum nativeLimit, uint32_t* native = nullptr)
{
    // Both start at 0, so a query that GL rejects yields a limit of 0. The caller must have
    // checked that glGetProgramivARB is bound.
    GLint value = 0;
    GLint nativeValue = 0;
    glDriver.glGetProgramivARB(target, limit, &value);
    glDriver.glGetProgramivARB(target, nativeLimit, &nativeValue);
    // Hands back the native limit on its own, so the caller can judge it before it is merged. With
    // a limit of 1024 and a native limit of 256, the function returns 256 and also stores 256
    // here; a native limit of -1 gives 0 in both places.
    if (native)
        *native = nativeValue > 0 ? static_cast<uint32_t>(nativeValue) : 0;
    return static_cast<uint32_t>(std::max(0, std::min(value, nativeValue)));
}

uint32_t ProgramValue(GLenum target, GLenum name)
{
    GLint value = 0;
    glDriver.glGetProgramivARB(target, name, &value);
    return value > 0 ? static_cast<uint32_t>(value) : 0;
}

// The macro expands to one test per entry point of the group, so a single null pointer makes the
// result false. An entry point added to the group's list in the header is covered automatically.
bool VertexProgramEntryPointsBound()
{
    bool bound = true;
#define QUARRION_GL_CHECK(name) bound = bound && glDriver.name != nullptr;
    QUARRION_GL_VERTEX_PROGRAM_ENTRY_POINTS(QUARRION_GL_CHECK)
#undef QUARRION_GL_CHECK
    return bound;
}

bool OcclusionQueryEntryPointsBound()
{
    bool bound = true;
#define QUARRION_GL_CHECK(name) bound = bound && glDriver.name != nullptr;
    QUARRION_GL_OCCLUSION_QUERY_ENTRY_POINTS(QUARRION_GL_CHECK)
#undef QUARRION_GL_CHECK
    return bound;
}

// Either fills in all the vertex program limits and keeps the flag, or clears the flag and zeroes
// every limit. Must run before DetectFragmentProgramLimits, which depends on the final flag.
void DetectVertexProgramLimits(GFXDevice::Caps& caps)
{
    if (caps.bARBVertexProgram && VertexProgramEntryPointsBound())
    {
        const GLenum t = GL_VERTEX_PROGRAM_ARB;
        uint32_t nInstructions = 0, nTemporaries = 0, nAttributes = 0, nAddress = 0;
        uint32_t instructions = ProgramLimit(t, GL_MAX_PROGRAM_INSTRUCTIONS_ARB,
                                             GL_MAX_PROGRAM_NATIVE_INSTRUCTIONS_ARB, &nInstructions);
        uint32_t temporaries = ProgramLimit(t, GL_MAX_PROGRAM_TEMPORARIES_ARB, GL_MAX_PROGRAM_NATIVE_TEMPORARIES_ARB,
                                            &nTemporaries);
        uint32_t parameters = ProgramLimit(t, GL_MAX_PROGRAM_PARAMETERS_ARB, GL_MAX_PROGRAM_NATIVE_PARAMETERS_ARB);
        uint32_t address = ProgramLimit(t, GL_MAX_PROGRAM_ADDRESS_REGISTERS_ARB,
                                        GL_MAX_PROGRAM_NATIVE_ADDRESS_REGISTERS_ARB, &nAddress);
        uint32_t attributes = ProgramLimit(t, GL_MAX_PROGRAM_ATTRIBS_ARB, GL_MAX_PROGRAM_NATIVE_ATTRIBS_ARB,
                                           &nAttributes);
        uint32_t locals = ProgramValue(t, GL_MAX_PROGRAM_LOCAL_PARAMETERS_ARB);
        uint32_t envs = ProgramValue(t, GL_MAX_PROGRAM_ENV_PARAMETERS_ARB);
        // Only these four native limits decide about rejection; the parameter limit is merged by
        // ProgramLimit but not tested here.
        const uint32_t natives[] = {nInstructions, nTemporaries, nAttributes, nAddress};
        bool rejected = false;
        // A native limit of 0 means the hardware offers none of that resource. Below version 2.0,
        // values above 65534 are refused as well: 65535 rejects the feature at version 15 but
        // passes at version 20.
        for (uint32_t native : natives)
            if (native < 1 || (caps.iGLVersion < 20 && native > 0xFFFE))
                rejected = true;
        if (!rejected)
        {
            caps.iMaxVertexProgramInstructions = instructions;
            caps.iMaxVertexProgramTemporaries = temporaries;
            caps.iMaxVertexProgramParameters = parameters;
            // Local and environment parameters cannot exceed the total: 1024 locals with 256
            // parameters in all are stored as 256.
            caps.iMaxVertexProgramLocalParameters = std::min(locals, parameters);
            caps.iMaxVertexProgramEnvParameters = std::min(envs, parameters);
            caps.iMaxVertexProgramAddressRegisters = address;
            caps.iMaxVertexProgramAttributes = attributes;
            return;
        }
    }
    // Reached when the flag was off, an entry point is null or a native limit was rejected.
    // Zeroing everything keeps the limits consistent with the cleared flag.
    caps.bARBVertexProgram = false;
    caps.iMaxVertexProgramInstructions = caps.iMaxVertexProgramTemporaries = caps.iMaxVertexProgramParameters = 0;
    caps.iMaxVertexProgramLocalParameters = caps.iMaxVertexProgramEnvParameters = 0;
    caps.iMaxVertexProgramAddressRegisters = caps.iMaxVertexProgramAttributes = 0;
}

void DetectFragmentProgramLimits(GFXDevice::Caps& caps)
{
    // Fragment programs are allowed only together with vertex programs, so a rejection in
    // DetectVertexProgramLimits switches them off too.
    caps.bARBFragmentProgram = caps.bARBFragmentProgram && caps.bARBVertexProgram;
    // ARB fragment programs use the same entry points as vertex programs and differ only in the
    // target passed, so the vertex program check serves for both.
    if (caps.bARBFragmentProgram && VertexProgramEntryPointsBound())
    {
        const GLenum t = GL_FRAGMENT_PROGRAM_ARB;
        caps.iMaxFragmentProgramInstructions =
            ProgramLimit(t, GL_MAX_PROGRAM_INSTRUCTIONS_ARB, GL_MAX_PROGRAM_NATIVE_INSTRUCTIONS_ARB);
        caps.iMaxFragmentProgramTexInstructions =
            ProgramLimit(t, GL_MAX_PROGRAM_TEX_INSTRUCTIONS_ARB, GL_MAX_PROGRAM_NATIVE_TEX_INSTRUCTIONS_ARB);
        caps.iMaxFragmentProgramTexIndirections =
            ProgramLimit(t, GL_MAX_PROGRAM_TEX_INDIRECTIONS_ARB, GL_MAX_PROGRAM_NATIVE_TEX_INDIRECTIONS_ARB);
        caps.iMaxFragmentProgramALUInstructions =
            ProgramLimit(t, GL_MAX_PROGRAM_ALU_INSTRUCTIONS_ARB, GL_MAX_PROGRAM_NATIVE_ALU_INSTRUCTIONS_ARB);
        caps.iMaxFragmentProgramTemporaries =
            ProgramLimit(t, GL_MAX_PROGRAM_TEMPORARIES_ARB, GL_MAX_PROGRAM_NATIVE_TEMPORARIES_ARB);
        caps.iMaxFragmentProgramParameters =
            ProgramLimit(t, GL_MAX_PROGRAM_PARAMETERS_ARB, GL_MAX_PROGRAM_NATIVE_PARAMETERS_ARB);
        caps.iMaxFragmentProgramAttributes =
            ProgramLimit(t, GL_MAX_PROGRAM_ATTRIBS_ARB, GL_MAX_PROGRAM_NATIVE_ATTRIBS_ARB);
        // Reads iMaxFragmentProgramParameters, so it has to follow the assignment of that field
        // above.
        caps.iMaxFragmentProgramLocalParameters =
            std::min(ProgramValue(t, GL_MAX_PROGRAM_LOCAL_PARAMETERS_ARB), caps.iMaxFragmentProgramParameters);
        caps.iMaxFragmentProgramEnvParameters =
            std::min(ProgramValue(t, GL_MAX_PROGRAM_ENV_PARAMETERS_ARB), caps.iMaxFragmentProgramParameters);
        // Texture coordinates and image units are general GL limits, not per-program ones, hence
        // glGetIntegerv instead of the program query.
        caps.iMaxFragmentProgramTextureCoords = GetInteger(GL_MAX_TEXTURE_COORDS_ARB);
        caps.iMaxFragmentProgramImageUnits = GetInteger(GL_MAX_TEXTURE_IMAGE_UNITS_ARB);
        // With no usable instructions the flag goes off, but the other limits keep the values just
        // read, unlike the path below, which zeroes them.
        if (caps.iMaxFragmentProgramInstructions == 0)
            caps.bARBFragmentProgram = false;
        return;
    }
    caps.bARBFragmentProgram = false;
    caps.iMaxFragmentProgramInstructions = caps.iMaxFragmentProgramTexInstructions = 0;
    caps.iMaxFragmentProgramTexIndirections = caps.iMaxFragmentProgramALUInstructions = 0;
    caps.iMaxFragmentProgramTemporaries = caps.iMaxFragmentProgramParameters = 0;
    caps.iMaxFragmentProgramLocalParameters = caps.iMaxFragmentProgramEnvParameters = 0;
    caps.iMaxFragmentProgramAttributes = caps.iMaxFragmentProgramTextureCoords = 0;
    caps.iMaxFragmentProgramImageUnits = 0;
}

// Runs at the end of detection, so the log shows the values after clamping and after disabled
// features were zeroed, not the raw answers from GL.
void LogLimits(const GFXDevice::Caps& c)
{
    const int r = kLogCategoryRendering;
    Log::Message(r, "GPU Max Capabilities :");
    Log::Message(r, kLogSeparator);
    Log::MessageF(r, "GPU Max Texture Units : %d ( 4 recommended ).", c.iTextureUnits);
    Log::MessageF(r, "GPU Max Hardware Lights : %d", c.iMaxLights);
    Log::MessageF(r, "GPU Max Draw Buffers : %d", c.iMaxDrawBuffers);
    Log::Message(r, kLogSeparator);
    Log::MessageF(r, "GPU Max Texture Size : %d ( %d rectangles, %d cubemaps )", c.iMaxTextureSize,
                  c.iMaxTextureRectangleSize, c.iMaxTextureCubeMapSize);
    Log::MessageF(r, "GPU Max Texture Anisotropy : %d", c.iMaxTextureAnisotropy);
    Log::MessageF(r, "GPU Max Point Size : %d", c.iMaxPointSize);
    Log::MessageF(r, "GPU Min Line Width : %.2f", c.fMinLineWidth);
    Log::MessageF(r, "GPU Max Line Width : %.2f", c.fMaxLineWidth);
    Log::MessageF(r, "GPU Max Elements Vertices : %d", c.iMaxElementsVertices);
    Log::MessageF(r, "GPU Max Elements Indices : %d", c.iMaxElementsIndices);
    Log::Message(r, kLogSeparator);
    Log::MessageF(r, "GPU Max Vertex Program Instructions : %d", c.iMaxVertexProgramInstructions);
    Log::MessageF(r, "GPU Max Vertex Program Temporaries : %d", c.iMaxVertexProgramTemporaries);
    Log::MessageF(r, "GPU Max Vertex Program Parameters : %d ( %d local, %d env )", c.iMaxVertexProgramParameters,
                  c.iMaxVertexProgramLocalParameters, c.iMaxVertexProgramEnvParameters);
    Log::MessageF(r, "GPU Max Vertex Program Attributes : %d", c.iMaxVertexProgramAttributes);
    Log::MessageF(r, "GPU Max Vertex Program Address Registers : %d", c.iMaxVertexProgramAddressRegisters);
    Log::Message(r, kLogSeparator);
    Log::MessageF(r, "GPU Max Fragment Program Instructions : %d", c.iMaxFragmentProgramInstructions);
    Log::MessageF(r, "GPU Max Fragment Program TEX Instructions : %d", c.iMaxFragmentProgramTexInstructions);
    Log::MessageF(r, "GPU Max Fragment Program TEX Indirections : %d", c.iMaxFragmentProgramTexIndirections);
    Log::MessageF(r, "GPU Max Fragment Program ALU Instructions : %d", c.iMaxFragmentProgramALUInstructions);
    Log::MessageF(r, "GPU Max Fragment Program Temporaries : %d", c.iMaxFragmentProgramTemporaries);
    Log::MessageF(r, "GPU Max Fragment Program Parameters : %d ( %d local, %d env )",
                  c.iMaxFragmentProgramParameters, c.iMaxFragmentProgramLocalParameters,
                  c.iMaxFragmentProgramEnvParameters);
    Log::MessageF(r, "GPU Max Fragment Program Attributes : %d", c.iMaxFragmentProgramAttributes);
    Log::MessageF(r, "GPU Max Fragment Program Texture Coords : %d", c.iMaxFragmentProgramTextureCoords);
    Log::MessageF(r, "GPU Max Fragment Program Image Units : %d", c.iMaxFragmentProgramImageUnits);
    Log::Message(r, kLogSeparator);
}
} // namespace

// Returns true once detection is complete. It returns false when glGetString is not bound, when no
// version is reported, or for a version starting with "1.0"; in the last two cases the vendor code
// and the name strings are already filled in, while the flags and limits keep their reset values.
bool GFXDeviceGL_DetectCaps(GFXDevice::Caps& caps, void*, bool safeMode)
{
    Log::Message(kLogCategoryRendering, kLogSeparator);
    // Discards everything from an earlier detection, so that fields no later step writes do not
    // carry over.
    caps = GFXDevice::Caps{};
    // Without a GL entry point table there is no GL to detect.
    if (!glDriver.glGetString)
    {
        Log::Warning(kLogCategoryRendering, "No GL implementation is bound: no context is current");
        return false;
    }
    const char* vendor = GetString(GL_VENDOR);
    Log::MessageF(kLogCategoryRendering, "GL Vendor : %s", vendor ? vendor : "");
    caps.iVendor = DetectVendor(vendor);
    const char* renderer = GetString(GL_RENDERER);
    const char* version = GetString(GL_VERSION);
    CopyName(caps.sRenderer, renderer);
    CopyName(caps.sVersion, version);
    Log::MessageF(kLogCategoryRendering, "GL Device : %s", caps.sRenderer);
    Log::MessageF(kLogCategoryRendering, "GL Driver : %s", caps.sVersion);
    if (!version)
    {
        Log::Warning(kLogCategoryRendering, "No GL version reported: no context is current");
        return false;
    }
    // Codes 3 and 6 are kMesaSoftwareVendor and "Microsoft" in DetectVendor's table; both are
    // handled as software renderers.
    const bool software = caps.iVendor == 3 || caps.iVendor == 6;
    if (std::strncmp(version, "1.0", 3) == 0)
        return false;
    // A software renderer counts as version 1.1 whatever it reports: even "2.1" is stored as 11.
    caps.iGLVersion = software ? 11 : DetectVersion(version);
    // Needs the vendor and version set above, and must come before the extension tests, which
    // would otherwise have their cleared flags overwritten.
    SetColumn(caps, !software, safeMode);
    if (!software)
        TestHardwareExtensions(caps);

    caps.iReserved1 = 16;
    caps.iReserved2 = 16;
    // Without the extension there is still one draw buffer, so the fallback is 1, not 0.
    caps.iMaxDrawBuffers = caps.bDrawBuffers ? GetInteger(GL_MAX_DRAW_BUFFERS_ARB) : 1;
    // Software renderers get 2 units either way. Hardware without multitexturing gets 1, and the
    // rest are asked for their real count, which is capped further down.
    if (!caps.bMultitexture)
        caps.iTextureUnits = software ? 2 : 1;
    else
        caps.iTextureUnits = software ? 2 : GetInteger(GL_MAX_TEXTURE_UNITS_ARB);
    caps.iMaxLights = GetInteger(GL_MAX_LIGHTS);
    caps.iMaxTextureSize = GetInteger(GL_MAX_TEXTURE_SIZE);
    caps.iMaxPointSize = GetInteger(GL_POINT_SIZE_MAX);
    // The flag comes from the extension tests and the pointer from InitExtensions; both are needed
    // before the range limits are worth reading.
    if (caps.bDrawRangeElements && glDriver.glDrawRangeElementsEXT)
    {
        caps.iMaxElementsVertices = GetInteger(GL_MAX_ELEMENTS_VERTICES);
        caps.iMaxElementsIndices = GetInteger(GL_MAX_ELEMENTS_INDICES);
    }
    // One missing limit makes range drawing unusable, so both are zeroed with the flag: 4096
    // vertices and 0 indices become 0 and 0.
    if (caps.iMaxElementsVertices == 0 || caps.iMaxElementsIndices == 0)
    {
        caps.bDrawRangeElements = false;
        caps.iMaxElementsVertices = caps.iMaxElementsIndices = 0;
    }
    caps.iMaxTextureCubeMapSize = caps.bTextureCubeMap ? GetInteger(GL_MAX_CUBE_MAP_TEXTURE_SIZE) : 0;
    caps.iMaxTextureRectangleSize = caps.bTextureRectangle ? GetInteger(GL_MAX_RECTANGLE_TEXTURE_SIZE_ARB) : 0;
    // The fallback is 1 because an anisotropy of 1 means ordinary filtering, whereas the two size
    // limits above fall back to 0.
    caps.iMaxTextureAnisotropy = caps.bAnisotropicFiltering ? GetInteger(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT) : 1;
    DetectVertexProgramLimits(caps);
    DetectFragmentProgramLimits(caps);
    if (caps.bOcclusionQuery && OcclusionQueryEntryPointsBound())
    {
        // An implementation may offer the query functions and still report a counter of 0 bits,
        // which means it cannot count samples. The feature stays on only with a counter of at
        // least one bit.
        GLint bits = 0;
        glDriver.glGetQueryivARB(GL_SAMPLES_PASSED_ARB, GL_QUERY_COUNTER_BITS_ARB, &bits);
        caps.bOcclusionQuery = bits > 0;
    }
    else
        caps.bOcclusionQuery = false;
    // Has to wait until DetectFragmentProgramLimits has settled the fragment program flag, since
    // shadow sampling in fragment programs is no use without them.
    caps.bFragmentProgramShadow = caps.bFragmentProgramShadow && caps.bARBFragmentProgram;
    // GL writes the minimum and the maximum into this pair; both widths stay 0 when glGetFloatv is
    // not bound.
    GLfloat lineWidths[2] = {0.0f, 0.0f};
    if (glDriver.glGetFloatv)
        glDriver.glGetFloatv(GL_LINE_WIDTH_RANGE, lineWidths);
    caps.fMinLineWidth = lineWidths[0];
    caps.fMaxLineWidth = lineWidths[1];
    caps.iReserved3 = 1;
    caps.iReserved4 = 3;
    caps.iReserved0 = 0;
    caps.iPreferredRGBFormat = 1;
    caps.iPreferredRGBAFormat = 3;
    caps.bNonPowerOfTwoTextures = false;
    caps.bPVRTCTextures = false;
    caps.bCompressOnUpload = true;
    // Follows the framebuffer object flag as the extension tests and safe mode left it.
    caps.bRenderToTexture = caps.bFramebufferObject;
    // Caps both unit counts at 8: 16 reported image units become 8, while 4 stay 4. It stands
    // before LogLimits so that the log shows the capped numbers.
    caps.iTextureUnits = std::min(caps.iTextureUnits, 8u);
    caps.iMaxFragmentProgramImageUnits = std::min(caps.iMaxFragmentProgramImageUnits, 8u);
    LogLimits(caps);
    return true;
}

} // namespace Quarrion::EngineCore
