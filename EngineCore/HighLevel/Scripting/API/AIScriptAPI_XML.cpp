/*
 * Gives Lua scripts their functions on XML documents: walking and editing the tree, converting it
 * to and from text, and sending or receiving it through the kernel's cache files. A script starts
 * from a document handle, gets the root element and reaches other elements and attributes from
 * there. Each element or attribute handle leads to a record that names its document and node, and
 * removals drop these records before the node or attribute goes. Transfers only start in send and
 * receive; the script then polls the status functions, and the received text is parsed during such
 * a poll.
 */
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_XML.h"

#include "EngineCore/HighLevel/Scripting/API/AIScriptAPIHelper.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptXMLHandles.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Log.h"

extern "C" {
#include <lua.h>
}

#include <cstdint>

namespace Quarrion::EngineCore
{

namespace
{
using Helper = AIScriptAPIHelper;
using Handles = AIScriptXMLHandles;

// Where transfers of XML values report their parse failures.
constexpr int kLogCategoryXMLTransfer = 102;
// The root element that a reset or unreadable document is given.
constexpr char kXMLDefaultRootName[] = "xml";

// Null when argument index yields no document; the callers test for it.
XMLObject* ReadXMLObject(lua_State* L, int index)
{
    return static_cast<XMLObject*>(Helper::GetHandle(L, index, AIStack::kHandleKindXML));
}

// Hides the record from callers that need only the node, and turns a missing record into null.
// Functions that also need the document or must drop handles take the record itself.
XMLNode* ReadXMLElement(lua_State* L, int index)
{
    const Handles::Record* record = Handles::GetElement(L, index);
    return record ? record->pNode : nullptr;
}

XMLAttr* ReadXMLAttribute(lua_State* L, int index)
{
    const Handles::Record* record = Handles::GetAttribute(L, index);
    return record ? record->pAttr : nullptr;
}

// A new handle on node, in the document of the element handle at index.
int PushXMLRelative(lua_State* L, int index, XMLNode* node)
{
    // The new handle takes its document from the handle the script started from, so both belong to
    // the same tree. A null node becomes nil, which lets the walking functions pass on the result
    // of a search untested.
    const Handles::Record* record = Handles::GetElement(L, index);
    return node && record ? Handles::PushElement(L, record->pObject, node) : Helper::PushNil(L);
}

// The cache file of the object's transfers: named by the object's serial, so that it
// stays the same for the object's life and no other object ever shares it.
String GetXMLCacheFileName(const XMLObject* object)
{
    String name;
    // The serial is written in hexadecimal, so 255 gives "temp/ff.xml". The cast makes the
    // argument match the %llx format. Sending and receiving use the same name, so both transfers
    // of one object work on one file.
    name.Format("temp/%llx.xml", static_cast<unsigned long long>(object->GetSerial()));
    return name;
}

// Called when the document has just been emptied or is found empty, so that getRootElement still
// has an element to give. The root gets no text value.
void GiveXMLDefaultRoot(XMLObject* object)
{
    object->GetDocument()->AppendChild(kXMLDefaultRootName, nullptr);
}

int AIScriptAPI_XML_getRootElement(lua_State* L)
{
    XMLObject* object = ReadXMLObject(L, 1);
    if (!object)
        return Helper::PushNil(L);
    return Handles::PushElement(L, object, object->GetDocument()->RootElement());
}

int AIScriptAPI_XML_getElementName(lua_State* L)
{
    XMLNode* node = ReadXMLElement(L, 1);
    // Nil means that there is no element.
    return node ? Helper::PushString(L, node->name.GetBuffer()) : Helper::PushNil(L);
}

int AIScriptAPI_XML_setElementName(lua_State* L)
{
    // The name is changed on the node itself, so the node keeps its place in the tree and handles
    // on it still lead to it.
    if (XMLNode* node = ReadXMLElement(L, 1))
        node->name = Helper::ReadString(L, 2);
    return 0;
}

int AIScriptAPI_XML_getElementValue(lua_State* L)
{
    XMLNode* node = ReadXMLElement(L, 1);
    return node ? Helper::PushString(L, node->value.GetBuffer()) : Helper::PushNil(L);
}

// Setting a non-empty value also makes appendElementChild refuse new children until the value is
// empty again.
int AIScriptAPI_XML_setElementValue(lua_State* L)
{
    if (XMLNode* node = ReadXMLElement(L, 1))
        node->value = Helper::ReadString(L, 2);
    return 0;
}

// Answers 0 for a bad handle too, so a script's loop over the children simply does not run.
int AIScriptAPI_XML_getElementChildCount(lua_State* L)
{
    XMLNode* node = ReadXMLElement(L, 1);
    return Helper::PushUnsigned(L, node ? node->GetChildCount() : 0);
}

int AIScriptAPI_XML_getElementChildAt(lua_State* L)
{
    XMLNode* node = ReadXMLElement(L, 1);
    // Positions count from 0, as insertElementChildAt shows by treating 0 as the first child. If
    // GetChild finds none, the script gets nil.
    return PushXMLRelative(L, 1, node ? node->GetChild(Helper::ReadUnsigned(L, 2)) : nullptr);
}

int AIScriptAPI_XML_getElementAttributeCount(lua_State* L)
{
    XMLNode* node = ReadXMLElement(L, 1);
    return Helper::PushUnsigned(L, node ? node->GetAttrCount() : 0);
}

int AIScriptAPI_XML_getElementAttributeAt(lua_State* L)
{
    // Takes the whole record, because an attribute handle needs the document and the owning
    // element as well as the attribute.
    const Handles::Record* record = Handles::GetElement(L, 1);
    if (!record)
        return Helper::PushNil(L);
    XMLAttr* attr = record->pNode->GetAttr(Helper::ReadUnsigned(L, 2));
    return Handles::PushAttribute(L, record->pObject, record->pNode, attr);
}

int AIScriptAPI_XML_getElementAttributeWithName(lua_State* L)
{
    const Handles::Record* record = Handles::GetElement(L, 1);
    if (!record)
        return Helper::PushNil(L);
    XMLAttr* attr = record->pNode->GetAttr(Helper::ReadString(L, 2));
    return Handles::PushAttribute(L, record->pObject, record->pNode, attr);
}

int AIScriptAPI_XML_getElementParent(lua_State* L)
{
    XMLNode* node = ReadXMLElement(L, 1);
    XMLNode* parent = node ? node->Parent() : nullptr;
    // The root element's parent is the document, which is no element.
    return PushXMLRelative(L, 1, parent && parent->GetType() == XMLNode::kElement ? parent : nullptr);
}

int AIScriptAPI_XML_getElementFirstChild(lua_State* L)
{
    XMLNode* node = ReadXMLElement(L, 1);
    return PushXMLRelative(L, 1, node ? node->FirstChild() : nullptr);
}

int AIScriptAPI_XML_getElementNextSibling(lua_State* L)
{
    XMLNode* node = ReadXMLElement(L, 1);
    // The null stands where getElementNextSiblingWithName passes a name, so the next element is
    // taken whatever it is called.
    return PushXMLRelative(L, 1, node ? node->NextSiblingElement(nullptr) : nullptr);
}

int AIScriptAPI_XML_getElementFirstChildWithName(lua_State* L)
{
    XMLNode* node = ReadXMLElement(L, 1);
    return PushXMLRelative(L, 1, node ? node->FirstChildElement(Helper::ReadString(L, 2)) : nullptr);
}

// Together with getElementFirstChildWithName this lets a script visit the children of one name:
// get the first, then ask for the next until nil comes back.
int AIScriptAPI_XML_getElementNextSiblingWithName(lua_State* L)
{
    XMLNode* node = ReadXMLElement(L, 1);
    return PushXMLRelative(L, 1, node ? node->NextSiblingElement(Helper::ReadString(L, 2)) : nullptr);
}

int AIScriptAPI_XML_appendElementChild(lua_State* L)
{
    XMLNode* node = ReadXMLElement(L, 1);
    // A node holding a text value takes no children.
    if (!node || !node->value.IsEmpty())
        return Helper::PushNil(L);
    // A missing value argument is passed on as null, not as an empty string. The result is a
    // handle on the new child, so a script can go on building below it.
    return PushXMLRelative(L, 1, node->AppendChild(Helper::ReadString(L, 2), Helper::ReadStringOrNull(L, 3)));
}

// With index 0 the new element goes before child 0; with n of 1 or more after child n,
// becoming child n + 1. Nothing is inserted where there is no child n.
int AIScriptAPI_XML_insertElementChildAt(lua_State* L)
{
    XMLNode* node = ReadXMLElement(L, 1);
    const uint32_t index = Helper::ReadUnsigned(L, 2);
    // The child at index is the anchor for the insertion. With children A, B and C, index 0 gives
    // X, A, B, C and index 1 gives A, B, X, C, while index 3 gives nil. An element without
    // children has no anchor, so its first child must come from appendElementChild.
    XMLNode* reference = node ? node->GetChild(index) : nullptr;
    if (!reference)
        return Helper::PushNil(L);
    // Created only once the anchor is known, so the early return above leaves nothing to free.
    XMLNode* child = XMLNode::CreateNode(Helper::ReadString(L, 3), Helper::ReadStringOrNull(L, 4));
    if (!child)
        return Helper::PushNil(L);
    XMLNode* inserted =
        index == 0 ? node->InsertBeforeChild(reference, child) : node->InsertAfterChild(reference, child);
    // Until the insertion succeeds the new node belongs to no tree, so it has to be destroyed here
    // or it would leak. After success it belongs to the tree and must not be destroyed here.
    if (!inserted)
    {
        XMLNode::DestroyNode(child);
        return Helper::PushNil(L);
    }
    return PushXMLRelative(L, 1, inserted);
}

int AIScriptAPI_XML_removeElementChildAt(lua_State* L)
{
    const Handles::Record* record = Handles::GetElement(L, 1);
    if (!record)
        return 0;
    const uint32_t index = Helper::ReadUnsigned(L, 2);
    if (XMLNode* child = record->pNode->GetChild(index))
    {
        // The handles into the child's subtree are dropped first, while its nodes can still be
        // walked. In the other order they would be looked for through a removed node, and scripts
        // could keep handles on it.
        Handles::ForgetSubtree(record->pObject, child);
        record->pNode->RemoveChildAt(index);
    }
    return 0;
}

int AIScriptAPI_XML_removeElementChild(lua_State* L)
{
    const Handles::Record* record = Handles::GetElement(L, 1);
    XMLNode* child = ReadXMLElement(L, 2);
    // Only a direct child is removed. A grandchild, or an element of another parent, fails the
    // parent test and the call does nothing.
    if (!record || !child || child->Parent() != record->pNode)
        return 0;
    // Same order as in removeElementChildAt: handles first, then the node.
    Handles::ForgetSubtree(record->pObject, child);
    record->pNode->RemoveChild(child);
    return 0;
}

int AIScriptAPI_XML_appendElementAttribute(lua_State* L)
{
    const Handles::Record* record = Handles::GetElement(L, 1);
    if (!record)
        return Helper::PushNil(L);
    // No search is made here for an attribute that already has this name.
    XMLAttr* attr = record->pNode->AppendAttr(Helper::ReadString(L, 2), Helper::ReadString(L, 3));
    return Handles::PushAttribute(L, record->pObject, record->pNode, attr);
}

int AIScriptAPI_XML_removeElementAttributeAt(lua_State* L)
{
    const Handles::Record* record = Handles::GetElement(L, 1);
    if (!record)
        return 0;
    const uint32_t index = Helper::ReadUnsigned(L, 2);
    if (XMLAttr* attr = record->pNode->GetAttr(index))
    {
        // The handle on the attribute is dropped while the pointer is still good, then the
        // attribute is removed. An index without an attribute changes nothing.
        Handles::ForgetAttribute(record->pObject, attr);
        record->pNode->RemoveAttrAt(index);
    }
    return 0;
}

int AIScriptAPI_XML_removeElementAttribute(lua_State* L)
{
    const Handles::Record* element = Handles::GetElement(L, 1);
    const Handles::Record* attribute = Handles::GetAttribute(L, 2);
    // The attribute's record names its owning element, which must be the very element in argument
    // 1; an attribute of another element is left alone.
    if (!element || !attribute || attribute->pNode != element->pNode)
        return 0;
    // The pointer is copied out of the record first, because the next call drops the handle that
    // the record belongs to.
    XMLAttr* attr = attribute->pAttr;
    Handles::ForgetAttribute(element->pObject, attr);
    element->pNode->RemoveAttr(attr);
    return 0;
}

int AIScriptAPI_XML_getAttributeName(lua_State* L)
{
    XMLAttr* attr = ReadXMLAttribute(L, 1);
    return attr ? Helper::PushString(L, attr->name.GetBuffer()) : Helper::PushNil(L);
}

int AIScriptAPI_XML_setAttributeName(lua_State* L)
{
    if (XMLAttr* attr = ReadXMLAttribute(L, 1))
        attr->name = Helper::ReadString(L, 2);
    return 0;
}

// Nil means that there is no attribute, as with getAttributeName.
int AIScriptAPI_XML_getAttributeValue(lua_State* L)
{
    XMLAttr* attr = ReadXMLAttribute(L, 1);
    return attr ? Helper::PushString(L, attr->value.GetBuffer()) : Helper::PushNil(L);
}

int AIScriptAPI_XML_setAttributeValue(lua_State* L)
{
    if (XMLAttr* attr = ReadXMLAttribute(L, 1))
        attr->value = Helper::ReadString(L, 2);
    return 0;
}

int AIScriptAPI_XML_empty(lua_State* L)
{
    if (XMLObject* object = ReadXMLObject(L, 1))
    {
        // The order matters: a root added before Empty would be removed with the rest.
        object->Empty();
        GiveXMLDefaultRoot(object);
    }
    return 0;
}

// Takes an element handle, not a document handle; for the text of the whole tree a script passes
// the root element. A bad handle gives the empty string instead of nil.
int AIScriptAPI_XML_toString(lua_State* L)
{
    XMLNode* node = ReadXMLElement(L, 1);
    if (!node)
        return Helper::PushString(L, "");
    // The local String keeps the text alive until PushString has run.
    String text = node->GetXML(&optDefault);
    return Helper::PushString(L, text.GetBuffer());
}

int AIScriptAPI_XML_createFromString(lua_State* L)
{
    XMLObject* object = ReadXMLObject(L, 1);
    if (!object)
        return Helper::PushBoolean(L, false);
    // An empty text leaves the tree as it was, and answers false.
    bool parsed = object->CreateFromString(Helper::ReadString(L, 2));
    // Tested whether or not the parse succeeded, because a failed one can leave no tree behind.
    // The default root does not alter the answer: the script still gets false, but has a document
    // it can use.
    if (object->IsEmpty())
        GiveXMLDefaultRoot(object);
    return Helper::PushBoolean(L, parsed);
}

// Writes the document to its cache file and asks the kernel to upload that file. True means that
// these steps were accepted, not that the upload is over; getSendStatus tells how far it is.
int AIScriptAPI_XML_send(lua_State* L)
{
    XMLObject* object = ReadXMLObject(L, 1);
    if (!object)
        return Helper::PushBoolean(L, false);
    Kernel* kernel = Kernel::GetInstance();
    const String name = GetXMLCacheFileName(object);
    Buffer text;
    // The steps depend on each other and stop at the first failure: nothing is written if the dump
    // fails, and nothing is sent if the file cannot be created.
    bool sent = object->DumpToBuffer(text) && kernel->CreateCacheFile(name, text) &&
                kernel->SendCacheFile(name, String(Helper::ReadString(L, 2)));
    return Helper::PushBoolean(L, sent);
}

// Only starts the transfer. The document keeps its present content until getReceiveStatus finds
// the file complete and parses it.
int AIScriptAPI_XML_receive(lua_State* L)
{
    XMLObject* object = ReadXMLObject(L, 1);
    if (!object)
        return Helper::PushBoolean(L, false);
    Kernel* kernel = Kernel::GetInstance();
    const String name = GetXMLCacheFileName(object);
    // The file is first created with no content, and the download is requested only if that works.
    if (!kernel->CreateCacheFile(name, Buffer()))
        return Helper::PushBoolean(L, false);
    // A non-empty header is sent as the body of a POST; the host uses a GET otherwise.
    kernel->AddCacheFile(name, String(Helper::ReadString(L, 2)), String(Helper::ReadString(L, 3)), false);
    return Helper::PushBoolean(L, true);
}

// Answers -1 when there is no document; otherwise the kernel's value is passed on unchanged.
int AIScriptAPI_XML_getSendStatus(lua_State* L)
{
    XMLObject* object = ReadXMLObject(L, 1);
    if (!object)
        return Helper::PushNumber(L, -1.0f);
    return Helper::PushNumber(L, Kernel::GetInstance()->GetCacheFileSendStatus(GetXMLCacheFileName(object)));
}

// Every call that finds the file complete parses it again, over whatever the script
// made of the document since.
int AIScriptAPI_XML_getReceiveStatus(lua_State* L)
{
    XMLObject* object = ReadXMLObject(L, 1);
    if (!object)
        return Helper::PushNumber(L, -1.0f);
    const String name = GetXMLCacheFileName(object);
    const float status = Kernel::GetInstance()->GetCacheFileStatus(name);
    // Exactly 1 means complete. Every other value goes to the script as it is, and the document is
    // not touched.
    if (status != 1.0f)
        return Helper::PushNumber(L, status);
    if (object->CreateFromFile(name.GetBuffer()))
        return Helper::PushNumber(L, 1.0f);
    // The parse details are read only after CreateFromFile has failed, so they describe this
    // attempt.
    const ParseInfo& info = object->GetDocument()->parseInfo;
    if (info.hasError)
        Log::WarningF(kLogCategoryXMLTransfer, "Parse XML failed : %s", info.errorText.GetBuffer());
    else
        Log::Warning(kLogCategoryXMLTransfer, "Parse XML failed : unknown error");
    // The value -3 tells a file that arrived but could not be parsed from the -1 for a missing
    // document. As each poll parses again, a script that goes on polling an unreadable file gets
    // the warning logged each time.
    return Helper::PushNumber(L, -3.0f);
}
} // namespace

AIScriptAPI_XML oAIScriptAPI_XML;

// Each table ends with a row of zeros.
const ScriptAPIPackage::FunctionDesc AIScriptAPI_XML::_aTheFunctions[] = {
    {"getRootElement", AIScriptAPI_XML_getRootElement, "hXMLElement", "hXML", "The document's root element", 0},
    {"getElementName", AIScriptAPI_XML_getElementName, "sName", "hXMLElement", "The element's name", 0},
    {"setElementName", AIScriptAPI_XML_setElementName, "", "hXMLElement, sName", "Renames the element", 0},
    {"getElementValue", AIScriptAPI_XML_getElementValue, "sValue", "hXMLElement", "The element's text value", 0},
    {"setElementValue", AIScriptAPI_XML_setElementValue, "", "hXMLElement, sValue", "Replaces the element's text value",
     0},
    {"getElementChildCount", AIScriptAPI_XML_getElementChildCount, "nCount", "hXMLElement",
     "The number of the element's children", 0},
    {"getElementChildAt", AIScriptAPI_XML_getElementChildAt, "hXMLElement", "hXMLElement, nChild",
     "A child of the element by position", 0},
    {"getElementAttributeCount", AIScriptAPI_XML_getElementAttributeCount, "nCount", "hXMLElement",
     "The number of the element's attributes", 0},
    {"getElementAttributeAt", AIScriptAPI_XML_getElementAttributeAt, "hXMLAttribute", "hXMLElement, nAttribute",
     "An attribute of the element by position", 0},
    {"getElementAttributeWithName", AIScriptAPI_XML_getElementAttributeWithName, "hXMLAttribute",
     "hXMLElement, sName", "The element's attribute of that name", 0},
    {"getElementParent", AIScriptAPI_XML_getElementParent, "hXMLElement", "hXMLElement", "The element's parent element",
     0},
    {"getElementFirstChild", AIScriptAPI_XML_getElementFirstChild, "hXMLElement", "hXMLElement",
     "The element's first child", 0},
    {"getElementNextSibling", AIScriptAPI_XML_getElementNextSibling, "hXMLElement", "hXMLElement",
     "The element that follows this one", 0},
    {"getElementFirstChildWithName", AIScriptAPI_XML_getElementFirstChildWithName, "hXMLElement",
     "hXMLElement, sName", "The element's first child of that name", 0},
    {"getElementNextSiblingWithName", AIScriptAPI_XML_getElementNextSiblingWithName, "hXMLElement",
     "hXMLElement, sName", "The next following element of that name", 0},
    {"appendElementChild", AIScriptAPI_XML_appendElementChild, "hXMLElement", "hXMLElement, sName, sValue",
     "Adds a last child to the element", 0},
    {"insertElementChildAt", AIScriptAPI_XML_insertElementChildAt, "hXMLElement",
     "hXMLElement, nIndex, sName, sValue", "Inserts a child into the element", 0},
    {"removeElementChildAt", AIScriptAPI_XML_removeElementChildAt, "", "hXMLElement, nIndex",
     "Removes a child of the element by position", 0},
    {"removeElementChild", AIScriptAPI_XML_removeElementChild, "", "hXMLElement, hChild",
     "Removes a child of the element", 0},
    {"appendElementAttribute", AIScriptAPI_XML_appendElementAttribute, "hXMLAttribute", "hXMLElement, sName, sValue",
     "Adds a last attribute to the element", 0},
    {"removeElementAttributeAt", AIScriptAPI_XML_removeElementAttributeAt, "", "hXMLElement, nIndex",
     "Removes an attribute of the element by position", 0},
    {"removeElementAttribute", AIScriptAPI_XML_removeElementAttribute, "", "hXMLElement, hAttribute",
     "Removes an attribute of the element", 0},
    {"getAttributeName", AIScriptAPI_XML_getAttributeName, "sName", "hXMLAttribute", "The attribute's name", 0},
    {"setAttributeName", AIScriptAPI_XML_setAttributeName, "", "hXMLAttribute, sName", "Renames the attribute", 0},
    {"getAttributeValue", AIScriptAPI_XML_getAttributeValue, "sValue", "hXMLAttribute", "The attribute's value", 0},
    {"setAttributeValue", AIScriptAPI_XML_setAttributeValue, "", "hXMLAttribute, sValue",
     "Replaces the attribute's value", 0},
    {"empty", AIScriptAPI_XML_empty, "", "hXML", "Resets the document to one empty root element", 0},
    {"toString", AIScriptAPI_XML_toString, "sValue", "hXMLElement", "The element and its children as XML text", 0},
    {"createFromString", AIScriptAPI_XML_createFromString, "bOK", "hXML, sValue",
     "Replaces the document by the parse of the text", 0},
    {"send", AIScriptAPI_XML_send, "bOK", "hXML, sURI", "Uploads the document to the address", 0},
    {"receive", AIScriptAPI_XML_receive, "bOK", "hXML, sURI, sOptionalHeader",
     "Starts downloading a document from the address", 0},
    {"getSendStatus", AIScriptAPI_XML_getSendStatus, "nStatus", "hXML", "How far the upload is", 0},
    {"getReceiveStatus", AIScriptAPI_XML_getReceiveStatus, "nStatus", "hXML",
     "How far the download is; once complete, the document is read from it", 0},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

// No constants are offered to scripts: the single row is the closing one, and GetConstantsCount
// answers 0.
const ScriptAPIPackage::ConstantDesc AIScriptAPI_XML::_aTheConstants[] = {
    {nullptr, 0, 0.0f, nullptr, 0},
};

// The closing row is not counted, so 34 rows give 33. It has to stay last, since the subtraction
// always drops one row from the end.
uint32_t AIScriptAPI_XML::GetFunctionsCount() const
{
    return sizeof(_aTheFunctions) / sizeof(_aTheFunctions[0]) - 1;
}

uint32_t AIScriptAPI_XML::GetConstantsCount() const
{
    return sizeof(_aTheConstants) / sizeof(_aTheConstants[0]) - 1;
}

} // namespace Quarrion::EngineCore
