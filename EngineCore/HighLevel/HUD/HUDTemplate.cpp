/*
 * Creates, removes and frees the named descriptions of a HUD template, and runs the loading and
 * saving of its file section by section. The three kinds of description share one insertion
 * helper, and each kind has one function that unlinks and frees an entry, so a table entry and its
 * allocation begin and end together. Both paths set the modified flag, so Load clears it only
 * after its sections are read. Load and Save must go through the sections in the same order.
 */
#include "EngineCore/HighLevel/HUD/HUDTemplate.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

namespace Quarrion::EngineCore
{

namespace
{
// The largest count of actions, timers or commands per action that the file's u16
// count fields hold.
constexpr uint32_t kHUDTemplateMaxU16Count = 0xFFFF;

// A new description under a name not yet in the table; null (nothing inserted) for an
// empty or taken name, or when no memory is left.
template <typename T>
T* InsertHUDTemplateDesc(StringHashTable<T*>& table, const String& name)
{
    uint32_t index = 0;
    // Only the yes or no answer is used; the index is dropped because Add takes the name, not a
    // position.
    if (name.IsEmpty() || !table.SearchInsertionIndex(name, index))
        return nullptr;
    T* desc = nullptr;
    if (!Memory::Alloc(desc, true, __FILE__, __LINE__, kMemoryCategoryDefault))
        return nullptr;
    if (!table.Add(name, desc))
    {
        // The table did not take the pointer, so nothing else would free the description.
        Memory::Free(desc, true);
        return nullptr;
    }
    return desc;
}

bool HUDTemplateStackHolds(const Array<String>& stack, const String& name)
{
    // A plain walk is enough: the stack is only as deep as the chain of children being followed.
    for (uint32_t i = 0; i < stack.GetCount(); ++i)
        if (stack[i].IsSameText(name))
            return true;
    return false;
}
} // namespace

HUDTemplate::HUDTemplate()
    : Resource(kTypeHUDTemplate)
{
    AddFlags(kFlagSaveable);
}

HUDTemplate::~HUDTemplate()
{
    // The tables hold plain pointers, so the descriptions are freed here, before the tables
    // themselves go. The removals also set a flag on the Resource part, which still exists until
    // this body ends.
    RemoveAllElements();
    RemoveAllActions();
    RemoveAllTimers();
    sInitialAction.Empty();
}

bool HUDTemplate::Create(HUDTemplate** hudTemplate)
{
    *hudTemplate = new (kMemoryCategoryDefault, __FILE__, __LINE__) HUDTemplate();
    if (*hudTemplate)
        return true;
    Log::Error(kLogCategoryNone, "Not enougth memory to allocate hud template");
    return false;
}

bool HUDTemplate::Create(Resource*& resource)
{
    // A Resource reference cannot be passed where a HUDTemplate** is wanted, so a local takes the
    // result. On failure the caller's pointer becomes null.
    HUDTemplate* hudTemplate = nullptr;
    const bool created = Create(&hudTemplate);
    resource = hudTemplate;
    return created;
}

// ---------------------------------------------------------------------------------
// Editing

HUDTemplate::ElementDesc* HUDTemplate::CreateElement(const String& name, HUDElement::Type type)
{
    ElementDesc* desc = InsertHUDTemplateDesc(hElements, name);
    if (!desc)
        return nullptr;
    desc->eType = type;
    AddFlags(kFlagModified);
    return desc;
}

HUDTemplate::ActionDesc* HUDTemplate::CreateAction(const String& name)
{
    ActionDesc* desc = InsertHUDTemplateDesc(hActions, name);
    if (desc)
        AddFlags(kFlagModified);
    return desc;
}

HUDTemplate::TimerDesc* HUDTemplate::CreateTimer(const String& name)
{
    TimerDesc* desc = InsertHUDTemplateDesc(hTimers, name);
    if (desc)
        AddFlags(kFlagModified);
    return desc;
}

void HUDTemplate::FreeElementAt(uint32_t index)
{
    // The index must be below the count, which the callers check. The pointer is read before
    // RemoveAt, since afterwards the slot no longer stands for this description.
    ElementDesc* desc = *hElements.GetAt(index);
    hElements.RemoveAt(index);
    Memory::Free(desc, true);
    AddFlags(kFlagModified);
}

void HUDTemplate::FreeActionAt(uint32_t index)
{
    ActionDesc* desc = *hActions.GetAt(index);
    hActions.RemoveAt(index);
    Memory::Free(desc, true);
    AddFlags(kFlagModified);
}

void HUDTemplate::FreeTimerAt(uint32_t index)
{
    TimerDesc* desc = *hTimers.GetAt(index);
    hTimers.RemoveAt(index);
    Memory::Free(desc, true);
    AddFlags(kFlagModified);
}

bool HUDTemplate::RemoveElement(const String& name)
{
    // Depth first, children before their parent, the table scanned again from its
    // start after each removal. The names on the stack are being removed: a parent
    // chain that loops back to one of them is not followed again, so the walk ends.
    Array<String> stack;
    if (stack.Add(name) == Array<String>::kInvalidIndex)
        return false;
    bool found = false;
    // With B a child of A and C a child of B, removing A grows the stack to A, B, C, then frees C,
    // B and A in that order. If A also names B as its parent, the scan for children of B skips A
    // because it is on the stack.
    while (stack.GetCount() > 0)
    {
        // This refers into the stack's own storage, which a push may move, so after a successful
        // push the loop starts over and takes it afresh.
        const String& current = stack[stack.GetCount() - 1];
        uint32_t child = Array<String>::kInvalidIndex;
        for (uint32_t i = 0; i < hElements.GetCount() && child == Array<String>::kInvalidIndex; ++i)
        {
            const ElementDesc* desc = *hElements.GetAt(i);
            const String& childName = *hElements.GetKeyAt(i);
            if (desc->sParentName.IsSameText(current) && !HUDTemplateStackHolds(stack, childName))
                child = i;
        }
        if (child != Array<String>::kInvalidIndex && stack.Add(*hElements.GetKeyAt(child)) != Array<String>::kInvalidIndex)
            continue;
        uint32_t index = 0;
        // The name asked for may be missing from the table while components still name it as their
        // parent, so presence is tested here, after the children are gone.
        const bool present = hElements.SearchIndex(current, index);
        if (present)
            FreeElementAt(index);
        // The bottom entry is the name the caller asked for; the entries above it do not affect
        // the answer.
        if (stack.GetCount() == 1)
            found = present;
        stack.RemoveAt(stack.GetCount() - 1, 1);
    }
    return found;
}

void HUDTemplate::RemoveElementAt(uint32_t index)
{
    if (index < hElements.GetCount())
        FreeElementAt(index);
}

void HUDTemplate::RemoveAllElements()
{
    // Every description goes, so no cascade is needed; the last first keeps it cheap.
    while (hElements.GetCount() > 0)
        FreeElementAt(hElements.GetCount() - 1);
}

bool HUDTemplate::RemoveAction(const String& name)
{
    uint32_t index = 0;
    if (!hActions.SearchIndex(name, index))
        return false;
    // Only the description goes: components and timers that name this action keep the name.
    FreeActionAt(index);
    return true;
}

void HUDTemplate::RemoveActionAt(uint32_t index)
{
    if (index < hActions.GetCount())
        FreeActionAt(index);
}

void HUDTemplate::RemoveAllActions()
{
    // Counting from the end, the index is valid as long as the loop condition holds, and no later
    // entries need to move.
    while (hActions.GetCount() > 0)
        FreeActionAt(hActions.GetCount() - 1);
}

bool HUDTemplate::RemoveTimer(const String& name)
{
    uint32_t index = 0;
    if (!hTimers.SearchIndex(name, index))
        return false;
    FreeTimerAt(index);
    return true;
}

void HUDTemplate::RemoveTimerAt(uint32_t index)
{
    if (index < hTimers.GetCount())
        FreeTimerAt(index);
}

void HUDTemplate::RemoveAllTimers()
{
    while (hTimers.GetCount() > 0)
        FreeTimerAt(hTimers.GetCount() - 1);
}

// ---------------------------------------------------------------------------------
// File

bool HUDTemplate::Load()
{
    File file;
    unsigned char version = 0;
    if (!OpenForLoadAndCheckHeader(file, version, kFileVersion))
        return false;
    // A section that does not open is skipped; the next one is still read.
    LoadGeneralAttributes(file, version);
    LoadElements(file, version);
    LoadActions(file, version);
    LoadTimers(file, version);
    // Creating descriptions sets this flag, so clearing it any earlier would leave a freshly
    // loaded template marked as modified.
    RemoveFlags(kFlagModified);
    file.Close();
    return true;
}

bool HUDTemplate::Reload()
{
    // Load does not empty the tables, and a name still present would be refused on insertion.
    // Pointers to descriptions taken before this call are no longer valid, and if Load fails the
    // tables stay empty.
    RemoveAllElements();
    RemoveAllActions();
    RemoveAllTimers();
    return Load();
}

bool HUDTemplate::CheckCountsFitFile() const
{
    // Doubles as the sign that a limit was passed, so only the first excess found is reported. A
    // count of 65535 fits; 65536 would be stored as 0 in 16 bits. Components are not checked, as
    // their count is a u32.
    const char* what = nullptr;
    uint32_t count = 0;
    if (hActions.GetCount() > kHUDTemplateMaxU16Count)
        what = "actions", count = hActions.GetCount();
    else if (hTimers.GetCount() > kHUDTemplateMaxU16Count)
        what = "timers", count = hTimers.GetCount();
    for (uint32_t i = 0; !what && i < hActions.GetCount(); ++i)
        if ((*hActions.GetAt(i))->aCommands.GetCount() > kHUDTemplateMaxU16Count)
            what = "commands in one action", count = (*hActions.GetAt(i))->aCommands.GetCount();
    if (!what)
        return true;
    Log::WarningF(kLogCategoryLoadSave, "Could not save HUD template '%s' : %u %s do not fit in the file (%u at most)",
                  GetName().GetBuffer(), count, what, kHUDTemplateMaxU16Count);
    return false;
}

bool HUDTemplate::Save()
{
    // Checked before the file opens, so that nothing is written.
    if (!CheckCountsFitFile())
        return false;
    File file;
    if (!OpenForSaveAndSaveHeader(file, kFileVersion))
        return false;
    SaveGeneralAttributes(file);
    SaveElements(file);
    SaveActions(file);
    SaveTimers(file);
    const bool written = file.Close();
    RemoveFlags(kFlagModified);
    return written;
}

} // namespace Quarrion::EngineCore
