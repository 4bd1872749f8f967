#include "EngineCore/LowLevel/Movie/MOVMovie.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/KernelTrace.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "Platform/PathSafety.h"

#include <cstring>

namespace Quarrion::EngineCore
{

bool MOVMovie::Create(MOVMovie** movie)
{
    *movie = new (kMemoryCategoryDefault, __FILE__, __LINE__) MOVMovie();
    return *movie != nullptr;
}

bool MOVMovie::LoadExternal(const String& name)
{
    const char* text = name.GetBuffer();
    char extension[4];
    if (!FileUtils::GetLowerCaseExtension(name, 4, extension))
        return false;
    if (std::strcmp(extension, "ogg") != 0)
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
    if (!FileUtils::FileExists(path))
    {
        Log::WarningF(kLogCategoryLoadSave, "Error while opening movie '%s'", text);
        return false;
    }
    if (!OpenStream(path))
        return false;
    bHasStream = true;
    sExternalFilePath = path;
    return true;
}

bool MOVMovie::OpenStream(const String& path)
{
    Log::WarningF(kLogCategoryLoadSave, "Error while opening movie '%s' : movies cannot be decoded.", path.GetBuffer());
    return false;
}

bool MOVMovie::Play()
{
    KernelTrace::Record("MOVMovie::Play", this);
    if (!bHasStream)
    {
        Log::WarningF(kLogCategoryLoadSave, "Could not play movie '%s' : no stream is open.", GetName().GetBuffer());
        return false;
    }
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
