#pragma once

#include <cstdint>
#include <memory>
#include <vector>

struct lua_State;

namespace Quarrion::EngineCore
{

class AIStack;
class XMLAttr;
class XMLNode;
class XMLObject;

// The element and attribute handles of the xml package. A handle does not point at its
// node but at a small record of this class's: the document it was made in, the tree
// stamp of that document at the time, the node and, for an attribute, the attribute.
// A record is dead once its node or attribute (or an ancestor) was removed through the
// package, and stale once the document's tree was replaced as a whole (its stamp
// changed); the lookups answer null for both, so a script's old handle never reaches a
// freed node, while handles of what stays in the tree keep working.
//
// Records live as long as the handle table holds their handle: records whose handle
// the table no longer holds (it is emptied at every call into an AI instance) are
// freed as new ones are made. Main thread only, as every package function.
class AIScriptXMLHandles
{
public:
    struct Record
    {
        XMLObject* pObject;
        uint64_t iTreeStamp;
        XMLNode* pNode;
        XMLAttr* pAttr;
        bool bDead;
        AIStack* pStack;
        uint32_t iHandle;
    };

    // Push a new handle on the node (attribute) of the object's tree; nil for null.
    static int PushElement(lua_State* L, XMLObject* object, XMLNode* node);
    static int PushAttribute(lua_State* L, XMLObject* object, XMLNode* owner, XMLAttr* attr);
    // The record of the element (attribute) handle at index; null when the handle is
    // unknown, dead or stale.
    static const Record* GetElement(lua_State* L, int index);
    static const Record* GetAttribute(lua_State* L, int index);

    // To call before the package removes node (attr) from object's tree: the records
    // of node and of everything below it (of attr) die.
    static void ForgetSubtree(const XMLObject* object, const XMLNode* node);
    static void ForgetAttribute(const XMLObject* object, const XMLAttr* attr);

    // Records kept now, for tests.
    static size_t GetRecordCount();

private:
    static int PushRecord(lua_State* L, uint32_t kind, XMLObject* object, XMLNode* node, XMLAttr* attr);
    static const Record* GetRecord(lua_State* L, int index, uint32_t kind);
    // Frees the records of the current stack whose handle the table no longer holds.
    static void Prune(AIStack* stack);

    static std::vector<std::unique_ptr<Record>>& Records();
};

} // namespace Quarrion::EngineCore
