#pragma once

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "Fakes/FakeFileResource.h"
#include "Support/LogCapture.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{

// The bytes of a resource file: the header (u32 tag length, tag, version) and a
// String body (u32 count, characters), built here byte by byte.
inline std::string MakeResourceFile(const std::string& tag, uint8_t version, const std::string& text)
{
    std::string bytes;
    auto addU32 = [&bytes](uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    addU32(static_cast<uint32_t>(tag.size()));
    bytes += tag;
    bytes.push_back(static_cast<char>(version));
    addU32(static_cast<uint32_t>(text.size()));
    bytes += text;
    return bytes;
}

// A started kernel whose work path is a fresh temporary folder, with the fake resource
// class installed for a few types. The kernel is shut down after each test.
class ResourceFixture : public testing::Test
{
protected:
    explicit ResourceFixture(Kernel::Mode mode = Kernel::kModePlayer)
        : eMode(mode)
    {
    }

    void SetUp() override
    {
        FakeFileResource::GetJournal() = {};
        ASSERT_TRUE(oKernel.Init(eMode));
        oKernel.SetWorkPath(String(oFolder.GetPathWithSlash().c_str()));
        FakeFileResource::InstallOn<Resource::kTypeTexture, Resource::kTypeMaterial, Resource::kTypeAIModel,
                                    Resource::kTypeSound, Resource::kTypeMovie>(Factory());
    }
    void TearDown() override { oKernel.Shutdown(); }

    ResourceFactory& Factory() { return *oKernel.GetResourceFactory(); }
    std::string Work(const std::string& relative) const { return oFolder.GetPathWithSlash() + relative; }
    // The warnings logged since the last ClearWarnings.
    std::vector<std::string> WarningTexts() const
    {
        std::vector<std::string> texts;
        std::vector<Quarrion::Tests::LogCapture::Entry> warnings = oLog.Warnings();
        for (size_t i = iWarningMark; i < warnings.size(); ++i)
            texts.push_back(warnings[i].sText);
        return texts;
    }
    std::vector<int> WarningCategories() const
    {
        std::vector<int> categories;
        std::vector<Quarrion::Tests::LogCapture::Entry> warnings = oLog.Warnings();
        for (size_t i = iWarningMark; i < warnings.size(); ++i)
            categories.push_back(warnings[i].iCategory);
        return categories;
    }
    void ClearWarnings() { iWarningMark = oLog.Warnings().size(); }

    Kernel& oKernel = *Kernel::GetInstance();
    Quarrion::Tests::TemporaryFolder oFolder;
    Quarrion::Tests::LogCapture oLog;
    Kernel::Mode eMode;
    size_t iWarningMark = 0;
};

} // namespace Quarrion::EngineCore::Tests
