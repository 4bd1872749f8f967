#pragma once

namespace Quarrion::EngineCore
{

// The input device's glue to the Wii Remote: one controller per process and the
// remote's readings as the last INPDevice_WiiRemote_Update took them. Without a
// controller or a connected remote every call does nothing and the getters return
// the stored values. Main thread only.

// Clears the button states and creates the controller, which starts looking for a
// remote. 1.
int INPDevice_WiiRemote_Init();
// Releases the controller (and the remote it holds).
void INPDevice_WiiRemote_Shutdown();
// Reads the connected remote: buttons, the accelerations while the motion sensors are
// on, the Nunchuk's stick, the infrared points while the camera is on.
void INPDevice_WiiRemote_Update();
// A controller exists and holds a connected remote; takes first what the driver
// noticed since the last call (a remote found or disconnected).
bool INPDevice_WiiRemote_IsAvailable();
bool INPDevice_WiiRemote_IsNunchukAvailable();
// Switching the motion sensors off also puts the accelerations back to (0, 0, 1) and
// the Nunchuk's stick to (0, 0).
void INPDevice_WiiRemote_EnableMotionSensors(bool on);
void INPDevice_WiiRemote_EnableIRMotionSensors(bool on);
void INPDevice_WiiRemote_EnableVibrations(bool on);
// Buttons 0..12; false for any other.
bool INPDevice_WiiRemote_IsButtonPressed(int button);
float INPDevice_WiiRemote_GetAccelerationX();
float INPDevice_WiiRemote_GetAccelerationY();
float INPDevice_WiiRemote_GetAccelerationZ();
float INPDevice_WiiRemote_GetNunchukAxisX();
float INPDevice_WiiRemote_GetNunchukAxisY();
float INPDevice_WiiRemote_GetNunchukAccelerationX();
float INPDevice_WiiRemote_GetNunchukAccelerationY();
float INPDevice_WiiRemote_GetNunchukAccelerationZ();
// Points 0..3; 0 for any other.
float INPDevice_WiiRemote_GetIRPointX(int point);
float INPDevice_WiiRemote_GetIRPointY(int point);
float INPDevice_WiiRemote_GetIRPointS(int point);

} // namespace Quarrion::EngineCore
