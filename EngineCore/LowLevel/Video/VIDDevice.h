#pragma once

#include "EngineCore/LowLevel/Video/VIDDeviceThread.h"

#include <atomic>
#include <cstdint>

namespace Quarrion::EngineCore
{

class GFXTexture;

// The camera capture device: a capture shared by reference count, and the latest
// camera frame as image data and as a texture of power-of-two sides, which a HUD
// video-capture component shows. Its worker has no capture back end on this
// platform, so a capture never starts and no texture is made; callers draw nothing.
class VIDDevice
{
public:
    // There is nothing to describe on this platform.
    struct Caps
    {
    };

    VIDDevice() = default;
    // Stops the capture, then the worker goes.
    ~VIDDevice();
    VIDDevice(const VIDDevice&) = delete;
    VIDDevice& operator=(const VIDDevice&) = delete;

    bool Init()
    {
        bInitialized = true;
        return true;
    }
    bool IsInitialized() const { return bInitialized; }
    const Caps& GetCaps() const { return oCaps; }
    // False.
    bool Reset() { return false; }
    // Stops the capture. True.
    bool Shutdown();

    // Starts capturing; false when the worker cannot (always, here).
    bool CaptureStart();
    // Stops capturing and lets the texture and the frame buffer go.
    void CaptureStop();
    // Takes a reference on the capture, starting it first; false when it cannot
    // start (the count then stays).
    bool CaptureAddRef();
    // Gives a reference back; the last one stops the capture.
    void CaptureRelease();
    uint32_t GetCaptureRefCount() const { return iCaptureRefCount; }
    bool IsCapturing() const { return bCapturing; }
    // The image's size; 0 x 0 and false while not capturing.
    bool CaptureGetImageSize(uint16_t& width, uint16_t& height) const;
    // Copies the latest frame (3 bytes a pixel); false while not capturing.
    bool CaptureGetImageData(uint8_t* destination);
    // Makes sure a texture large enough for the image exists; false without one.
    bool CaptureCheckTexture();
    // The texture with the latest image in its top-left corner; null without one.
    GFXTexture* CaptureGetTexture();

    // The capture texture's side for an image side: the smallest power of two
    // strictly greater, at least 2.
    static uint16_t GetCaptureTextureSide(uint16_t imageSide);

private:
    void ReleaseTextureAndBuffer();

    Caps oCaps;
    bool bInitialized = true;
    // Read by the image-analysis thread.
    std::atomic<bool> bCapturing{false};
    VIDDeviceThread oThread;
    GFXTexture* pTexture = nullptr;
    uint8_t* pFrameBuffer = nullptr;
    uint32_t iCaptureRefCount = 0;
};

} // namespace Quarrion::EngineCore
