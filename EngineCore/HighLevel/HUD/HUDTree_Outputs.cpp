/*
 * Moves top-level components between the tree's own list and named offscreen outputs, each drawing
 * on a render map of the same name. SetElementOffscreenOutput creates the target on demand and
 * destroys an output once its last component is sent back. Destroying an output returns its
 * components to the tree; it does not destroy them. Components returned this way are appended
 * unsorted, which clears bListsInZOrder.
 */
#include "EngineCore/HighLevel/HUD/HUDTree.h"

#include "EngineCore/HighLevel/HUD/HUDOutput.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Quarrion::EngineCore
{
namespace
{
// Appended without a sort: the list is no longer known to be in z-order.
void AppendToHUDTopLevel(Array<HUDElement*>& list, HUDElement* element, bool& listsInZOrder)
{
    // A component already listed is not added twice, and the order flag then stays as it is.
    for (HUDElement* listed : list)
        if (listed == element)
            return;
    if (list.Add(element) != Array<HUDElement*>::kInvalidIndex)
        listsInZOrder = false;
}

// The index of the first output, in table order, that lists the component.
uint32_t FindHUDOutputOf(const StringHashTable<HUDOutput*>& outputs, const HUDElement* element)
{
    for (uint32_t i = 0; i < outputs.GetCount(); ++i)
    {
        const HUDOutput* output = *outputs.GetAt(i);
        if (output && output->FindTopLevelElement(element) != Array<HUDElement*>::kInvalidIndex)
            return i;
    }
    return Array<HUDOutput*>::kInvalidIndex;
}
} // namespace

bool HUDTree::IsElementInOffscreenOutput(const HUDElement* element) const
{
    return FindHUDOutputOf(aOffscreenOutputs, element) != Array<HUDOutput*>::kInvalidIndex;
}

HUDOutput* HUDTree::CreateOffscreenOutput(const String& name)
{
    if (HUDOutput** existing = aOffscreenOutputs.Get(name))
        return *existing;
    // The name serves both as table key and as resource name. Without a render map of that name no
    // output is made.
    ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory();
    Resource* renderMap = factory ? factory->GetResource(Resource::kTypeRenderMap, name) : nullptr;
    if (!renderMap)
        return nullptr;
    HUDOutput* output = nullptr;
    if (Memory::Alloc(output, true, __FILE__, __LINE__, kMemoryCategoryDefault))
    {
        output->SetRenderMap(static_cast<GFXRenderMap*>(renderMap));
        // An output that cannot be entered in the table would have no owner, so it is freed at
        // once.
        if (!aOffscreenOutputs.Add(name, output))
            Memory::Free(output, true);
    }
    renderMap->Release();
    return output;
}

bool HUDTree::SetElementOffscreenOutput(HUDElement* element, const String& name)
{
    // Only registered components without a container can be routed.
    if (!IsElementRegistered(element) || element->pContainer)
        return false;
    uint32_t current = FindHUDOutputOf(aOffscreenOutputs, element);
    if (name.IsEmpty())
    {
        // An empty name asks for the way back to the tree's list, which fails for a component that
        // is in no output.
        if (current == Array<HUDOutput*>::kInvalidIndex)
            return false;
        HUDOutput* output = *aOffscreenOutputs.GetAt(current);
        // Appended before it is removed from the output, so the component is not left out of both
        // lists in between.
        AppendToHUDTopLevel(aTopLevelElements, element, bListsInZOrder);
        output->RemoveTopLevelElement(element);
        // This removes a table entry, so indices found earlier may no longer fit.
        if (output->aTopLevelElements.GetCount() == 0)
            DestroyOffscreenOutputAt(current);
        return true;
    }
    // Found before the component leaves its present place, so a missing render map changes
    // nothing. It is kept as a pointer because leaving the old output can shift the table indices.
    HUDOutput* target = CreateOffscreenOutput(name);
    if (!target || target->FindTopLevelElement(element) != Array<HUDElement*>::kInvalidIndex)
        return false;
    // A component is routed to one output at a time: it leaves the one it is in.
    if (current != Array<HUDOutput*>::kInvalidIndex)
        SetElementOffscreenOutput(element, String());
    // The component is still in the tree's list here, so if this fails it stays there and is not
    // lost.
    if (!target->AddTopLevelElement(element))
        return false;
    for (uint32_t i = 0; i < aTopLevelElements.GetCount(); ++i)
    {
        if (aTopLevelElements[i] == element)
        {
            aTopLevelElements.RemoveAt(i, 1);
            break;
        }
    }
    return true;
}

void HUDTree::DestroyOffscreenOutput(const String& name)
{
    uint32_t index = 0;
    if (aOffscreenOutputs.SearchIndex(name, index))
        DestroyOffscreenOutputAt(index);
}

void HUDTree::DestroyOffscreenOutputAt(uint32_t index)
{
    if (index >= aOffscreenOutputs.GetCount())
        return;
    if (HUDOutput* output = *aOffscreenOutputs.GetAt(index))
    {
        // Taking the first entry each time hands the components back in the order the output had
        // them.
        while (output->aTopLevelElements.GetCount() > 0)
        {
            AppendToHUDTopLevel(aTopLevelElements, output->aTopLevelElements[0], bListsInZOrder);
            output->RemoveTopLevelElementAt(0);
        }
        Memory::Free(output, true);
    }
    aOffscreenOutputs.RemoveAt(index);
}

void HUDTree::DestroyAllOffscreenOutputs()
{
    // Each call removes entry 0 and the rest move up, so the loop ends with an empty table.
    while (aOffscreenOutputs.GetCount() > 0)
        DestroyOffscreenOutputAt(0);
}

} // namespace Quarrion::EngineCore
