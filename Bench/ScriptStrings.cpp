// string.replace of the script package over a 1 MB text with a short pattern, against
// Lua 5.1's own string.gsub with the escaped pattern on the same text, both called in
// the same Lua state: a byte scan against Lua's pattern matcher. The text and pattern
// are such that both give the same result (no partial match hides an occurrence).
#include "Bench/Compare.h"

#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_String.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace Quarrion::EngineCore;

namespace
{
constexpr size_t kTextSize = 1 << 20;

struct StringState
{
    lua_State* L = luaL_newstate();
    std::string sText;

    StringState()
    {
        luaL_openlibs(L);
        // Words of letters with the pattern "<>" now and then.
        const char* const words[] = {"alpha ", "beta ", "gamma<> ", "delta ", "epsilon<>"};
        for (size_t i = 0; sText.size() < kTextSize; ++i)
            sText += words[(i * 7) % 5];
        sText.resize(kTextSize);
        lua_pushlstring(L, sText.data(), sText.size());
        lua_setglobal(L, "text");
        lua_pushcfunction(L, oAIScriptAPI_String.GetFunctionAt(3)->pFunction);
        lua_setglobal(L, "replace");
        lua_getglobal(L, "string");
        lua_getfield(L, -1, "gsub");
        lua_setglobal(L, "gsub");
        lua_pop(L, 1);
        // Warm both sides, and check that they agree.
        if (Call("replace", "<>") != Call("gsub", "%<%>"))
        {
            std::fprintf(stderr, "replace and gsub differ\n");
            std::exit(1);
        }
    }
    ~StringState() { lua_close(L); }

    // Leaves the function's result on the stack.
    void Apply(const char* function, const char* pattern)
    {
        lua_getglobal(L, function);
        lua_getglobal(L, "text");
        lua_pushstring(L, pattern);
        lua_pushstring(L, "[]");
        lua_call(L, 3, 1);
    }
    std::string Call(const char* function, const char* pattern)
    {
        Apply(function, pattern);
        size_t size = 0;
        const char* result = lua_tolstring(L, -1, &size);
        std::string copy(result, size);
        lua_pop(L, 1);
        return copy;
    }
    void CallOnly(const char* function, const char* pattern)
    {
        Apply(function, pattern);
        lua_pop(L, 1);
    }
};

StringState& GetState()
{
    static StringState state;
    return state;
}

void Ours(benchmark::State& state)
{
    StringState& strings = GetState();
    for (auto _ : state)
        strings.CallOnly("replace", "<>");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kTextSize);
}

void Reference(benchmark::State& state)
{
    StringState& strings = GetState();
    for (auto _ : state)
        strings.CallOnly("gsub", "%<%>");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kTextSize);
}
} // namespace

int main(int argc, char** argv)
{
    benchmark::RegisterBenchmark("string.replace 1 MB", Ours);
    benchmark::RegisterBenchmark("Lua 5.1 string.gsub 1 MB", Reference);
    return QuarrionBench::RunComparisons(argc, argv, {{"string.replace 1 MB", "Lua 5.1 string.gsub 1 MB"}});
}
