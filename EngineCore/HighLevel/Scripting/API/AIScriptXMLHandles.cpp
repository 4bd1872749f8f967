/*
 * Hands XML elements and attributes to Lua as numeric handles backed by heap records. The push
 * calls keep a record in one list shared by all AI stacks and put its address into the current
 * stack's handle table; the lookups go from handle back to record and check that the tree is still
 * the one it was made for. The forget calls have to run before a node or attribute is freed,
 * because ForgetSubtree climbs parent links through live nodes.
 */
#include "EngineCore/HighLevel/Scripting/API/AIScriptXMLHandles.h"

#include "EngineCore/HighLevel/Scripting/AIStack.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPIHelper.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"

extern "C" {
#include <lua.h>
}

#include <algorithm>

namespace Quarrion::EngineCore
{

namespace
{
// Records kept before the next sweep of those no handle holds any more.
size_t sXMLRecordPruneThreshold = 64;

bool IsInXMLSubtree(const XMLNode* node, const XMLNode* top)
{
    for (; node; node = node->Parent())
        if (node == top)
            return true;
    return false;
}
} // namespace

std::vector<std::unique_ptr<AIScriptXMLHandles::Record>>& AIScriptXMLHandles::Records()
{
    static std::vector<std::unique_ptr<Record>> sRecords;
    return sRecords;
}

size_t AIScriptXMLHandles::GetRecordCount()
{
    return Records().size();
}

int AIScriptXMLHandles::PushElement(lua_State* L, XMLObject* object, XMLNode* node)
{
    return PushRecord(L, AIStack::kHandleKindXMLElement, object, node, nullptr);
}

int AIScriptXMLHandles::PushAttribute(lua_State* L, XMLObject* object, XMLNode* owner, XMLAttr* attr)
{
    // The owner element goes into pNode, so that ForgetSubtree on any ancestor reaches attribute
    // records too.
    return attr ? PushRecord(L, AIStack::kHandleKindXMLAttribute, object, owner, attr) : AIScriptAPIHelper::PushNil(L);
}

int AIScriptXMLHandles::PushRecord(lua_State* L, uint32_t kind, XMLObject* object, XMLNode* node, XMLAttr* attr)
{
    AIStack* stack = AIScriptAPIHelper::GetCurrentAIStack();
    if (!stack || !object || !node)
        return AIScriptAPIHelper::PushNil(L);
    std::vector<std::unique_ptr<Record>>& records = Records();
    if (records.size() >= sXMLRecordPruneThreshold)
    {
        Prune(stack);
        // After a sweep the limit is twice the survivors, at least 64: 50 kept gives 100, 10 kept
        // gives 64. Sweeps thus stay rare when many handles are alive.
        sXMLRecordPruneThreshold = std::max<size_t>(64, records.size() * 2);
    }
    auto record = std::make_unique<Record>(
        Record{object, object->GetDocument()->GetTreeStamp(), node, attr, false, stack, AIStack::kInvalidHandle});
    // The table gets the address of the heap record, which does not change when the vector grows
    // or Prune shifts its entries.
    uint32_t id = stack->CreateTemporaryHandle(kind, record.get());
    if (id == AIStack::kInvalidHandle)
        return AIScriptAPIHelper::PushNil(L);
    record->iHandle = id;
    records.push_back(std::move(record));
    lua_pushlightuserdata(L, reinterpret_cast<void*>(static_cast<uintptr_t>(id)));
    return 1;
}

const AIScriptXMLHandles::Record* AIScriptXMLHandles::GetRecord(lua_State* L, int index, uint32_t kind)
{
    // The handle table holds the record's address only while the record is kept.
    auto* record = static_cast<const Record*>(AIScriptAPIHelper::GetHandle(L, index, kind));
    if (!record || record->bDead || record->pObject->GetDocument()->GetTreeStamp() != record->iTreeStamp)
        return nullptr;
    return record;
}

const AIScriptXMLHandles::Record* AIScriptXMLHandles::GetElement(lua_State* L, int index)
{
    return GetRecord(L, index, AIStack::kHandleKindXMLElement);
}

const AIScriptXMLHandles::Record* AIScriptXMLHandles::GetAttribute(lua_State* L, int index)
{
    return GetRecord(L, index, AIStack::kHandleKindXMLAttribute);
}

void AIScriptXMLHandles::ForgetSubtree(const XMLObject* object, const XMLNode* node)
{
    const uint64_t stamp = object->GetDocument()->GetTreeStamp();
    for (const std::unique_ptr<Record>& record : Records())
    {
        // Only records of the live tree are walked: their nodes are all still there.
        if (record->pObject != object || record->bDead || record->iTreeStamp != stamp)
            continue;
        if (IsInXMLSubtree(record->pNode, node))
            record->bDead = true;
    }
}

void AIScriptXMLHandles::ForgetAttribute(const XMLObject* object, const XMLAttr* attr)
{
    // Only addresses are compared here, so stale records can be visited without a stamp check.
    // attr must not be null: element records hold a null pAttr and would all match.
    for (const std::unique_ptr<Record>& record : Records())
        if (record->pObject == object && record->pAttr == attr)
            record->bDead = true;
}

void AIScriptXMLHandles::Prune(AIStack* stack)
{
    std::vector<std::unique_ptr<Record>>& records = Records();
    auto unused = [stack](const std::unique_ptr<Record>& record) {
        // Another stack's ids mean nothing in this stack's table, so its records stay until that
        // stack sweeps.
        if (record->pStack != stack)
            return false;
        // Finding the id is not enough: the pointer comparison also frees a record whose id now
        // stands for something else.
        const AIStack::Handle* handle = stack->GetHandle(record->iHandle);
        return !handle || handle->pPointer != record.get();
    };
    records.erase(std::remove_if(records.begin(), records.end(), unused), records.end());
}

} // namespace Quarrion::EngineCore
