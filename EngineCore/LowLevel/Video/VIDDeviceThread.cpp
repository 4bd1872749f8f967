/*
 * Stands in the capture worker's place without producing images: starts and image requests answer
 * false, and the thread loop only sleeps until the stop flag is set.
 */
#include "EngineCore/LowLevel/Video/VIDDeviceThread.h"

#include <unistd.h>

namespace Quarrion::EngineCore
{

namespace
{
constexpr useconds_t kCaptureLoopStepMicroseconds = 100000;
constexpr useconds_t kCaptureStopStepMicroseconds = 10000;
} // namespace

VIDDeviceThread::VIDDeviceThread()
{
    SetName("VIDDeviceThread");
}

VIDDeviceThread::~VIDDeviceThread()
{
    // Set before the wait, because Run leaves its loop only on this flag. It may finish a 100 ms
    // sleep first, while this side polls every 10 ms.
    bStopRequested = true;
    while (IsRunning())
        usleep(kCaptureStopStepMicroseconds);
}

bool VIDDeviceThread::CaptureStart()
{
    if (!bCapturing)
        bCapturing = InternalCaptureStart();
    return bCapturing;
}

void VIDDeviceThread::CaptureStop()
{
    if (!bCapturing)
        return;
    InternalCaptureStop();
    bCapturing = false;
}

bool VIDDeviceThread::CaptureGetImageSize(uint16_t& width, uint16_t& height) const
{
    width = 0;
    height = 0;
    return false;
}

bool VIDDeviceThread::CaptureGetImageData(uint8_t* /*destination*/)
{
    return false;
}

int VIDDeviceThread::Run()
{
    while (!bStopRequested)
        usleep(kCaptureLoopStepMicroseconds);
    return 0;
}

} // namespace Quarrion::EngineCore
