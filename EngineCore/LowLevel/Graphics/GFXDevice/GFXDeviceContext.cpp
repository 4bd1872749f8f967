/*
 * Drives the render-state cache from the platform-neutral side: methods that need GL ask IsGL and
 * hand over to their _GL counterpart, and do nothing under another driver. Stage setters compare
 * the wanted value with the stored one, store it and pass the changed bits to MarkStage, which
 * leaves them for a later ApplyChanges. SetCurrent ties the contexts together: it returns the
 * outgoing one to defaults, switches GL, then resets and applies the incoming one. Reset is the
 * common starting point, since it both restores defaults and discards what the context believed GL
 * to hold.
 */
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include <cstring>

namespace Quarrion::EngineCore
{

// While this holds kDriverNone, IsGL is false, so SetCurrent and BeginScene return false and the
// draw, clear and swap calls have no effect.
uint32_t GFXDeviceContext::eDeviceDriver = GFXDevice::kDriverNone;
GFXDeviceContext* GFXDeviceContext::pCurrentContext = nullptr;

namespace
{
bool IsGL()
{
    return GFXDeviceContext::eDeviceDriver == GFXDevice::kDriverGL;
}
} // namespace

// No device is set yet, so the Reset below sees zero texture units and touches no stage. The loop
// therefore initialises all eight itself, including bNotRectangle, which ResetStage leaves alone.
GFXDeviceContext::GFXDeviceContext()
{
    for (uint32_t i = 0; i < kStageCount; ++i)
    {
        aStages[i].bNotRectangle = true;
        ResetStage(i);
    }
    Reset();
}

// Replace with the previous stage's result lets colour and alpha pass through unchanged. The
// rectangle and cube flags, the planes and the matrix keep their old contents. Only the stage's
// own dirty bits are set here, not through MarkStage, so the caller must also set the summary bit
// 31 and the stage count, as Reset does.
void GFXDeviceContext::ResetStage(uint32_t index)
{
    TextureStageState& stage = aStages[index];
    stage.iName = 0;
    stage.iColorOp = kOpReplace;
    stage.aColorArgs[0] = stage.aColorArgs[1] = stage.aColorArgs[2] = kArgPrevious;
    stage.iAlphaOp = kOpReplace;
    stage.aAlphaArgs[0] = stage.aAlphaArgs[1] = stage.aAlphaArgs[2] = kArgPrevious;
    stage.iTexGen = kTexGenNone;
    stage.iWrapS = stage.iWrapT = kWrapRepeat;
    stage.iMinFilter = kMinNearest;
    stage.iMagFilter = kMagNearest;
    stage.iAnisotropy = 1;
    stage.bMatrixEnabled = false;
    stage.bDepthCompare = false;
    stage.iDirty = 0xFFFFFFFFu;
}

bool GFXDeviceContext::SetCurrent(GFXDeviceContext* context)
{
    if (!IsGL())
        return false;
    if (context == pCurrentContext)
        return true;
    // This must come before the switch: the calls act on whichever GL context is current, so
    // afterwards the defaults would land in the wrong one.
    if (pCurrentContext)
    {
        pCurrentContext->Reset();
        pCurrentContext->ApplyChanges();
        pCurrentContext->Flush(false);
    }
    pCurrentContext = context;
    if (!context)
    {
        ReleaseCurrent_GL();
        return true;
    }
    if (!context->SetCurrent_GL())
    {
        // The system kept the previous GL context; record none so that the next try
        // makes the context current again instead of taking it for done.
        pCurrentContext = nullptr;
        return false;
    }
    // Reset drops the record of held GL values, so ApplyChanges then sends the defaults instead of
    // leaving out what another GL context had.
    context->Reset();
    context->ApplyChanges();
    return true;
}

// Limits the device's count to the stages kept here: 16 units give 8, 4 units give 4, and a
// context without a device has 0.
uint32_t GFXDeviceContext::GetTextureUnitCount() const
{
    if (!pDevice)
        return 0;
    uint32_t units = pDevice->GetCaps().iTextureUnits;
    return units < kStageCount ? units : kStageCount;
}

void GFXDeviceContext::EndDrawRun()
{
    // Ends the run even when no draw has left bindings open; GL is called only if one has, so a
    // second call does nothing.
    bInDrawRun = false;
    if (!bDrawBindingsOpen)
        return;
    bDrawBindingsOpen = false;
    if (IsGL())
        CloseDrawBindings_GL();
}

// The current colour, the fog range and the linked program keep their values; lights are removed
// and must be added again.
void GFXDeviceContext::Reset()
{
    // What GL held may change behind a reset (another context made current); a frame
    // begins with a reset, so the viewport goes to the driver at least once a frame.
    EndDrawRun();
    ForgetGLState();
    mProjection.SetIdentity();
    mView.SetIdentity();
    mModel.SetIdentity();
    // An empty viewport is not sent, so GL keeps its old one until a real size is set.
    SetViewport(0, 0, 0, 0);

    iVertexProgram = 0;
    // First -1 and end 0 stand for an empty range, which StoreLocal widens: storing local 5 and
    // then 2 gives first 2, end 6.
    iVertexLocalFirst = -1;
    iVertexLocalEnd = 0;
    std::memset(aVertexLocalMask, 0, sizeof(aVertexLocalMask));
    iFragmentProgram = 0;
    iFragmentLocalFirst = -1;
    iFragmentLocalEnd = 0;
    std::memset(aFragmentLocalMask, 0, sizeof(aFragmentLocalMask));

    // Must precede the stage loop below, which uses it as its limit. MarkStage raises it later if
    // a higher stage is changed.
    iDirtyStageCount = GetTextureUnitCount();

    std::memset(aStreamPointers, 0, sizeof(aStreamPointers));
    std::memset(aStreamBuffers, 0, sizeof(aStreamBuffers));
    std::memset(aStreamStrides, 0, sizeof(aStreamStrides));
    std::memset(aStreamOffsets, 0, sizeof(aStreamOffsets));

    bBlend = false;
    iBlendSource = kBlendSrcAlpha;
    iBlendDestination = kBlendOneMinusSrcAlpha;
    bAlphaTest = false;
    iAlphaFunction = kCompareGreater;
    fAlphaReference = 0.0f;
    bColorMaterial = false;
    bColorWrite = true;
    bCulling = false;
    bDepthTest = false;
    bDepthWrite = false;
    bStencilAccess1 = false;
    bStencilAccess2 = false;
    bFog = false;
    oFogColor = GFXColor(0x000000FF);
    fFogDensity = 0.0f;
    bLighting = false;
    bNormalize = false;
    bPolygonOffset = false;
    iShading = kShadeFlat;
    iCulledFace = kCullBack;
    iPolygonMode = kFillSolid;
    iDepthFunction = kCompareLessEqual;
    fPolygonOffset = 0.0f;
    fLineWidth = 1.0f;
    oMaterialEmission = GFXColor(0);
    oMaterialAmbient = GFXColor(0);
    oMaterialDiffuse = GFXColor(0x000000FF);
    oMaterialSpecular = GFXColor(0);
    iShininess = 64;
    oTextureEnvColor = GFXColor(0x000000FF);
    bLineSmooth = false;
    // Setters mark only differences from the cached value, so a default equal to the cache but not
    // to GL would go unsent unless every bit were set here.
    iDirtyFlags = 0xFFFFFFFFu;
    iDirtyFlags2 = 0xFFFFFFFFu;

    for (uint32_t i = 0; i < iDirtyStageCount; ++i)
        ResetStage(i);

    aDirectionalLights.RemoveAll(false);
    aPointLights.RemoveAll(false);
}

void GFXDeviceContext::ApplyChanges()
{
    if (IsGL())
        ApplyChanges_GL();
}

// False when a scene is already open, and also without the GL driver, because the bit then stays
// clear. A successful call must be paired with EndScene before the next one can succeed.
bool GFXDeviceContext::BeginScene()
{
    if (iSceneFlags & 1u)
        return false;
    if (IsGL())
        iSceneFlags |= 1u;
    return (iSceneFlags & 1u) != 0;
}

bool GFXDeviceContext::EndScene()
{
    if (!(iSceneFlags & 1u))
        return false;
    if (IsGL())
        iSceneFlags &= ~1u;
    return (iSceneFlags & 1u) == 0;
}

void GFXDeviceContext::Swap()
{
    if (IsGL())
        Swap_GL();
}

void GFXDeviceContext::Flush(bool finish)
{
    if (IsGL())
        Flush_GL(finish);
}

void GFXDeviceContext::DrawPrimitive(uint32_t mode, uint32_t first, uint32_t count)
{
    if (IsGL())
        DrawPrimitive_GL(mode, first, count);
}

void GFXDeviceContext::DrawIndexedPrimitivePointer(uint32_t mode, uint32_t offset, uint32_t count, uint32_t type,
                                                   const void* indices, uint32_t start, uint32_t end)
{
    if (IsGL())
        DrawIndexedPrimitivePointer_GL(mode, offset, count, type, indices, start, end);
}

void GFXDeviceContext::DrawIndexedPrimitiveBuffer(uint32_t mode, uint32_t offset, uint32_t count, uint32_t type,
                                                  uint32_t buffer, uint32_t start, uint32_t end)
{
    if (IsGL())
        DrawIndexedPrimitiveBuffer_GL(mode, offset, count, type, buffer, start, end);
}

void GFXDeviceContext::Clear(bool color, bool depth, bool stencil, GFXColor clearColor)
{
    if (IsGL())
        Clear_GL(color, depth, stencil, clearColor);
}

void GFXDeviceContext::SetupStreams()
{
    if (IsGL())
        SetupStreams_GL();
}

void GFXDeviceContext::CloseStreams()
{
    if (IsGL())
        CloseStreams_GL();
}

void GFXDeviceContext::SetupShaders()
{
    if (IsGL())
        SetupShaders_GL();
}

void GFXDeviceContext::CloseShaders()
{
    if (IsGL())
        CloseShaders_GL();
}

void GFXDeviceContext::SetGLContexts(Platform::GLContext* window, Platform::GLContext* fullScreen)
{
    pWindowGLContext = window;
    pFullScreenGLContext = fullScreen;
    pGLContext = window;
}

// Clearing the bits is enough to make the held values invalid, as Holds tests the bit before a
// value is trusted. The emptied upload records name no program, so local parameters count as
// unsent too.
void GFXDeviceContext::ForgetGLState()
{
    iGLHeld = 0;
    bProjectionSent = false;
    oUploadedVertexLocals = {};
    oUploadedFragmentLocals = {};
}

// The two GL contexts each have their own state, so what was known of one says nothing of the
// other. Only the pointer changes here; nothing is made current.
void GFXDeviceContext::UseFullScreenContext(bool fullScreen)
{
    ForgetGLState();
    pGLContext = fullScreen ? pFullScreenGLContext : pWindowGLContext;
}

// Bit 31 of iDirtyFlags says that some stage is dirty; the render-state setters use lower bits.
// The count is one past the highest marked stage: marking stage 3 when it is 2 makes it 4. The
// index is not checked, so callers must keep it below kStageCount.
void GFXDeviceContext::MarkStage(uint32_t stage, uint32_t bits)
{
    aStages[stage].iDirty |= bits;
    iDirtyFlags |= 1u << 31;
    if (stage + 1 > iDirtyStageCount)
        iDirtyStageCount = stage + 1;
}

void GFXDeviceContext::SetStageTexture(uint32_t stage, uint32_t name, bool rectangle, bool cubeMap)
{
    if (stage >= kStageCount)
        return;
    TextureStageState& state = aStages[stage];
    if (state.iName == name && state.bNotRectangle == !rectangle && state.bCubeMap == cubeMap)
        return;
    state.iName = name;
    state.bNotRectangle = !rectangle;
    state.bCubeMap = cubeMap;
    MarkStage(stage, 1u << 0);
}

// If the name stayed, SetStageTexture would take a new texture with the same name for the old one
// and return early. Name 0 is skipped because it marks stages that are already off.
void GFXDeviceContext::ForgetTexture(uint32_t name)
{
    for (uint32_t stage = 0; stage < kStageCount && name != 0; ++stage)
        if (aStages[stage].iName == name)
        {
            aStages[stage].iName = 0;
            MarkStage(stage, 1u << 0);
        }
}

void GFXDeviceContext::SetStageColorOp(uint32_t stage, uint32_t operation, uint32_t arg0, uint32_t arg1,
                                       uint32_t arg2)
{
    if (stage >= kStageCount)
        return;
    TextureStageState& state = aStages[stage];
    const uint32_t args[3] = {arg0, arg1, arg2};
    // Bit 1 stands for the operation and bits 2 to 4 for the arguments, so changing the operation
    // and the third argument gives 0x12. Alpha uses bit 7 and bits 8 to 10 in the same way.
    uint32_t bits = state.iColorOp != operation ? 1u << 1 : 0;
    for (int i = 0; i < 3; ++i)
        if (state.aColorArgs[i] != args[i])
            bits |= 1u << (2 + i);
    if (!bits)
        return;
    state.iColorOp = operation;
    std::memcpy(state.aColorArgs, args, sizeof(args));
    MarkStage(stage, bits);
}

void GFXDeviceContext::SetStageAlphaOp(uint32_t stage, uint32_t operation, uint32_t arg0, uint32_t arg1,
                                       uint32_t arg2)
{
    if (stage >= kStageCount)
        return;
    TextureStageState& state = aStages[stage];
    const uint32_t args[3] = {arg0, arg1, arg2};
    uint32_t bits = state.iAlphaOp != operation ? 1u << 7 : 0;
    for (int i = 0; i < 3; ++i)
        if (state.aAlphaArgs[i] != args[i])
            bits |= 1u << (8 + i);
    if (!bits)
        return;
    state.iAlphaOp = operation;
    std::memcpy(state.aAlphaArgs, args, sizeof(args));
    MarkStage(stage, bits);
}

void GFXDeviceContext::SetStageTexGen(uint32_t stage, uint32_t mode, const float planes[16])
{
    if (stage >= kStageCount)
        return;
    TextureStageState& state = aStages[stage];
    // Null planes mean that the stored ones stay, so with an unchanged mode there is nothing to
    // send. Otherwise the comparison is bytewise, and 0.0 against -0.0 counts as a change.
    if (state.iTexGen == mode && (!planes || std::memcmp(state.aPlanes, planes, sizeof(state.aPlanes)) == 0))
        return;
    state.iTexGen = mode;
    if (planes)
        std::memcpy(state.aPlanes, planes, sizeof(state.aPlanes));
    MarkStage(stage, 1u << 12);
}

void GFXDeviceContext::SetStageTexMatrix(uint32_t stage, bool enable, const Matrix44& matrix)
{
    if (stage >= kStageCount)
        return;
    TextureStageState& state = aStages[stage];
    // With the matrix off before and after, a different matrix is neither stored nor sent; it
    // matters only once the stage enables it.
    if (state.bMatrixEnabled == enable && (!enable || state.mMatrix == matrix))
        return;
    state.bMatrixEnabled = enable;
    state.mMatrix = matrix;
    MarkStage(stage, 1u << 18);
}

void GFXDeviceContext::SetStageWrap(uint32_t stage, uint32_t wrapS, uint32_t wrapT)
{
    if (stage >= kStageCount)
        return;
    TextureStageState& state = aStages[stage];
    if (state.iWrapS == wrapS && state.iWrapT == wrapT)
        return;
    state.iWrapS = wrapS;
    state.iWrapT = wrapT;
    // Marks both directions, bits 13 and 14, even if just one changed.
    MarkStage(stage, 3u << 13);
}

void GFXDeviceContext::SetStageFilter(uint32_t stage, uint32_t minFilter, uint32_t magFilter, int anisotropy)
{
    if (stage >= kStageCount)
        return;
    TextureStageState& state = aStages[stage];
    if (state.iMinFilter == minFilter && state.iMagFilter == magFilter && state.iAnisotropy == anisotropy)
        return;
    state.iMinFilter = minFilter;
    state.iMagFilter = magFilter;
    state.iAnisotropy = anisotropy;
    // Bits 15 to 17 go together, so a change of any one of the three values marks them all.
    MarkStage(stage, 7u << 15);
}

void GFXDeviceContext::SetStageDepthCompare(uint32_t stage, bool enable)
{
    if (stage >= kStageCount || aStages[stage].bDepthCompare == enable)
        return;
    aStages[stage].bDepthCompare = enable;
    MarkStage(stage, 1u << 19);
}

} // namespace Quarrion::EngineCore
