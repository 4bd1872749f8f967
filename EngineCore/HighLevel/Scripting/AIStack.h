#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable64.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"

#include <cstdint>

struct lua_State;

namespace Quarrion::EngineCore
{

class AIInstance;
class AIModel;
class AIVariable;
class Script;
class ScriptAPI;

// The Lua state of one game and its bridge to the engine. The state has Lua's base
// library (without file access, and refusing compiled chunks handed to loadstring or
// load) and one global table per script package of the script API given to LoadAPI.
// It allocates from the engine's Lua memory pools and collects garbage when they fill.
//
// AI models become Lua tables, registered lazily at the first call into one of their
// instances: a model without namespace is the global table of its Lua name, a model
// with one lives under its Lua name in the global table of its namespace. Generated
// glue gives each model table an accessor per variable, a function per state and the
// functions getObject, getUser, sendEvent, postEvent, postStateChange,
// sendStateChange and setBaseVariable (all calling the "ai" package); the model's
// compiled scripts then add its handlers, functions and state parts.
//
// Engine things reach scripts as temporary handles: a Lua light userdata whose value
// is a small ID keying a {kind, pointer} record in the handle table. The table is
// emptied at the start of every outermost call into an AI instance, so a handle is
// valid within one call only; IDs start again at 1. A nested call (a script acting on
// another instance at once) keeps its own frame: its handles are dropped and the
// global "this" and the Lua stack of the outer call restored when it returns.
//
// Lookups of model and namespace tables are raw and type-checked, so a script that
// replaced such a table makes a call fail instead of raising an unprotected error.
// Every step of the engine's that may raise a Lua error (building model tables,
// pushing names and arguments, collecting garbage, whose finalisers are script code)
// runs inside a protected call: a script cannot reach Lua's panic, which would end the
// process.
//
// Main thread only.
class AIStack
{
public:
    enum HandleKind : uint32_t
    {
        kHandleKindObject = 2,
        kHandleKindUser = 3,
        kHandleKindScene = 4,
        kHandleKindHUDComponent = 5,
        kHandleKindHUDAction = 6,
        kHandleKindHUDTimer = 7,
        kHandleKindTable = 8,
        kHandleKindServer = 9,
        kHandleKindSession = 10,
        kHandleKindHashTable = 11,
        kHandleKindXML = 12,
        kHandleKindXMLElement = 13,
        kHandleKindXMLAttribute = 14,
        kHandleKindPixelMap = 15,
    };

    // One handle record; it never changes after it is made and owns nothing.
    struct Handle
    {
        uint32_t iKind = 0;
        void* pPointer = nullptr;
        // HUD components, actions and timers (kinds 5 to 7): the ID of the user whose
        // tree made the object and the object's identity key in that tree, so that a
        // handle on a destroyed object resolves to nothing (AIScriptAPI_HUDSupport).
        uint32_t iUserID = 0;
        uint64_t iIdentityKey = 0;
    };

    static constexpr uint32_t kInvalidHandle = 0xFFFFFFFF;
    // Lua memory pool load above which CallGC collects.
    static constexpr float kGCPoolLoad = 0.95f;

    // A fresh Lua state (no packages until LoadAPI).
    AIStack();
    // Unregisters every model and closes the state.
    ~AIStack();
    AIStack(const AIStack&) = delete;
    AIStack& operator=(const AIStack&) = delete;

    lua_State* GetLuaState() const { return pLuaState; }
    ScriptAPI* GetAPI() const { return pAPI; }

    // Unregisters every model, throws the Lua state away and opens a new one (base
    // library, panic handler, the packages again, a full collection). False when no
    // state can be opened.
    bool Reinit();
    // Remembers the script API and opens each of its packages as a global table: every
    // function row, hidden ones included, then every constant. True.
    bool LoadAPI(ScriptAPI* api);
    // Compiles and runs Lua source; false, with Lua's message logged for a compile
    // error, when it does not compile or raises an error. An empty text is true.
    bool RunCommand(const char* text);

    // Builds the model's tables and runs its glue and compiled scripts; true when all
    // its scripts ran, which registers the model (one reference held).
    bool RegisterAIModel(AIModel* model);
    bool IsAIModelRegistered(const AIModel* model) const
    {
        // The model of the last direct call has its names cached, which only a
        // registered model has: the usual answer needs no search.
        return (model && model == pDirectCallModel) ||
               hRegisteredModels.Get(reinterpret_cast<uintptr_t>(model)) != nullptr;
    }
    // The model's full name (its namespaces and Lua name joined with "."), the glue
    // lines that come before its scripts (an accessor per variable, then the seven
    // fixed functions) and the line of one of its states.
    static String FullName(const AIModel* model);
    static void ComposeModelGlue(const AIModel* model, Array<String>& lines);
    static String ComposeStateGlue(const String& fullName, const char* state);
    // Forgets one model (its Lua tables stay in the state).
    void UnregisterAIModel(AIModel* model);
    void UnregisterAllAIModels();
    // Runs one compiled chunk (its bytecode, else its source) with the model's
    // namespace table as its environment. A script with neither runs nothing (true).
    bool RunScript(Script* script, const AIModel* model);

    // Prepares a call into instance: a new handle frame, the instance as the current
    // one and (with setThis) its model table as the global "this". Every call ends with
    // EndAIInstance. Without setThis the caller sets "this" itself, as CallModelFunction
    // does when given the instance.
    void SetupAIInstance(AIInstance* instance, bool setThis = true);
    // Ends the call begun by the last SetupAIInstance: its handles go and the outer
    // call's "this", current instance and Lua stack come back.
    void EndAIInstance();
    AIInstance* GetAIInstance() const { return pCurrentAIInstance; }
    // Calls the function of the table (with namespaces: namespace table first) or the
    // global function. Arguments of type number, string, boolean and object are pushed
    // as such (an object as a new handle, or nil when it is gone); any other type as
    // nil. True when the Lua call succeeded; nothing is logged.
    bool CallFunction(const Array<String>& namespaces, const char* tableName, const char* functionName,
                      uint8_t argumentCount, const AIVariable* arguments);
    // The same call on the table of a model: a registered model's table is found
    // through its names kept interned in the state. Given thisInstance, the global
    // "this" is set to its model table first, inside the same protected call; when
    // that raises, the error is logged as SetupAIInstance logs it and the function is
    // still called.
    bool CallModelFunction(const AIModel* model, const char* functionName, uint8_t argumentCount,
                           const AIVariable* arguments, const AIInstance* thisInstance = nullptr);

    // Empties the Lua stack and the handle table.
    void Reset();
    // Adds a record under the next ID (records + 1) and returns the ID; kInvalidHandle
    // when the ID is taken.
    uint32_t CreateTemporaryHandle(uint32_t kind, void* pointer);
    // The same for a HUD object, with its tree's user ID and its identity key.
    uint32_t CreateTemporaryHandle(uint32_t kind, void* pointer, uint32_t userID, uint64_t identityKey);
    // The record of an ID, or null.
    const Handle* GetHandle(uint32_t id) const
    {
        // IDs are given out as 1, 2, 3 ... so an ID is mostly found at its own rank.
        const uint32_t rank = id - 1;
        if (rank < hHandles.GetCount() && *hHandles.GetKeyAt(rank) == id)
            return hHandles.GetAt(rank);
        return hHandles.Get(id);
    }
    uint32_t GetHandleCount() const { return hHandles.GetCount(); }

    // A full collection when forced or when the fullest Lua memory pool is above
    // kGCPoolLoad.
    void CallGC(bool force);
    // Kilobytes in use by the state.
    int GetGCCount() const;

    // The call-stack description: separator, index, separator, then the value (a text,
    // a float as "%f", a handle as "0x" and its record's address).
    void AddCallstackDescr(int index, const char* text, char separator);
    void AddCallstackDescr(int index, float value, char separator);
    void AddCallstackDescr(int index, const Handle* handle, char separator);
    const String& GetCallstackDescr() const { return sCallstackDescr; }
    void ClearCallstackDescr() { sCallstackDescr.Empty(); }

private:
    // What a nested call restores when it ends.
    struct CallFrame
    {
        uint32_t iHandleBase;
        int iLuaTop;
        AIInstance* pInstance;
    };
    static constexpr uint32_t kMaxCallFrames = 16;

    // A step run protected: run gets the Lua state and the step's context.
    using ProtectedStep = int (*)(lua_State* L, void* context);
    // Runs step inside a protected call; the Lua stack goes back to where it was. True
    // when it raised no error; the error message goes to errorMessage when asked for.
    bool RunProtected(ProtectedStep step, void* context, String* errorMessage = nullptr);
    static int RunProtectedStep(lua_State* L);
    // The steps run protected.
    static int BuildModelTablesStep(lua_State* L, void* context);
    static int CacheModelNamesStep(lua_State* L, void* context);
    static int CallFunctionStep(lua_State* L, void* context);
    // The rest of CallFunctionStep once the table of the call is on top of the stack.
    struct FunctionCall;
    static int CallFoundTable(lua_State* L, FunctionCall* call, const char* function);
    static int CollectGarbageStep(lua_State* L, void* context);
    static int SetThisStep(lua_State* L, void* context);
    static int RunChunkStep(lua_State* L, void* context);

    bool OpenLuaState();
    void CloseLuaState();
    // A registered model's table path (namespaces, then Lua name) as registry
    // references to its interned names: pushing a name this way skips the hashing and
    // comparing lua_pushstring does, which is most of the cost of a call into an
    // instance. Paths deeper than the array keep the plain lookups.
    struct ModelNameRefs
    {
        static constexpr uint32_t kMaxNames = 8;
        int aRefs[kMaxNames];
        uint32_t iCount;
    };

    // Pushes name: the interned string of nameRef when there is one (above 0), else a
    // new string.
    void PushName(const char* name, int nameRef);
    // Pushes the global table of name, or nil when it is missing or not a table.
    void PushGlobalTable(const char* name, int nameRef = 0);
    // Replaces the table on top of the stack by its field name when that is a table,
    // else by nil.
    void PushSubTable(const char* name, int nameRef = 0);
    // Pushes the table of the path (namespace tables, then tableName), or nil; names
    // come interned from refs when given.
    void PushTablePath(const Array<String>& namespaces, const char* tableName, const ModelNameRefs* refs);
    void CacheModelNames(const AIModel* model);
    void ForgetModelNames(const AIModel* model);
    // What one call into Lua is given: the function's place and the arguments.
    struct FunctionCall
    {
        AIStack* pStack;
        const AIModel* pModel;
        const Array<String>* pNamespaces;
        const char* pTableName;
        const char* pFunctionName;
        uint8_t iArgumentCount;
        const AIVariable* pArguments;
        bool bFound;
        // The instance whose model table becomes "this" before the call, or null.
        const AIInstance* pThisInstance = nullptr;
    };
    // Finds the function of call and calls it, protected; true when it ran without
    // error. A missing function is a failed call; nothing is logged.
    bool CallLuaFunction(FunctionCall& call);
    // A call with "this" set whose set-up cannot raise is made without a protected
    // step around that set-up: only raw gets of interned names and of values already
    // present, and a raw set of "this" while it holds a value (so its key is in the
    // globals' table and the set allocates nothing); only the function itself runs
    // protected. Any other call is not taken here and goes the protected way.
    enum DirectCallResult
    {
        kDirectCallNotTaken,
        kDirectCallRan,
        kDirectCallFailed,
    };
    DirectCallResult TryDirectCall(FunctionCall& call);
    // The registry reference of the interned function name, made the first time
    // (protected); 0 when there is none.
    int GetFunctionNameRef(const char* name);
    static int RefFunctionNameStep(lua_State* L, void* context);
    // Pushes the arguments as CallFunction describes.
    void PushArguments(uint8_t argumentCount, const AIVariable* arguments);
    // Pushes the model's table, or nil.
    void PushModelTable(const AIModel* model);
    // Sets the global "this" to the model table of instance (nil for none).
    void SetThis(const AIInstance* instance);

    ScriptAPI* pAPI = nullptr;
    lua_State* pLuaState = nullptr;
    AIInstance* pCurrentAIInstance = nullptr;
    String sCallstackDescr;
    IntegerHashTable<Handle, kMemoryCategoryAI> hHandles;
    IntegerHashTable64<AIModel*, kMemoryCategoryAI> hRegisteredModels;
    StringHashTable<String, kMemoryCategoryAI> hRootTables;
    IntegerHashTable64<ModelNameRefs, kMemoryCategoryAI> hModelNameRefs;
    // Function names called the direct way, by a hash of the name (the name is
    // compared on use, so two names of one hash only miss the direct way).
    struct FunctionNameRef
    {
        int iRef = 0;
        String sName;
    };
    IntegerHashTable64<FunctionNameRef, kMemoryCategoryAI> hFunctionNameRefs;
    // The entry of hFunctionNameRefs found last, or null; cleared whenever the table
    // changes.
    const FunctionNameRef* pLastFunctionName = nullptr;
    // The names of the model of the last direct call, kept while hModelNameRefs does
    // not change: a frame calls many instances of one model in a row.
    const AIModel* pDirectCallModel = nullptr;
    ModelNameRefs oDirectCallModelNames = {};
    int iThisKeyRef = 0;
    int iProtectedStepRef = 0;
    CallFrame aCallFrames[kMaxCallFrames] = {};
    uint32_t iCallFrameCount = 0;
};

} // namespace Quarrion::EngineCore
