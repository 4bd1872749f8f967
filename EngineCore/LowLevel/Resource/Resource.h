#pragma once

#include "EngineCore/LowLevel/Core/RefCounter.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

// Base of every asset a game loads by name: reference counted, identified by its
// type and its name. For now it carries only what the kernel and the resource
// factory's pending list use: the type, the name and the finishing of a load begun
// on another thread.
class Resource : public RefCounter
{
public:
    enum Type : uint32_t
    {
        kTypeUnknown = 0,
        kTypeTexture = 1,
        kTypeMesh = 2,
        kTypeMaterial = 3,
        kTypeFont = 4,
        kTypeScript = 5,
        kTypeAIModel = 8,
        kTypeAnimClip = 9,
        kTypeAnimBank = 10,
        kTypeSkeleton = 11,
        kTypeSound = 12,
        kTypeMusic = 13,
        kTypeParticleSystem = 14,
        kTypeCursor = 15,
        kTypeMovie = 16,
        kTypeTextureClip = 17,
        kTypeSoundBank = 18,
        kTypeHUDTemplate = 19,
        kTypePolygonTrail = 20,
        kTypeTextureCube = 21,
        kTypeRenderMap = 22,
        kTypeHeightMap = 23,
        kTypePixelMap = 24,
    };

    explicit Resource(Type type)
        : eType(type)
    {
    }

    Type GetType() const { return eType; }
    const String& GetName() const { return sName; }
    virtual void SetName(const String& name) { sName = name; }

    // Finishes a load that was begun on another thread: false while it still runs.
    // A resource with nothing pending answers true.
    virtual bool FinishLoading() { return true; }

protected:
    ~Resource() override = default;

private:
    Type eType;
    String sName;
};

} // namespace Quarrion::EngineCore
