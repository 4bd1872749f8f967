#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"

#include <cstdint>
#include <type_traits>

namespace Quarrion::EngineCore
{

class File;

// The entry types of an edition file: accessor name, type code, value type. The
// typed accessors of EditionData and of its entries are generated from this one list,
// so a name and its code cannot drift apart.
#define QUARRION_EDITION_DATA_ENTRY_TYPES(X) \
    X(String, 1, String)                     \
    X(UInt8, 2, uint8_t)                     \
    X(UInt16, 3, uint16_t)                   \
    X(UInt32, 4, uint32_t)                   \
    X(Int8, 5, int8_t)                       \
    X(Int16, 6, int16_t)                     \
    X(Int32, 7, int32_t)                     \
    X(Float32, 8, float)                     \
    X(ArrayOfString, 16, Array<String>)      \
    X(ArrayOfUInt8, 17, Array<uint8_t>)      \
    X(ArrayOfUInt16, 18, Array<uint16_t>)    \
    X(ArrayOfUInt32, 19, Array<uint32_t>)    \
    X(ArrayOfInt8, 20, Array<int8_t>)        \
    X(ArrayOfInt16, 21, Array<int16_t>)      \
    X(ArrayOfInt32, 22, Array<int32_t>)      \
    X(ArrayOfFloat32, 23, Array<float>)

// A resource's editor notes: named, typed values kept in an edition file (".edf")
// beside the resource. Every resource has one when the kernel runs in editor mode.
//
// File: the header tag ("TwP", "TwI" or "TwX" by the header kind) and a version byte,
// a u32 entry count, then one file section per entry in the table's order (shorter
// names first): the name, a u8 type code and the value.
//
// A value is read only through an accessor of its own kind: a number may be read in
// another width (the stored bits in that width), but a String or Array accessor on an
// entry of another type, or a number accessor on a String or Array entry, gives an
// empty value (false from the EditionData getters), never a number taken as storage.
class EditionData
{
public:
    enum Flags : uint32_t
    {
        kFlagModified = 0x1,
    };

    enum EntryType : uint8_t
    {
        kEntryTypeNone = 0,
#define QUARRION_EDITION_DATA_ENUM(name, code, type) kEntryType##name = code,
        QUARRION_EDITION_DATA_ENTRY_TYPES(QUARRION_EDITION_DATA_ENUM)
#undef QUARRION_EDITION_DATA_ENUM
    };

    // A numeric value travels by value, a String or an Array by reference.
    template <typename T>
    using ValueParameter = std::conditional_t<std::is_arithmetic_v<T>, T, const T&>;

    // One named value: a type code and its value. A new entry has type 0 and no value.
    // Relocatable by bytes: a String or an Array is held through an owned pointer.
    class Entry
    {
    public:
        Entry() = default;
        Entry(const Entry& other) { *this = other; }
        Entry& operator=(const Entry& other);
        ~Entry() { ReleaseValue(); }

        uint8_t GetType() const { return iType; }
        // The same type changes nothing; another type releases the value, zeroes it and
        // stores the type.
        void SetType(uint8_t type);

#define QUARRION_EDITION_DATA_ENTRY_ACCESSORS(name, code, type) \
    ValueParameter<type> GetValueAs##name() const;              \
    void SetValueAs##name(ValueParameter<type> value);
        QUARRION_EDITION_DATA_ENTRY_TYPES(QUARRION_EDITION_DATA_ENTRY_ACCESSORS)
#undef QUARRION_EDITION_DATA_ENTRY_ACCESSORS

        // Whether a getter of this type code reads the entry's value: a number from a
        // number of any width, a String or an Array only from its own type.
        bool HoldsValueFor(uint8_t code) const;

        // The value in the file's form, by type (nothing for a type without value).
        void SaveValue(File& file) const;
        // Reads a value of type code (1 to 8, 16 to 23) and stores it with its type.
        // False, with the entry unchanged, when the value does not fit the bytes left in
        // the open section (an array count is checked before anything is reserved).
        bool LoadValue(File& file, uint8_t code);

    private:
        template <typename T>
        ValueParameter<T> GetValue(uint8_t code) const;
        template <typename T>
        void SetValue(uint8_t code, ValueParameter<T> value);
        template <typename T>
        bool LoadValueAs(File& file, uint8_t code);
        void ReleaseValue();

        uint8_t iType = kEntryTypeNone;
        union
        {
            uint64_t iBits;
            void* pObject;
        } uValue{};
    };

    // No entries, flags 0, the kernel's current resource header kind.
    EditionData();
    virtual ~EditionData();
    EditionData(const EditionData&) = delete;
    EditionData& operator=(const EditionData&) = delete;

    // File helpers. OpenForSave: false with a warning for an empty path, else the file
    // opened for saving (nothing reaches the disk before it is closed).
    static bool OpenForSave(const String& path, File& file, bool binary);
    // OpenForSave in binary mode, then the header tag of this store's kind and version.
    bool OpenForSaveAndSaveHeader(const String& path, File& file, uint8_t version) const;
    // False with a warning for an empty path; true only when the file opened and holds
    // at least one byte (an empty one is closed again).
    static bool OpenForLoad(const String& path, File& file, bool binary, const char* unused);
    // OpenForLoad in binary mode, then the header: the tag must be one of the three
    // (it sets the header kind); the version byte goes to version.
    bool OpenForLoadAndCheckHeader(const String& path, File& file, uint8_t& version, uint8_t unused);

    // Writes the store to path. False when the file cannot be written, the modified bit
    // then kept; true with it cleared.
    bool Save(const String& path);
    // Empties the store, then reads path. False for a missing, empty or foreign file
    // (the store stays empty) and for a damaged one: the read stops at the first entry
    // that cannot be read, keeping the entries read before it.
    bool Load(const String& path);

    // The entry count and the entries' sections, at the cursor of a file opened with
    // OpenForSaveAndSaveHeader.
    void SaveEntries(File& file) const;

    // Adds an empty entry; false when the name exists.
    bool AddEntry(const String& name);
    // Removes the entry when present; marks the store modified in every case.
    void RemoveEntry(const String& name);
    // Removes every entry; marks the store modified only when there were some.
    void RemoveAllEntries();
    void SetModified(bool modified)
    {
        iFlags = modified ? (iFlags | kFlagModified) : (iFlags & ~uint32_t(kFlagModified));
    }
    bool IsModified() const { return (iFlags & kFlagModified) != 0; }
    uint32_t GetEntryCount() const { return hEntries.GetCount(); }
    uint8_t GetHeaderKind() const { return iHeaderKind; }
    void SetHeaderKind(uint8_t kind) { iHeaderKind = kind; }
    // The entry of a name, or null.
    const Entry* GetEntry(const String& name) const { return hEntries.Get(name); }
    // The name of entry i in the table's order (i below the count).
    const String& GetEntryNameAt(uint32_t i) const { return *hEntries.GetKeyAt(i); }

    // False for an unknown name or a value of another kind (see above); an Array
    // getter empties out, then appends every element. A setter is false for an unknown
    // name (entries are made with AddEntry), else it sets the entry's type and value and
    // marks the store modified.
#define QUARRION_EDITION_DATA_ACCESSORS(name, code, type)                     \
    bool GetEntryValueAs##name(const String& entryName, type& out) const;    \
    bool SetEntryValueAs##name(const String& entryName, ValueParameter<type> value);
    QUARRION_EDITION_DATA_ENTRY_TYPES(QUARRION_EDITION_DATA_ACCESSORS)
#undef QUARRION_EDITION_DATA_ACCESSORS

private:
    uint32_t iFlags = 0;
    uint8_t iHeaderKind = 0;
    StringHashTable<Entry> hEntries;
};

} // namespace Quarrion::EngineCore
