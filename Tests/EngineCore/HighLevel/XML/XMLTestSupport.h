#pragma once

#include "EngineCore/HighLevel/XML/XMLDoc.h"
#include "EngineCore/HighLevel/XML/XMLNode.h"

#include <cstdint>
#include <string>

namespace Quarrion::EngineCore::Testing
{

// A small reproducible sequence of numbers for generated cases: next(range) is below range.
struct XorShift
{
    uint32_t operator()(uint32_t range)
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state % range;
    }
    uint32_t state;
};

// A compact text of a tree, for comparing parse results in tables:
//   element      name{attr=value,...}='value'[child child ...]
//   PI           ?name{attr=value,...}
//   comment      !--'text'
//   CDATA        ![text]
//   doctype      !D'text'
//   document     its children separated by spaces
// An element without a name is written "()".
inline std::string Describe(const XMLNode* node)
{
    std::string text;
    auto attributes = [&]() {
        if (!node->GetAttrCount())
            return;
        text += '{';
        for (unsigned i = 0; i < node->GetAttrCount(); ++i)
        {
            const XMLAttr* attr = node->GetAttr(i);
            text += (i ? "," : "") + std::string(attr->name.GetBuffer()) + "=" + attr->value.GetBuffer();
        }
        text += '}';
    };
    auto children = [&](const char* open, const char* separator, const char* close) {
        if (!node->GetChildCount())
            return;
        text += open;
        for (unsigned i = 0; i < node->GetChildCount(); ++i)
            text += (i ? separator : "") + Describe(node->GetChild(i));
        text += close;
    };
    switch (node->GetType())
    {
    case XMLNode::kDocument:
        children("", " ", "");
        break;
    case XMLNode::kProcessingInstruction:
        text += "?" + std::string(node->name.GetBuffer());
        attributes();
        break;
    case XMLNode::kComment:
        text += "!--'" + std::string(node->value.GetBuffer()) + "'";
        break;
    case XMLNode::kCDATA:
        text += "![" + std::string(node->value.GetBuffer()) + "]";
        break;
    case XMLNode::kDocType:
        text += "!D'" + std::string(node->value.GetBuffer()) + "'";
        break;
    default:
        text += node->name.IsEmpty() ? std::string("()") : std::string(node->name.GetBuffer());
        attributes();
        if (!node->value.IsEmpty())
            text += "='" + std::string(node->value.GetBuffer()) + "'";
        children("[", " ", "]");
        break;
    }
    return text;
}

inline std::string ToStd(const String& text)
{
    return std::string(text.GetBuffer(), text.GetLength());
}

} // namespace Quarrion::EngineCore::Testing
