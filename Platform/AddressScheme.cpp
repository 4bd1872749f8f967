/*
 * Matches and measures the scheme prefix of an address text.
 */
#include "Platform/AddressScheme.h"

#include <cstring>
#include <strings.h>

namespace Quarrion::Platform
{

bool HasScheme(const char* address, const char* scheme)
{
    if (!address || !scheme)
        return false;
    const size_t length = std::strlen(scheme);
    // A full match of the scheme proves that address + length is still inside the text.
    return strncasecmp(address, scheme, length) == 0 && std::strncmp(address + length, "://", 3) == 0;
}

size_t SchemePrefixLength(const char* scheme)
{
    return scheme ? std::strlen(scheme) + 3 : 0;
}

} // namespace Quarrion::Platform
