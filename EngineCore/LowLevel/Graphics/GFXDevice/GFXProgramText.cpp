/*
 * Builds a program text by appending lines to one buffer. A failure is remembered until the next
 * Begin, so callers can write every line unchecked and test only the pointer End answers.
 */
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXProgramText.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace Quarrion::EngineCore
{

void GFXProgramText::Begin()
{
    bFailed = !oText.SetDataSize(0);
    iLineCount = 0;
}

void GFXProgramText::Append(const char* text, uint32_t length)
{
    if (!bFailed && !oText.AddData(length, text))
        bFailed = true;
}

void GFXProgramText::Line(const char* line)
{
    Append(line, static_cast<uint32_t>(std::strlen(line)));
    Append("\n", 1);
    ++iLineCount;
}

void GFXProgramText::LineF(const char* format, ...)
{
    char line[256];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(line, sizeof(line), format, arguments);
    va_end(arguments);
    // At most 255 characters fit; a longer line fails the whole text.
    if (length < 0 || static_cast<size_t>(length) >= sizeof(line))
    {
        bFailed = true;
        return;
    }
    Line(line);
}

const char* GFXProgramText::End(const char* lastLine)
{
    Append(lastLine, static_cast<uint32_t>(std::strlen(lastLine)));
    // Length 1 over an empty literal adds its terminating NUL, which makes the buffer a C string.
    Append("", 1);
    ++iLineCount;
    return bFailed ? nullptr : reinterpret_cast<const char*>(oText.GetData());
}

} // namespace Quarrion::EngineCore
