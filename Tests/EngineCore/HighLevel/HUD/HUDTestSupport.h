#pragma once

#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/Kernel/Kernel.h"
#include "Fakes/KernelEventRecorder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{

// A started kernel and a fresh HUD tree (one reference, released before the kernel
// goes down), with what is logged in the recorder's stream.
class HUDTreeFixture : public KernelFixture
{
protected:
    void SetUp() override
    {
        KernelFixture::SetUp();
        ASSERT_TRUE(oKernel.Init(Kernel::kModePlayer));
        pTree = NewTree();
        ASSERT_NE(pTree, nullptr);
        oRecorder.Clear();
    }
    void TearDown() override
    {
        if (pTree)
            pTree->Release();
        KernelFixture::TearDown();
    }

    static HUDTree* NewTree() { return new (kMemoryCategoryDefault, __FILE__, __LINE__) HUDTree(); }

    HUDElement* Create(HUDElement::Type type, const char* tag = nullptr) { return pTree->CreateElement(type, tag); }

    // The warnings logged so far, with their categories.
    std::vector<std::pair<std::string, int>> Warnings() const
    {
        std::vector<std::pair<std::string, int>> warnings;
        for (const auto& event : oRecorder.aEvents)
            if (event.sName.rfind("warning: ", 0) == 0)
                warnings.push_back({event.sName.substr(9), event.iLogCategory});
        return warnings;
    }

    // printf of one unsigned value, for the texts that name an identity key.
    static std::string Printed(const char* format, unsigned int value)
    {
        char text[256];
        std::snprintf(text, sizeof(text), format, value);
        return text;
    }

    HUDTree* pTree = nullptr;
};

} // namespace Quarrion::EngineCore::Tests
