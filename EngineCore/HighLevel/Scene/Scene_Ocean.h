#pragma once

#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class File;
class GFXMeshInstance;
class GFXRenderMap;
class GFXTexture;
class GFXVertexBuffer;
class IFFTransform;
class Object;
class Transform;

// The initial wave spectrum of a new ocean. The ocean asks its spectrum once per
// creation; the default one draws a Phillips spectrum of the wind with Gaussian
// random amplitudes.
class SceneOceanSpectrum
{
public:
    virtual ~SceneOceanSpectrum() = default;
    // Fills, for every cell i * n + j of an n x n grid (i along world x, j along z,
    // frequency indices centred on n / 2), the initial complex amplitude h0 and the
    // angular frequency omega of its waves.
    virtual void Draw(uint32_t n, float patchLength, const Vector2& wind, Vector2* h0, float* omega) = 0;
};

// The ocean of a scene: an animated water surface over a square grid of N x N
// vertices that follows the camera. Every frame the initial spectrum is advanced in
// time and turned into heights by an inverse FFT; with programmable graphics the same
// spectrum gives a slope texture (the ocean normal map) and vertex normals, without
// them a Fresnel alpha per vertex. The scene has an ocean exactly while the mesh
// instance exists.
//
// Guarantees:
// - N is a power of two from 1 to kMaxGridSize and the cell size is above 0: other
//   values never make an ocean, so buffer sizes and index widths never overflow.
// - The foam map is held with one reference and survives a rebuild of the ocean.
// - A settings section that cannot be read whole changes nothing.
// Main thread only.
class SceneOcean
{
public:
    static constexpr uint16_t kMaxGridSize = 1024;

    SceneOcean();
    // Destroys the ocean and releases the foam map.
    ~SceneOcean();
    SceneOcean(const SceneOcean&) = delete;
    SceneOcean& operator=(const SceneOcean&) = delete;

    // Builds or replaces the ocean. The old ocean is destroyed first, also when the
    // arguments are refused (a grid size that is not a power of two up to kMaxGridSize,
    // a cell size not above 0). True when a mesh instance exists afterwards.
    bool CreateOcean(uint16_t gridSize, float cellSize, float patchLength);
    // Frees the ocean; the foam map is released too unless keepFoamMap is set.
    void DestroyOcean(bool keepFoamMap);
    bool HasOcean() const { return pMeshInstance != nullptr; }
    // One simulation step of frameTime seconds, the ocean following the camera (null:
    // the time still advances, nothing moves). Nothing without an ocean.
    void UpdateOcean(float frameTime, const Transform* camera);

    // The absolute height of the water at (x, z), and the surface normal there (not
    // renormalised). Outside the patch, or without an ocean: the mean height, and
    // (0, 1, 0).
    float GetOceanHeightAtPoint(float x, float z) const;
    Vector3 GetOceanNormalAtPoint(float x, float z) const;

    // The spectrum drawn by the next CreateOcean; null selects the default Phillips
    // spectrum. Not owned.
    void SetSpectrum(SceneOceanSpectrum* spectrum) { pSpectrum = spectrum; }

    // Settings.
    // Holds the texture with a new reference and releases the previous one; the same
    // texture changes nothing, null clears.
    void SetOceanFoamMap(GFXTexture* texture);
    GFXTexture* GetOceanFoamMap() const { return pFoamMap; }
    void SetOceanFoamMapTiling(float tiling) { fFoamMapTiling = tiling; }
    float GetOceanFoamMapTiling() const { return fFoamMapTiling; }
    void SetOceanNormalMapTiling(float tiling) { fNormalMapTiling = tiling; }
    float GetOceanNormalMapTiling() const { return fNormalMapTiling; }
    void SetOceanReflectorOffset(float offset) { fReflectorOffset = offset; }
    float GetOceanReflectorOffset() const { return fReflectorOffset; }
    // Also the reflector's refraction fog density.
    void SetOceanUnderwaterFogDensity(float density);
    float GetOceanUnderwaterFogDensity() const { return fUnderwaterFogDensity; }
    // The surface colour (also the reflector's reflection clear colour); its alpha is the
    // surface colour factor.
    void SetOceanReflectionColor(const GFXColor& color);
    const GFXColor& GetOceanSurfaceColor() const { return oSurfaceColor; }
    // Also the reflector's refraction clear and fog colours.
    void SetOceanUnderwaterFogColor(const GFXColor& color);
    const GFXColor& GetOceanUnderwaterFogColor() const { return oUnderwaterFogColor; }
    void SetMeanHeight(float height) { vPosition.y = height; }
    float GetMeanHeight() const { return vPosition.y; }
    void SetWavesAmplitude(float amplitude) { fWavesAmplitude = amplitude; }
    float GetWavesAmplitude() const { return fWavesAmplitude; }
    void SetWavesFrequency(float frequency) { fWavesFrequency = frequency; }
    float GetWavesFrequency() const { return fWavesFrequency; }
    void SetSurfaceColorMaxDistance(float distance) { fSurfaceColorMaxDistance = distance; }
    float GetSurfaceColorMaxDistance() const { return fSurfaceColorMaxDistance; }
    void SetReflectionNoiseScale(float scale) { fReflectionNoiseScale = scale; }
    float GetReflectionNoiseScale() const { return fReflectionNoiseScale; }
    void SetRefractionNoiseScale(float scale) { fRefractionNoiseScale = scale; }
    float GetRefractionNoiseScale() const { return fRefractionNoiseScale; }
    void SetFresnelPower(float power) { fFresnelPower = power; }
    float GetFresnelPower() const { return fFresnelPower; }
    void SetFresnelBias(float bias) { fFresnelBias = bias; }
    float GetFresnelBias() const { return fFresnelBias; }
    void SetWind(const Vector2& wind) { vWind = wind; }
    const Vector2& GetWind() const { return vWind; }

    // State.
    // x, z: centre of the patch; y: the mean height.
    const Vector3& GetPosition() const { return vPosition; }
    uint16_t GetGridSize() const { return iGridSize; }
    float GetCellSize() const { return fCellSize; }
    float GetPatchLength() const { return fPatchLength; }
    float GetTime() const { return fTime; }
    GFXMeshInstance* GetMeshInstance() const { return pMeshInstance; }
    // The vertex buffer of the mesh's first subset, or null.
    GFXVertexBuffer* GetVertexBuffer() const;
    // Programmable graphics only; null otherwise.
    GFXTexture* GetNormalMap() const { return pNormalMap; }
    // The ocean's own reflector object (in no scene), whose render maps the renderer
    // fills; null without an ocean.
    Object* GetReflector() const { return pReflector; }
    const Vector2* GetInitialSpectrum() const { return pInitialSpectrum; }
    const Vector2* GetCurrentSpectrum() const { return pCurrentSpectrum; }
    const float* GetAngularFrequencies() const { return pAngularFrequencies; }

    // The ocean section of the scene file. Load reads every field, the reflector offset
    // only for versions above 32, looks the foam map up (warning "Could not load ocean
    // foam texture" when it cannot be found) and creates the ocean when the section says
    // there is one. False when the section cannot be begun, and, with an error and
    // nothing changed, when it is shorter than its fields.
    bool SaveOceanSettings(File& file) const;
    bool LoadOceanSettings(File& file, uint8_t version);

private:
    bool AllocateSimulation();
    bool CreateMesh();
    void CreateReflector();
    // A reflector render map of the size the ocean asks for, with one reference.
    static GFXRenderMap* CreateReflectorRenderMap();
    // The reflector's pass settings that follow the ocean's colours and fog.
    void UpdateReflectorSettings();
    void CreateNormalMap();
    void UpdateCurrentSpectrum();
    void UpdateHeights(uint8_t* vertices, const GFXVertexBuffer& buffer, const Vector3& toCamera);
    void UpdateNormalMap();
    void UpdateSurface(uint8_t* vertices, const GFXVertexBuffer& buffer, const Vector3& toCamera,
                       const Transform& camera, bool programmable);
    // Reads the vertex buffer at the four grid corners around (x, z) at elementOffset
    // and blends them bilinearly; false when the point is outside or the buffer cannot
    // be read.
    bool SampleGrid(float x, float z, uint8_t elementOffset, Vector3& value) const;

    Vector3 vPosition;
    float fWavesAmplitude = 2.0f;
    float fPatchLength = 4.0f;
    GFXMeshInstance* pMeshInstance = nullptr;
    float fCellSize = 1.0f;
    uint16_t iGridSize = 128;
    Vector2 vWind = Vector2(0.70710677f, 0.70710677f);
    float fWavesFrequency = 0.2f;
    IFFTransform* pHeightTransform = nullptr;
    Vector2* pInitialSpectrum = nullptr;
    Vector2* pCurrentSpectrum = nullptr;
    float* pAngularFrequencies = nullptr;
    float fTime = 0.0f;
    Object* pReflector = nullptr;
    float fReflectorOffset = 0.0f;
    GFXColor oSurfaceColor = GFXColor(0xFFFFFF7Fu);
    GFXColor oUnderwaterFogColor = GFXColor(0x405060FFu);
    float fUnderwaterFogDensity = 0.05f;
    GFXTexture* pNormalMap = nullptr;
    uint8_t* pNormalMapTexels = nullptr;
    IFFTransform* pSlopeTransformX = nullptr;
    IFFTransform* pSlopeTransformZ = nullptr;
    Vector2* pSlopeSpectrumX = nullptr;
    Vector2* pSlopeSpectrumZ = nullptr;
    float fNormalMapTiling = 0.05f;
    GFXTexture* pFoamMap = nullptr;
    float fFoamMapTiling = 0.25f;
    float fFresnelPower = 8.0f;
    float fFresnelBias = 0.1f;
    float fReflectionNoiseScale = 0.1f;
    float fRefractionNoiseScale = 0.1f;
    float fSurfaceColorMaxDistance = 1000.0f;
    SceneOceanSpectrum* pSpectrum = nullptr;
};

// The Phillips spectrum at wave vector k for the wind: 0 for |k| below 0.1 and for a
// zero wind (flat water), else |k|^-4 exp(-1 / (|k| L)^2) amplitude c^power with
// L = |wind|^2 / 9.81 and c = -(k . wind) / (|k| |wind|), computed in double.
float SceneOcean_GetPhillipsSpectrum(const Vector2& k, const Vector2& wind, float power, float amplitude);
// A normal deviate by the polar method from the C library's rand.
float SceneOcean_GetGaussianRandomFloat();
// The parabolic approximations of sine and cosine used for the wave phases; x in
// [-pi, pi].
float SceneOcean_FastSin(float x);
float SceneOcean_FastCos(float x);

} // namespace Quarrion::EngineCore
