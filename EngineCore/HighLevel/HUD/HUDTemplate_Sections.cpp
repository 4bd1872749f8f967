// Sections 1, 3 and 4 of the HUD template file: the general attributes, the actions
// and the timers. Section 2, the components, has its own source.
#include "EngineCore/HighLevel/HUD/HUDTemplate.h"

#include "EngineCore/HighLevel/HUD/HUDTemplateDescList.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Quarrion::EngineCore
{

namespace
{
void WarnHUDTemplateCountTooLarge(const HUDTemplate& hudTemplate, uint32_t count, const char* what)
{
    Log::WarningF(kLogCategoryLoadSave, "HUD template '%s' : %u %s do not fit in their section",
                  hudTemplate.GetName().GetBuffer(), count, what);
}
} // namespace

// A read section is recorded even when it does not open, so it is always ended, which
// puts the file at its end.

bool HUDTemplate::LoadGeneralAttributes(File& file, unsigned char)
{
    const bool opened = file.BeginReadSection();
    if (opened)
        file >> sInitialAction;
    file.EndReadSection();
    return opened;
}

bool HUDTemplate::SaveGeneralAttributes(File& file)
{
    if (!file.BeginWriteSection())
        return false;
    file << sInitialAction;
    file.EndWriteSection();
    return true;
}

bool HUDTemplate::LoadActions(File& file, unsigned char version)
{
    if (!file.BeginReadSection())
    {
        file.EndReadSection();
        return false;
    }
    // A record holds at least its name's and its command count's sizes (and the
    // additional text's from version 9).
    const uint32_t recordSize = version > 8 ? 10 : 6;
    unsigned short count = 0;
    file >> count;
    HUDTemplateDescList<ActionDesc> read;
    if (count > file.GetBytesLeftInSection() / recordSize)
        WarnHUDTemplateCountTooLarge(*this, count, "actions");
    else
    {
        for (uint32_t i = 0; i < count && !file.IsDamaged(); ++i)
        {
            String name;
            unsigned short commandCount = 0;
            file >> name >> commandCount;
            // Each command string holds at least its count.
            if (commandCount > file.GetBytesLeftInSection() / 4)
            {
                WarnHUDTemplateCountTooLarge(*this, commandCount, "commands");
                break;
            }
            // An empty or taken name creates nothing: the record is read to its end.
            ActionDesc* desc = name.IsEmpty() ? nullptr : read.Add(name);
            for (uint32_t c = 0; c < commandCount && !file.IsDamaged(); ++c)
            {
                String command;
                file >> command;
                if (desc && !command.IsEmpty())
                    desc->aCommands.Add(command);
            }
            if (version > 8)
            {
                String text;
                file >> text;
                if (desc)
                    desc->sAdditionalText = text;
            }
        }
    }
    read.MoveInto(hActions);
    file.EndReadSection();
    return true;
}

bool HUDTemplate::SaveActions(File& file)
{
    if (!CheckCountsFitFile() || !file.BeginWriteSection())
        return false;
    file << static_cast<unsigned short>(hActions.GetCount());
    for (uint32_t i = 0; i < hActions.GetCount(); ++i)
    {
        const ActionDesc& desc = **hActions.GetAt(i);
        file << *hActions.GetKeyAt(i) << static_cast<unsigned short>(desc.aCommands.GetCount());
        for (uint32_t c = 0; c < desc.aCommands.GetCount(); ++c)
            file << desc.aCommands[c];
        file << desc.sAdditionalText;
    }
    file.EndWriteSection();
    return true;
}

bool HUDTemplate::LoadTimers(File& file, unsigned char)
{
    if (!file.BeginReadSection())
    {
        file.EndReadSection();
        return false;
    }
    // Name, tick time and action name: 12 bytes at least.
    constexpr uint32_t kTimerRecordMinimumSize = 12;
    unsigned short count = 0;
    file >> count;
    HUDTemplateDescList<TimerDesc> read;
    if (count > file.GetBytesLeftInSection() / kTimerRecordMinimumSize)
        WarnHUDTemplateCountTooLarge(*this, count, "timers");
    else
    {
        for (uint32_t i = 0; i < count && !file.IsDamaged(); ++i)
        {
            String name;
            uint32_t tickTime = 0;
            String action;
            file >> name >> tickTime >> action;
            // An empty or taken name: the record is read and dropped.
            if (TimerDesc* desc = name.IsEmpty() ? nullptr : read.Add(name))
            {
                desc->iTickTime = tickTime;
                desc->sOnTickAction = action;
            }
        }
    }
    read.MoveInto(hTimers);
    file.EndReadSection();
    return true;
}

bool HUDTemplate::SaveTimers(File& file)
{
    if (!CheckCountsFitFile() || !file.BeginWriteSection())
        return false;
    file << static_cast<unsigned short>(hTimers.GetCount());
    for (uint32_t i = 0; i < hTimers.GetCount(); ++i)
    {
        const TimerDesc& desc = **hTimers.GetAt(i);
        file << *hTimers.GetKeyAt(i) << desc.iTickTime << desc.sOnTickAction;
    }
    file.EndWriteSection();
    return true;
}

} // namespace Quarrion::EngineCore
