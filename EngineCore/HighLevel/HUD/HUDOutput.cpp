/*
 * Keeps the components routed to one offscreen render map and the counted reference on that map.
 * Adding searches the list first, so a component appears in it once, and removal by component ends
 * in removal by index.
 */
#include "EngineCore/HighLevel/HUD/HUDOutput.h"

#include "EngineCore/HighLevel/HUD/HUDElement.h"

#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"

namespace Quarrion::EngineCore
{

HUDOutput::~HUDOutput()
{
    SetRenderMap(nullptr);
    aTopLevelElements.RemoveAll(true);
}

void HUDOutput::SetRenderMap(GFXRenderMap* renderMap)
{
    HUDElement::SetCountedReference(pRenderMap, renderMap);
}

uint32_t HUDOutput::FindTopLevelElement(const HUDElement* element) const
{
    for (uint32_t i = 0; i < aTopLevelElements.GetCount(); ++i)
        if (aTopLevelElements[i] == element)
            return i;
    return Array<HUDElement*>::kInvalidIndex;
}

bool HUDOutput::AddTopLevelElement(HUDElement* element)
{
    if (FindTopLevelElement(element) != Array<HUDElement*>::kInvalidIndex)
        return false;
    // Also false when the array could not take the new entry.
    return aTopLevelElements.Add(element) != Array<HUDElement*>::kInvalidIndex;
}

void HUDOutput::RemoveTopLevelElement(HUDElement* element)
{
    // A component that is not listed gives kInvalidIndex, which the bounds check there ignores.
    RemoveTopLevelElementAt(FindTopLevelElement(element));
}

void HUDOutput::RemoveTopLevelElementAt(uint32_t index)
{
    if (index < aTopLevelElements.GetCount())
        aTopLevelElements.RemoveAt(index, 1);
}

void HUDOutput::RemoveAllTopLevelElements()
{
    aTopLevelElements.RemoveAll(true);
}

} // namespace Quarrion::EngineCore
