#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"

#include <cstdint>
#include <cstring>

namespace Quarrion::Platform
{
class GLContext;
}

namespace Quarrion::EngineCore
{

class GFXDevice;

// The render-state cache of one GL context. The device and its per-draw setup never
// set GL state themselves: they write the wanted value here, where a change marks a
// dirty bit, and ApplyChanges sends exactly the dirty state in a fixed order. The
// context also holds the vertex streams, the bound programs with their local
// parameters, the lights, matrices and viewport of the next draw, and issues the draw
// calls. One context is current at a time (main thread only).
class GFXDeviceContext
{
public:
    // Values of the enumerated render-state fields (one numbering for all fields).
    enum Value : uint32_t
    {
        kBlendZero = 0,
        kBlendOne = 1,
        kBlendSrcColor = 2,
        kBlendDstColor = 3,
        kBlendSrcAlpha = 4,
        kBlendOneMinusSrcAlpha = 5,
        kBlendOneMinusSrcColor = 6,
        kFillPoints = 7,
        kFillSolid = 8,
        kFillLines = 9,
        kCompareLessEqual = 10,
        kCompareGreater = 11,
        kCullFront = 12,
        kCullBack = 13,
        kShadeFlat = 14,
        kShadeSmooth = 15,
        kWrapRepeat = 19,
        kWrapMirroredRepeat = 20,
        kWrapClampToEdge = 21,
        kWrapClampToBorder = 22,
        kMinNearest = 23,
        kMinNearestMipmapNearest = 24,
        kMinNearestMipmapLinear = 25,
        kMinLinear = 26,
        kMinLinearMipmapNearest = 27,
        kMinLinearMipmapLinear = 28,
        kMagNearest = 29,
        kMagLinear = 30,
        kTexGenNone = 31,
        kTexGenSphereMap = 32,
        kTexGenObjectLinear = 35,
        kTexGenEyeLinear = 36,
    };
    // Stage operations and arguments.
    enum StageValue : uint32_t
    {
        kOpModulate = 0,
        kOpModulate2X = 1,
        kOpAdd = 2,
        kOpInterpolate = 3,
        kOpReplace = 4,
        kArgPrimaryColor = 6,
        kArgPrevious = 7,
        kArgConstant = 8,
        kArgTexture = 9,
        kArgTexture0 = 10,
        kArgTexture1 = 11,
    };
    // Vertex streams, in declaration order.
    enum Stream : uint32_t
    {
        kStreamPositions = 0,
        kStreamNormals,
        kStreamColors,
        kStreamTexCoordsA,
        kStreamTexCoordsB,
        kStreamTexCoordsC,
        kStreamSkinningWeights,
        kStreamSkinningIndices,
        kStreamTangents,
        kStreamCount
    };
    static constexpr uint32_t kStageCount = 8;
    static constexpr uint32_t kVertexProgramLocalCount = 256;
    static constexpr uint32_t kFragmentProgramLocalCount = 64;

    struct DirectionalLight
    {
        GFXColor oColor;
        float x, y, z; // direction
    };
    struct PointLight
    {
        GFXColor oColor;
        float x, y, z; // position
        float fAttenuation;
    };

    GFXDeviceContext();
    GFXDeviceContext(const GFXDeviceContext&) = delete;
    GFXDeviceContext& operator=(const GFXDeviceContext&) = delete;

    // The driver number every context and render target dispatches on (1 once the GL
    // window target exists).
    static uint32_t eDeviceDriver;
    // Asked several times in every draw step: read inline.
    static GFXDeviceContext* GetCurrent() { return pCurrentContext; }
    // Makes context current (null for none): the previous one is left reset, applied
    // and flushed, the new one starts from the defaults. False when the system refuses
    // the context; no context is then recorded as current.
    static bool SetCurrent(GFXDeviceContext* context);

    // Every render state and stage back to its default, every bit dirty.
    void Reset();
    // Sends the dirty state to GL: the matrices and lights always, the viewport, the
    // current colour and the material whenever GL may hold other values.
    void ApplyChanges();
    bool BeginScene();
    bool EndScene();
    void Swap();
    void Flush(bool finish);
    void Clear(bool color, bool depth, bool stencil, GFXColor clearColor);

    // Draws with the present streams and bound programs. Mode and type are GL values;
    // start and end the smallest and largest index used (end 0xFFFFFFFF when unknown).
    void DrawPrimitive(uint32_t mode, uint32_t first, uint32_t count);
    void DrawIndexedPrimitivePointer(uint32_t mode, uint32_t offset, uint32_t count, uint32_t type,
                                     const void* indices, uint32_t start, uint32_t end);
    void DrawIndexedPrimitiveBuffer(uint32_t mode, uint32_t offset, uint32_t count, uint32_t type, uint32_t buffer,
                                    uint32_t start, uint32_t end);
    void SetupStreams();
    void CloseStreams();
    void SetupShaders();
    void CloseShaders();
    void Dump() const {}
    // A run of draws alike (the casters of a shadow map): the programs and vertex
    // arrays of one draw stay enabled for the next, which changes only what differs,
    // instead of each draw unbinding everything and the driver revalidating all of it.
    // EndDrawRun (or Reset) releases them; nothing else may draw with GL in between.
    void BeginDrawRun() { bInDrawRun = true; }
    void EndDrawRun();
    // Local parameters already held by a program are not sent again; a program
    // compiled or deleted makes every context forget what its programs hold.
    static void ForgetProgramLocals() { ++iProgramGeneration; }
    // The context leaves out a GL call whose value GL holds already (see iGLHeld). Code
    // that sets GL state itself, or gives the context another GL context, makes it
    // send everything again before the next draw.
    void ForgetGLState();
    // Buffer uploads bind and unbind GL's array buffer behind the context.
    void ForgetBufferBindings() { iGLHeld &= ~kHeldArrayBuffer; }

    // Owner and GL context, set by whoever creates the context.
    void SetDevice(GFXDevice* device) { pDevice = device; }
    GFXDevice* GetDevice() const { return pDevice; }
    void SetGLContexts(Platform::GLContext* window, Platform::GLContext* fullScreen);
    void UseFullScreenContext(bool fullScreen);
    Platform::GLContext* GetGLContext() const { return pGLContext; }
    Platform::GLContext* GetWindowGLContext() const { return pWindowGLContext; }
    Platform::GLContext* GetFullScreenGLContext() const { return pFullScreenGLContext; }
    void SetSize(uint16_t width, uint16_t height)
    {
        iWidth = width;
        iHeight = height;
    }
    uint16_t GetWidth() const { return iWidth; }
    uint16_t GetHeight() const { return iHeight; }

    // Render state. A setter compares with the value held and marks it dirty when it
    // differs.
    void SetBlending(bool enable) { Set(bBlend, enable, 0); }
    void SetBlendFunc(uint32_t source, uint32_t destination)
    {
        Set(iBlendSource, source, 1);
        Set(iBlendDestination, destination, 2);
    }
    void SetAlphaTest(bool enable) { Set(bAlphaTest, enable, 3); }
    void SetAlphaFunc(uint32_t function, float reference)
    {
        Set(iAlphaFunction, function, 4);
        Set(fAlphaReference, reference, 5);
    }
    void SetColorMaterial(bool enable) { Set(bColorMaterial, enable, 6); }
    void SetColorWrite(bool enable) { Set(bColorWrite, enable, 7); }
    void SetCulling(bool enable) { Set(bCulling, enable, 8); }
    void SetDepthTest(bool enable) { Set(bDepthTest, enable, 9); }
    void SetDepthWrite(bool enable) { Set(bDepthWrite, enable, 10); }
    void SetFog(bool enable) { Set(bFog, enable, 11); }
    void SetFogColor(GFXColor color) { Set(oFogColor, color, 12); }
    void SetFogDensity(float density) { Set(fFogDensity, density, 13); }
    void SetLighting(bool enable) { Set(bLighting, enable, 14); }
    void SetNormalize(bool enable) { Set(bNormalize, enable, 15); }
    void SetPolygonOffsetEnabled(bool enable) { Set(bPolygonOffset, enable, 16); }
    void SetShading(uint32_t shading) { Set(iShading, shading, 19); }
    void SetCulledFace(uint32_t face) { Set(iCulledFace, face, 20); }
    void SetPolygonMode(uint32_t mode) { Set(iPolygonMode, mode, 21); }
    void SetDepthFunc(uint32_t function) { Set(iDepthFunction, function, 22); }
    void SetPolygonOffset(float offset) { Set(fPolygonOffset, offset, 23); }
    // The colour, ambient and diffuse carry no dirty bit: ApplyChanges compares them with
    // what GL holds, which colour arrays and colour material change behind the context.
    void SetColor(GFXColor color) { oColor = color; }
    void SetLineWidth(float width) { Set(fLineWidth, width, 25); }
    void SetMaterialEmission(GFXColor color) { Set(oMaterialEmission, color, 26); }
    void SetMaterialAmbient(GFXColor color) { oMaterialAmbient = color; }
    void SetMaterialDiffuse(GFXColor color) { oMaterialDiffuse = color; }
    void SetMaterialSpecular(GFXColor color) { Set(oMaterialSpecular, color, 29); }
    void SetShininess(int shininess) { Set(iShininess, shininess, 30); }
    // The constant colour of the texture combiners. Each unit holds its own copy, sent
    // when the unit is applied: a change marks every unit for its next ApplyChanges.
    void SetTextureEnvColor(GFXColor color)
    {
        if (oTextureEnvColor == color)
            return;
        oTextureEnvColor = color;
        for (uint32_t stage = 0; stage < kStageCount; ++stage)
            MarkStage(stage, 1u << 1);
    }
    // The two stencil switches of the device's buffer access; kept, never sent.
    void SetStencilAccess(bool first, bool second)
    {
        Set(bStencilAccess1, first, 17);
        Set(bStencilAccess2, second, 18);
    }
    bool GetColorWrite() const { return bColorWrite; }
    bool GetAlphaTest() const { return bAlphaTest; }
    bool GetDepthTest() const { return bDepthTest; }
    bool GetDepthWrite() const { return bDepthWrite; }
    bool GetStencilAccess1() const { return bStencilAccess1; }
    bool GetStencilAccess2() const { return bStencilAccess2; }
    void SetLineSmooth(bool enable)
    {
        if (bLineSmooth != enable)
        {
            bLineSmooth = enable;
            iDirtyFlags2 |= 1u;
        }
    }
    void SetFogRange(float start, float end)
    {
        if (fFogStart != start)
            iDirtyFlags2 |= 2u;
        if (fFogEnd != end)
            iDirtyFlags2 |= 4u;
        fFogStart = start;
        fFogEnd = end;
    }

    // Texture stages (0 to 7). A stage with texture name 0 is off.
    void SetStageTexture(uint32_t stage, uint32_t name, bool rectangle, bool cubeMap);
    void SetStageColorOp(uint32_t stage, uint32_t operation, uint32_t arg0, uint32_t arg1, uint32_t arg2);
    void SetStageAlphaOp(uint32_t stage, uint32_t operation, uint32_t arg0, uint32_t arg1, uint32_t arg2);
    void SetStageTexGen(uint32_t stage, uint32_t mode, const float planes[16]);
    void SetStageTexMatrix(uint32_t stage, bool enable, const Matrix44& matrix);
    void SetStageWrap(uint32_t stage, uint32_t wrapS, uint32_t wrapT);
    void SetStageFilter(uint32_t stage, uint32_t minFilter, uint32_t magFilter, int anisotropy);
    void SetStageDepthCompare(uint32_t stage, bool enable);
    // Binds the stage's texture again at the next ApplyChanges: for code that bound a
    // texture on the stage's unit behind the cache's back (texture creation and upload).
    void ForgetStageTexture(uint32_t stage)
    {
        iGLHeld &= ~kHeldActiveUnit;
        if (stage < kStageCount)
            MarkStage(stage, 1u << 0);
    }

    // Deletes the GL texture name, which unbinds it from every unit of the current GL
    // context: the current context's stages that held it hold none, and bind whatever
    // they name next (a new texture may get the same name).
    static void DeleteTexture_GL(uint32_t name);

    // Vertex streams: a buffer name (0 for client memory) or a pointer, a stride and an
    // offset in bytes. Present when the name or the pointer is non-zero.
    void SetStream(uint32_t stream, const void* pointer, uint32_t buffer, uint32_t stride, uint32_t offset)
    {
        if (stream >= kStreamCount)
            return;
        aStreamPointers[stream] = pointer;
        aStreamBuffers[stream] = buffer;
        aStreamStrides[stream] = stride;
        aStreamOffsets[stream] = offset;
    }

    // Programs and their local parameters (semantic: the parameter's name number, 0
    // for none).
    void SetVertexProgram(uint32_t name) { iVertexProgram = name; }
    void SetFragmentProgram(uint32_t name) { iFragmentProgram = name; }
    uint32_t GetVertexProgram() const { return iVertexProgram; }
    uint32_t GetFragmentProgram() const { return iFragmentProgram; }
    // A linked program with its constant and sampler slot tables, for back ends that
    // link the two stages (0 and nulls for none; the GL back end has none).
    void SetLinkedProgram(uint32_t handle, uint32_t* vertexSlots, uint32_t* fragmentSlots, uint32_t* samplerSlots)
    {
        iLinkedProgram = handle;
        pLinkedVertexSlots = vertexSlots;
        pLinkedFragmentSlots = fragmentSlots;
        pLinkedSamplerSlots = samplerSlots;
    }
    uint32_t GetLinkedProgram() const { return iLinkedProgram; }
    void SetVertexProgramLocal(uint32_t index, const float value[4], uint8_t semantic)
    {
        if (index < kVertexProgramLocalCount)
            StoreLocal(aVertexLocals, aVertexLocalSemantics, aVertexLocalMask, iVertexLocalFirst, iVertexLocalEnd,
                       index, value, semantic);
    }
    void SetFragmentProgramLocal(uint32_t index, const float value[4], uint8_t semantic)
    {
        if (index < kFragmentProgramLocalCount)
            StoreLocal(aFragmentLocals, aFragmentLocalSemantics, aFragmentLocalMask, iFragmentLocalFirst,
                       iFragmentLocalEnd, index, value, semantic);
    }

    // Lights (sent on every ApplyChanges while lighting is on).
    void AddDirectionalLight(const DirectionalLight& light) { aDirectionalLights.Add(light); }
    void AddPointLight(const PointLight& light) { aPointLights.Add(light); }
    void RemoveAllLights()
    {
        aDirectionalLights.RemoveAll(false);
        aPointLights.RemoveAll(false);
    }

    // Matrices and viewport (sent on every ApplyChanges; the projection when it changed).
    void SetProjectionMatrix(const Matrix44& matrix) { mProjection = matrix; }
    void SetViewMatrix(const Matrix44& matrix) { mView = matrix; }
    void SetModelMatrix(const Matrix44& matrix) { mModel = matrix; }
    void SetViewport(uint32_t x, uint32_t y, uint32_t width, uint32_t height)
    {
        iViewportX = x;
        iViewportY = y;
        iViewportWidth = width;
        iViewportHeight = height;
    }

private:
    static GFXDeviceContext* pCurrentContext;
    // Stores one program local and widens the range and the mask of those to send.
    static void StoreLocal(float (*locals)[4], uint8_t* semantics, uint32_t* mask, int32_t& first, uint32_t& end,
                           uint32_t index, const float value[4], uint8_t semantic)
    {
        std::memcpy(locals[index], value, 4 * sizeof(float));
        semantics[index] = semantic;
        mask[index / 32] |= 1u << (index % 32);
        if (first < 0 || index < static_cast<uint32_t>(first))
            first = static_cast<int32_t>(index);
        if (index + 1 > end)
            end = index + 1;
    }
    // The stages that held the deleted texture name hold none.
    void ForgetTexture(uint32_t name);
    // The GL state items the context knows GL to hold (the values in the Held fields
    // below), each while its bit is set in iGLHeld.
    enum HeldGLState : uint32_t
    {
        kHeldViewport = 1u << 0,
        kHeldModelViewMode = 1u << 1,
        kHeldColor = 1u << 2,
        kHeldMaterial = 1u << 3, // the ambient and the white diffuse
        kHeldLightModel = 1u << 4,
        kHeldLightSwitches = 1u << 5,
        kHeldActiveUnit = 1u << 6,
        kHeldClientUnit = 1u << 7,
        kHeldArrayBuffer = 1u << 8,
        kHeldClientArrays = 1u << 9,
    };
    // The client arrays by their bit in iHeldArrays; the texture coordinate array of
    // unit i is kArrayTexCoords + i.
    enum ClientArray : uint32_t
    {
        kArrayPositions,
        kArrayNormals,
        kArrayColors,
        kArraySkinningWeights,
        kArraySkinningIndices,
        kArrayTangents,
        kArrayTexCoords = 8
    };
    // The local parameters last sent to a program target.
    struct UploadedLocals
    {
        uint32_t iProgram = 0;
        uint32_t iGeneration = 0;
        int32_t iFirst = -1;
        uint32_t iEnd = 0;
        uint32_t aMask[8] = {};
    };
    struct TextureStageState
    {
        uint32_t iName;
        bool bNotRectangle;
        bool bCubeMap;
        float aPlanes[16]; // S, T, R, Q
        Matrix44 mMatrix;
        uint32_t iDirty;
        uint32_t iColorOp;
        uint32_t aColorArgs[3];
        uint32_t iAlphaOp;
        uint32_t aAlphaArgs[3];
        uint32_t iTexGen;
        uint32_t iWrapS;
        uint32_t iWrapT;
        uint32_t iMinFilter;
        uint32_t iMagFilter;
        int iAnisotropy;
        bool bMatrixEnabled;
        bool bDepthCompare;
    };

    template <typename T>
    void Set(T& field, T value, uint32_t bit)
    {
        if (field != value)
        {
            field = value;
            iDirtyFlags |= 1u << bit;
        }
    }
    void MarkStage(uint32_t stage, uint32_t bits);
    void ResetStage(uint32_t stage);

    bool SetCurrent_GL();
    static void ReleaseCurrent_GL();
    void Swap_GL();
    void Flush_GL(bool finish);
    void DrawPrimitive_GL(uint32_t mode, uint32_t first, uint32_t count);
    void DrawIndexedPrimitivePointer_GL(uint32_t mode, uint32_t offset, uint32_t count, uint32_t type,
                                        const void* indices, uint32_t start, uint32_t end);
    void DrawIndexedPrimitiveBuffer_GL(uint32_t mode, uint32_t offset, uint32_t count, uint32_t type,
                                       uint32_t buffer, uint32_t start, uint32_t end);
    void ApplyChanges_GL();
    void ApplyRenderState_GL();
    // The enables and functions of ApplyRenderState_GL whose dirty bits are set.
    void ApplySwitchesAndFunctions_GL();
    void ApplyLights_GL();
    void ApplyStage_GL(uint32_t stage);
    void Clear_GL(bool color, bool depth, bool stencil, GFXColor clearColor);
    void SetupStreams_GL();
    void CloseStreams_GL();
    // Binds the programs (unless bound) and sends their changed local parameters.
    void SetupShaders_GL(bool bound = false);
    void CloseShaders_GL();
    bool HoldsStreams_GL() const;
    void OpenDrawBindings_GL(uint32_t elementBuffer);
    void CloseDrawBindings_GL();
    // The program's local parameters from first to end, unless it holds them already.
    static void UploadLocals_GL(uint32_t target, uint32_t program, float (*locals)[4], float (*uploaded)[4],
                                UploadedLocals& sent, uint32_t* mask, int32_t& first, uint32_t& end,
                                uint32_t maskWords);
    uint32_t GetTexCoordUnitCount_GL() const;
    uint32_t GetPresentStreams() const;
    bool Holds(uint32_t items) const { return (iGLHeld & items) == items; }
    // True when any of the dirty bits is set; clears them.
    bool TakeDirty(uint32_t bits)
    {
        const bool dirty = (iDirtyFlags & bits) != 0;
        iDirtyFlags &= ~bits;
        return dirty;
    }
    // True when GL may hold another value than the one given for the item, which is
    // then recorded as held: the caller sends it.
    bool TakeHeld(uint32_t item, uint32_t& held, uint32_t value)
    {
        if (Holds(item) && held == value)
            return false;
        held = value;
        iGLHeld |= item;
        return true;
    }
    // Sends the viewport when GL may hold another one (always: in any case), unless
    // it is empty.
    void SendViewport_GL(bool always);
    void SetActiveUnit_GL(uint32_t unit);
    void SetClientUnit_GL(uint32_t unit);
    void BindArrayBuffer_GL(uint32_t name);
    // Enables or disables one client array (a texture coordinate array on the client
    // unit in use).
    void SetClientArray_GL(uint32_t array, bool enable);
    void DrawIndexed_GL(uint32_t mode, uint32_t count, uint32_t type, const void* indices, uint32_t start,
                        uint32_t end);
    uint32_t GetTextureUnitCount() const;
    uint32_t GetStreamTextureUnit(uint32_t unit) const;

    GFXDevice* pDevice = nullptr;
    Platform::GLContext* pGLContext = nullptr;
    Platform::GLContext* pWindowGLContext = nullptr;
    Platform::GLContext* pFullScreenGLContext = nullptr;
    uint16_t iWidth = 0;
    uint16_t iHeight = 0;
    uint32_t iSceneFlags = 0;

    uint32_t iVertexProgram = 0;
    int32_t iVertexLocalFirst = -1;
    uint32_t iVertexLocalEnd = 0;
    uint32_t aVertexLocalMask[8] = {};
    uint32_t iFragmentProgram = 0;
    int32_t iFragmentLocalFirst = -1;
    uint32_t iFragmentLocalEnd = 0;
    uint32_t aFragmentLocalMask[2] = {};
    uint32_t iLinkedProgram = 0;
    uint32_t* pLinkedVertexSlots = nullptr;
    uint32_t* pLinkedFragmentSlots = nullptr;
    uint32_t* pLinkedSamplerSlots = nullptr;
    uint32_t iDirtyStageCount = 0;

    const void* aStreamPointers[kStreamCount] = {};
    uint32_t aStreamBuffers[kStreamCount] = {};
    uint32_t aStreamStrides[kStreamCount] = {};
    uint32_t aStreamOffsets[kStreamCount] = {};

    uint32_t iDirtyFlags = 0;
    uint32_t iDirtyFlags2 = 0;
    bool bBlend = false;
    uint32_t iBlendSource = kBlendSrcAlpha;
    uint32_t iBlendDestination = kBlendOneMinusSrcAlpha;
    bool bAlphaTest = false;
    uint32_t iAlphaFunction = kCompareGreater;
    float fAlphaReference = 0.0f;
    bool bColorMaterial = false;
    bool bColorWrite = true;
    bool bCulling = false;
    bool bDepthTest = false;
    bool bDepthWrite = false;
    bool bFog = false;
    GFXColor oFogColor{0x000000FF};
    float fFogDensity = 0.0f;
    bool bLighting = false;
    bool bNormalize = false;
    bool bPolygonOffset = false;
    uint32_t iShading = kShadeFlat;
    uint32_t iCulledFace = kCullBack;
    uint32_t iPolygonMode = kFillSolid;
    uint32_t iDepthFunction = kCompareLessEqual;
    float fPolygonOffset = 0.0f;
    bool bStencilAccess1 = false;
    bool bStencilAccess2 = false;
    GFXColor oColor{0xFFFFFFFF};
    float fLineWidth = 1.0f;
    GFXColor oMaterialEmission{0};
    GFXColor oMaterialAmbient{0};
    GFXColor oMaterialDiffuse{0x000000FF};
    GFXColor oMaterialSpecular{0};
    int iShininess = 64;
    GFXColor oTextureEnvColor{0x000000FF};
    bool bLineSmooth = false;
    float fFogStart = 0.0f;
    float fFogEnd = 1.0f;

    TextureStageState aStages[kStageCount] = {};
    float aVertexLocals[kVertexProgramLocalCount][4] = {};
    uint8_t aVertexLocalSemantics[kVertexProgramLocalCount] = {};
    float aFragmentLocals[kFragmentProgramLocalCount][4] = {};
    uint8_t aFragmentLocalSemantics[kFragmentProgramLocalCount] = {};
    Array<DirectionalLight> aDirectionalLights;
    Array<PointLight> aPointLights;
    Matrix44 mProjection;
    Matrix44 mView;
    Matrix44 mModel;

    // What GL holds, so that it is not sent again: the projection (a matrix mode switch
    // makes the driver revalidate its whole state), the programs and arrays left
    // enabled in a draw run, and the local parameters last sent to each target.
    static inline uint32_t iProgramGeneration = 1;
    Matrix44 mSentProjection;
    bool bProjectionSent = false;
    bool bInDrawRun = false;
    bool bDrawBindingsOpen = false;
    uint32_t iOpenVertexProgram = 0;
    uint32_t iOpenFragmentProgram = 0;
    uint32_t iOpenStreams = 0;
    uint32_t iOpenTexCoordUnits = 0;
    const void* aOpenStreamPointers[kStreamCount] = {};
    uint32_t aOpenStreamBuffers[kStreamCount] = {};
    uint32_t aOpenStreamStrides[kStreamCount] = {};
    uint32_t aOpenStreamOffsets[kStreamCount] = {};
    uint32_t iOpenElementBuffer = 0;
    // What GL holds of the state that ApplyChanges and the draws would otherwise send
    // every time, each item valid while its bit is set in iGLHeld: the viewport (a
    // glViewport makes the driver check its buffers again), the model view matrix
    // mode, the current colour and material, the light model and switches, the active
    // and client texture units, the bound array buffer and the enabled client arrays.
    uint32_t iGLHeld = 0;
    uint32_t aHeldViewport[4] = {};
    GFXColor oHeldColor{0};
    GFXColor oHeldAmbient{0};
    uint32_t iHeldLights = 0;
    uint32_t iHeldActiveUnit = 0;
    uint32_t iHeldClientUnit = 0;
    uint32_t iHeldArrayBuffer = 0;
    uint32_t iHeldArrays = 0;
    UploadedLocals oUploadedVertexLocals;
    UploadedLocals oUploadedFragmentLocals;
    float aUploadedVertexLocals[kVertexProgramLocalCount][4] = {};
    float aUploadedFragmentLocals[kFragmentProgramLocalCount][4] = {};

    uint32_t iViewportX = 0;
    uint32_t iViewportY = 0;
    uint32_t iViewportWidth = 0;
    uint32_t iViewportHeight = 0;
};

// Logs the warning "OpenGL error : 0x........" in the Rendering category when GL
// reports an error.
void __glRealCheckError();

} // namespace Quarrion::EngineCore
