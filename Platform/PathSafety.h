#pragma once

namespace Quarrion::Platform
{

// The one check that keeps names chosen by outside input (packs, scripts, peers)
// inside the folder they are appended to. A name passes when it is relative (it does
// not start with '/') and none of its '/'-separated components is "..". Empty
// components and "." components pass: they never climb out of the folder. The test
// works on the text alone and never touches the file system, so a link inside the
// folder is the folder owner's business.
//
// The caller applies it after its own separator conversions, to the whole relative
// part it appends (folders, name and extension), logs a refusal in its own category
// and fails the call. Null and the empty name pass: callers deal with emptiness.
bool IsSafeRelativePath(const char* path);

} // namespace Quarrion::Platform
