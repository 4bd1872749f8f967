#pragma once

// Digests of what the XML reader makes of a text (where it stopped, the error code it
// recorded and the tree it built), and generated documents that use every construct the
// reader knows, well formed or broken. Tests compare the digests with those the earlier
// reader gave for the same texts.
#include "Tests/EngineCore/HighLevel/XML/XMLTestSupport.h"

#include <cstdint>
#include <string>

namespace Quarrion::EngineCore::Testing
{

inline uint64_t HashBytes(uint64_t hash, const void* data, size_t size)
{
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i)
        hash = (hash ^ bytes[i]) * 0x100000001B3ull; // FNV-1a
    return hash;
}

// Parses text with the settings picked by the low four bits of flags (as the fuzz target
// picks them) and folds the stop offset, the error code and the tree into hash.
inline uint64_t DigestParse(uint64_t hash, const std::string& text, uint8_t flags)
{
    XMLDoc doc;
    doc.parseInfo.trimValues = (flags & 1) != 0;
    doc.parseInfo.resolveEntities = (flags & 2) == 0;
    doc.parseInfo.ignoreMismatchedClose = (flags & 4) != 0;
    doc.parseInfo.escapeChar = (flags & 8) ? '\0' : '\\';
    const char* end = doc.Parse(text.c_str(), nullptr);
    const int64_t stop = end ? end - text.c_str() : -1;
    const int32_t error = doc.parseInfo.errorCode;
    hash = HashBytes(hash, &stop, sizeof(stop));
    hash = HashBytes(hash, &error, sizeof(error));
    const std::string tree = Describe(&doc);
    return HashBytes(hash, tree.data(), tree.size());
}

// A document of nested elements with quoted, unquoted and empty attributes, text with
// entity references and blanks, comments, CDATA sections, processing instructions and a
// document type declaration; odd seeds then get one fault (a cut, a wrong or missing
// close tag, a missing quote or '>').
inline std::string GenerateXMLDocument(uint32_t seed)
{
    XorShift next{seed * 2654435761u + 12345u};
    static const char* const kNames[] = {"a", "scene", "object", "x-y", "n1", "TAG"};
    static const char* const kTexts[] = {"plain", " padded  ", "a &amp; b", "&lt;tag&gt;", "&quot;q&apos;",
                                         "\t\r\n", "x&unknown;y", "&#65;&#x42;", "back\\slash", "&amp"};
    std::string text;
    if (next(2))
        text += "<?xml version=\"1.0\" encoding='UTF-8'?>\n";
    if (next(3) == 0)
        text += "<!DOCTYPE game SYSTEM \"game.dtd\">\n";
    if (next(3) == 0)
        text += "<!-- prolog -->";
    std::string stack[8];
    int depth = 0;
    auto open = [&](bool mayBeEmpty) {
        const std::string name = kNames[next(6)];
        text += "<" + name;
        for (uint32_t i = 0, n = next(4); i < n; ++i)
        {
            text += next(4) ? " " : "\n\t";
            text += kNames[next(6)];
            switch (next(5))
            {
            case 0: text += "=unquoted"; break;
            case 1: text += "='" + std::string(kTexts[next(10)]) + "'"; break;
            case 2: text += " "; break; // a name alone ends at a blank or '='
            default: text += "=\"" + std::string(kTexts[next(10)]) + "\""; break;
            }
        }
        if (mayBeEmpty && next(5) == 0)
        {
            text += next(2) ? "/>" : " />";
            return;
        }
        text += ">";
        stack[depth++] = name;
    };
    open(false);
    for (uint32_t step = 0, steps = 20 + next(60); step < steps; ++step)
    {
        switch (next(9))
        {
        case 0:
        case 1:
            if (depth < 8)
                open(true);
            break;
        case 2:
            text += kTexts[next(10)];
            break;
        case 3:
            text += "<!--" + std::string(kTexts[next(10)]) + "-->";
            break;
        case 4:
            text += "<![CDATA[" + std::string(kTexts[next(10)]) + "]]>";
            break;
        case 5:
            // Inside an element the reader takes a processing instruction together with
            // the start tag that follows it.
            text += "<?pi a=\"1\" b='2'?>";
            if (depth < 8)
                open(true);
            else
                text += "<pi-next/>";
            break;
        default:
            // The document element stays open until the end.
            if (depth > 1)
                text += next(2) ? "</" + stack[--depth] + ">" : "</" + stack[--depth] + " >";
            break;
        }
    }
    while (depth > 0)
        text += "</" + stack[--depth] + ">";
    text += next(2) ? "\n<!-- after -->\n" : "\n";
    if (seed % 2)
    {
        const size_t at = next(static_cast<uint32_t>(text.size()));
        switch (next(4))
        {
        case 0: text.resize(at); break;
        case 1: text.insert(at, "</wrong>"); break;
        case 2:
            if (size_t quote = text.find('"', at); quote != std::string::npos)
                text.erase(quote, 1);
            break;
        default:
            if (size_t close = text.find('>', at); close != std::string::npos)
                text.erase(close, 1);
            break;
        }
    }
    return text;
}

} // namespace Quarrion::EngineCore::Testing
