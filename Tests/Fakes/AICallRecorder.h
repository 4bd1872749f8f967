#pragma once

#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "Fakes/KernelEventRecorder.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{

// Plays the part of the scripts: installed as the AI instances' script runner, it
// records every handler and state call with its arguments, written out as text
// ("number:1.5", "string:abc", "object:0/2147483656", "boolean:true", "nil"), and runs
// an optional reaction, through which a test's "handler" may send messages itself.
// With a KernelEventRecorder it also adds "ai: <model>.<name>" to that recorder's
// stream ("ai: <model>.frame" for an instance's frame), so calls can be ordered
// against the engine's other events. Calls succeed unless oResult says otherwise.
class AICallRecorder
{
public:
    struct Call
    {
        AIInstance* pInstance;
        AIInstance::CallKind eKind;
        std::string sName;
        std::vector<std::string> aArguments;
    };

    explicit AICallRecorder(KernelEventRecorder* events = nullptr)
        : pEvents(events)
    {
        AIInstance::SetScriptRunner(&OnCall, this);
    }
    ~AICallRecorder() { AIInstance::SetScriptRunner(nullptr, nullptr); }
    AICallRecorder(const AICallRecorder&) = delete;
    AICallRecorder& operator=(const AICallRecorder&) = delete;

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

    std::vector<Call> aCalls;
    std::function<void(const Call&)> oReaction;
    // The result of a call; every call succeeds without it.
    std::function<bool(const Call&)> oResult;

private:
    static bool OnCall(AIInstance* instance, AIInstance::CallKind kind, const char* name, uint8_t count,
                       const AIVariable* arguments, void* userData)
    {
        auto* self = static_cast<AICallRecorder*>(userData);
        Call call{instance, kind, name, {}};
        for (uint8_t i = 0; i < count; ++i)
            call.aArguments.push_back(Describe(arguments[i]));
        self->aCalls.push_back(call);
        if (self->pEvents)
            self->pEvents->aEvents.push_back(
                {std::string("ai: ") + instance->GetModel()->GetScriptName().GetBuffer() + "." +
                     (kind == AIInstance::kCallFrame ? "frame" : name),
                 instance,
                 Kernel::GetInstance()->GetCurrentGame(), -2});
        size_t index = self->aCalls.size() - 1;
        if (self->oReaction)
            self->oReaction(self->aCalls.back());
        return !self->oResult || self->oResult(self->aCalls[index]);
    }

    KernelEventRecorder* pEvents;
};

} // namespace Quarrion::EngineCore::Tests
