/*
 * Runs the engine's AI scripts in one Lua state: it opens the state, fills it with script
 * packages, turns AI models into Lua tables and calls their functions. Work that can raise a Lua
 * error is mostly written as a step function that RunProtected runs under lua_pcall, with a
 * context struct carrying input and results. RegisterAIModel builds a model's tables, glue and
 * scripts; later calls find the function through that table, or by TryDirectCall once the model's
 * names are held in the registry. SetupAIInstance and EndAIInstance must bracket script calls in
 * pairs, because they share the handle table, the Lua stack height and the current instance.
 */
#include "EngineCore/HighLevel/Scripting/AIStack.h"

#include "EngineCore/External/LUA/LUAMemoryWrapper.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/Scripting/Script.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/KernelTrace.h"
#include "EngineCore/HighLevel/Scripting/ScriptAPI.h"
#include "EngineCore/HighLevel/Scripting/ScriptAPIPackage.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <cstring>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

namespace Quarrion::EngineCore
{

namespace
{
// One package's functions are handed to Lua in a list of this many entries, the last
// one empty.
constexpr uint32_t kMaxPackageFunctions = 1024;

// A step and its context, handed to the protected-step function as light userdata.
struct ProtectedStepCall
{
    // Runs as the body of a Lua C function on an empty stack; its return value is the number of
    // Lua results, which RunProtected discards.
    int (*pStep)(lua_State* L, void* context);
    void* pContext;
};

// The pieces of a model's table path and whether its root is new.
struct ModelTablesContext
{
    // Borrowed from strings that RegisterAIModel keeps alive until the protected step has
    // returned.
    const char* pRoot;
    const Array<String>* pPieces;
    // True when the root is not yet in hRootTables; the step then makes a fresh table instead of
    // looking up the global.
    bool bNewRoot;
};

// Reached when an error is raised outside any protected call. Lua 5.1 ends the process once this
// function returns, so it can log but not recover.
int OnLuaInterpretorPanic(lua_State*)
{
    Log::Error(kLogCategoryScripting, "Panic in LUA !");
    return 1;
}

// loadstring and load with the compiled-chunk check: code that scripts build at run
// time is compiled from source only, never taken as bytecode.
bool IsCompiledChunk(const char* text, size_t size)
{
    // The first byte is enough, since Lua 5.1's own loader chooses between bytecode and source by
    // that byte. An empty text has no first byte and counts as source.
    return size > 0 && text[0] == LUA_SIGNATURE[0];
}

// Leaves its results on the stack the way Lua's own load functions do: the compiled function
// alone, or nil followed by a message. The return value is the count of results, so callers can
// return it directly to Lua.
int LoadChunk(lua_State* L, const char* text, size_t size, const char* name)
{
    if (IsCompiledChunk(text, size))
    {
        lua_pushnil(L);
        lua_pushstring(L, "compiled chunks cannot be loaded by scripts");
        return 2;
    }
    if (luaL_loadbuffer(L, text, size, name) != 0)
    {
        // The error message is already on top of the stack, so nil is slid beneath it to give the
        // order nil, message.
        lua_pushnil(L);
        lua_insert(L, -2);
        return 2;
    }
    return 1;
}

int SafeLoadString(lua_State* L)
{
    // The length comes from Lua, so a text with embedded zero bytes is passed on whole. Without a
    // second argument the text itself serves as the chunk name.
    size_t size = 0;
    const char* text = luaL_checklstring(L, 1, &size);
    const char* name = luaL_optstring(L, 2, text);
    return LoadChunk(L, text, size, name);
}

// Calls the reader function until it returns nil or an empty string, and joins the pieces before
// anything is checked or compiled. A reader that yields "ret", "urn 1" and then nil compiles
// "return 1". An error raised inside the reader passes through to the script that called load.
int SafeLoad(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TFUNCTION);
    const char* name = luaL_optstring(L, 2, "=(load)");
    luaL_Buffer buffer;
    luaL_buffinit(L, &buffer);
    for (;;)
    {
        // The reader is fetched by its absolute index because the buffer may keep partial strings
        // on the stack, which makes relative positions unreliable here.
        lua_pushvalue(L, 1);
        lua_call(L, 0, 1);
        if (lua_isnil(L, -1))
        {
            lua_pop(L, 1);
            break;
        }
        if (!lua_isstring(L, -1))
            return luaL_error(L, "reader function must return a string");
        size_t pieceSize = 0;
        // A number also passes lua_isstring; this call turns it into a string in place, so the
        // buffer then receives text.
        lua_tolstring(L, -1, &pieceSize);
        if (pieceSize == 0)
        {
            lua_pop(L, 1);
            break;
        }
        luaL_addvalue(&buffer);
    }
    // The joined string stays on the stack while LoadChunk works, which keeps the text pointer
    // taken below valid.
    luaL_pushresult(&buffer);
    size_t size = 0;
    const char* text = lua_tolstring(L, -1, &size);
    return LoadChunk(L, text, size, name);
}

// The base library, less what would reach the disk or run unchecked bytecode.
void OpenBaseLibrary(lua_State* L)
{
    // The library goes in first: opening it after the lines below would put the stock functions
    // back over the removed and replaced ones.
    lua_pushcfunction(L, luaopen_base);
    lua_pushstring(L, "");
    lua_call(L, 1, 0);
    for (const char* name : {"dofile", "loadfile"})
    {
        lua_pushnil(L);
        lua_setfield(L, LUA_GLOBALSINDEX, name);
    }
    lua_pushcfunction(L, SafeLoadString);
    lua_setfield(L, LUA_GLOBALSINDEX, "loadstring");
    lua_pushcfunction(L, SafeLoad);
    lua_setfield(L, LUA_GLOBALSINDEX, "load");
}
} // namespace

AIStack::AIStack()
{
    Reinit();
}

AIStack::~AIStack()
{
    // The models go while the state is still open, because releasing their name references needs
    // the registry.
    UnregisterAllAIModels();
    CloseLuaState();
    sCallstackDescr.Empty();
    hHandles.RemoveAll(true);
    hRegisteredModels.RemoveAll(true);
    hRootTables.RemoveAll(true);
}

bool AIStack::OpenLuaState()
{
    // The null user pointer is handed to the allocator on each request; the state carries no
    // allocator data of its own.
    pLuaState = lua_newstate(LUAMemoryWrapper_Alloc, nullptr);
    if (!pLuaState)
        return false;
    lua_atpanic(pLuaState, OnLuaInterpretorPanic);
    OpenBaseLibrary(pLuaState);
    // luaL_ref pops the string and keeps it alive in the registry. The key can then be pushed with
    // lua_rawgeti, which allocates nothing and so cannot raise.
    lua_pushstring(pLuaState, "this");
    iThisKeyRef = luaL_ref(pLuaState, LUA_REGISTRYINDEX);
    // RunProtected refuses to run until this reference exists, so it has to be made before the
    // first protected step.
    lua_pushcfunction(pLuaState, RunProtectedStep);
    iProtectedStepRef = luaL_ref(pLuaState, LUA_REGISTRYINDEX);
    return true;
}

void AIStack::CloseLuaState()
{
    if (pLuaState)
        lua_close(pLuaState);
    pLuaState = nullptr;
    // The cached references are slot numbers in the registry of the closed state. In a new state
    // the same numbers would name other values, so they are forgotten along with it.
    hModelNameRefs.RemoveAll(false);
    hFunctionNameRefs.RemoveAll(false);
    // Points at an entry of hFunctionNameRefs, which has just been emptied.
    pLastFunctionName = nullptr;
    pDirectCallModel = nullptr;
    iThisKeyRef = 0;
    iProtectedStepRef = 0;
}

// The light userdata is the address of a struct in RunProtected's own frame, which outlives this
// call because lua_pcall returns before that frame ends. The argument is read first and then
// cleared, so the step starts with an empty stack.
int AIStack::RunProtectedStep(lua_State* L)
{
    const auto* call = static_cast<const ProtectedStepCall*>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    return call->pStep(L, call->pContext);
}

// Returns true when the step finished without an error. It returns false without running the step
// if no state is open. Calls may nest, since each one restores the stack height it found.
bool AIStack::RunProtected(ProtectedStep step, void* context, String* errorMessage)
{
    lua_State* L = pLuaState;
    if (!L || iProtectedStepRef == 0)
        return false;
    const int top = lua_gettop(L);
    ProtectedStepCall call{step, context};
    // The step function is a registry value and its argument a light userdata: nothing
    // is allocated, so nothing can raise, before the protection is in place.
    lua_rawgeti(L, LUA_REGISTRYINDEX, iProtectedStepRef);
    lua_pushlightuserdata(L, &call);
    bool ran = false;
    // A C++ exception that arrives here counts as a failed step and goes no further.
    try
    {
        ran = lua_pcall(L, 1, 0, 0) == 0;
    }
    catch (...)
    {
        ran = false;
    }
    // Only a string message is read: converting another value could itself raise.
    if (!ran && errorMessage && lua_gettop(L) > top && lua_type(L, -1) == LUA_TSTRING)
        *errorMessage = String(lua_tostring(L, -1));
    // Restoring the height drops the error message, which is why it was copied into a String just
    // before.
    lua_settop(L, top);
    return ran;
}

// Discards the whole Lua state and starts another. Models have to be registered again afterwards,
// while the remembered API is reloaded here. If the state cannot be opened it returns false and
// pLuaState stays null, which the calling methods check for.
bool AIStack::Reinit()
{
    KernelTrace::Record("AIStack::Reinit", this);
    UnregisterAllAIModels();
    CloseLuaState();
    // With the count at zero, an EndAIInstance still pending from before the restart returns at
    // once and does not restore heights that belong to the closed state.
    iCallFrameCount = 0;
    hHandles.RemoveAll(false);
    if (!OpenLuaState())
    {
        Log::Error(kLogCategoryScripting, "The Lua state could not be opened");
        return false;
    }
    if (pAPI)
        LoadAPI(pAPI);
    CallGC(true);
    return true;
}

// Makes one global table per package, holding its functions and constants. The API is remembered
// even when no state is open, so that a later Reinit can load it.
bool AIStack::LoadAPI(ScriptAPI* api)
{
    pAPI = api;
    if (!pLuaState || !api)
        return true;
    lua_State* L = pLuaState;
    luaL_Reg functions[kMaxPackageFunctions];
    for (uint32_t p = 0; p < api->GetPackageCount(); ++p)
    {
        const ScriptAPIPackage* package = api->GetPackageAt(p);
        uint32_t count = package->GetFunctionsCount();
        // One entry is kept for the empty row that ends the list: at most 1023 functions are
        // passed on, and further ones are left out.
        if (count >= kMaxPackageFunctions)
            count = kMaxPackageFunctions - 1;
        for (uint32_t i = 0; i < count; ++i)
        {
            const ScriptAPIPackage::FunctionDesc* row = package->GetFunctionAt(i);
            functions[i] = {row->pName, row->pFunction};
        }
        functions[count] = {nullptr, nullptr};
        // Leaves the package's table on the stack, hence the pop that follows.
        luaL_openlib(L, package->GetName(), functions, 0);
        lua_pop(L, 1);
        for (uint32_t i = 0; i < package->GetConstantsCount(); ++i)
        {
            const ScriptAPIPackage::ConstantDesc* row = package->GetConstantAt(i);
            lua_getfield(L, LUA_GLOBALSINDEX, package->GetName());
            lua_pushstring(L, row->pName);
            // A constant of any other type is assigned nil, which leaves the field unset in the
            // table.
            if (row->iType == ScriptAPIPackage::kConstantTypeNumber)
                lua_pushnumber(L, row->fNumber);
            else if (row->iType == ScriptAPIPackage::kConstantTypeString)
                lua_pushstring(L, row->pString);
            else
                lua_pushnil(L);
            lua_settable(L, -3);
            lua_pop(L, 1);
        }
        // Collects after each package, so the garbage of loading one does not add to that of the
        // next.
        CallGC(true);
    }
    return true;
}

// Compiles and runs one piece of source in the global environment. Empty text counts as success. A
// compile error is logged, while a run-time error is reported by the result alone.
bool AIStack::RunCommand(const char* text)
{
    if (!text || !text[0])
        return true;
    if (!pLuaState)
        return false;
    lua_State* L = pLuaState;
    if (luaL_loadbuffer(L, text, std::strlen(text), nullptr) != 0)
    {
        Log::Warning(kLogCategoryScripting, lua_tostring(L, -1));
        lua_pop(L, 1);
        return false;
    }
    if (lua_pcall(L, 0, 0, 0) != 0)
    {
        lua_pop(L, 1);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------
// Models

String AIStack::FullName(const AIModel* model)
{
    // Namespaces {"game"} and Lua name "menu" give "game.menu"; without namespaces the result is
    // just "menu".
    String name;
    for (const String& space : model->GetNamespaces())
        name += space + String(".");
    return name + model->GetLuaName();
}

// With a registry reference the name is pushed without allocating. Otherwise lua_pushstring may
// allocate and therefore raise, so callers without references belong inside a protected step.
void AIStack::PushName(const char* name, int nameRef)
{
    if (nameRef > 0)
        lua_rawgeti(pLuaState, LUA_REGISTRYINDEX, nameRef);
    else
        lua_pushstring(pLuaState, name);
}

// Leaves one value on the stack: the table, or nil if the global is missing or is something else.
// PushSubTable accepts that nil, so a path can be walked without checking between the parts.
void AIStack::PushGlobalTable(const char* name, int nameRef)
{
    lua_State* L = pLuaState;
    PushName(name, nameRef);
    lua_rawget(L, LUA_GLOBALSINDEX);
    if (!lua_istable(L, -1))
    {
        lua_pop(L, 1);
        lua_pushnil(L);
    }
}

void AIStack::PushSubTable(const char* name, int nameRef)
{
    lua_State* L = pLuaState;
    // The parent on top is replaced by its field, so the stack height does not change. A parent
    // that is not a table falls through to the next test and becomes nil.
    if (lua_istable(L, -1))
    {
        PushName(name, nameRef);
        lua_rawget(L, -2);
        lua_remove(L, -2);
    }
    if (!lua_istable(L, -1))
    {
        lua_pop(L, 1);
        lua_pushnil(L);
    }
}

void AIStack::PushTablePath(const Array<String>& namespaces, const char* tableName, const ModelNameRefs* refs)
{
    // Reference i belongs to namespace i, and the one after the last namespace belongs to the
    // table name. For {"game"} and "menu" these are 0 and 1. A zero means no reference, and
    // PushName then pushes the text.
    auto ref = [refs](uint32_t i) { return refs ? refs->aRefs[i] : 0; };
    if (namespaces.GetCount() == 0)
    {
        PushGlobalTable(tableName, ref(0));
        return;
    }
    PushGlobalTable(namespaces[0].GetBuffer(), ref(0));
    for (uint32_t i = 1; i < namespaces.GetCount(); ++i)
        PushSubTable(namespaces[i].GetBuffer(), ref(i));
    PushSubTable(tableName, ref(namespaces.GetCount()));
}

// The lookup gives null for a model whose names are not cached, such as one still being
// registered, and the path is then walked by plain strings.
void AIStack::PushModelTable(const AIModel* model)
{
    PushTablePath(model->GetNamespaces(), model->GetLuaName().GetBuffer(),
                  hModelNameRefs.Get(reinterpret_cast<uintptr_t>(model)));
}

namespace
{
struct ModelNamesContext
{
    const AIModel* pModel;
    void* pRefs;
};
} // namespace

// Fills the references in the order PushTablePath reads them: the namespaces from the outermost
// inwards, then the model's Lua name.
int AIStack::CacheModelNamesStep(lua_State* L, void* context)
{
    const auto* names = static_cast<const ModelNamesContext*>(context);
    auto* refs = static_cast<ModelNameRefs*>(names->pRefs);
    const Array<String>& namespaces = names->pModel->GetNamespaces();
    const uint32_t count = namespaces.GetCount() + 1;
    // The count grows with each reference made, so that a failure can undo them.
    for (uint32_t i = 0; i < count; ++i)
    {
        const String& name = i < namespaces.GetCount() ? namespaces[i] : names->pModel->GetLuaName();
        lua_pushstring(L, name.GetBuffer());
        refs->aRefs[i] = luaL_ref(L, LUA_REGISTRYINDEX);
        refs->iCount = i + 1;
    }
    return 0;
}

// Holds the names of the model's table path in the registry, which is what makes the model
// eligible for TryDirectCall. It is an optimisation: if it fails or the path is too long, calls
// still work through string lookups.
void AIStack::CacheModelNames(const AIModel* model)
{
    if (model->GetNamespaces().GetCount() + 1 > ModelNameRefs::kMaxNames)
        return;
    ModelNameRefs refs = {};
    ModelNamesContext names{model, &refs};
    if (!RunProtected(CacheModelNamesStep, &names))
    {
        // The model keeps the plain lookups.
        for (uint32_t i = 0; i < refs.iCount; ++i)
            luaL_unref(pLuaState, LUA_REGISTRYINDEX, refs.aRefs[i]);
        return;
    }
    hModelNameRefs.Add(reinterpret_cast<uintptr_t>(model), refs);
    // The copy in oDirectCallModelNames may be of older references, so the next direct call has to
    // fetch them again.
    pDirectCallModel = nullptr;
}

void AIStack::ForgetModelNames(const AIModel* model)
{
    uint32_t index = 0;
    if (!hModelNameRefs.SearchIndex(reinterpret_cast<uintptr_t>(model), index))
        return;
    const ModelNameRefs* refs = hModelNameRefs.GetAt(index);
    // Once the state is closed its registry is gone too, and there is nothing to hand back.
    for (uint32_t i = 0; pLuaState && i < refs->iCount; ++i)
        luaL_unref(pLuaState, LUA_REGISTRYINDEX, refs->aRefs[i]);
    hModelNameRefs.RemoveAt(index);
    // Without this, a later model allocated at the same address would match pDirectCallModel and
    // use references that have been released.
    pDirectCallModel = nullptr;
}

// Each line is composed whole: names of any length fit. The arguments are passed on
// with unpack(arg,1,arg.n): Lua 5.1's unpack(arg) stops at the first nil, which would
// drop a trailing nil (this.o(nil) must clear the variable, this.v(1,nil) store nothing).
void AIStack::ComposeModelGlue(const AIModel* model, Array<String>& lines)
{
    const String full = FullName(model);
    const AIModel::Variables& variables = model->GetVariables();
    for (uint32_t i = 0; i < variables.GetCount(); ++i)
    {
        const String& variable = *variables.GetKeyAt(i);
        // For the model "game.menu" and the variable "speed" this yields:
        // game.menu.speed=function(...)return ai.set("speed",unpack(arg,1,arg.n))end. Lua 5.1
        // supplies the arg table because the body does not itself use the three dots. The global
        // ai is looked up when the function is called, not when the line runs.
        lines.Add(full + String(".") + variable + String("=function(...)return ai.set(\"") + variable +
                  String("\",unpack(arg,1,arg.n))end\n"));
    }
    // These follow the variables, so a variable with the same name as one of these functions is
    // overwritten by it.
    static const char* const kFixedGlue[] = {
        ".getObject=function()return ai.getLinkedObject()end\n",
        ".getUser=function()return ai.getLinkedUser()end\n",
        ".sendEvent=function(...)return ai.sendEvent(unpack(arg,1,arg.n))end\n",
        ".postEvent=function(...)return ai.postEvent(unpack(arg,1,arg.n))end\n",
        ".postStateChange=function(...)return ai.postStateChange(unpack(arg,1,arg.n))end\n",
        ".sendStateChange=function(...)return ai.sendStateChange(unpack(arg,1,arg.n))end\n",
        ".setBaseVariable=function(_a_,_b_)return ai.setBaseVariable(_a_,_b_)end\n",
    };
    for (const char* glue : kFixedGlue)
        lines.Add(full + String(glue));
}

// For the state "idle" of "game.menu", calling game.menu.idle(5) becomes
// ai.sendStateChange("idle",5).
String AIStack::ComposeStateGlue(const String& fullName, const char* state)
{
    return fullName + String(".") + String(state) + String("=function(...)return ai.sendStateChange(\"") +
           String(state) + String("\",unpack(arg,1,arg.n))end\n");
}

// A new root becomes a global at the very end, so an error on the way leaves the globals as they
// were. An existing root is changed in place.
int AIStack::BuildModelTablesStep(lua_State* L, void* context)
{
    const auto* tables = static_cast<const ModelTablesContext*>(context);
    // Raw access only: a metatable a script set on the globals plays no part.
    if (tables->bNewRoot)
        lua_newtable(L);
    else
    {
        lua_pushstring(L, tables->pRoot);
        lua_rawget(L, LUA_GLOBALSINDEX);
        // A script may have assigned something else to that global since the root was made. The
        // error ends the step, and RegisterAIModel logs its message.
        if (!lua_istable(L, -1))
            return luaL_error(L, "the global '%s' is no longer a table", tables->pRoot);
    }
    for (const String& piece : *tables->pPieces)
    {
        lua_pushstring(L, piece.GetBuffer());
        lua_newtable(L);
        lua_rawset(L, -3);
    }
    if (tables->bNewRoot)
    {
        lua_pushstring(L, tables->pRoot);
        lua_pushvalue(L, -2);
        lua_rawset(L, LUA_GLOBALSINDEX);
    }
    return 0;
}

// Builds the model's Lua side in a fixed order: tables, generated glue, then the scripts of
// functions, states and handlers. Later definitions replace earlier ones of the same name. The
// model is entered in hRegisteredModels, and a reference to it taken, once all its scripts have
// run without error.
bool AIStack::RegisterAIModel(AIModel* model)
{
    if (!pLuaState || !model)
        return false;
    if (model->GetLuaName().IsEmpty())
        model->ComputeLuaNameAndNamespaces();
    const String fullName = FullName(model);

    // The table path: the root global (made once), then the pieces below it.
    const uint32_t dot = fullName.FindFirst(".");
    const String root = dot == String::kNone ? fullName : fullName.Left(dot);
    Array<String> pieces;
    // Cuts the path at its dots. "a.b.c" has dots at 1 and 3, so the root is "a" and the pieces
    // are "b" and "c". A name without a dot has no pieces, and the root global is then the model's
    // own table.
    for (uint32_t start = dot; start != String::kNone;)
    {
        uint32_t next = fullName.FindFirst(".", start + 1);
        pieces.Add(fullName.Mid(start + 1, next == String::kNone ? String::kNone : next - start - 1));
        start = next;
    }
    // A root that is already known is reused, so "game.menu" and "game.hud" can both live under
    // "game".
    ModelTablesContext tables{root.GetBuffer(), &pieces, hRootTables.Get(root) == nullptr};
    String error;
    if (!RunProtected(BuildModelTablesStep, &tables, &error))
    {
        Log::ErrorF(kLogCategoryScripting, "LUA Error ! The tables of AIModel '%s' cannot be made : %s",
                    fullName.GetBuffer(), error.GetBuffer());
        Log::WarningF(kLogCategoryScripting, "Failed Registering AIModel '%s'", fullName.GetBuffer());
        return false;
    }
    // Recorded after the step succeeded; a failed attempt leaves the root unknown, and the next
    // one makes it anew.
    if (tables.bNewRoot)
        hRootTables.Add(root, root);

    // The generated glue, one command per line.
    Array<String> glue;
    // The glue runs before the model's scripts, so these can already use it while they load and
    // can replace parts of it.
    ComposeModelGlue(model, glue);
    for (const String& command : glue)
        RunCommand(command.GetBuffer());

    // In the loops below RunScript stands to the left of &&, so the remaining scripts still run
    // after one has failed.
    bool scriptsRan = true;
    const AIModel::Functions& functions = model->GetFunctions();
    for (uint32_t i = 0; i < functions.GetCount(); ++i)
        if (Script* script = functions.GetAt(i)->GetScript())
            scriptsRan = RunScript(script, model) && scriptsRan;
    const AIModel::States& states = model->GetStates();
    for (uint32_t i = 0; i < states.GetCount(); ++i)
    {
        const AIState* state = states.GetAt(i);
        for (Script* script : {state->GetOnEnterScript(), state->GetOnLoopScript(), state->GetOnLeaveScript()})
            if (script)
                scriptsRan = RunScript(script, model) && scriptsRan;
        // Runs after the scripts of this state, so the generated function replaces one that they
        // defined under the state's name.
        RunCommand(ComposeStateGlue(fullName, states.GetKeyAt(i)->GetBuffer()).GetBuffer());
    }
    const AIModel::Handlers& handlers = model->GetHandlers();
    for (uint32_t i = 0; i < handlers.GetCount(); ++i)
        if (Script* script = handlers.GetAt(i)->GetScript())
            scriptsRan = RunScript(script, model) && scriptsRan;
    CallGC(true);

    // Registering again refreshes the tables and functions but takes no second reference, which
    // keeps the single Release in UnregisterAIModel balanced.
    if (scriptsRan && IsAIModelRegistered(model))
        return true;
    if (scriptsRan && hRegisteredModels.Add(reinterpret_cast<uintptr_t>(model), model))
    {
        model->AddRef();
        CacheModelNames(model);
        Log::MessageF(kLogCategoryScripting, "Registered AIModel '%s'", fullName.GetBuffer());
        return true;
    }
    Log::WarningF(kLogCategoryScripting, "Failed Registering AIModel '%s'", fullName.GetBuffer());
    return false;
}

// Undoes the bookkeeping of RegisterAIModel; the model's tables stay in the Lua state. An unknown
// or null model is ignored.
void AIStack::UnregisterAIModel(AIModel* model)
{
    uint32_t index = 0;
    if (!model || !hRegisteredModels.SearchIndex(reinterpret_cast<uintptr_t>(model), index))
        return;
    hRegisteredModels.RemoveAt(index);
    ForgetModelNames(model);
    Log::MessageF(kLogCategoryScripting, "Unregistered AIModel '%s'", model->GetName().GetBuffer());
    // Comes last because this may be the final reference, and the lines above still use the model.
    model->Release();
}

void AIStack::UnregisterAllAIModels()
{
    while (hRegisteredModels.GetCount() > 0)
        UnregisterAIModel(*hRegisteredModels.GetAt(hRegisteredModels.GetCount() - 1));
    // With the roots forgotten, the next registration under such a name puts an empty table in
    // place of the old global.
    hRootTables.RemoveAll(false);
    Log::Message(kLogCategoryScripting, "Unregistered All AIModels");
}

namespace
{
struct ChunkContext
{
    void* pStack;
    Script* pScript;
    const AIModel* pModel;
    // The two flags tell a chunk that did not compile from one that compiled and then failed;
    // RunScript reports these cases differently.
    bool bLoaded;
    bool bRan;
};
} // namespace

// Compiles a script and runs it so that a model inside namespaces can be defined by its short
// name. For "game.menu" the chunk runs with the table "game" as its environment, where the name
// menu leads to game.menu. Bytecode is used if there is any, otherwise the source text.
int AIStack::RunChunkStep(lua_State* L, void* context)
{
    auto* chunk = static_cast<ChunkContext*>(context);
    auto* stack = static_cast<AIStack*>(chunk->pStack);
    const AIModel* model = chunk->pModel;
    const Buffer& byteCode = chunk->pScript->GetByteCode();
    const String& source = chunk->pScript->GetSourceText();
    int loaded = 0;
    if (byteCode.GetDataSize() > 0)
        loaded = luaL_loadbuffer(L, reinterpret_cast<const char*>(byteCode.GetData()), byteCode.GetDataSize(), nullptr);
    else
        loaded = luaL_loadbuffer(L, source.GetBuffer(), source.GetLength(), nullptr);
    // The message stays on the stack and is dropped by RunProtected; bLoaded, still false, reports
    // the failure.
    if (loaded != 0)
        return 0;
    chunk->bLoaded = true;
    const bool namespaced = model && model->GetNamespaces().GetCount() > 0;
    if (namespaced)
    {
        stack->PushGlobalTable(model->GetNamespaces()[0].GetBuffer());
        for (uint32_t i = 1; i < model->GetNamespaces().GetCount(); ++i)
            stack->PushSubTable(model->GetNamespaces()[i].GetBuffer());
        // lua_setfenv pops the table. If the namespace is not a table, the chunk keeps the global
        // environment.
        if (lua_istable(L, -1))
            lua_setfenv(L, -2);
        else
            lua_pop(L, 1);
    }
    // A protected call of its own, so that a failing chunk still reaches the environment change
    // below for the functions it had already defined.
    chunk->bRan = lua_pcall(L, 0, 0, 0) == 0;
    if (!chunk->bRan)
        lua_pop(L, 1);
    if (namespaced)
    {
        // The model's functions see the globals (the script packages), not the namespace.
        stack->PushModelTable(model);
        if (lua_istable(L, -1))
        {
            // In Lua 5.1 a function inherits the environment of the chunk that created it, so
            // without this loop the model's functions could not find packages such as ai. It
            // covers functions held directly in the model's table and passes over C functions.
            // Popping just the value leaves the key that lua_next needs.
            lua_pushnil(L);
            while (lua_next(L, -2) != 0)
            {
                if (lua_isfunction(L, -1) && !lua_iscfunction(L, -1))
                {
                    lua_pushvalue(L, LUA_GLOBALSINDEX);
                    lua_setfenv(L, -2);
                }
                lua_pop(L, 1);
            }
        }
        lua_pop(L, 1);
    }
    return 0;
}

// Runs one script for a model and returns whether it compiled and finished. A script with neither
// bytecode nor source counts as success. Both kinds of failure are recorded in the kernel as the
// last error script, but just the load failure is logged here.
bool AIStack::RunScript(Script* script, const AIModel* model)
{
    if (!pLuaState || !script)
        return false;
    if (script->GetByteCode().GetDataSize() == 0 && script->GetSourceText().GetLength() == 0)
        return true;
    ChunkContext chunk{this, script, model, false, false};
    // The step can also fail outside the chunk's own protected call, for example when memory runs
    // out, so its result is combined with bRan below.
    const bool stepRan = RunProtected(RunChunkStep, &chunk);
    if (!chunk.bLoaded)
    {
        Log::Warning(kLogCategoryScripting, "LUA Error ! Unable to load buffer");
        Kernel::GetInstance()->SetLastAIErrorScript(script);
        return false;
    }
    const bool ran = stepRan && chunk.bRan;
    if (!ran)
        Kernel::GetInstance()->SetLastAIErrorScript(script);
    return ran;
}

// ---------------------------------------------------------------------------------
// Calls

namespace
{
struct ThisContext
{
    void* pStack;
    const AIInstance* pInstance;
};

// The global that a model's table path starts from.
const String& RootTableName(const AIModel* model)
{
    // For "game.menu" this is "game"; for a model outside namespaces it is the model's own name.
    const Array<String>& namespaces = model->GetNamespaces();
    return namespaces.GetCount() > 0 ? namespaces[0] : model->GetLuaName();
}
} // namespace

// Makes the global "this" the table of the instance's model, or nil without an instance or model.
// Two instances of one model therefore see the same table.
int AIStack::SetThisStep(lua_State* L, void* context)
{
    const auto* self = static_cast<const ThisContext*>(context);
    auto* stack = static_cast<AIStack*>(self->pStack);
    stack->PushName("this", stack->iThisKeyRef);
    if (self->pInstance && self->pInstance->GetModel())
        stack->PushModelTable(self->pInstance->GetModel());
    else
        lua_pushnil(L);
    lua_rawset(L, LUA_GLOBALSINDEX);
    return 0;
}

// A failure is logged and not returned, so the caller carries on with "this" as it was.
void AIStack::SetThis(const AIInstance* instance)
{
    ThisContext self{this, instance};
    String error;
    if (!RunProtected(SetThisStep, &self, &error))
        Log::ErrorF(kLogCategoryScripting, "LUA Error ! 'this' cannot be set : %s", error.GetBuffer());
}

// Opens a call frame that EndAIInstance closes. With setThis false the global is left alone, for
// instance because CallModelFunction will set it from its thisInstance argument.
void AIStack::SetupAIInstance(AIInstance* instance, bool setThis)
{
    if (!pLuaState)
        return;
    // The outermost call starts afresh, from an empty stack.
    int top = 0;
    if (iCallFrameCount == 0)
    {
        lua_settop(pLuaState, 0);
        if (hHandles.GetCount() > 0)
            hHandles.RemoveAll(false);
    }
    else
        top = lua_gettop(pLuaState);
    // Saves the caller's state before it is changed. Frames nested deeper than the array are
    // counted but not saved, so that each EndAIInstance still matches its own SetupAIInstance.
    if (iCallFrameCount < kMaxCallFrames)
        aCallFrames[iCallFrameCount] = {hHandles.GetCount(), top, pCurrentAIInstance};
    ++iCallFrameCount;
    pCurrentAIInstance = instance;
    if (setThis)
        SetThis(instance);
}

void AIStack::EndAIInstance()
{
    if (!pLuaState || iCallFrameCount == 0)
        return;
    --iCallFrameCount;
    // This frame was too deep to be saved, so there is nothing to restore.
    if (iCallFrameCount >= kMaxCallFrames)
        return;
    const CallFrame& frame = aCallFrames[iCallFrameCount];
    // Drops the handles made during this call and keeps the caller's. If the caller had made 1 and
    // 2 and this call made 3, just 3 goes and becomes the next free id.
    while (hHandles.GetCount() > frame.iHandleBase)
        hHandles.RemoveAt(hHandles.GetCount() - 1);
    if (lua_gettop(pLuaState) > frame.iLuaTop)
        lua_settop(pLuaState, frame.iLuaTop);
    pCurrentAIInstance = frame.pInstance;
    // A nested call may have changed "this", so the caller's is put back. After the outermost call
    // there is no caller, and the global is left as it is.
    if (iCallFrameCount > 0)
        SetThis(pCurrentAIInstance);
}

// Calls a function found by table path, or a global function when tableName is null. It returns
// false both when the function does not exist and when it raised an error.
bool AIStack::CallFunction(const Array<String>& namespaces, const char* tableName, const char* functionName,
                           uint8_t argumentCount, const AIVariable* arguments)
{
    FunctionCall call{this, nullptr, &namespaces, tableName, functionName, argumentCount, arguments, false};
    return CallLuaFunction(call);
}

bool AIStack::CallModelFunction(const AIModel* model, const char* functionName, uint8_t argumentCount,
                                const AIVariable* arguments, const AIInstance* thisInstance)
{
    if (!model)
        return false;
    // With thisInstance given, the call also sets "this" and can take the direct path.
    FunctionCall call{this, model, nullptr, nullptr, functionName, argumentCount, arguments, false, thisInstance};
    return CallLuaFunction(call);
}

bool AIStack::CallLuaFunction(FunctionCall& call)
{
    if (!pLuaState)
        return false;
    call.bFound = false;
    if (call.pThisInstance)
    {
        const DirectCallResult direct = TryDirectCall(call);
        // A direct call that failed is not repeated, because the function has already run in part
        // and its effects would happen twice.
        if (direct != kDirectCallNotTaken)
            return direct == kDirectCallRan;
        // "this" and the call share one protected call. The step clears pThisInstance
        // once "this" is set, so a failure with it still there is a failure to set it.
        String error;
        const bool ran = RunProtected(CallFunctionStep, &call, &error);
        if (!call.pThisInstance)
            return ran && call.bFound;
        Log::ErrorF(kLogCategoryScripting, "LUA Error ! 'this' cannot be set : %s", error.GetBuffer());
        // The call is still tried, now without setting "this", which keeps its earlier value.
        call.pThisInstance = nullptr;
    }
    // The function's own error stays silent: the call just reports false.
    const bool ran = RunProtected(CallFunctionStep, &call);
    return ran && call.bFound;
}

namespace
{
// The most names a stack keeps references to for direct calls.
constexpr uint32_t kMaxFunctionNameRefs = 256;
// Stack slots a direct call uses besides its arguments.
constexpr int kDirectCallSlots = 6;

// Mixes in one byte at a time, with overflow wrapping as unsigned arithmetic does. Different names
// can share a hash, so GetFunctionNameRef also compares the stored text.
uint64_t HashFunctionName(const char* name)
{
    uint64_t hash = 14695981039346656037ull;
    for (; *name; ++name)
        hash = (hash ^ static_cast<uint8_t>(*name)) * 1099511628211ull;
    return hash;
}

// Whether two names are equal, compared a byte at a time: handler names are short, and
// the library's comparison costs more to set up than this loop takes.
bool SameName(const char* a, const char* b)
{
    for (; *a == *b; ++a, ++b)
        if (*a == '\0')
            return true;
    return false;
}

struct FunctionNameContext
{
    const char* pName;
    int iRef;
};
} // namespace

// Both pushing the string and making the reference can allocate, so this runs under RunProtected.
int AIStack::RefFunctionNameStep(lua_State* L, void* context)
{
    auto* name = static_cast<FunctionNameContext*>(context);
    lua_pushstring(L, name->pName);
    name->iRef = luaL_ref(L, LUA_REGISTRYINDEX);
    return 0;
}

// Returns a registry reference for the name, made on first use, or 0 if there is none to give. A
// zero is no error: TryDirectCall then declines and the call goes the protected way. References
// stay until the state is closed.
int AIStack::GetFunctionNameRef(const char* name)
{
    // A frame calls one handler on many instances in a row: the name found last is
    // compared before any hashing.
    if (pLastFunctionName && SameName(pLastFunctionName->sName.GetBuffer(), name))
        return pLastFunctionName->iRef;
    lua_State* L = pLuaState;
    const uint64_t key = HashFunctionName(name);
    if (const FunctionNameRef* known = hFunctionNameRefs.Get(key))
    {
        // Another name with the same hash holds the entry. It keeps it, and this name does without
        // a reference.
        if (std::strcmp(known->sName.GetBuffer(), name) != 0)
            return 0;
        pLastFunctionName = known;
        return known->iRef;
    }
    // The limit bounds how many strings are held in the registry; names already known are still
    // served.
    if (hFunctionNameRefs.GetCount() >= kMaxFunctionNameRefs)
        return 0;
    FunctionNameContext made{name, 0};
    if (!RunProtected(RefFunctionNameStep, &made) || made.iRef <= 0)
        return 0;
    FunctionNameRef entry;
    entry.iRef = made.iRef;
    entry.sName = String(name);
    // Adding moves the table's entries.
    pLastFunctionName = nullptr;
    if (!hFunctionNameRefs.Add(key, entry))
    {
        // Hands back the registry slot, since no entry would remember it.
        luaL_unref(L, LUA_REGISTRYINDEX, made.iRef);
        return 0;
    }
    return made.iRef;
}

// Sets "this" and calls the function with a single lua_pcall, skipping the protected step.
// Everything before that call runs unprotected, so each condition rules out an operation that
// could raise. When it declines, the stack is as it was and "this" is unchanged, so the caller can
// start over on the normal path.
AIStack::DirectCallResult AIStack::TryDirectCall(FunctionCall& call)
{
    lua_State* L = pLuaState;
    const AIModel* model = call.pModel;
    if (!model || call.pThisInstance->GetModel() != model || !call.pFunctionName || iThisKeyRef <= 0)
        return kDirectCallNotTaken;
    // Every name of the table path interned, and no argument that would make a string.
    const ModelNameRefs* refs = &oDirectCallModelNames;
    // Calls often stay with one model, so its references are kept as a copy and the table lookup
    // is made just when the model changes.
    if (pDirectCallModel != model)
    {
        refs = hModelNameRefs.Get(reinterpret_cast<uintptr_t>(model));
        if (!refs || refs->iCount != model->GetNamespaces().GetCount() + 1)
            return kDirectCallNotTaken;
        pDirectCallModel = model;
        oDirectCallModelNames = *refs;
    }
    // Lua copies a pushed string, which allocates. Numbers, booleans and light userdata do not.
    for (uint8_t i = 0; i < call.iArgumentCount; ++i)
        if (call.pArguments[i].GetType() == AIVariable::kTypeString)
            return kDirectCallNotTaken;
    // The slots Lua grants a caller without growing the stack (growing can raise).
    const int top = lua_gettop(L);
    // With Lua's usual minimum of 20 slots, an empty stack leaves room for 14 arguments, since 0 +
    // 6 + 14 is 20; with 10 slots in use, room for 4.
    if (top + kDirectCallSlots + call.iArgumentCount > LUA_MINSTACK)
        return kDirectCallNotTaken;
    // A name seen for the first time allocates, but under GetFunctionNameRef's own protected call.
    const int nameRef = GetFunctionNameRef(call.pFunctionName);
    if (nameRef <= 0)
        return kDirectCallNotTaken;
    // The key "this", then its value, then the model table and the function.
    lua_rawgeti(L, LUA_REGISTRYINDEX, iThisKeyRef);
    lua_pushvalue(L, -1);
    lua_rawget(L, LUA_GLOBALSINDEX);
    // If "this" already has a value, assigning it again reuses the existing entry and the globals
    // table need not grow. If it is nil, the assignment could allocate, so the call is declined.
    const bool thisHeld = !lua_isnil(L, -1);
    lua_pop(L, 1);
    bool found = false;
    if (thisHeld)
    {
        // A model outside namespaces is the global of its one name.
        if (model->GetNamespaces().GetCount() == 0)
        {
            lua_rawgeti(L, LUA_REGISTRYINDEX, refs->aRefs[0]);
            lua_rawget(L, LUA_GLOBALSINDEX);
        }
        else
            PushTablePath(model->GetNamespaces(), model->GetLuaName().GetBuffer(), refs);
        if (lua_istable(L, -1))
        {
            lua_rawgeti(L, LUA_REGISTRYINDEX, nameRef);
            lua_rawget(L, -2);
            found = lua_isfunction(L, -1);
        }
    }
    if (!found)
    {
        // Nothing has been changed in Lua yet; clearing the stack is enough to withdraw.
        lua_settop(L, top);
        return kDirectCallNotTaken;
    }
    // The function goes under the key and the table, which then become "this".
    lua_insert(L, -3);
    lua_rawset(L, LUA_GLOBALSINDEX);
    call.pThisInstance = nullptr;
    call.bFound = true;
    if (call.iArgumentCount > 0)
        PushArguments(call.iArgumentCount, call.pArguments);
    bool ran = false;
    try
    {
        ran = lua_pcall(L, call.iArgumentCount, 0, 0) == 0;
    }
    catch (...)
    {
        ran = false;
    }
    // Drops an error message if there is one; the failure is reported by the result alone.
    lua_settop(L, top);
    return ran ? kDirectCallRan : kDirectCallFailed;
}

// The protected way to make a call: sets "this" if an instance was given, finds the table and
// leaves the rest to CallFoundTable. Clearing pThisInstance tells CallLuaFunction that an error
// after that point came from the call and not from setting "this".
int AIStack::CallFunctionStep(lua_State* L, void* context)
{
    auto* call = static_cast<FunctionCall*>(context);
    AIStack* stack = call->pStack;
    const char* function = call->pFunctionName ? call->pFunctionName : "";
    if (const AIInstance* self = call->pThisInstance)
    {
        // The model table found for "this" serves the call too, unless the table path
        // starts at "this" itself, which setting it changes.
        const AIModel* model = self->GetModel();
        if (model && model == call->pModel && !(RootTableName(model) == "this"))
        {
            stack->PushName("this", stack->iThisKeyRef);
            stack->PushModelTable(model);
            // The stack goes from key, table to table, key, table. The assignment consumes the
            // upper two and leaves the table for CallFoundTable.
            lua_pushvalue(L, -1);
            lua_insert(L, -3);
            lua_rawset(L, LUA_GLOBALSINDEX);
            call->pThisInstance = nullptr;
            return CallFoundTable(L, call, function);
        }
        ThisContext context{stack, self};
        SetThisStep(L, &context);
        call->pThisInstance = nullptr;
    }
    // Three sources in order of preference: the model's own table, a table named by path, or the
    // globals when no table is named.
    if (call->pModel)
        stack->PushModelTable(call->pModel);
    else if (call->pTableName)
        stack->PushTablePath(*call->pNamespaces, call->pTableName, nullptr);
    else
        lua_pushvalue(L, LUA_GLOBALSINDEX);
    return CallFoundTable(L, call, function);
}

// Expects the table, or nil, on top of the stack. A missing table or function is no Lua error: the
// step ends normally with bFound still false. The raw lookup means that functions reachable just
// through a metatable are not found.
int AIStack::CallFoundTable(lua_State* L, FunctionCall* call, const char* function)
{
    if (!lua_istable(L, -1))
        return 0;
    lua_pushstring(L, function);
    lua_rawget(L, -2);
    lua_remove(L, -2);
    if (!lua_isfunction(L, -1))
        return 0;
    call->bFound = true;
    // An argument count can reach 255, far beyond the slots a C function is granted, so room is
    // requested before pushing.
    luaL_checkstack(L, call->iArgumentCount + 1, "too many arguments");
    call->pStack->PushArguments(call->iArgumentCount, call->pArguments);
    // Needs no protection here, as an error unwinds to the lua_pcall in RunProtected. Values the
    // function returns are discarded.
    lua_call(L, call->iArgumentCount, 0);
    return 0;
}

// Pushes one value per argument, in order, so that the count given to the call matches the stack.
// The caller has made sure there is room.
void AIStack::PushArguments(uint8_t argumentCount, const AIVariable* arguments)
{
    lua_State* L = pLuaState;
    for (uint8_t i = 0; i < argumentCount; ++i)
    {
        const AIVariable& argument = arguments[i];
        switch (argument.GetType())
        {
        case AIVariable::kTypeNumber:
            lua_pushnumber(L, argument.GetNumberValue());
            break;
        case AIVariable::kTypeString:
            lua_pushstring(L, argument.GetStringValue().GetBuffer());
            break;
        case AIVariable::kTypeBoolean:
            lua_pushboolean(L, argument.GetBooleanValue() ? 1 : 0);
            break;
        case AIVariable::kTypeObject:
        {
            Object* object = argument.GetObjectValue();
            // Scripts receive a small id instead of the object's address. It is good until the
            // enclosing call frame ends, so a script must not keep it for later calls.
            uint32_t id = object ? CreateTemporaryHandle(kHandleKindObject, object) : kInvalidHandle;
            if (id == kInvalidHandle)
                lua_pushnil(L);
            else
                lua_pushlightuserdata(L, reinterpret_cast<void*>(static_cast<uintptr_t>(id)));
            break;
        }
        default:
            // Kinds the stack does not hand to Lua keep their place as nil.
            lua_pushnil(L);
            break;
        }
    }
}

// Appends an index and a text: index 2, text "abc" and separator '|' add "|2|abc". The text is
// joined outside Format, so percent signs in it have no effect.
void AIStack::AddCallstackDescr(int index, const char* text, char separator)
{
    String part;
    part.Format("%c%i%c", separator, index, separator);
    sCallstackDescr += part + String(text);
}

void AIStack::AddCallstackDescr(int index, float value, char separator)
{
    String part;
    // Six decimals are written: index 2 and value 1.5 with '|' add "|2|1.500000".
    part.Format("%c%i%c%f", separator, index, separator, static_cast<double>(value));
    sCallstackDescr += part;
}

void AIStack::AddCallstackDescr(int index, const Handle* handle, char separator)
{
    String part;
    // Writes the handle's address in hexadecimal, not what it points to; a null handle appears as
    // 0x0.
    part.Format("%c%i%c0x%lx", separator, index, separator, static_cast<unsigned long>(reinterpret_cast<uintptr_t>(handle)));
    sCallstackDescr += part;
}

// Empties the Lua stack and the handle table but leaves the call frames alone. Handles of calls
// still running become invalid, so it belongs between calls.
void AIStack::Reset()
{
    if (pLuaState)
        lua_settop(pLuaState, 0);
    hHandles.RemoveAll(false);
}

uint32_t AIStack::CreateTemporaryHandle(uint32_t kind, void* pointer)
{
    return CreateTemporaryHandle(kind, pointer, 0, 0);
}

// Ids run from 1 upwards and are derived from the current count. They stay unique because single
// handles are removed from the end. The pointer is stored without taking a reference, so the
// object must outlive the handle.
uint32_t AIStack::CreateTemporaryHandle(uint32_t kind, void* pointer, uint32_t userID, uint64_t identityKey)
{
    uint32_t id = hHandles.GetCount() + 1;
    Handle handle;
    handle.iKind = kind;
    handle.pPointer = pointer;
    handle.iUserID = userID;
    handle.iIdentityKey = identityKey;
    return hHandles.Add(id, handle) ? id : kInvalidHandle;
}

// Runs a full collection, either on request or when the memory pools are loaded beyond
// kGCPoolLoad. At or below that load an unforced call does nothing more than record its trace.
void AIStack::CallGC(bool force)
{
    // The game's end-of-frame collection is traced, for the order of the frame's steps.
    if (!force)
        KernelTrace::Record("AIStack::CallGC(false)", this);
    if (!pLuaState || (!force && LUAMemoryWrapper_GetMemoryPoolsLoad() <= kGCPoolLoad))
        return;
    // Finalisers are script code: one that raises ends this collection, not the player.
    String error;
    if (!RunProtected(CollectGarbageStep, nullptr, &error))
        Log::ErrorF(kLogCategoryScripting, "LUA Error ! The garbage collection raised an error : %s",
                    error.GetBuffer());
}

int AIStack::CollectGarbageStep(lua_State* L, void*)
{
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}

// Lua reports the memory in use in kilobytes; without a state the result is 0.
int AIStack::GetGCCount() const
{
    return pLuaState ? lua_gc(pLuaState, LUA_GCCOUNT, 0) : 0;
}

} // namespace Quarrion::EngineCore
