/*
 * Holds a counted reference to a script along with flag bits; copying, assigning and destroying
 * all go through SetScript, which keeps the count balanced.
 */
#include "EngineCore/HighLevel/AI/AIHandler.h"

#include "EngineCore/HighLevel/Scripting/Script.h"

namespace Quarrion::EngineCore
{

AIHandler& AIHandler::operator=(const AIHandler& other)
{
    SetScript(other.pScript);
    iFlags = other.iFlags;
    return *this;
}

AIHandler::~AIHandler()
{
    SetScript(nullptr);
}

void AIHandler::SetAsCustom(bool custom)
{
    if (custom)
        iFlags |= kFlagCustom;
    else
        iFlags &= static_cast<uint8_t>(~kFlagCustom);
}

void AIHandler::SetAsEmpty()
{
    iFlags |= kFlagEmpty;
}

void AIHandler::SetScript(Script* script)
{
    if (script == pScript)
        return;
    // Gained before the old one is released, in case that release would drop the last reference to
    // the new script.
    if (script)
        script->AddRef();
    if (pScript)
        pScript->Release();
    pScript = script;
}

} // namespace Quarrion::EngineCore
