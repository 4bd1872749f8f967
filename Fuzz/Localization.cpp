// Loads arbitrary bytes as a localization table, as a damaged or hostile pack would
// deliver one, then asks and changes the tables every way the player does. Nothing may
// crash, and the tables give back every allocation when they are destroyed.
#include "EngineCore/LowLevel/Core/Localization.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace Quarrion::EngineCore;

namespace
{
void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// The file each input is written to, one per process: tables are loaded by path.
std::string GetInputPath()
{
    const char* root = std::getenv("TMPDIR");
    return std::string(root && *root ? root : "/tmp") + "/fuzz-localization-" + std::to_string(getpid()) + ".xml";
}

void LoadAndAsk(const String& path)
{
    Localization tables;
    tables.Load(path);
    // A second load merges the same entries again.
    tables.Load(path);
    const String category("Menu");
    const String text("Play");
    const uint32_t count = tables.GetLanguageCount();
    const uint32_t language = tables.FindLanguage();
    Check(language <= count + 1);
    for (uint32_t i = 0; i <= count + 2; ++i)
        tables.GetTranslationFor(i, category, text);
    tables.GetTranslationFor(category, text);
    tables.GetLanguageFromLongDescription(String("English"));
    tables.SetTranslationFor(1, category, text, String("Jouer"));
    tables.SetTranslationFor(0, category, String("Short_Language_Description_9"), String("xx"));
    tables.ResetCategory(category);
    Check(&tables.GetTranslationFor(1, category, text) == &text);
    tables.ResetAllCategory();
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    static const std::string path = GetInputPath();
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        std::abort();
    if (size)
        std::fwrite(data, 1, size, file);
    std::fclose(file);

    const String pathText(path.c_str());
    // The first run makes the shared string pools the texts need; they are kept for
    // the whole process and never count as a run's leftovers.
    LoadAndAsk(pathText);
    const uint32_t blocks = Memory::GetAllocCount();
    const uint32_t bytes = Memory::GetAllocSize();
    LoadAndAsk(pathText);
    Check(Memory::GetAllocCount() == blocks && Memory::GetAllocSize() == bytes);
    std::remove(path.c_str());
    return 0;
}
