#pragma once

#include "EngineCore/HighLevel/XML/XMLList.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class ArenaBlock;
class XMLArena;
class XMLArenaRelease;
class XMLDoc;
class XMLTextBuffer;
struct DisplayOptions;
struct XMLBlockRoom;
struct ParseInfo;

// An attribute of an element or processing instruction: a name and a value. Empty when
// both are empty.
class XMLAttr
{
public:
    XMLAttr() = default;
    ~XMLAttr() { Empty(); }
    XMLAttr(const XMLAttr&) = delete;
    XMLAttr& operator=(const XMLAttr&) = delete;

    void Empty()
    {
        name.Empty();
        value.Empty();
    }
    bool IsEmpty() const { return name.IsEmpty() && value.IsEmpty(); }

    // The attribute as written in a start tag, followed by a space: name="value" with
    // the options' quote character and escaping; name="" (always double quotes) for an
    // empty value; the empty text when both are empty.
    String GetXML(DisplayOptions* options);

    String name;
    String value;

private:
    friend class XMLNode;

    // The shared block this attribute was cut from by the reader; null for an allocator
    // block of its own.
    ArenaBlock* pArena = nullptr;
};

// A node of an XML tree: element, processing instruction, comment, CDATA section,
// document type declaration or document. A node owns its attributes and children,
// allocated through the engine allocator, and destroys them when it is closed or
// destroyed; it never unlinks itself from its parent.
//
// Guarantees:
// - Every child's sibling index equals its position among its parent's children; each
//   edit renumbers the children after the position it changed.
// - A node that holds a value refuses new children (AppendChild and the Insert forms
//   give null), but may hold both when the children came first: the reader builds such
//   nodes, and copies keep them whole.
// - Queries by name: a node or attribute with an empty name matches a null or empty
//   query, one with a name matches a query of the same bytes (case-sensitive); the
//   first match in list order wins.
// - Texts returned as C text point into the node's own strings and stay valid until
//   that string changes or the node is destroyed.
class XMLNode
{
public:
    // Node types, stored in bits 24 to 30 of typeIndex.
    enum Type : uint32_t
    {
        kElement = 1,
        kProcessingInstruction = 2,
        kComment = 3,
        kCDATA = 4,
        kDocType = 5,
        kDocument = 6,
    };
    static constexpr uint32_t kIndexMask = 0x00FFFFFF;

    XMLNode() = default;
    explicit XMLNode(const char* nodeName) : name(nodeName) {}
    // Close(), then releases both lists and empties the value and name.
    ~XMLNode()
    {
        // A node from the reader arrives here already emptied by DestroyNode.
        if (attributes.HasStorage() || children.HasStorage())
            CloseAndFree();
    }
    XMLNode(const XMLNode&) = delete;
    XMLNode& operator=(const XMLNode&) = delete;

    // A new unlinked element with the given name and (when not null) value; null when
    // the allocator fails. Destroy it with DestroyNode unless it is linked into a tree.
    static XMLNode* CreateNode(const char* nodeName, const char* nodeValue);
    // A new unlinked attribute (null texts give empty strings); null on failure.
    static XMLAttr* CreateAttr(const char* attrName, const char* attrValue);
    // Destroys a node (and its subtree) that is not linked into a tree.
    static void DestroyNode(XMLNode* node);
    // Destroys an attribute that belongs to no node.
    static void DestroyAttr(XMLAttr* attr);

    // Destroys every attribute and then every child; the lists keep their storage.
    void Close();

    uint32_t GetType() const { return (typeIndex >> 24) & 0x7F; }
    void SetType(uint32_t type) { typeIndex = (typeIndex & kIndexMask) | ((type & 0x7F) << 24); }
    uint32_t GetSiblingIndex() const { return typeIndex & kIndexMask; }

    unsigned GetAttrCount() const { return attributes.GetCount(); }
    unsigned GetChildCount() const { return children.GetCount(); }
    XMLNode* Parent() const { return parent; }
    // Null when index is not below the count.
    XMLNode* GetChild(unsigned index) const;
    XMLAttr* GetAttr(unsigned index) const;
    XMLNode* FirstChild() const { return children.GetCount() ? children[0] : nullptr; }
    XMLNode* LastChild() const { return children.GetCount() ? children[children.GetCount() - 1] : nullptr; }
    // The node's own child list (still owned by the node).
    const XMLList<XMLNode>& GetChilds() const { return children; }

    // First match in a depth-first search of the descendants (a child, then its
    // descendants, then the next child); the node itself is not tested.
    XMLNode* Find(const char* nodeName) const;
    // The position of child among the children, or -1.
    int Find(XMLNode* child) const;
    // The number of all descendants.
    int GetSubChildCount() const;
    XMLNode* GetChild(const char* nodeName) const;
    int GetChildCount(const char* nodeName) const;
    // With a null query the first child of any kind, else the first matching child.
    XMLNode* FirstChildElement(const char* nodeName);
    // The first later sibling that matches (any kind with a null query); null without
    // one or without a parent.
    XMLNode* NextSiblingElement(const char* nodeName);
    XMLAttr* GetAttr(const char* attrName) const;
    // With a null query this node's own value; otherwise the value of the first
    // matching attribute, or null when none matches. An empty value gives "".
    const char* Attribute(const char* attrName) const;
    // As Attribute(attrName); *out (when given) receives atoi of the text, 0 for null.
    const char* Attribute(const char* attrName, int* out) const;
    // The same with atof.
    const char* Attribute(const char* attrName, float* out) const;
    Array<XMLAttr*> GetAttrs(const char* attrName) const;
    Array<XMLNode*> GetChilds(const char* nodeName) const;
    // The value of the first matching child ("" when it has none), or null.
    const char* GetChildValue(const char* nodeName) const;
    // In the first child that matches childName, the first attribute that matches
    // attrName; null when either is missing.
    XMLAttr* GetChildAttr(const char* childName, const char* attrName) const;
    const char* GetChildAttrValue(const char* childName, const char* attrName) const;
    // GetText of the first matching child; empty when none matches.
    String GetChildText(const char* nodeName, DisplayOptions* options) const;

    // Appends attr as the last attribute and takes ownership; returns it.
    XMLAttr* AppendAttr(XMLAttr* attr);
    // CreateAttr, then append; the new attribute, or null when allocation failed.
    XMLAttr* AppendAttr(const char* attrName, const char* attrValue);
    // The first matching attribute gets the value (null: empty); otherwise a new
    // attribute is appended.
    void SetAttribute(const char* attrName, const char* attrValue);
    // The same with the value written "%d".
    void SetAttribute(const char* attrName, int attrValue);
    // The same with the value written "%f".
    void SetAttribute(const char* attrName, float attrValue);
    // Removes and destroys attr when it is one of ours; false (nothing destroyed)
    // otherwise.
    bool RemoveAttr(XMLAttr* attr);
    // Removes and destroys the attribute at index; nothing past the count. True.
    bool RemoveAttrAt(unsigned index);
    // Unlinks attr without destroying it (the caller owns it); null when not ours.
    XMLAttr* DetachAttr(XMLAttr* attr);

    // Appends node as the last child and takes ownership. Null, with node still the
    // caller's, when node is null, this node holds a value, or the list cannot grow.
    XMLNode* AppendChild(XMLNode* node);
    XMLNode* InsertEndChild(XMLNode* node) { return AppendChild(node); }
    // CreateNode then append; null when this node holds a value or on failure.
    XMLNode* AppendChild(const char* nodeName, const char* nodeValue);
    // Inserts node right after ref (at position 0 when ref is not a child; appends when
    // ref is null). Null when this node holds a value or node is null.
    XMLNode* InsertAfterChild(XMLNode* ref, XMLNode* node);
    // Inserts node at ref's position (appends when ref is null). Null when this node
    // holds a value, node is null or ref is not a child.
    XMLNode* InsertBeforeChild(XMLNode* ref, XMLNode* node);
    // node takes old's position and old is destroyed; with node null old is only
    // removed and destroyed; with old null this is AppendChild(node). Returns node;
    // null, changing nothing, when old is not a child.
    XMLNode* ReplaceChild(XMLNode* old, XMLNode* node);
    // Removes and destroys node when it is a child; false otherwise.
    bool RemoveChild(XMLNode* node);
    // Removes and destroys the child at index; nothing past the count. True.
    bool RemoveChildAt(unsigned index);
    // Unlinks node (parent cleared) without destroying it; null when not a child.
    XMLNode* DetachChild(XMLNode* node);

    // Close(), then copies other's name, type, value (only when it holds more than
    // white space) and attributes. Parent and sibling index stay.
    void CopyNode(XMLNode* other);
    // CopyNode(other), then appends a deep copy of each of other's children, also when
    // other holds a value. Returns other.
    XMLNode* _CopyBranch(XMLNode* other);
    // Close(), then _CopyBranch(other). other must not be null.
    XMLNode* CopyBranch(XMLNode* other);
    // Deep copies of node inserted with the pointer forms; the copy, or null (copy
    // destroyed) when it was not taken.
    XMLNode* InsertEndChild(XMLNode& node);
    XMLNode* AppendChildBranch(XMLNode* node);
    XMLNode* InsertBeforeChild(XMLNode* ref, XMLNode& node);
    XMLNode* InsertAfterChild(XMLNode* ref, XMLNode& node);
    XMLNode* ReplaceChild(XMLNode* old, XMLNode& node);

    // The node and its subtree as text: "\r\n" and one tab per level before every node
    // when options->newLines is on, starting at options->indent tabs. options is only
    // read.
    String GetXML(DisplayOptions* options) const;
    // The character content of the node.
    String GetText(DisplayOptions* options) const;

    // Parser members: each returns where reading stopped, or null when it failed.
    // Reads one element (after any processing instructions, comments, CDATA sections
    // and document type declarations before it) into this node.
    const char* Load(const char* text, XMLDoc* doc, ParseInfo* info);
    // Reads the attributes of a start tag; stops at the '>' or '/' that ends them.
    const char* LoadAttributes(const char* text, XMLDoc* doc, ParseInfo* info);
    // Reads the attributes of a processing instruction; stops at or after end.
    const char* LoadAttributes(const char* text, const char* end, XMLDoc* doc, ParseInfo* info);
    // Reads the processing instructions, comments, CDATA sections and document type
    // declarations at text; *finished is set when one was read inside an element
    // (it has been attached to node's parent).
    static const char* LoadOtherNodes(XMLNode* node, bool* finished, const char* text, XMLDoc* doc, ParseInfo* info);
    const char* LoadProcessingInstruction(const char* text, XMLDoc* doc, ParseInfo* info);
    const char* LoadComment(const char* text, XMLDoc* doc, ParseInfo* info);
    const char* LoadCDATA(const char* text, XMLDoc* doc, ParseInfo* info);
    const char* LoadDTD(const char* text, XMLDoc* doc, ParseInfo* info);

    String name;
    // Bits 0 to 23: the position among the parent's children; bits 24 to 30: the type.
    uint32_t typeIndex = kElement << 24;

private:
    // Set by every edit of the lists through this node (see NoteEdit); a document reads
    // its own to know whether its list is still the reader's.
    bool bEdited = false;

public:
    XMLNode* parent = nullptr;

private:
    // Edited only through the members of this class, which note every edit.
    XMLList<XMLAttr> attributes;
    XMLList<XMLNode> children;

public:
    String value;

private:
    friend class XMLDoc;

    // Notes that the lists of this node change other than by the reader building it: the
    // node's own flag, and for a node from the reader its block's edited mark, which
    // tells its document that the tree no longer holds exactly what the parse built.
    void NoteEdit()
    {
        bEdited = true;
        if (pArena)
            XMLArena::MarkEdited(pArena);
    }
    // Makes the texts and lists of a new node or attribute from the reader hold the
    // shared empty text of its block (see XMLArena), so that filling one later shows in
    // the block's count; returns how many holders that makes.
    static uint32_t ShareEmptyParts(XMLNode* node, char* emptyText);
    static uint32_t ShareEmptyParts(XMLAttr* attr, char* emptyText);
    // The reader's forms of the public parser members, which do not note an edit.
    const char* ReadNode(const char* text, XMLDoc* doc, ParseInfo* info);
    const char* ReadAttributes(const char* text, const char* end, XMLDoc* doc, ParseInfo* info);
    const char* ReadProcessingInstruction(const char* text, XMLDoc* doc, ParseInfo* info);
    // ReadAttributes for a start tag, with the parse's arena (null: none).
    const char* ReadStartTagAttributes(const char* text, XMLDoc* doc, ParseInfo* info, XMLArena* arena);
    // Reads the attribute name="value" (or with single quotes) of a start tag whose name
    // runs from text to nameEnd, and appends it: where reading goes on, or null when the
    // attribute cannot be made. text itself, with nothing read, for any other form.
    const char* ReadQuotedAttribute(const char* text, const char* nameEnd, ParseInfo* info, XMLArena* arena);
    // LoadOtherNodes' work; *broken is set when a comment, CDATA section or document type
    // declaration has no end, which fails the parse.
    static const char* ReadOtherNodes(XMLNode* node, bool* finished, const char* text, XMLDoc* doc,
                                      ParseInfo* info, bool* broken);

    // Gives every child from position first on its position as sibling index.
    void Renumber(uint32_t first);
    // Appends node whatever this node's value (the list grows in arena when one is
    // given); false when the list cannot grow.
    [[gnu::always_inline]] bool LinkChild(XMLNode* node, XMLArena* arena = nullptr)
    {
        uint32_t index = children.Add(node, arena, this);
        if (index == XMLList<XMLNode>::kInvalidIndex)
            return false;
        node->parent = this;
        // The last position: the only one to number.
        node->typeIndex = (node->typeIndex & ~kIndexMask) | (index & kIndexMask);
        return true;
    }
    // A new node filled with a deep copy of node; null on allocation failure.
    static XMLNode* CloneBranch(XMLNode* node);
    // A deep copy of node handed to insert; the copy, or null (copy destroyed) when
    // insert gave null.
    template <typename Insert>
    XMLNode* InsertCopy(XMLNode* node, Insert insert);
    // A node with a non-empty value refuses new children.
    bool HasValue() const { return !value.IsEmpty(); }

    // Writer steps.
    void WriteXML(XMLTextBuffer& out, const DisplayOptions* options, uint32_t indent) const;
    void WriteText(XMLTextBuffer& out, DisplayOptions* options) const;

    // The shared block this node was cut from by the reader; null for an allocator block
    // of its own.
    ArenaBlock* pArena = nullptr;

    // The destroying members, counting the pieces of shared blocks into release instead
    // of giving each back on its own. Close releases the lists' storage on request.
    static void DestroyNode(XMLNode* node, XMLArenaRelease& release);
    static void DestroyAttr(XMLAttr* attr, XMLArenaRelease& release);
    void Close(XMLArenaRelease& release, bool freeStorage);
    // Close(), releasing the lists' storage too.
    void CloseAndFree();
    // Destroys this node, from the reader (pArena set), and its subtree.
    void DestroyParsed(XMLArenaRelease& release);
    // DestroyAttr for an attribute from the reader, whose node's block is nodeRoom's.
    static void DropParsedAttr(XMLAttr* attr, const XMLBlockRoom& nodeRoom, XMLArenaRelease& release);

    // Parser steps.
    // An empty unlinked element, or attribute, from the running parse's arena when one
    // is given, else from the allocator; null on allocation failure.
    static XMLNode* NewNode(XMLArena* arena);
    // A node or attribute built in a piece of the arena, remembering its block; null
    // without an arena or when it has no piece to give.
    template <typename T>
    static T* NewInArena(XMLArena* arena);
    static XMLAttr* NewAttr(XMLArena* arena);
    // The usual element and attribute of a start tag, built with their texts in one step of
    // the arena (not null), which falls back on the makers above and SetText. A name
    // starts with no NUL; a value of no length leaves the value empty.
    static XMLNode* NewNamedNode(XMLArena* arena, const char* nameText, uint32_t nameLength);
    static XMLAttr* NewFilledAttr(XMLArena* arena, const char* nameText, uint32_t nameLength, const char* valueText,
                                  uint32_t valueLength);
    const char* LoadSpecial(const char* text, XMLDoc* doc, ParseInfo* info, uint32_t type);
    static const char* ReadSpecial(XMLNode* parent, const char* text, XMLDoc* doc, ParseInfo* info, uint32_t type);
    // Load's work from the first '<' at or after the text on; depth is this node's
    // element depth (1 below the document node).
    // arena is the parse's arena (XMLDoc::GetParseArena), looked up once by the caller.
    const char* LoadElement(const char* position, XMLDoc* doc, ParseInfo* info, uint32_t depth, XMLArena* arena);
    // LoadElement's work from the end of the start tag's name on, the name being read.
    const char* LoadAfterName(const char* nameEnd, XMLDoc* doc, ParseInfo* info, uint32_t depth, XMLArena* arena);
    const char* LoadChildren(const char* text, XMLDoc* doc, ParseInfo* info, uint32_t depth, XMLArena* arena);
    const char* LoadCloseTag(const char* text, ParseInfo* info, bool* closed);
    const char* ReadOwnCloseTag(const char* position, XMLDoc* doc);
    // The value from the run [begin, end); ampersand tells whether the run holds a '&'.
    void LoadTextRun(const char* begin, const char* end, XMLArena* arena, ParseInfo* info, bool ampersand);
};

} // namespace Quarrion::EngineCore
