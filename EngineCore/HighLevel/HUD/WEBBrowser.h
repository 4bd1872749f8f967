#pragma once

#include <cstdint>

namespace Quarrion::EngineCore
{

class GFXTexture;
class String;

// The web view back end behind HUD web view components; the kernel owns one. This
// build has no browser engine: no instance is ever created, no page shown and no
// texture given, so web view components stay blank. Instances are named by a 16-bit
// number, kNoInstance meaning none.
class WEBBrowser
{
public:
    static constexpr uint16_t kNoInstance = 0xFFFF;

    WEBBrowser() = default;
    ~WEBBrowser() = default;
    WEBBrowser(const WEBBrowser&) = delete;
    WEBBrowser& operator=(const WEBBrowser&) = delete;

    // False: there is no browser engine to start.
    bool Init();
    void Shutdown();

    // Would write a new instance of the size into instance; false, instance untouched.
    bool CreateInstance(uint16_t& instance, uint16_t width, uint16_t height);
    // Nothing to free (also called with kNoInstance).
    void DestroyInstance(uint16_t instance);
    // Navigation answers false: no page can be loaded.
    bool OpenURL(uint16_t instance, const String& url);
    bool GoBack(uint16_t instance);
    bool GoForward(uint16_t instance);
    bool GoHome(uint16_t instance);
    bool Refresh(uint16_t instance);
    // The texture showing an instance's page: null.
    GFXTexture* GetTexture(uint16_t instance);
};

} // namespace Quarrion::EngineCore
