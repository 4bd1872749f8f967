/*
 * Keeps a table of named, typed values and moves it to and from a binary file. An entry holds a
 * number as raw bits inside itself, and a string or array as an object it owns on the heap; its
 * type code decides which, and the type list in the header drives the dispatch over those codes. A
 * name must be added with AddEntry before a typed setter can give it a value. Saving writes a
 * header, a count and one section per entry; loading empties the store first, gathers the entries
 * in a batch and then moves them into the table. The modified flag follows edits and is cleared by
 * a successful save or an intact load.
 */
#include "EngineCore/EditionLevel/EditionData.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/SortedTableBatch.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

#include <cstring>

namespace Quarrion::EngineCore
{

namespace
{
constexpr uint8_t kEditionFileVersion = 1;
constexpr uint32_t kEditionFileSaveCapacity = 1048576;

// An empty object that carries a type into a generic lambda, which gets it back through
// decltype(tag)::Type; no value of T has to be built to choose it.
template <typename T>
struct EditionTypeTag
{
    using Type = T;
};

// Gives void for a type that is no Array, which is what kIsEditionArray tests; the specialization
// below gives the element type.
template <typename T>
struct EditionArrayElement
{
    using Type = void;
};
template <typename E>
struct EditionArrayElement<Array<E>>
{
    using Type = E;
};
template <typename T>
constexpr bool kIsEditionArray = !std::is_void_v<typename EditionArrayElement<T>::Type>;

// The number codes must stay contiguous in the header for this range test to hold. A code that
// neither this test nor IsEditionStoredCode accepts gets no value from Load.
bool IsEditionNumberCode(uint8_t code)
{
    return code >= EditionData::kEntryTypeUInt8 && code <= EditionData::kEntryTypeFloat32;
}

// For these codes uValue holds a pointer to an owned object, so the test decides whether an entry
// is freed and deep copied or handled as plain bits.
bool IsEditionStoredCode(uint8_t code)
{
    return code == EditionData::kEntryTypeString ||
           (code >= EditionData::kEntryTypeArrayOfString && code <= EditionData::kEntryTypeArrayOfFloat32);
}

// Calls visit(EditionTypeTag<T>) with the value type of code; false for a code without value.
template <typename F>
bool VisitEditionType(uint8_t code, F&& visit)
{
    // The visitor is compiled for every type in the list, whatever code arrives at run time, so
    // visitors must use if constexpr to discard the branches that do not fit T.
    switch (code)
    {
#define QUARRION_EDITION_DATA_VISIT(name, typeCode, type) \
    case typeCode:                                        \
        visit(EditionTypeTag<type>());                           \
        return true;
        QUARRION_EDITION_DATA_ENTRY_TYPES(QUARRION_EDITION_DATA_VISIT)
#undef QUARRION_EDITION_DATA_VISIT
    default:
        return false;
    }
}

// A value read from the file must end inside the open section.
bool EditionValueEndsInside(const File& file, uint64_t sectionEnd)
{
    // Ending exactly on the boundary is allowed: with the cursor at 100 and 20 bytes left the
    // section ends at 120, so a value ending at 120 passes and one ending at 121 does not.
    return !file.IsDamaged() && file.GetCursor() <= sectionEnd;
}

template <typename T>
bool ReadEditionElement(File& file, uint64_t sectionEnd, T& value)
{
    if constexpr (std::is_arithmetic_v<T>)
    {
        // A number's size is known, so it is refused before any byte is read. Other types carry
        // their own length, so only the cursor position after the read shows whether they ran past
        // the section.
        if (file.GetBytesLeftInSection() < sizeof(T))
            return false;
        file >> value;
    }
    else
        file >> value;
    return EditionValueEndsInside(file, sectionEnd);
}

// The smallest number of bytes one element takes in the file.
template <typename T>
constexpr uint32_t kEditionMinimumElementSize = std::is_arithmetic_v<T> ? uint32_t(sizeof(T)) : 4u;
} // namespace

// ---------------------------------------------------------------------------------
// Entry

EditionData::Entry& EditionData::Entry::operator=(const Entry& other)
{
    // Without this test, ReleaseValue would free the very object that is about to be copied.
    if (&other == this)
        return *this;
    ReleaseValue();
    iType = other.iType;
    // The null pointer makes SetValue below allocate an object of this entry's own, so two entries
    // never share one. If the other entry has a stored type but no object, this one ends up the
    // same and reads as empty.
    uValue.pObject = nullptr;
    if (!IsEditionStoredCode(iType))
    {
        uValue.iBits = other.uValue.iBits;
        return *this;
    }
    VisitEditionType(iType, [&](auto tag) {
        using T = typename decltype(tag)::Type;
        if constexpr (!std::is_arithmetic_v<T>)
            if (other.uValue.pObject)
                SetValue<T>(iType, *static_cast<const T*>(other.uValue.pObject));
    });
    return *this;
}

// Must run while iType still names the type the object was allocated as, since that picks the type
// to free. The type code itself is left unchanged for the caller to replace.
void EditionData::Entry::ReleaseValue()
{
    if (IsEditionStoredCode(iType) && uValue.pObject)
    {
        VisitEditionType(iType, [&](auto tag) {
            using T = typename decltype(tag)::Type;
            if constexpr (!std::is_arithmetic_v<T>)
            {
                T* object = static_cast<T*>(uValue.pObject);
                Memory::Free(object, true);
            }
        });
    }
    uValue.pObject = nullptr;
    uValue.iBits = 0;
}

void EditionData::Entry::SetType(uint8_t type)
{
    // Keeping the value when the type is unchanged lets SetValue reuse the object already
    // allocated.
    if (type == iType)
        return;
    ReleaseValue();
    iType = type;
}

bool EditionData::Entry::HoldsValueFor(uint8_t code) const
{
    // Any number code may read any entry that is not stored on the heap, and the bits are
    // reinterpreted, not converted: an entry set to the float 1.0 holds 0x3F800000, which a 32-bit
    // unsigned read gives as 1065353216. Strings and arrays need the exact code.
    if (IsEditionNumberCode(code))
        return !IsEditionStoredCode(iType);
    return code == iType;
}

template <typename T>
EditionData::ValueParameter<T> EditionData::Entry::GetValue(uint8_t code) const
{
    if constexpr (std::is_arithmetic_v<T>)
    {
        T value{};
        if (HoldsValueFor(code))
            std::memcpy(&value, &uValue.iBits, sizeof(T));
        return value;
    }
    else
    {
        // One shared empty value per type, static so that it outlives the call; it stands in for a
        // wrong type or a missing object.
        static const T kEmpty;
        if (iType != code || !uValue.pObject)
            return kEmpty;
        return *static_cast<const T*>(uValue.pObject);
    }
}

template <typename T>
void EditionData::Entry::SetValue(uint8_t code, ValueParameter<T> value)
{
    // Comes first because it frees an object of another type under its old code; after it, pObject
    // is either null or really a T, which the cast below depends on.
    SetType(code);
    if constexpr (std::is_arithmetic_v<T>)
    {
        // Clears the bytes that a type narrower than iBits does not overwrite, so a later read
        // through a wider code finds zeros there and not the rest of an older value.
        uValue.iBits = 0;
        std::memcpy(&uValue.iBits, &value, sizeof(T));
    }
    else
    {
        T* object = static_cast<T*>(uValue.pObject);
        // When the allocation fails the entry keeps its new type without an object, and GetValue
        // then returns the empty value.
        if (!object && !Memory::Alloc(object, true, __FILE__, __LINE__, kMemoryCategoryDefault))
            return;
        uValue.pObject = object;
        // The addresses are equal when a caller hands the entry its own value back.
        if (object != &value)
            *object = value;
    }
}

// Writes the layout LoadValueAs reads: an array as its count followed by its elements, other types
// directly. A stored type without an object is written as an empty value, and a code without a
// value type writes nothing.
void EditionData::Entry::SaveValue(File& file) const
{
    VisitEditionType(iType, [&](auto tag) {
        using T = typename decltype(tag)::Type;
        ValueParameter<T> value = GetValue<T>(iType);
        if constexpr (kIsEditionArray<T>)
        {
            file << value.GetCount();
            for (uint32_t i = 0; i < value.GetCount(); ++i)
                file << value[i];
        }
        else
            file << value;
    });
}

template <typename T>
bool EditionData::Entry::LoadValueAs(File& file, uint8_t code)
{
    const uint64_t sectionEnd = uint64_t(file.GetCursor()) + file.GetBytesLeftInSection();
    // The value is built in a local and handed to SetValue only once it has been read whole, so a
    // failed read leaves the entry as it was.
    T value{};
    if constexpr (kIsEditionArray<T>)
    {
        using E = typename EditionArrayElement<T>::Type;
        uint32_t count = 0;
        if (!ReadEditionElement(file, sectionEnd, count))
            return false;
        // A count the section cannot hold is refused before anything is reserved.
        if (count > file.GetBytesLeftInSection() / kEditionMinimumElementSize<E>)
            return false;
        if (count > 0 && value.AddEmpty(count, true) == T::kInvalidIndex)
            return false;
        for (uint32_t i = 0; i < count; ++i)
            if (!ReadEditionElement(file, sectionEnd, value[i]))
                return false;
    }
    else if (!ReadEditionElement(file, sectionEnd, value))
        return false;
    SetValue<T>(code, value);
    return true;
}

bool EditionData::Entry::LoadValue(File& file, uint8_t code)
{
    bool loaded = false;
    VisitEditionType(code, [&](auto tag) { loaded = LoadValueAs<typename decltype(tag)::Type>(file, code); });
    return loaded;
}

// Generates four accessors per listed type. The store's getter leaves out untouched when it
// returns false, for an unknown name or an unsuitable type. The store's setter does not create
// entries, but it may change the type of an existing one.
#define QUARRION_EDITION_DATA_ENTRY_DEFINITIONS(name, code, type)                         \
    EditionData::ValueParameter<type> EditionData::Entry::GetValueAs##name() const        \
    {                                                                                     \
        return GetValue<type>(code);                                                      \
    }                                                                                     \
    void EditionData::Entry::SetValueAs##name(ValueParameter<type> value)                 \
    {                                                                                     \
        SetValue<type>(code, value);                                                      \
    }                                                                                     \
    bool EditionData::GetEntryValueAs##name(const String& entryName, type& out) const     \
    {                                                                                     \
        const Entry* entry = hEntries.Get(entryName);                                     \
        if (!entry || !entry->HoldsValueFor(code))                                        \
            return false;                                                                 \
        out = entry->GetValueAs##name();                                                  \
        return true;                                                                      \
    }                                                                                     \
    bool EditionData::SetEntryValueAs##name(const String& entryName, ValueParameter<type> value) \
    {                                                                                     \
        Entry* entry = hEntries.Get(entryName);                                           \
        if (!entry)                                                                       \
            return false;                                                                 \
        entry->SetValueAs##name(value);                                                   \
        SetModified(true);                                                                \
        return true;                                                                      \
    }
QUARRION_EDITION_DATA_ENTRY_TYPES(QUARRION_EDITION_DATA_ENTRY_DEFINITIONS)
#undef QUARRION_EDITION_DATA_ENTRY_DEFINITIONS

// ---------------------------------------------------------------------------------
// Store

EditionData::EditionData()
    : iHeaderKind(static_cast<uint8_t>(Kernel::GetInstance()->GetDefaultResourceHeaderKind()))
{
}

EditionData::~EditionData()
{
    RemoveAllEntries();
}

bool EditionData::AddEntry(const String& name)
{
    if (!hEntries.AddEmpty(name))
        return false;
    SetModified(true);
    return true;
}

void EditionData::RemoveEntry(const String& name)
{
    hEntries.Remove(name);
    SetModified(true);
}

void EditionData::RemoveAllEntries()
{
    // An already empty store returns early, so its modified flag stays as it was.
    if (hEntries.GetCount() == 0)
        return;
    SetModified(true);
    hEntries.RemoveAll(true);
}

// ---------------------------------------------------------------------------------
// Files

bool EditionData::OpenForSave(const String& path, File& file, bool binary)
{
    if (path.GetLength() == 0)
    {
        Log::Warning(kLogCategoryLoadSave, "Trying to save an edition file with no file name");
        return false;
    }
    return file.OpenForSave(path.GetBuffer(), binary, kEditionFileSaveCapacity);
}

bool EditionData::OpenForSaveAndSaveHeader(const String& path, File& file, uint8_t version) const
{
    if (!OpenForSave(path, file, true))
        return false;
    file << String(Resource::GetHeaderTag(iHeaderKind)) << version;
    return true;
}

bool EditionData::OpenForLoad(const String& path, File& file, bool binary, const char* /*unused*/)
{
    if (path.GetLength() == 0)
    {
        Log::Warning(kLogCategoryLoadSave, "Trying to load a edition file with an empty name");
        return false;
    }
    if (!file.OpenForLoad(path.GetBuffer(), binary, " ", true, nullptr, false))
        return false;
    // A file that opens but holds no bytes counts as a failed load and is closed here.
    if (file.GetStream().GetDataSize() > 0)
        return true;
    file.Close();
    return false;
}

bool EditionData::OpenForLoadAndCheckHeader(const String& path, File& file, uint8_t& version, uint8_t /*unused*/)
{
    if (!OpenForLoad(path, file, true, nullptr))
        return false;
    uint8_t kind = 0;
    if (!Resource::ReadHeader(file, kind, version))
        return false;
    // Remembered so that a later save writes the header tag of the kind the file came with, in
    // place of the default taken from the Kernel.
    iHeaderKind = kind;
    return true;
}

void EditionData::SaveEntries(File& file) const
{
    file << hEntries.GetCount();
    for (uint32_t i = 0; i < hEntries.GetCount(); ++i)
    {
        const Entry& entry = *hEntries.GetAt(i);
        // The section gives Load a boundary to check the name, type and value against, and lets it
        // go on to the next entry without having read the whole of this one.
        file.BeginWriteSection();
        file << *hEntries.GetKeyAt(i) << entry.GetType();
        entry.SaveValue(file);
        file.EndWriteSection();
    }
}

bool EditionData::Save(const String& path)
{
    File file;
    if (!OpenForSaveAndSaveHeader(path, file, kEditionFileVersion))
        return false;
    SaveEntries(file);
    // The file layer reports a failed write; the store stays marked as not saved.
    if (!file.Close())
        return false;
    SetModified(false);
    return true;
}

bool EditionData::Load(const String& path)
{
    // Done before the file is opened, so a load that fails leaves the store empty and not with its
    // former entries.
    RemoveAllEntries();
    File file;
    uint8_t version = 0;
    if (!OpenForLoadAndCheckHeader(path, file, version, 0))
    {
        file.Close();
        return false;
    }
    uint32_t count = 0;
    file >> count;
    bool intact = !file.IsDamaged();
    // The entries are read in file order and put into the table sorted once: inserting
    // each at its place would move the table's tail once per entry. The first entry of
    // a repeated name is kept, and a repeat's value is not read.
    SortedTableBatch<StringHashTable<Entry>, String, Entry> batch(hEntries);
    for (uint32_t i = 0; i < count && intact; ++i)
    {
        // A section that cannot be begun ends the read: what follows it cannot be found.
        intact = file.BeginReadSection();
        const uint64_t sectionEnd = uint64_t(file.GetCursor()) + file.GetBytesLeftInSection();
        String name;
        uint8_t type = 0;
        if (intact)
        {
            file >> name >> type;
            intact = EditionValueEndsInside(file, sectionEnd);
        }
        // Looking in the batch alone is enough, because the table was emptied at the start.
        if (intact && batch.IsNew(name))
        {
            Entry entry;
            // An entry with any other code keeps its name but gets no value, and does not count as
            // damage.
            if (IsEditionStoredCode(type) || IsEditionNumberCode(type))
                intact = entry.LoadValue(file, type);
            // Only a completely read entry gets into the batch; the assignment deep copies it, as
            // the local is destroyed at the end of this block.
            if (intact)
                *batch.Add(name) = entry;
        }
        // Also passes over what was left unread, such as the value of a repeated name, so that the
        // next section begins where it should.
        file.EndReadSection();
        if (!intact)
            Log::WarningF(kLogCategoryLoadSave, "Edition file '%s' is damaged : entry %u of %u cannot be read",
                          path.GetBuffer(), i, count);
    }
    file.Close();
    // Entries read before the damage are still moved in, so a load that returns false can leave
    // part of the file in the store, marked as modified.
    if (batch.GetCount() > 0)
    {
        if (!batch.MoveInto(hEntries))
            Log::WarningF(kLogCategoryLoadSave, "Not enough memory to load every entry of edition file '%s'",
                          path.GetBuffer());
        SetModified(true);
    }
    // Has to come last, since both RemoveAllEntries and the move above may have set the flag.
    if (intact)
        SetModified(false);
    return intact;
}

} // namespace Quarrion::EngineCore
