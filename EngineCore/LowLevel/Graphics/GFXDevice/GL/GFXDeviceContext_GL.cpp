/*
 * Sends the draw state gathered in a GFXDeviceContext to GL and issues the draws. ApplyChanges_GL
 * brings matrices, switches, materials, lights and texture stages up to date; the draw methods,
 * which do not call it themselves, open vertex arrays and programs, draw, and close them or leave
 * them open within a draw run. Two records save GL calls: dirty bits tell what changed in the
 * context, held bits and values tell what GL is known to have. Code that changes GL behind these
 * records must clear the matching held bit, or a later call that is needed gets skipped.
 */
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "Platform/GLContext.h"

#include <algorithm>
#include <cstring>

namespace Quarrion::EngineCore
{

namespace
{
// DrawIndexed_GL takes this end as an unknown vertex range and draws without one.
constexpr uint32_t kNoEnd = 0xFFFFFFFFu;

// Red sits in the highest byte and alpha in the lowest, each scaled so that 255 becomes 1:
// 0xFF8000FF gives 1.0, about 0.502, 0.0 and 1.0.
void ToFloats(GFXColor color, float out[4])
{
    const uint32_t rgba = color.GetRGBA();
    out[0] = static_cast<float>((rgba >> 24) & 0xFF) / 255.0f;
    out[1] = static_cast<float>((rgba >> 16) & 0xFF) / 255.0f;
    out[2] = static_cast<float>((rgba >> 8) & 0xFF) / 255.0f;
    out[3] = static_cast<float>(rgba & 0xFF) / 255.0f;
}

void SetEnabled(GLenum capability, bool enable)
{
    if (enable)
        glDriver.glEnable(capability);
    else
        glDriver.glDisable(capability);
}

// GL blend factors by the context's numbering; 0 where GL 1.1 has no such factor on
// that side.
GLenum SourceFactor(uint32_t value)
{
    switch (value)
    {
    case 0: return GL_ZERO;
    case 1: return GL_ONE;
    case 3: return GL_DST_COLOR;
    case 4: return GL_SRC_ALPHA;
    case 5: return GL_ONE_MINUS_SRC_ALPHA;
    // GL_ZERO is itself 0, so a value without a factor needs an answer outside GL's numbering.
    // ApplySwitchesAndFunctions_GL tests for it and leaves the blend function as it was.
    default: return 0xFFFFFFFFu;
    }
}

// Differs from the source side in the colour factors: 2 and 6 read the source colour and are taken
// only here, while 3, the destination colour, is taken only there.
GLenum DestinationFactor(uint32_t value)
{
    switch (value)
    {
    case 0: return GL_ZERO;
    case 1: return GL_ONE;
    case 2: return GL_SRC_COLOR;
    case 4: return GL_SRC_ALPHA;
    case 5: return GL_ONE_MINUS_SRC_ALPHA;
    case 6: return GL_ONE_MINUS_SRC_COLOR;
    default: return 0xFFFFFFFFu;
    }
}

// Answers 0 for an unknown argument. ApplyStage_GL tests for that before sending, so the unit
// keeps the source it had.
GLenum StageArgument(uint32_t value)
{
    switch (value)
    {
    case GFXDeviceContext::kArgPrimaryColor: return GL_PRIMARY_COLOR;
    case GFXDeviceContext::kArgPrevious: return GL_PREVIOUS;
    case GFXDeviceContext::kArgConstant: return GL_CONSTANT;
    case GFXDeviceContext::kArgTexture: return GL_TEXTURE;
    case GFXDeviceContext::kArgTexture0: return GL_TEXTURE0;
    case GFXDeviceContext::kArgTexture1: return GL_TEXTURE1;
    default: return 0;
    }
}

// The capability alone is not enough: SetActiveUnit_GL and SetClientUnit_GL call these two entry
// points without testing them, so code that selects units asks here first.
bool HasMultitexture(const GFXDevice::Caps& caps)
{
    return caps.bMultitexture && glDriver.glActiveTextureARB && glDriver.glClientActiveTextureARB;
}
} // namespace

bool GFXDeviceContext::SetCurrent_GL()
{
    // A context without a GL context (a window target made without a window) has
    // nothing to make current.
    return pGLContext && Platform::GLContext::MakeCurrent(pGLContext);
}

void GFXDeviceContext::ReleaseCurrent_GL()
{
    Platform::GLContext::MakeCurrent(nullptr);
}

void GFXDeviceContext::Swap_GL()
{
    if (pGLContext)
        pGLContext->SwapBuffers();
}

// glFinish returns only once GL has carried out everything sent so far; glFlush only sees to it
// that the work gets started.
void GFXDeviceContext::Flush_GL(bool finish)
{
    if (finish)
        glDriver.glFinish();
    else
        glDriver.glFlush();
}

// The matrices go first because GL transforms light positions and eye planes by the model view in
// force when they are sent. The stages come last, after bit 31 may have widened their range.
// Without a device there are no capabilities to ask for, and nothing is sent.
void GFXDeviceContext::ApplyChanges_GL()
{
    if (!pDevice)
        return;
    // The driver takes a glViewport for a hint that the window may have been resized
    // and checks its buffers again: the same rectangle goes once after each reset.
    SendViewport_GL(false);
    // The matrix mode stays on the model view: switching it on every draw makes the
    // driver revalidate its whole state, so the projection goes only when it changed.
    // Compared bit for bit: what GL holds is exactly what was sent.
    if (!bProjectionSent || std::memcmp(mSentProjection.m, mProjection.m, sizeof(mProjection.m)) != 0)
    {
        glDriver.glMatrixMode(GL_PROJECTION);
        glDriver.glLoadMatrixf(mProjection.m);
        mSentProjection = mProjection;
        bProjectionSent = true;
        // Loading the projection left GL in projection mode, so the mode is marked unknown and the
        // next test switches it back before the view is loaded.
        iGLHeld &= ~kHeldModelViewMode;
    }
    if (!Holds(kHeldModelViewMode))
    {
        glDriver.glMatrixMode(GL_MODELVIEW);
        iGLHeld |= kHeldModelViewMode;
    }
    // GL multiplies on the right, so the result is view times model and a vertex passes through
    // the model matrix first. Both go on every call, without a comparison.
    glDriver.glLoadMatrixf(mView.m);
    glDriver.glMultMatrixf(mModel.m);

    ApplyRenderState_GL();
    if (bLighting)
        ApplyLights_GL();

    const GFXDevice::Caps& caps = pDevice->GetCaps();
    // ApplyStage_GL sends the shared texture environment colour for each unit it visits, so this
    // bit raises the count to cover all units. GL ignores that colour under a fragment program,
    // and without combine support it is not sent at all.
    if (iDirtyFlags & (1u << 31))
    {
        iDirtyFlags &= ~(1u << 31);
        if (caps.bTextureEnvCombine && iFragmentProgram == 0)
            iDirtyStageCount = GetTextureUnitCount();
    }
    const bool multitexture = HasMultitexture(caps);
    // The count is the end of a range: with a count of 3, stages 0 to 2 are all applied even if
    // only stage 2 changed. The unit has to be active first, since bindings, environment, texture
    // matrix and coordinate generation belong to the active unit.
    for (uint32_t i = 0; i < iDirtyStageCount && i < kStageCount; ++i)
    {
        if (multitexture)
            SetActiveUnit_GL(i);
        ApplyStage_GL(i);
    }
    if (multitexture)
        SetActiveUnit_GL(0);
    iDirtyStageCount = 0;
}

void GFXDeviceContext::SendViewport_GL(bool always)
{
    // An empty rectangle is not sent, so GL keeps the viewport it has and nothing new is recorded
    // as held.
    if (iViewportWidth == 0 || iViewportHeight == 0)
        return;
    const uint32_t viewport[4] = {iViewportX, iViewportY, iViewportWidth, iViewportHeight};
    if (!always && Holds(kHeldViewport) && std::memcmp(aHeldViewport, viewport, sizeof(viewport)) == 0)
        return;
    glDriver.glViewport(static_cast<GLint>(iViewportX), static_cast<GLint>(iViewportY),
                        static_cast<GLsizei>(iViewportWidth), static_cast<GLsizei>(iViewportHeight));
    std::memcpy(aHeldViewport, viewport, sizeof(viewport));
    iGLHeld |= kHeldViewport;
}

// GL may give a deleted name to the next texture created, so the current context is told to forget
// it. The deletion itself acts on whichever GL context is current.
void GFXDeviceContext::DeleteTexture_GL(uint32_t name)
{
    GLuint texture = name;
    glDriver.glDeleteTextures(1, &texture);
    if (pCurrentContext)
        pCurrentContext->ForgetTexture(name);
}

// Units are selected through here and not by calling GL directly: a direct switch would make the
// held unit wrong, and a later switch that is needed could be skipped.
void GFXDeviceContext::SetActiveUnit_GL(uint32_t unit)
{
    if (TakeHeld(kHeldActiveUnit, iHeldActiveUnit, unit))
        glDriver.glActiveTextureARB(GL_TEXTURE0 + unit);
}

void GFXDeviceContext::SetClientUnit_GL(uint32_t unit)
{
    if (TakeHeld(kHeldClientUnit, iHeldClientUnit, unit))
        glDriver.glClientActiveTextureARB(GL_TEXTURE0 + unit);
}

// Covers the array buffer target only; OpenDrawBindings_GL binds the element buffer itself.
void GFXDeviceContext::BindArrayBuffer_GL(uint32_t name)
{
    if (TakeHeld(kHeldArrayBuffer, iHeldArrayBuffer, name))
        glDriver.glBindBufferARB(GL_ARRAY_BUFFER_ARB, name);
}

// Each array has one bit. Positions, normals, colours and texture coordinates are client states;
// skinning weights, skinning indices and tangents are generic attributes 1, 5 and 6, the same
// numbers SetupStreams_GL declares them on. GL switches a texture coordinate array on the active
// client unit, so the caller must select that unit first.
void GFXDeviceContext::SetClientArray_GL(uint32_t array, bool enable)
{
    // While GL's arrays are not known, every switch goes.
    const uint32_t bit = 1u << array;
    if (Holds(kHeldClientArrays) && ((iHeldArrays & bit) != 0) == enable)
        return;
    iHeldArrays = enable ? iHeldArrays | bit : iHeldArrays & ~bit;
    // An array not named below is a texture coordinate array. Attribute 0 stands for no generic
    // attribute and sends the switch to the client states.
    GLenum state = GL_TEXTURE_COORD_ARRAY;
    GLuint attribute = 0;
    switch (array)
    {
    case kArrayPositions: state = GL_VERTEX_ARRAY; break;
    case kArrayNormals: state = GL_NORMAL_ARRAY; break;
    case kArrayColors: state = GL_COLOR_ARRAY; break;
    case kArraySkinningWeights: attribute = 1; break;
    case kArraySkinningIndices: attribute = 5; break;
    case kArrayTangents: attribute = 6; break;
    default: break;
    }
    // The attribute entry points can be null; callers test for them before they ask for one of the
    // attribute arrays.
    if (attribute != 0)
        (enable ? glDriver.glEnableVertexAttribArrayARB : glDriver.glDisableVertexAttribArrayARB)(attribute);
    else
        (enable ? glDriver.glEnableClientState : glDriver.glDisableClientState)(state);
}

// Each group is sent for its own dirty bits, and a function or mode not listed leaves GL's setting
// as it was. A bit added here must also go into the mask in ApplyRenderState_GL, or a change of it
// alone would never get this far.
void GFXDeviceContext::ApplySwitchesAndFunctions_GL()
{
    if (TakeDirty(1u << 0))
        SetEnabled(GL_BLEND, bBlend);
    // glBlendFunc takes both factors at once, so a change of either sends the pair. The alpha
    // function and its reference go together below for the same reason.
    if (TakeDirty((1u << 1) | (1u << 2)))
    {
        GLenum source = SourceFactor(iBlendSource);
        GLenum destination = DestinationFactor(iBlendDestination);
        if (source != 0xFFFFFFFFu && destination != 0xFFFFFFFFu)
            glDriver.glBlendFunc(source, destination);
    }
    if (TakeDirty(1u << 3))
        SetEnabled(GL_ALPHA_TEST, bAlphaTest);
    if (TakeDirty((1u << 4) | (1u << 5)))
    {
        if (iAlphaFunction == kCompareLessEqual)
            glDriver.glAlphaFunc(GL_LEQUAL, fAlphaReference);
        else if (iAlphaFunction == kCompareGreater)
            glDriver.glAlphaFunc(GL_GREATER, fAlphaReference);
    }
    if (TakeDirty(1u << 6))
        SetEnabled(GL_COLOR_MATERIAL, bColorMaterial);
    if (TakeDirty(1u << 7))
        glDriver.glColorMask(bColorWrite, bColorWrite, bColorWrite, bColorWrite);
    if (TakeDirty(1u << 8))
        SetEnabled(GL_CULL_FACE, bCulling);
    if (TakeDirty(1u << 20))
    {
        if (iCulledFace == kCullFront)
            glDriver.glCullFace(GL_FRONT);
        else if (iCulledFace == kCullBack)
            glDriver.glCullFace(GL_BACK);
    }
    if (TakeDirty(1u << 9))
        SetEnabled(GL_DEPTH_TEST, bDepthTest);
    if (TakeDirty(1u << 22))
    {
        if (iDepthFunction == kCompareLessEqual)
            glDriver.glDepthFunc(GL_LEQUAL);
        else if (iDepthFunction == kCompareGreater)
            glDriver.glDepthFunc(GL_GREATER);
    }
    if (TakeDirty(1u << 10))
        glDriver.glDepthMask(bDepthWrite);
    if (TakeDirty(1u << 11))
        SetEnabled(GL_FOG, bFog);
    if (TakeDirty(1u << 13))
        glDriver.glFogf(GL_FOG_DENSITY, fFogDensity);
    if (TakeDirty(1u << 12))
    {
        float color[4];
        ToFloats(oFogColor, color);
        color[3] = 1.0f;
        glDriver.glFogfv(GL_FOG_COLOR, color);
    }
    if (TakeDirty(1u << 14))
        SetEnabled(GL_LIGHTING, bLighting);
    if (TakeDirty(1u << 15))
        SetEnabled(GL_NORMALIZE, bNormalize);
    if (TakeDirty(1u << 16))
    {
        // GL has one switch per polygon mode, so all three follow the flag and the offset applies
        // whichever mode is set.
        SetEnabled(GL_POLYGON_OFFSET_LINE, bPolygonOffset);
        SetEnabled(GL_POLYGON_OFFSET_FILL, bPolygonOffset);
        SetEnabled(GL_POLYGON_OFFSET_POINT, bPolygonOffset);
    }
    if (TakeDirty(1u << 23))
        glDriver.glPolygonOffset(fPolygonOffset, fPolygonOffset);
    // The one value serves as slope factor and as constant units: -1 pulls a polygon nearer by its
    // depth slope plus one smallest resolvable depth step.
    if (TakeDirty(1u << 25))
        glDriver.glLineWidth(fLineWidth);
    // Line smoothing has its bit in the second flag word, so it is tested and cleared by hand.
    if (iDirtyFlags2 & 1u)
    {
        iDirtyFlags2 &= ~1u;
        SetEnabled(GL_LINE_SMOOTH, bLineSmooth);
    }
    if (TakeDirty(1u << 19))
    {
        if (iShading == kShadeFlat)
            glDriver.glShadeModel(GL_FLAT);
        else if (iShading == kShadeSmooth)
            glDriver.glShadeModel(GL_SMOOTH);
    }
    if (TakeDirty(1u << 21))
    {
        if (iPolygonMode == kFillPoints)
            glDriver.glPolygonMode(GL_FRONT_AND_BACK, GL_POINT);
        else if (iPolygonMode == kFillSolid)
            glDriver.glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        else if (iPolygonMode == kFillLines)
            glDriver.glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    }
}

void GFXDeviceContext::ApplyRenderState_GL()
{
    // Most draws change none of the switches and functions: one test passes them all.
    constexpr uint32_t kSwitchAndFunctionBits = 0x1FFFFu | (0x1Fu << 19) | (1u << 25);
    // The mask covers bits 0 to 16, 19 to 23 and 25, exactly those the called method looks at.
    // Bits 26, 29 and 30 belong to the material and are tested below on every call.
    if ((iDirtyFlags & kSwitchAndFunctionBits) != 0 || (iDirtyFlags2 & 1u) != 0)
        ApplySwitchesAndFunctions_GL();
    // The current colour, the ambient and the diffuse go whenever GL may hold other
    // values: colour arrays, colour material and immediate-mode drawing change them
    // behind the context.
    if (!Holds(kHeldColor) || !(oHeldColor == oColor))
    {
        const uint32_t rgba = oColor.GetRGBA();
        glDriver.glColor4ub(static_cast<GLubyte>(rgba >> 24), static_cast<GLubyte>(rgba >> 16),
                            static_cast<GLubyte>(rgba >> 8), static_cast<GLubyte>(rgba));
        oHeldColor = oColor;
        iGLHeld |= kHeldColor;
    }
    float color[4];
    if (TakeDirty(1u << 26))
    {
        ToFloats(oMaterialEmission, color);
        glDriver.glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, color);
    }
    // Read once, before the held bit is set again below: when GL's material is unknown, ambient
    // and diffuse must both go.
    const bool materialHeld = Holds(kHeldMaterial);
    if (!materialHeld || !(oHeldAmbient == oMaterialAmbient))
    {
        ToFloats(oMaterialAmbient, color);
        color[3] = 0.0f;
        glDriver.glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, color);
        oHeldAmbient = oMaterialAmbient;
    }
    // The material diffuse colour scales each light instead (see the lights).
    if (!materialHeld)
    {
        // White leaves the scaled light colour as the whole diffuse term. Its alpha of 1 also
        // becomes the alpha of a lit vertex, which GL takes from the material diffuse.
        const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        glDriver.glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, white);
    }
    iGLHeld |= kHeldMaterial;
    // Colour material makes GL's ambient and diffuse follow the colour of each vertex.
    if (bColorMaterial)
        iGLHeld &= ~(kHeldColor | kHeldMaterial);
    if (TakeDirty(1u << 29))
    {
        ToFloats(oMaterialSpecular, color);
        color[3] = 0.0f;
        glDriver.glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, color);
    }
    if (TakeDirty(1u << 30))
        glDriver.glMateriali(GL_FRONT_AND_BACK, GL_SHININESS, iShininess);
}

// Numbers the lights from GL_LIGHT0 up, directional ones first, then point lights, and drops what
// goes beyond eight, the number every GL offers at least. Colours and positions go on every call:
// GL stores a position already multiplied by the model view of that moment, so one sent for the
// last model would be wrong for the next. Positions and directions are therefore read in the space
// of the current model.
void GFXDeviceContext::ApplyLights_GL()
{
    if (!Holds(kHeldLightModel))
    {
        // The viewer counts as infinitely far away, which gives highlights one view direction for
        // all vertices. White ambient light makes the material ambient the whole ambient term, as
        // the single lights add none.
        glDriver.glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, 0);
        const float ambient[4] = {1.0f, 1.0f, 1.0f, 0.0f};
        glDriver.glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
        iGLHeld |= kHeldLightModel;
    }
    // A light is switched only when GL may have it the other way.
    const bool switchesHeld = Holds(kHeldLightSwitches);
    // iHeldLights is updated even while the switches are unknown. In that case all eight lights
    // pass through here, so the mask is right by the time the method marks it as held.
    auto switchLight = [&](uint32_t index, bool on) {
        const uint32_t bit = 1u << index;
        if (switchesHeld && ((iHeldLights & bit) != 0) == on)
            return;
        SetEnabled(GL_LIGHT0 + index, on);
        iHeldLights = on ? iHeldLights | bit : iHeldLights & ~bit;
    };
    float diffuseScale[4];
    ToFloats(oMaterialDiffuse, diffuseScale);
    const bool fixedLights = iVertexProgram == 0;
    const float black[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const float specular[4] = {1.0f, 1.0f, 1.0f, 0.0f};
    // Counts the lights in use and so marks where switching off starts. With three lights on
    // before (iHeldLights is 7) and one now, 7 >> 1 is 3, not zero: lights 1 and 2 go off, while 3
    // to 7 are known to be off and are skipped.
    uint32_t number = 0;
    auto sendLight = [&](GFXColor lightColor, const float position[4], float attenuation) {
        switchLight(number, true);
        const GLenum light = GL_LIGHT0 + number++;
        float diffuse[4];
        ToFloats(lightColor, diffuse);
        // A light red of 0.8 under a material red of 0.5 is sent as 0.4. Alpha is left out, since
        // GL does not use a light's diffuse alpha for the lit result.
        for (int c = 0; c < 3; ++c)
            diffuse[c] *= diffuseScale[c];
        glDriver.glLightfv(light, GL_DIFFUSE, diffuse);
        glDriver.glLightfv(light, GL_POSITION, position);
        // With a vertex program set, only the diffuse colour and the position go.
        if (!fixedLights)
            return;
        glDriver.glLightfv(light, GL_AMBIENT, black);
        glDriver.glLightfv(light, GL_SPECULAR, specular);
        glDriver.glLightf(light, GL_CONSTANT_ATTENUATION, 1.0f);
        // The same value in both terms gives a brightness of 1 / (1 + a*d + a*d*d): with a = 0.5
        // at distance 2 that is 1 / (1 + 1 + 2), a quarter. Directional lights pass 0 and keep
        // full brightness.
        glDriver.glLightf(light, GL_LINEAR_ATTENUATION, attenuation);
        glDriver.glLightf(light, GL_QUADRATIC_ATTENUATION, attenuation);
    };
    for (uint32_t i = 0; i < aDirectionalLights.GetCount() && number < 8; ++i)
    {
        const DirectionalLight& light = aDirectionalLights[i];
        // A w of 0 makes GL read the vector as the direction towards the light; the 1 used for
        // point lights makes it a place.
        const float position[4] = {light.x, light.y, light.z, 0.0f};
        sendLight(light.oColor, position, 0.0f);
    }
    for (uint32_t i = 0; i < aPointLights.GetCount() && number < 8; ++i)
    {
        const PointLight& light = aPointLights[i];
        const float position[4] = {light.x, light.y, light.z, 1.0f};
        sendLight(light.oColor, position, light.fAttenuation);
    }
    // The lights left over go off, unless GL is known to hold them all off already.
    if (!switchesHeld || (iHeldLights >> number) != 0)
        for (; number < 8; ++number)
            switchLight(number, false);
    iGLHeld |= kHeldLightSwitches;
}

// Expects the stage's unit to be active and the matrix mode to be on the model view. The texture
// is bound first because wrapping and filters belong to the texture object, not to the unit; they
// go on every visit, as another stage may have set the same texture differently. The matrix, the
// combine settings and coordinate generation stay with the unit and go by the dirty bits.
void GFXDeviceContext::ApplyStage_GL(uint32_t index)
{
    TextureStageState& stage = aStages[index];
    const GFXDevice::Caps& caps = pDevice->GetCaps();
    const uint32_t dirty = stage.iDirty;
    // Cleared up front; the early return for a stage without a texture puts back the bits it has
    // not served.
    stage.iDirty = 0;
    GLenum target = !stage.bNotRectangle ? GL_TEXTURE_RECTANGLE_ARB
                                         : (stage.bCubeMap ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D);
    glDriver.glBindTexture(target, stage.iName);
    // All targets go off before one goes on. With several enabled GL picks by a fixed precedence,
    // cube map before rectangle before 2D, so one left over could hide the texture meant here.
    // Targets the device lacks are not named, since that would raise a GL error.
    glDriver.glDisable(GL_TEXTURE_2D);
    if (caps.bTextureRectangle)
        glDriver.glDisable(GL_TEXTURE_RECTANGLE_ARB);
    if (caps.bTextureCubeMap)
        glDriver.glDisable(GL_TEXTURE_CUBE_MAP);
    // A stage without a texture sends nothing else: what changed on it waits for the
    // texture, instead of being lost.
    if (stage.iName == 0)
    {
        // Bit 0 is not carried over, as nothing after this point depends on it.
        stage.iDirty = dirty & ~1u;
        return;
    }
    glDriver.glEnable(target);
    if (dirty & (1u << 18))
    {
        glDriver.glMatrixMode(GL_TEXTURE);
        if (stage.bMatrixEnabled)
            glDriver.glLoadMatrixf(stage.mMatrix.m);
        else
            glDriver.glLoadIdentity();
        // The mode is put back at once because kHeldModelViewMode stays set throughout: left on
        // the texture matrix, the next ApplyChanges_GL would load the view into it.
        glDriver.glMatrixMode(GL_MODELVIEW);
    }
    if (iFragmentProgram == 0)
    {
        // Without combine support every stage multiplies its texture with the incoming colour,
        // whatever operation it asks for.
        if (!caps.bTextureEnvCombine)
            glDriver.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        else
        {
            glDriver.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
            float constant[4];
            ToFloats(oTextureEnvColor, constant);
            glDriver.glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, constant);
            if (dirty & (1u << 1))
            {
                // Indexed by the operation number, so the order has to follow that numbering.
                // kOpModulate2X is a modulate with the result doubled: 0.5 times 0.5 gives 0.5
                // instead of 0.25. The scale goes with every operation, so a 2 left by an earlier
                // one returns to 1.
                static constexpr GLint kCombine[] = {GL_MODULATE, GL_MODULATE, GL_ADD, GL_INTERPOLATE, GL_REPLACE};
                if (stage.iColorOp <= kOpReplace)
                {
                    glDriver.glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, kCombine[stage.iColorOp]);
                    glDriver.glTexEnvi(GL_TEXTURE_ENV, GL_RGB_SCALE, stage.iColorOp == kOpModulate2X ? 2 : 1);
                }
            }
            static constexpr GLenum kColorSources[] = {GL_SOURCE0_RGB, GL_SOURCE1_RGB, GL_SOURCE2_RGB};
            static constexpr GLenum kAlphaSources[] = {GL_SOURCE0_ALPHA, GL_SOURCE1_ALPHA, GL_SOURCE2_ALPHA};
            // Colour arguments 0 to 2 have dirty bits 2 to 4, alpha arguments bits 8 to 10. Bit 3,
            // for example, sends the second colour argument to GL_SOURCE1_RGB.
            for (int i = 0; i < 3; ++i)
                if ((dirty & (1u << (2 + i))) && StageArgument(stage.aColorArgs[i]))
                    glDriver.glTexEnvi(GL_TEXTURE_ENV, kColorSources[i],
                                       static_cast<GLint>(StageArgument(stage.aColorArgs[i])));
            if (dirty & (1u << 7))
            {
                // Alpha has two operations only; another value leaves the one the unit already
                // has.
                if (stage.iAlphaOp == kOpModulate)
                    glDriver.glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_MODULATE);
                else if (stage.iAlphaOp == kOpReplace)
                    glDriver.glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_REPLACE);
            }
            for (int i = 0; i < 3; ++i)
                if ((dirty & (1u << (8 + i))) && StageArgument(stage.aAlphaArgs[i]))
                    glDriver.glTexEnvi(GL_TEXTURE_ENV, kAlphaSources[i],
                                       static_cast<GLint>(StageArgument(stage.aAlphaArgs[i])));
        }
    }
    if (dirty & (1u << 12))
    {
        static constexpr GLenum kCoordinates[] = {GL_S, GL_T, GL_R, GL_Q};
        static constexpr GLenum kGenerations[] = {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R,
                                                  GL_TEXTURE_GEN_Q};
        switch (stage.iTexGen)
        {
        case kTexGenNone:
            for (GLenum generation : kGenerations)
                glDriver.glDisable(generation);
            break;
        case kTexGenSphereMap:
            for (int i = 0; i < 2; ++i)
            {
                glDriver.glTexGeni(kCoordinates[i], GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
                glDriver.glEnable(kGenerations[i]);
            }
            // An earlier eye linear setting may have switched on all four coordinates, so the two
            // not generated here must go off.
            glDriver.glDisable(GL_TEXTURE_GEN_R);
            glDriver.glDisable(GL_TEXTURE_GEN_Q);
            break;
        case kTexGenObjectLinear:
            for (int i = 0; i < 2; ++i)
            {
                glDriver.glTexGeni(kCoordinates[i], GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
                glDriver.glTexGenfv(kCoordinates[i], GL_OBJECT_PLANE, stage.aPlanes + 4 * i);
                glDriver.glEnable(kGenerations[i]);
            }
            glDriver.glDisable(GL_TEXTURE_GEN_R);
            glDriver.glDisable(GL_TEXTURE_GEN_Q);
            break;
        // GL multiplies an eye plane by the inverse of the model view current at this call, so the
        // planes are read in the space of the model being drawn and then stay fixed in eye space
        // until sent again. Generating q as well lets the planes carry a projection. Plane i
        // starts at float 4 * i.
        case kTexGenEyeLinear:
            for (int i = 0; i < 4; ++i)
            {
                glDriver.glTexGeni(kCoordinates[i], GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR);
                glDriver.glTexGenfv(kCoordinates[i], GL_EYE_PLANE, stage.aPlanes + 4 * i);
                glDriver.glEnable(kGenerations[i]);
            }
            break;
        default:
            break;
        }
    }
    // A mode the device lacks is replaced by a related one: both clamps become GL_CLAMP, mirrored
    // repeat becomes plain repeat. An unknown value repeats.
    auto wrap = [&caps](uint32_t value) -> GLint {
        switch (value)
        {
        case kWrapMirroredRepeat: return caps.bTextureMirroredRepeat ? GL_MIRRORED_REPEAT : GL_REPEAT;
        case kWrapClampToEdge: return caps.bTextureEdgeClamp ? GL_CLAMP_TO_EDGE : GL_CLAMP;
        case kWrapClampToBorder: return caps.bTextureBorderClamp ? GL_CLAMP_TO_BORDER : GL_CLAMP;
        default: return GL_REPEAT;
        }
    };
    glDriver.glTexParameteri(target, GL_TEXTURE_WRAP_S, wrap(stage.iWrapS));
    glDriver.glTexParameteri(target, GL_TEXTURE_WRAP_T, wrap(stage.iWrapT));
    // Without mipmap filtering only the base level is sampled. Of the four mipmap modes,
    // nearest-mipmap-nearest then becomes GL_NEAREST and the other three GL_LINEAR; an unknown
    // value gives GL_NEAREST.
    GLint minFilter = GL_NEAREST;
    switch (stage.iMinFilter)
    {
    case kMinLinear: minFilter = GL_LINEAR; break;
    case kMinNearestMipmapNearest: minFilter = caps.bMipmapFiltering ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST; break;
    case kMinNearestMipmapLinear: minFilter = caps.bMipmapFiltering ? GL_NEAREST_MIPMAP_LINEAR : GL_LINEAR; break;
    case kMinLinearMipmapNearest: minFilter = caps.bMipmapFiltering ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR; break;
    case kMinLinearMipmapLinear: minFilter = caps.bMipmapFiltering ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR; break;
    default: break;
    }
    glDriver.glTexParameteri(target, GL_TEXTURE_MIN_FILTER, minFilter);
    glDriver.glTexParameteri(target, GL_TEXTURE_MAG_FILTER, stage.iMagFilter == kMagLinear ? GL_LINEAR : GL_NEAREST);
    if (caps.bAnisotropicFiltering)
        glDriver.glTexParameteri(target, GL_TEXTURE_MAX_ANISOTROPY_EXT, stage.iAnisotropy);
    if (caps.bShadow)
    {
        if (!stage.bDepthCompare)
            glDriver.glTexParameteri(target, GL_TEXTURE_COMPARE_MODE_ARB, GL_NONE);
        else
        {
            // The r coordinate is compared with the stored depth: against a texel of 0.5, an r of
            // 0.4 gives 1 and an r of 0.6 gives 0. GL_INTENSITY puts the result into all four
            // channels.
            glDriver.glTexParameteri(target, GL_TEXTURE_COMPARE_MODE_ARB, GL_COMPARE_R_TO_TEXTURE_ARB);
            glDriver.glTexParameteri(target, GL_TEXTURE_COMPARE_FUNC_ARB, GL_LEQUAL);
            glDriver.glTexParameteri(target, GL_DEPTH_TEXTURE_MODE_ARB, GL_INTENSITY);
        }
    }
}

// The viewport goes even when unchanged, so that the driver checks the window's buffers before
// they are cleared. Masks and clear values change only between push and pop, so afterwards GL
// again matches what the dirty bits assume.
void GFXDeviceContext::Clear_GL(bool color, bool depth, bool stencil, GFXColor clearColor)
{
    SendViewport_GL(true);
    glDriver.glPushAttrib(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // GL clears only what the write masks let through: after a draw with depth writing off, the
    // depth clear would otherwise do nothing.
    glDriver.glColorMask(color, color, color, color);
    glDriver.glDepthMask(depth);
    float rgba[4];
    ToFloats(clearColor, rgba);
    glDriver.glClearColor(rgba[0], rgba[1], rgba[2], rgba[3]);
    glDriver.glClearDepth(1.0);
    GLbitfield mask = (color ? GL_COLOR_BUFFER_BIT : 0) | (depth ? GL_DEPTH_BUFFER_BIT : 0) |
                      (stencil ? GL_STENCIL_BUFFER_BIT : 0);
    glDriver.glClear(mask);
    glDriver.glPopAttrib();
}

// With a C stream, units 0, 1 and 2 read C, A and B; without one they read A, B and A. Where B is
// missing its unit reads A instead, and units from 3 up read A. A buffer or a client pointer makes
// a stream count as there.
uint32_t GFXDeviceContext::GetStreamTextureUnit(uint32_t unit) const
{
    const bool hasB = aStreamBuffers[kStreamTexCoordsB] || aStreamPointers[kStreamTexCoordsB];
    const bool hasC = aStreamBuffers[kStreamTexCoordsC] || aStreamPointers[kStreamTexCoordsC];
    switch (unit)
    {
    case 0: return hasC ? kStreamTexCoordsC : kStreamTexCoordsA;
    case 1: return hasB && !hasC ? kStreamTexCoordsB : kStreamTexCoordsA;
    case 2: return hasB && hasC ? kStreamTexCoordsB : kStreamTexCoordsA;
    default: return kStreamTexCoordsA;
    }
}

// GL ties each array to the buffer bound at the moment of its pointer call, so bind has to run
// before every declaration. Without a device or multitexture only one set of texture coordinates
// is declared. Skinning and tangent streams are left out where the attribute entry points are
// missing.
void GFXDeviceContext::SetupStreams_GL()
{
    const GFXDevice::Caps* caps = pDevice ? &pDevice->GetCaps() : nullptr;
    auto present = [this](uint32_t stream) { return aStreamBuffers[stream] != 0 || aStreamPointers[stream]; };
    // Binds the stream's buffer, or client memory, and answers the pointer to declare.
    auto bind = [this](uint32_t stream) -> const void* {
        const auto offset = static_cast<uintptr_t>(aStreamOffsets[stream]);
        if (aStreamBuffers[stream] != 0)
        {
            BindArrayBuffer_GL(aStreamBuffers[stream]);
            return reinterpret_cast<const void*>(offset);
        }
        // While a buffer is bound GL reads the pointer as an offset into it, so a stream in client
        // memory needs buffer 0 bound first.
        if (glDriver.glBindBufferARB)
            BindArrayBuffer_GL(0);
        return static_cast<const uint8_t*>(aStreamPointers[stream]) + offset;
    };
    const auto stride = [this](uint32_t stream) { return static_cast<GLsizei>(aStreamStrides[stream]); };
    const bool attributes = glDriver.glVertexAttribPointerARB && glDriver.glEnableVertexAttribArrayARB;

    if (present(kStreamSkinningWeights) && attributes)
    {
        const void* p = bind(kStreamSkinningWeights);
        // Weights are normalised, so byte 255 arrives as 1.0. The indices further down are not, so
        // byte 5 arrives as 5.0.
        glDriver.glVertexAttribPointerARB(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride(kStreamSkinningWeights), p);
        SetClientArray_GL(kArraySkinningWeights, true);
    }
    if (present(kStreamNormals))
    {
        const void* p = bind(kStreamNormals);
        glDriver.glNormalPointer(GL_FLOAT, stride(kStreamNormals), p);
        SetClientArray_GL(kArrayNormals, true);
    }
    if (present(kStreamTangents) && attributes)
    {
        const void* p = bind(kStreamTangents);
        glDriver.glVertexAttribPointerARB(6, 4, GL_FLOAT, GL_FALSE, stride(kStreamTangents), p);
        SetClientArray_GL(kArrayTangents, true);
    }
    auto declareTexCoords = [&](uint32_t stream, uint32_t unit) {
        if (!present(stream))
            return;
        const void* p = bind(stream);
        glDriver.glTexCoordPointer(2, GL_FLOAT, stride(stream), p);
        SetClientArray_GL(kArrayTexCoords + unit, true);
    };
    if (!caps || !HasMultitexture(*caps))
        declareTexCoords(kStreamTexCoordsA, 0);
    else
    {
        // Kept for CloseStreams_GL and HoldsStreams_GL, because the stages' textures may differ by
        // the time those run.
        iOpenTexCoordUnits = GetTexCoordUnitCount_GL();
        for (uint32_t unit = 0; unit < iOpenTexCoordUnits; ++unit)
        {
            SetClientUnit_GL(unit);
            declareTexCoords(GetStreamTextureUnit(unit), unit);
        }
    }
    iOpenStreams = GetPresentStreams();
    if (present(kStreamSkinningIndices) && attributes)
    {
        const void* p = bind(kStreamSkinningIndices);
        glDriver.glVertexAttribPointerARB(5, 4, GL_UNSIGNED_BYTE, GL_FALSE, stride(kStreamSkinningIndices), p);
        SetClientArray_GL(kArraySkinningIndices, true);
    }
    if (present(kStreamColors))
    {
        const void* p = bind(kStreamColors);
        glDriver.glColorPointer(4, GL_UNSIGNED_BYTE, stride(kStreamColors), p);
        SetClientArray_GL(kArrayColors, true);
    }
    if (present(kStreamPositions))
    {
        const void* p = bind(kStreamPositions);
        glDriver.glVertexPointer(3, GL_FLOAT, stride(kStreamPositions), p);
        SetClientArray_GL(kArrayPositions, true);
    }
}

// Does not ask which streams the context has now, since they may have changed after the arrays
// were opened; it goes by what GL may still have enabled. The attribute arrays are touched only if
// GL has the call to switch them off.
void GFXDeviceContext::CloseStreams_GL()
{
    const GFXDevice::Caps* caps = pDevice ? &pDevice->GetCaps() : nullptr;
    const bool attributes = glDriver.glDisableVertexAttribArrayARB != nullptr;
    if (attributes)
        SetClientArray_GL(kArraySkinningWeights, false);
    SetClientArray_GL(kArrayNormals, false);
    if (attributes)
        SetClientArray_GL(kArrayTangents, false);
    if (!caps || !HasMultitexture(*caps))
        SetClientArray_GL(kArrayTexCoords, false);
    else
    {
        // The units the arrays were declared on, which a draw run may since have
        // changed; of those only the units GL may have an array enabled on.
        const uint32_t units = std::max(iOpenTexCoordUnits, GetTexCoordUnitCount_GL());
        for (uint32_t unit = 0; unit < units; ++unit)
            if (!Holds(kHeldClientArrays) || (iHeldArrays & (1u << (kArrayTexCoords + unit))))
            {
                SetClientUnit_GL(unit);
                SetClientArray_GL(kArrayTexCoords + unit, false);
            }
        SetClientUnit_GL(0);
    }
    iOpenTexCoordUnits = 0;
    iOpenStreams = 0;
    if (attributes)
        SetClientArray_GL(kArraySkinningIndices, false);
    SetClientArray_GL(kArrayColors, false);
    if (glDriver.glBindBufferARB)
        BindArrayBuffer_GL(0);
    SetClientArray_GL(kArrayPositions, false);
    // Every array the context may have enabled is off now.
    iHeldArrays = 0;
    iGLHeld |= kHeldClientArrays;
}

// Counts the textured stages up to the first empty one: with textures on stages 0 and 2 only, the
// answer is 1 and unit 2 gets no coordinates.
uint32_t GFXDeviceContext::GetTexCoordUnitCount_GL() const
{
    const uint32_t units = GetTextureUnitCount();
    uint32_t unit = 0;
    while (unit < units && aStages[unit].iName != 0)
        ++unit;
    return unit;
}

// Bit n stands for stream n, whether it comes from a buffer or from client memory, so two sets of
// streams can be compared as plain numbers.
uint32_t GFXDeviceContext::GetPresentStreams() const
{
    uint32_t present = 0;
    for (uint32_t stream = 0; stream < kStreamCount; ++stream)
        if (aStreamBuffers[stream] != 0 || aStreamPointers[stream])
            present |= 1u << stream;
    return present;
}

// Sends the rows from first up to but not including end, then empties the range and the mask; a
// first of -1 means nothing was set. A copy of what was last sent is kept with its program,
// generation, range and mask. GL stores local parameters inside each program, so equal values sent
// to another program do not count as held.
void GFXDeviceContext::UploadLocals_GL(uint32_t target, uint32_t program, float (*locals)[4], float (*uploaded)[4],
                                       UploadedLocals& sent, uint32_t* mask, int32_t& first, uint32_t& end,
                                       uint32_t maskWords)
{
    if (first >= 0 && end > static_cast<uint32_t>(first))
    {
        // With first 4 and end 7 these are three rows of four floats, 48 bytes.
        const size_t bytes = (end - static_cast<uint32_t>(first)) * sizeof(locals[0]);
        // Sending the same values again still makes the driver upload its constants.
        const bool held = sent.iProgram == program && sent.iGeneration == iProgramGeneration &&
                          sent.iFirst == first && sent.iEnd == end &&
                          std::memcmp(sent.aMask, mask, maskWords * sizeof(uint32_t)) == 0 &&
                          std::memcmp(uploaded[first], locals[first], bytes) == 0;
        if (!held)
        {
            // The EXT call sends the whole range at once, including unmarked rows in between.
            // Otherwise each marked row goes by itself: row 37, for example, is bit 5 of mask word
            // 1.
            if (glDriver.glProgramLocalParameters4fvEXT)
                glDriver.glProgramLocalParameters4fvEXT(target, static_cast<GLuint>(first),
                                                         static_cast<GLsizei>(end - static_cast<uint32_t>(first)),
                                                         locals[first]);
            else
                for (uint32_t i = static_cast<uint32_t>(first); i < end; ++i)
                    if (mask[i / 32] & (1u << (i % 32)))
                        glDriver.glProgramLocalParameter4fvARB(target, i, locals[i]);
            sent.iProgram = program;
            sent.iGeneration = iProgramGeneration;
            sent.iFirst = first;
            sent.iEnd = end;
            std::memcpy(sent.aMask, mask, maskWords * sizeof(uint32_t));
            std::memcpy(uploaded[first], locals[first], bytes);
        }
    }
    // Emptied even when nothing was sent, as GL then has the values already. The rows themselves
    // stay in locals.
    first = -1;
    end = 0;
    for (uint32_t i = 0; i < maskWords; ++i)
        mask[i] = 0;
}

// When bound is true the programs are still in place from the previous draw of a run, and only the
// parameters go. A program of 0 sends nothing here; switching off a target left enabled is up to
// OpenDrawBindings_GL and CloseShaders_GL.
void GFXDeviceContext::SetupShaders_GL(bool bound)
{
    if (!glDriver.glBindProgramARB)
        return;
    if (iVertexProgram != 0)
    {
        if (!bound)
        {
            glDriver.glEnable(GL_VERTEX_PROGRAM_ARB);
            glDriver.glBindProgramARB(GL_VERTEX_PROGRAM_ARB, iVertexProgram);
        }
        // Eight mask words cover 256 vertex parameters; the fragment side has two words for 64.
        UploadLocals_GL(GL_VERTEX_PROGRAM_ARB, iVertexProgram, aVertexLocals, aUploadedVertexLocals,
                        oUploadedVertexLocals, aVertexLocalMask, iVertexLocalFirst, iVertexLocalEnd, 8);
    }
    if (iFragmentProgram != 0)
    {
        if (!bound)
        {
            glDriver.glEnable(GL_FRAGMENT_PROGRAM_ARB);
            glDriver.glBindProgramARB(GL_FRAGMENT_PROGRAM_ARB, iFragmentProgram);
        }
        UploadLocals_GL(GL_FRAGMENT_PROGRAM_ARB, iFragmentProgram, aFragmentLocals, aUploadedFragmentLocals,
                        oUploadedFragmentLocals, aFragmentLocalMask, iFragmentLocalFirst, iFragmentLocalEnd, 2);
    }
    iOpenVertexProgram = iVertexProgram;
    iOpenFragmentProgram = iFragmentProgram;
}

namespace
{
void ReleaseProgramTarget(GLenum target)
{
    glDriver.glBindProgramARB(target, 0);
    glDriver.glDisable(target);
}
} // namespace

// Looks at the programs opened as well as those set now, because the context's programs may have
// changed since they were bound.
void GFXDeviceContext::CloseShaders_GL()
{
    if (!glDriver.glBindProgramARB)
        return;
    if (iOpenFragmentProgram != 0 || iFragmentProgram != 0)
        ReleaseProgramTarget(GL_FRAGMENT_PROGRAM_ARB);
    if (iOpenVertexProgram != 0 || iVertexProgram != 0)
        ReleaseProgramTarget(GL_VERTEX_PROGRAM_ARB);
    iOpenVertexProgram = 0;
    iOpenFragmentProgram = 0;
}

// Compares everything the pointer declarations are made from with the copies OpenDrawBindings_GL
// took after its last setup. One changed offset is enough to have the arrays declared again.
bool GFXDeviceContext::HoldsStreams_GL() const
{
    return GetPresentStreams() == iOpenStreams && GetTexCoordUnitCount_GL() == iOpenTexCoordUnits &&
           std::memcmp(aOpenStreamPointers, aStreamPointers, sizeof(aStreamPointers)) == 0 &&
           std::memcmp(aOpenStreamBuffers, aStreamBuffers, sizeof(aStreamBuffers)) == 0 &&
           std::memcmp(aOpenStreamStrides, aStreamStrides, sizeof(aStreamStrides)) == 0 &&
           std::memcmp(aOpenStreamOffsets, aStreamOffsets, sizeof(aStreamOffsets)) == 0;
}

// Puts in place the arrays, programs and element buffer for one draw; CloseDrawBindings_GL has to
// follow the draw. Outside a run it starts from nothing, within one it works from what the
// previous draw left open.
void GFXDeviceContext::OpenDrawBindings_GL(uint32_t elementBuffer)
{
    bool streamsHeld = false;
    bool programsHeld = false;
    if (bDrawBindingsOpen)
    {
        // A draw run left the last draw's arrays and programs enabled: what this draw
        // uses the same way stays as it is, what it does not use goes.
        bDrawBindingsOpen = false;
        streamsHeld = HoldsStreams_GL();
        // Arrays are switched off only when the set of streams or units differs. With the same set
        // but other buffers, strides or offsets, declaring them again replaces the old pointers
        // and no array needs switching.
        if (!streamsHeld && (GetPresentStreams() != iOpenStreams || GetTexCoordUnitCount_GL() != iOpenTexCoordUnits))
            CloseStreams_GL();
        // A target this draw does not use has to go off, or GL would keep running the previous
        // draw's program in place of the fixed processing.
        if (glDriver.glBindProgramARB && iOpenFragmentProgram != 0 && iFragmentProgram == 0)
            ReleaseProgramTarget(GL_FRAGMENT_PROGRAM_ARB);
        if (glDriver.glBindProgramARB && iOpenVertexProgram != 0 && iVertexProgram == 0)
            ReleaseProgramTarget(GL_VERTEX_PROGRAM_ARB);
        // Both must match because SetupShaders_GL takes one flag for the two targets: a change of
        // either binds both again.
        programsHeld = iOpenVertexProgram == iVertexProgram && iOpenFragmentProgram == iFragmentProgram;
    }
    if (!streamsHeld)
    {
        SetupStreams_GL();
        std::memcpy(aOpenStreamPointers, aStreamPointers, sizeof(aStreamPointers));
        std::memcpy(aOpenStreamBuffers, aStreamBuffers, sizeof(aStreamBuffers));
        std::memcpy(aOpenStreamStrides, aStreamStrides, sizeof(aStreamStrides));
        std::memcpy(aOpenStreamOffsets, aStreamOffsets, sizeof(aStreamOffsets));
    }
    SetupShaders_GL(programsHeld);
    // Bound again on every draw: a buffer upload in between unbinds the target.
    if ((elementBuffer != 0 || iOpenElementBuffer != 0) && glDriver.glBindBufferARB)
    {
        // Also binds 0 when an earlier draw of the run left a buffer here; client indices would
        // otherwise be read as an offset into that buffer.
        glDriver.glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, elementBuffer);
        iOpenElementBuffer = elementBuffer;
    }
}

// Outside a draw run everything is released. Within one, arrays, programs and element buffer stay
// as they are, and bDrawBindingsOpen tells the next OpenDrawBindings_GL to compare instead of
// starting afresh. The colour test must come before CloseStreams_GL, which resets iOpenStreams.
void GFXDeviceContext::CloseDrawBindings_GL()
{
    // Colour arrays leave the current colour and material undefined for the next draw
    // (colour material is forgotten where ApplyRenderState_GL turns it on).
    if (iOpenStreams & (1u << kStreamColors))
        iGLHeld &= ~(kHeldColor | kHeldMaterial);
    if (bInDrawRun)
    {
        bDrawBindingsOpen = true;
        return;
    }
    if (iOpenElementBuffer != 0)
    {
        glDriver.glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
        iOpenElementBuffer = 0;
    }
    CloseShaders_GL();
    CloseStreams_GL();
}

void GFXDeviceContext::DrawPrimitive_GL(uint32_t mode, uint32_t first, uint32_t count)
{
    OpenDrawBindings_GL(0);
    glDriver.glDrawArrays(mode, static_cast<GLint>(first), static_cast<GLsizei>(count));
    CloseDrawBindings_GL();
}

// The ranged call tells GL which vertices the indices touch, so the driver need not find out. It
// is used for 16-bit indices with a known range that passes the device's limits; anything else
// takes the plain call, which draws the same primitives.
void GFXDeviceContext::DrawIndexed_GL(uint32_t mode, uint32_t count, uint32_t type, const void* indices,
                                      uint32_t start, uint32_t end)
{
    const GFXDevice::Caps* caps = pDevice ? &pDevice->GetCaps() : nullptr;
    if (type == GL_UNSIGNED_SHORT && caps && caps->bDrawRangeElements && glDriver.glDrawRangeElementsEXT &&
        count <= caps->iMaxElementsIndices && end != kNoEnd && end >= start &&
        end - start <= caps->iMaxElementsVertices)
        glDriver.glDrawRangeElementsEXT(mode, start, end, static_cast<GLsizei>(count), GL_UNSIGNED_SHORT, indices);
    else
        glDriver.glDrawElements(mode, static_cast<GLsizei>(count), type, indices);
}

// The offset counts bytes, not indices: to start at the sixth 16-bit index it is 10. Opening with
// element buffer 0 makes GL read the indices from client memory.
void GFXDeviceContext::DrawIndexedPrimitivePointer_GL(uint32_t mode, uint32_t offset, uint32_t count, uint32_t type,
                                                      const void* indices, uint32_t start, uint32_t end)
{
    OpenDrawBindings_GL(0);
    DrawIndexed_GL(mode, count, type, static_cast<const uint8_t*>(indices) + offset, start, end);
    CloseDrawBindings_GL();
}

// With the element buffer bound, GL takes the index pointer as a byte offset into it, hence the
// cast. Without buffer objects there is nothing to read indices from, so nothing is drawn.
void GFXDeviceContext::DrawIndexedPrimitiveBuffer_GL(uint32_t mode, uint32_t offset, uint32_t count, uint32_t type,
                                                     uint32_t buffer, uint32_t start, uint32_t end)
{
    if (!glDriver.glBindBufferARB)
        return;
    OpenDrawBindings_GL(buffer);
    DrawIndexed_GL(mode, count, type, reinterpret_cast<const void*>(static_cast<uintptr_t>(offset)), start, end);
    CloseDrawBindings_GL();
}

// Logs at most one error per call. GL clears the error it reports, so others still pending show up
// in later calls.
void __glRealCheckError()
{
    if (!glDriver.glGetError)
        return;
    GLenum error = glDriver.glGetError();
    if (error != 0)
        Log::WarningF(kLogCategoryRendering, "OpenGL error : %#.8x", error);
}

} // namespace Quarrion::EngineCore
