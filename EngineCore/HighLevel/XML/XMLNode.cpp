/*
 * Builds, searches, edits, copies and destroys the nodes and attributes of an XML tree held in
 * memory. Teardown meets two kinds of memory: objects with a null pArena go back through
 * Memory::Free, while those cut from a shared block are only counted into one XMLArenaRelease that
 * is handed down the recursion. Edits of the child list note themselves first, then change the
 * list, then set parent and sibling indexes so that each index stays equal to the position. Copies
 * are built whole by CloneBranch before a pointer form of the inserting members links them in.
 */
#include "EngineCore/HighLevel/XML/XMLNode.h"

#include "EngineCore/HighLevel/XML/XMLArena.h"
#include "EngineCore/HighLevel/XML/XMLScanners.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Pool.h"

#include <cstdlib>
#include <new>

namespace Quarrion::EngineCore
{

void XMLNode::CloseAndFree()
{
    // One release serves the whole subtree, so pieces of the same block are gathered across all
    // levels of Close. Unlike the public Close, this path notes no edit.
    XMLArenaRelease release;
    Close(release, true);
}

XMLNode* XMLNode::CreateNode(const char* nodeName, const char* nodeValue)
{
    XMLNode* node = nullptr;
    // Alloc is told not to construct here, because the placement new below runs the constructor
    // that takes the name. CreateAttr passes true instead and assigns to its strings straight
    // away.
    if (!Memory::Alloc(node, false, __FILE__, __LINE__, kMemoryCategoryDefault))
        return nullptr;
    ::new (static_cast<void*>(node)) XMLNode(nodeName);
    if (nodeValue)
        node->value = nodeValue;
    return node;
}

XMLAttr* XMLNode::CreateAttr(const char* attrName, const char* attrValue)
{
    XMLAttr* attr = nullptr;
    if (!Memory::Alloc(attr, true, __FILE__, __LINE__, kMemoryCategoryDefault))
        return nullptr;
    attr->name = attrName;
    attr->value = attrValue;
    return attr;
}

void XMLNode::DestroyNode(XMLNode* node)
{
    XMLArenaRelease release;
    DestroyNode(node, release);
}

// The room for pieces of one block, to tell without reading a text's piece whether it
// belongs to that block.
struct XMLBlockRoom
{
    explicit XMLBlockRoom(const ArenaBlock* block)
        : pBlock(const_cast<ArenaBlock*>(block)), pBegin(block->GetRoomBegin()), pEnd(block->GetRoomEnd())
    {
    }
    ArenaBlock* pBlock;
    const void* pBegin;
    const void* pEnd;

    bool Holds(const void* piece) const
    {
        // The range is half open: with a room from 0x1000 to 0x2000, a piece at 0x1000 belongs to
        // the block and one at 0x2000 does not. Only addresses are compared, so the piece itself
        // is never read.
        return static_cast<const char*>(piece) >= static_cast<const char*>(pBegin) &&
               static_cast<const char*>(piece) < static_cast<const char*>(pEnd);
    }
};

namespace
{
// Counts the piece of text into release, or gives back a buffer of its own; text is left
// as it is, for its owner is dropped without being destroyed. A text cut from the room's
// block (the usual case: texts follow their node in the same block) is counted without
// reading its piece: the teardown reads each node once and writes to none.
inline void DropText(String& text, const XMLBlockRoom& room, XMLArenaRelease& release)
{
    if (const char* piece = text.GetArenaText())
        release.Add(room.Holds(piece) ? room.pBlock : XMLArena::BlockOfTagged(piece));
    else if (text.GetSize())
        text.Empty();
}

// The same for the run of a list.
template <typename T>
inline void DropList(XMLList<T>& list, const XMLBlockRoom& room, XMLArenaRelease& release)
{
    // A run inside the node's room is credited to that block directly; one that lies elsewhere has
    // its block looked up from the piece. Storage of the list's own must be released here, since
    // no destructor will run for the list.
    if (const void* piece = list.GetArenaRun())
        release.Add(room.Holds(piece) ? room.pBlock : XMLArena::BlockOfTagged(piece));
    else if (list.HasStorage())
        list.RemoveAll(true);
}
}

void XMLNode::DestroyNode(XMLNode* node, XMLArenaRelease& release)
{
    // Null leaves by this branch too, so DestroyParsed can rely on a node with a block. For an
    // allocator node, Memory::Free leads to the destructor, which closes the subtree with a
    // release of its own.
    if (!node || !node->pArena)
    {
        Memory::Free(node, true);
        return;
    }
    node->DestroyParsed(release);
}

void XMLNode::DestroyParsed(XMLArenaRelease& release)
{
    // Nodes and attributes from the reader own nothing but what is dropped here, so they
    // are not run through their destructors: their memory simply goes back with their
    // pieces, in runs.
    const XMLBlockRoom room(pArena);
    // A node from the reader may have gained allocator-made attributes and children through later
    // edits, so the kind of each one is tested on its own. Both loops must run before the lists
    // are dropped below, as they walk the lists' storage.
    for (XMLAttr* attr : attributes)
    {
        if (attr->pArena)
            DropParsedAttr(attr, room, release);
        else
            Memory::Free(attr, true);
    }
    for (XMLNode* child : children)
    {
        if (child->pArena)
            child->DestroyParsed(release);
        else
            Memory::Free(child, true);
    }
    DropList(attributes, room, release);
    DropList(children, room, release);
    DropText(name, room, release);
    DropText(value, room, release);
    // The node's own piece is counted last, after the final read of its fields.
    release.Add(room.pBlock);
}

void XMLNode::DropParsedAttr(XMLAttr* attr, const XMLBlockRoom& nodeRoom, XMLArenaRelease& release)
{
    // An attribute normally shares its node's block and can use the room already worked out. One
    // from another block gets its own room, so that texts lying beside it are still recognised
    // without a lookup.
    if (attr->pArena == nodeRoom.pBlock)
    {
        DropText(attr->name, nodeRoom, release);
        DropText(attr->value, nodeRoom, release);
    }
    else
    {
        const XMLBlockRoom room(attr->pArena);
        DropText(attr->name, room, release);
        DropText(attr->value, room, release);
    }
    release.Add(attr->pArena);
}

void XMLNode::DestroyAttr(XMLAttr* attr)
{
    XMLArenaRelease release;
    DestroyAttr(attr, release);
}

void XMLNode::DestroyAttr(XMLAttr* attr, XMLArenaRelease& release)
{
    if (!attr || !attr->pArena)
    {
        Memory::Free(attr, true);
        return;
    }
    // The room is made from the attribute's own block, so DropParsedAttr takes its first branch.
    DropParsedAttr(attr, XMLBlockRoom(attr->pArena), release);
}

void XMLNode::Close()
{
    NoteEdit();
    XMLArenaRelease release;
    Close(release, false);
}

void XMLNode::Close(XMLArenaRelease& release, bool freeStorage)
{
    // From here until the lists are emptied or forgotten below, their slots point at destroyed
    // objects, so nothing may read the lists in between.
    for (XMLAttr* attr : attributes)
        DestroyAttr(attr, release);
    for (XMLNode* child : children)
        DestroyNode(child, release);
    if (freeStorage)
    {
        release.Add(attributes.ForgetStorage());
        release.Add(children.ForgetStorage());
    }
    else
    {
        attributes.RemoveAll(false);
        children.RemoveAll(false);
    }
}

XMLNode* XMLNode::GetChild(unsigned index) const
{
    return index < children.GetCount() ? children[index] : nullptr;
}

XMLAttr* XMLNode::GetAttr(unsigned index) const
{
    return index < attributes.GetCount() ? attributes[index] : nullptr;
}

XMLNode* XMLNode::Find(const char* nodeName) const
{
    for (XMLNode* child : children)
    {
        // The child is tested before its subtree: with children a (holding c) and b, a search for
        // c tests a, then c, and never reaches b. The recursion goes as deep as the tree.
        if (child->name == nodeName)
            return child;
        if (XMLNode* found = child->Find(nodeName))
            return found;
    }
    return nullptr;
}

int XMLNode::Find(XMLNode* child) const
{
    // Compares pointers rather than trusting the sibling index of child, which may belong to
    // another parent. The result is therefore right for any pointer, null included, at the cost of
    // a linear scan.
    for (uint32_t i = 0; i < children.GetCount(); ++i)
        if (children[i] == child)
            return static_cast<int>(i);
    return -1;
}

int XMLNode::GetSubChildCount() const
{
    // Direct children are counted first, then each adds its own descendants: two children, one of
    // them with three leaves, give 2 + 3 + 0 = 5.
    int total = static_cast<int>(children.GetCount());
    for (XMLNode* child : children)
        total += child->GetSubChildCount();
    return total;
}

XMLNode* XMLNode::GetChild(const char* nodeName) const
{
    for (XMLNode* child : children)
        if (child->name == nodeName)
            return child;
    return nullptr;
}

int XMLNode::GetChildCount(const char* nodeName) const
{
    int found = 0;
    for (XMLNode* child : children)
        if (child->name == nodeName)
            ++found;
    return found;
}

XMLNode* XMLNode::FirstChildElement(const char* nodeName)
{
    if (!nodeName)
        return FirstChild();
    return GetChild(nodeName);
}

XMLNode* XMLNode::NextSiblingElement(const char* nodeName)
{
    if (!parent)
        return nullptr;
    const XMLList<XMLNode>& siblings = parent->children;
    // Starts from the stored sibling index instead of searching for this node, which is why every
    // edit of a child list has to renumber.
    for (uint32_t i = GetSiblingIndex() + 1; i < siblings.GetCount(); ++i)
        if (!nodeName || siblings[i]->name == nodeName)
            return siblings[i];
    return nullptr;
}

XMLAttr* XMLNode::GetAttr(const char* attrName) const
{
    for (XMLAttr* attr : attributes)
        if (attr->name == attrName)
            return attr;
    return nullptr;
}

const char* XMLNode::Attribute(const char* attrName) const
{
    if (!attrName)
        return value.GetBuffer();
    const XMLAttr* attr = GetAttr(attrName);
    return attr ? attr->value.GetBuffer() : nullptr;
}

const char* XMLNode::Attribute(const char* attrName, int* out) const
{
    const char* text = Attribute(attrName);
    // A missing attribute and a text without a leading number both give 0; only the returned
    // pointer tells them apart. Trailing characters are ignored, so "12px" gives 12.
    if (out)
        *out = text ? std::atoi(text) : 0;
    return text;
}

const char* XMLNode::Attribute(const char* attrName, float* out) const
{
    const char* text = Attribute(attrName);
    if (out)
        *out = text ? static_cast<float>(std::atof(text)) : 0.0f;
    return text;
}

Array<XMLAttr*> XMLNode::GetAttrs(const char* attrName) const
{
    Array<XMLAttr*> found;
    for (XMLAttr* attr : attributes)
        if (attr->name == attrName)
            found.Add(attr);
    return found;
}

Array<XMLNode*> XMLNode::GetChilds(const char* nodeName) const
{
    Array<XMLNode*> found;
    for (XMLNode* child : children)
        if (child->name == nodeName)
            found.Add(child);
    return found;
}

const char* XMLNode::GetChildValue(const char* nodeName) const
{
    const XMLNode* child = GetChild(nodeName);
    return child ? child->value.GetBuffer() : nullptr;
}

XMLAttr* XMLNode::GetChildAttr(const char* childName, const char* attrName) const
{
    // Only the first child with this name is looked at. If it lacks the attribute, the result is
    // null even when a later child of the same name has it.
    const XMLNode* child = GetChild(childName);
    return child ? child->GetAttr(attrName) : nullptr;
}

const char* XMLNode::GetChildAttrValue(const char* childName, const char* attrName) const
{
    const XMLAttr* attr = GetChildAttr(childName, attrName);
    return attr ? attr->value.GetBuffer() : nullptr;
}

String XMLNode::GetChildText(const char* nodeName, DisplayOptions* options) const
{
    const XMLNode* child = GetChild(nodeName);
    return child ? child->GetText(options) : String();
}

XMLAttr* XMLNode::AppendAttr(XMLAttr* attr)
{
    // The edit is noted before the checks, so a refused call marks the node as edited too. On
    // null, attr still belongs to the caller, which the text form below relies on when it destroys
    // it.
    NoteEdit();
    if (!attr || attributes.Add(attr) == XMLList<XMLAttr>::kInvalidIndex)
        return nullptr;
    return attr;
}

XMLAttr* XMLNode::AppendAttr(const char* attrName, const char* attrValue)
{
    XMLAttr* attr = CreateAttr(attrName, attrValue);
    if (attr && !AppendAttr(attr))
    {
        DestroyAttr(attr);
        return nullptr;
    }
    return attr;
}

void XMLNode::SetAttribute(const char* attrName, const char* attrValue)
{
    // A match is changed in place and its position kept; later attributes of the same name stay as
    // they are. Only the appending branch changes the list, and with it notes an edit.
    if (XMLAttr* attr = GetAttr(attrName))
        attr->value = attrValue;
    else
        AppendAttr(attrName, attrValue);
}

void XMLNode::SetAttribute(const char* attrName, int attrValue)
{
    String text(attrValue);
    SetAttribute(attrName, text.GetBuffer());
}

void XMLNode::SetAttribute(const char* attrName, float attrValue)
{
    String text(attrValue);
    SetAttribute(attrName, text.GetBuffer());
}

bool XMLNode::RemoveAttr(XMLAttr* attr)
{
    for (uint32_t i = 0; i < attributes.GetCount(); ++i)
        if (attributes[i] == attr)
            return RemoveAttrAt(i);
    return false;
}

bool XMLNode::RemoveAttrAt(unsigned index)
{
    NoteEdit();
    if (index < attributes.GetCount())
    {
        // The attribute is destroyed while its slot still holds the pointer; RemoveAt then closes
        // the gap. An index past the end does nothing but note the edit, and the result is still
        // true.
        DestroyAttr(attributes[index]);
        attributes.RemoveAt(index, 1);
    }
    return true;
}

XMLAttr* XMLNode::DetachAttr(XMLAttr* attr)
{
    NoteEdit();
    for (uint32_t i = 0; i < attributes.GetCount(); ++i)
        if (attributes[i] == attr)
        {
            // Only the link goes. A detached attribute from the reader keeps its block in pArena,
            // so a later DestroyAttr still returns it the right way.
            attributes.RemoveAt(i, 1);
            return attr;
        }
    return nullptr;
}

void XMLNode::Renumber(uint32_t first)
{
    // Only the low 24 bits are replaced, so the type survives: a comment with typeIndex 0x03000007
    // that moves to position 2 becomes 0x03000002.
    for (uint32_t i = first; i < children.GetCount(); ++i)
        children[i]->typeIndex = (children[i]->typeIndex & ~kIndexMask) | (i & kIndexMask);
}

XMLNode* XMLNode::AppendChild(XMLNode* node)
{
    NoteEdit();
    // Linking does not take node out of a former parent's list. A node that is still linked must
    // be detached first, or two lists would own it.
    if (!node || HasValue() || !LinkChild(node))
        return nullptr;
    return node;
}

XMLNode* XMLNode::AppendChild(const char* nodeName, const char* nodeValue)
{
    // Checked before anything is allocated; the pointer form repeats the check but would then
    // leave a node to destroy.
    if (HasValue())
        return nullptr;
    XMLNode* node = CreateNode(nodeName, nodeValue);
    if (node && !AppendChild(node))
    {
        DestroyNode(node);
        return nullptr;
    }
    return node;
}

XMLNode* XMLNode::InsertAfterChild(XMLNode* ref, XMLNode* node)
{
    NoteEdit();
    if (HasValue())
        return nullptr;
    if (!ref)
        return AppendChild(node);
    if (!node)
        return nullptr;
    // Find gives -1 for a stranger, which makes the position 0; a ref at position 2 gives 3.
    // Renumbering from there covers the new node and all those it pushed back.
    uint32_t position = static_cast<uint32_t>(Find(ref) + 1);
    if (!children.InsertAt(position, node))
        return nullptr;
    node->parent = this;
    Renumber(position);
    return node;
}

XMLNode* XMLNode::InsertBeforeChild(XMLNode* ref, XMLNode* node)
{
    NoteEdit();
    if (HasValue())
        return nullptr;
    if (!ref)
        return AppendChild(node);
    int position = Find(ref);
    if (!node || position < 0 || !children.InsertAt(static_cast<uint32_t>(position), node))
        return nullptr;
    node->parent = this;
    Renumber(static_cast<uint32_t>(position));
    return node;
}

XMLNode* XMLNode::ReplaceChild(XMLNode* old, XMLNode* node)
{
    NoteEdit();
    if (!old)
        return AppendChild(node);
    int position = Find(old);
    // Replacing a child by itself must stop here, since the code below would destroy the very node
    // it returns. A value held by this node does not matter on this path, as the number of
    // children does not grow.
    if (position < 0 || old == node)
        return position < 0 ? nullptr : node;
    if (node)
    {
        children[static_cast<uint32_t>(position)] = node;
        node->parent = this;
        Renumber(static_cast<uint32_t>(position));
    }
    else
    {
        children.RemoveAt(static_cast<uint32_t>(position), 1);
        Renumber(static_cast<uint32_t>(position));
    }
    // Destroyed last, once the list no longer refers to it. With node null the result is null
    // after a successful removal as well.
    DestroyNode(old);
    return node;
}

bool XMLNode::RemoveChild(XMLNode* node)
{
    int position = Find(node);
    if (position < 0)
        return false;
    return RemoveChildAt(static_cast<unsigned>(position));
}

bool XMLNode::RemoveChildAt(unsigned index)
{
    NoteEdit();
    if (index < children.GetCount())
    {
        // The pointer is read from its slot before RemoveAt closes the gap. Removing position 1 of
        // four then turns the former positions 2 and 3 into 1 and 2.
        DestroyNode(children[index]);
        children.RemoveAt(index, 1);
        Renumber(index);
    }
    return true;
}

XMLNode* XMLNode::DetachChild(XMLNode* node)
{
    NoteEdit();
    int position = Find(node);
    if (position < 0)
        return nullptr;
    children.RemoveAt(static_cast<uint32_t>(position), 1);
    Renumber(static_cast<uint32_t>(position));
    // The sibling index keeps its old number, which does no harm while parent is null:
    // NextSiblingElement tests parent before it uses the index.
    node->parent = nullptr;
    return node;
}

void XMLNode::CopyNode(XMLNode* other)
{
    // Closing first would destroy the attributes that are about to be copied. For the same reason
    // other must not lie in this node's own subtree.
    if (other == this)
        return;
    Close();
    name = other->name;
    SetType(other->GetType());
    if (XMLHoldsText(other->value.GetBuffer(), other->value.GetBuffer() + other->value.GetLength()))
        value = other->value;
    else
        value.Empty();
    for (XMLAttr* attr : other->attributes)
        AppendAttr(attr->name.GetBuffer(), attr->value.GetBuffer());
}

XMLNode* XMLNode::_CopyBranch(XMLNode* other)
{
    NoteEdit();
    if (other == this)
        return other;
    CopyNode(other);
    for (XMLNode* child : other->children)
    {
        // CloneBranch calls back into this member for each child, so the copy is made depth first.
        // A child whose node cannot be allocated is left out and the rest are still copied.
        XMLNode* copy = CloneBranch(child);
        // The copy keeps every child, also under a node that holds a value.
        if (copy && !LinkChild(copy))
            DestroyNode(copy);
    }
    return other;
}

XMLNode* XMLNode::CopyBranch(XMLNode* other)
{
    if (other == this)
        return other;
    Close();
    return _CopyBranch(other);
}

XMLNode* XMLNode::CloneBranch(XMLNode* node)
{
    // Starts as a bare element; CopyNode then overwrites name, type and value. Since it comes from
    // CreateNode, the copy has no shared block, even when node came from the reader.
    XMLNode* copy = CreateNode(nullptr, nullptr);
    if (copy)
        copy->_CopyBranch(node);
    return copy;
}

template <typename Insert>
XMLNode* XMLNode::InsertCopy(XMLNode* node, Insert insert)
{
    if (!node)
        return nullptr;
    // The copy is finished before insert links it, so node may be this node or one of its
    // ancestors without the copying ever meeting its own result.
    XMLNode* copy = CloneBranch(node);
    if (copy && !insert(copy))
    {
        DestroyNode(copy);
        return nullptr;
    }
    return copy;
}

XMLNode* XMLNode::InsertEndChild(XMLNode& node)
{
    return AppendChildBranch(&node);
}

XMLNode* XMLNode::AppendChildBranch(XMLNode* node)
{
    return InsertCopy(node, [this](XMLNode* copy) { return AppendChild(copy); });
}

XMLNode* XMLNode::InsertBeforeChild(XMLNode* ref, XMLNode& node)
{
    // Because copy is a pointer, the call picks the pointer overload and does not come back to
    // this one.
    return InsertCopy(&node, [this, ref](XMLNode* copy) { return InsertBeforeChild(ref, copy); });
}

XMLNode* XMLNode::InsertAfterChild(XMLNode* ref, XMLNode& node)
{
    return InsertCopy(&node, [this, ref](XMLNode* copy) { return InsertAfterChild(ref, copy); });
}

XMLNode* XMLNode::ReplaceChild(XMLNode* old, XMLNode& node)
{
    // The copy exists before old is destroyed, so node may be old itself or lie inside it. If old
    // is not a child, only the copy is destroyed.
    return InsertCopy(&node, [this, old](XMLNode* copy) { return ReplaceChild(old, copy); });
}

} // namespace Quarrion::EngineCore
