/*
 * Keeps a trail's plain values and one counted texture reference, and moves them to and from a
 * versioned file. Setters that change something end in Modified, which marks the resource; a
 * successful Load clears that mark, as Save does once its file is open. pTexture changes only
 * through SwapReference, so the reference count follows the pointer.
 */
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrail.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/ReferenceSwap.h"
#include "EngineCore/LowLevel/Graphics/GFXResourceFile.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

namespace Quarrion::EngineCore
{

GFXPolygonTrail::GFXPolygonTrail()
    : Resource(kTypePolygonTrail)
{
    AddFlags(kFlagSaveable);
}

bool GFXPolygonTrail::Create(Resource*& resource)
{
    resource = new (kMemoryCategoryDefault, __FILE__, __LINE__) GFXPolygonTrail();
    if (!resource)
        Log::Error(kLogCategoryNone, "Not enougth memory to allocate polygon trail");
    return resource != nullptr;
}

GFXPolygonTrail::~GFXPolygonTrail()
{
    // Swapping in null gives back the reference this trail holds.
    SwapReference(pTexture, static_cast<GFXTexture*>(nullptr));
}

GFXPolygonTrail* GFXPolygonTrail::SetFlag(uint32_t flag, bool on)
{
    // The flag argument may combine several bits; the other bits keep their state.
    oDefinition.iFlags = on ? (oDefinition.iFlags | flag) : (oDefinition.iFlags & ~flag);
    return Modified();
}

GFXPolygonTrail* GFXPolygonTrail::SetSegmentMaxCount(unsigned short count)
{
    // The count is stored as given, zero included; no range is applied here.
    oDefinition.iSegmentMaxCount = count;
    return Modified();
}

GFXPolygonTrail* GFXPolygonTrail::SetSegmentStartColor(GFXColor color)
{
    oDefinition.oStartColor = color;
    return Modified();
}

GFXPolygonTrail* GFXPolygonTrail::SetSegmentMiddleColor(GFXColor color)
{
    oDefinition.oMiddleColor = color;
    return Modified();
}

GFXPolygonTrail* GFXPolygonTrail::SetSegmentEndColor(GFXColor color)
{
    oDefinition.oEndColor = color;
    return Modified();
}

GFXPolygonTrail* GFXPolygonTrail::SetSegmentEndSpacing(float spacing)
{
    oDefinition.fSegmentEndSpacing = spacing;
    return Modified();
}

GFXPolygonTrail* GFXPolygonTrail::SetSegmentGenerationStep(float seconds)
{
    oDefinition.fSegmentGenerationStep = seconds;
    return Modified();
}

GFXPolygonTrail* GFXPolygonTrail::SetSegmentLifeTime(float seconds)
{
    oDefinition.fSegmentLifeTime = seconds;
    return Modified();
}

// A time of 0.5 is stored as 127, since 127.5 is truncated; that is also the default. NaN fails
// both comparisons and stores 0.
GFXPolygonTrail* GFXPolygonTrail::SetSegmentMiddleTime(float x)
{
    // Outside [0, 1] (or NaN) the byte could not hold x * 255.
    oDefinition.iSegmentMiddleTime = x >= 1.0f ? 255 : (x > 0.0f ? static_cast<uint8_t>(x * 255.0f) : 0);
    return Modified();
}

void GFXPolygonTrail::SetTexture(GFXTexture* texture)
{
    // Setting the same texture again returns early, so the resource is not marked as modified.
    if (texture == pTexture)
        return;
    SwapReference(pTexture, texture);
    Modified();
}

bool GFXPolygonTrail::SearchReferencedResources(Type type, Array<ResourceRef>& references, bool onlyModified,
                                                bool) const
{
    // The texture is the one resource a trail refers to, so a search for another specific type
    // finds nothing.
    if ((type != kTypeTexture && type != kTypeAll) || !pTexture)
        return false;
    return pTexture->AppendReference(references, onlyModified);
}

bool GFXPolygonTrail::Load()
{
    File file;
    unsigned char version = 0;
    if (!OpenForLoadAndCheckHeader(file, version, kFileVersion))
        return false;
    // Reading goes into a copy, and oDefinition is replaced only after the damage check.
    Definition read = oDefinition;
    file >> read.iFlags >> read.iSegmentMaxCount >> read.fSegmentLifeTime >> read.iSegmentMiddleTime >>
        read.fSegmentGenerationStep >> read.oStartColor >> read.oMiddleColor >> read.oEndColor >>
        read.fSegmentEndSpacing;
    String textureName;
    file.GetSecureString(textureName, file.GetBytesLeftInSection());
    // Asked after the last read, so that it covers the texture name as well as the values.
    const bool damaged = file.IsDamaged();
    file.Close();
    if (damaged)
    {
        Log::WarningF(kLogCategoryLoadSave, "Polygon trail '%s' : the file ends inside its definition",
                      GetName().GetBuffer());
        return false;
    }
    oDefinition = read;
    // An empty name leaves pTexture as it was. Reload clears it beforehand, so there a file
    // without a texture ends with none.
    if (!textureName.IsEmpty())
    {
        Resource* texture = GFXGetPackResource(kTypeTexture, textureName);
        // SwapReference takes the trail's own reference, so the one that came with the lookup is
        // released below. A failed lookup swaps in null, and the load still succeeds.
        SwapReference(pTexture, static_cast<GFXTexture*>(texture));
        if (texture)
            texture->Release();
        else
            Log::Warning(kLogCategoryLoadSave, "Could not load texture");
    }
    RemoveFlags(kFlagModified);
    return true;
}

// The modified mark is set before loading and Load removes it only on success, so a damaged file
// leaves the trail marked, with its old values but no texture.
bool GFXPolygonTrail::Reload()
{
    SwapReference(pTexture, static_cast<GFXTexture*>(nullptr));
    AddFlags(kFlagModified);
    return Load();
}

bool GFXPolygonTrail::Save()
{
    File file;
    if (!OpenForSaveAndSaveHeader(file, kFileVersion))
        return false;
    const Definition& d = oDefinition;
    // This order is the file format: Load reads the same sequence, with the texture name last. It
    // differs from the order of the fields in Definition, so a change here must be matched in
    // Load.
    file << d.iFlags << d.iSegmentMaxCount << d.fSegmentLifeTime << d.iSegmentMiddleTime << d.fSegmentGenerationStep
         << d.oStartColor << d.oMiddleColor << d.oEndColor << d.fSegmentEndSpacing << GFXGetRecordName(pTexture);
    const bool written = file.Close();
    RemoveFlags(kFlagModified);
    return written;
}

} // namespace Quarrion::EngineCore
