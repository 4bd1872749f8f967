#pragma once

namespace Quarrion::EngineCore
{

// The web browser behind HUD web views. This build has no browser: construction,
// shut-down and destruction do nothing else.
class WEBBrowser
{
public:
    WEBBrowser();
    ~WEBBrowser();
    WEBBrowser(const WEBBrowser&) = delete;
    WEBBrowser& operator=(const WEBBrowser&) = delete;

    // Shuts the back end down; the object stays until it is destroyed. True.
    bool Shutdown();
};

} // namespace Quarrion::EngineCore
