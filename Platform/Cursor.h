#pragma once

namespace Quarrion::Platform
{

// The system's mouse cursor over the player's windows (SDL's cursor, on the video
// system started on first use). Main thread only.

// The shapes the player shows.
enum class CursorShape
{
    kArrow,
    kPointingHand,
    kCross,
    kWatch,
    kIBeam,
};

// Sets the shape; false when the video system or its driver cannot (SDL's offscreen
// driver has no system cursors).
bool SetSystemCursor(CursorShape shape);
// Shows or hides the cursor; false when it could not be changed.
bool ShowSystemCursor(bool show);

} // namespace Quarrion::Platform
