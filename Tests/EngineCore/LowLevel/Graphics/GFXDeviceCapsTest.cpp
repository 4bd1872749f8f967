/*
 * Runs the capability detection against a scripted GL driver and checks the flags and limits that
 * come out. Most tests take the full hardware script, change a string or a number in it, and pass
 * it through one helper that installs the driver and runs the detection. Log capture shows which
 * extension names were reported missing. Two tests work without the script: one empties the global
 * driver table, and the last opens a real device and holds its flags against the extension string
 * it reports.
 */
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceGL_Caps.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "Fakes/ScriptedGLDriver.h"
#include "Support/GFXDeviceFixture.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using Quarrion::Tests::LogCapture;
using Quarrion::Tests::ScriptedGLDriver;

// The adjacent pieces are joined into one string with names parted by blanks, so each piece except
// the last has to end in a blank or two names would run together.
const char* const kAllExtensions =
    "GL_ARB_multitexture GL_ARB_texture_env_combine GL_ARB_texture_env_add GL_EXT_draw_range_elements "
    "GL_EXT_texture_edge_clamp GL_ARB_texture_border_clamp GL_ARB_texture_mirrored_repeat "
    "GL_ARB_texture_compression GL_EXT_texture_compression_s3tc GL_EXT_bgra GL_EXT_packed_pixels "
    "GL_ARB_texture_cube_map GL_ARB_texture_rectangle GL_EXT_texture_lod_bias GL_ARB_pixel_buffer_object "
    "GL_ARB_vertex_buffer_object GL_ARB_vertex_program GL_ARB_fragment_program GL_EXT_gpu_program_parameters "
    "GL_ARB_depth_texture GL_ARB_shadow GL_ARB_fragment_program_shadow GL_SGIS_generate_mipmap "
    "GL_EXT_framebuffer_object GL_EXT_texture_filter_anisotropic GL_ARB_occlusion_query GL_ARB_draw_buffers "
    "GL_ARB_multisample GL_ARB_texture_env_crossbar";

// Describes an implementation that has everything, so that a test can take away or change the one
// thing it is about. The limits are what the driver answers even when the matching extension is
// not listed.
ScriptedGLDriver::Script HardwareScript(const char* version, const char* extensions = kAllExtensions)
{
    ScriptedGLDriver::Script script;
    script.sVendor = "NVIDIA Corporation";
    script.sVersion = version;
    script.sExtensions = extensions;
    script.aIntegers = {{GL_MAX_TEXTURE_UNITS_ARB, 4},       {GL_MAX_LIGHTS, 8},
                        {GL_MAX_TEXTURE_SIZE, 4096},         {GL_POINT_SIZE_MAX, 64},
                        {GL_MAX_ELEMENTS_VERTICES, 3000},    {GL_MAX_ELEMENTS_INDICES, 3000},
                        {GL_MAX_CUBE_MAP_TEXTURE_SIZE, 2048}, {GL_MAX_RECTANGLE_TEXTURE_SIZE_ARB, 4096},
                        {GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, 16}, {GL_MAX_DRAW_BUFFERS_ARB, 4},
                        {GL_MAX_TEXTURE_COORDS_ARB, 8},      {GL_MAX_TEXTURE_IMAGE_UNITS_ARB, 16}};
    // The vertex and fragment limits differ, 128 against 96, so a mix-up between the two would
    // show in the results.
    ScriptedGLDriver::SetProgramLimits(script, GL_VERTEX_PROGRAM_ARB, 128);
    ScriptedGLDriver::SetProgramLimits(script, GL_FRAGMENT_PROGRAM_ARB, 96);
    return script;
}

// Returns the caps even when detection fails, so a caller that expects failure has to ask for the
// result and leave the caps alone.
GFXDevice::Caps Detect(const ScriptedGLDriver::Script& script, bool safeMode = false, bool* result = nullptr)
{
    // The detection is not given this object and reaches GL through the global table, so the
    // driver has to stay alive until the call has returned.
    ScriptedGLDriver driver(script);
    GFXDevice::Caps caps;
    bool detected = GFXDeviceGL_DetectCaps(caps, nullptr, safeMode);
    if (result)
        *result = detected;
    return caps;
}

bool Warned(const LogCapture& log, const std::string& text)
{
    auto warnings = log.Warnings();
    // The whole message must match, not just a part of it, so the extension names in the tests
    // have to be complete.
    return std::any_of(warnings.begin(), warnings.end(), [&](const auto& entry) { return entry.sText == text; });
}

TEST(GFXDeviceCaps, VendorIsTheFirstNameFoundInTheListsOrder)
{
    const struct
    {
        const char* sVendor;
        // The first row names two vendors and the one listed earlier, 2, wins over 7. The match
        // minds upper and lower case: "Corporation" contains "ati", yet that row expects 7. A
        // vendor that is not known gives 0.
        uint32_t iExpected;
    } rows[] = {{"ATI Technologies, NVIDIA inside", 2}, {"NVIDIA Corporation", 7}, {"Intel Inc.", 4},
                {"Apple Computer", 1},                  {"Brian Paul", 3},         {"Mesa/X.org", 0},
                {"", 0}};
    for (const auto& row : rows)
    {
        ScriptedGLDriver::Script script = HardwareScript("2.1");
        script.sVendor = row.sVendor;
        EXPECT_EQ(Detect(script).iVendor, row.iExpected) << row.sVendor;
    }
}

TEST(GFXDeviceCaps, VersionIsReadFromItsFirstThreeCharactersAndGL10Fails)
{
    const struct
    {
        const char* sVersion;
        bool bDetected;
        // Major times ten plus minor, so "1.5.2" gives 15 and the rest is ignored. Versions above
        // 3.2 are held at 32, as "4.1 Metal" shows.
        uint32_t iExpected;
    } rows[] = {{"2.1 NVIDIA-1.6", true, 21}, {"4.1 Metal", true, 32}, {"1.5.2", true, 15},
                {"3.0 Mesa", true, 30},       {"1.1", true, 11},       {"1.0.3 Ancient", false, 0}};
    for (const auto& row : rows)
    {
        bool detected = false;
        GFXDevice::Caps caps = Detect(HardwareScript(row.sVersion), false, &detected);
        EXPECT_EQ(detected, row.bDetected) << row.sVersion;
        if (row.bDetected)
        {
            EXPECT_EQ(caps.iGLVersion, row.iExpected) << row.sVersion;
        }
    }
}

TEST(GFXDeviceCaps, FailsWithoutAnyBoundGL)
{
    // The table is global and shared with the other tests, so it is put back at the end. The check
    // in between is an EXPECT, which lets the restore run even when it fails.
    GLDriver previous = glDriver;
    glDriver = GLDriver{};
    GFXDevice::Caps caps;
    EXPECT_FALSE(GFXDeviceGL_DetectCaps(caps, nullptr, false));
    glDriver = previous;
}

TEST(GFXDeviceCaps, NativeInstructionLimitOf65535KeepsVertexProgramsOnlyFromGL20)
{
    for (const char* version : {"1.5", "2.0"})
    {
        ScriptedGLDriver::Script script = HardwareScript(version);
        // Only the native limit is replaced. The plain instruction limit stays at 128, and that is
        // the number expected when the programs are kept.
        script.aProgramValues[{GL_VERTEX_PROGRAM_ARB, GL_MAX_PROGRAM_NATIVE_INSTRUCTIONS_ARB}] = 65535;
        GFXDevice::Caps caps = Detect(script);
        const bool kept = std::strcmp(version, "2.0") == 0;
        EXPECT_EQ(caps.bARBVertexProgram, kept) << version;
        // Fragment programs need vertex programs.
        EXPECT_EQ(caps.bARBFragmentProgram, kept) << version;
        // The limits drop to 0 together with the flags, so no instruction count is left behind for
        // a feature that is off.
        EXPECT_EQ(caps.iMaxVertexProgramInstructions, kept ? 128u : 0u) << version;
        EXPECT_EQ(caps.iMaxFragmentProgramInstructions, kept ? 96u : 0u) << version;
    }
}

TEST(GFXDeviceCaps, SecondNameOfAPairIsTriedOnlyWhenTheFirstIsMissing)
{
    LogCapture log;
    // Only the second name of the combine pair is listed. The feature is found through it, but the
    // miss on the first name is still logged as a warning.
    GFXDevice::Caps caps = Detect(HardwareScript("2.1", "GL_ARB_multitexture GL_EXT_texture_env_combine"));
    EXPECT_TRUE(caps.bTextureEnvCombine);
    EXPECT_TRUE(Warned(log, "GL Extension Not Found : GL_ARB_texture_env_combine"));
    EXPECT_FALSE(Warned(log, "GL Extension Not Found : GL_EXT_texture_env_combine"));
    // Missing extensions clear their flags, never the detection.
    EXPECT_FALSE(caps.bTextureEnvAdd);
    EXPECT_FALSE(caps.bARBVertexProgram);
    EXPECT_FALSE(caps.bDrawRangeElements);
    // The script would answer 3000, 16 and 4 for these limits, so the values here come from the
    // missing extensions. Anisotropy and draw buffers fall back to 1, which means plain use, and
    // not to 0.
    EXPECT_EQ(caps.iMaxElementsVertices, 0u);
    EXPECT_EQ(caps.iMaxTextureAnisotropy, 1u);
    EXPECT_EQ(caps.iMaxDrawBuffers, 1u);
    EXPECT_TRUE(caps.bMultitexture);
    EXPECT_EQ(caps.iTextureUnits, 4u);
}

TEST(GFXDeviceCaps, SoftwareRendererTakesTheSoftwareColumnWithoutTestingExtensions)
{
    LogCapture log;
    ScriptedGLDriver::Script script = HardwareScript("2.1", "");
    script.sVendor = "Brian Paul";
    GFXDevice::Caps caps = Detect(script);
    EXPECT_EQ(caps.iVendor, 3u);
    // The script reports version 2.1 and four texture units, yet 11 and 2 are expected: for this
    // vendor the fixed software values replace what the driver says.
    EXPECT_EQ(caps.iGLVersion, 11u);
    EXPECT_FALSE(caps.bHardwareRenderer);
    EXPECT_EQ(caps.iTextureUnits, 2u);
    EXPECT_TRUE(caps.bMultitexture);
    EXPECT_TRUE(caps.bTextureEnvCombine);
    EXPECT_TRUE(caps.bTextureCubeMap);
    EXPECT_FALSE(caps.bVertexBufferObject);
    EXPECT_FALSE(caps.bARBVertexProgram);
    EXPECT_FALSE(caps.bSwapInterval);
    EXPECT_FALSE(caps.bOcclusionQuery);
    // A missing extension leaves a warning, as the pair test above shows, so an empty log means
    // that no lookup failed.
    EXPECT_TRUE(log.Warnings().empty());
}

TEST(GFXDeviceCaps, SafeModeTurnsTheAdvancedFeaturesOffButKeepsCubeMapsAndBuffers)
{
    GFXDevice::Caps caps = Detect(HardwareScript("2.1"), true);
    EXPECT_FALSE(caps.bMultisample);
    EXPECT_FALSE(caps.bARBVertexProgram);
    EXPECT_FALSE(caps.bARBFragmentProgram);
    EXPECT_FALSE(caps.bTextureRectangle);
    EXPECT_FALSE(caps.bDepthTexture);
    EXPECT_FALSE(caps.bFramebufferObject);
    EXPECT_FALSE(caps.bDrawRangeElements);
    EXPECT_FALSE(caps.bAnisotropicFiltering);
    // Falls back to 1 although the script offers 16, in step with the cleared flag.
    EXPECT_EQ(caps.iMaxTextureAnisotropy, 1u);
    EXPECT_TRUE(caps.bTextureCubeMap);
    EXPECT_TRUE(caps.bVertexBufferObject);
    // Without safe mode the same implementation has them.
    GFXDevice::Caps full = Detect(HardwareScript("2.1"));
    // The counterpart to the checks above: with the same script and safe mode off these features
    // are present, so it was safe mode that removed them.
    EXPECT_TRUE(full.bMultisample && full.bARBVertexProgram && full.bARBFragmentProgram && full.bTextureRectangle &&
                full.bDepthTexture && full.bFramebufferObject && full.bDrawRangeElements);
    EXPECT_EQ(full.iMaxTextureAnisotropy, 16u);
}

// On Mesa's llvmpipe every flag follows the implementation's own extension list.
TEST(GFXDeviceCaps, LlvmpipeFlagsFollowItsExtensionList)
{
    GFXDevice device;
    ASSERT_TRUE(Quarrion::Tests::OpenTestDevice(device));
    // The extension string can only be asked for once a context is current, so this has to come
    // after the device has been opened.
    const std::string extensions = reinterpret_cast<const char*>(glDriver.glGetString(GL_EXTENSIONS));
    auto has = [&](const char* name) { return extensions.find(name) != std::string::npos; };
    const GFXDevice::Caps& caps = device.GetCaps();
    EXPECT_TRUE(caps.bHardwareRenderer);
    // The vendor string matches no known name, and an unknown vendor still counts as a hardware
    // renderer.
    EXPECT_EQ(caps.iVendor, 0u);
    const struct
    {
        bool bFlag;
        // Names joined by "or" are alternatives of which one is enough, while those joined by
        // "and" are all needed. Compression needs the S3TC formats too, and fragment programs need
        // vertex programs. Pixel buffers are expected to be off whatever the list says.
        bool bExpected;
        const char* sName;
    } rows[] = {
        {caps.bMultitexture, has("GL_ARB_multitexture"), "multitexture"},
        {caps.bTextureEnvCombine, has("GL_ARB_texture_env_combine") || has("GL_EXT_texture_env_combine"), "combine"},
        {caps.bTextureEnvCrossbar, has("GL_ARB_texture_env_crossbar"), "crossbar"},
        {caps.bVertexBufferObject, has("GL_ARB_vertex_buffer_object"), "vbo"},
        {caps.bTextureCompression, has("GL_ARB_texture_compression") && has("GL_EXT_texture_compression_s3tc"),
         "compression"},
        {caps.bTextureCubeMap, has("GL_ARB_texture_cube_map") || has("GL_EXT_texture_cube_map"), "cube"},
        {caps.bTextureRectangle,
         has("GL_ARB_texture_rectangle") || has("GL_EXT_texture_rectangle") || has("GL_NV_texture_rectangle"), "rect"},
        {caps.bARBVertexProgram, has("GL_ARB_vertex_program"), "vertex programs"},
        {caps.bARBFragmentProgram, has("GL_ARB_fragment_program") && has("GL_ARB_vertex_program"),
         "fragment programs"},
        {caps.bGPUProgramParameters, has("GL_EXT_gpu_program_parameters"), "program parameters"},
        {caps.bFramebufferObject, has("GL_EXT_framebuffer_object"), "fbo"},
        {caps.bDepthTexture, has("GL_ARB_depth_texture"), "depth"},
        {caps.bShadow, has("GL_ARB_shadow"), "shadow"},
        {caps.bOcclusionQuery, has("GL_ARB_occlusion_query"), "occlusion"},
        {caps.bAnisotropicFiltering, has("GL_EXT_texture_filter_anisotropic"), "anisotropy"},
        {caps.bDrawRangeElements, has("GL_EXT_draw_range_elements"), "range"},
        {caps.bMultisample, has("GL_ARB_multisample"), "multisample"},
        {caps.bGenerateMipmap, has("GL_SGIS_generate_mipmap"), "mipmap generation"},
        {caps.bPixelBufferObject, has("GL_ARB_pixel_buffer_object") || has("GL_EXT_pixel_buffer_object"), "pbo"},
        {caps.bPixelBuffer, false, "pixel buffers"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.bFlag, row.bExpected) << row.sName;
    EXPECT_LE(caps.iTextureUnits, 8u);
    EXPECT_GT(caps.iMaxVertexProgramInstructions, 0u);
    EXPECT_GT(caps.iMaxFragmentProgramInstructions, 0u);
    // Right after opening, the device's own switch for vertex programs has to agree with the
    // detected flag.
    EXPECT_EQ(device.GetUseVertexPrograms(), caps.bARBVertexProgram);
    // This test has no fixture, so it has to close the device it opened itself.
    device.Shutdown();
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
