#pragma once

// Objects for tests: a started kernel in player mode whose work path is a fresh
// folder, and a holder that releases the objects a test made.
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "Fakes/KernelEventRecorder.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{

// The start of the independent Python writers of stored records: the imports, the
// folder given as first argument, a String and a File section.
constexpr const char* kPythonRecordHelpers = R"PY(
import struct, sys, os
folder = sys.argv[1]

def text(s):
    b = s.encode()
    return struct.pack('<I', len(b)) + b

def section(content):
    return struct.pack('<I', len(content)) + content
)PY";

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
        for (Resource* resource : aResources)
            resource->Release();
        aResources.clear();
        KernelFixture::TearDown();
    }
    // A new resource of class T registered in the kernel's factory under name, so that
    // records naming it find it; the fixture releases it at the end.
    template <typename T>
    T* Register(const char* name)
    {
        T* resource = new T();
        resource->SetName(String(name));
        resource->AddFlags(Resource::kFlagPersistant);
        oKernel.GetResourceFactory()->AddPersistantResource(resource);
        aResources.push_back(resource);
        return resource;
    }
    // A new object whose creation reference the fixture releases at the end.
    Object* Make(uint32_t type = 0, uint32_t id = 0)
    {
        Object* object = pFactory->CreateObject(type, id);
        if (object)
            aOwned.push_back(object);
        return object;
    }

    // Runs a Python writer (after kPythonRecordHelpers) on the fixture's folder.
    bool RunRecordWriter(const char* body)
    {
        return Quarrion::Tests::RunPython(oFolder, std::string(kPythonRecordHelpers) + body,
                                          {oFolder.GetPath().string()})
            .has_value();
    }
    bool OpenForLoad(File& file, const std::string& relative)
    {
        return file.OpenForLoad(oFolder.Join(relative).c_str(), true, "", false, nullptr, false);
    }
    std::string ReadBytes(const std::string& relative) const
    {
        std::ifstream stream(oFolder.Join(relative), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(stream), {});
    }
    // Stored values: floats one after the other, a String (count and characters).
    static std::string Floats(std::initializer_list<float> values)
    {
        std::string bytes;
        for (float value : values)
            bytes.append(reinterpret_cast<const char*>(&value), 4);
        return bytes;
    }
    static std::string Text(const std::string& text)
    {
        uint32_t size = static_cast<uint32_t>(text.size());
        return std::string(reinterpret_cast<const char*>(&size), 4) + text;
    }
    // The bytes that saver (an object, an attribute...) writes into a new file image.
    template <typename T>
    static std::string Saved(T* saver)
    {
        File file;
        file.OpenForSave("unused", true, 0);
        saver->Save(file);
        const Buffer& image = file.GetStream();
        return std::string(reinterpret_cast<const char*>(image.GetData()), image.GetDataSize());
    }

    ObjectFactory* pFactory = nullptr;
    std::vector<Object*> aOwned;
    std::vector<Resource*> aResources;
    Quarrion::Tests::TemporaryFolder oFolder;
};

} // namespace Quarrion::EngineCore::Tests
