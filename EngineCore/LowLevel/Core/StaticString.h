#pragma once

#include <cstdint>
#include <cstring>

namespace Quarrion::EngineCore
{

// A text of fixed capacity held inside the object: for worker threads that build
// paths over and over and must not allocate for them. The capacity counts the NUL, so
// at most capacity - 1 characters are kept; a longer text is refused whole rather than
// cut, because a cut path names another file. The size counts the NUL as String's
// does, but the empty text has size 1 here. Constant-initialised: a static instance is
// empty from the first instruction of the program. No lock: one thread per instance.
template <uint32_t capacity>
class StaticString
{
    static_assert(capacity >= 1, "room for the NUL is needed");

public:
    constexpr StaticString() = default;

    // Replaces the text with the length characters at text (which must hold them).
    // False, with the text unchanged, when they do not fit.
    bool Assign(const char* text, uint32_t length)
    {
        if (length >= capacity)
            return false;
        if (length)
            std::memmove(aBuffer, text, length);
        aBuffer[length] = '\0';
        iSize = length + 1;
        return true;
    }
    bool Assign(const char* text) { return Assign(text, text ? static_cast<uint32_t>(std::strlen(text)) : 0); }
    // Appends the length characters at text; false, with the text unchanged, when they
    // do not fit.
    bool Append(const char* text, uint32_t length)
    {
        if (length >= capacity - GetLength())
            return false;
        std::memcpy(aBuffer + GetLength(), text, length);
        iSize += length;
        aBuffer[iSize - 1] = '\0';
        return true;
    }
    void Empty()
    {
        iSize = 1;
        aBuffer[0] = '\0';
    }

    // Size including the NUL: 1 for the empty text.
    uint32_t GetSize() const { return iSize; }
    uint32_t GetLength() const { return iSize - 1; }
    bool IsEmpty() const { return iSize <= 1; }
    const char* GetBuffer() const { return aBuffer; }
    static constexpr uint32_t GetCapacity() { return capacity; }

private:
    uint32_t iSize = 1;
    char aBuffer[capacity] = {};
};

} // namespace Quarrion::EngineCore
