/*
 * Stub bodies of the web view back end: calls that report success answer false, the texture getter
 * answers null, and shutdown and destroy do nothing, so a caller has to treat failure as the
 * normal result.
 */
#include "EngineCore/HighLevel/HUD/WEBBrowser.h"

namespace Quarrion::EngineCore
{

bool WEBBrowser::Init()
{
    return false;
}

void WEBBrowser::Shutdown()
{
}

bool WEBBrowser::CreateInstance(uint16_t& /*instance*/, uint16_t /*width*/, uint16_t /*height*/)
{
    return false;
}

void WEBBrowser::DestroyInstance(uint16_t /*instance*/)
{
}

bool WEBBrowser::OpenURL(uint16_t /*instance*/, const String& /*url*/)
{
    return false;
}

bool WEBBrowser::GoBack(uint16_t /*instance*/)
{
    return false;
}

bool WEBBrowser::GoForward(uint16_t /*instance*/)
{
    return false;
}

bool WEBBrowser::GoHome(uint16_t /*instance*/)
{
    return false;
}

bool WEBBrowser::Refresh(uint16_t /*instance*/)
{
    return false;
}

GFXTexture* WEBBrowser::GetTexture(uint16_t /*instance*/)
{
    return nullptr;
}

} // namespace Quarrion::EngineCore
