// Materials: the map slots and their kinds, the getters by time, the modifiers, the
// reference search, and the material file of every version, built here field by field
// from the file's table.
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/ImageUtilsTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureClip.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "Support/ByteWriter.h"
#include "Support/GFXTextureKernelFixture.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using Quarrion::Tests::ByteWriter;
using Quarrion::Tests::LogCapture;
using Quarrion::Tests::ReadWholeFile;

// The fields of a material file; each version writes those it has.
struct MaterialFields
{
    uint8_t iEffectType = 2;
    // Written in two places: the first four go right after the effect type from version 14 on, the
    // fifth after the surface byte from version 16 on. The values differ from each other and from
    // the material's default of 1.0, so a skipped or swapped parameter shows up in a comparison.
    float aParameters[5] = {0.3f, 0.5f, 0.25f, 0.125f, 0.75f};
    uint32_t iFlags = 0;
    uint32_t iFlags2 = 0;
    uint32_t aColors[4] = {0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10}; // 0xRRGGBBAA
    float fPowerFraction = 0.5f;  // before version 12
    float fOpacityFraction = 1.0f;
    uint8_t iPower = 40;
    uint8_t iOpacity = 200;
    uint8_t iOrder = 9;
    uint8_t iDepthOffset = 3;
    uint8_t iThreshold = 17;
    uint8_t iSurface = 5;
    uint8_t iAddressing = 2;
    uint8_t iFiltering = 4;
    // One name for each map kind set in the two flag words, in slot order: base, effect, normal,
    // specular. The file holds no count, so the number of names has to match the kind bits.
    std::vector<std::string> aNames;
    // Ready-made bytes from ModifierRecord, base map first and effect map second. They are present
    // only when flag 0x100 or 0x200 announces them, and the caller has to keep the two in step.
    std::string sModifiers;
    uint32_t iFresnel = 0x11223344;
};

// Writes the bytes from the highest down, so 0x01020304 goes out as 01 02 03 04 and the hex
// literal reads the same as the file. Every argument is one byte, which leaves no byte order to
// depend on.
void WriteColor(ByteWriter& writer, uint32_t rgba)
{
    writer.U8(uint8_t(rgba >> 24)).U8(uint8_t(rgba >> 16)).U8(uint8_t(rgba >> 8)).U8(uint8_t(rgba));
}

// Lays out a file exactly as the given version would have it, each version test adding or swapping
// one field. The order of the writes is the format itself, so moving a line changes every offset
// after it. In version 20 the names start at byte 61 and a file without names or modifiers has 65
// bytes.
std::string MaterialFile(uint8_t version, const MaterialFields& fields)
{
    ByteWriter writer;
    writer.Header("TwX", version);
    // Up to version 5 a four-byte word stands where later versions keep the one-byte effect type.
    // Its value is arbitrary: the version 5 row expects type 1 whatever is stored here.
    if (version <= 5)
        writer.U32(0xDEADBEEF);
    else
        writer.U8(fields.iEffectType);
    if (version >= 14)
        for (int i = 0; i < 4; ++i)
            writer.F32(fields.aParameters[i]);
    writer.U32(fields.iFlags);
    if (version >= 20)
        writer.U32(fields.iFlags2);
    for (uint32_t color : fields.aColors)
        WriteColor(writer, color);
    // Version 12 replaced two four-byte fractions by two single bytes, so the fields after this
    // point also move by six bytes between versions 11 and 12.
    if (version >= 12)
        writer.U8(fields.iPower).U8(fields.iOpacity);
    else
        writer.F32(fields.fPowerFraction).F32(fields.fOpacityFraction);
    if (version >= 11)
        writer.U8(fields.iOrder);
    if (version >= 12)
        writer.U8(fields.iDepthOffset);
    if (version >= 15)
        writer.U8(fields.iThreshold);
    if (version >= 17)
        writer.U8(fields.iSurface);
    // The fifth parameter is not next to the other four: it follows the surface byte. Files of
    // versions 14 and 15 therefore carry four parameters and leave the last one at its default.
    if (version >= 16)
        writer.F32(fields.aParameters[4]);
    if (version >= 4)
        writer.U8(fields.iAddressing).U8(fields.iFiltering);
    for (const std::string& name : fields.aNames)
        writer.Text(name);
    // Copied as they are, without a length in front. The modifier bits in the flag word are all
    // that tells a reader whether records follow or the Fresnel colour comes next.
    writer.Raw(fields.sModifiers.data(), fields.sModifiers.size());
    if (version >= 18)
        WriteColor(writer, fields.iFresnel);
    return writer.sBytes;
}

// A version-20 modifier record: type, mask, then five waves.
std::string ModifierRecord(uint8_t type, uint8_t mask, float seed)
{
    // Each wave takes 20 bytes (two single bytes, a 16-bit number and four floats), which makes a
    // record 2 + 5 * 20 = 102 bytes long.
    ByteWriter writer;
    writer.U8(type).U8(mask);
    // Each wave gets its own base value, seed + wave, so that a test can tell which wave landed in
    // which member. With seed 4 the first wave has base 4 and the last has base 8, which the
    // reload test finds in oUOffset and oExtra.
    for (int wave = 0; wave < 5; ++wave)
        writer.U8(uint8_t(wave + 1)).U8(7).U16(uint16_t(300 + wave)).F32(seed + wave).F32(0.5f).F32(0.25f).F32(2.0f);
    return writer.sBytes;
}

class Materials : public GFXTextureKernelFixture
{
protected:
    void SetUp() override
    {
        GFXTextureKernelFixture::SetUp();
        // Done before any test body runs, so that the files written by WriteMaterial and by Save
        // share a folder that already exists.
        std::filesystem::create_directories(oFolder.Join("Resources/Materials"));
    }

    GFXMaterial* NewMaterial(const char* name = "Mat")
    {
        // A temporary resource is not looked up by name, so several materials called Mat can exist
        // side by side. The tests use this to save with one object and load with another.
        auto* material = Keep(static_cast<GFXMaterial*>(
            oKernel.GetResourceFactory()->CreateTemporaryResource(Resource::kTypeMaterial)));
        if (material)
            material->SetName(String(name));
        return material;
    }
    // Writes a material file; the player's file cache forgets what it read of it before.
    void WriteMaterial(const char* name, const std::string& bytes)
    {
        const std::string path = oFolder.WriteFile(std::string("Resources/Materials/") + name + ".mat", bytes);
        // The table tests rewrite Mat.mat for each row. Without this call a row could be loaded
        // from the bytes of the row before it.
        oKernel.GetFileManager()->InvalidateEntry(String(path.c_str()));
    }
    // A material loaded from the file's bytes.
    GFXMaterial* LoadMaterial(const std::string& bytes, bool* result = nullptr, const char* name = "Mat")
    {
        WriteMaterial(name, bytes);
        GFXMaterial* material = NewMaterial(name);
        const bool loaded = material->Load();
        // Passing a result pointer hands the outcome to the caller and drops the expectation of
        // success, which is what the tests of broken files need. The material is returned in
        // either case, so its state after a failed load can be examined.
        if (result)
            *result = loaded;
        else
            EXPECT_TRUE(loaded);
        return material;
    }
    // An empty resource registered under the name, as if loaded (one reference, kept).
    template <typename T>
    T* Register(Resource::Type type, const char* name)
    {
        // Material files refer to their maps by name, so a resource registered here is found
        // during a load without a file of its own. The cast below is unchecked: T has to be the
        // class that belongs to the type passed in.
        Resource* resource = oKernel.GetResourceFactory()->CreatePersistantResource(type, String(name), true);
        return Keep(static_cast<T*>(resource));
    }
    GFXTexture* NewTexture()
    {
        return Keep(static_cast<GFXTexture*>(
            oKernel.GetResourceFactory()->CreateTemporaryResource(Resource::kTypeTexture)));
    }
};

// ---------------------------------------------------------------------------------
// Defaults and setters

TEST_F(Materials, ANewMaterialHasTheDefaultsOfTheFile)
{
    GFXMaterial* material = NewMaterial();
    // 0x20 is the depth write bit, the one switch in the first word that starts out on.
    EXPECT_EQ(material->GetMaterialFlags(), 0x20u);
    // Bit 0 of the second word is the Z shell switch, on by default. The other low bits of that
    // word are map kinds and start out clear.
    EXPECT_EQ(material->GetFlags2(), 1u);
    EXPECT_EQ(material->GetTextureAddressingMode(), 0);
    EXPECT_EQ(material->GetTextureFilteringMode(), 1);
    EXPECT_EQ(material->GetTextureEffectType(), 1);
    EXPECT_EQ(material->GetRenderOrderKey(), 127);
    EXPECT_EQ(material->GetDepthOffset(), 0);
    EXPECT_EQ(material->GetSpecularPower(), 128);
    EXPECT_EQ(material->GetOpacity(), 255);
    EXPECT_EQ(material->GetAmbient().GetRGBA(), 0x3F3F3FFFu);
    EXPECT_EQ(material->GetDiffuse().GetRGBA(), 0x7F7F7FFFu);
    EXPECT_EQ(material->GetFresnelColor().GetRGBA(), 0u);
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(material->GetTextureEffectParameter(i), 1.0f) << i;
    EXPECT_NE(material->GetFlags() & Resource::kFlagSaveable, 0u);

    // A fresh material saved and loaded again: no names, no modifiers, same fields.
    ASSERT_TRUE(material->Save());
    const std::string bytes = ReadWholeFile(oFolder.Join("Resources/Materials/Mat.mat"));
    // In file order: header, effect type, four parameters, two flag words, four colours, six
    // single bytes from specular power to surface, the fifth parameter, addressing and filtering,
    // and the Fresnel colour. That is 65 bytes. A new field has to be added to this sum.
    EXPECT_EQ(bytes.size(), 8u + 1 + 16 + 8 + 16 + 6 + 4 + 2 + 4);
    // Has the same default name, so it reads the file that the first material just saved. Saving
    // it again must give identical bytes, which covers the fields that are not compared one by
    // one.
    GFXMaterial* loaded = NewMaterial();
    ASSERT_TRUE(loaded->Load());
    EXPECT_EQ(loaded->GetMaterialFlags(), 0x20u);
    EXPECT_EQ(loaded->GetTextureEffectParameter(4), 1.0f);
    ASSERT_TRUE(loaded->Save());
    EXPECT_EQ(ReadWholeFile(oFolder.Join("Resources/Materials/Mat.mat")), bytes);
}

TEST_F(Materials, SwitchSettersChangeTheirBitsAlone)
{
    GFXMaterial* material = NewMaterial();
    const struct
    {
        void (GFXMaterial::*fSet)(bool);
        uint32_t iBit;
    } rows[] = {
        {&GFXMaterial::SetUseDepthWrite, 0x20},          {&GFXMaterial::SetNormalMapUseBaseMapUVs, 0x800000},
        {&GFXMaterial::SetSpecularMapUseBaseMapUVs, 0x1000000}, {&GFXMaterial::SetUseAdditiveBlending, 0x40},
        {&GFXMaterial::SetDoubleSided, 0x80},            {&GFXMaterial::SetUseFog, 0x400},
        {&GFXMaterial::SetPreLightingReceiver, 0x800},   {&GFXMaterial::SetDynLightingReceiver, 0x1000},
        {&GFXMaterial::SetDynLightingShadowCaster, 0x2000}, {&GFXMaterial::SetDynLightingShadowReceiver, 0x4000},
        {&GFXMaterial::SetPreLightingShadowCaster, 0x8000}, {&GFXMaterial::SetUsePerPixelDynLighting, 0x80000},
        {&GFXMaterial::SetUseSharpDynLighting, 0x10},    {&GFXMaterial::SetUseOutline, 0x400000},
    };
    // Each switch is turned on, off and on again, and is left on. Later rows thus start with the
    // earlier bits set, and a setter that clears a neighbour's bit is noticed as well as one that
    // sets it.
    for (const auto& row : rows)
    {
        // Taken anew for each row, because the rows before it have left their bits on. For depth
        // write the bit is already set here, so only the switch to false changes anything.
        const uint32_t before = material->GetMaterialFlags();
        (material->*row.fSet)(true);
        EXPECT_EQ(material->GetMaterialFlags(), before | row.iBit) << std::hex << row.iBit;
        (material->*row.fSet)(false);
        EXPECT_EQ(material->GetMaterialFlags(), before & ~row.iBit) << std::hex << row.iBit;
        (material->*row.fSet)(true);
    }
    material->SetUseZShellForTransparency(false);
    EXPECT_EQ(material->GetFlags2(), 0u);
    // Bits 30 and 31 depend on each other: the inverse mode (0x80000000) is only valid together
    // with Fresnel opacity (0x40000000). Turning the inverse on sets both, turning it off leaves
    // bit 30, and turning Fresnel opacity off clears both.
    material->SetUseFresnelInvOpacity(true);
    EXPECT_EQ(material->GetMaterialFlags() & 0xC0000000u, 0xC0000000u);
    material->SetUseFresnelInvOpacity(false);
    EXPECT_EQ(material->GetMaterialFlags() & 0xC0000000u, 0x40000000u);
    material->SetUseFresnelInvOpacity(true);
    material->SetUseFresnelOpacity(false);
    EXPECT_EQ(material->GetMaterialFlags() & 0xC0000000u, 0u);
    material->SetBaseMapAlphaMode(GFXMaterial::kAlphaModeIgnore);
    EXPECT_EQ(material->GetBaseMapAlphaMode(), 3);
    material->SetPreLightingType(GFXMaterial::kPreLightingLightMap);
    EXPECT_NE(material->GetMaterialFlags() & 0x10000u, 0u);
    // A value that is not the light map type clears the bit, even one such as 7 that names no
    // type.
    material->SetPreLightingType(7);
    EXPECT_EQ(material->GetMaterialFlags() & 0x10000u, 0u);
    material->SetTextureEffectParameter(4, 0.5f);
    // Valid indices are 0 to 4. Writing to index 5 must not disturb its neighbour, and reading
    // index 5 gives 0 rather than the 0.25 just passed in.
    material->SetTextureEffectParameter(5, 0.25f);
    EXPECT_EQ(material->GetTextureEffectParameter(4), 0.5f);
    EXPECT_EQ(material->GetTextureEffectParameter(5), 0.0f);
}

// ---------------------------------------------------------------------------------
// Map slots

TEST_F(Materials, MapSettersKeepOneKindAndOneReferencePerSlot)
{
    GFXMaterial* material = NewMaterial();
    GFXTexture* texture = NewTexture();
    auto* clip = Register<GFXTextureClip>(Resource::kTypeTextureClip, "Clip");
    auto* render = Register<GFXRenderMap>(Resource::kTypeRenderMap, "Render");
    auto* pixels = Register<GFXPixelMap>(Resource::kTypePixelMap, "Pixels");
    auto* movie = Register<MOVMovie>(Resource::kTypeMovie, "Movie");
    ASSERT_TRUE(texture && clip && render && pixels && movie);
    using M = GFXMaterial;
    const struct
    {
        const char* sName;
        // The setters take different map classes, so lambdas bring them to one signature and a
        // single loop can drive all the rows.
        std::function<void(M*)> fSet;
        M::MapSlot eSlot;
        Resource* pMap;
        uint32_t iFlags;
        uint32_t iFlags2;
    } rows[] = {
        {"base texture", [&](M* m) { m->SetBaseMap(texture); }, M::kMapBase, texture, 0x1, 0},
        {"base clip", [&](M* m) { m->SetBaseMapClip(clip); }, M::kMapBase, clip, 0x20000, 0},
        {"base render map", [&](M* m) { m->SetBaseRenderMap(render); }, M::kMapBase, render, 0x2000000, 0},
        {"base movie", [&](M* m) { m->SetBaseMapMovie(movie); }, M::kMapBase, movie, 0x8000000, 0},
        {"base pixel map", [&](M* m) { m->SetBasePixelMap(pixels); }, M::kMapBase, pixels, 0, 0x2},
        {"effect texture", [&](M* m) { m->SetEffectMap(texture); }, M::kMapEffect, texture, 0x2, 0},
        {"effect clip", [&](M* m) { m->SetEffectMapClip(clip); }, M::kMapEffect, clip, 0x40000, 0},
        {"effect render map", [&](M* m) { m->SetEffectRenderMap(render); }, M::kMapEffect, render, 0x4000000, 0},
        {"effect movie", [&](M* m) { m->SetEffectMapMovie(movie); }, M::kMapEffect, movie, 0, 0x4},
        {"effect pixel map", [&](M* m) { m->SetEffectPixelMap(pixels); }, M::kMapEffect, pixels, 0, 0x8},
        {"normal texture", [&](M* m) { m->SetNormalMap(texture); }, M::kMapNormal, texture, 0x4, 0},
        {"normal clip", [&](M* m) { m->SetNormalMapClip(clip); }, M::kMapNormal, clip, 0x100000, 0},
        {"specular texture", [&](M* m) { m->SetSpecularMap(texture); }, M::kMapSpecular, texture, 0x8, 0},
        {"specular clip", [&](M* m) { m->SetSpecularMapClip(clip); }, M::kMapSpecular, clip, 0x200000, 0},
    };
    // The union of iFlags over the table: 0xF for the textures, 0x360000 for the clips and
    // 0x0E000000 for render maps and the base movie. A new kind needs its bit here too, or the
    // check after emptying the slots will not look at it.
    constexpr uint32_t kKindBits = 0x0E36000F;
    // The union of iFlags2. Bit 0 is left out because it is the Z shell switch, which stays on
    // when the slots are emptied.
    constexpr uint32_t kKindBits2 = 0xE;
    for (const auto& row : rows)
    {
        // Measured per row, since another slot may already hold the same map. When the specular
        // clip is set, the normal slot still holds that clip, so the count goes from 2 to 3.
        const uint32_t references = row.pMap->GetRefCount();
        row.fSet(material);
        EXPECT_EQ(material->GetMap(row.eSlot), row.pMap) << row.sName;
        EXPECT_EQ(row.pMap->GetRefCount(), references + 1) << row.sName;
        // The slot's kind bits are the new kind alone; the other slots' are untouched.
        uint32_t slotBits = 0, slotBits2 = 0;
        // Collects every kind bit that belongs to this slot. For the base slot that gives
        // 0x0A020001 in the first word and 0x2 in the second, and after the setter only the row's
        // own bit may be left of them.
        for (const auto& other : rows)
            if (other.eSlot == row.eSlot)
                slotBits |= other.iFlags, slotBits2 |= other.iFlags2;
        EXPECT_EQ(material->GetMaterialFlags() & slotBits, row.iFlags) << row.sName;
        EXPECT_EQ(material->GetFlags2() & slotBits2, row.iFlags2) << row.sName;
        // The same map again adds no reference.
        row.fSet(material);
        EXPECT_EQ(row.pMap->GetRefCount(), references + 1) << row.sName;
    }
    // The last map of each slot is held once; emptying the slots releases them.
    material->SetBasePixelMap(nullptr);
    // The effect slot holds a pixel map at this point, yet the texture setter empties it. A null
    // map clears the slot whatever kind it held, and the specular clip is likewise removed through
    // SetSpecularMap below.
    material->SetEffectMap(nullptr);
    material->SetNormalMapClip(nullptr);
    material->SetSpecularMap(nullptr);
    EXPECT_EQ(material->GetMaterialFlags() & kKindBits, 0u);
    EXPECT_EQ(material->GetFlags2() & kKindBits2, 0u);
    // The one reference left is the one that Register returned, so no earlier replacement in a
    // slot leaked or released too much.
    EXPECT_EQ(pixels->GetRefCount(), 1u);
    EXPECT_EQ(clip->GetRefCount(), 1u);
    EXPECT_EQ(texture->GetRefCount(), 1u);
    EXPECT_EQ(material->GetMap(GFXMaterial::kMapBase), nullptr);
    // A kind the slot cannot hold is refused.
    EXPECT_FALSE(material->SetMap(GFXMaterial::kMapNormal, movie, GFXMaterial::kMapTypeMovie));
    EXPECT_EQ(material->GetMap(GFXMaterial::kMapNormal), nullptr);
    // Setting flags keeps the kinds that the maps decide.
    material->SetBaseMapClip(clip);
    // The default depth write bit 0x20 goes with this call, while the clip's kind bit 0x20000
    // survives because the base slot still holds the clip.
    material->SetMaterialFlags(0);
    EXPECT_EQ(material->GetMaterialFlags(), 0x20000u);
}

TEST_F(Materials, GettersGiveTheTextureToBindAtATime)
{
    GFXMaterial* material = NewMaterial();
    auto* clip = Register<GFXTextureClip>(Resource::kTypeTextureClip, "Clip");
    GFXTexture* frames[4] = {NewTexture(), NewTexture(), NewTexture(), NewTexture()};
    for (GFXTexture* frame : frames)
        ASSERT_TRUE(clip->AddTexture(frame));
    material->SetBaseMapClip(clip);
    EXPECT_EQ(material->GetBaseMap(2.25f), frames[1]);
    EXPECT_EQ(material->GetEffectMap(2.25f), nullptr);
    material->SetNormalMapClip(clip);
    // The normal map getter takes no time, so a clip in that slot gives its first texture.
    EXPECT_EQ(material->GetNormalMap(), frames[0]) << "normal maps do not animate";
    material->SetSpecularMap(frames[3]);
    EXPECT_EQ(material->GetSpecularMap(), frames[3]);
    auto* empty = Register<GFXTextureClip>(Resource::kTypeTextureClip, "Empty");
    material->SetEffectMapClip(empty);
    // A clip without textures yields null instead of an index into an empty list, so callers have
    // to cope with a filled slot that has nothing to bind.
    EXPECT_EQ(material->GetEffectMap(0.5f), nullptr);
    auto* pixels = Register<GFXPixelMap>(Resource::kTypePixelMap, "Pixels");
    // Gives the pixel map a size before its texture is compared. Setting it below also replaces
    // the empty clip in the effect slot.
    ASSERT_TRUE(pixels->Resize(4, 4));
    material->SetEffectPixelMap(pixels);
    EXPECT_EQ(material->GetEffectMap(0.0f), pixels->GetTexture());
    auto* movie = Register<MOVMovie>(Resource::kTypeMovie, "Movie");
    material->SetBaseMapMovie(movie);
    EXPECT_EQ(material->GetBaseMap(1.0f), movie->GetTexture());
}

TEST_F(Materials, ModifiersExistExactlyWithTheirBits)
{
    GFXMaterial* material = NewMaterial();
    ASSERT_TRUE(material->CreateBaseMapModifier());
    GFXMaterial::TextureMappingModifier* modifier = material->GetBaseMapModifier();
    ASSERT_NE(modifier, nullptr);
    EXPECT_EQ(modifier->iType, 0);
    EXPECT_EQ(modifier->iFlags, 0);
    // Scales start at 1 and offsets at 0, so a new modifier leaves the texture coordinates as they
    // are.
    EXPECT_EQ(modifier->oUScale.base, 1.0f);
    EXPECT_EQ(modifier->oVScale.base, 1.0f);
    EXPECT_EQ(modifier->oUOffset.base, 0.0f);
    EXPECT_EQ(modifier->oExtra.base, 0.0f);
    // A marker value. Were the second create call to build a new modifier, the type would be back
    // at 0.
    modifier->iType = 3;
    ASSERT_TRUE(material->CreateBaseMapModifier());
    EXPECT_EQ(material->GetBaseMapModifier()->iType, 3) << "an existing modifier stays";
    // 0x100 stands for the base map modifier and 0x200 for the effect map modifier. Each has to
    // follow its own object, because the file reader uses these bits to decide which records to
    // expect.
    EXPECT_EQ(material->GetMaterialFlags() & 0x300u, 0x100u);
    ASSERT_TRUE(material->CreateEffectMapModifier());
    EXPECT_EQ(material->GetMaterialFlags() & 0x300u, 0x300u);
    material->DestroyBaseMapModifier();
    EXPECT_EQ(material->GetBaseMapModifier(), nullptr);
    EXPECT_EQ(material->GetMaterialFlags() & 0x300u, 0x200u);
}

TEST_F(Materials, ReferencesAreListedOnceWithWhatClipsReferTo)
{
    GFXMaterial* material = NewMaterial();
    auto* base = Register<GFXTexture>(Resource::kTypeTexture, "Base");
    auto* frame = Register<GFXTexture>(Resource::kTypeTexture, "Frame");
    auto* clip = Register<GFXTextureClip>(Resource::kTypeTextureClip, "Clip");
    auto* pixels = Register<GFXPixelMap>(Resource::kTypePixelMap, "Pixels");
    auto* movie = Register<MOVMovie>(Resource::kTypeMovie, "Movie");
    ASSERT_TRUE(clip->AddTexture(frame));
    material->SetBaseMap(base);
    material->SetEffectMapClip(clip);
    material->SetNormalMap(frame);
    Array<ResourceRef> references;
    EXPECT_TRUE(material->SearchReferencedResources(Resource::kTypeTextureClip, references, false, false));
    // The return value tells whether the search added something. The clip is already in the list,
    // so the second call returns false and the count stays at 1.
    EXPECT_FALSE(material->SearchReferencedResources(Resource::kTypeTextureClip, references, false, false));
    ASSERT_EQ(references.GetCount(), 1u);
    EXPECT_EQ(references[0], ResourceRef(Resource::kTypeTextureClip, String("Clip")));

    Array<ResourceRef> all;
    // Replaces the base texture, so Base must be missing from the list below. The clip is now in
    // two slots, and Frame is reached both through the clip and through the normal slot, yet each
    // may appear only once.
    material->SetBasePixelMap(pixels);
    material->SetSpecularMapClip(clip);
    EXPECT_TRUE(material->SearchReferencedResources(Resource::kTypeAll, all, false, false));
    std::vector<std::string> listed;
    for (const ResourceRef& reference : all)
        listed.push_back(std::to_string(reference.eType) + " " + reference.sName.GetBuffer());
    // Sorted so that the test does not depend on the order in which the slots are visited. The
    // order is that of text: "1 Frame" comes before "17 Clip" because a space sorts before a
    // digit.
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"1 Frame", "17 Clip", "24 Pixels"}));

    Array<ResourceRef> textures;
    material->SetEffectMapMovie(movie);
    EXPECT_TRUE(material->SearchReferencedResources(Resource::kTypeMovie, textures, false, false));
    ASSERT_EQ(textures.GetCount(), 1u);
    EXPECT_EQ(textures[0], ResourceRef(Resource::kTypeMovie, String("Movie")));
    // Only modified maps when asked.
    Array<ResourceRef> modified;
    EXPECT_FALSE(material->SearchReferencedResources(Resource::kTypeAll, modified, true, false));
}

// ---------------------------------------------------------------------------------
// The file

TEST_F(Materials, EveryVersionLoadsThroughItsGates)
{
    const struct
    {
        uint8_t iVersion;
        // Version 5 does not store this value and loads as type 1. Type 1 stored in version 7
        // loads as type 2, while type 2 in version 10 stays as it is.
        uint8_t iStoredType;
        uint32_t iFlags;
        // Converted to a byte by scaling with 255 and dropping the fraction: 0.5 gives 127, 0.25
        // gives 63 and 1.0 gives 255. The negative power in the version 11 row ends up as 0.
        float fPower, fOpacity; // fractions, before version 12
        // What loads.
        uint8_t iType;
        // 0.3 is stored from version 14 on, but in version 18 a material of type 2 still gets 1.0
        // while type 5 keeps 0.3. From version 19 on type 2 keeps the stored value as well.
        float fParameter0;
        uint8_t iPower, iOpacity;
        // Up to version 11 the depth write bit 0x20 is added to what the file says, so 0x10 loads
        // as 0x30. The version 12 row stores 0 and must stay 0.
        uint32_t iLoadedFlags;
        uint32_t iFlags2;
        // A field that its version does not have keeps the default of a new material: order 127
        // before version 11 and 0 for the other three.
        uint8_t iOrder, iDepthOffset, iThreshold, iSurface;
        float fParameter4;
        uint32_t iFresnel;
    } rows[] = {
        // The legacy word makes type 1; depth writes forced up to version 11.
        {5, 0, 0x10, 0.5f, 1.0f, 1, 1.0f, 127, 255, 0x30, 1, 127, 0, 0, 0, 1.0f, 0},
        {7, 1, 0x10, 0.5f, 1.0f, 2, 1.0f, 127, 255, 0x30, 1, 127, 0, 0, 0, 1.0f, 0},
        {10, 2, 0, 0.5f, 1.0f, 2, 1.0f, 127, 255, 0x20, 1, 127, 0, 0, 0, 1.0f, 0},
        {11, 2, 0, -0.5f, 0.25f, 2, 1.0f, 0, 63, 0x20, 1, 9, 0, 0, 0, 1.0f, 0},
        {12, 2, 0, 0, 0, 2, 1.0f, 40, 200, 0, 1, 9, 3, 0, 0, 1.0f, 0},
        {18, 2, 0, 0, 0, 2, 1.0f, 40, 200, 0, 1, 9, 3, 17, 5, 0.75f, 0x11223344},
        {18, 5, 0, 0, 0, 5, 0.3f, 40, 200, 0, 1, 9, 3, 17, 5, 0.75f, 0x11223344},
        {19, 2, 0, 0, 0, 2, 0.3f, 40, 200, 0, 1, 9, 3, 17, 5, 0.75f, 0x11223344},
        {20, 2, 0, 0, 0, 2, 0.3f, 40, 200, 0, 0x30, 9, 3, 17, 5, 0.75f, 0x11223344},
    };
    for (const auto& row : rows)
    {
        MaterialFields fields;
        fields.iEffectType = row.iStoredType;
        fields.iFlags = row.iFlags;
        // Bits of the second word that name no kind: read from version 20 on.
        fields.iFlags2 = 0x30;
        fields.fPowerFraction = row.fPower;
        fields.fOpacityFraction = row.fOpacity;
        const std::string what = "version " + std::to_string(row.iVersion) + " type " +
                                 std::to_string(row.iStoredType);
        GFXMaterial* material = LoadMaterial(MaterialFile(row.iVersion, fields));
        EXPECT_EQ(material->GetTextureEffectType(), row.iType) << what;
        EXPECT_EQ(material->GetTextureEffectParameter(0), row.fParameter0) << what;
        EXPECT_EQ(material->GetSpecularPower(), row.iPower) << what;
        EXPECT_EQ(material->GetOpacity(), row.iOpacity) << what;
        EXPECT_EQ(material->GetMaterialFlags(), row.iLoadedFlags) << what;
        EXPECT_EQ(material->GetFlags2(), row.iFlags2) << what;
        EXPECT_EQ(material->GetRenderOrderKey(), row.iOrder) << what;
        EXPECT_EQ(material->GetDepthOffset(), row.iDepthOffset) << what;
        EXPECT_EQ(material->GetOpacityThreshold(), row.iThreshold) << what;
        EXPECT_EQ(material->GetSurfaceID(), row.iSurface) << what;
        EXPECT_EQ(material->GetTextureEffectParameter(4), row.fParameter4) << what;
        EXPECT_EQ(material->GetFresnelColor().GetRGBA(), row.iFresnel) << what;
        EXPECT_EQ(material->GetEmissive().GetRGBA(), 0x01020304u) << what;
        EXPECT_EQ(material->GetSpecular().GetRGBA(), 0x0D0E0F10u) << what;
        EXPECT_EQ(material->GetTextureAddressingMode(), 2) << what;
        EXPECT_EQ(material->GetTextureFilteringMode(), 4) << what;
        // Filling in the fields during a load must not count as an edit.
        EXPECT_EQ(material->GetFlags() & Resource::kFlagModified, 0u) << what;
        // The other leading parameters have no exception by type, unlike parameter 0, so the
        // version alone decides here.
        EXPECT_EQ(material->GetTextureEffectParameter(1), row.iVersion >= 14 ? 0.5f : 1.0f) << what;
    }
}

TEST_F(Materials, Version20FilesOfEveryKindRoundTripByteForByte)
{
    // Every name used in the table is registered in advance, so a warning during a load means that
    // a name was read wrongly or looked up under the wrong type.
    Register<GFXTexture>(Resource::kTypeTexture, "Brick");
    Register<GFXTexture>(Resource::kTypeTexture, "Bumps");
    Register<GFXTextureClip>(Resource::kTypeTextureClip, "Water");
    Register<GFXRenderMap>(Resource::kTypeRenderMap, "Mirror");
    Register<GFXPixelMap>(Resource::kTypePixelMap, "Canvas");
    Register<MOVMovie>(Resource::kTypeMovie, "Intro");
    const struct
    {
        uint32_t iFlags;
        uint32_t iFlags2;
        std::vector<std::string> aNames;
        bool bBaseModifier, bEffectModifier;
    } rows[] = {
        {0x1 | 0x2 | 0x4 | 0x8, 0, {"Brick", "Bumps", "Brick", "Bumps"}, false, false},
        {0x20000 | 0x40000 | 0x100000 | 0x200000, 1, {"Water", "Water", "Water", "Water"}, true, false},
        {0x2000000 | 0x4000000, 0, {"Mirror", "Mirror"}, false, true},
        {0x8000000, 0x4 | 0x1, {"Intro", "Intro"}, true, true},
        {0, 0x2 | 0x8, {"Canvas", "Canvas"}, true, true},
        {0x1, 0x8, {"Brick", "Canvas"}, false, false},
    };
    // Normal and specular maps are resolved on a device with fragment programs.
    const bool programs = Caps().bARBFragmentProgram;
    Caps().bARBFragmentProgram = true;
    for (size_t i = 0; i < std::size(rows); ++i)
    {
        const auto& row = rows[i];
        MaterialFields fields;
        // The depth write and dynamic lighting bits are mixed in to show that bits which are
        // neither kinds nor modifiers pass through untouched. The second row comes to 0x361120.
        fields.iFlags = row.iFlags | 0x20 | 0x1000 | (row.bBaseModifier ? 0x100 : 0) | (row.bEffectModifier ? 0x200 : 0);
        fields.iFlags2 = row.iFlags2;
        fields.aNames = row.aNames;
        // The base record has to come before the effect record. They differ in type, mask and
        // seed, so exchanging the two would change the saved bytes.
        if (row.bBaseModifier)
            fields.sModifiers += ModifierRecord(2, 0x5, 1.0f);
        if (row.bEffectModifier)
            fields.sModifiers += ModifierRecord(7, 0xF, 10.0f);
        const std::string bytes = MaterialFile(20, fields);
        LogCapture log;
        GFXMaterial* material = LoadMaterial(bytes);
        for (const auto& warning : log.Warnings())
            ADD_FAILURE() << "row " << i << ": " << warning.sText;
        EXPECT_EQ(material->GetMaterialFlags(), fields.iFlags) << i;
        EXPECT_EQ(material->GetBaseMapModifier() != nullptr, row.bBaseModifier) << i;
        // Save now writes Copy.mat, so the result cannot be mistaken for the input file Mat.mat.
        material->SetName(String("Copy"));
        ASSERT_TRUE(material->Save());
        EXPECT_EQ(ReadWholeFile(oFolder.Join("Resources/Materials/Copy.mat")), bytes) << "row " << i;
    }
    Caps().bARBFragmentProgram = programs;
}

TEST_F(Materials, MapNamesAreLookedUpUnderThePackNameAndMissingOnesWarned)
{
    Register<GFXTexture>(Resource::kTypeTexture, "Game/Brick");
    MaterialFields fields;
    fields.iFlags = 0x1 | 0x40000;
    fields.aNames = {"Brick", "Ripples"};
    oKernel.PushPackName(String("Game/"));
    LogCapture log;
    GFXMaterial* material = LoadMaterial(MaterialFile(20, fields));
    // The prefix matters only while the names are resolved inside Load, so it can be removed
    // before the checks.
    oKernel.PopPackName();
    ASSERT_NE(material->GetMap(GFXMaterial::kMapBase), nullptr);
    EXPECT_EQ(material->GetMap(GFXMaterial::kMapBase)->GetName().GetBuffer(), std::string("Game/Brick"));
    EXPECT_EQ(material->GetMap(GFXMaterial::kMapEffect), nullptr);
    EXPECT_EQ(material->GetMaterialFlags() & 0x40002u, 0u) << "the missing map's kind is cleared";
    bool warned = false;
    // The warning quotes the name as the file has it, without the pack prefix that was used for
    // the lookup.
    for (const auto& warning : log.Warnings())
        warned = warned || (warning.sText == "Could not load texture clip : 'Ripples'" && warning.iCategory == 3);
    EXPECT_TRUE(warned);

    // The five warnings, one per kind.
    const struct
    {
        uint32_t iFlags, iFlags2;
        const char* sWarning;
    } rows[] = {
        {0x1, 0, "Could not load texture : 'Gone'"},
        {0x20000, 0, "Could not load texture clip : 'Gone'"},
        {0x2000000, 0, "Could not load render map : 'Gone'"},
        {0, 0x2, "Could not load pixel map : 'Gone'"},
        {0x8000000, 0, "Could not load movie : 'Gone'"},
    };
    for (const auto& row : rows)
    {
        MaterialFields missing;
        missing.iFlags = row.iFlags;
        missing.iFlags2 = row.iFlags2;
        missing.aNames = {"Gone"};
        LogCapture each;
        // LoadMaterial expects success here: a missing map costs a warning and leaves the slot
        // empty, but it does not make the load fail.
        GFXMaterial* loaded = LoadMaterial(MaterialFile(20, missing));
        EXPECT_EQ(loaded->GetMap(GFXMaterial::kMapBase), nullptr);
        bool found = false;
        for (const auto& warning : each.Warnings())
            found = found || warning.sText == row.sWarning;
        EXPECT_TRUE(found) << row.sWarning;
    }
}

TEST_F(Materials, NormalAndSpecularMapsNeedFragmentProgramsInThePlayer)
{
    Register<GFXTexture>(Resource::kTypeTexture, "Bumps");
    MaterialFields fields;
    fields.iFlags = 0x4 | 0x8;
    fields.aNames = {"Bumps", "Missing"};
    const bool programs = Caps().bARBFragmentProgram;
    Caps().bARBFragmentProgram = false;
    LogCapture log;
    GFXMaterial* material = LoadMaterial(MaterialFile(20, fields));
    Caps().bARBFragmentProgram = programs;
    EXPECT_EQ(material->GetMap(GFXMaterial::kMapNormal), nullptr);
    EXPECT_EQ(material->GetMap(GFXMaterial::kMapSpecular), nullptr);
    EXPECT_EQ(material->GetMaterialFlags() & 0xC, 0u);
    // Even the name that does not exist causes no warning, because without fragment programs
    // neither map is looked up.
    EXPECT_TRUE(log.Warnings().empty());

    Caps().bARBFragmentProgram = true;
    // The same bytes under another name. The capture is still the first one and was empty until
    // now, so a warning found in it below belongs to this load.
    GFXMaterial* resolved = LoadMaterial(MaterialFile(20, fields), nullptr, "Resolved");
    // Put back before the ASSERT that follows, which would otherwise leave the test with the
    // changed capability in place.
    Caps().bARBFragmentProgram = programs;
    ASSERT_NE(resolved->GetMap(GFXMaterial::kMapNormal), nullptr);
    EXPECT_EQ(resolved->GetMap(GFXMaterial::kMapNormal)->GetName().GetBuffer(), std::string("Bumps"));
    EXPECT_EQ(resolved->GetMap(GFXMaterial::kMapSpecular), nullptr);
    EXPECT_FALSE(log.Warnings().empty()) << "the missing specular map is warned about";
}

TEST_F(Materials, ReloadEmptiesTheMaterialBeforeLoading)
{
    auto* brick = Register<GFXTexture>(Resource::kTypeTexture, "Brick");
    MaterialFields fields;
    fields.iFlags = 0x1 | 0x100;
    fields.aNames = {"Brick"};
    fields.sModifiers = ModifierRecord(1, 0x3, 4.0f);
    GFXMaterial* material = LoadMaterial(MaterialFile(20, fields));
    ASSERT_NE(material->GetBaseMapModifier(), nullptr);
    EXPECT_EQ(material->GetBaseMapModifier()->oUOffset.base, 4.0f);
    EXPECT_EQ(material->GetBaseMapModifier()->oExtra.base, 8.0f);
    // Includes the reference held by the material, so exactly one has to be gone after the reload.
    const uint32_t held = brick->GetRefCount();

    // The file now names nothing: the map and the modifier go.
    WriteMaterial("Mat", MaterialFile(20, MaterialFields()));
    ASSERT_TRUE(material->Reload());
    EXPECT_EQ(material->GetMap(GFXMaterial::kMapBase), nullptr);
    EXPECT_EQ(material->GetBaseMapModifier(), nullptr);
    // Zero rather than the default 0x20: a version 20 file decides the whole flag word, and this
    // one stores 0.
    EXPECT_EQ(material->GetMaterialFlags(), 0u);
    EXPECT_EQ(brick->GetRefCount(), held - 1) << "the material's reference went";
}

TEST_F(Materials, BrokenFilesAreRefused)
{
    MaterialFields fields;
    fields.iFlags = 0x1 | 0x100;
    fields.aNames = {"Brick"};
    // In these bytes the first flag word starts at 25, the second at 29 and the name at 61. A cut
    // at 30 leaves one byte of the second flag word, and a cut at 67 ends six bytes into the name
    // field. Any change to the layout in MaterialFile moves these positions.
    std::string bytes = MaterialFile(20, fields);
    const struct
    {
        const char* sName;
        // The replaced header is built with an explicit length of 8 because it contains zero
        // bytes, at which a plain literal would end. It keeps the tag length 3 and version 20
        // (0x14), so the tag alone is different.
        std::string sBytes;
    } rows[] = {
        {"foreign tag", std::string("\x03\0\0\0Abc\x14", 8) + bytes.substr(8)},
        {"cut in the flags", bytes.substr(0, 30)},
        {"cut in a name", bytes.substr(0, 67)},
        {"a name longer than the file", bytes.substr(0, 61) + std::string("\xFF\xFF\xFF\x7F", 4)},
        {"cut in the modifier", bytes.substr(0, bytes.size() - 30)},
    };
    for (const auto& row : rows)
    {
        LogCapture log;
        bool loaded = true;
        GFXMaterial* material = LoadMaterial(row.sBytes, &loaded);
        EXPECT_FALSE(loaded) << row.sName;
        EXPECT_FALSE(log.Warnings().empty()) << row.sName;
        // Whatever was read, kinds and modifiers agree with what the material holds.
        EXPECT_EQ(material->GetMap(GFXMaterial::kMapBase) != nullptr, (material->GetMaterialFlags() & 0x1) != 0)
            << row.sName;
        // A load can stop after the flag word but before the modifier. The bit must not stay set
        // then, as code that trusts it would use a modifier that is null.
        EXPECT_EQ(material->GetBaseMapModifier() != nullptr, (material->GetMaterialFlags() & 0x100) != 0)
            << row.sName;
    }
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
