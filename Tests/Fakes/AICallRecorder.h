#pragma once

#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scripting/AIScriptAPI.h"
#include "EngineCore/HighLevel/Scripting/ScriptAPIPackage.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPIHelper.h"
#include "EngineCore/HighLevel/Scripting/Script.h"
#include "EngineCore/Kernel/Kernel.h"
#include "Fakes/KernelEventRecorder.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{

// Records what real AI scripts do. It is a script package of its own, "trace", added
// to the kernel's script API: the scripts of the models made by NewAIModel call
// trace.call(name, ...) from every handler and trace.state(name, ...) from every
// state's onEnter, and the recorder keeps each call with its arguments written out as
// text ("number:1.5", "string:abc", "object:0/2147483656", "boolean:true", "nil"). An
// optional reaction runs inside the call, through which a test's "handler" may act
// itself; oResult may make a call fail (the script then raises an error). With a
// KernelEventRecorder it also adds "ai: <model>.<name>" to that recorder's stream.
class AICallRecorder : public ScriptAPIPackage
{
public:
    enum Kind
    {
        kHandler,
        kState,
    };

    struct Call
    {
        AIInstance* pInstance;
        Kind eKind;
        std::string sName;
        std::vector<std::string> aArguments;
    };

    explicit AICallRecorder(KernelEventRecorder* events = nullptr)
        : pEvents(events)
    {
        pActive = this;
    }
    ~AICallRecorder() override { pActive = nullptr; }
    AICallRecorder(const AICallRecorder&) = delete;
    AICallRecorder& operator=(const AICallRecorder&) = delete;

    // Adds the package to the started kernel's script API (once); Lua states opened
    // afterwards have it.
    static void Register()
    {
        if (pActive && Kernel::GetInstance()->GetAIScriptAPI())
            Kernel::GetInstance()->GetAIScriptAPI()->RegisterPackage(pActive);
    }

    const char* GetName() const override { return "trace"; }
    uint32_t GetFunctionsCount() const override { return 2; }
    uint32_t GetConstantsCount() const override { return 0; }
    const FunctionDesc* GetFunctionAt(uint32_t index) const override { return &kFunctions[index]; }
    const ConstantDesc* GetConstantAt(uint32_t) const override { return nullptr; }

    // A value written out as the recorded arguments are.
    static std::string Describe(const AIVariable& value)
    {
        char text[64];
        switch (value.GetType())
        {
        case AIVariable::kTypeNumber:
            std::snprintf(text, sizeof(text), "number:%g", static_cast<double>(value.GetNumberValue()));
            return text;
        case AIVariable::kTypeString:
            return std::string("string:") + value.GetStringValue().GetBuffer();
        case AIVariable::kTypeBoolean:
            return value.GetBooleanValue() ? "boolean:true" : "boolean:false";
        case AIVariable::kTypeObject:
            std::snprintf(text, sizeof(text), "object:%u/%u", value.GetObjectSceneID(), value.GetObjectID());
            return text;
        case AIVariable::kTypeNil:
            return "nil";
        default:
            return "other";
        }
    }

    // The names of the recorded calls, in order.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const Call& call : aCalls)
            names.push_back(call.sName);
        return names;
    }

    // The arguments of the recorded calls of that name, one text a call, separated by
    // spaces.
    std::vector<std::string> Arguments(const std::string& name) const
    {
        std::vector<std::string> texts;
        for (const Call& call : aCalls)
            if (call.sName == name)
            {
                std::string text;
                for (const std::string& argument : call.aArguments)
                    text += (text.empty() ? "" : " ") + argument;
                texts.push_back(text);
            }
        return texts;
    }

    std::vector<Call> aCalls;
    std::function<void(const Call&)> oReaction;
    // The result of a call; every call succeeds without it.
    std::function<bool(const Call&)> oResult;

private:
    static std::string DescribeLua(lua_State* L, int index)
    {
        char text[64];
        switch (lua_type(L, index))
        {
        case LUA_TNUMBER:
            std::snprintf(text, sizeof(text), "number:%g", static_cast<double>(static_cast<float>(lua_tonumber(L, index))));
            return text;
        case LUA_TSTRING:
            return std::string("string:") + lua_tostring(L, index);
        case LUA_TBOOLEAN:
            return lua_toboolean(L, index) ? "boolean:true" : "boolean:false";
        case LUA_TLIGHTUSERDATA:
            if (auto* object = static_cast<Object*>(AIScriptAPIHelper::GetHandle(L, index, AIStack::kHandleKindObject)))
            {
                std::snprintf(text, sizeof(text), "object:%u/%u", object->GetSceneID(), object->GetID());
                return text;
            }
            return "handle";
        case LUA_TNIL:
            return "nil";
        default:
            return "other";
        }
    }

    static int Record(lua_State* L, Kind kind)
    {
        AICallRecorder* self = pActive;
        if (!self)
            return 0;
        AIInstance* instance = AIInstance::GetRunningInstance();
        Call call{instance, kind, lua_tostring(L, 1) ? lua_tostring(L, 1) : "", {}};
        for (int i = 2; i <= lua_gettop(L); ++i)
            call.aArguments.push_back(DescribeLua(L, i));
        self->aCalls.push_back(call);
        if (self->pEvents && instance)
            self->pEvents->aEvents.push_back({std::string("ai: ") + instance->GetModel()->GetLuaName().GetBuffer() + "." +
                                                  call.sName,
                                              instance, Kernel::GetInstance()->GetCurrentGame(), -2});
        size_t index = self->aCalls.size() - 1;
        if (self->oReaction)
            self->oReaction(self->aCalls[index]);
        if (self->oResult && !self->oResult(self->aCalls[index]))
            return luaL_error(L, "call refused by the test");
        return 0;
    }
    static int TraceCall(lua_State* L) { return Record(L, kHandler); }
    static int TraceState(lua_State* L) { return Record(L, kState); }

    static inline const FunctionDesc kFunctions[] = {
        {"call", &TraceCall, "", "sName, ...", "", 0},
        {"state", &TraceState, "", "sName, ...", "", 0},
        {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
    };
    static inline AICallRecorder* pActive = nullptr;
    KernelEventRecorder* pEvents;
};

// A script holding Lua source (compiled when the model registers), reference count 1.
inline Script* NewSourceScript(const std::string& source)
{
    Script* script = nullptr;
    Script::Create(&script);
    script->SetSourceText(String(source.c_str()));
    return script;
}

// Gives the model a handler whose script reports its calls to the recorder.
inline void AddTracedHandler(AIModel* model, const char* handler, bool custom = false)
{
    const std::string table = model->GetLuaName().GetBuffer();
    Script* script = NewSourceScript("function " + table + "." + handler + " ( ... )\n\ttrace.call(\"" + handler +
                                     "\", ...)\nend\n");
    model->GetHandlers().AddEmpty(String(handler));
    AIHandler* entry = model->GetHandlers().Get(String(handler));
    entry->SetScript(script);
    entry->SetAsCustom(custom);
    script->Release();
}

// Gives the model a state whose onEnter reports itself (and whose other parts are empty).
inline void AddTracedState(AIModel* model, const char* state)
{
    const std::string table = model->GetLuaName().GetBuffer();
    Script* script = NewSourceScript("function " + table + "." + state + "_onEnter ( ... )\n\ttrace.state(\"" + state +
                                     "\", ...)\nend\n");
    model->GetStates().AddEmpty(String(state));
    AIState* entry = model->GetStates().Get(String(state));
    entry->SetOnEnterScript(script);
    entry->SetOnLoopScriptAsEmpty(true);
    entry->SetOnLeaveScriptAsEmpty(true);
    script->Release();
}

// A new AI model (reference count 1) with traced handlers (none custom) and number
// variables of value 0; the recorder's package is added to the started kernel's API.
inline AIModel* NewAIModel(const char* name, std::initializer_list<const char*> handlers,
                           std::initializer_list<const char*> variables = {})
{
    AICallRecorder::Register();
    AIModel* model = nullptr;
    AIModel::Create(&model);
    model->SetName(String(name));
    for (const char* handler : handlers)
        AddTracedHandler(model, handler);
    for (const char* variable : variables)
        model->GetVariables().AddEmpty(String(variable));
    return model;
}

} // namespace Quarrion::EngineCore::Tests
