#pragma once

// The descriptions of one table of a HUD template as a file lists them, put into their
// sorted table at once when the section is read: inserting each at its sorted place as
// it comes would move the table's tail once per record.
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace Quarrion::EngineCore
{

template <typename T>
class HUDTemplateDescList
{
public:
    HUDTemplateDescList() = default;
    HUDTemplateDescList(const HUDTemplateDescList&) = delete;
    HUDTemplateDescList& operator=(const HUDTemplateDescList&) = delete;
    ~HUDTemplateDescList()
    {
        for (Entry& entry : aEntries)
            Memory::Free(entry.pDesc, true);
    }

    // A new description listed under name; null when no memory is left.
    T* Add(const String& name)
    {
        T* desc = nullptr;
        if (!Memory::Alloc(desc, true, __FILE__, __LINE__, kMemoryCategoryDefault))
            return nullptr;
        aEntries.push_back({name, desc});
        return desc;
    }

    // Puts every listed description into the table, in the table's key order (a
    // stable sort: of two records under one name the first read comes first). An empty
    // name, a name the table already holds, or one it cannot take, frees its
    // description, as inserting record by record would have refused it. False when a
    // description was refused for want of memory.
    bool MoveInto(StringHashTable<T*>& table)
    {
        std::vector<uint32_t> order(aEntries.size());
        for (uint32_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::stable_sort(order.begin(), order.end(), [this](uint32_t a, uint32_t b) {
            return HashTableKeyOrder(aEntries[a].sName, aEntries[b].sName) < 0;
        });
        bool placed = true;
        for (uint32_t index : order)
        {
            Entry& entry = aEntries[index];
            uint32_t at = 0;
            const bool fresh = !entry.sName.IsEmpty() && table.SearchInsertionIndex(entry.sName, at);
            if (!fresh)
                Memory::Free(entry.pDesc, true);
            else if (!table.Add(entry.sName, entry.pDesc))
            {
                placed = false;
                Memory::Free(entry.pDesc, true);
            }
            entry.pDesc = nullptr;
        }
        aEntries.clear();
        return placed;
    }

private:
    struct Entry
    {
        String sName;
        T* pDesc;
    };
    std::vector<Entry> aEntries;
};

} // namespace Quarrion::EngineCore
