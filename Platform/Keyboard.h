#pragma once

#include <cstdint>

namespace Quarrion::Platform
{

// The keyboard's modifier keys as the window system last reported them (SDL keeps
// them from the key events it pumps). Main thread only.
enum KeyModifier : uint32_t
{
    kKeyModifierShift = 0x1,
    kKeyModifierControl = 0x2,
    // The Alt key, which plays the part of the Option key.
    kKeyModifierOption = 0x4,
    kKeyModifierCommand = 0x8,
};

// The KeyModifier bits of the modifiers held now.
uint32_t GetKeyModifiers();
// Replaces the state the window system keeps, as a key event would (a host that
// delivers keys itself, or a test, tells the modifiers this way).
void SetKeyModifiers(uint32_t modifiers);

} // namespace Quarrion::Platform
