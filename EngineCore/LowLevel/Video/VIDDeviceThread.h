#pragma once

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Thread.h"
#include "EngineCore/LowLevel/Core/Timer.h"

#include <atomic>
#include <cstdint>

namespace Quarrion::EngineCore
{

// The camera capture worker. This platform has no capture back end: a capture never
// starts, there is no image, and the video device never starts the thread.
class VIDDeviceThread : public Thread
{
public:
    VIDDeviceThread();
    // Asks the loop to stop and waits until it has.
    ~VIDDeviceThread() override;

    // False: there is no capture back end.
    bool CaptureStart();
    void CaptureStop();
    // 0 x 0 and false: there is no image.
    bool CaptureGetImageSize(uint16_t& width, uint16_t& height) const;
    // False: there is no image to copy.
    bool CaptureGetImageData(uint8_t* destination);
    void Lock() { oFrameMutex.Lock(); }
    void Unlock() { oFrameMutex.Unlock(); }

protected:
    // Sleeps in 100 ms steps until asked to stop.
    int Run() override;

private:
    bool InternalCaptureStart() { return false; }
    void InternalCaptureStop() {}

    std::atomic<bool> bStopRequested{false};
    bool bCapturing = false;
    // The frame interval a capture back end would keep.
    [[maybe_unused]] float fInterval = 0.2f;
    Timer oTimer;
    Thread::Mutex oFrameMutex;
    Buffer oFrame;
};

} // namespace Quarrion::EngineCore
