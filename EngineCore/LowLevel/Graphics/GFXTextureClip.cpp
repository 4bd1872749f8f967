/*
 * Keeps a counted list of textures and picks one of them from a time, looping once per second. The
 * list is filled by AddTexture, either directly or from Load, which reads texture names and
 * resolves each through the resource pack; Save writes the same names back. Every path that drops
 * a frame also releases the reference AddTexture took for it, so list entries and references stay
 * in step.
 */
#include "EngineCore/LowLevel/Graphics/GFXTextureClip.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXResourceFile.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <cmath>

namespace Quarrion::EngineCore
{

namespace
{
constexpr unsigned char kTextureClipFileVersion = 1;
// A stored name is at least its u32 character count.
constexpr uint32_t kMinimumStoredNameSize = 4;
} // namespace

GFXTextureClip::GFXTextureClip()
    : Resource(kTypeTextureClip)
{
    AddFlags(kFlagSaveable);
}

bool GFXTextureClip::Create(Resource*& resource)
{
    resource = new (kMemoryCategoryTextures, __FILE__, __LINE__) GFXTextureClip();
    if (!resource)
        Log::Error(kLogCategoryNone, "Not enougth memory to allocate texture clip.");
    return resource != nullptr;
}

GFXTextureClip::~GFXTextureClip()
{
    RemoveAllTextures();
}

bool GFXTextureClip::AddTexture(GFXTexture* texture)
{
    if (!texture)
        return false;
    // One reference is taken per entry, so a texture added twice is held twice and needs two
    // releases.
    texture->AddRef();
    aFrames.Add(texture);
    return true;
}

void GFXTextureClip::RemoveTextureAt(uint32_t index)
{
    if (index >= aFrames.GetCount())
        return;
    aFrames[index]->Release();
    aFrames.RemoveAt(index, 1);
}

void GFXTextureClip::RemoveTexture(GFXTexture* texture)
{
    if (!texture)
        return;
    // Walks backwards because RemoveTextureAt closes the gap: going forwards over A, A, B would
    // move the second A to index 0 and step past it.
    for (uint32_t i = aFrames.GetCount(); i-- > 0;)
        if (aFrames[i] == texture)
            RemoveTextureAt(i);
}

void GFXTextureClip::RemoveAllTextures()
{
    for (uint32_t i = 0; i < aFrames.GetCount(); ++i)
        aFrames[i]->Release();
    aFrames.RemoveAll(false);
}

GFXTexture* GFXTextureClip::GetTextureAtTime(float time) const
{
    const uint32_t count = aFrames.GetCount();
    if (count == 0)
        return nullptr;
    // Subtracting the floor keeps the fraction in the cycle for negative times too. With 4 frames,
    // 2.6 gives 0.6 * 4 = 2.4, frame 2, and -0.25 gives 0.75 * 4 = 3, frame 3.
    float position = (time - std::floor(time)) * static_cast<float>(count);
    // Written as a negated test so that NaN, which a NaN or infinite time produces, also becomes 0
    // before the conversion to an integer.
    if (!(position > 0.0f))
        position = 0.0f;
    const auto index = static_cast<uint32_t>(position);
    // Rounding can bring the fraction up to the count: that is the next cycle's start.
    return aFrames[index < count ? index : 0];
}

bool GFXTextureClip::SearchReferencedResources(Type type, Array<ResourceRef>& references, bool onlyModified,
                                               bool) const
{
    if (type != kTypeTexture && type != kTypeAll)
        return false;
    bool added = false;
    for (uint32_t i = 0; i < aFrames.GetCount(); ++i)
        added = aFrames[i]->AppendReference(references, onlyModified) || added;
    return added;
}

bool GFXTextureClip::Load()
{
    File file;
    unsigned char version = 0;
    if (!OpenForLoadAndCheckHeader(file, version, kTextureClipFileVersion))
        return false;
    uint32_t count = 0;
    file >> count;
    // Bounds the loop by what the section can hold: with 100 bytes left, a count above 25 is
    // refused before any name is read.
    if (file.IsDamaged() || count > file.GetBytesLeftInSection() / kMinimumStoredNameSize)
    {
        Log::WarningF(kLogCategoryLoadSave, "Texture clip '%s' : %u frames do not fit in the file",
                      GetName().GetBuffer(), count);
        file.Close();
        return false;
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        String name;
        file.GetSecureString(name, file.GetBytesLeftInSection());
        if (file.IsDamaged())
        {
            Log::WarningF(kLogCategoryLoadSave, "Texture clip '%s' : the file ends inside frame %u",
                          GetName().GetBuffer(), i);
            // The frames read so far are kept, and the load still counts as successful.
            break;
        }
        Resource* texture = GFXGetPackResource(kTypeTexture, name);
        if (!texture)
        {
            Log::Warning(kLogCategoryLoadSave, "Could not load texture");
            // A missing texture leaves no empty slot: later frames move up, and the rest share the
            // second between them.
            continue;
        }
        AddTexture(static_cast<GFXTexture*>(texture));
        // AddTexture has taken the clip's own reference, so the one from the lookup is given back.
        texture->Release();
    }
    file.Close();
    RemoveFlags(kFlagModified);
    return true;
}

bool GFXTextureClip::Reload()
{
    // Load appends, so without this the frames would double. If Load then fails, the clip stays
    // empty.
    RemoveAllTextures();
    return Load();
}

bool GFXTextureClip::Save()
{
    File file;
    if (!OpenForSaveAndSaveHeader(file, kTextureClipFileVersion))
        return false;
    // The order must match Load: the count first, then one name per frame.
    file << aFrames.GetCount();
    for (uint32_t i = 0; i < aFrames.GetCount(); ++i)
        file << aFrames[i]->GetName();
    const bool written = file.Close();
    RemoveFlags(kFlagModified);
    return written;
}

} // namespace Quarrion::EngineCore
