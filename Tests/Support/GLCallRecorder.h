#pragma once

// Records every GL call the engine makes through glDriver, as text, and forwards it to
// the entry point that was there before. Install it after the device is open (opening
// binds glDriver afresh); the destructor puts the previous table back.
//
// A call reads "name(arg,arg,...)": integers in decimal, floating values with %g and
// pointers as "p". Tests build the calls they expect with Call() so that both sides
// format the same way.
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"

#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

namespace Quarrion::Tests
{

namespace GLRecording
{
enum EntryPoint
{
#define QUARRION_GL_ENTRY_INDEX(name) kEntry_##name,
    QUARRION_GL_ALL_ENTRY_POINTS(QUARRION_GL_ENTRY_INDEX)
#undef QUARRION_GL_ENTRY_INDEX
    kEntryCount
};

inline const char* const kEntryNames[] = {
#define QUARRION_GL_ENTRY_NAME(name) #name,
    QUARRION_GL_ALL_ENTRY_POINTS(QUARRION_GL_ENTRY_NAME)
#undef QUARRION_GL_ENTRY_NAME
};

template <typename T>
std::string FormatArgument(T value)
{
    if constexpr (std::is_pointer_v<T> || std::is_null_pointer_v<T>)
        return "p";
    else if constexpr (std::is_floating_point_v<T>)
    {
        char text[32];
        std::snprintf(text, sizeof(text), "%g", static_cast<double>(value));
        return text;
    }
    else if constexpr (std::is_same_v<T, bool>)
        return value ? "1" : "0";
    else
        return std::to_string(value);
}

template <typename... A>
std::string Format(const char* name, A... args)
{
    std::string text = name;
    text += '(';
    bool first = true;
    ((text += (first ? "" : ","), text += FormatArgument(args), first = false), ...);
    text += ')';
    return text;
}

struct State
{
    EngineCore::GLDriver oForward = {};
    std::vector<std::string>* pCalls = nullptr;
};

inline State& GetState()
{
    static State state;
    return state;
}

template <int Index, auto Member, typename F>
struct Thunk;

template <int Index, auto Member, typename R, typename... A>
struct Thunk<Index, Member, R (*)(A...)>
{
    static R Call(A... args)
    {
        State& state = GetState();
        if (state.pCalls)
            state.pCalls->push_back(Format(kEntryNames[Index], args...));
        auto forward = state.oForward.*Member;
        if constexpr (std::is_void_v<R>)
        {
            if (forward)
                forward(args...);
        }
        else
            return forward ? forward(args...) : R();
    }
};
} // namespace GLRecording

// Builds the text of an expected call.
template <typename... A>
std::string Call(const char* name, A... args)
{
    return GLRecording::Format(name, args...);
}

class GLCallRecorder
{
public:
    GLCallRecorder()
    {
        using namespace GLRecording;
        State& state = GetState();
        oPrevious = EngineCore::glDriver;
        state.oForward = EngineCore::glDriver;
        state.pCalls = &aCalls;
#define QUARRION_GL_WRAP(name)                                                                                         \
    if (EngineCore::glDriver.name)                                                                                     \
        EngineCore::glDriver.name = &Thunk<kEntry_##name, &EngineCore::GLDriver::name,                                 \
                                           decltype(EngineCore::GLDriver::name)>::Call;
        QUARRION_GL_ALL_ENTRY_POINTS(QUARRION_GL_WRAP)
#undef QUARRION_GL_WRAP
    }
    ~GLCallRecorder()
    {
        EngineCore::glDriver = oPrevious;
        GLRecording::GetState().pCalls = nullptr;
    }
    GLCallRecorder(const GLCallRecorder&) = delete;
    GLCallRecorder& operator=(const GLCallRecorder&) = delete;

    const std::vector<std::string>& Calls() const { return aCalls; }
    void Clear() { aCalls.clear(); }
    // The recorded calls of one entry point, in order.
    std::vector<std::string> CallsOf(const std::string& name) const
    {
        std::vector<std::string> found;
        for (const std::string& call : aCalls)
            if (call.compare(0, name.size() + 1, name + "(") == 0)
                found.push_back(call);
        return found;
    }
    // How many recorded calls are of the entry point.
    size_t Count(const std::string& name) const { return CallsOf(name).size(); }

private:
    EngineCore::GLDriver oPrevious = {};
    std::vector<std::string> aCalls;
};

} // namespace Quarrion::Tests
