#pragma once

// Inside the platform layer only: how the event loop's pump hands SDL's events to the
// input handlers (Platform/InputEvents.h).

union SDL_Event;

namespace Quarrion::Platform
{

class Window;

// Takes the event when it is a key, text or wheel event, or a focus change of the
// input window; true when it was taken. A key press waits for the text it types,
// which SDL queues right after it: it reaches the handler with the next event or at
// FlushInputEvents.
bool DispatchInputEvent(const SDL_Event& event);
// Delivers the key press still waiting for its text; called once the queue is empty.
void FlushInputEvents();
// When window is the input window: true, with focus set to whether it has the
// keyboard focus as its events last told (SDL's own flag at installation). False for
// any other window.
bool GetInputWindowFocus(const Window* window, bool& focus);

} // namespace Quarrion::Platform
