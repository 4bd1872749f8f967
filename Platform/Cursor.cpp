#include "Platform/Cursor.h"

namespace Quarrion::Platform
{

bool SetSystemCursor(CursorShape)
{
    return false;
}

bool ShowSystemCursor(bool)
{
    return false;
}

} // namespace Quarrion::Platform
