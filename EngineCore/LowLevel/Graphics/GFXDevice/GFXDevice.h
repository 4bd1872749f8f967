#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Timer.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class GFXRenderTarget;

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
        bool bReservedFlag2;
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
        char sRenderer[64];
        char sVersion[64];
    };

    struct DisplayMode
    {
        uint16_t iWidth;
        uint16_t iHeight;
    };

    // The device's own resources and caches. The resources themselves come with the
    // hardware resources of the device; this build holds the render targets, the
    // lights-per-pass limits and the display modes.
    struct InternalDatas
    {
        GFXRenderTarget* pDefaultRenderTarget = nullptr; // one reference
        Array<uint32_t> aVertexBufferNames;
        Array<uint32_t> aIndexBufferNames;
        Array<uint32_t> aRenderBufferNames;
        Array<uint32_t> aTexture2DNames;
        Array<uint32_t> aTextureCubeNames;
        uint32_t iMaxDirectionalLightsPerPass = 3;
        uint32_t iMaxPointLightsPerPass = 3;
        uint32_t iMaxLightsPerPass = 6;
        Array<DisplayMode> aValidDisplayModes;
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
        Vector3 vViewTranslation{0.0f, 0.0f, 0.0f};
        Quaternion qViewRotation{0.0f, 0.0f, 0.0f, 1.0f};
        Vector3 vViewScale{1.0f, 1.0f, 1.0f};
        Vector3 vViewShear{0.0f, 0.0f, 0.0f};
        Vector3 vViewAxisX{1.0f, 0.0f, 0.0f};
        Vector3 vViewAxisY{0.0f, 1.0f, 0.0f};
        Vector3 vViewAxisZ{0.0f, 0.0f, 1.0f};
        GFXColor oOverriddenEmissive{0x000000FF};
        GFXColor oOverriddenAmbient{0x000000FF};
        GFXColor oOverriddenDiffuse{0x000000FF};
        GFXColor oOverriddenSpecular{0x000000FF};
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
        uint32_t iPrimitiveType = 0;
        float fDrawOpacity = 1.0f;
        float fDepthOffset = 0.0f;
        float fLineWidth = 1.0f;
        float fTextureAnisotropyLevel = 1.0f;
        int16_t iViewportRotation = 0;
        bool bMultisampledWindow = false;
        bool bUseVertexPrograms = false;
        bool bUseFragmentPrograms = false;
        float fViewportAspectRatio = 1.0f;
        uint8_t iSwapInterval = 1;
        GFXRenderTarget* pCurrentRenderTarget = nullptr; // one reference
        float aShadowSplitDistances[4] = {3.4028235e38f, 3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
        float fShadowClipDistance = 3.4028235e38f;
        float fShadowFadeDistance = 3.4028235e38f;
        float fShadowPCFScale = 0.5f;
        uint8_t iShadowPCFSamples = 8;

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
    // Drops every reference held for drawing (sources, shadows, lights). True.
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
    // Makes target (null allowed) the current render target, holding one reference.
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
    // The device's own resources, made once the context is up and released before it
    // goes; the resources come with the hardware resources of the device.
    bool CreateInternalResources();
    void ReleaseInternalResources();
    void ClearDrawInputs();
    void RemoveAllLights();
    void SetCurrentRenderTargetReference(GFXRenderTarget* target);

    uint32_t iDriver = kDriverNone;
    Caps oCaps = {};
    bool bInitialized = false;
    InternalDatas oInternalDatas;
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
    float fSceneTime = 0.0f;
};

} // namespace Quarrion::EngineCore
