/*
 * Holds the editable definition of an emitter and moves it to and from its file. Setters convert,
 * clamp or store values straight into the definition and return the object so that calls can be
 * chained. Load and Save walk the same fields in the same order, with version tests in Load for
 * the fields that older files lack. The texture is kept apart from the plain values, as a counted
 * reference that is written by name.
 */
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/ReferenceSwap.h"
#include "EngineCore/LowLevel/Graphics/GFXResourceFile.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

namespace Quarrion::EngineCore
{

GFXParticleSystem::GFXParticleSystem()
    : Resource(kTypeParticleSystem)
{
    // This is a flag of the resource itself, kept apart from the emitter options in
    // oDefinition.iFlags.
    AddFlags(kFlagSaveable);
}

GFXParticleSystem::~GFXParticleSystem()
{
    SetParticleTexture(nullptr);
}

bool GFXParticleSystem::Create(Resource*& resource)
{
    resource = new (kMemoryCategoryDefault, __FILE__, __LINE__) GFXParticleSystem();
    if (!resource)
        Log::Error(kLogCategoryNone, "Not enougth memory to allocate particle system");
    return resource != nullptr;
}

GFXParticleSystem* GFXParticleSystem::SetFlag(uint32_t flag, bool on)
{
    oDefinition.iFlags = on ? (oDefinition.iFlags | flag) : (oDefinition.iFlags & ~flag);
    return this;
}

// Truncation makes 0.5 store 127 (from 127.5), which reads back as about 0.498.
GFXParticleSystem* GFXParticleSystem::SetFraction(unsigned char& field, float x)
{
    // NaN compares false both ways and stores 0, as a value not above 0 does.
    if (x >= 1.0f)
        field = 255;
    else if (x > 0.0f)
        field = static_cast<unsigned char>(x * 255.0f);
    else
        field = 0;
    return this;
}

GFXParticleSystem* GFXParticleSystem::SetSignedFraction(signed char& field, float x)
{
    // The range is kept symmetric, so -128 is not stored; -0.5 gives -63.5 and stores -63. The
    // test x == x fails only for NaN, which ends up as 0.
    if (x <= -1.0f)
        field = -127;
    else if (x >= 1.0f)
        field = 127;
    else if (x == x)
        field = static_cast<signed char>(x * 127.0f);
    else
        field = 0;
    return this;
}

GFXParticleSystem* GFXParticleSystem::SetSize(unsigned index, float size)
{
    // The index is not checked here: the public setters pass the constants 0 to 3.
    oDefinition.aSizes[index] = size;
    return this;
}

GFXParticleSystem* GFXParticleSystem::SetColor(unsigned index, GFXColor color)
{
    oDefinition.aColors[index] = color;
    return this;
}

GFXParticleSystem* GFXParticleSystem::SetPriority(unsigned char priority)
{
    oDefinition.iPriority = priority;
    return this;
}

GFXParticleSystem* GFXParticleSystem::SetEmitterType(EmitterType type)
{
    oDefinition.iEmitterType = type;
    return this;
}

GFXParticleSystem* GFXParticleSystem::SetEmitterParam(unsigned char index, float value)
{
    if (index < 3)
        oDefinition.aEmitterParams[index] = value;
    return this;
}

GFXParticleSystem* GFXParticleSystem::SetParticleMaxCount(unsigned short count)
{
    oDefinition.iMaxCount = count;
    return this;
}

GFXParticleSystem* GFXParticleSystem::SetParticleScale(float scale)
{
    // NaN fails the first comparison and gives 1; 40 gives 32.
    oDefinition.fScale = scale > 1.0f ? (scale < 32.0f ? scale : 32.0f) : 1.0f;
    return this;
}

void GFXParticleSystem::SetParticleTexture(GFXTexture* texture)
{
    SwapReference(pTexture, texture);
}

bool GFXParticleSystem::SearchReferencedResources(Type type, Array<ResourceRef>& references, bool onlyModified,
                                                  bool) const
{
    if ((type != kTypeTexture && type != kTypeAll) || !pTexture)
        return false;
    return pTexture->AppendReference(references, onlyModified);
}

void GFXParticleSystem::SetOldEmitterParamDefaults(Definition& definition)
{
    // A type without a case, such as the point emitter, keeps the parameters the definition
    // already had.
    switch (definition.iEmitterType)
    {
    case kEmitterTypeCone:
        // In radians, a cone half-angle of 22.5 degrees.
        definition.aEmitterParams[0] = 0.3926991f;
        break;
    case kEmitterTypeDisc:
        // A tilt of minus a quarter turn has sine -1 and cosine 0, so particles set off from the
        // rim toward the centre.
        definition.aEmitterParams[0] = -1.5707964f;
        definition.aEmitterParams[1] = 50.0f;
        break;
    case kEmitterTypeCircle:
        definition.aEmitterParams[0] = -1.5707964f;
        definition.aEmitterParams[1] = 7.0f;
        break;
    case kEmitterTypeSphere:
        // A factor of -1 turns the position into a direction back toward the origin.
        definition.aEmitterParams[0] = -1.0f;
        definition.aEmitterParams[1] = 10.0f;
        break;
    default:
        break;
    }
}

bool GFXParticleSystem::Load()
{
    File file;
    unsigned char version = 0;
    if (!OpenForLoadAndCheckHeader(file, version, kFileVersion))
        return false;
    // Read into a copy: a file that ends early changes nothing.
    Definition read = oDefinition;
    // The order and types of these reads must match the writes in Save.
    file >> read.iFlags >> read.iEmitterType;
    if (version > 2)
        file >> read.aEmitterParams[0] >> read.aEmitterParams[1] >> read.aEmitterParams[2];
    else
        SetOldEmitterParamDefaults(read);
    file >> read.iMaxCount >> read.iInitiallyAlive >> read.iGenerationRate >> read.iInitialSpeed >>
        read.iInitialSpeedRandom >> read.iLifeTime >> read.iLifeTimeRandom >> read.iGravity >> read.iGravityRandom >>
        read.iFriction >> read.iTime1 >> read.iTime2;
    for (GFXColor& color : read.aColors)
        file >> color;
    for (float& size : read.aSizes)
        file >> size;
    String textureName;
    file.GetSecureString(textureName, file.GetBytesLeftInSection());
    // Later fields were appended in version order, so each test reads only what the file holds. A
    // field the file lacks keeps the value the object had before the load.
    if (version > 3)
        file >> read.fScale;
    if (version > 4)
        file >> read.iReserved >> read.iRotationSpeed >> read.iRotationSpeedRandom;
    if (version > 5)
        file >> read.iPriority;
    if (version < 2)
        read.iFlags |= kFlagAutoStart;
    // The single reads are not checked; one question after the last of them covers them all.
    const bool damaged = file.IsDamaged();
    file.Close();
    if (damaged)
    {
        Log::WarningF(kLogCategoryLoadSave, "Particle system '%s' : the file ends inside its definition",
                      GetName().GetBuffer());
        return false;
    }
    // From here the load counts as a success, even if the texture cannot be found.
    oDefinition = read;
    if (!textureName.IsEmpty())
    {
        // The lookup returns a reference of its own and SetParticleTexture takes another, hence
        // the release below. A null result still passes through the setter and so drops the former
        // texture.
        Resource* texture = GFXGetPackResource(kTypeTexture, textureName);
        SetParticleTexture(static_cast<GFXTexture*>(texture));
        if (texture)
            texture->Release();
        else
            Log::Warning(kLogCategoryLoadSave, "Could not load texture");
    }
    else
        SetParticleTexture(nullptr);
    RemoveFlags(kFlagModified);
    return true;
}

bool GFXParticleSystem::Reload()
{
    // If the load then fails, the old values stay but the texture is gone.
    SetParticleTexture(nullptr);
    return Load();
}

bool GFXParticleSystem::Save()
{
    File file;
    if (!OpenForSaveAndSaveHeader(file, kFileVersion))
        return false;
    const Definition& d = oDefinition;
    // A change to this layout needs a higher kFileVersion and a matching version test in Load.
    file << d.iFlags << d.iEmitterType << d.aEmitterParams[0] << d.aEmitterParams[1] << d.aEmitterParams[2]
         << d.iMaxCount << d.iInitiallyAlive << d.iGenerationRate << d.iInitialSpeed << d.iInitialSpeedRandom
         << d.iLifeTime << d.iLifeTimeRandom << d.iGravity << d.iGravityRandom << d.iFriction << d.iTime1 << d.iTime2;
    for (const GFXColor& color : d.aColors)
        file << color;
    for (float size : d.aSizes)
        file << size;
    // Only the name of the texture is stored; Load looks the texture up again by it.
    file << GFXGetRecordName(pTexture) << d.fScale << d.iReserved << d.iRotationSpeed << d.iRotationSpeedRandom
         << d.iPriority;
    const bool written = file.Close();
    RemoveFlags(kFlagModified);
    return written;
}

} // namespace Quarrion::EngineCore
