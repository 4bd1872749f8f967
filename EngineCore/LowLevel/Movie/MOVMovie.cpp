#include "EngineCore/LowLevel/Movie/MOVMovie.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/KernelTrace.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "Platform/PathSafety.h"

#include <cctype>

namespace Quarrion::EngineCore
{

namespace
{
constexpr int kLogCategoryLoadSave = 3;
}

bool MOVMovie::Create(MOVMovie** movie)
{
    *movie = new (kMemoryCategoryDefault, __FILE__, __LINE__) MOVMovie();
    return *movie != nullptr;
}

bool MOVMovie::LoadExternal(const String& name)
{
    uint32_t length = name.GetLength();
    const char* text = name.GetBuffer();
    if (length < 4 || text[length - 4] != '.')
        return false;
    char extension[4] = {};
    for (uint32_t i = 0; i < 3; ++i)
        extension[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[length - 3 + i])));
    if (!(String(extension) == "ogg"))
    {
        Log::WarningF(kLogCategoryLoadSave, "Error while opening movie '%s' : unsupported file extension.", text);
        return false;
    }
    // The name comes from a script: it must stay inside the work folder.
    if (!Platform::IsSafeRelativePath(text))
    {
        Log::WarningF(kLogCategoryLoadSave, "Error while opening movie '%s' : the name leaves the work folder.", text);
        return false;
    }
    String path = Kernel::GetInstance()->GetWorkPath();
    path += name;
    // Decoding does not exist yet: opening the stream is finding its file.
    if (!FileUtils::FileExists(path))
    {
        Log::WarningF(kLogCategoryLoadSave, "Error while opening movie '%s'", text);
        return false;
    }
    sExternalFilePath = path;
    return true;
}

bool MOVMovie::Play()
{
    KernelTrace::Record("MOVMovie::Play", this);
    bPaused = false;
    bStopRequested = false;
    return true;
}

void MOVMovie::Stop()
{
    KernelTrace::Record("MOVMovie::Stop", this);
    bStopRequested = true;
}

} // namespace Quarrion::EngineCore
