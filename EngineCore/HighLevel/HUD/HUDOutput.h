#pragma once

#include "EngineCore/LowLevel/Core/Array.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class GFXRenderMap;
class HUDElement;

// An offscreen output of a HUD tree: the render map that the renderer draws the
// routed top-level components into, and those components in the order they were
// routed (not by z-order). The output holds one reference on its render map and does
// not own its components. Only the tree makes and frees outputs.
class HUDOutput
{
public:
    HUDOutput() = default;
    // Releases the render map; the components are left alone.
    ~HUDOutput();
    HUDOutput(const HUDOutput&) = delete;
    HUDOutput& operator=(const HUDOutput&) = delete;

    // Holds a reference on the new render map (null allowed) and releases the old one;
    // the same render map again changes nothing.
    void SetRenderMap(GFXRenderMap* renderMap);
    // False when the component is already listed; otherwise appends it.
    bool AddTopLevelElement(HUDElement* element);
    // Removes the first occurrence, if any.
    void RemoveTopLevelElement(HUDElement* element);
    // Nothing for an index at or past the count.
    void RemoveTopLevelElementAt(uint32_t index);
    void RemoveAllTopLevelElements();
    // The index of the component in the list, or Array's kInvalidIndex.
    uint32_t FindTopLevelElement(const HUDElement* element) const;

    GFXRenderMap* pRenderMap = nullptr;
    Array<HUDElement*> aTopLevelElements;
};

} // namespace Quarrion::EngineCore
