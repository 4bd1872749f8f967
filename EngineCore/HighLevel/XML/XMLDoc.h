#pragma once

#include "EngineCore/HighLevel/XML/XMLArena.h"
#include "EngineCore/HighLevel/XML/XMLEntityTable.h"
#include "EngineCore/HighLevel/XML/XMLNode.h"
#include "EngineCore/LowLevel/Core/ProgressData.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

// Settings of one parse and the record of its first error. The record is written only
// while hasError is clear, so it keeps the first error until XMLDoc::ClearError.
struct ParseInfo
{
    // Error codes.
    static constexpr int32_t kNoError = 0;
    static constexpr int32_t kNotClosed = 2;
    static constexpr int32_t kMismatchedClose = 3;
    static constexpr int32_t kAttributeError = 4;
    static constexpr int32_t kTooDeep = 5;

    ParseInfo() : errorText(kNoErrorText) {}

    // Records an error unless one is recorded already.
    void SetError(int32_t code, const char* text, const char* position)
    {
        if (hasError)
            return;
        hasError = true;
        errorPosition = position;
        errorCode = code;
        errorText = text;
    }

    static constexpr const char* kNoErrorText = "no error occurs";

    // Also strip spaces at both ends of text and attribute values.
    bool trimValues = false;
    // Replace entity references in text and attribute values through entityTable.
    bool resolveEntities = true;
    // Table used for resolving; null turns resolving off.
    XMLEntityTable* entityTable = &entityDefault;
    // Honoured while searching the ends of comments, CDATA sections, document type
    // declarations and processing instructions; text runs and attribute values are
    // always scanned with '\'.
    char escapeChar = '\\';
    // On: a close tag that names another element is skipped. Off: it is error 3.
    bool ignoreMismatchedClose = false;
    bool hasError = false;
    // Where in the parsed text the recorded error was found.
    const char* errorPosition = nullptr;
    int32_t errorCode = kNoError;
    String errorText;
};

// An XML document: the document node (type 6) at the top of its tree, the reader that
// fills it, and the progress of the running parse (the current value is the offset of
// the element being read; the callback is called at every element start and once more
// when a parse succeeds, which sets the value to the total). The reader is tolerant, not
// validating: it skips anything before the first '<', reads only the first element of
// the text, knows no encodings and records at most one error per ParseInfo.
//
// Guarantees of the reader:
// - It never reads past the terminating NUL of the text and never loops on bad input.
// - Elements nested deeper than kMaxDepth are refused with error 5, so the recursion
//   stays bounded whatever the text.
// - After Parse returns, nothing of the tree refers to the text.
class XMLDoc : public XMLNode, public ProgressData
{
public:
    // Deepest element nesting the reader accepts (the document element is depth 1).
    static constexpr uint32_t kMaxDepth = 256;

    XMLDoc();
    explicit XMLDoc(const char* docName);
    ~XMLDoc() override;

    // Parses text and appends the resulting nodes to the document node, with info or,
    // when it is null, the document's own parseInfo. Returns where reading stopped, or
    // null when the parse failed; nodes read before a failure (processing instructions,
    // comments) stay. Neither empties the document nor clears the error record first.
    const char* Parse(const char* text, ParseInfo* info);
    // The first element child of the document node, or null.
    XMLNode* RootElement();
    // Removes and destroys every child of the document node; settings, name and error
    // record stay. The blocks of earlier parses are let go: each now lives only as long
    // as pieces held elsewhere (detached nodes, the document node's own list).
    void Empty()
    {
        Close();
        oArena.ReleaseBlocks();
        RenewTreeStamp();
    }
    // Replaces the document node's content by a deep copy of other's. other must not be
    // null.
    void Copy(const XMLDoc* other);
    // A number that changes, to one no document had before, whenever the tree is thrown
    // away as a whole (Empty, Copy): whoever keeps pointers into the tree compares it
    // to know they still point at nodes of this tree.
    uint64_t GetTreeStamp() const { return iTreeStamp; }
    // Clears the error flag, code and text; the position stays.
    void ClearError();

    // Where the reader takes the nodes, attributes and texts it builds for this document:
    // the arena while Parse runs, else null (the readers called on their own allocate
    // as any edit does).
    XMLArena* GetParseArena() { return iParsing ? &oArena : nullptr; }

    // Start of the text of the running or last parse.
    const char* source = nullptr;
    ParseInfo parseInfo;

private:
    friend class XMLNode;

    // Reports the offset of position from source as the progress of the running parse.
    void ReportProgress(const char* position)
    {
        SetProgressValue(static_cast<uint32_t>(position - source));
        NotifyProgress();
    }
    // Reports the parse as complete.
    void ReportDone();
    // Parse's work, while the arena hands out pieces.
    const char* ParseNodes(const char* text, ParseInfo* info);
    // Pieces for what the reader builds. Its blocks stay with the document: while the
    // tree holds only what the reader built, destroying the document frees them whole.
    XMLArena oArena;
    // Parse calls running (a progress callback may parse again).
    uint32_t iParsing = 0;

    void RenewTreeStamp();
    uint64_t iTreeStamp = 0;
};

} // namespace Quarrion::EngineCore
