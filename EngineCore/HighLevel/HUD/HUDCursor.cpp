#include "EngineCore/HighLevel/HUD/HUDCursor.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Quarrion::EngineCore
{
namespace
{
// The capacity asked for the (empty) image of a saved cursor file.
constexpr uint32_t kCursorSaveCapacityHint = 1048576;
}

HUDCursor::HUDCursor()
    : Resource(kTypeCursor)
{
}

bool HUDCursor::Create(HUDCursor** cursor)
{
    *cursor = new (kMemoryCategoryDefault, __FILE__, __LINE__) HUDCursor();
    if (*cursor)
        return true;
    Log::Error(kLogCategoryNone, "Not enougth memory to allocate HUDCursor");
    return false;
}

bool HUDCursor::Create(Resource*& resource)
{
    HUDCursor* cursor = nullptr;
    const bool created = Create(&cursor);
    resource = cursor;
    return created;
}

bool HUDCursor::Load()
{
    return false;
}

bool HUDCursor::Reload()
{
    return Load();
}

bool HUDCursor::Save()
{
    String path;
    File file;
    // The path helper refuses (with its own warning) a name leaving the work folder.
    if (!BuildSavePath(path) || !file.OpenForSave(path.GetBuffer(), false, kCursorSaveCapacityHint) || !file.Close())
    {
        Log::WarningF(kLogCategoryLoadSave, "Counld not save HUDCursor '%s'",
                      path.IsEmpty() ? GetName().GetBuffer() : path.GetBuffer());
        return false;
    }
    return true;
}

bool HUDCursor::CreateFromFileANI(const String& /*path*/)
{
    return false;
}

} // namespace Quarrion::EngineCore
