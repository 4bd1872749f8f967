#pragma once

// What the benchmarks of script calls share: handlers of the AI model "Bench" written
// in Lua source.
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Scripting/Script.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace QuarrionBench
{

// Gives the model (whose Lua name is "Bench") a handler running body.
inline void AddBenchHandler(Quarrion::EngineCore::AIModel* model, const char* handler, const char* body)
{
    using namespace Quarrion::EngineCore;
    Script* script = nullptr;
    Script::Create(&script);
    String source;
    source.Format("function Bench.%s ( )\n%s\nend\n", handler, body);
    script->SetSourceText(source);
    model->GetHandlers().AddEmpty(String(handler));
    model->GetHandlers().Get(String(handler))->SetScript(script);
    script->Release();
}

} // namespace QuarrionBench
