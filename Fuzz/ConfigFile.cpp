// Reads a hostile configuration file (KVXClient.cfg). The input is the file's bytes,
// written to a file of the run's own. Whatever they hold, the table keeps at most 64
// entries, saving writes every entry, and reading the saved file back finds no more
// entries than were saved.
#include "ClientCore/Engine/Config.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "Fuzz/Support/FuzzImage.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

using Quarrion::ClientCore::Config;
using Quarrion::EngineCore::String;
using Quarrion::Fuzz::Check;

namespace
{
std::string sInputPath;
std::string sOutputPath;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char folder[] = "/tmp/quarrion-fuzz-config-XXXXXX";
    if (mkdtemp(folder))
    {
        sInputPath = std::string(folder) + "/in.cfg";
        sOutputPath = std::string(folder) + "/out.cfg";
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (sInputPath.empty())
        LLVMFuzzerInitialize(nullptr, nullptr);
    if (sInputPath.empty() || size > (1u << 20))
        return 0;
    FILE* file = std::fopen(sInputPath.c_str(), "wb");
    if (!file)
        return 0;
    bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    std::fclose(file);
    if (!written)
        return 0;

    Config config(false, String(sOutputPath.c_str()));
    int32_t count = config.Load(String(sInputPath.c_str()));
    Check(count >= 0 && count <= static_cast<int32_t>(Config::kMaxEntryCount));
    Check(count == config.GetEntryCount());
    Check(config.Save() == count);
    Config reread(true, String(sOutputPath.c_str()));
    Check(reread.GetEntryCount() <= count);
    return 0;
}
