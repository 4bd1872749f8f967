#pragma once

// A folder of the fuzz program's own under the temporary folder, for the files that
// targets write: a File opened for save writes its image to its path when it closes,
// and a target that only wants the image in memory still closes it. The folder is made
// at the first use and removed with its files when the program exits, so no run leaves
// files in the folder it was started from.
#include "Fuzz/Support/FuzzImage.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace Quarrion::Fuzz
{

// The path of name inside the scratch folder.
inline std::string ScratchPath(const char* name)
{
    // A plain buffer, not a String object: the removal at exit must still find it after
    // the program's objects are gone.
    static char folder[4096] = {};
    if (folder[0] == '\0')
    {
        const char* base = std::getenv("TMPDIR");
        std::snprintf(folder, sizeof(folder), "%s/quarrion-fuzz-XXXXXX", base && *base ? base : "/tmp");
        Check(mkdtemp(folder) != nullptr);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        });
    }
    return std::string(folder) + "/" + name;
}

} // namespace Quarrion::Fuzz
