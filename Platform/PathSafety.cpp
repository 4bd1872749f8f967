/*
 * Walks the path once as text, looking at each component when its end is reached.
 */
#include "Platform/PathSafety.h"

namespace Quarrion::Platform
{

bool IsSafeRelativePath(const char* path)
{
    if (!path)
        return true;
    if (path[0] == '/')
        return false;
    const char* component = path;
    for (const char* c = path;; ++c)
    {
        if (*c != '/' && *c != '\0')
            continue;
        // Exact length matters: "a/../b" is refused, while "..." and "..a" pass.
        if (c - component == 2 && component[0] == '.' && component[1] == '.')
            return false;
        if (*c == '\0')
            return true;
        component = c + 1;
    }
}

} // namespace Quarrion::Platform
