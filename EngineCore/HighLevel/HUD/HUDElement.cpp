#include "EngineCore/HighLevel/HUD/HUDElement.h"

namespace Quarrion::EngineCore
{

bool HUDElement::EditSetText(const String& text)
{
    if (eType != kComponentTypeEdit)
        return false;
    sEditText = text;
    return true;
}

} // namespace Quarrion::EngineCore
