#include "EngineCore/HighLevel/HUD/HUDTree.h"

#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDOutput.h"
#include "EngineCore/HighLevel/HUD/HUDTimer.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Sound/SoundBank.h"

#include <initializer_list>
#include <new>
#include <unordered_set>
#include <utility>

namespace Quarrion::EngineCore
{
namespace
{
template <typename T, typename... Arguments>
T* NewHUDTreeObject(Arguments&&... arguments)
{
    void* block = Memory::OptimizedMalloc(static_cast<uint32_t>(sizeof(T)), kMemoryCategoryDefault, __FILE__, __LINE__);
    return block ? ::new (block) T(std::forward<Arguments>(arguments)...) : nullptr;
}

template <typename T>
void DeleteHUDTreeObject(T* object)
{
    if (object)
        Memory::Free(object, true);
}

template <typename T>
void RemoveFirstFromHUDTreeList(Array<T*>& list, const T* object)
{
    for (uint32_t i = 0; i < list.GetCount(); ++i)
    {
        if (list[i] == object)
        {
            list.RemoveAt(i, 1);
            return;
        }
    }
}

// Removes the first tag entry whose value is object (tags are found by value only by
// this scan).
template <typename T>
void RemoveHUDTreeTagOf(StringHashTable<T*>& tags, const T* object)
{
    for (uint32_t i = 0; i < tags.GetCount(); ++i)
    {
        if (*tags.GetAt(i) == object)
        {
            tags.RemoveAt(i);
            return;
        }
    }
}

// True, with the warning, when the tag names an object of the table already.
template <typename T>
bool IsHUDTreeTagInUse(const StringHashTable<T*>& tags, const char* tag, const char* format)
{
    uint32_t index = 0;
    if (!tag || !tags.SearchIndex(String(tag), index))
        return false;
    Log::WarningF(kLogCategoryNone, format, tag);
    return true;
}

// Tags a new object; a tag the table refuses leaves it untagged, with the warning.
template <typename T>
void TagHUDTreeObject(StringHashTable<T*>& tags, const char* tag, T* object, const char* format)
{
    if (tag && !tags.Add(String(tag), object))
        Log::WarningF(kLogCategoryNone, format, tag);
}

uint64_t HUDTreeAddressKey(const void* object)
{
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(object));
}
} // namespace

HUDTree::HUDTree()
{
    UpdateCurrentViewportInfos();
}

HUDTree::~HUDTree()
{
    Reset();
    aModalElements.RemoveAll(true);
    aTopLevelElements.RemoveAll(true);
    aRunningActions.RemoveAll(true);
    aActionsToStop.RemoveAll(true);
    aActionWorkList.RemoveAll(true);
    aElementWorkList.RemoveAll(true);
    aTimerWorkList.RemoveAll(true);
    aKeyboardEvents.RemoveAll(true);
    aSoundChannels.RemoveAll(true);
}

// ---------------------------------------------------------------------------------
// Registries

template <typename T>
bool HUDTree::Register(IntegerHashTable64<T*>& registry, T* object)
{
    uint64_t key = iLastIdentityKey + 1;
    // An address whose object left during a bulk removal is still listed, under 0.
    uint64_t* leftKey = aIdentityKeys.Get(HUDTreeAddressKey(object));
    if (leftKey && *leftKey == 0)
        *leftKey = key;
    else if (!aIdentityKeys.Add(HUDTreeAddressKey(object), key))
        return false;
    if (!registry.Add(key, object))
    {
        aIdentityKeys.Remove(HUDTreeAddressKey(object));
        return false;
    }
    iLastIdentityKey = key;
    return true;
}

void HUDTree::Unregister(const void* object)
{
    uint64_t key = GetIdentityKey(object);
    if (key == 0)
        return;
    if (bRemovingInBulk)
    {
        if (HUDElement** element = aElements.Get(key))
            *element = nullptr;
        else if (HUDAction** action = aActions.Get(key))
            *action = nullptr;
        else if (HUDTimer** timer = aTimers.Get(key))
            *timer = nullptr;
        *aIdentityKeys.Get(HUDTreeAddressKey(object)) = 0;
        return;
    }
    aElements.Remove(key);
    aActions.Remove(key);
    aTimers.Remove(key);
    aIdentityKeys.Remove(HUDTreeAddressKey(object));
}

void HUDTree::BeginRemovingInBulk()
{
    // Objects of the three kinds never share an address, so one map serves the three
    // tables of tags.
    mFirstTagIndexes.clear();
    for (uint32_t i = 0; i < aTaggedElements.GetCount(); ++i)
        mFirstTagIndexes.emplace(*aTaggedElements.GetAt(i), i);
    for (uint32_t i = 0; i < aTaggedActions.GetCount(); ++i)
        mFirstTagIndexes.emplace(*aTaggedActions.GetAt(i), i);
    for (uint32_t i = 0; i < aTaggedTimers.GetCount(); ++i)
        mFirstTagIndexes.emplace(*aTaggedTimers.GetAt(i), i);
    sLeftChildren.clear();
    sContainersLeft.clear();
    sActionsLeftLists.clear();
    bRemovingInBulk = true;
}

void HUDTree::EndRemovingInBulk()
{
    bRemovingInBulk = false;
    mFirstTagIndexes.clear();
    // The lists that still hold objects that left: each closed up in one pass.
    for (HUDElement* container : sContainersLeft)
        container->aChildren.KeepIndexes(
            [&](uint32_t i) { return sLeftChildren.count(container->aChildren[i]) == 0; });
    if (!sActionsLeftLists.empty())
        for (Array<HUDAction*>* list : {&aRunningActions, &aActionsToStop})
            list->KeepIndexes([&](uint32_t i) { return sActionsLeftLists.count((*list)[i]) == 0; });
    sLeftChildren.clear();
    sContainersLeft.clear();
    sActionsLeftLists.clear();
    const auto isNull = [](const void* object) { return object == nullptr; };
    aElements.RemoveEntriesIf(isNull);
    aActions.RemoveEntriesIf(isNull);
    aTimers.RemoveEntriesIf(isNull);
    aTaggedElements.RemoveEntriesIf(isNull);
    aTaggedActions.RemoveEntriesIf(isNull);
    aTaggedTimers.RemoveEntriesIf(isNull);
    aIdentityKeys.RemoveEntriesIf([](uint64_t key) { return key == 0; });
}

bool HUDTree::DeferChildRemoval(HUDElement* container, const HUDElement* child)
{
    if (!bRemovingInBulk)
        return false;
    // The child stays listed until the end: a container destroyed meanwhile meets it
    // there and passes over it, as it is no longer registered.
    sLeftChildren.insert(child);
    sContainersLeft.insert(container);
    return true;
}

void HUDTree::ForgetContainer(HUDElement* container)
{
    if (bRemovingInBulk)
        sContainersLeft.erase(container);
}

template <typename T>
void HUDTree::RemoveTagOf(StringHashTable<T*>& tags, const T* object)
{
    if (!bRemovingInBulk)
    {
        RemoveHUDTreeTagOf(tags, object);
        return;
    }
    if (const auto tag = mFirstTagIndexes.find(object); tag != mFirstTagIndexes.end())
    {
        *tags.GetAt(tag->second) = nullptr;
        mFirstTagIndexes.erase(tag);
    }
}

uint64_t HUDTree::GetIdentityKey(const void* object) const
{
    const uint64_t* key = object ? aIdentityKeys.Get(HUDTreeAddressKey(object)) : nullptr;
    return key ? *key : 0;
}

template <typename T>
bool HUDTree::IsRegistered(const IntegerHashTable64<T*>& registry, const T* object) const
{
    uint64_t key = GetIdentityKey(object);
    T* const* registered = key ? registry.Get(key) : nullptr;
    return registered && *registered == object;
}

bool HUDTree::IsElementRegistered(const HUDElement* element) const
{
    return IsRegistered(aElements, element);
}

bool HUDTree::IsActionRegistered(const HUDAction* action) const
{
    return IsRegistered(aActions, action);
}

bool HUDTree::IsTimerRegistered(const HUDTimer* timer) const
{
    return IsRegistered(aTimers, timer);
}

// ---------------------------------------------------------------------------------
// Creation and destruction

HUDElement* HUDTree::CreateElement(HUDElement::Type type, const char* tag)
{
    if (IsHUDTreeTagInUse(aTaggedElements, tag, "Could not create component : tag '%s' already in use"))
        return nullptr;
    HUDElement* element = NewHUDTreeObject<HUDElement>();
    if (!element)
    {
        Log::Warning(kLogCategoryNone, "Could not create component : no memory left");
        return nullptr;
    }
    element->SetType(type);
    element->pTree = this;
    // Last among its equals, where sorting the list with it appended puts it; a list
    // not known to be in order is sorted whole, as it then is.
    const uint32_t place = bListsInZOrder ? FindTopLevelZOrderPlace(element->iZOrder) : aTopLevelElements.GetCount();
    if (!Register(aElements, element) || !aTopLevelElements.InsertAt(place, element))
    {
        Unregister(element);
        DeleteHUDTreeObject(element);
        Log::Warning(kLogCategoryNone, "Could not create component : no memory left");
        return nullptr;
    }
    if (!bListsInZOrder)
        SortElementsByZOrder();
    TagHUDTreeObject(aTaggedElements, tag, element, "Could not tag component : tag '%s' already in use");
    return element;
}

HUDAction* HUDTree::CreateAction(const char* tag)
{
    if (IsHUDTreeTagInUse(aTaggedActions, tag, "Could not create action : tag '%s' already in use"))
        return nullptr;
    HUDAction* action = NewHUDTreeObject<HUDAction>(this);
    if (!action || !Register(aActions, action))
    {
        DeleteHUDTreeObject(action);
        Log::Warning(kLogCategoryNone, "Could not create action : no memory left");
        return nullptr;
    }
    TagHUDTreeObject(aTaggedActions, tag, action, "Could not tag action : tag '%s' already in use");
    return action;
}

HUDTimer* HUDTree::CreateTimer(const char* tag)
{
    if (IsHUDTreeTagInUse(aTaggedTimers, tag, "Could not create timer : tag '%s' already in use"))
        return nullptr;
    HUDTimer* timer = NewHUDTreeObject<HUDTimer>();
    if (!timer || !Register(aTimers, timer))
    {
        DeleteHUDTreeObject(timer);
        Log::Warning(kLogCategoryNone, "Could not create timer : no memory left");
        return nullptr;
    }
    TagHUDTreeObject(aTaggedTimers, tag, timer, "Could not tag timer : tag '%s' already in use");
    return timer;
}

void HUDTree::ClearElementReferences(const HUDElement* element)
{
    HUDElement** references[] = {&pHoveredElement, &pPreviousFocusedElement, &pFocusedElement,
                                 &pClickedElement, &pPressedElement,         &pUnderCursorElement};
    for (HUDElement** reference : references)
        if (*reference == element)
            *reference = nullptr;
}

void HUDTree::DestroyElement(HUDElement* element)
{
    if (!IsElementRegistered(element))
        return;
    SetElementOffscreenOutput(element, String());
    Unregister(element);
    RemoveFromTopLevel(element);
    RemoveFirstFromHUDTreeList(aModalElements, element);
    RemoveTagOf(aTaggedElements, element);
    ClearElementReferences(element);
    DeleteHUDTreeObject(element);
}

void HUDTree::DestroyAction(HUDAction* action)
{
    if (!IsActionRegistered(action))
        return;
    Unregister(action);
    if (bRemovingInBulk && (action->bListedRunning || action->bListedToStop))
        sActionsLeftLists.insert(action);
    else
    {
        if (action->bListedRunning)
            RemoveFirstFromHUDTreeList(aRunningActions, action);
        if (action->bListedToStop)
            RemoveFirstFromHUDTreeList(aActionsToStop, action);
    }
    RemoveTagOf(aTaggedActions, action);
    DeleteHUDTreeObject(action);
}

void HUDTree::DestroyTimer(HUDTimer* timer)
{
    if (!IsTimerRegistered(timer))
        return;
    Unregister(timer);
    RemoveTagOf(aTaggedTimers, timer);
    DeleteHUDTreeObject(timer);
}

namespace
{
// Appends to list every registered object of tags whose tag begins with prefix.
template <typename T, typename IsRegisteredFunction>
void CollectHUDTreeTagged(const StringHashTable<T*>& tags, const String& prefix, Array<T*>& list,
                          IsRegisteredFunction isRegistered)
{
    for (uint32_t i = 0; i < tags.GetCount(); ++i)
        if (isRegistered(*tags.GetAt(i)) && tags.GetKeyAt(i)->BeginsBy(prefix))
            list.Add(*tags.GetAt(i));
}

// Destroys the listed objects, last first, emptying the list.
template <typename T, typename DestroyFunction>
void DestroyHUDTreeWorkList(Array<T*>& list, DestroyFunction destroy)
{
    while (list.GetCount() > 0)
    {
        T* object = list[list.GetCount() - 1];
        list.RemoveAt(list.GetCount() - 1, 1);
        destroy(object);
    }
}
} // namespace

void HUDTree::DestroyTemplateInstance(const char* instanceName)
{
    String prefix = String(instanceName) + String(".");
    aElementWorkList.RemoveAll(false);
    aActionWorkList.RemoveAll(false);
    aTimerWorkList.RemoveAll(false);
    CollectHUDTreeTagged(aTaggedElements, prefix, aElementWorkList,
                         [this](const HUDElement* element) { return IsElementRegistered(element); });
    CollectHUDTreeTagged(aTaggedActions, prefix, aActionWorkList,
                         [this](const HUDAction* action) { return IsActionRegistered(action); });
    CollectHUDTreeTagged(aTaggedTimers, prefix, aTimerWorkList,
                         [this](const HUDTimer* timer) { return IsTimerRegistered(timer); });
    // The leaving objects are marked in the tables and the top-level list, which are
    // then compacted once, rather than each closing its gaps on its own.
    BeginRemovingInBulk();
    BeginDeferringTopLevelRemovals();
    DestroyHUDTreeWorkList(aElementWorkList, [this](HUDElement* element) { DestroyElement(element); });
    DestroyHUDTreeWorkList(aActionWorkList, [this](HUDAction* action) { DestroyAction(action); });
    DestroyHUDTreeWorkList(aTimerWorkList, [this](HUDTimer* timer) { DestroyTimer(timer); });
    EndDeferringTopLevelRemovals();
    EndRemovingInBulk();
}

// ---------------------------------------------------------------------------------
// Tags

const char* HUDTree::GetElementTag(const HUDElement* element) const
{
    if (!element)
        return nullptr;
    for (uint32_t i = 0; i < aTaggedElements.GetCount(); ++i)
        if (*aTaggedElements.GetAt(i) == element)
            return aTaggedElements.GetKeyAt(i)->GetBuffer();
    return nullptr;
}

HUDAction* HUDTree::GetActionFromTag(const char* tag) const
{
    if (!tag)
        return nullptr;
    HUDAction* const* action = aTaggedActions.Get(String(tag));
    return action ? *action : nullptr;
}

bool HUDTree::CallActionWithTag(const char* tag)
{
    return CallAction(GetActionFromTag(tag));
}

void HUDTree::StopActionWithTag(const char* tag, bool deferred)
{
    StopAction(GetActionFromTag(tag), deferred);
}

bool HUDTree::SetInitialAction(HUDAction* action)
{
    return CallAction(action);
}

// ---------------------------------------------------------------------------------
// Reset and validity

void HUDTree::Reset()
{
    DestroyAllOffscreenOutputs();

    // The components are freed directly; their children go through DestroyElement
    // while the registries still hold them. The list then holds freed entries, which
    // only a search by address, not by z-order, may pass over.
    bListsInZOrder = false;
    BeginRemovingInBulk();
    for (uint32_t i = 0; i < aTopLevelElements.GetCount(); ++i)
    {
        HUDElement* element = aTopLevelElements[i];
        Unregister(element);
        DeleteHUDTreeObject(element);
    }
    // A component that no top-level one leads to (its container written over by a
    // caller) would otherwise be lost: the last one left goes first, until one stays.
    for (uint32_t i = aElements.GetCount(); i-- > 0;)
    {
        HUDElement* element = *aElements.GetAt(i);
        if (!element)
            continue;
        DestroyElement(element);
        if (i < aElements.GetCount() && *aElements.GetAt(i) == element)
            break;
    }
    EndRemovingInBulk();
    aElements.RemoveAll(true);
    aTaggedElements.RemoveAll(true);
    aTopLevelElements.RemoveAll(true);
    aModalElements.RemoveAll(true);
    bListsInZOrder = true;

    for (uint32_t i = 0; i < aActions.GetCount(); ++i)
        DeleteHUDTreeObject(*aActions.GetAt(i));
    aActions.RemoveAll(true);
    aRunningActions.RemoveAll(true);
    aActionsToStop.RemoveAll(true);
    aTaggedActions.RemoveAll(true);

    for (uint32_t i = 0; i < aTimers.GetCount(); ++i)
        DeleteHUDTreeObject(*aTimers.GetAt(i));
    aTimers.RemoveAll(true);
    aTaggedTimers.RemoveAll(true);
    aIdentityKeys.RemoveAll(true);

    aInputEventMappings.RemoveAll(true);

    pHoveredElement = pPreviousFocusedElement = pFocusedElement = nullptr;
    pClickedElement = pPressedElement = pUnderCursorElement = nullptr;
    for (bool& held : aMouseButtonHeld)
        held = false;
    fWaveTime = 0.0f;
    pDefaultOnClickAction = nullptr;
    pDefaultOnClickedAction = nullptr;

    HUDElement::ReleaseCountedReference(pDefaultFont);
    HUDElement::ReleaseCountedReference(pSoundBank);
}

uint32_t HUDTree::GetPrintedKey(const void* object) const
{
    uint64_t key = GetIdentityKey(object);
    return static_cast<uint32_t>(key ? key : HUDTreeAddressKey(object));
}

namespace
{
template <typename T, typename IsRegisteredFunction>
bool CheckHUDTreeTags(const StringHashTable<T*>& tags, const char* format, IsRegisteredFunction isRegistered)
{
    bool valid = true;
    for (uint32_t i = 0; i < tags.GetCount(); ++i)
    {
        if (!isRegistered(*tags.GetAt(i)))
        {
            Log::WarningF(kLogCategoryDebug, format, tags.GetKeyAt(i)->GetBuffer());
            valid = false;
        }
    }
    return valid;
}
} // namespace

bool HUDTree::CheckElementActions(uint64_t key, const HUDElement* element) const
{
    const HUDAction* references[6] = {element->pOnGainFocusAction, element->pOnLooseFocusAction,
                                      element->pOnMouseEnterAction, element->pOnMouseLeaveAction};
    uint32_t count = 4;
    switch (element->eType)
    {
    case HUDElement::kComponentTypeButton:
    case HUDElement::kComponentTypeCheck:
        references[count++] = element->pKindActionA;
        references[count++] = element->pKindActionB;
        break;
    case HUDElement::kComponentTypeList:
        references[count++] = element->pKindActionA;
        break;
    case HUDElement::kComponentTypeEdit:
    case HUDElement::kComponentTypeSlider:
        references[count++] = element->pKindActionB;
        break;
    default:
        break;
    }
    bool valid = true;
    for (uint32_t i = 0; i < count; ++i)
    {
        if (references[i] && !IsActionRegistered(references[i]))
        {
            Log::WarningF(kLogCategoryDebug, "Component %#.8x is referencing an action that has been destroyed",
                          static_cast<unsigned int>(key));
            valid = false;
        }
    }
    return valid;
}

bool HUDTree::CheckValidity() const
{
    bool valid = true;
    auto elementRegistered = [this](const HUDElement* element) { return IsElementRegistered(element); };
    auto actionRegistered = [this](const HUDAction* action) { return IsActionRegistered(action); };
    auto timerRegistered = [this](const HUDTimer* timer) { return IsTimerRegistered(timer); };
    valid &= CheckHUDTreeTags(aTaggedElements,
                              "Component with tagged as '%s' has been destroyed but is already referenced",
                              elementRegistered);
    valid &= CheckHUDTreeTags(aTaggedActions, "Action with tagged as '%s' has been destroyed but is already referenced",
                              actionRegistered);
    valid &= CheckHUDTreeTags(aTaggedTimers, "Timer with tagged as '%s' has been destroyed but is already referenced",
                              timerRegistered);

    for (uint32_t i = 0; i < aElements.GetCount(); ++i)
    {
        const HUDElement* element = *aElements.GetAt(i);
        if (element->pContainer && !IsElementRegistered(element->pContainer))
        {
            Log::WarningF(kLogCategoryDebug,
                          "Component %#.8x has a parent that have been destroyed but that is already referenced",
                          static_cast<unsigned int>(*aElements.GetKeyAt(i)));
            valid = false;
        }
    }
    for (uint32_t i = 0; i < aElements.GetCount(); ++i)
    {
        const HUDElement* element = *aElements.GetAt(i);
        if (element->eType != HUDElement::kComponentTypeContainer)
            continue;
        for (const HUDElement* child : element->aChildren)
        {
            if (!IsElementRegistered(child))
            {
                Log::WarningF(kLogCategoryDebug,
                              "Component %#.8x has a child that have been destroyed but that is already referenced",
                              GetPrintedKey(child));
                valid = false;
            }
        }
    }
    for (uint32_t i = 0; i < aTimers.GetCount(); ++i)
    {
        const HUDTimer* timer = *aTimers.GetAt(i);
        if (timer->pOnTickAction && !IsActionRegistered(timer->pOnTickAction))
        {
            Log::WarningF(kLogCategoryDebug, "Timer %#.8x is referencing an action that has been destroyed",
                          static_cast<unsigned int>(*aTimers.GetKeyAt(i)));
            valid = false;
        }
    }
    for (uint32_t i = 0; i < aElements.GetCount(); ++i)
        valid &= CheckElementActions(*aElements.GetKeyAt(i), *aElements.GetAt(i));
    return valid;
}

} // namespace Quarrion::EngineCore
