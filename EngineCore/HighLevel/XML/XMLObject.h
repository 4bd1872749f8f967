#pragma once

#include "EngineCore/HighLevel/XML/XMLDoc.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class Buffer;
class File;
class String;

// The XML value the engine keeps: script values of type xml, server replies, the
// start-up environment, player environments, localization tables. It parses from a
// text or a file into its document and dumps the document with the shared writer
// settings (optDefault).
//
// Error state: a parse that records an error leaves the document's hasError set, and
// while it is set every dump refuses to write (false, nothing written: an existing
// file is never truncated). Each CreateFromString and CreateFromFile starts by clearing
// it, so one bad text does not block the dumps of a later good one.
class XMLObject
{
public:
    XMLObject();
    ~XMLObject() { oDocument.Empty(); }
    XMLObject(const XMLObject&) = delete;
    XMLObject& operator=(const XMLObject&) = delete;

    // A number of this object's own for its whole life, never given to another object
    // of the process (not even one made where this one died): it names the object's
    // files where an address would be reused.
    uint64_t GetSerial() const { return iSerial; }

    XMLDoc* GetDocument() { return &oDocument; }
    const XMLDoc* GetDocument() const { return &oDocument; }
    // True when the document node has no children.
    bool IsEmpty() const { return oDocument.GetChildCount() == 0; }
    void Empty() { oDocument.Empty(); }
    // Becomes a deep copy of other's document with other's error state, so that a
    // copy of a value that refuses to dump refuses too.
    void Copy(const XMLObject& other);

    // Replaces the tree by the parse of text. False for a null or empty text (the tree
    // is then left as it was) and for a failed parse (the tree is then empty).
    bool CreateFromString(const char* text);
    // Loads the file through the engine's file search (text mode) and parses it. False,
    // with an empty tree, for a null path, a missing or empty file or a failed parse; a
    // missing file records no error.
    bool CreateFromFile(const char* path);
    // Parses the file's image (up to its end or first NUL); an empty image empties the
    // tree and gives true.
    bool Load(File& file);

    // out = the document as text. False, out unchanged, while the error state is set.
    bool DumpToString(String& out) const;
    // Appends the text, without a terminating NUL, to buffer. False while the error
    // state is set or when the buffer cannot grow.
    bool DumpToBuffer(Buffer& buffer) const;
    // DumpToBuffer into the end of the file's image.
    bool Save(File& file) const;
    // Writes the text to path (created or replaced). False, without touching the file,
    // while the error state is set; false too when the file cannot be written.
    bool DumpToFile(const char* path) const;

private:
    XMLDoc oDocument;
    uint64_t iSerial = 0;
};

} // namespace Quarrion::EngineCore
