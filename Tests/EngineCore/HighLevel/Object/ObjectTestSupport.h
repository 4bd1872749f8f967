#pragma once

// Objects for tests: a started kernel in player mode whose work path is a fresh
// folder, and a holder that releases the objects a test made.
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "Fakes/KernelEventRecorder.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <vector>

namespace Quarrion::EngineCore::Tests
{

class ObjectFixture : public KernelFixture
{
protected:
    void SetUp() override
    {
        KernelFixture::SetUp();
        ASSERT_TRUE(oKernel.Init(Kernel::kModePlayer));
        oKernel.SetWorkPath(String(oFolder.GetPathWithSlash().c_str()));
        pFactory = oKernel.GetObjectFactory();
        ASSERT_NE(pFactory, nullptr);
    }
    void TearDown() override
    {
        for (Object* object : aOwned)
            object->Release();
        aOwned.clear();
        KernelFixture::TearDown();
    }
    // A new object whose creation reference the fixture releases at the end.
    Object* Make(uint32_t type = 0, uint32_t id = 0)
    {
        Object* object = pFactory->CreateObject(type, id);
        if (object)
            aOwned.push_back(object);
        return object;
    }

    ObjectFactory* pFactory = nullptr;
    std::vector<Object*> aOwned;
    Quarrion::Tests::TemporaryFolder oFolder;
};

} // namespace Quarrion::EngineCore::Tests
