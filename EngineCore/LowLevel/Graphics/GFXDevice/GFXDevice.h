#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable64.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Timer.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXProgramKeyHints.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXProgramText.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class GFXCurve;
class GFXDeviceContext;
class GFXFont;
class GFXIndexBuffer;
class GFXPBuffer;
class GFXPolygonTrailInstance;
struct GFXEntityAnchor;
struct GFXParticle;
class GFXRenderTarget;
class GFXTexture;
class GFXVertexBuffer;
class Resource;
struct GFXLight;

// The one graphics device of the engine: every drawing reaches OpenGL through it. The
// kernel constructs it; the host opens it on its window (Init), which creates the
// window render target with its GL context and render-state cache, detects what the
// GL implementation offers (GetCaps) and lists the display modes; the renderer opens
// and closes a scene on it every frame; the kernel shuts it down at the end.
//
// The device is written for several back ends chosen by a driver number (0 none,
// 1 GL, 2 GLES, 3 GLES2, 4 D3D, 5 GX, 6 GU); only GL has bodies on this platform, the
// others answer false or nothing. Main thread only.
class GFXDevice
{
public:
    enum Driver : uint32_t
    {
        kDriverNone = 0,
        kDriverGL = 1,
        kDriverGLES = 2,
        kDriverGLES2 = 3,
        kDriverD3D = 4,
        kDriverGX = 5,
        kDriverGU = 6,
    };

    // What the GL implementation offers, filled when the device opens (all zero
    // before). Every drawing path chooses by these fields, never by asking GL.
    struct Caps
    {
        uint32_t iVendor; // 0 other, 1 Apple, 2 ATI, 3 Mesa software, 4 Intel, 5 Matrox, 6 Microsoft, 7 NVIDIA, 8 S3, 9 SiS
        uint32_t iGLVersion; // major * 10 + minor, 32 for anything past 3.1
        uint32_t iTextureUnits; // at most 8
        uint32_t iReserved0;
        uint32_t iMaxTextureSize;
        uint32_t iMaxTextureRectangleSize;
        uint32_t iMaxTextureCubeMapSize;
        uint32_t iMaxPointSize;
        float fMinLineWidth;
        float fMaxLineWidth;
        uint32_t iMaxLights;
        uint32_t iMaxElementsVertices;
        uint32_t iMaxElementsIndices;
        uint32_t iMaxDrawBuffers;
        uint32_t iReserved1;
        uint32_t iReserved2;
        uint32_t iMaxVertexProgramInstructions;
        uint32_t iMaxVertexProgramTemporaries;
        uint32_t iMaxVertexProgramParameters;
        uint32_t iMaxVertexProgramLocalParameters;
        uint32_t iMaxVertexProgramEnvParameters;
        uint32_t iMaxVertexProgramAddressRegisters;
        uint32_t iMaxVertexProgramAttributes;
        uint32_t iMaxFragmentProgramInstructions;
        uint32_t iMaxFragmentProgramTexInstructions;
        uint32_t iMaxFragmentProgramTexIndirections;
        uint32_t iMaxFragmentProgramALUInstructions;
        uint32_t iMaxFragmentProgramTemporaries;
        uint32_t iMaxFragmentProgramParameters;
        uint32_t iMaxFragmentProgramLocalParameters;
        uint32_t iMaxFragmentProgramEnvParameters;
        uint32_t iMaxFragmentProgramAttributes;
        uint32_t iMaxFragmentProgramTextureCoords;
        uint32_t iMaxFragmentProgramImageUnits; // at most 8
        uint32_t iMaxTextureAnisotropy; // 1 without anisotropic filtering
        uint32_t iReserved3;
        uint32_t iReserved4;
        bool bFixedFunction; // without it the 2D drawing uses its special programs
        bool bMultitexture;
        bool bVertexBufferObject;
        bool bTextureCompression;
        bool bReservedFlag0;
        bool bBGRAFormat; // BGRA and packed pixel formats
        bool bTextureEdgeClamp;
        bool bTextureBorderClamp;
        bool bTextureMirroredRepeat;
        bool bMipmapFiltering;
        bool bTextureLODBias;
        bool bGenerateMipmap;
        bool bProjectors;
        bool bTextureEnvAdd;
        bool bTextureEnvCombine;
        bool bReservedFlag1;
        bool bTextureEnvCrossbar;
        bool bMultiStageFixedFunction;
        bool bAnisotropicFiltering;
        bool bRenderMaps; // render-map cameras are drawn
        bool bTextureCubeMap;
        bool bTextureRectangle;
        bool bPixelBuffer;
        bool bScreenSized2DTextures; // normalised coordinates on screen-sized 2D textures
        bool bPixelBuffer2;
        bool bReservedFlag3;
        bool bDepthTexture;
        bool bShadow;
        bool bMultisample;
        bool bSwapInterval;
        bool bARBVertexProgram;
        bool bARBFragmentProgram;
        bool bFragmentProgramShadow;
        bool bFramebufferObject;
        bool bQuads;
        bool bFixedPointVertices;
        bool bDrawRangeElements;
        bool bPixelBufferObject;
        bool bOcclusionQuery;
        bool bGPUProgramParameters;
        bool bDrawBuffers;
        bool bHardwareRenderer;
        bool bReservedFlag4;
        bool bReservedFlag5;
        bool bReservedFlag6;
        bool bCompactStreamingLayout;
        // What mesh instances build their draw buffers for: one interleaved vertex
        // stream per subset, and vertex colours with red and blue exchanged. The
        // OpenGL device wants neither.
        bool bInterleavedVertexStreams;
        bool bVertexColorsRedBlueExchanged;
        // What textures read: the formats RGB and RGBA pixels are kept in, and whether
        // the device takes sides that are not powers of two as ordinary textures, takes
        // PVRTC data, compresses RGB and RGBA data on upload, and renders into textures.
        uint32_t iPreferredRGBFormat;
        uint32_t iPreferredRGBAFormat;
        bool bNonPowerOfTwoTextures;
        bool bPVRTCTextures;
        bool bCompressOnUpload;
        bool bRenderToTexture;
        char sRenderer[64];
        char sVersion[64];
    };

    struct DisplayMode
    {
        uint16_t iWidth;
        uint16_t iHeight;
    };

    // A framebuffer or render-to-texture object: its colour texture and its depth
    // object (render buffer or depth texture). Not counted: the owner of the textures
    // keeps them alive while the object exists.
    struct FBOData
    {
        GFXTexture* pColor = nullptr;
        GFXTexture* pDepth = nullptr;
    };

    // One projected texture of the next draw (a copy of AddProjector's arguments).
    struct ProjectorData
    {
        Matrix44 mView;
        Matrix44 mProjection;
        float fNear = 0.0f;
        float fFar = 0.0f;
        GFXColor oColor{0};
        uint8_t iBlendType = 0;
        uint8_t iMapType = 0;
        Resource* pMap = nullptr; // not counted: the projector keeps its map alive
    };

    // A device-owned streaming vertex buffer and the two words of fill state the batch
    // drawing keeps with it (the first is the next free vertex).
    struct StreamingBuffer
    {
        GFXVertexBuffer* pBuffer = nullptr; // one reference
        uint32_t aCursor[2] = {0, 0};
    };
    enum StreamingBufferKind : uint32_t
    {
        kStreaming2D = 0,
        kStreamingSkinning,
        kStreamingParticles,
        kStreamingTrails,
        kStreamingGrass,
        kStreamingCurves,
        kStreamingBufferCount
    };

    // The vertex side of one pass, one byte per field, packed into the generic vertex
    // program key by GetGenericVertexProgramID (bit positions there).
    struct VPUConfig
    {
        uint8_t iSkinningWeightCount; // 0, or 1 to 4 bone weights skinned in the program
        uint8_t iDirectionalLightCount;
        uint8_t iPointLightCount;
        uint8_t bPreLitVertexColors;
        uint8_t bVertexColorEffectBlend;
        uint8_t bPerPixelLighting;
        uint8_t bNormalMapping;
        uint8_t bLightMap;
        uint8_t bFog;
        uint8_t bHeightFog;
        uint8_t bSecondTexCoord;
        uint8_t bFresnel;
        uint8_t bShadowReceiver;
        uint8_t aTexGenMode[4]; // per stage: 0 none, 1 sphere map, 2 object linear, 3 eye linear
        uint8_t aReserved[4]; // not part of the key
        uint8_t aTexMatrix[4];
    };

    // The fragment side of one pass, packed into the generic fragment program key by
    // GetGenericFragmentProgramID; the two floats are not part of the key.
    struct FPUConfig
    {
        uint8_t iDirectionalLightCount;
        uint8_t iPointLightCount;
        uint8_t iTextureEffectType;
        uint8_t bVertexColor;
        uint8_t bFog;
        uint8_t bAlphaTest; // two bits
        uint8_t bSpecularMap;
        uint8_t bNormalMap;
        uint8_t bNormalMapAlpha;
        uint8_t bLightMap;
        uint8_t bParallax;
        uint8_t bSharpLighting;
        uint8_t bSpecular;
        uint8_t bNormalMapBaseUV;
        uint8_t bSpecularMapBaseUV;
        uint8_t bBaseMapAlphaIgnored;
        uint8_t bFresnelOpacity;
        uint8_t bFresnelColor;
        uint8_t bFresnelInvOpacity;
        uint8_t bFresnelColor2;
        uint8_t bEffectIntensity;
        uint8_t bNormalMapStrength;
        float fEffectIntensity;
        float fNormalMapFactor;
    };

    // A compiled vertex program of the cache with the figures GL reports for it (not
    // the native ones, cut to 16 bits).
    struct VertexProgram
    {
        uint32_t iHandle; // GL name, 0 = none
        uint16_t iInstructions;
        uint16_t iParameters;
        uint16_t iAttributes;
        uint16_t iTemporaries;
        uint16_t iMatrices; // generic programs: skinning matrices the text can address
        uint16_t iLength;
    };

    // The handle of a special fragment program that failed to compile: the id answers
    // false without being compiled again until the cache is emptied.
    static constexpr uint32_t kFailedProgramHandle = 0xFFFFFFFFu;

    struct FragmentProgram
    {
        uint32_t iHandle; // GL name, 0 = none, kFailedProgramHandle = failed
        uint16_t iTexInstructions;
        uint16_t iALUInstructions;
        uint16_t iTexIndirections;
        uint16_t iParameters;
        uint16_t iAttributes;
        uint16_t iTemporaries;
        uint16_t iLength;
    };

    // A vertex and fragment program linked into one object, for back ends that link
    // the stages; the GL back end makes none.
    struct LinkedProgram
    {
        uint32_t iHandle; // 0 or kFailedProgramHandle = none
        uint32_t aReserved[2];
        uint32_t aVertexConstantSlots[96];
        uint32_t aFragmentConstantSlots[48];
        uint32_t aSamplerSlots[8];
    };

    // The device's own resources and caches (every pointer holds one reference).
    struct InternalDatas
    {
        GFXRenderTarget* pDefaultRenderTarget = nullptr;
        GFXFont* pDefaultFont = nullptr;
        GFXMaterial* pDummyMaterial = nullptr;
        GFXTexture* pDummyTexture = nullptr;
        GFXVertexBuffer* p2DQuadBuffer = nullptr;
        GFXTexture* pNoiseTexture = nullptr;
        GFXMaterial* pProjectorMaterial = nullptr;
        GFXTexture* pProjectorMaskTexture = nullptr;
        GFXTexture* pProjectorGreyMaskTexture = nullptr;
        IntegerHashTable<FBOData> oFramebufferObjects;
        uint32_t iFramebufferLeaveTarget = 0; // the window's framebuffer
        uint32_t iBoundFramebufferObject = 0;
        IntegerHashTable<FBOData> oRenderToTextureObjects;
        uint32_t iRenderToTextureRestore = 0;
        uint32_t iBoundRenderToTextureObject = 0;
        StreamingBuffer aStreamingBuffers[kStreamingBufferCount];
        Array<uint32_t> aVertexBufferNames;
        Array<uint32_t> aIndexBufferNames;
        Array<uint32_t> aRenderBufferNames;
        Array<uint32_t> aTexture2DNames;
        Array<uint32_t> aTextureCubeNames;
        // The 2D textures that live on the rectangle target, for their updates.
        Array<uint32_t> aRectangleTextureNames;
        uint32_t iMaxDirectionalLightsPerPass = 3;
        uint32_t iMaxPointLightsPerPass = 3;
        uint32_t iMaxLightsPerPass = 6;
        Array<DisplayMode> aValidDisplayModes;
        // The program cache: compiled once per generic key or special id, kept until
        // shutdown or ReloadShaders. A pointer into a table lasts until the next
        // insertion into that table.
        IntegerHashTable<VertexProgram> oGenericVertexPrograms;
        IntegerHashTable<VertexProgram> oSpecialVertexPrograms;
        IntegerHashTable<FragmentProgram> oGenericFragmentPrograms;
        IntegerHashTable<FragmentProgram> oSpecialFragmentPrograms;
        IntegerHashTable64<LinkedProgram> oGenericLinkedPrograms; // (fragment key << 32) | vertex key
        IntegerHashTable64<LinkedProgram> oSpecialLinkedPrograms; // (fragment id << 32) | vertex id
    };

    // The inputs of the next draw, with the device's defaults.
    struct InputDatas
    {
        Vector2 vTileOffset{0.0f, 0.0f};
        Vector2 vTileScale{1.0f, 1.0f};
        Matrix44 mProjMatrix;
        Matrix44 mViewMatrix;
        Matrix44 mViewMatrixInv = ZeroMatrix();
        Matrix44 mModelMatrix;
        Matrix44 mModelMatrixInv = ZeroMatrix();
        Matrix44 aShadowMatrices[4];
        Matrix44 mExtraMatrix = ZeroMatrix();
        Array<const Matrix44*> aSkinningMatrices;
        Vector3 vViewTranslation{0.0f, 0.0f, 0.0f};
        Quaternion qViewRotation{0.0f, 0.0f, 0.0f, 1.0f};
        Vector3 vViewScale{1.0f, 1.0f, 1.0f};
        Vector3 vViewShear{0.0f, 0.0f, 0.0f};
        Vector3 vViewAxisX{1.0f, 0.0f, 0.0f};
        Vector3 vViewAxisY{0.0f, 1.0f, 0.0f};
        Vector3 vViewAxisZ{0.0f, 0.0f, 1.0f};
        GFXVertexBuffer* pVertexSource = nullptr; // counted, as every source below
        GFXVertexBuffer* pColorSource = nullptr;
        GFXVertexBuffer* pTangentSource = nullptr;
        GFXIndexBuffer* pIndexSource = nullptr;
        GFXVertexBuffer* pLightMapSource = nullptr;
        GFXTexture* pLightMap = nullptr;
        GFXMaterial::TextureMappingModifier oLightMapMappingModifier;
        GFXMaterial* pMaterial = nullptr; // counted
        // Material overrides: a colour's alpha byte is its amount (0 keeps the
        // material's colour); the value overrides are (value, amount) pairs.
        GFXColor oOverriddenEmissive{0x000000FF};
        GFXColor oOverriddenAmbient{0x000000FF};
        GFXColor oOverriddenDiffuse{0x000000FF};
        GFXColor oOverriddenSpecular{0x000000FF};
        uint8_t iOverriddenBaseMapType = 0;
        uint8_t iOverriddenEffectMapType = 0;
        Resource* pOverriddenBaseMap = nullptr; // counted
        Resource* pOverriddenEffectMap = nullptr; // counted
        float aOverriddenEffectIntensity[2] = {0.0f, 0.0f};
        float aOverriddenOpacity[2] = {0.0f, 0.0f};
        float aOverriddenAlphaRef[2] = {0.0f, 0.0f};
        float aOverriddenNormalMapIntensity[2] = {0.0f, 0.0f};
        Vector2 vBaseMapUVOffset{0.0f, 0.0f};
        Vector2 vBaseMapUVScale{1.0f, 1.0f};
        Vector3 vBaseMapUVRotation{0.0f, 0.0f, 0.0f};
        Vector2 vEffectMapUVOffset{0.0f, 0.0f};
        Vector2 vEffectMapUVScale{1.0f, 1.0f};
        Vector3 vEffectMapUVRotation{0.0f, 0.0f, 0.0f};
        // Offset, scale and rotation overrides of the base map, then of the effect map.
        uint8_t aUVOverrideFlags[6] = {0, 0, 0, 0, 0, 0};
        GFXColor oSceneAmbient{0x000000FF};
        GFXColor oShadowAmbient{0x888888FF};
        GFXColor oClearColor{0x000000FF};
        bool bFog = false;
        GFXColor oFogColor{0};
        float fFogDensity = 0.0f;
        float fFogStart = 0.0f;
        float fFogEnd = 1.0f;
        float fFogHeight = 0.0f;
        bool bHeightFog = false;
        Array<GFXLight*> aDirectionalLights; // not counted: the renderer owns the lights
        Array<GFXLight*> aPointLights;
        Array<GFXLight*> aPassDirectionalLights;
        Array<GFXLight*> aPassPointLights;
        // The projectors of the object being drawn; the renderer empties the list.
        Array<ProjectorData> aProjectors;
        uint32_t iPrimitiveType = 0;
        float fDrawOpacity = 1.0f;
        float fDepthOffset = 0.0f;
        float fLineWidth = 1.0f;
        float fTextureAnisotropyLevel = 1.0f;
        bool bColorWrite = false;
        bool bDepthTest = false;
        bool bDepthWrite = false;
        bool bStencilAccess1 = false;
        bool bStencilAccess2 = false;
        int16_t iViewportRotation = 0;
        bool bMultisampledWindow = false;
        bool bUseVertexPrograms = false;
        bool bUseFragmentPrograms = false;
        float fViewportAspectRatio = 1.0f;
        uint8_t iSwapInterval = 1;
        GFXRenderTarget* pCurrentRenderTarget = nullptr; // one reference
        GFXTexture* aShadowColorTextures[4] = {}; // counted
        GFXTexture* aShadowDepthTextures[4] = {}; // counted
        GFXPBuffer* aShadowPBuffers[4] = {}; // counted
        float aShadowSplitDistances[4] = {3.4028235e38f, 3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
        float fShadowClipDistance = 3.4028235e38f;
        float fShadowFadeDistance = 3.4028235e38f;
        float fShadowPCFScale = 0.5f;
        uint8_t iShadowPCFSamples = 8;
        // Where the draws go besides the current render target.
        GFXPBuffer* pCurrentPBuffer = nullptr; // not counted
        GFXTexture* pRenderToTextureColor = nullptr;
        GFXTexture* pRenderToTextureDepth = nullptr;
        GFXTexture* pFramebufferColor = nullptr;
        GFXTexture* pFramebufferDepth = nullptr;
        // Switches the renderer sets for the next draws: the image comes out upside
        // down (render maps), per-pixel lighting allowed, projector passes drawn, and
        // the shadow textures bound for a receiver.
        bool bFlipY = false;
        bool bPerPixelLighting = false;
        bool bUseProjectors = false;
        bool bShadowReceiver = false;

        static Matrix44 ZeroMatrix()
        {
            Matrix44 zero;
            for (float& value : zero.m)
                value = 0.0f;
            return zero;
        }
    };

    GFXDevice();
    // Shuts the device down first when it is still initialised.
    ~GFXDevice();
    GFXDevice(const GFXDevice&) = delete;
    GFXDevice& operator=(const GFXDevice&) = delete;

    // Opens the device on the host's window (a Platform::Window): x, y, width and
    // height of the drawing rectangle, full screen, window-target flag, multisample
    // wish (0, 2 or 4), full-screen effects allowed, the window, safe mode (no
    // multisampling and no advanced GL features), low render level (no effect here).
    // False, with a log line, when no window target or no usable GL comes of it.
    bool Init(uint16_t x, uint16_t y, uint16_t width, uint16_t height, bool fullScreen, bool windowTargetFlag,
              uint8_t samples, bool fsfxSupport, void* window, bool safeMode, bool lowRenderLevel);
    // Releases everything the device holds, returns the display to windowed mode and
    // closes the GL context. True, also when not initialised.
    bool Shutdown();
    bool IsInitialized() const { return bInitialized; }
    // Drops every reference held for drawing (sources, material, shadows, lights). True.
    bool Reset();

    // Opens a frame on the current context (cleared with the clear colour when asked);
    // false when a frame is already open or no context is current.
    bool BeginScene(bool clear);
    // Closes the frame: draw inputs dropped, programs unbound, GL state back to the
    // defaults. False when no frame was open.
    bool EndScene();
    // Presents the back buffer of the current context. True.
    bool Swap();
    // Stores min(interval, 4) and applies it to the window's contexts (0 or less turns
    // waiting for the vertical blank off). False when the driver number has no back end.
    bool SetSwapInterval(int interval);
    int GetSwapInterval() const { return oInputDatas.iSwapInterval; }
    // Clears the asked buffers of the current target with the clear colour of the
    // draw inputs (after setting the viewport) or with the given colour. True.
    bool Clear(bool color, bool depth, bool stencil);
    bool Clear(bool color, bool depth, bool stencil, GFXColor clearColor);
    void SetClearColor(GFXColor color) { oInputDatas.oClearColor = color; }
    // The driver this platform uses: GL, whatever the arguments.
    uint32_t DetectBestDriver(bool safeMode, bool lowRenderLevel) const;
    uint32_t GetDriver() const { return iDriver; }

    // The current render target, without a new reference.
    bool GetRenderTarget(GFXRenderTarget** target) const;
    // Makes target (null allowed) the current render target, holding one reference:
    // the draw inputs of the previous target are dropped and the target's context (or
    // its PBuffer's) made current; null makes none current. False when that context
    // cannot be made current (the target is stored all the same).
    bool SetRenderTarget(GFXRenderTarget* target);
    // Makes the window target the current render target.
    bool SetDefaultRenderTarget();
    GFXRenderTarget* GetDefaultRenderTarget() const { return oInternalDatas.pDefaultRenderTarget; }
    // Sets the GL viewport of the current target from its viewport rectangle. True.
    bool SetupViewport();

    // The switches that let the draw calls use vertex and fragment programs.
    bool GetUseVertexPrograms() const { return oInputDatas.bUseVertexPrograms; }
    bool GetUseFragmentPrograms() const { return oInputDatas.bUseFragmentPrograms; }
    void SetUseVertexPrograms(bool use) { oInputDatas.bUseVertexPrograms = use; }
    void SetUseFragmentPrograms(bool use) { oInputDatas.bUseFragmentPrograms = use; }

    const Caps& GetCaps() const { return oCaps; }
    const InputDatas& GetInputDatas() const { return oInputDatas; }
    float GetSceneTime() const { return fSceneTime; }
    bool IsInScene() const { return bInScene; }

    // Anisotropy level of every filtered texture stage (1 = plain filtering).
    float GetTextureAnisotropyLevel() const { return oInputDatas.fTextureAnisotropyLevel; }
    void SetTextureAnisotropyLevel(float level);
    // Viewport rotation in degrees: 0, -90, 90 or 180.
    int16_t GetViewportRotation() const { return oInputDatas.iViewportRotation; }
    void SetViewportRotation(int16_t degrees);
    // Stores the line width, clamped to what the GL implementation draws.
    void SetLineWidth(float width);

    // The lights-per-pass limits that the draw lowers when a pass cannot be made.
    uint32_t GetMaxDirectionalLightsPerPass() const { return oInternalDatas.iMaxDirectionalLightsPerPass; }
    uint32_t GetMaxPointLightsPerPass() const { return oInternalDatas.iMaxPointLightsPerPass; }
    uint32_t GetMaxLightsPerPass() const { return oInternalDatas.iMaxLightsPerPass; }

    // Draw inputs. Matrices are copied; a missing inverse is computed. The view matrix
    // is also split into the camera's translation, rotation, scale and shear, and the
    // view axes are its rotation applied to the unit axes.
    bool SetModelMatrix(const Matrix44* model, const Matrix44* inverse);
    bool GetModelMatrix(Matrix44* model) const;
    bool SetViewMatrix(const Matrix44* view, const Matrix44* inverse);
    bool GetViewMatrix(Matrix44* view) const;
    bool GetViewMatrixInv(Matrix44* inverse) const;
    bool SetProjMatrix(const Matrix44* projection);
    bool GetProjMatrix(Matrix44* projection) const;
    bool SetShadowMatrix(uint8_t split, const Matrix44* matrix);
    bool GetShadowMatrix(uint8_t split, Matrix44* matrix) const;
    bool SetTileOffsetAndScale(const Vector2& offset, const Vector2& scale);

    // Sources, light map and material: each holds one reference to what it stores (the
    // same pointer changes nothing, null clears). The getters add no reference.
    bool SetVertexSource(GFXVertexBuffer* buffer);
    bool SetColorSource(GFXVertexBuffer* buffer);
    bool SetTangentSource(GFXVertexBuffer* buffer);
    bool SetLightMapSource(GFXVertexBuffer* buffer);
    bool SetIndexSource(GFXIndexBuffer* buffer);
    bool SetLightMap(GFXTexture* texture);
    bool SetMaterial(GFXMaterial* material);
    bool GetVertexSource(GFXVertexBuffer** buffer) const;
    bool GetColorSource(GFXVertexBuffer** buffer) const;
    bool GetTangentSource(GFXVertexBuffer** buffer) const;
    bool GetLightMapSource(GFXVertexBuffer** buffer) const;
    bool GetIndexSource(GFXIndexBuffer** buffer) const;

    // Material overrides. A map override keeps the type it was stored with while the
    // same map is set again. ResetMaterialOverrides returns false (callers ignore it).
    bool SetMaterialOverriddenBaseMap(Resource* map, uint8_t mapType);
    bool SetMaterialOverriddenEffectMap(Resource* map, uint8_t mapType);
    bool ResetMaterialOverrides();
    bool BackupMaterialOverrides() { return true; }
    bool RestoreMaterialOverrides() { return true; }
    // Turns the light map's offset and scale into constant waves of its modifier; a
    // component of 0 (or NaN) leaves its wave off.
    bool SetLightMapMappingModifier(const Vector2& offset, const Vector2& scale);

    // Lights and projectors (held without a reference). AddLight refuses a black light
    // (false); directional lights go to their list, every other type to the points.
    bool AddLight(GFXLight* light);
    bool RemoveAllLights();
    bool AddProjector(const Matrix44* view, const Matrix44* projection, float nearDistance, float farDistance,
                      uint8_t mapType, Resource* map, GFXColor color, uint8_t blendType);
    // The projector list; the renderer empties it before adding an object's projectors.
    Array<ProjectorData>& GetProjectors() { return oInputDatas.aProjectors; }

    // Shadows, per split 0 to 3 (the caller keeps the split in range). The texture and
    // PBuffer setters hold one reference; the getters add none.
    bool SetShadowAmbient(GFXColor color);
    bool SetShadowFadeDistance(float distance);
    bool SetShadowClipDistance(float distance);
    bool SetShadowPCFScale(float scale);
    bool SetShadowPCFSamples(uint8_t samples);
    bool SetShadowSplitDistance(uint8_t split, float distance);
    bool SetShadowPBuffer(uint8_t split, GFXPBuffer* buffer);
    bool GetShadowPBuffer(uint8_t split, GFXPBuffer** buffer) const;
    bool SetShadowColorTexture(uint8_t split, GFXTexture* texture);
    bool GetShadowColorTexture(uint8_t split, GFXTexture** texture) const;
    bool SetShadowDepthTexture(uint8_t split, GFXTexture* texture);
    bool GetShadowDepthTexture(uint8_t split, GFXTexture** texture) const;

    // Colour, depth and stencil access of the next draws, through the current context
    // (which must exist): a state that differs is marked for the next ApplyChanges.
    bool SetColorBufferAcces(bool enable);
    bool SetDepthBufferAcces(bool test, bool write);
    bool SetStencilBufferAcces(bool first, bool second);

    bool SetDefaultFont(GFXFont* font);
    bool GetDefaultFont(GFXFont** font) const;

    // Full-screen effects: each DrawSfx* call draws the device's unit quad over the
    // whole current render target with one post-processing program, its texture on
    // stage 0 (a second one on stage 1), and combines it with the target by the blend
    // type; the factor acts through the source alpha the program writes. Calls go
    // between DrawSfxBegin and DrawSfxEnd. False means nothing was drawn: no texture,
    // a program switch off where the effect needs both, or a program that cannot be
    // made. A texture counts as 2D when it lives on the 2D target (or the device has
    // screen-sized 2D textures), else as a rectangle texture addressed in texels.
    enum SfxBlendType : uint8_t
    {
        kSfxBlendReplace = 0, // the effect replaces the target, darkened by a factor below 1
        kSfxBlendMix = 1, // mixed over the target by the factor
        kSfxBlendModulate = 2, // target x effect
        kSfxBlendModulate2X = 3, // target x 2 x effect
        kSfxBlendAdd = 4, // target + effect x factor
    };
    // Sets up the whole state of the effect quad. False, with a log line, when the
    // device has no quad buffer or no current context.
    bool DrawSfxBegin();
    bool DrawSfxEnd();
    bool IsInSfx() const { return bInPostEffects; }
    // Writes blending and its factors for the blend type into the current context;
    // another type leaves the blend state as it is.
    static void SetupAlphaBlending(uint8_t blendType, float factor);
    bool DrawSfxLuminance(GFXTexture* texture, uint8_t blendType, float factor);
    bool DrawSfxMonochrome(GFXTexture* texture, uint8_t blendType, float factor, float red, float green, float blue);
    bool DrawSfxContrast(GFXTexture* texture, uint8_t blendType, float factor);
    // Seven taps along u (or v) at 0, +-0.75, +-1.75 and +-2.75 texels, weights 0.3,
    // 0.2, 0.1 and 0.05.
    bool DrawSfxBlur3U(GFXTexture* texture, uint8_t blendType, float factor);
    bool DrawSfxBlur3V(GFXTexture* texture, uint8_t blendType, float factor);
    // The texture as it is; drawn by the fixed pipeline without the program switches.
    bool DrawSfxByPass(GFXTexture* texture, uint8_t blendType, float factor);
    // Keeps each component of lerp(luminance, texel, colorMix) that reaches the
    // threshold, 0 elsewhere.
    bool DrawSfxHiPass(GFXTexture* texture, uint8_t blendType, float factor, float threshold, float colorMix);
    // weight x a + b.
    bool DrawSfxSaturation(GFXTexture* a, uint8_t blendType, float factor, GFXTexture* b, float weight);
    // Depth of field: the colour texture with an alpha from the linear depth of the
    // depth texture against the range and the focus.
    bool DrawSfxDepthBlend(GFXTexture* color, uint8_t blendType, float factor, GFXTexture* depth, float nearDistance,
                           float farDistance, float range, float focus);
    // Moves the coordinates by a wave pattern that fades to nothing at the borders;
    // the phase runs with the device's own timer.
    bool DrawSfxDistortion(GFXTexture* texture, uint8_t blendType, float factor, float amplitude, float speed,
                           float frequency);
    // Blurs along the screen motion of each pixel between the previous view-projection
    // and the current one (whose inverse is given); rectangle textures only.
    bool DrawSfxVelocityBlur(GFXTexture* color, uint8_t blendType, float factor, GFXTexture* depth,
                             const Matrix44& previousViewProj, const Matrix44& currentViewProjInv);
    // A flat colour, each channel times the factor (clamped).
    bool DrawSfxColor(GFXColor color, uint8_t blendType, float factor);
    // Not available on this back end: false (SSAO, outline) or true (Sobel), nothing drawn.
    bool DrawSfxSSAO(GFXTexture* color, uint8_t blendType, float a, float b, GFXTexture* depth, float c, float d);
    bool DrawSfxDepthOutline(GFXTexture* color, uint8_t blendType, float a, float b, GFXTexture* depth, float c,
                             float d);
    bool DrawSfxSobelU(GFXTexture* texture, uint8_t blendType, float factor);
    bool DrawSfxSobelV(GFXTexture* texture, uint8_t blendType, float factor);

    // The shadow pass: receivers drawn again over the finished image, the frame
    // multiplied by a mask that is 1 where lit and the shadow colour where shadowed.
    // Cascade c (0 to 3) is present when it has a PBuffer, a colour texture or a depth
    // texture; the cascades in use are the present ones from 0 on.
    // False when cascade 0 has no source (or its stage could not be set up).
    bool DrawShadowBegin();
    // Draws the current sources as a receiver; fixedOnly keeps fragment programs off.
    // Draws nothing without fog in the receiver's vertex configuration. True.
    bool DrawShadow(bool fixedOnly);
    // Depth comparison off on the depth cascades' stages. True.
    bool DrawShadowEnd();
    // The soft pass: the blurred mask in cascade 0's colour texture, projected in
    // screen space onto the receivers. Begin answers whether its stage is set.
    bool DrawSoftShadowBegin();
    bool DrawSoftShadow();
    bool DrawSoftShadowEnd();
    // Bind one cascade's source to a texture stage (the source must exist).
    bool SetupShadowPBuffer(uint8_t cascade, uint32_t stage);
    bool SetupShadowDepthTexture(uint8_t cascade, uint32_t stage);
    bool SetupShadowColorTexture(uint8_t cascade, uint32_t stage);
    void ReleaseShadowPBuffer(uint8_t) {}
    bool IsInShadowPass() const { return bInShadow; }
    const Matrix44& GetSoftShadowMatrix() const { return mSoftShadowMatrix; }

    // Draws the current sources as the ocean's grid (positions with normals, or with
    // colours, and one texture set; an indexed triangle list) in one pass: with both
    // program switches, the reflection and refraction maps projected from the screen,
    // moved by the normal map's normal times the noise scales, mixed by the Fresnel
    // term (1 - |n.v|)^power + bias, with the surface colour taking the reflection's
    // place near the camera (its alpha 255 keeps it there up to the max distance) and
    // the foam laid over by the height above the water (2 / amplitude scales it);
    // otherwise the screen-projected reflection over the vertex colours by their alpha.
    // The maps may be null. The wireframe flag is the draw's. True.
    bool DrawOcean(GFXColor surfaceColor, GFXTexture* reflection, GFXTexture* refraction, GFXTexture* normalMap,
                   float normalMapTiling, GFXTexture* foamMap, float foamMapTiling, float wavesAmplitude,
                   float reflectionNoiseScale, float refractionNoiseScale, float fresnelPower, float fresnelBias,
                   float surfaceColorMaxDistance, bool wireframe);

    // Editor helpers in immediate mode with the current matrices: a ground grid of
    // count cells of cellSize in each direction of the XZ plane (every tenth line
    // darker) with optional red, green and blue axes; and count points read at the
    // start of each stride-byte element of positions. False when GL lacks the entry
    // point they need.
    bool DrawGrid(float cellSize, uint32_t count, bool axes);
    bool DrawPoints(const void* positions, uint32_t count, uint32_t stride, GFXColor color, uint32_t size);

    // Hardware objects on the card, named by GL names (0 = none). Every refusal is
    // silent and leaves no object behind. Buffer usage 1 is streamed, any other static;
    // update mode 1 respecifies the storage (same size and usage) before the range is
    // written.
    bool CreateHardwareVertexBuffer(uint32_t& handle, uint32_t vertexFormat, uint32_t size, uint32_t usage);
    bool UpdateHardwareVertexBuffer(uint32_t handle, uint32_t offset, uint32_t size, const void* data, uint32_t mode);
    void DestroyHardwareVertexBuffer(uint32_t handle);
    bool CreateHardwareIndexBuffer(uint32_t& handle, uint32_t indexSize, uint32_t size, uint32_t usage);
    bool UpdateHardwareIndexBuffer(uint32_t handle, uint32_t offset, uint32_t size, const void* data, uint32_t mode);
    void DestroyHardwareIndexBuffer(uint32_t handle);
    // A depth render buffer of format 14, 15 or 16 (32, 24, 16 bits).
    bool CreateHardwareRenderBuffer(uint32_t& handle, uint32_t format, uint32_t width, uint32_t height);
    void DestroyHardwareRenderBuffer(uint32_t handle);
    // A 2D texture (rectangle texture when a side is not a power of two) with every
    // level uploaded from data (the levels one after another, level 0 first; null data
    // leaves the texels undefined). A streamed texture (usage 1) gets a pixel buffer for
    // its updates when the implementation has pixel buffer objects.
    bool CreateHardwareTexture2D(uint32_t& handle, uint32_t format, uint32_t width, uint32_t height,
                                 uint32_t levelCount, uint32_t usage, const void* data, uint32_t dataFormat,
                                 uint32_t& pixelBuffer, GFXColor borderColor);
    // Replaces a rectangle of one level (level 0xFFFFFFFF: level 0 with the mipmaps
    // regenerated). True without effect for handle 0.
    bool UpdateHardwareTexture2D(uint32_t handle, uint32_t level, uint32_t x, uint32_t y, uint32_t width,
                                 uint32_t height, uint32_t rowLength, const void* data, uint32_t dataFormat,
                                 uint32_t pixelBuffer);
    void DestroyHardwareTexture2D(uint32_t handle, uint32_t pixelBuffer);
    bool CreateHardwareTextureCUBE(uint32_t& handle, uint32_t format, uint32_t size, uint32_t levelCount,
                                   const void* const faces[6], uint32_t dataFormat);
    bool UpdateHardwareTextureCUBE(uint32_t handle, uint32_t level, uint32_t x, uint32_t y, uint32_t width,
                                   uint32_t height, const void* const faces[6], uint32_t dataFormat);
    void DestroyHardwareTextureCUBE(uint32_t handle);
    // Occlusion queries counting the samples that pass. CheckOcclusionQuery never
    // waits: false while the result is not available (the count is then not written).
    bool CreateOcclusionQuery(uint32_t& handle);
    void DestroyOcclusionQuery(uint32_t handle);
    bool BeginOcclusionQuery(uint32_t handle);
    void EndOcclusionQuery(uint32_t handle);
    bool CheckOcclusionQuery(uint32_t handle, uint32_t& samples);
    // The live objects the device made, by kind.
    const Array<uint32_t>& GetVertexBufferNames() const { return oInternalDatas.aVertexBufferNames; }
    const Array<uint32_t>& GetIndexBufferNames() const { return oInternalDatas.aIndexBufferNames; }
    const Array<uint32_t>& GetRenderBufferNames() const { return oInternalDatas.aRenderBufferNames; }
    const Array<uint32_t>& GetTexture2DNames() const { return oInternalDatas.aTexture2DNames; }
    const Array<uint32_t>& GetTextureCubeNames() const { return oInternalDatas.aTextureCubeNames; }

    // Drawing into textures. A framebuffer object draws into a colour texture (usage 2)
    // with a depth render buffer (usage 3); a render-to-texture object takes either a
    // colour texture with a depth object or a depth texture alone, and may be enabled
    // inside an enabled framebuffer object (disabling it returns there). Incomplete
    // objects are logged and refused.
    bool CreateRenderToFramebufferObject(GFXTexture* color, GFXTexture* depth, uint32_t& name);
    bool DestroyRenderToFramebufferObject(uint32_t& name);
    bool EnableRenderToFramebuffer(uint32_t name);
    bool DisableRenderToFramebuffer();
    bool CreateRenderToTextureObject(GFXTexture* color, GFXTexture* depth, uint32_t& name);
    bool DestroyRenderToTextureObject(uint32_t& name);
    bool EnableRenderToTexture(uint32_t name);
    bool DisableRenderToTexture();
    // Makes the PBuffer's context current, remembering the one to return to.
    bool EnableRenderToPBuffer(GFXPBuffer* pbuffer);
    bool DisableRenderToPBuffer();
    bool GetDefaultRenderTarget(GFXRenderTarget** target) const;

    // The program cache. Generic programs are keyed by a key packed from VPUConfig or
    // FPUConfig, special programs by a small id; both are created on first use and
    // kept. Only the GL back end has bodies: every other driver answers false.
    // Compiles a text into the record (a vertex program over the native limits is kept,
    // a fragment program over them refused); errors are logged as warnings.
    bool CompileVertexProgram(VertexProgram& program, const char* text);
    bool CompileFragmentProgram(FragmentProgram& program, const char* text);
    // The generic keys; 0 without the program kind (0 is also the plainest key: test
    // the capability, not the key).
    uint32_t GetGenericVertexProgramID(const VPUConfig& config) const;
    uint32_t GetGenericFragmentProgramID(const FPUConfig& config) const;
    // The cached generic program of a key, or null when it was never created (or
    // failed): the look-up a draw makes before creating.
    const VertexProgram* FindGenericVertexProgram(uint32_t key)
    {
        return oGenericVertexHints.Find(oInternalDatas.oGenericVertexPrograms, key);
    }
    const FragmentProgram* FindGenericFragmentProgram(uint32_t key)
    {
        return oGenericFragmentHints.Find(oInternalDatas.oGenericFragmentPrograms, key);
    }
    // Generate, compile and insert; a failure inserts nothing (retried at the next use).
    bool CreateGenericVertexProgram(uint32_t key);
    bool CreateGenericFragmentProgram(uint32_t key);
    // Make sure the special program exists. A fragment id that failed to compile stays
    // failed (false at once); a vertex id that failed is tried again at each call; an
    // id whose text needs a capability the device lacks answers false, nothing kept.
    bool CreateSpecialVertexProgram(uint32_t id);
    bool CreateSpecialFragmentProgram(uint32_t id);
    bool CreateGenericLinkedProgram(uint64_t key);
    bool CreateSpecialLinkedProgram(uint64_t key);
    bool DestroyLinkedProgram(uint32_t handle);
    // Deletes one GL program name (nothing for 0).
    bool DestroyVertexProgram(uint32_t handle);
    bool DestroyFragmentProgram(uint32_t handle);
    // Selects a special vertex and fragment program on the current context for the
    // next draw, creating them when missing; a missing one leaves 0 bound and false.
    bool SetupSpecialLinkedProgram(uint32_t vertexID, uint32_t fragmentID);
    // Empty the tables, deleting every GL program they name.
    bool DestroyVertexPrograms();
    bool DestroyFragmentPrograms();
    bool DestroyLinkedPrograms();
    // Empties the whole cache; every program is made again at its next use. True.
    bool ReloadShaders();
    // The program texts. A generic text lasts until the next call of the same
    // generator; special texts are constants (null when the device lacks what the id
    // needs, empty past the last id).
    const char* GenGenericProgramString_ARBVP(uint32_t key, uint16_t* matrixCount) const;
    const char* GenGenericProgramString_ARBFP(uint32_t key) const;
    const char* GenSpecialProgramString_ARBVP(uint32_t id) const;
    const char* GenSpecialProgramString_ARBFP(uint32_t id) const;

    // The device's own resources: the white 8 x 8 texture, the dummy material, the noise
    // texture, the projector material with its masks, the 2D quad and the six streaming
    // vertex buffers. Init creates them; Shutdown releases them.
    bool CreateDummyTexture();
    bool CreateDummyMaterial();
    bool CreateNoiseTexture();
    bool CreateProjectorMaterial();
    bool Create2DQuadBuffer();
    bool Create2DRenderingBuffer(uint32_t vertexCount);
    bool CreateSkinningBuffer(uint32_t vertexCount);
    bool CreateParticleBuffer(uint32_t vertexCount);
    bool CreateTrailBuffer(uint32_t vertexCount);
    bool CreateGrassBuffer(uint32_t vertexCount);
    bool CreateCurveBuffer(uint32_t vertexCount);
    void ReleaseDummyTexture();
    void ReleaseDummyMaterial();
    void ReleaseNoiseTexture();
    void ReleaseProjectorMaterial();
    void Destroy2DQuadBuffer();
    void Destroy2DRenderingBuffer() { DestroyStreamingBuffer(kStreaming2D); }
    void DestroySkinningBuffer() { DestroyStreamingBuffer(kStreamingSkinning); }
    void DestroyParticleBuffer() { DestroyStreamingBuffer(kStreamingParticles); }
    void DestroyTrailBuffer() { DestroyStreamingBuffer(kStreamingTrails); }
    void DestroyGrassBuffer() { DestroyStreamingBuffer(kStreamingGrass); }
    void DestroyCurveBuffer() { DestroyStreamingBuffer(kStreamingCurves); }
    // The dummy texture without a new reference; false (null stored) when there is none.
    bool GetDummyTexture(GFXTexture** texture) const;
    // Makes sure the skinning buffer holds more than vertexCount vertices, replacing it
    // by one of exactly that many otherwise.
    bool CheckSkinningBuffer(uint32_t vertexCount);
    const InternalDatas& GetInternalDatas() const { return oInternalDatas; }
    StreamingBuffer& GetStreamingBuffer(StreamingBufferKind kind) { return oInternalDatas.aStreamingBuffers[kind]; }

    // Batched drawing: 2D shapes and text, particles, trails, grass and curves. Each
    // kind runs in its Begin/End bracket, which sets the whole render state of the kind
    // and its mode flag; every draw appends its vertices to the kind's streaming buffer
    // (from the next free vertex when they fit below the capacity, else from vertex 0
    // with the old contents discarded) and draws only the range it wrote. A Begin
    // answers false, with a log line, when the device lacks the buffer (or, on the
    // program path, the special programs) the bracket draws with.
    //
    // 2D space is the current viewport as the square (-1, -1) bottom-left to (1, 1)
    // top-right; angles are radians about a shape's centre, positive clockwise on the
    // screen. Colours apply red, green and blue doubled (128 keeps a texture's colour)
    // and alpha as it is; blend modes are 0 default, 1 modulate, 2 add, any other value
    // keeps the previous draw's factors. The eight mapping floats are crop left, right,
    // top, bottom (fractions of the shape cut away with their part of the texture),
    // texture offset u, v and texture scale u, v; the three bytes clamp u, clamp v and
    // linear filtering. Shapes answer false only when the program path cannot select
    // the 2D programs.
    bool Draw2DBegin();
    bool Draw2DEnd();
    bool Draw2DLine(const Vector2& first, const Vector2& second, GFXColor color, uint8_t blendMode);
    bool Draw2DRectangle(const Vector2& first, const Vector2& second, float angle, bool fill, GFXColor color,
                         uint8_t blendMode, const GFXTexture* texture, float cropLeft, float cropRight, float cropTop,
                         float cropBottom, float offsetU, float offsetV, float scaleU, float scaleV, uint8_t clampU,
                         uint8_t clampV, uint8_t filtering);
    // The crops are ignored.
    bool Draw2DEllipsoid(const Vector2& first, const Vector2& second, float angle, bool fill, GFXColor color,
                         uint8_t blendMode, const GFXTexture* texture, float cropLeft, float cropRight, float cropTop,
                         float cropBottom, float offsetU, float offsetV, float scaleU, float scaleV, uint8_t clampU,
                         uint8_t clampV, uint8_t filtering);
    // Corner radius in 2D units of height; a shape thinner than 1e-6 draws nothing.
    bool Draw2DRoundRectangle(const Vector2& first, const Vector2& second, float angle, bool fill, GFXColor color,
                              uint8_t blendMode, const GFXTexture* texture, float cropLeft, float cropRight,
                              float cropTop, float cropBottom, float offsetU, float offsetV, float scaleU,
                              float scaleV, uint8_t clampU, uint8_t clampV, uint8_t filtering, float radius);
    // Lays out and draws text in the box (font null: the default font): UTF-8 or 8-bit
    // text, right to left, glyph height as a fraction of the box height, horizontal
    // alignment 0 centre, 1 left, 2 right, 3 justify, vertical alignment 0 centre, else
    // top, fixed-width advance, letter spacing in glyph widths, line spacing in box
    // heights, the caret before the cursor's character (0xFFFF none) in its colour,
    // crop top and bottom in box heights, trilinear filtering. The two shorts, the
    // left and right crops and the vertex buffer are accepted and ignored. False
    // without a font with a texture, or when the program path cannot select the 2D
    // programs; at most 1024 characters (682 without quads) are drawn.
    bool Draw2DText(const Vector2& first, const Vector2& second, float angle, const char* text, bool utf8,
                    bool rightToLeft, GFXFont* font, GFXColor color, uint8_t blendMode, float textHeight,
                    uint8_t horizontalAlignment, uint8_t verticalAlignment, bool fixedWidth, float letterSpacing,
                    float lineSpacing, uint16_t cursorPosition, GFXColor cursorColor, uint16_t reserved0,
                    uint16_t reserved1, float cropLeft, float cropRight, float cropTop, float cropBottom,
                    bool mipmapped, GFXVertexBuffer* vertexBuffer);
    // Covers the whole target with the colour at factor (0 to 1) of opacity. True.
    bool BlendColor(GFXColor color, float factor);

    // Particles as camera-facing (or flat, facing up) squares in their colours, alpha
    // times opacity; at most 16384 per draw (10922 without quads).
    bool DrawParticlesBegin();
    bool DrawParticles(const GFXParticle* particles, uint32_t count, GFXTexture* texture, bool additive,
                       bool objectSpace, float opacity, bool facingUp, bool rotating);
    bool DrawParticlesEnd();
    // The live segments of a trail as strips cut at the segments' breaks; at most 1023
    // segments (the newest beyond them are not drawn).
    bool DrawTrailBegin();
    bool DrawTrail(const GFXPolygonTrailInstance* trail, float opacity);
    bool DrawTrailEnd();
    // Grass tufts, one quad standing on each anchor, bent by the wind when the
    // amplitude is above 0 (in a vertex program when the device uses them). Filtering
    // 0 to 4: nearest mipmapped, bilinear, trilinear, nearest, linear; other values
    // keep the filters.
    bool DrawGrassBegin();
    bool DrawGrass(const GFXEntityAnchor* anchors, uint32_t count, GFXTexture* texture, float alphaReference,
                   float windAmplitude, float windSpeed, uint8_t filtering);
    bool DrawGrassEnd();
    // A curve as a line strip from its start to its end colour; the alpha factor scales
    // the change of alpha along it. At most 1024 samples (polyline points, or 256
    // control points of an interpolated curve) are drawn.
    bool DrawCurveBegin();
    bool DrawCurve(const GFXCurve& curve, bool additive, float alphaFactor);
    bool DrawCurveEnd();

    // ---- Per-pass drawing: Draw and its set-up chain ----
    // Pass selection of Draw; callers pass kDrawPassAll (it is only handed on to the
    // redraw after a fallback).
    enum DrawPass : uint32_t
    {
        kDrawPassAll = 15,
    };
    // Draws the loaded draw inputs: the light passes (lights split by the per-pass
    // limits), then one pass per projector. False only for wireframe on the GLES back
    // end, or when a pass cannot be set up and no limit can be lowered any further;
    // true also when nothing was drawn (no source, no material, invisible).
    bool Draw(bool wireframe, bool invertedCulling, DrawPass pass, float opacity, float depthOffset,
              float lineWidth);
    // Issues the primitives of the current pass with the pending context state.
    void DrawPrimitives();
    // Resets the per-pass results after a pass (programs unbound, configs cleared).
    void PostDrawCleanup();
    bool DrawBatteryIcon();
    bool DrawProfilerStatistics() { return false; }
    // The draw inputs, for the renderer that writes the overrides, fog and switches
    // directly.
    InputDatas& GetDrawInputs() { return oInputDatas; }
    bool SetPrimitiveType(uint32_t type)
    {
        oInputDatas.iPrimitiveType = type;
        return true;
    }
    // What the renderer asks of the device: whether opaque items are sorted by material
    // before distance (off: nearest first, which keeps early depth rejection), whether
    // per-pixel lighting can be drawn (it needs fragment programs), and whether
    // transparent Z-shell subsets may get their depth-only prepass (on).
    bool GetSortOpaqueByMaterial() const { return bSortOpaqueByMaterial; }
    void SetSortOpaqueByMaterial(bool sort) { bSortOpaqueByMaterial = sort; }
    bool SupportsPerPixelLighting() const { return oCaps.bARBFragmentProgram && oInputDatas.bUseFragmentPrograms; }
    bool AllowsZShellPrepass() const { return bAllowZShellPrepass; }
    void SetAllowZShellPrepass(bool allow) { bAllowZShellPrepass = allow; }
    // The set-up chain of a pass, in calling order; each writes only into the current
    // context and returns false only when a generated program cannot be had.
    bool SetupRS();
    bool SetupVPU();
    bool SetupFPU();
    bool SetupVPU2();
    const VPUConfig& GetVPUConfig() const { return oVPUConfig; }
    const FPUConfig& GetFPUConfig() const { return oFPUConfig; }
    // Texture stages: each puts one map into one unit of the current context (texture,
    // wrap, filters, coordinate generation, texture matrix) and returns true.
    bool SetupTextureFilteringAndAddressing(const GFXMaterial* material, uint32_t unit, bool noMipmaps);
    bool SetupDummyTexture(uint32_t unit);
    bool SetupNoiseTexture(uint32_t unit);
    bool SetupLightMapTexture(uint32_t unit);
    bool SetupSpecularTexture(uint32_t unit);
    bool SetupNormalTexture(uint32_t unit);
    bool SetupBaseTexture(uint32_t unit);
    bool SetupEffectTexture(uint32_t unit);
    // Coordinate generation of the modifier's type (none for null) and the texture
    // matrix of its waves at the scene time combined with offset, scale and rotation
    // (z the angle, x and y the pivot); records the unit's aTexGenMode and aTexMatrix.
    bool SetupTextureMappingModifier(const GFXMaterial::TextureMappingModifier* modifier, const Vector2& offset,
                                     const Vector2& scale, const Vector3& rotation, uint32_t unit);

    // The device of the current GL context while it is open; null without a current
    // context or an open device. Resources make and free their card copies on it.
    static GFXDevice* GetCurrentDevice();
    // A number naming the device's GL context while it is open (0 when closed), never
    // reused in the process. Resources note it when they make card objects and free
    // them only through GetCurrentDeviceOfContext with that number: the names of a
    // context that is gone may belong to other objects of a newer one.
    uint32_t GetContextGeneration() const { return iContextGeneration; }
    // The current device when its open context is the one of that number, else null.
    static GFXDevice* GetCurrentDeviceOfContext(uint32_t contextGeneration);

    // Display queries and full screen. The modes are those of the main display usable
    // with GL: the current colour depth, the best refresh rate per size, by area.
    String DetectPrimaryDisplayAdapter() const;
    bool DetectCurrentDisplayMode(DisplayMode& mode) const;
    bool DetectValidDisplayModes(Array<DisplayMode>& modes) const;
    const Array<DisplayMode>& GetValidDisplayModes() const { return oInternalDatas.aValidDisplayModes; }
    // A window render target with its GL context (one reference), or null.
    GFXRenderTarget* CreateWindowRenderTarget(uint16_t x, uint16_t y, uint16_t width, uint16_t height,
                                              bool fullScreen, bool windowTargetFlag, uint8_t samples, void* window,
                                              bool lowRenderLevel);
    // Switches the main display to the closest 32-bit mode of the size (0 for either
    // takes the display's current size) and the window target to full screen. True on
    // success or when already full screen; false, with nothing changed, when no mode
    // fits or there is no window.
    bool SwitchToFullScreen(uint16_t width, uint16_t height);
    // Returns to the desktop and to the window's former size. True on success or when
    // nothing had to be done.
    bool SwitchToWindowed();
    // The full-screen flag of the window target; false without one.
    bool GetFullScreenState() const;

private:
    bool Init_GL(uint16_t x, uint16_t y, uint16_t width, uint16_t height, bool fullScreen, bool windowTargetFlag,
                 uint8_t samples, bool fsfxSupport, void* window, bool safeMode, bool lowRenderLevel);
    bool Shutdown_GL();
    bool SetSwapInterval_GL(int interval);
    GFXRenderTarget* CreateWindowRenderTarget_GL(uint16_t x, uint16_t y, uint16_t width, uint16_t height,
                                                 bool fullScreen, bool windowTargetFlag, uint8_t samples, void* window,
                                                 bool lowRenderLevel);
    bool SwitchToFullScreen_GL(uint16_t width, uint16_t height);
    bool SwitchToWindowed_GL();
    // After a frame is shown: the full-screen main target takes its window's real size.
    void FollowFullScreenWindow_GL();
    // The device's own resources, made once the context is up and released before it
    // goes; the resources come with the hardware resources of the device.
    bool CreateInternalResources();
    void ReleaseInternalResources();
    void ClearDrawInputs();
    void ClearMapOverrides();
    void DestroyStreamingBuffer(StreamingBufferKind kind);
    bool CreateStreamingBuffer(StreamingBufferKind kind, uint8_t format, uint32_t vertexCount);
    bool WriteCornerTexCoords(StreamingBufferKind kind, uint32_t vertexCount);
    GFXTexture* CreateMaskTexture(uint8_t grey);

    bool CreateHardwareBuffer_GL(uint32_t target, uint32_t& handle, uint32_t size, uint32_t usage,
                                 Array<uint32_t>& registry);
    bool UpdateHardwareBuffer_GL(uint32_t target, uint32_t handle, uint32_t offset, uint32_t size,
                                 const void* data, uint32_t mode);
    void DestroyHardwareBuffer_GL(uint32_t handle, Array<uint32_t>& registry);
    bool CreateHardwareRenderBuffer_GL(uint32_t& handle, uint32_t format, uint32_t width, uint32_t height);
    void DestroyHardwareRenderBuffer_GL(uint32_t handle);
    bool CreateHardwareTexture2D_GL(uint32_t& handle, uint32_t format, uint32_t width, uint32_t height,
                                    uint32_t levelCount, uint32_t usage, const void* data, uint32_t dataFormat,
                                    uint32_t& pixelBuffer, GFXColor borderColor);
    bool UpdateHardwareTexture2D_GL(uint32_t handle, uint32_t level, uint32_t x, uint32_t y, uint32_t width,
                                    uint32_t height, const void* data, uint32_t dataFormat, uint32_t pixelBuffer);
    void DestroyHardwareTexture2D_GL(uint32_t handle, uint32_t pixelBuffer);
    bool CreateHardwareTextureCUBE_GL(uint32_t& handle, uint32_t format, uint32_t size, uint32_t levelCount,
                                      const void* const faces[6], uint32_t dataFormat);
    bool UpdateHardwareTextureCUBE_GL(uint32_t handle, uint32_t level, uint32_t x, uint32_t y, uint32_t width,
                                      uint32_t height, const void* const faces[6], uint32_t dataFormat);
    void DestroyHardwareTextureCUBE_GL(uint32_t handle);
    bool CreateOcclusionQuery_GL(uint32_t& handle);
    void DestroyOcclusionQuery_GL(uint32_t handle);
    bool BeginOcclusionQuery_GL(uint32_t handle);
    void EndOcclusionQuery_GL();
    bool CheckOcclusionQuery_GL(uint32_t handle, uint32_t& samples);
    bool UploadTextureLevels_GL(uint32_t target, uint32_t format, uint32_t width, uint32_t height,
                                uint32_t levelCount, const void* data, uint32_t dataFormat);

    bool CreateRenderToFramebufferObject_GL(GFXTexture* color, GFXTexture* depth, uint32_t& name);
    bool DestroyFramebufferName_GL(uint32_t& name, IntegerHashTable<FBOData>& table);
    bool EnableRenderToFramebuffer_GL(uint32_t name);
    bool DisableRenderToFramebuffer_GL();
    bool CreateRenderToTextureObject_GL(GFXTexture* color, GFXTexture* depth, uint32_t& name);
    bool EnableRenderToTexture_GL(uint32_t name);
    bool DisableRenderToTexture_GL();
    bool EnableRenderToPBuffer_GL(GFXPBuffer* pbuffer);
    bool DisableRenderToPBuffer_GL();
    void SetCurrentRenderTargetReference(GFXRenderTarget* target);

    bool CompileVertexProgram_GL(VertexProgram& program, const char* text);
    bool CompileFragmentProgram_GL(FragmentProgram& program, const char* text);
    bool CreateGenericVertexProgram_GL(uint32_t key);
    bool CreateGenericFragmentProgram_GL(uint32_t key);
    bool CreateSpecialVertexProgram_GL(uint32_t id);
    bool CreateSpecialFragmentProgram_GL(uint32_t id);
    bool DestroyVertexProgram_GL(uint32_t handle);
    bool DestroyFragmentProgram_GL(uint32_t handle);

    // Batched drawing helpers: the append rule on a streaming buffer (the locked
    // vertices, null when the lock failed) and its end (next free vertex set).
    uint8_t* LockStreamingBatch(StreamingBufferKind kind, uint32_t count, bool appendOption);
    void UnlockStreamingBatch(StreamingBufferKind kind, uint32_t written);
    bool RequireStreamingBuffer(StreamingBufferKind kind, const char* what) const;
    void Set2DColor(GFXColor color);
    bool Setup2DModelMatrix(const Vector2& first, const Vector2& second, float angle);
    bool Setup2DShapeState(const GFXTexture* texture, bool fill, GFXColor color, uint8_t blendMode, uint8_t clampU,
                           uint8_t clampV, uint8_t filtering);
    bool Select2DPrograms(const GFXTexture* texture);
    bool Draw2DBatch(uint32_t primitiveType, uint32_t vertexCount, const float (*vertices)[4]);
    void Draw2DCaret(const Vector3& bottom, const Vector3& top, GFXColor color);
    bool SetupEffectsBracket(StreamingBufferKind kind, const char* what);

    // ---- Per-pass drawing ----
    // The fields Draw writes for its set-up chain, and the per-pass results.
    struct DrawState
    {
        bool bWireframe = false;
        bool bInvertedCulling = false;
        bool bAdditionalPass = false;
        bool bModelHasScale = false;
        bool bBlended = false;
        float fFinalOpacity = 0.0f;
        bool bSkinning = false;
        bool bVertexProgramSkinning = false;
        bool bVertexColorsUsed = false;
        // Set when the pass draws from the skinning buffer (CPU skinning ran).
        bool bSkinnedOnCPU = false;
        uint32_t iSkinnedFirstVertex = 0;
        // The vertices every stream bound for the vertex source can give (the geometry
        // and the colour, tangent and lightmap sources), against which draws check
        // their indices; set when the streams are bound.
        const GFXVertexBuffer* pStreamSource = nullptr; // not counted
        uint32_t iStreamVertexCount = 0;
    };
    bool DrawLightPasses(bool& failed);
    void DrawProjectorPasses(float depthOffset);
    bool LowerLightLimits();
    bool RunSetupChain() { return SetupRS() && SetupVPU() && SetupFPU() && SetupVPU2(); }
    void DrawPrimitives_GL();
    bool SetupRS_Matrices();
    bool SetupRS_FillMode();
    bool SetupRS_CullMode();
    bool SetupRS_AlphaBlending();
    bool SetupRS_Fog();
    bool SetupRS_Material();
    bool SetupRS_Lights();
    bool SetupVPUConfig();
    bool SetupVPU_FFP();
    bool SetupVPU_PFP();
    bool SetupVPU2_FFP() { return true; }
    bool SetupVPU2_PFP();
    bool SetupVPU_Streams();
    bool SetupVPU_SkinningC();
    bool SetupVPU_SkinningVP();
    bool SetupFPUConfig();
    bool SetupFPU_PFP();
    bool SetupFPU_FFP();
    // The texture a map resolves to at the scene time (null for none); noMipmaps tells
    // whether it must be sampled without mipmaps.
    GFXTexture* ResolveMapTexture(Resource* map, uint8_t mapType, bool& noMipmaps) const;
    bool BindStageTexture(GFXTexture* texture, bool noMipmaps, uint32_t unit);
    // The material's colour under an override whose alpha says how much of it to take:
    // none, all, or the blend in between.
    GFXColor GetOverriddenColor(GFXColor material, GFXColor override) const
    {
        const uint32_t amount = override.GetRGBA() & 0xFF;
        if (amount == 0)
            return material;
        if (amount == 255)
            return override;
        return BlendOverriddenColor(material, override, amount);
    }
    static GFXColor BlendOverriddenColor(GFXColor material, GFXColor override, uint32_t amount);
    bool PassHasLights() const
    {
        return oInputDatas.aPassDirectionalLights.GetCount() + oInputDatas.aPassPointLights.GetCount() > 0;
    }
    uint8_t GetEffectiveTextureEffectType(bool fixedFunction) const;
    bool HasEffectMap(bool fixedFunction) const;

    DrawState oDrawState;
    VPUConfig oVPUConfig = {};
    FPUConfig oFPUConfig = {};

    // The context to make current again when the PBuffer is left.
    static GFXDeviceContext* pBackupContext;

    uint32_t iDriver = kDriverNone;
    Caps oCaps = {};
    bool bInitialized = false;
    uint32_t iContextGeneration = 0;
    InternalDatas oInternalDatas;
    GFXProgramKeyHints oGenericVertexHints;
    GFXProgramKeyHints oGenericFragmentHints;
    InputDatas oInputDatas;
    bool bInScene = false;
    bool bIn2D = false;
    bool bInShadow = false;
    bool bInParticles = false;
    bool bInTrails = false;
    bool bInGrass = false;
    bool bInCurves = false;
    bool bInPostEffects = false;
    bool bCPUSkinning = false;
    Timer oFrameTimer;
    // Effects and shadows: the quad and receiver drawing over the render-state cache.
    bool UseSfxPrograms(uint32_t vertexID, uint32_t fragmentID);
    // Binds the effect's texture to stage 0 and selects the pair of its kind; null when
    // the effect cannot draw.
    GFXDeviceContext* PrepareSfx(GFXTexture* texture, uint32_t vertexID, uint32_t fragment2D);
    GFXDeviceContext* SetupDebugDraw();
    bool UseSpecialFragmentProgram(uint32_t id);
    bool IsSfx2D(const GFXTexture* texture) const;
    // A shadow receiver's vertex stage: SetupVPU, the first stages' coordinates marked
    // eye-linear in its configuration, SetupVPU2. False when either step fails.
    bool SetupShadowReceiver(uint32_t eyeLinearStages);
    void SetupShadowCommonState(GFXDeviceContext* context);
    void CullByModelDeterminant(GFXDeviceContext* context) const;
    uint32_t GetShadowCascadeCount() const;
    bool SetupShadowCascade(uint8_t cascade);
    void UnbindStagesFrom(GFXDeviceContext* context, uint32_t stage) const;
    uint32_t ChooseShadowProgram(uint32_t cascadeCount, float texel);
    bool aShadowPBufferBound[4] = {false, false, false, false};
    Matrix44 mSoftShadowMatrix;
    // The generic program texts, rebuilt at each generation (main thread only).
    mutable GFXProgramText oVertexProgramText;
    mutable GFXProgramText oFragmentProgramText;
    float fSceneTime = 0.0f;
    // The glyphs of the text being drawn, grown as texts need and never shrunk.
    Array<uint8_t> aGlyphList;
    // What the renderer asks of the device (see GetSortOpaqueByMaterial).
    bool bSortOpaqueByMaterial = false;
    bool bAllowZShellPrepass = true;
};

// Blend factors of the current context by blend type: projector passes (0 alpha,
// 1 modulate, 2 additive, 3 double modulate) and 2D drawing (0 to 2 the same); other
// values leave the factors unchanged.
void GFXDevice_Draw_SetupProjectorAlphaBlending(unsigned char blendType);
void GFXDevice_Draw2D_SetupAlphaBlending(unsigned char blendType);

} // namespace Quarrion::EngineCore

