// The XML reader: XMLDoc::Parse and the XMLNode members it runs. A single forward pass
// over NUL-terminated text; each reader returns where it stopped, or null when the
// parse failed.
#include "EngineCore/HighLevel/XML/XMLDoc.h"
#include "EngineCore/HighLevel/XML/XMLScanners.h"
#include "EngineCore/HighLevel/XML/XMLTextBuffer.h"

#include <atomic>
#include <cstring>
#include <new>

namespace Quarrion::EngineCore
{

namespace
{
// Error texts, byte for byte as callers and logs know them.
const char kErrorElementNotClosed[] = "Element must be closed.";
const char kErrorValueNotClosed[] = " not closed ";
const char kErrorTextNotClosed[] = "it must be closed ";
const char kErrorCloseTagNotClosed[] = "not closed ";
const char kErrorMismatchedClose[] = "not wel-formed.";
const char kErrorAttribute[] = "attribute has error ";
const char kErrorTooDeep[] = "element nesting too deep.";

// What ends an element name, an attribute name, a close-tag name or an unquoted
// attribute value, and a processing instruction's target. The escape character is none
// of them, so these scans find what _tcsepbrk finds, escape or not.
constexpr XMLCharSet kElementNameEnd(" />\t\r\n");
constexpr XMLCharSet kAttributeNameEnd(" =");
constexpr XMLCharSet kTagWordEnd(" >");
constexpr XMLCharSet kTargetEnd(" ?>");

// The nodes other than elements that the reader knows, with their literals.
struct SpecialNode
{
    const char* opener;
    int openerLength;
    const char* closer;
    uint32_t closerLength;
    const char* name;
    uint32_t nameLength;
    uint32_t type;
};
const SpecialNode kCommentNode = {"<!--", 4, "-->", 3, "#COMMENT", 8, XMLNode::kComment};
const SpecialNode kCDATANode = {"<![CDATA[", 9, "]]>", 3, "#CDATA", 6, XMLNode::kCDATA};
const SpecialNode kDocTypeNode = {"<!DOCTYPE", 9, ">", 1, "#DOCTYPE", 8, XMLNode::kDocType};

// memcmp(a, b, length) == 0 for the short names of tags, without a library call.
bool SameBytes(const char* a, const char* b, uint32_t length)
{
    for (uint32_t i = 0; i < length; ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

// In the order the reader tries them.
const SpecialNode* const kSpecialNodes[] = {&kCommentNode, &kCDATANode, &kDocTypeNode};

bool StartsWith(const char* text, const SpecialNode& kind)
{
    return _tcsenicmp(text, kind.opener, kind.openerLength, 0) == 0;
}

const SpecialNode& SpecialNodeOfType(uint32_t type)
{
    return type == kCommentNode.type ? kCommentNode : type == kCDATANode.type ? kCDATANode : kDocTypeNode;
}

// The kind of special node whose opener starts text, tried in the reader's order; null
// when none does.
const SpecialNode* SpecialNodeAt(const char* text)
{
    // The usual one, a comment spelled exactly: the first kind tried, and one whose
    // opener matches case-insensitively when it matches byte for byte.
    if (SameBytes(text, kCommentNode.opener, static_cast<uint32_t>(kCommentNode.openerLength)))
        return &kCommentNode;
    for (const SpecialNode* kind : kSpecialNodes)
        if (StartsWith(text, *kind))
            return kind;
    return nullptr;
}

static_assert(XMLArena::kPieceAlignment % 8 == 0, "a text piece of the arena is readable for a multiple of 8 bytes");

// True when the nameLength bytes at text are the bytes of name, a tag's name read by
// the parser. Most names are at most 8 bytes, held in a piece of the arena that is
// readable for 8 bytes whatever their length: such a name and the text are then
// compared as one word each, without a loop whose length the branch predictor has to
// guess at every close tag. The text is read 8 bytes at once only when they lie in one
// page, so the read can never fault; bytes past the text's NUL may be read and are
// masked off.
QUARRION_XML_PAST_END_READ bool SameTagName(const char* text, const String& name, uint32_t nameLength)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    const char* own = name.GetArenaText();
    if (own && nameLength - 1 < 8 && XMLInOnePage(text, 8))
    {
        // Plain loads, never a library copy that a sanitizer would check.
        typedef uint64_t UnalignedWord __attribute__((may_alias, aligned(1)));
        const uint64_t textWord = *reinterpret_cast<const UnalignedWord*>(text);
        const uint64_t nameWord = *reinterpret_cast<const UnalignedWord*>(own);
        // Little-endian: the name's bytes are the low ones.
        return ((textWord ^ nameWord) << (64 - 8 * nameLength)) == 0;
    }
#endif
    return SameBytes(text, name.GetBuffer(), nameLength);
}

// The first '<' at or after text, or the terminating NUL (_tcsechr without escape). The
// runs between tags are mostly short: a table scan beats a library call's set-up.
constexpr XMLCharSet kLessThan("<");
[[gnu::always_inline]] inline const char* FindLessThan(const char* text)
{
    return kLessThan.Find(text);
}

// True when [begin, end) holds a '&'.
[[gnu::always_inline]] inline bool HoldsAmpersand(const char* begin, const char* end)
{
    if (end - begin > 32)
        return std::memchr(begin, '&', static_cast<size_t>(end - begin)) != nullptr;
    for (; begin < end; ++begin)
        if (*begin == '&')
            return true;
    return false;
}

// Makes *out the length bytes at text, from the parse's arena when there is one. The
// reader's most frequent step: built into each caller.
[[gnu::always_inline]] inline void SetText(String* out, const char* text, uint32_t length, XMLArena* arena)
{
    if (arena)
        arena->SetText(out, text, length);
    else
    {
        out->Empty();
        out->AddData(length, text);
    }
}

// SetResolved for a run that the current block of the arena has no room for, or
// without an arena.
[[gnu::noinline]] void SetResolvedElsewhere(String* out, const char* begin, const char* end,
                                            const XMLEntityTable* table, XMLArena* arena)
{
    char* buffer = arena ? arena->TakeText(static_cast<uint32_t>(end - begin)) : nullptr;
    if (buffer)
    {
        arena->AdoptText(out, buffer, table->Resolve(begin, end, buffer));
        return;
    }
    XMLTextBuffer text;
    text.AppendResolved(begin, end, table);
    out->Empty();
    out->AddData(text.GetLength(), text.GetData());
}

// Makes *out the run [begin, end) with its references resolved through table, written
// straight into a piece of the parse's arena when there is one: the run is read once,
// its references resolved as it is copied. Resolving never lengthens a run.
[[gnu::always_inline]] inline void SetResolved(String* out, const char* begin, const char* end,
                                               const XMLEntityTable* table, XMLArena* arena)
{
    if (arena && arena->SetWrittenText(out, static_cast<uint32_t>(end - begin),
                                       [=](char* buffer) { return table->Resolve(begin, end, buffer); }))
        return;
    SetResolvedElsewhere(out, begin, end, table, arena);
}

// Makes out the run [begin, end) normalised as _SetString normalises it.
[[gnu::always_inline]] inline void SetRun(String* out, const char* begin, const char* end, XMLArena* arena)
{
    const char* first;
    const char* last;
    XMLTrimRun(begin, end, false, &first, &last);
    SetText(out, first, static_cast<uint32_t>(last - first), arena);
}

// Makes out the value read from the run [begin, end): normalised, emptied when it
// holds only white space, references resolved when the settings ask for it. ampersand
// tells whether the run holds a '&' (which normalising never removes).
[[gnu::always_inline]] inline void SetValue(String* out, const char* begin, const char* end, const ParseInfo* info,
                                            XMLArena* arena, bool ampersand)
{
    const char* first;
    const char* last;
    if (!XMLTrimValue(begin, end, info->trimValues, &first, &last))
    {
        if (arena)
            arena->Clear(out);
        else
            out->Empty();
        return;
    }
    if (ampersand && info->resolveEntities && info->entityTable)
    {
        SetResolved(out, first, last, info->entityTable, arena);
        return;
    }
    SetText(out, first, static_cast<uint32_t>(last - first), arena);
}

// The end of the name at start, the first member of set: null, with the error code and
// message recorded at start, when the text ends first.
[[gnu::always_inline]] inline const char* FindNameEnd(const XMLCharSet& set, const char* start, ParseInfo* info,
                                                      int32_t code, const char* message)
{
    const char* nameEnd = set.FindInBlocks(start);
    if (*nameEnd)
        return nameEnd;
    info->SetError(code, message, start);
    return nullptr;
}

// found, or end when found lies at or past it; end null bounds nothing.
const char* Bounded(const char* found, const char* end)
{
    return end && found > end ? end : found;
}

XMLArena* ArenaOf(XMLDoc* doc)
{
    return doc ? doc->GetParseArena() : nullptr;
}
}

// ---------------------------------------------------------------------------
// XMLDoc

XMLDoc::XMLDoc()
{
    SetType(kDocument);
    RenewTreeStamp();
}

XMLDoc::XMLDoc(const char* docName) : XMLNode(docName)
{
    SetType(kDocument);
    RenewTreeStamp();
}

void XMLDoc::RenewTreeStamp()
{
    // Shared by every document, so that a document made where another died never
    // shows that one's stamp; documents live on several threads.
    static std::atomic<uint64_t> sNextStamp{1};
    iTreeStamp = sNextStamp.fetch_add(1, std::memory_order_relaxed);
}

const char* XMLDoc::Parse(const char* text, ParseInfo* info)
{
    source = text;
    if (!info)
        info = &parseInfo;
    if (!text)
        return nullptr;
    if (!iParsing && !children.GetCount())
    {
        // Nothing of an earlier parse is left in the tree: its blocks now live only as
        // long as pieces held elsewhere, and the tree starts afresh.
        oArena.ReleaseBlocks();
        bEdited = false;
    }
    ++iParsing;
    const char* result = ParseNodes(text, info);
    if (--iParsing == 0)
    {
        oArena.Seal();
        oArena.RecordBlocks();
    }
    return result;
}

XMLDoc::~XMLDoc()
{
    if (!bEdited && oArena.IsUntouched())
    {
        // The tree holds exactly what the reader built, every piece of it in the arena's
        // blocks, and nothing was taken out: the blocks go at once, without visiting the
        // nodes. Only the lists of the reader's nodes that outgrew a piece, and the
        // document node's own attributes and list, are allocator blocks.
        for (XMLNode* node : oArena.GetNodesWithOwnRuns())
        {
            if (node->attributes.HasOwnRun())
                node->attributes.RemoveAll(true);
            if (node->children.HasOwnRun())
                node->children.RemoveAll(true);
        }
        for (XMLAttr* attr : attributes)
            DestroyAttr(attr);
        attributes.RemoveAll(true);
        children.RemoveAll(true);
        oArena.DiscardBlocks();
        return;
    }
    CloseAndFree();
}

const char* XMLDoc::ParseNodes(const char* text, ParseInfo* info)
{
    XMLArena* const arena = ArenaOf(this);
    XMLNode* node = NewNode(arena);
    if (!node)
        return nullptr;
    node->parent = this;
    node->SetType(kElement);
    const bool hadError = info->hasError;
    const char* position = node->ReadNode(text, this, info);
    if (!position || HasValue() || !LinkChild(node, arena))
    {
        DestroyNode(node);
        return nullptr;
    }
    // What follows the document element: only processing instructions, comments and the
    // like are read; a second element or text is ignored.
    bool finished = false;
    bool broken = false;
    const char* after = ReadOtherNodes(node, &finished, position, this, info, &broken);
    if (!hadError && info->hasError)
    {
        // A parse that records an error gives no tree, wherever the error was found.
        RemoveChild(node);
        return nullptr;
    }
    ReportDone();
    return after ? after : position;
}

XMLNode* XMLDoc::RootElement()
{
    for (XMLNode* child : children)
        if (child->GetType() == kElement)
            return child;
    return nullptr;
}

void XMLDoc::Copy(const XMLDoc* other)
{
    CopyBranch(const_cast<XMLDoc*>(other));
    RenewTreeStamp();
}

void XMLDoc::ReportDone()
{
    SetProgressValue(GetProgressTotal());
    NotifyProgress();
}

void XMLDoc::ClearError()
{
    parseInfo.hasError = false;
    parseInfo.errorCode = ParseInfo::kNoError;
    parseInfo.errorText = ParseInfo::kNoErrorText;
}

// ---------------------------------------------------------------------------
// Elements

static_assert(alignof(XMLNode) <= XMLArena::kPieceAlignment && alignof(XMLAttr) <= XMLArena::kPieceAlignment,
              "the arena's pieces are aligned for the tree's objects");

template <typename T>
[[gnu::always_inline]] inline T* XMLNode::NewInArena(XMLArena* arena)
{
    ArenaBlock* block = nullptr;
    void* piece = arena ? arena->Take(sizeof(T), &block) : nullptr;
    if (!piece)
        return nullptr;
    T* item = ::new (piece) T; // every member has its initialiser
    item->pArena = block;
    arena->CountShared(ShareEmptyParts(item, XMLArena::GetEmptyTextOf(block)));
    return item;
}

XMLNode* XMLNode::NewNode(XMLArena* arena)
{
    XMLNode* node = NewInArena<XMLNode>(arena);
    return node ? node : CreateNode(nullptr, nullptr);
}

XMLAttr* XMLNode::NewAttr(XMLArena* arena)
{
    XMLAttr* attr = NewInArena<XMLAttr>(arena);
    return attr ? attr : CreateAttr(nullptr, nullptr);
}

[[gnu::always_inline]] inline XMLNode* XMLNode::NewNamedNode(XMLArena* arena, const char* nameText, uint32_t nameLength)
{
    // The node and its name in one step: the usual start tag.
    ArenaBlock* block;
    char* nameBuffer;
    void* piece = arena->TakeWithTexts(sizeof(XMLNode), &block, nameText, nameLength, &nameBuffer);
    if (!piece)
    {
        XMLNode* node = NewNode(arena);
        if (node)
            SetText(&node->name, nameText, nameLength, arena);
        return node;
    }
    XMLNode* node = ::new (piece) XMLNode; // every member has its initialiser
    node->pArena = block;
    char* emptyText = XMLArena::GetEmptyTextOf(block);
    node->name.AdoptArenaText(nameBuffer, nameLength + 1);
    node->value.AdoptArenaText(emptyText, 1);
    node->attributes.ShareEmptyRun(emptyText);
    node->children.ShareEmptyRun(emptyText);
    arena->CountShared(3);
    return node;
}

[[gnu::always_inline]] inline XMLAttr* XMLNode::NewFilledAttr(XMLArena* arena, const char* nameText, uint32_t nameLength, const char* valueText,
                                uint32_t valueLength)
{
    // The attribute, its name and its value in one step; a value of no length stays the
    // shared empty text.
    ArenaBlock* block;
    char* nameBuffer;
    char* valueBuffer = nullptr;
    void* piece = arena->TakeWithTexts(sizeof(XMLAttr), &block, nameText, nameLength, &nameBuffer, valueText,
                                       valueLength, &valueBuffer);
    if (!piece)
    {
        XMLAttr* attr = NewAttr(arena);
        if (attr)
        {
            SetText(&attr->name, nameText, nameLength, arena);
            if (valueLength)
                SetText(&attr->value, valueText, valueLength, arena);
        }
        return attr;
    }
    XMLAttr* attr = ::new (piece) XMLAttr; // every member has its initialiser
    attr->pArena = block;
    attr->name.AdoptArenaText(nameBuffer, nameLength + 1);
    if (valueLength)
        attr->value.AdoptArenaText(valueBuffer, valueLength + 1);
    else
    {
        attr->value.AdoptArenaText(XMLArena::GetEmptyTextOf(block), 1);
        arena->CountShared(1);
    }
    return attr;
}

uint32_t XMLNode::ShareEmptyParts(XMLNode* node, char* emptyText)
{
    node->name.AdoptArenaText(emptyText, 1);
    node->value.AdoptArenaText(emptyText, 1);
    node->attributes.ShareEmptyRun(emptyText);
    node->children.ShareEmptyRun(emptyText);
    return 4;
}

uint32_t XMLNode::ShareEmptyParts(XMLAttr* attr, char* emptyText)
{
    attr->name.AdoptArenaText(emptyText, 1);
    attr->value.AdoptArenaText(emptyText, 1);
    return 2;
}

const char* XMLNode::Load(const char* text, XMLDoc* doc, ParseInfo* info)
{
    NoteEdit();
    if (doc)
        doc->NoteEdit();
    return ReadNode(text, doc, info);
}

const char* XMLNode::ReadNode(const char* text, XMLDoc* doc, ParseInfo* info)
{
    if (attributes.GetCount() || children.GetCount())
        Close();
    if (doc)
        doc->ReportProgress(text);

    const char* position = _tcsechr(text, '<', 0);
    if (!position || !*position)
        return nullptr;
    uint32_t depth = 1;
    for (const XMLNode* ancestor = parent; ancestor && ancestor->GetType() != kDocument; ancestor = ancestor->parent)
        if (++depth > XMLDoc::kMaxDepth)
            break; // deep enough to be refused
    return LoadElement(position, doc, info, depth, ArenaOf(doc));
}

const char* XMLNode::LoadElement(const char* position, XMLDoc* doc, ParseInfo* info, uint32_t depth,
                                 XMLArena* arena)
{
    if (position[1] == '/')
        return position; // a close tag: this node stays unnamed

    // Only "<?" and "<!" start the other nodes; before anything else the search for them
    // would find none and leave the position as it is.
    if (position[1] == '?' || position[1] == '!')
    {
        bool finished = false;
        bool broken = false;
        const char* next = ReadOtherNodes(this, &finished, position, doc, info, &broken);
        if (finished)
            return next; // attached to the parent; at the end of the text the caller fails
        if (!next)
        {
            if (broken)
                return nullptr;
            // A processing instruction without "?>" is read as a start tag.
        }
        else if (*next)
            position = next;
    }

    // The start tag: the character here is taken to be its '<' without a test.
    if (depth > XMLDoc::kMaxDepth)
    {
        info->SetError(ParseInfo::kTooDeep, kErrorTooDeep, position);
        return nullptr;
    }
    const char* nameEnd = kElementNameEnd.FindInBlocks(position + 1);
    if (!*nameEnd)
        return nullptr;
    // The name holds no white space: nothing to trim.
    SetText(&name, position + 1, static_cast<uint32_t>(nameEnd - position - 1), arena);
    return LoadAfterName(nameEnd, doc, info, depth, arena);
}

// Built into the child loop of LoadChildren, so that reading an element costs one call
// (the recursion into its own children) rather than two.
[[gnu::always_inline]] inline const char* XMLNode::LoadAfterName(const char* nameEnd, XMLDoc* doc, ParseInfo* info,
                                                                 uint32_t depth, XMLArena* arena)
{
    // A start tag without attributes ends right after its name.
    const char* position =
        *nameEnd == '>' || *nameEnd == '/' ? nameEnd : ReadStartTagAttributes(nameEnd, doc, info, arena);
    if (!position || !*position)
        return nullptr;
    if (*position == '/')
    {
        if (position[1] == '>')
            return position + 2; // empty element
        info->SetError(ParseInfo::kNotClosed, kErrorElementNotClosed, position + 1);
        return nullptr;
    }

    // The text right after the start tag.
    if (!HasValue())
    {
        const char* run = position + 1;
        // Mostly the white space before the first child: no value comes of it.
        const char* blankEnd = XMLSkipBlank(run);
        if (*blankEnd == '<')
        {
            if (const char* after = ReadOwnCloseTag(blankEnd, doc))
                return after;
            return LoadChildren(blankEnd, doc, info, depth, arena);
        }
        // White space holds none of the stops of a run: the scan goes on from its end.
        bool ampersand = false;
        const char* lessThan = XMLFindRunEnd(blankEnd, '<', &ampersand);
        if (!*lessThan)
        {
            info->SetError(ParseInfo::kNotClosed, kErrorValueNotClosed, run);
            return nullptr;
        }
        if (lessThan > run)
            LoadTextRun(run, lessThan, arena, info, ampersand);
        position = lessThan;
        // Mostly an element of text only: its close tag follows.
        if (const char* after = ReadOwnCloseTag(position, doc))
            return after;
    }
    return LoadChildren(position, doc, info, depth, arena);
}

[[gnu::always_inline]] inline const char* XMLNode::ReadOwnCloseTag(const char* position, XMLDoc* doc)
{
    // What LoadChildren would do first at this '<': the progress report for the child it
    // tries there, then the usual close tag (see LoadChildren).
    if (position[1] != '/')
        return nullptr;
    const uint32_t nameLength = name.GetLength();
    if (!SameTagName(position + 2, name, nameLength) || position[2 + nameLength] != '>')
        return nullptr;
    if (doc)
        doc->ReportProgress(position);
    return position + 3 + nameLength;
}

const char* XMLNode::LoadChildren(const char* text, XMLDoc* doc, ParseInfo* info, uint32_t depth,
                                  XMLArena* arena)
{
    // The depth of the children: a document node's children start again at 1.
    const uint32_t childDepth = GetType() == kDocument ? 1 : depth + 1;
    const char* position = text;
    for (;;)
    {
        if (!*position)
            return position;

        const char* lessThan = FindLessThan(position);
        if (!*lessThan)
            return nullptr;
        // The byte after the '<' tells the kind of markup; read once.
        const char kind = lessThan[1];
        if (kind == '/')
        {
            // What a child read here would find: a close tag, and no node to keep.
            if (doc)
                doc->ReportProgress(position);
            position = lessThan;
        }
        else if (const SpecialNode* special =
                     kind == '!' && GetType() != kDocument ? SpecialNodeAt(lessThan) : nullptr)
        {
            // A comment, CDATA section or document type declaration inside an element: a
            // child read here would attach it to this element and stay unnamed, to be
            // discarded. It is read straight into this element instead, after the same
            // progress report.
            if (doc)
                doc->ReportProgress(position);
            const char* next = ReadSpecial(this, lessThan, doc, info, special->type);
            if (!next || !*next)
                return nullptr;
            position = next;
        }
        else
        {
            // The usual start tag, which no other node comes before: its node is made
            // with its name, in one step, once the name is found.
            const char* nameEnd = nullptr;
            XMLNode* child;
            if (arena && kind != '?' && kind != '!' && childDepth <= XMLDoc::kMaxDepth)
            {
                nameEnd = kElementNameEnd.FindInBlocks(lessThan + 1);
                if (!*nameEnd)
                {
                    if (doc)
                        doc->ReportProgress(position);
                    return nullptr;
                }
                child = NewNamedNode(arena, lessThan + 1, static_cast<uint32_t>(nameEnd - lessThan - 1));
            }
            else
                child = NewNode(arena);
            if (!child)
                return nullptr;
            child->parent = this;
            child->SetType(GetType());
            // What Load does for a new node, from the '<' found here.
            if (doc)
                doc->ReportProgress(position);
            const char* next = nameEnd ? child->LoadAfterName(nameEnd, doc, info, childDepth, arena)
                                       : child->LoadElement(lessThan, doc, info, childDepth, arena);
            if (!next || !*next)
            {
                DestroyNode(child);
                return nullptr;
            }
            position = next;
            // Unnamed: it stood for a node that has been attached elsewhere. A node
            // that holds a value refuses children.
            if (child->name.IsEmpty() || HasValue() || !LinkChild(child, arena))
                DestroyNode(child);
        }

        if (position[0] == '<' && position[1] == '/')
        {
            // The usual close tag, "</name>" with this element's own name: the name was
            // read from the start tag, so it holds none of " />\t\r\n" and LoadCloseTag
            // would find the same. The bytes compared first are never NUL, so the test
            // after them stays inside the text.
            const uint32_t nameLength = name.GetLength();
            if (SameTagName(position + 2, name, nameLength) && position[2 + nameLength] == '>')
                return position + 3 + nameLength;
            bool closed = false;
            position = LoadCloseTag(position, info, &closed);
            if (!position || closed)
                return position;
            continue;
        }

        // Text after a child gives the value when none was found yet; otherwise the
        // next read skips it.
        if (!HasValue() && *position != '<')
        {
            // Mostly the white space that lays out the children: no value comes of it.
            const char* blankEnd = XMLSkipBlank(position);
            if (*blankEnd == '<')
            {
                position = blankEnd;
                continue;
            }
            bool ampersand = false;
            const char* lessThan2 = XMLFindRunEnd(blankEnd, '<', &ampersand);
            if (!*lessThan2)
            {
                info->SetError(ParseInfo::kNotClosed, kErrorTextNotClosed, position);
                return nullptr;
            }
            LoadTextRun(position, lessThan2, arena, info, ampersand);
            position = lessThan2;
        }
    }
}

const char* XMLNode::LoadCloseTag(const char* text, ParseInfo* info, bool* closed)
{
    // The caller matches the usual "</name>" itself; what is read here gives the same
    // for it.
    *closed = false;
    const char* start = _tcsskip(text + 2);
    if (!*start)
        return nullptr;
    const char* nameEnd = FindNameEnd(kTagWordEnd, start, info, ParseInfo::kNotClosed, kErrorCloseTagNotClosed);
    if (!nameEnd)
        return nullptr;
    const char* first;
    const char* last;
    XMLTrimRun(start, nameEnd, false, &first, &last);
    const uint32_t length = static_cast<uint32_t>(last - first);
    const char* after = nameEnd + 1;
    if (length == name.GetLength() && SameBytes(first, name.GetBuffer(), length))
    {
        *closed = true;
        if (*nameEnd == ' ')
        {
            const char* next = _tcsskip(after);
            if (*next == '>')
                return next + 1;
        }
        return after;
    }
    if (info->ignoreMismatchedClose)
        return after;
    info->SetError(ParseInfo::kMismatchedClose, kErrorMismatchedClose, after);
    return nullptr;
}

[[gnu::always_inline]] inline void XMLNode::LoadTextRun(const char* begin, const char* end, XMLArena* arena, ParseInfo* info, bool ampersand)
{
    SetValue(&value, begin, end, info, arena, ampersand);
}

// ---------------------------------------------------------------------------
// Attributes

const char* XMLNode::LoadAttributes(const char* text, XMLDoc* doc, ParseInfo* info)
{
    return LoadAttributes(text, nullptr, doc, info);
}

const char* XMLNode::LoadAttributes(const char* text, const char* end, XMLDoc* doc, ParseInfo* info)
{
    NoteEdit();
    if (doc)
        doc->NoteEdit();
    return ReadAttributes(text, end, doc, info);
}

const char* XMLNode::ReadAttributes(const char* text, const char* end, XMLDoc* doc, ParseInfo* info)
{
    XMLArena* arena = ArenaOf(doc);
    // With end null these are the attributes of a start tag, ended by '>' or '/'.
    const char* position = text;
    for (;;)
    {
        position = _tcsskip(position);
        if (!position || !*position)
            return nullptr;
        if (end ? position >= end : (*position == '>' || *position == '/'))
            return position;

        // In a processing instruction every scan stops at its "?>" as well: what
        // follows it is markup, never part of a pseudo-attribute.
        const char* nameEnd = Bounded(kAttributeNameEnd.FindInBlocks(position), end);
        if (!*nameEnd)
        {
            info->SetError(ParseInfo::kAttributeError, kErrorAttribute, position);
            return nullptr;
        }
        if (!end && arena)
        {
            // The usual attribute of a start tag, name="value": read whole first, then
            // made with both texts in one step. Anything else is read below.
            const char* next = ReadQuotedAttribute(position, nameEnd, info, arena);
            if (next != position)
            {
                if (!next)
                    return nullptr;
                position = next;
                continue;
            }
        }
        XMLAttr* attr = NewAttr(arena);
        if (!attr)
            return nullptr;
        SetRun(&attr->name, position, nameEnd, arena);
        if (attributes.Add(attr, arena, this) == XMLList<XMLAttr>::kInvalidIndex)
        {
            DestroyAttr(attr);
            return nullptr;
        }

        position = _tcsskip(nameEnd);
        if (!*position)
            return nullptr;
        if (*position != '=')
            continue; // no value: the next attribute starts here

        position = _tcsskip(position + 1);
        if (!*position)
            return nullptr;
        if (*position == '"' || *position == '\'')
        {
            bool ampersand = false;
            const char* valueEnd = Bounded(XMLFindRunEnd(position + 1, *position, &ampersand), end);
            if (!*valueEnd)
                return nullptr;
            // The scan may have run past a processing instruction's end.
            SetValue(&attr->value, position + 1, valueEnd, info, arena,
                     ampersand && HoldsAmpersand(position + 1, valueEnd));
            // A value cut at the "?>" has no closing quote to step over.
            position = valueEnd == end ? end : valueEnd + 1;
        }
        else
        {
            // An unquoted value ends at a space or '>', which then ends or goes on
            // with the start tag.
            const char* valueEnd = Bounded(kTagWordEnd.FindInBlocks(position), end);
            if (!*valueEnd)
                return nullptr;
            SetValue(&attr->value, position, valueEnd, info, arena, HoldsAmpersand(position, valueEnd));
            position = valueEnd;
        }
    }
}

const char* XMLNode::ReadStartTagAttributes(const char* text, XMLDoc* doc, ParseInfo* info, XMLArena* arena)
{
    if (!arena)
        return ReadAttributes(text, nullptr, doc, info);
    // ReadAttributes' loop for the usual attribute of a start tag, name="value"; at the
    // first attribute of any other form ReadAttributes reads on from there, finding the
    // same name and form again.
    const char* position = text;
    for (;;)
    {
        position = _tcsskip(position);
        if (*position == '>' || *position == '/')
            return position;
        if (!*position)
            return nullptr;
        const char* nameEnd = FindNameEnd(kAttributeNameEnd, position, info, ParseInfo::kAttributeError, kErrorAttribute);
        if (!nameEnd)
            return nullptr;
        const char* next = ReadQuotedAttribute(position, nameEnd, info, arena);
        if (next == position)
            return ReadAttributes(position, nullptr, doc, info);
        if (!next)
            return nullptr;
        position = next;
    }
}

[[gnu::always_inline]] inline const char* XMLNode::ReadQuotedAttribute(const char* text, const char* nameEnd, ParseInfo* info, XMLArena* arena)
{
    // Mostly name="value": no white space on either side of the '='.
    const char* equals = *nameEnd == '=' ? nameEnd : _tcsskip(nameEnd);
    if (*equals != '=')
        return text;
    const char* quote = equals[1] == '"' ? equals + 1 : _tcsskip(equals + 1);
    if (*quote != '"' && *quote != '\'')
        return text;
    bool ampersand = false;
    const char* valueEnd = XMLFindRunEnd(quote + 1, *quote, &ampersand);
    if (!*valueEnd)
        return text;

    const char* nameFirst;
    const char* nameLast;
    XMLTrimRun(text, nameEnd, false, &nameFirst, &nameLast);
    // The value as SetValue makes it: no text when only white space is left.
    const char* valueFirst;
    const char* valueLast;
    if (!XMLTrimValue(quote + 1, valueEnd, info->trimValues, &valueFirst, &valueLast))
        valueLast = valueFirst;
    // The scan told of a '&' in the run, which normalising never removes.
    const bool resolve = ampersand && valueLast > valueFirst && info->resolveEntities && info->entityTable;
    const uint32_t valueLength = resolve ? 0 : static_cast<uint32_t>(valueLast - valueFirst);
    XMLAttr* attr = NewFilledAttr(arena, nameFirst, static_cast<uint32_t>(nameLast - nameFirst), valueFirst,
                                  valueLength);
    if (!attr)
        return nullptr;
    if (attributes.Add(attr, arena, this) == XMLList<XMLAttr>::kInvalidIndex)
    {
        DestroyAttr(attr);
        return nullptr;
    }
    if (resolve)
        SetResolved(&attr->value, valueFirst, valueLast, info->entityTable, arena);
    return valueEnd + 1;
}

// ---------------------------------------------------------------------------
// Processing instructions, comments, CDATA sections, document type declarations

const char* XMLNode::LoadOtherNodes(XMLNode* node, bool* finished, const char* text, XMLDoc* doc, ParseInfo* info)
{
    // What is read goes to the node's parent or the document node.
    if (node && node->parent)
        node->parent->NoteEdit();
    if (doc)
        doc->NoteEdit();
    bool broken = false;
    return ReadOtherNodes(node, finished, text, doc, info, &broken);
}

const char* XMLNode::ReadOtherNodes(XMLNode* node, bool* finished, const char* text, XMLDoc* doc, ParseInfo* info,
                                    bool* broken)
{
    *finished = false;
    if (!text)
        return nullptr;
    // Before and after the document element what is read stays at the top level; inside
    // an element it is attached to the element and ends this read.
    const XMLNode* parent = node->parent;
    const bool topLevel = !parent || parent->GetType() == XMLNode::kDocument;

    const char* position = text;
    bool progress = true;
    while (progress)
    {
        progress = false;
        position = _tcsskip(position);
        if (position[0] == '<' && position[1] == '?')
        {
            const char* next = node->ReadProcessingInstruction(position, doc, info);
            if (!next)
                return nullptr;
            if (next != position)
            {
                position = next;
                progress = true;
            }
        }
        for (const SpecialNode* kind : kSpecialNodes)
        {
            position = _tcsskip(position);
            // Every opener begins with "<!".
            if (position[0] != '<' || position[1] != '!' || !StartsWith(position, *kind))
                continue;
            const char* next = node->LoadSpecial(position, doc, info, kind->type);
            if (!next)
            {
                *broken = true;
                return nullptr;
            }
            if (next == position)
                continue;
            if (!topLevel)
            {
                *finished = true;
                return next;
            }
            position = next;
            progress = true;
        }
    }
    return position;
}

const char* XMLNode::LoadProcessingInstruction(const char* text, XMLDoc* doc, ParseInfo* info)
{
    if (doc)
        doc->NoteEdit();
    return ReadProcessingInstruction(text, doc, info);
}

const char* XMLNode::ReadProcessingInstruction(const char* text, XMLDoc* doc, ParseInfo* info)
{
    const char* end = _tcseistr(text, "?>", static_cast<unsigned char>(info->escapeChar));
    if (!*end)
        return nullptr;
    if (!doc)
        return end + 2;
    const char* nameEnd = kTargetEnd.Find(text + 2);
    XMLArena* const arena = ArenaOf(doc);
    XMLNode* node = NewNode(arena);
    if (!node)
        return nullptr;
    node->SetType(kProcessingInstruction);
    SetRun(&node->name, text + 2, nameEnd, arena);
    if (!node->ReadAttributes(nameEnd, end, doc, info))
    {
        DestroyNode(node);
        return nullptr;
    }
    // Always a child of the document node, wherever it stands.
    if (doc->HasValue() || !doc->LinkChild(node, arena))
        DestroyNode(node);
    return end + 2;
}

const char* XMLNode::LoadComment(const char* text, XMLDoc* doc, ParseInfo* info)
{
    if (parent)
        parent->NoteEdit();
    return LoadSpecial(text, doc, info, kCommentNode.type);
}

const char* XMLNode::LoadCDATA(const char* text, XMLDoc* doc, ParseInfo* info)
{
    if (parent)
        parent->NoteEdit();
    return LoadSpecial(text, doc, info, kCDATANode.type);
}

const char* XMLNode::LoadDTD(const char* text, XMLDoc* doc, ParseInfo* info)
{
    if (parent)
        parent->NoteEdit();
    return LoadSpecial(text, doc, info, kDocTypeNode.type);
}

const char* XMLNode::LoadSpecial(const char* text, XMLDoc* doc, ParseInfo* info, uint32_t type)
{
    // Attached to the reading node's parent: the element that holds it, or the document
    // node at the top level.
    return ReadSpecial(parent, text, doc, info, type);
}

const char* XMLNode::ReadSpecial(XMLNode* parent, const char* text, XMLDoc* doc, ParseInfo* info, uint32_t type)
{
    const SpecialNode& kind = SpecialNodeOfType(type);
    // The end is searched from the opener's first character, so "<!-->" is an empty
    // comment.
    const char* end = _tcsenistr(text, kind.closer, static_cast<int>(kind.closerLength),
                                 static_cast<unsigned char>(info->escapeChar));
    if (!*end)
        return nullptr;
    // A parent that holds a value refuses it.
    if (parent && !parent->HasValue())
    {
        XMLArena* const arena = ArenaOf(doc);
        XMLNode* node = NewNode(arena);
        if (!node)
            return nullptr;
        node->SetType(kind.type);
        SetText(&node->name, kind.name, kind.nameLength, arena);
        SetRun(&node->value, text + kind.openerLength, end, arena);
        if (!parent->LinkChild(node, arena))
            DestroyNode(node);
    }
    return end + kind.closerLength;
}

} // namespace Quarrion::EngineCore
