#pragma once

#include <cstddef>

namespace Quarrion::Platform
{

// The one test of an address's scheme, for every layer that tells addresses apart
// (the request that takes its Host, the player's command line, the cache's local
// writes, the desktop opener). Schemes are case-insensitive, so "HTTP://host/" is an
// http address as much as "http://host/" is.

// True when address begins with scheme (letters in any case) followed by "://".
// Null texts never match.
bool HasScheme(const char* address, const char* scheme);

// The length of the prefix HasScheme matched: the scheme and its "://".
size_t SchemePrefixLength(const char* scheme);

} // namespace Quarrion::Platform
