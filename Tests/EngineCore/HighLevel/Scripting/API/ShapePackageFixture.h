#pragma once

// The shape package's scene: an object "o" whose shape has a mesh instance of a
// 4-subset mesh "Crate" (material "Plain" in every slot), an object "bare" without
// shape, an object "empty" whose shape has no mesh instance, and the resources the rows
// look up by name: the materials "Folder/Red" and "Plain", a texture, a texture clip,
// a render map, a pixel map and an empty movie.
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "ScriptPackageFixture.h"
#include "Support/MeshBuilder.h"

#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{

class ShapePackageFixture : public ScriptPackageFixture
{
protected:
    void SetUp() override
    {
        ScriptPackageFixture::SetUp();
        pMesh = Make<GFXMesh>(Resource::kTypeMesh, "Crate");
        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE(Quarrion::Tests::AddMeshSubset(*pMesh, Quarrion::Tests::Quad(0, 0, 1, 1, float(i)), i % 2 == 0));
        pRed = Make<GFXMaterial>(Resource::kTypeMaterial, "Folder/Red");
        pRed->SetDiffuse(GFXColor(0xFF0000FFu));
        pPlain = Make<GFXMaterial>(Resource::kTypeMaterial, "Plain");
        pPlain->SetEmissive(GFXColor(0x10203040u));
        pPlain->SetAmbient(GFXColor(0xF0F0F000u));
        pPlain->SetDiffuse(GFXColor(0x7F7F7FFFu));
        pTexture = Make<Resource>(Resource::kTypeTexture, "Stone");
        pClip = Make<Resource>(Resource::kTypeTextureClip, "Flip");
        pRenderMap = Make<Resource>(Resource::kTypeRenderMap, "Stone");
        pPixelMap = Make<Resource>(Resource::kTypePixelMap, "Stone");
        pMovie = Make<Resource>(Resource::kTypeMovie, "Intro");

        pObject = NewObject();
        ASSERT_TRUE(pObject->CreateAttributes(Object::kTypeShape));
        ASSERT_TRUE(pObject->GetShapeAttributes()->CreateMeshInstance(pMesh));
        pInstance = pObject->GetShapeAttributes()->GetMeshInstance();
        for (uint32_t i = 0; i < 4; ++i)
            pInstance->SetMaterial(i, pPlain);
        pBare = NewObject();
        Object* empty = NewObject();
        ASSERT_TRUE(empty->CreateAttributes(Object::kTypeShape));
        SetHandle("o", AIStack::kHandleKindObject, pObject);
        SetHandle("bare", AIStack::kHandleKindObject, pBare);
        SetHandle("empty", AIStack::kHandleKindObject, empty);
    }
    void TearDown() override
    {
        ScriptPackageFixture::TearDown();
        for (Resource* resource : aResources)
            resource->Release();
    }

    // A resource the factory finds under name, released at the end.
    template <typename Kind>
    Kind* Make(Resource::Type type, const char* name)
    {
        Resource* resource = oKernel.GetResourceFactory()->CreatePersistantResource(type, String(name));
        EXPECT_NE(resource, nullptr) << name;
        if (resource)
            aResources.push_back(resource);
        return static_cast<Kind*>(resource);
    }

    void Do(const std::string& chunk) { ASSERT_EQ(Run(chunk + " result = 1"), "1") << chunk; }
    double Number(const std::string& expression) { return std::stod(Eval(expression)); }
    // Every result of the call as text, strings quoted: "[1 nil 'name']".
    std::string Results(const std::string& call)
    {
        return Run("local function show ( v ) if type ( v ) == 'string' then return \"'\" .. v .. \"'\" end "
                   "return tostring ( v ) end "
                   "local function pack ( ... ) local s = '' for i = 1, select ( '#', ... ) do "
                   "s = s .. ( i > 1 and ' ' or '' ) .. show ( ( select ( i, ... ) ) ) end return '[' .. s .. ']' "
                   "end result = pack ( " +
                   call + " )");
    }
    const GFXMeshInstance::MaterialOverride& Record(uint32_t subset) const { return *pInstance->GetOverride(subset); }

    GFXMesh* pMesh = nullptr;
    GFXMaterial* pRed = nullptr;
    GFXMaterial* pPlain = nullptr;
    Resource* pTexture = nullptr;
    Resource* pClip = nullptr;
    Resource* pRenderMap = nullptr;
    Resource* pPixelMap = nullptr;
    Resource* pMovie = nullptr;
    Object* pObject = nullptr;
    Object* pBare = nullptr;
    GFXMeshInstance* pInstance = nullptr;
    std::vector<Resource*> aResources;
};

} // namespace Quarrion::EngineCore::Tests
