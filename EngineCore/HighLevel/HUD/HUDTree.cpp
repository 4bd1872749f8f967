#include "EngineCore/HighLevel/HUD/HUDTree.h"

#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDOutput.h"
#include "EngineCore/HighLevel/HUD/HUDTimer.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Sound/SoundBank.h"

#include <algorithm>
#include <cstring>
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

// The index of the object's own entry in tags: its kept tag, found by halving. False
// for an untagged object, and when the entry under its tag holds another value (the
// table was written from outside the tree): the tree takes out only the entry it made.
template <typename T>
bool FindHUDTreeTagIndex(const StringHashTable<T*>& tags, const T* object, uint32_t& index)
{
    return object->oTag.bTagged && tags.SearchIndex(object->oTag.sText, index) && *tags.GetAt(index) == object;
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

// Tags a new object, which keeps its tag; a tag the table refuses leaves it untagged,
// with the warning.
template <typename T>
void TagHUDTreeObject(StringHashTable<T*>& tags, const char* tag, T* object, const char* format)
{
    if (!tag)
        return;
    if (!tags.Add(String(tag), object))
    {
        Log::WarningF(kLogCategoryNone, format, tag);
        return;
    }
    object->oTag.sText = tag;
    object->oTag.bTagged = true;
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
    if (!mIdentityKeys.emplace(HUDTreeAddressKey(object), key).second)
        return false;
    if (!registry.Add(key, object))
    {
        mIdentityKeys.erase(HUDTreeAddressKey(object));
        return false;
    }
    iLastIdentityKey = key;
    return true;
}

void HUDTree::Unregister(const void* object)
{
    const auto found = object ? mIdentityKeys.find(HUDTreeAddressKey(object)) : mIdentityKeys.end();
    if (found == mIdentityKeys.end())
        return;
    const uint64_t key = found->second;
    mIdentityKeys.erase(found);
    if (!bRemovingInBulk)
    {
        aElements.Remove(key);
        aActions.Remove(key);
        aTimers.Remove(key);
        return;
    }
    const auto markLeft = [&](auto& registry, uint32_t table) {
        uint32_t index = 0;
        if (!registry.SearchIndex(key, index))
            return false;
        *registry.GetAt(index) = nullptr;
        NoteLeftEntry(table, index);
        return true;
    };
    if (!markLeft(aElements, kLeftElements) && !markLeft(aActions, kLeftActions))
        markLeft(aTimers, kLeftTimers);
}

void HUDTree::BeginRemovingInBulk(bool wholeTree)
{
    for (std::vector<uint32_t>& left : aLeftIndexes)
        left.clear();
    sLeftChildren.clear();
    sContainersLeft.clear();
    bRemovingWholeTree = wholeTree;
    bRemovingInBulk = true;
}

void HUDTree::NoteLeftEntry(uint32_t table, uint32_t index)
{
    if (!bRemovingWholeTree)
        aLeftIndexes[table].push_back(index);
}

namespace
{
// Takes out of the table the entries at the indexes listed (each once), keeping the
// others in their order, in one pass from the first of them: the entries between two
// that leave move down as one block of bytes (the tables' elements are relocatable by
// their bytes), the leaving ones are carried to the end and destroyed there. Costs
// the entries from the first index on, not the whole table.
template <typename T, unsigned char category>
void RemoveHUDTreeArrayIndexes(Array<T, category>& array, const std::vector<uint32_t>& indexes)
{
    const uint32_t count = array.GetCount();
    const size_t leaving = indexes.size();
    std::vector<unsigned char> held(leaving * sizeof(T));
    unsigned char* items = reinterpret_cast<unsigned char*>(array.GetItems());
    uint32_t write = indexes[0];
    for (size_t i = 0; i < leaving; ++i)
    {
        std::memcpy(held.data() + i * sizeof(T), items + size_t(indexes[i]) * sizeof(T), sizeof(T));
        const uint32_t next = i + 1 < leaving ? indexes[i + 1] : count;
        const uint32_t run = next - indexes[i] - 1;
        std::memmove(items + size_t(write) * sizeof(T), items + size_t(indexes[i] + 1) * sizeof(T),
                     size_t(run) * sizeof(T));
        write += run;
    }
    std::memcpy(items + size_t(write) * sizeof(T), held.data(), held.size());
    array.RemoveAt(write, static_cast<uint32_t>(leaving));
}

template <typename Table>
void RemoveHUDTreeTableIndexes(Table& table, std::vector<uint32_t>& indexes)
{
    if (indexes.empty())
        return;
    std::sort(indexes.begin(), indexes.end());
    RemoveHUDTreeArrayIndexes(table.GetKeys(), indexes);
    RemoveHUDTreeArrayIndexes(table.GetValues(), indexes);
    indexes.clear();
}
} // namespace

void HUDTree::EndRemovingInBulk()
{
    bRemovingInBulk = false;
    // The lists that still hold objects that left: each closed up in one pass.
    for (HUDElement* container : sContainersLeft)
        container->aChildren.KeepIndexes(
            [&](uint32_t i) { return sLeftChildren.count(container->aChildren[i]) == 0; });
    sLeftChildren.clear();
    sContainersLeft.clear();
    if (!bRemovingWholeTree)
    {
        RemoveHUDTreeTableIndexes(aElements, aLeftIndexes[kLeftElements]);
        RemoveHUDTreeTableIndexes(aActions, aLeftIndexes[kLeftActions]);
        RemoveHUDTreeTableIndexes(aTimers, aLeftIndexes[kLeftTimers]);
        RemoveHUDTreeTableIndexes(aTaggedElements, aLeftIndexes[kLeftElementTags]);
        RemoveHUDTreeTableIndexes(aTaggedActions, aLeftIndexes[kLeftActionTags]);
        RemoveHUDTreeTableIndexes(aTaggedTimers, aLeftIndexes[kLeftTimerTags]);
        return;
    }
    bRemovingWholeTree = false;
    const auto isNull = [](const void* object) { return object == nullptr; };
    aElements.RemoveEntriesIf(isNull);
    aActions.RemoveEntriesIf(isNull);
    aTimers.RemoveEntriesIf(isNull);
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
void HUDTree::RemoveTagOf(StringHashTable<T*>& tags, uint32_t table, const T* object)
{
    // Reset empties the tables of tags itself.
    if (bRemovingWholeTree)
        return;
    uint32_t index = 0;
    if (!FindHUDTreeTagIndex(tags, object, index))
        return;
    if (!bRemovingInBulk)
    {
        tags.RemoveAt(index);
        return;
    }
    // The keys stay in place until the end of the removal, so the halving of the next
    // object still finds its entry.
    *tags.GetAt(index) = nullptr;
    NoteLeftEntry(table, index);
}

uint64_t HUDTree::GetIdentityKey(const void* object) const
{
    const auto found = object ? mIdentityKeys.find(HUDTreeAddressKey(object)) : mIdentityKeys.end();
    return found == mIdentityKeys.end() ? 0 : found->second;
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
    // A component in a container is listed there, not at the top level.
    if (!element->pContainer)
        RemoveFromTopLevel(element);
    RemoveFirstFromHUDTreeList(aModalElements, element);
    RemoveTagOf(aTaggedElements, kLeftElementTags, element);
    ClearElementReferences(element);
    DeleteHUDTreeObject(element);
}

void HUDTree::DestroyAction(HUDAction* action)
{
    if (!IsActionRegistered(action))
        return;
    Unregister(action);
    UnlistActionEverywhere(action);
    RemoveTagOf(aTaggedActions, kLeftActionTags, action);
    DeleteHUDTreeObject(action);
}

void HUDTree::DestroyTimer(HUDTimer* timer)
{
    if (!IsTimerRegistered(timer))
        return;
    Unregister(timer);
    RemoveTagOf(aTaggedTimers, kLeftTimerTags, timer);
    DeleteHUDTreeObject(timer);
}

namespace
{
// The first index at or after from whose key orders after the keys of size or
// shorter (the tables of tags order by size first).
template <typename T>
uint32_t FindHUDTreeTagSizeEnd(const StringHashTable<T*>& tags, uint32_t from, uint32_t size)
{
    const String* keys = tags.GetKeys().GetItems();
    return static_cast<uint32_t>(
        std::upper_bound(keys + from, keys + tags.GetCount(), size,
                         [](uint32_t s, const String& key) { return s < key.GetSize(); }) -
        keys);
}

// Appends to list every registered object of tags whose tag begins with prefix, in
// the table's order. Tags order by size, then by their bytes: among the tags of one
// size, those that begin with the prefix are one run, found by halving. So one
// halving per size of tag at least as long as the prefix finds them all, without a
// look at the others.
template <typename T, typename IsRegisteredFunction>
void CollectHUDTreeTagged(const StringHashTable<T*>& tags, const String& prefix, Array<T*>& list,
                          IsRegisteredFunction isRegistered)
{
    const uint32_t length = prefix.GetLength();
    const String* keys = tags.GetKeys().GetItems();
    const auto bytesBefore = [&](const String& key, int side) {
        return std::memcmp(key.GetBuffer(), prefix.GetBuffer(), length) * side < 0;
    };
    // The sizes count the NUL: a tag that begins with the prefix has a size above its length.
    for (uint32_t group = FindHUDTreeTagSizeEnd(tags, 0, length); group < tags.GetCount();)
    {
        const uint32_t size = keys[group].GetSize();
        const uint32_t groupEnd = FindHUDTreeTagSizeEnd(tags, group, size);
        const String* first = std::partition_point(keys + group, keys + groupEnd,
                                                   [&](const String& key) { return bytesBefore(key, 1); });
        const String* last = std::partition_point(first, keys + groupEnd,
                                                  [&](const String& key) { return !bytesBefore(key, -1); });
        for (const String* key = first; key < last; ++key)
        {
            T* object = *tags.GetAt(static_cast<uint32_t>(key - keys));
            if (isRegistered(object))
                list.Add(object);
        }
        group = groupEnd;
    }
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

// From this many components on, an instance's components leave the top-level list in
// one pass over it rather than each by a search in its run of equal z-orders.
constexpr uint32_t kHUDTreeDeferredTopLevelRemovals = 64;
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
    if (aElementWorkList.GetCount() + aActionWorkList.GetCount() + aTimerWorkList.GetCount() == 0)
        return;
    // The leaving objects are marked in the tables, which are then closed up once from
    // the first entry that left, rather than each closing its gap on its own. Many
    // components leave the top-level list in one pass over it; a few are each found in
    // their run of equal z-orders.
    const bool deferTopLevel = aElementWorkList.GetCount() >= kHUDTreeDeferredTopLevelRemovals;
    BeginRemovingInBulk(false);
    if (deferTopLevel)
        BeginDeferringTopLevelRemovals();
    DestroyHUDTreeWorkList(aElementWorkList, [this](HUDElement* element) { DestroyElement(element); });
    DestroyHUDTreeWorkList(aActionWorkList, [this](HUDAction* action) { DestroyAction(action); });
    DestroyHUDTreeWorkList(aTimerWorkList, [this](HUDTimer* timer) { DestroyTimer(timer); });
    if (deferTopLevel)
        EndDeferringTopLevelRemovals();
    EndRemovingInBulk();
}

// ---------------------------------------------------------------------------------
// Tags

const char* HUDTree::GetElementTag(const HUDElement* element) const
{
    uint32_t index = 0;
    if (!IsElementRegistered(element) || !FindHUDTreeTagIndex(aTaggedElements, element, index))
        return nullptr;
    return aTaggedElements.GetKeyAt(index)->GetBuffer();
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
    BeginRemovingInBulk(true);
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
    iRunningActionHoles = iActionToStopHoles = 0;
    aTaggedActions.RemoveAll(true);

    for (uint32_t i = 0; i < aTimers.GetCount(); ++i)
        DeleteHUDTreeObject(*aTimers.GetAt(i));
    aTimers.RemoveAll(true);
    aTaggedTimers.RemoveAll(true);
    mIdentityKeys.clear();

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
