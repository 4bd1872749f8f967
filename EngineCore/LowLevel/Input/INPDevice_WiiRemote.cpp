/*
 * Keeps one process-wide controller and a copy of the remote's readings, so that the getters never
 * touch the driver. INPDevice_WiiRemote_IsAvailable lets the controller take in connections and
 * losses, INPDevice_WiiRemote_Update then copies buttons, accelerations and stick, and the getters
 * serve that copy until the next update. The sensor and vibration switches go straight to the
 * controller; a switch made without a connected remote is dropped, not remembered.
 */
#include "EngineCore/LowLevel/Input/INPDevice_WiiRemote.h"

#include "Platform/WiiRemoteController.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

namespace
{
using Platform::WiiRemoteController;

constexpr int kWiiRemoteIRPointCount = 4;

struct WiiRemoteReadings
{
    uint8_t aButtonStates[WiiRemoteController::kButtonCount] = {};
    // The rest value, which switching the motion sensors off also restores.
    float aAcceleration[3] = {0.0f, 0.0f, 1.0f};
    float fNunchukAxisX = 0.0f;
    float fNunchukAxisY = 0.0f;
    float aNunchukAcceleration[3] = {0.0f, 0.0f, 1.0f};
    // Each row holds x, y and size, in the order the X, Y and S getters index it.
    float aIRPoints[kWiiRemoteIRPointCount][3] = {};
};

WiiRemoteController* pWiiRemoteController = nullptr;
WiiRemoteReadings oWiiRemote;

bool HasConnectedRemote()
{
    // The pointer is tested first, so callers may use the controller after a true result.
    return pWiiRemoteController && pWiiRemoteController->IsWiiRemoteAvailable();
}

bool IsIRPoint(int point)
{
    return point >= 0 && point < kWiiRemoteIRPointCount;
}
} // namespace

int INPDevice_WiiRemote_Init()
{
    // Only the buttons are cleared; accelerations and stick keep what was stored before.
    for (uint8_t& state : oWiiRemote.aButtonStates)
        state = 0;
    // A repeated call keeps the existing controller and any remote it holds.
    if (!pWiiRemoteController)
        pWiiRemoteController = new WiiRemoteController();
    return 1;
}

void INPDevice_WiiRemote_Shutdown()
{
    delete pWiiRemoteController;
    // The null pointer turns later calls into no-ops and lets Init create a new controller.
    pWiiRemoteController = nullptr;
}

void INPDevice_WiiRemote_Update()
{
    // A button stored as 1 stays 1 until Init or an update with a connected remote.
    if (!HasConnectedRemote())
        return;
    for (int button = 0; button < WiiRemoteController::kButtonCount; ++button)
        oWiiRemote.aButtonStates[button] = pWiiRemoteController->IsWiiRemoteButtonPressed(button) ? 1 : 0;
    if (pWiiRemoteController->IsMotionSensorsEnabled())
    {
        pWiiRemoteController->GetWiiRemoteAcceleration(oWiiRemote.aAcceleration);
        pWiiRemoteController->GetWiiRemoteNunchukAcceleration(oWiiRemote.aNunchukAcceleration);
    }
    // The stick is read even with the motion sensors off.
    pWiiRemoteController->GetWiiRemoteNunchukAxis(oWiiRemote.fNunchukAxisX, oWiiRemote.fNunchukAxisY);
    // The camera never switches on with this driver: the points keep their values.
}

bool INPDevice_WiiRemote_IsAvailable()
{
    // What the driver noticed since the last frame: a remote found or disconnected.
    if (pWiiRemoteController)
        pWiiRemoteController->Update();
    return HasConnectedRemote();
}

bool INPDevice_WiiRemote_IsNunchukAvailable()
{
    return true;
}

void INPDevice_WiiRemote_EnableMotionSensors(bool on)
{
    if (!HasConnectedRemote())
        return;
    pWiiRemoteController->SetMotionSensorsEnabled(on);
    if (on)
        return;
    // Update stops writing the accelerations once the sensors are off, so the last sample would
    // otherwise remain. The stick's zero lasts only until the next update with a connected remote.
    oWiiRemote.aAcceleration[0] = oWiiRemote.aAcceleration[1] = 0.0f;
    oWiiRemote.aAcceleration[2] = 1.0f;
    oWiiRemote.aNunchukAcceleration[0] = oWiiRemote.aNunchukAcceleration[1] = 0.0f;
    oWiiRemote.aNunchukAcceleration[2] = 1.0f;
    oWiiRemote.fNunchukAxisX = oWiiRemote.fNunchukAxisY = 0.0f;
}

void INPDevice_WiiRemote_EnableIRMotionSensors(bool on)
{
    if (HasConnectedRemote())
        pWiiRemoteController->SetIRSensorsEnabled(on);
}

void INPDevice_WiiRemote_EnableVibrations(bool on)
{
    if (HasConnectedRemote())
        pWiiRemoteController->SetForceFeedbackEnabled(on);
}

bool INPDevice_WiiRemote_IsButtonPressed(int button)
{
    return button >= 0 && button < WiiRemoteController::kButtonCount && oWiiRemote.aButtonStates[button] != 0;
}

float INPDevice_WiiRemote_GetAccelerationX()
{
    return oWiiRemote.aAcceleration[0];
}

float INPDevice_WiiRemote_GetAccelerationY()
{
    return oWiiRemote.aAcceleration[1];
}

float INPDevice_WiiRemote_GetAccelerationZ()
{
    return oWiiRemote.aAcceleration[2];
}

float INPDevice_WiiRemote_GetNunchukAxisX()
{
    return oWiiRemote.fNunchukAxisX;
}

float INPDevice_WiiRemote_GetNunchukAxisY()
{
    return oWiiRemote.fNunchukAxisY;
}

float INPDevice_WiiRemote_GetNunchukAccelerationX()
{
    return oWiiRemote.aNunchukAcceleration[0];
}

float INPDevice_WiiRemote_GetNunchukAccelerationY()
{
    return oWiiRemote.aNunchukAcceleration[1];
}

float INPDevice_WiiRemote_GetNunchukAccelerationZ()
{
    return oWiiRemote.aNunchukAcceleration[2];
}

float INPDevice_WiiRemote_GetIRPointX(int point)
{
    return IsIRPoint(point) ? oWiiRemote.aIRPoints[point][0] : 0.0f;
}

float INPDevice_WiiRemote_GetIRPointY(int point)
{
    return IsIRPoint(point) ? oWiiRemote.aIRPoints[point][1] : 0.0f;
}

float INPDevice_WiiRemote_GetIRPointS(int point)
{
    return IsIRPoint(point) ? oWiiRemote.aIRPoints[point][2] : 0.0f;
}

} // namespace Quarrion::EngineCore
