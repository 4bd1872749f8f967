#pragma once

#include "EngineCore/LowLevel/Graphics/GFXColor.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class GFXTexture;

// A particle system (resource type 14, "Particles/<name>.par"): the definition of an
// emitter. It says where particles are born (the emitter shape and its parameters),
// how many live at once and how fast they come, how long they live, how they move
// (speed, gravity, friction, rotation), their colours and sizes at four key times of
// their life, their texture and the drawing and simulation options. Every running
// emitter is a GFXParticleSystemInstance that reads this definition on each update.
//
// Most values are 8-bit fractions (x / 255, or x / 127 for the signed ones); the
// setters take the fraction as a float and convert it. The setters do not mark the
// resource as modified.
class GFXParticleSystem : public Resource
{
public:
    enum Flag : uint32_t
    {
        kFlagAdditiveBlending = 0x1,
        kFlagUseObjectTransform = 0x2,
        kFlagAutoStart = 0x4,
        kFlagCollisionsWithTerrain = 0x8,
        kFlagFacingUpParticles = 0x10,
        kFlagCollisionsWithColliders = 0x20,
        kFlagDestroyParticleOnCollision = 0x40,
        kFlagGenerateIsosurface = 0x80,
        kFlagSynchronousUpdate = 0x100,
    };

    // Birth shapes; directions are in the emitter's space, whose forward axis is -Z.
    enum EmitterType : uint8_t
    {
        kEmitterTypePoint = 0,  // at the emitter, any direction of the cube [-1, 1]^3
        kEmitterTypeCone = 1,   // at the emitter, in a cone of half-angle parameter 0
        kEmitterTypeDisc = 2,   // on a disc of radius parameter 1, tilted by parameter 0
        kEmitterTypeCircle = 3, // on a circle of radius parameter 1, tilted by parameter 0
        kEmitterTypeSphere = 4, // on a sphere of radius parameter 1, parameter 0 x position
    };

    static constexpr unsigned char kFileVersion = 6;

    GFXParticleSystem();

    // The resource factory's maker of this type; false, with an error, when memory fails.
    static bool Create(Resource*& resource);

    // Appends the texture (type 1, or any type) when the list lacks it, and with
    // onlyModified only when the texture was modified; true when it appended.
    bool SearchReferencedResources(Type type, Array<ResourceRef>& references, bool onlyModified,
                                   bool flag) const override;
    uint32_t ComputeDeviceMemoryUsed() const override { return Resource::ComputeDeviceMemoryUsed(); }
    uint32_t ComputeSystemMemoryUsed() const override { return Resource::ComputeSystemMemoryUsed(); }
    // Reads versions 1 to 6; a missing texture is warned about and left out.
    bool Load() override;
    // Releases the texture, then loads.
    bool Reload() override;
    // Writes version 6.
    bool Save() override;

    GFXParticleSystem* SetParticleUseAdditiveBlending(bool on) { return SetFlag(kFlagAdditiveBlending, on); }
    GFXParticleSystem* SetSystemUseObjectTransform(bool on) { return SetFlag(kFlagUseObjectTransform, on); }
    GFXParticleSystem* SetSystemUseAutoStart(bool on) { return SetFlag(kFlagAutoStart, on); }
    GFXParticleSystem* SetSystemUseCollisionsWithTerrain(bool on) { return SetFlag(kFlagCollisionsWithTerrain, on); }
    GFXParticleSystem* SetSystemUseFacingUpParticles(bool on) { return SetFlag(kFlagFacingUpParticles, on); }
    GFXParticleSystem* SetSystemUseCollisionsWithColliders(bool on)
    {
        return SetFlag(kFlagCollisionsWithColliders, on);
    }
    GFXParticleSystem* SetSystemDestroyParticleOnCollision(bool on)
    {
        return SetFlag(kFlagDestroyParticleOnCollision, on);
    }
    GFXParticleSystem* SetSystemGenerateIsosurface(bool on) { return SetFlag(kFlagGenerateIsosurface, on); }
    GFXParticleSystem* SetSystemUseSynchronousUpdate(bool on) { return SetFlag(kFlagSynchronousUpdate, on); }

    GFXParticleSystem* SetPriority(unsigned char priority);
    GFXParticleSystem* SetEmitterType(EmitterType type);
    // Indices above 2 change nothing.
    GFXParticleSystem* SetEmitterParam(unsigned char index, float value);
    GFXParticleSystem* SetParticleMaxCount(unsigned short count);
    GFXParticleSystem* SetParticleSize0(float size) { return SetSize(0, size); }
    GFXParticleSystem* SetParticleSize1(float size) { return SetSize(1, size); }
    GFXParticleSystem* SetParticleSize2(float size) { return SetSize(2, size); }
    GFXParticleSystem* SetParticleSize3(float size) { return SetSize(3, size); }
    GFXParticleSystem* SetParticleColor0(GFXColor color) { return SetColor(0, color); }
    GFXParticleSystem* SetParticleColor1(GFXColor color) { return SetColor(1, color); }
    GFXParticleSystem* SetParticleColor2(GFXColor color) { return SetColor(2, color); }
    GFXParticleSystem* SetParticleColor3(GFXColor color) { return SetColor(3, color); }
    // Unsigned fractions: x <= 0 stores 0, x >= 1 stores 255, otherwise x * 255 truncated.
    GFXParticleSystem* SetParticleInitialyAlive(float x) { return SetFraction(oDefinition.iInitiallyAlive, x); }
    GFXParticleSystem* SetParticleGenerationRate(float x) { return SetFraction(oDefinition.iGenerationRate, x); }
    GFXParticleSystem* SetParticleInitialSpeed(float x) { return SetFraction(oDefinition.iInitialSpeed, x); }
    GFXParticleSystem* SetParticleInitialSpeedRandom(float x) { return SetFraction(oDefinition.iInitialSpeedRandom, x); }
    GFXParticleSystem* SetParticleLifeTime(float x) { return SetFraction(oDefinition.iLifeTime, x); }
    GFXParticleSystem* SetParticleLifeTimeRandom(float x) { return SetFraction(oDefinition.iLifeTimeRandom, x); }
    GFXParticleSystem* SetParticleRotationSpeed(float x) { return SetFraction(oDefinition.iRotationSpeed, x); }
    GFXParticleSystem* SetParticleRotationSpeedRandom(float x) { return SetFraction(oDefinition.iRotationSpeedRandom, x); }
    GFXParticleSystem* SetParticleGravityRandom(float x) { return SetFraction(oDefinition.iGravityRandom, x); }
    GFXParticleSystem* SetParticleTime1(float x) { return SetFraction(oDefinition.iTime1, x); }
    GFXParticleSystem* SetParticleTime2(float x) { return SetFraction(oDefinition.iTime2, x); }
    // Signed fractions: x <= -1 stores -127, x >= 1 stores 127, otherwise x * 127
    // truncated toward zero.
    GFXParticleSystem* SetParticleGravity(float x) { return SetSignedFraction(oDefinition.iGravity, x); }
    GFXParticleSystem* SetParticleFriction(float x) { return SetSignedFraction(oDefinition.iFriction, x); }
    // Above 1: min(x, 32); otherwise 1.
    GFXParticleSystem* SetParticleScale(float scale);
    // Holds the texture with a new reference; the same one changes nothing, null clears.
    void SetParticleTexture(GFXTexture* texture);

    uint32_t GetFlags() const { return oDefinition.iFlags; }
    bool HasFlag(uint32_t flag) const { return (oDefinition.iFlags & flag) != 0; }
    // The texture without a new reference; null for none.
    GFXTexture* GetTexture() const { return pTexture; }
    unsigned char GetPriority() const { return oDefinition.iPriority; }
    unsigned char GetEmitterType() const { return oDefinition.iEmitterType; }
    float GetEmitterParam(unsigned char index) const { return index < 3 ? oDefinition.aEmitterParams[index] : 0.0f; }
    signed char GetFriction() const { return oDefinition.iFriction; }
    unsigned char GetInitiallyAlive() const { return oDefinition.iInitiallyAlive; }
    unsigned char GetGenerationRate() const { return oDefinition.iGenerationRate; }
    unsigned short GetMaxCount() const { return oDefinition.iMaxCount; }
    unsigned char GetInitialSpeed() const { return oDefinition.iInitialSpeed; }
    unsigned char GetLifeTime() const { return oDefinition.iLifeTime; }
    signed char GetGravity() const { return oDefinition.iGravity; }
    unsigned char GetRotationSpeed() const { return oDefinition.iRotationSpeed; }
    unsigned char GetReservedByte() const { return oDefinition.iReserved; }
    unsigned char GetInitialSpeedRandom() const { return oDefinition.iInitialSpeedRandom; }
    unsigned char GetLifeTimeRandom() const { return oDefinition.iLifeTimeRandom; }
    unsigned char GetGravityRandom() const { return oDefinition.iGravityRandom; }
    unsigned char GetRotationSpeedRandom() const { return oDefinition.iRotationSpeedRandom; }
    unsigned char GetTime1() const { return oDefinition.iTime1; }
    unsigned char GetTime2() const { return oDefinition.iTime2; }
    GFXColor GetColor(unsigned index) const { return oDefinition.aColors[index & 3]; }
    float GetSize(unsigned index) const { return oDefinition.aSizes[index & 3]; }
    float GetScale() const { return oDefinition.fScale; }

protected:
    ~GFXParticleSystem() override;

private:
    GFXParticleSystem* SetFlag(uint32_t flag, bool on);
    GFXParticleSystem* SetFraction(unsigned char& field, float x);
    GFXParticleSystem* SetSignedFraction(signed char& field, float x);
    GFXParticleSystem* SetSize(unsigned index, float size);
    GFXParticleSystem* SetColor(unsigned index, GFXColor color);

    // The plain values of the definition, copied whole so that a file that ends early
    // leaves them as they were.
    struct Definition
    {
        uint32_t iFlags = kFlagAutoStart;
        unsigned char iPriority = 127;
        unsigned char iEmitterType = kEmitterTypePoint;
        float aEmitterParams[3] = {0.0f, 0.0f, 0.0f};
        signed char iFriction = 0;
        unsigned char iInitiallyAlive = 128;
        unsigned char iGenerationRate = 128;
        unsigned short iMaxCount = 128;
        unsigned char iInitialSpeed = 128;
        unsigned char iLifeTime = 128;
        signed char iGravity = 0;
        unsigned char iRotationSpeed = 0;
        unsigned char iReserved = 0;
        unsigned char iInitialSpeedRandom = 128;
        unsigned char iLifeTimeRandom = 128;
        unsigned char iGravityRandom = 128;
        unsigned char iRotationSpeedRandom = 128;
        unsigned char iTime1 = 85;
        unsigned char iTime2 = 170;
        GFXColor aColors[4] = {GFXColor(0xFFFF22FFu), GFXColor(0xFF2222FFu), GFXColor(0x222222FFu), GFXColor(0u)};
        float aSizes[4] = {0.1f, 1.0f, 0.5f, 0.0f};
        float fScale = 1.0f;
    };

    // The defaults that files older than version 3 give the emitter parameters.
    static void SetOldEmitterParamDefaults(Definition& definition);

    Definition oDefinition;
    GFXTexture* pTexture = nullptr;
};

} // namespace Quarrion::EngineCore
