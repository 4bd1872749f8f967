#pragma once

#include <string>

namespace Quarrion::Platform
{

// Private scratch folders for work that stages files on disk (the pack builder).
// A folder gets a fresh, unguessable name and is readable by its user only, so two
// runs never share one and no other user can place or swap files in it.

// Creates a new folder named prefix followed by six random characters under the
// folder named by TMPDIR, or /tmp when TMPDIR is unset or empty (mkdtemp). path gets
// its full name, without a trailing '/'. False when it cannot be created.
bool MakeTemporaryFolder(const char* prefix, std::string& path);
// Removes an empty folder (rmdir); false when it fails.
bool RemoveEmptyFolder(const char* path);

} // namespace Quarrion::Platform
