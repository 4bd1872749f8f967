#pragma once

#include "EngineCore/LowLevel/Core/String.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

// One component of a HUD tree. Components are not built yet: an element knows its
// component type and, for an edit component, its text.
class HUDElement
{
public:
    enum ComponentType : uint8_t
    {
        kComponentTypeGeneric = 0,
        kComponentTypeEdit = 6,
    };

    explicit HUDElement(ComponentType type) : eType(type) {}
    HUDElement(const HUDElement&) = delete;
    HUDElement& operator=(const HUDElement&) = delete;

    ComponentType GetType() const { return eType; }
    // The edit text; only an edit component takes one (false otherwise).
    bool EditSetText(const String& text);
    const String& EditGetText() const { return sEditText; }

private:
    ComponentType eType;
    String sEditText;
};

} // namespace Quarrion::EngineCore
