#pragma once

namespace Quarrion::Platform
{

// The system's mouse cursor over the player's window. No window system is connected
// to the platform layer yet: each call changes nothing and answers false, so callers
// keep their own idea of the cursor's state.

// The shapes the player shows.
enum class CursorShape
{
    kArrow,
};

// Sets the shape; false when it could not be set.
bool SetSystemCursor(CursorShape shape);
// Shows or hides the cursor; false when it could not be changed.
bool ShowSystemCursor(bool show);

} // namespace Quarrion::Platform
