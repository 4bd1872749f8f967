#pragma once

// The hud package's text, widget and list rows on components of the current user's
// tree, made by the package itself (hud.newComponent) and read back through their
// handles. Fonts "Fonts/Plain" and "Fonts/Bold" and textures "Icons/On" and
// "Icons/Off" are resources of the factory; "u" is the current user's handle.
#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "HUDPackageFixture.h"

#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{

class HUDPackageWidgetsFixture : public HUDPackageFixture
{
protected:
    void SetUp() override
    {
        HUDPackageFixture::SetUp();
        ResourceFactory* factory = oKernel.GetResourceFactory();
        for (const char* name : {"Fonts/Plain", "Fonts/Bold"})
            aResources.push_back(factory->CreatePersistantResource(Resource::kTypeFont, String(name), true));
        for (const char* name : {"Icons/On", "Icons/Off"})
            aResources.push_back(factory->CreatePersistantResource(Resource::kTypeTexture, String(name), true));
        for (Resource* resource : aResources)
            ASSERT_NE(resource, nullptr);
        Do("u = me");
    }
    void TearDown() override
    {
        HUDPackageFixture::TearDown();
        for (Resource* resource : aResources)
            if (resource)
                resource->Release();
    }

    GFXFont* Font(int index) const { return static_cast<GFXFont*>(aResources[index]); }
    GFXTexture* Icon(int index) const { return static_cast<GFXTexture*>(aResources[2 + index]); }

    void Do(const std::string& chunk) { ASSERT_EQ(Run(chunk + " result = 1"), "1") << chunk; }

    // The results of one call separated by spaces, "none" when it returns nothing.
    std::string Results(const std::string& call)
    {
        return Values("( function ( ... ) if select ( '#', ... ) == 0 then return 'none' end return ... end ) ( " +
                      call + " )");
    }

    // A new component of the type in the global of that name.
    HUDElement* NewComponent(const char* global, const char* type)
    {
        Do(std::string(global) + " = hud.newComponent ( u, hud." + type + " )");
        HUDElement* element = ComponentOf(global);
        EXPECT_NE(element, nullptr) << type;
        return element;
    }

    // Each call (a row of the hud package and its arguments, x standing for the
    // component) with x a nil, a user handle and a string: its results.
    struct UnknownCase
    {
        const char* pCall;
        const char* pResults;
    };
    template <size_t Count>
    void ExpectUnknownComponentResults(const UnknownCase (&cases)[Count])
    {
        for (const char* unknown : {"nil", "u", "'l'"})
        {
            Do(std::string("x = ") + unknown);
            for (const UnknownCase& c : cases)
                EXPECT_EQ(Results(std::string("hud.") + c.pCall), c.pResults) << unknown << ": " << c.pCall;
        }
    }

    std::vector<Resource*> aResources;
};

} // namespace Quarrion::EngineCore::Tests
