// The XML writer: XMLNode::GetXML, XMLNode::GetText and XMLAttr::GetXML.
//
// Output format: with newLines, every node starts on a new line ("\r\n") indented by one
// tab per level; an attribute is always followed by a space. Besides that format the
// writer guarantees that the engine's own reader gets back what was written:
// - a comment never holds "--" (a space is put between the hyphens), never starts with
//   what would close it at once and never ends with a hyphen, so no text leaks out of
//   it and the dump stays well-formed;
// - a CDATA section that would hold "]]>" is split into two sections between "]]" and
//   ">", so standard readers see the same text and ours reads it as adjacent sections;
// - the reader's escape character ('\') must not hide the end of what it closes: a
//   value that ends with an odd run of backslashes gets a tab after it (the reader drops
//   tabs at the ends of values), and a comment or CDATA section never ends with an even
//   run of them.
#include "EngineCore/HighLevel/XML/XMLEntityTable.h"
#include "EngineCore/HighLevel/XML/XMLNode.h"
#include "EngineCore/HighLevel/XML/XMLTextBuffer.h"

namespace Quarrion::EngineCore
{

namespace
{
// The escape character the reader honours by default.
constexpr char kEscape = '\\';

// Length of the run of backslashes that ends [begin, end).
uint32_t TrailingEscapes(const char* begin, const char* end)
{
    uint32_t run = 0;
    while (end > begin && end[-1] == kEscape)
        --end, ++run;
    return run;
}

// The first position at or after p that does not hold a backslash (end when none).
const char* SkipEscapes(const char* p, const char* end)
{
    while (p < end && *p == kEscape)
        ++p;
    return p;
}

// The first character at or after p that is not a backslash, or 0 at end.
char NextNonEscape(const char* p, const char* end)
{
    p = SkipEscapes(p, end);
    return p < end ? *p : '\0';
}

void WriteValue(XMLTextBuffer& out, const String& text, const DisplayOptions* options)
{
    const char* begin = text.GetBuffer();
    const char* end = begin + text.GetLength();
    if (options->escapeEntities && options->entityTable)
        out.AppendEscaped(begin, end, options->entityTable);
    else
        out.Append(begin, static_cast<uint32_t>(end - begin));
    // An odd run of backslashes would escape the '<' or quote that follows.
    if (TrailingEscapes(begin, end) % 2 == 1)
        out.Append('\t');
}

void WriteComment(XMLTextBuffer& out, const String& text)
{
    const char* begin = text.GetBuffer();
    const char* end = begin + text.GetLength();
    out.Append("<!--", 4);
    // The reader looks for the end from the opener's first character, and its escape
    // character is skipped while matching: "<!-->" and "<!--->" would end at once.
    const char* first = SkipEscapes(begin, end);
    if (first < end && (*first == '>' || (*first == '-' && NextNonEscape(first + 1, end) == '>')))
        out.Append(' ');
    for (const char* p = begin; p < end; ++p)
    {
        out.Append(*p);
        if (*p == '-' && NextNonEscape(p + 1, end) == '-')
            out.Append(' ');
    }
    if (end > begin && (end[-1] == '-' || (TrailingEscapes(begin, end) % 2 == 0 && end[-1] == kEscape)))
        out.Append(' ');
    out.Append("-->", 3);
}

void WriteCDATA(XMLTextBuffer& out, const String& text)
{
    const char* begin = text.GetBuffer();
    const char* end = begin + text.GetLength();
    out.Append("<![CDATA[", 9);
    // The last two characters other than backslashes in the current section.
    char before = '\0';
    char last = '\0';
    uint32_t escapes = 0; // backslashes right before p
    for (const char* p = begin; p < end; ++p)
    {
        if (*p == '>' && before == ']' && last == ']')
        {
            // Close the section between "]]" and ">", leaving an odd run of backslashes
            // (or none) at its end so that they do not hide the "]]>" that closes it.
            uint32_t carried = (escapes > 0 && escapes % 2 == 0) ? 1 : 0;
            out.Append(p - escapes, escapes - carried);
            out.Append("]]><![CDATA[", 12);
            out.AppendRepeated(kEscape, carried);
            out.Append('>');
            before = last = '\0';
            escapes = 0;
            continue;
        }
        if (*p == kEscape)
        {
            ++escapes;
            continue;
        }
        out.Append(p - escapes, escapes + 1);
        escapes = 0;
        before = last;
        last = *p;
    }
    if (escapes > 0 && escapes % 2 == 0)
    {
        out.Append(end - escapes, escapes - 1);
        out.Append("]]><![CDATA[", 12);
        out.Append(kEscape);
    }
    else
        out.Append(end - escapes, escapes);
    out.Append("]]>", 3);
}

void WriteAttribute(XMLTextBuffer& out, const XMLAttr& attr, const DisplayOptions* options)
{
    if (attr.name.IsEmpty() && attr.value.IsEmpty())
        return;
    out.Append(attr.name.GetBuffer(), attr.name.GetLength());
    if (attr.value.IsEmpty())
    {
        out.Append("=\"\" ", 4);
        return;
    }
    out.Append('=');
    out.Append(options->quoteChar);
    WriteValue(out, attr.value, options);
    out.Append(options->quoteChar);
    out.Append(' ');
}

void WriteAttributes(XMLTextBuffer& out, const XMLList<XMLAttr>& attributes, const DisplayOptions* options)
{
    if (attributes.GetCount())
        out.Append(' ');
    for (const XMLAttr* attr : attributes)
        WriteAttribute(out, *attr, options);
}

// The text that write puts into a working buffer, as one String. One walk of the tree:
// the buffer's doubling costs less than a second walk to measure the text first.
template <typename Writer>
String Collect(Writer write)
{
    XMLTextBuffer out;
    write(out);
    String text;
    out.CopyTo(&text);
    return text;
}
}

String XMLAttr::GetXML(DisplayOptions* options)
{
    return Collect([&](XMLTextBuffer& out) { WriteAttribute(out, *this, options); });
}

String XMLNode::GetXML(DisplayOptions* options) const
{
    return Collect([&](XMLTextBuffer& out) { WriteXML(out, options, options->indent); });
}

String XMLNode::GetText(DisplayOptions* options) const
{
    return Collect([&](XMLTextBuffer& out) { WriteText(out, options); });
}

void XMLNode::WriteXML(XMLTextBuffer& out, const DisplayOptions* options, uint32_t indent) const
{
    if (options->newLines)
    {
        out.Append("\r\n", 2);
        out.AppendRepeated('\t', indent);
    }
    switch (GetType())
    {
    case kDocument:
        for (const XMLNode* child : children)
            child->WriteXML(out, options, indent);
        return;
    case kProcessingInstruction:
        out.Append("<?", 2);
        out.Append(name.GetBuffer(), name.GetLength());
        WriteAttributes(out, attributes, options);
        out.Append("?>", 2);
        return;
    case kComment:
        WriteComment(out, value);
        return;
    case kCDATA:
        WriteCDATA(out, value);
        return;
    case kDocType:
        out.Append("<!DOCTYPE", 9);
        out.Append(value.GetBuffer(), value.GetLength());
        out.Append('>');
        return;
    default:
        break;
    }

    out.Append('<');
    out.Append(name.GetBuffer(), name.GetLength());
    WriteAttributes(out, attributes, options);
    const bool hasChildren = children.GetCount() > 0;
    if (value.IsEmpty() && !hasChildren)
    {
        out.Append("/>", 2);
        return;
    }
    out.Append('>');
    // Children go one level deeper; the depth is carried down the calls rather than
    // kept in the options, so the shared options never change and dumps on several
    // threads do not disturb each other.
    const bool indented = options->newLines && hasChildren;
    for (const XMLNode* child : children)
        child->WriteXML(out, options, indent + 1);
    if (!value.IsEmpty())
        WriteValue(out, value, options);
    if (indented)
    {
        out.Append("\r\n", 2);
        out.AppendRepeated('\t', indent);
    }
    out.Append("</", 2);
    out.Append(name.GetBuffer(), name.GetLength());
    out.Append('>');
}

void XMLNode::WriteText(XMLTextBuffer& out, DisplayOptions* options) const
{
    switch (GetType())
    {
    case kDocument:
        for (const XMLNode* child : children)
            child->WriteText(out, options);
        return;
    case kProcessingInstruction:
    case kComment:
    case kDocType:
        return;
    case kCDATA:
        out.Append(value.GetBuffer(), value.GetLength());
        return;
    default:
        break;
    }
    if (children.GetCount())
    {
        // Children always use the shared settings, whatever options says.
        for (const XMLNode* child : children)
            child->WriteText(out, &optDefault);
        return;
    }
    const char* begin = value.GetBuffer();
    if (options->escapeEntities && options->entityTable)
        out.AppendEscaped(begin, begin + value.GetLength(), options->entityTable);
    else
        out.Append(begin, value.GetLength());
}

} // namespace Quarrion::EngineCore
