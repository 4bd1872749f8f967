#pragma once

#include "EngineCore/LowLevel/Core/Buffer.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

// The text of a generated program, built line by line into one buffer that is kept
// between generations (a program text is a few kilobytes at most). Every line ends
// with a line feed except the last one, written by End. When the buffer cannot grow
// the text is lost and End answers null.
class GFXProgramText
{
public:
    // Starts a new text (the previous one is gone).
    void Begin();
    void Line(const char* line);
    // A printf-style line; the format carries no line feed of its own.
    void LineF(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Appends the last line without a line feed and answers the NUL-terminated text.
    const char* End(const char* lastLine);
    // How many lines the text holds (a text that ends without a line feed counts it).
    uint32_t GetLineCount() const { return iLineCount; }

private:
    void Append(const char* text, uint32_t length);

    Buffer oText;
    uint32_t iLineCount = 0;
    bool bFailed = false;
};

} // namespace Quarrion::EngineCore
