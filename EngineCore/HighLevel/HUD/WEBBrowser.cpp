#include "EngineCore/HighLevel/HUD/WEBBrowser.h"

#include "EngineCore/Kernel/KernelTrace.h"

namespace Quarrion::EngineCore
{

WEBBrowser::WEBBrowser()
{
    KernelTrace::Record("WEBBrowser::WEBBrowser", this);
}

WEBBrowser::~WEBBrowser()
{
    KernelTrace::Record("WEBBrowser::~WEBBrowser", this);
}

bool WEBBrowser::Shutdown()
{
    KernelTrace::Record("WEBBrowser::Shutdown", this);
    return true;
}

} // namespace Quarrion::EngineCore
