/*
 * Simulates a wind-driven sea on a square grid that follows the camera. CreateOcean draws a random
 * initial spectrum, builds a flat grid mesh and adds a reflector and, with programmable graphics,
 * a normal map. UpdateOcean then advances time, moves the grid and reflector, turns the spectrum
 * into heights by an inverse Fourier transform and derives normals or vertex colours from them.
 * The vertex buffer is the shared result: the point queries read heights and normals back from it.
 * Save and load handle the settings alone, and the simulation is rebuilt from them.
 */
#include "EngineCore/HighLevel/Scene/Scene_Ocean.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectReflectorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/IFFTransform.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/ReferenceSwap.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Transform.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace Quarrion::EngineCore
{

namespace
{
// Used in the deep-water relation between wave number and angular frequency, w = sqrt(g k).
constexpr float kGravity = 9.81f;
// 2 pi as the phase wrap computes it, in double.
constexpr double kPhaseWrap = 6.2831854820251465;
// The outermost ring of vertices stands this many cells out: a skirt to the horizon.
constexpr float kSkirtDistance = 50000.0f;
// Bytes of the ocean section before the foam map name, and the reflector offset after it.
constexpr uint32_t kSectionFixedSize = 79;
// Present in the section when the file version is above 32.
constexpr uint32_t kReflectorOffsetSize = 4;
// The reflector plane is scaled to cover everything to the horizon.
constexpr float kReflectorScale = 100000.0f;
// Width and height of the reflection and the refraction map, in texels.
constexpr uint16_t kReflectorRenderMapSize = 512;

// The default spectrum: a Phillips spectrum of the wind with Gaussian amplitudes.
class PhillipsSpectrum : public SceneOceanSpectrum
{
public:
    // Fills n * n cells, with the x wave number along i and the z wave number along j. The
    // amplitudes come from the shared std::rand sequence, so its seed and the order of the draws
    // decide the shape of the sea.
    void Draw(uint32_t n, float patchLength, const Vector2& wind, Vector2* h0, float* omega) override
    {
        // Cell n / 2 holds wave number zero. With n = 64 the cells run from -32 to 31 steps of 2
        // pi / patchLength.
        const float half = static_cast<float>(n) * 0.5f;
        const float step = Math_k_f2Pi / patchLength;
        for (uint32_t i = 0; i < n; ++i)
            for (uint32_t j = 0; j < n; ++j)
            {
                Vector2 k((static_cast<float>(i) - half) * step, (static_cast<float>(j) - half) * step);
                // Half of the energy goes to the real part and half to the imaginary part. The
                // even power 2 keeps the spectrum from going negative, which the square root
                // needs.
                float s = std::sqrt(SceneOcean_GetPhillipsSpectrum(k, wind, 2.0f, 1.0f) * 0.5f);
                float g1 = SceneOcean_GetGaussianRandomFloat();
                float g2 = SceneOcean_GetGaussianRandomFloat();
                h0[i * n + j] = Vector2(g2 * s, g1 * s);
                omega[i * n + j] = std::sqrt(kGravity * std::sqrt(k.x * k.x + k.y * k.y));
            }
    }
};

// Stateless, so one instance can serve as the fallback for an ocean that has no spectrum of its
// own set.
PhillipsSpectrum oPhillipsSpectrum;

// Drops one reference and clears the pointer, so that a second call does nothing.
template <typename T>
void ReleaseReference(T*& held)
{
    if (held)
        held->Release();
    held = nullptr;
}

void FreeTransform(IFFTransform*& transform)
{
    Memory::Free(transform, true);
}

// A transform whose Initialize fails stays allocated in the member, and DestroyOcean frees it
// later.
bool AllocTransform(IFFTransform*& transform, uint16_t n)
{
    return Memory::Alloc(transform, true, __FILE__, __LINE__, kMemoryCategoryDefault) && transform->Initialize(n);
}

// Decides the vertex format and whether the normal and refraction maps are made. Without a device
// the answer is false. UpdateOcean asks again each frame, because the switches can change while an
// ocean exists.
bool IsProgrammableGraphics()
{
    const GFXDevice* device = Kernel::GetInstance()->GetGFXDevice();
    return device && device->GetUseVertexPrograms() && device->GetUseFragmentPrograms();
}

// The transform size must be a power of two: 64 & 63 is 0 and passes, 96 & 95 is 64 and fails. The
// test n >= 1 is needed because 0 would pass the bit test.
bool IsValidGridSize(uint16_t n)
{
    return n >= 1 && n <= SceneOcean::kMaxGridSize && (n & (n - 1)) == 0;
}

// A NaN fails the first comparison and gives 0, so the byte conversion in UpdateSurface gets a
// number.
float Clamp01(float v)
{
    return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
}

// Vertex data is a plain byte array with a stride, so it is copied out instead of being read
// through a cast pointer. The caller must keep the buffer locked.
Vector3 ReadVector3(const uint8_t* p)
{
    Vector3 v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

void WriteVector3(uint8_t* p, const Vector3& v)
{
    std::memcpy(p, &v, sizeof(v));
}

// Grid coordinate c (from -h to h) to the vertex offset in cells: uniform in the inner
// half, twice as coarse in the outer quarters, the outermost ring a skirt far away.
float GridOffset(float c, float h, float q, float& skirted)
{
    // The comparison with h is exact, which works because the caller derives c and h from the same
    // n. The value before doubling goes back through skirted and serves for the texture
    // coordinates.
    skirted = c == -h ? -kSkirtDistance : (c == h ? kSkirtDistance : c);
    if (std::fabs(c) <= q)
        return skirted;
    // Continues from q at double spacing without a gap. With n = 64, h is 31.5 and q is 15.75: c =
    // 15.5 stays 15.5, c = 16.5 gives 17.25 and c = 17.5 gives 19.25. The outermost ring is
    // doubled too and lands at 99984.25 cells.
    return 2.0f * skirted - (skirted < 0.0f ? -q : q);
}

// The index of a whole cell count along one axis, wrapped into [0, n).
uint32_t WrapCell(float position, float cellSize, uint32_t n)
{
    // fmod keeps the sign of its first argument, so negative positions need the correction below.
    // With a cell size of 1 and n = 64, position -3 gives -3 and then 61.
    double cells = std::fmod(std::trunc(static_cast<double>(position) / cellSize), static_cast<double>(n));
    // True for NaN alone, as when the position is not finite. Converting NaN to an integer would
    // be undefined.
    if (!(cells == cells))
        return 0;
    if (cells < 0.0)
        cells += n;
    return static_cast<uint32_t>(cells) % n;
}
} // namespace

// Energy of the wave with wave vector k: A exp(-1 / (k L)^2) / k^4 times the cosine between k and
// the wind, raised to power. For k = (1, 0) and wind (10, 0), L is about 10.19 and the result
// about 0.99 times the amplitude. Waves running across the wind get nothing.
float SceneOcean_GetPhillipsSpectrum(const Vector2& k, const Vector2& wind, float power, float amplitude)
{
    double kl = std::sqrt(static_cast<double>(k.x) * k.x + static_cast<double>(k.y) * k.y);
    // 1 / k^4 grows without bound towards zero and is already 10000 at 0.1. The cut also empties
    // the zero cell, and it drops waves longer than about 63 units.
    if (kl < 0.1)
        return 0.0f;
    double v = std::sqrt(static_cast<double>(wind.x) * wind.x + static_cast<double>(wind.y) * wind.y);
    // Without wind there are no waves (the wind's direction would be 0 / 0).
    if (v <= 0.0)
        return 0.0f;
    // L = v^2 / g, the length of the largest waves this wind can raise; the factor is 1 / 9.81.
    double l = v * v * 0.101936795;
    // The minus sign vanishes with an even power. An odd power would give negative energy on one
    // side, and a fractional one NaN.
    double c = -(static_cast<double>(k.x) * wind.x + static_cast<double>(k.y) * wind.y) / (kl * v);
    double kl2 = kl * kl;
    double p = (1.0 / (kl2 * kl2)) * std::exp(-1.0 / ((kl * l) * (kl * l))) * amplitude * std::pow(c, power);
    return static_cast<float>(p);
}

// Marsaglia's polar method: draws a point in the unit circle and turns its u coordinate into a
// normally distributed value with mean 0 and deviation 1. The second value the method could yield
// from v is dropped, so a call takes at least two numbers from std::rand.
float SceneOcean_GetGaussianRandomFloat()
{
    const double unit = 1.0 / static_cast<double>(1u << 30);
    double u;
    double v;
    double s;
    // s = 0 would divide by zero: it is drawn again like a point outside the circle.
    do
    {
        u = std::rand() * unit - 1.0;
        v = std::rand() * unit - 1.0;
        s = u * u + v * v;
    } while (s >= 1.0 || s == 0.0);
    return static_cast<float>(u * std::sqrt(-2.0 * std::log(s) / s));
}

// Approximates sine by the parabola 4x / pi - 4x|x| / pi^2, then blends in its square to lower the
// error. For x = pi / 6 the parabola gives 0.5556 and the blend 0.5. It holds for x from -pi to pi
// and runs far off outside, so callers must wrap the angle first.
float SceneOcean_FastSin(float x)
{
    float y = 1.27323949f * x - 0.405284703f * x * std::fabs(x);
    return 0.225f * (y * std::fabs(y) - y) + y;
}

float SceneOcean_FastCos(float x)
{
    // The shift by a quarter turn can leave the range of the sine at the top end only, so one
    // subtraction is enough for x from -pi to pi. For example, x = pi becomes 1.5 pi and then -0.5
    // pi.
    x += Math_k_fPiBy2;
    if (x > Math_k_fPi)
        x -= Math_k_f2Pi;
    return SceneOcean_FastSin(x);
}

SceneOcean::SceneOcean() = default;

SceneOcean::~SceneOcean()
{
    DestroyOcean(false);
}

// The ocean holds its own reference. A caller that owns one still has to release it, as
// LoadOceanSettings does.
void SceneOcean::SetOceanFoamMap(GFXTexture* texture)
{
    SwapReference(pFoamMap, texture);
}

// Like the colour setters, this stores the value first and then passes it to the reflector if one
// exists. CreateReflector passes the stored values on later otherwise.
void SceneOcean::SetOceanUnderwaterFogDensity(float density)
{
    fUnderwaterFogDensity = density;
    UpdateReflectorSettings();
}

void SceneOcean::SetOceanReflectionColor(const GFXColor& color)
{
    oSurfaceColor = color;
    UpdateReflectorSettings();
}

void SceneOcean::SetOceanUnderwaterFogColor(const GFXColor& color)
{
    oUnderwaterFogColor = color;
    UpdateReflectorSettings();
}

// Copies the colours and the fog density to the reflector attributes. It does nothing without a
// reflector, so the setters can be called before CreateOcean.
void SceneOcean::UpdateReflectorSettings()
{
    ObjectReflectorAttributes* reflector = pReflector ? pReflector->GetReflectorAttributes() : nullptr;
    if (!reflector)
        return;
    reflector->oReflectionClearColor = oSurfaceColor;
    // Clearing and fogging with the same colour lets distant underwater geometry fade into the
    // background without a visible edge.
    reflector->oRefractionClearColor = oUnderwaterFogColor;
    reflector->oRefractionFogColor = oUnderwaterFogColor;
    reflector->fRefractionFogDensity = fUnderwaterFogDensity;
}

// The reflector object lies in the plane of the water, facing up, at the origin until the
// first frame places it.
void SceneOcean::CreateReflector()
{
    ObjectFactory* factory = Kernel::GetInstance()->GetObjectFactory();
    // The reflector is optional: if it cannot be created, the ocean goes on without one and
    // UpdateOcean skips its placement.
    pReflector = factory ? factory->CreateObject(Object::kTypeReflector, 0) : nullptr;
    if (!pReflector)
        return;
    Transform& transform = pReflector->GetTransform();
    transform.SetTranslation(Vector3(0.0f, 0.0f, 0.0f), Transform::kParentSpace);
    transform.SetRotation(Quaternion().SetAngles(-Math_k_fPiBy2, 0.0f, 0.0f), Transform::kParentSpace);
    transform.SetScale(Vector3(kReflectorScale, kReflectorScale, kReflectorScale));
    pReflector->Update(true);
    UpdateReflectorSettings();
    ObjectReflectorAttributes* attributes = pReflector->GetReflectorAttributes();
    if (!attributes)
        return;
    // The reflection manager fills these maps each frame and the ocean drawing samples
    // them; the refraction map is only read by the programmable ocean drawing.
    if (GFXRenderMap* reflection = CreateReflectorRenderMap())
    {
        attributes->SetReflectionRenderMap(reflection);
        // The attributes hold the map from here on, so the reference from the creation is given
        // up. The refraction map below is handled the same way.
        reflection->Release();
    }
    if (!IsProgrammableGraphics())
        return;
    if (GFXRenderMap* refraction = CreateReflectorRenderMap())
    {
        attributes->SetRefractionRenderMap(refraction);
        refraction->Release();
    }
}

// Returns a reference that the caller must release, or null after a warning.
GFXRenderMap* SceneOcean::CreateReflectorRenderMap()
{
    ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory();
    Resource* resource = factory ? factory->CreateTemporaryResource(Resource::kTypeRenderMap) : nullptr;
    if (!resource)
    {
        Log::Warning(kLogCategoryRendering, "Could not create the ocean's reflector render map");
        return nullptr;
    }
    auto* renderMap = static_cast<GFXRenderMap*>(resource);
    renderMap->SetDesiredWidth(kReflectorRenderMapSize);
    renderMap->SetDesiredHeight(kReflectorRenderMapSize);
    return renderMap;
}

// Frees what CreateOcean builds but leaves the settings, such as grid size, wind and colours, so
// that the ocean can be built again from them. A rebuild passes true, because the foam map is a
// setting and not a product of the build.
void SceneOcean::DestroyOcean(bool keepFoamMap)
{
    if (pMeshInstance)
        Memory::Free(pMeshInstance, true);
    if (pReflector)
        pReflector->Release();
    pReflector = nullptr;
    FreeTransform(pHeightTransform);
    FreeTransform(pSlopeTransformX);
    FreeTransform(pSlopeTransformZ);
    Memory::FreeArray(pInitialSpectrum, false);
    Memory::FreeArray(pCurrentSpectrum, false);
    Memory::FreeArray(pAngularFrequencies, false);
    Memory::FreeArray(pSlopeSpectrumX, false);
    Memory::FreeArray(pSlopeSpectrumZ, false);
    Memory::FreeArray(pNormalMapTexels, false);
    ReleaseReference(pNormalMap);
    if (!keepFoamMap)
        ReleaseReference(pFoamMap);
}

// Builds in order of need: the arrays, the spectrum drawn into them, the mesh, then the reflector
// and the normal map, which may fail without failing the ocean.
bool SceneOcean::CreateOcean(uint16_t gridSize, float cellSize, float patchLength)
{
    // The old ocean goes before the arguments are checked, so a call with a bad size also removes
    // it.
    DestroyOcean(true);
    // The negated comparison rejects a NaN cell size along with zero and negative ones.
    if (!IsValidGridSize(gridSize) || !(cellSize > 0.0f))
        return false;
    iGridSize = gridSize;
    fCellSize = cellSize;
    fPatchLength = patchLength;
    const bool programmable = IsProgrammableGraphics();

    if (!AllocateSimulation())
        return false;
    (pSpectrum ? pSpectrum : &oPhillipsSpectrum)
        ->Draw(iGridSize, fPatchLength, vWind, pInitialSpectrum, pAngularFrequencies);
    // The mesh is the part that frame updates and queries depend on, so nothing further is built
    // without it.
    if (!CreateMesh())
        return HasOcean();
    CreateReflector();
    if (programmable)
        CreateNormalMap();
    return HasOcean();
}

// Stops at the first failure. Whatever was allocated by then stays in the members for DestroyOcean
// to free.
bool SceneOcean::AllocateSimulation()
{
    // Widened before multiplying, since two 16-bit values would be multiplied as signed int.
    uint32_t cells = static_cast<uint32_t>(iGridSize) * iGridSize;
    return AllocTransform(pHeightTransform, iGridSize) &&
           Memory::AllocArray(pInitialSpectrum, cells, true, __FILE__, __LINE__, kMemoryCategoryDefault) &&
           Memory::AllocArray(pCurrentSpectrum, cells, true, __FILE__, __LINE__, kMemoryCategoryDefault) &&
           Memory::AllocArray(pAngularFrequencies, cells, false, __FILE__, __LINE__, kMemoryCategoryDefault);
}

// Builds a flat n * n grid with vertex (a, b) at index a * n + b, a running along x and b along z.
// The height, surface and sampling code all rely on this layout. A buffer that cannot be created
// or locked is left out of the subset and the result is still true; UpdateOcean tests for a
// missing vertex buffer itself.
bool SceneOcean::CreateMesh()
{
    const uint32_t n = iGridSize;
    const bool programmable = IsProgrammableGraphics();
    Resource* resource = nullptr;
    if (ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory())
        resource = factory->CreateTemporaryResource(Resource::kTypeMesh);
    GFXMesh* mesh = static_cast<GFXMesh*>(resource);
    if (!mesh || !Memory::Alloc(pMeshInstance, true, __FILE__, __LINE__, kMemoryCategoryMeshes))
    {
        if (mesh)
            mesh->Release();
        return false;
    }
    GFXMeshSubset* subset = mesh->CreateSubset();
    if (!subset)
    {
        mesh->Release();
        DestroyOcean(true);
        return false;
    }

    GFXVertexBuffer* vertices = nullptr;
    // Programmable drawing takes a normal per vertex, fixed-function drawing a colour. UpdateOcean
    // later recognises the format by whether the buffer has normals.
    uint8_t format = programmable ? GFXVertexBuffer::kVertexFormatPositionNormalTexture
                                  : GFXVertexBuffer::kVertexFormatPositionColorTexture;
    // Streamed because heights and normals or colours are rewritten each frame, whereas the
    // indices below are written once and static.
    if (GFXVertexBuffer::Create(format, GFXVertexBuffer::kUsageStreamed, n * n, &vertices) &&
        vertices->Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, GFXVertexBuffer::kLockOptionNone))
    {
        // The grid is centred on the origin: n = 64 gives coordinates from -31.5 to 31.5, with
        // uniform spacing up to 15.75 on either side.
        const float h = static_cast<float>(n - 1) * 0.5f;
        const float q = static_cast<float>(n - 1) * 0.25f;
        // A grid of one vertex would divide by zero here.
        const float texScale = n > 1 ? 1.0f / static_cast<float>(n - 1) : 0.0f;
        const uint32_t white = 0xFFFFFFFFu;
        const Vector3 up(0.0f, 1.0f, 0.0f);
        for (uint32_t a = 0; a < n; ++a)
        {
            float sx;
            float px = GridOffset(static_cast<float>(a) - h, h, q, sx);
            for (uint32_t b = 0; b < n; ++b)
            {
                float sz;
                float pz = GridOffset(static_cast<float>(b) - h, h, q, sz);
                uint8_t* vertex = vertices->GetLockedData() + static_cast<size_t>(a * n + b) * vertices->GetStride();
                WriteVector3(vertex + vertices->GetPositionOffset(), Vector3(px * fCellSize, 0.0f, pz * fCellSize));
                // The first coordinate follows z and the second x, matching the normal map, whose
                // rows run along x. Within the grid they span about -0.5 to 0.5; with n = 64 the
                // outermost ring gets 50000 / 63, about 794 repeats.
                float uv[2] = {sz * texScale, sx * texScale};
                std::memcpy(vertex + vertices->GetTexCoord0Offset(), uv, sizeof(uv));
                // UpdateSurface skips the border vertices, so they keep this upward normal or
                // white colour.
                if (vertices->HasNormal())
                    WriteVector3(vertex + vertices->GetNormalOffset(), up);
                else
                    std::memcpy(vertex + vertices->GetColorOffset(), &white, sizeof(white));
            }
        }
        vertices->Unlock();
        subset->SetVB(vertices);
    }

    GFXIndexBuffer* indices = nullptr;
    uint32_t indexCount = 6 * (n - 1) * (n - 1);
    // Two-byte indices reach 65536 vertices, so a 256 by 256 grid still fits, its last index being
    // 65535. A 512 by 512 grid needs four bytes.
    uint8_t indexSize = n * n < 65537 ? 2 : 4;
    // A grid of one vertex has no quads, and no index buffer is made for it.
    if (indexCount > 0 && GFXIndexBuffer::Create(indexSize, GFXVertexBuffer::kUsageStatic, indexCount, &indices) &&
        indices->Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, GFXVertexBuffer::kLockOptionNone))
    {
        uint8_t* out = indices->GetLockedData();
        for (uint32_t j = 0; j + 1 < n; ++j)
            for (uint32_t i = 0; i + 1 < n; ++i)
            {
                // c is the vertex at (i, j) and g its neighbour one cell along x. Both triangles
                // share the diagonal from c to g + 1 and wind the same way. With n = 64 the first
                // quad is 0, 1, 65 and 65, 64, 0.
                uint32_t c = i * n + j;
                uint32_t g = c + n;
                const uint32_t triangles[6] = {c, c + 1, g + 1, g + 1, g, c};
                for (uint32_t t : triangles)
                {
                    if (indexSize == 2)
                    {
                        uint16_t small = static_cast<uint16_t>(t);
                        std::memcpy(out, &small, sizeof(small));
                    }
                    else
                        std::memcpy(out, &t, sizeof(t));
                    out += indexSize;
                }
            }
        indices->Unlock();
        subset->SetIB(indices);
    }
    // The subset was given the buffers above, so the references from their creation are dropped
    // here. This also frees a buffer that was created but could not be locked.
    if (vertices)
        vertices->Release();
    if (indices)
        indices->Release();
    pMeshInstance->SetMesh(mesh);
    // Computed once from the flat grid, skirt included, so the width to the horizon counts and the
    // wave heights do not.
    mesh->ComputeBoundingVolumes();
    mesh->Release();
    return true;
}

// Makes the texture, the two slope transforms and their arrays. Any failure just stops the setup:
// UpdateNormalMap tests for each piece and does nothing if one is missing.
void SceneOcean::CreateNormalMap()
{
    const uint32_t n = iGridSize;
    Resource* resource = nullptr;
    if (ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory())
        resource = factory->CreateTemporaryResource(Resource::kTypeTexture);
    pNormalMap = static_cast<GFXTexture*>(resource);
    if (!pNormalMap || !pNormalMap->CreateColor32(iGridSize, iGridSize, GFXTexture::kUsageStreamed, 0, nullptr, 0,
                                                  false) ||
        pNormalMap->GetTexelSize() == 0)
    {
        ReleaseReference(pNormalMap);
        return;
    }
    uint32_t cells = n * n;
    if (!AllocTransform(pSlopeTransformX, iGridSize) || !AllocTransform(pSlopeTransformZ, iGridSize) ||
        !Memory::AllocArray(pSlopeSpectrumX, cells, true, __FILE__, __LINE__, kMemoryCategoryDefault) ||
        !Memory::AllocArray(pSlopeSpectrumZ, cells, true, __FILE__, __LINE__, kMemoryCategoryDefault))
        return;
    // Cleared because UpdateNormalMap writes three bytes per texel, which leaves any further bytes
    // at zero.
    if (Memory::AllocArray(pNormalMapTexels, cells * pNormalMap->GetTexelSize(), false, __FILE__, __LINE__,
                           kMemoryCategoryTextures))
        std::memset(pNormalMapTexels, 0, cells * pNormalMap->GetTexelSize());
}

// CreateMesh makes a single subset, so the buffer of subset 0 holds the whole grid.
GFXVertexBuffer* SceneOcean::GetVertexBuffer() const
{
    if (!pMeshInstance || !pMeshInstance->GetMesh() || pMeshInstance->GetMesh()->GetSubsetCount() == 0)
        return nullptr;
    return pMeshInstance->GetMesh()->GetSubset(0)->GetVB();
}

// Runs one frame. The current spectrum must come first, as heights and normal map are made from
// it, and the surface must come last, as it takes its normals from the new heights.
void SceneOcean::UpdateOcean(float frameTime, const Transform* camera)
{
    if (!pMeshInstance)
        return;
    // Scaling each step, and not the total, lets the frequency change without a jump in the waves.
    // Time also advances when there is no camera.
    fTime += frameTime * fWavesFrequency;
    GFXVertexBuffer* buffer = GetVertexBuffer();
    if (!buffer)
        return;

    // The device's program switches changed since the ocean was made: rebuild it for
    // the other vertex format, keeping the settings and the foam map.
    const bool programmable = IsProgrammableGraphics();
    if (buffer->HasNormal() != programmable)
    {
        GFXTexture* foamMap = pFoamMap;
        if (foamMap)
            foamMap->AddRef();
        // The new mesh has the format the device wants now, so the nested call gets past this test
        // and does the frame's work.
        if (CreateOcean(iGridSize, fCellSize, fPatchLength))
        {
            SetOceanFoamMap(foamMap);
            UpdateOcean(frameTime, camera);
        }
        ReleaseReference(foamMap);
        return;
    }
    if (!camera)
        return;

    // A camera attached to a parent has a local translation, so its world position must be
    // computed.
    Vector3 eye = camera->GetParent() ? camera->ComputeGlobalTranslation() : camera->GetTranslation();
    // Snaps the grid to whole cells towards zero, so that vertices land on the same world points
    // as the grid moves: with a cell size of 2, eye.x = 10.7 gives 10. y is left alone, as it is
    // the mean water level.
    vPosition.x = static_cast<float>(eye.x - std::fmod(static_cast<double>(eye.x), static_cast<double>(fCellSize)));
    vPosition.z = static_cast<float>(eye.z - std::fmod(static_cast<double>(eye.z), static_cast<double>(fCellSize)));

    if (pReflector)
    {
        // The reflector faces the camera's side of the water.
        Transform& transform = pReflector->GetTransform();
        transform.SetTranslation(Vector3(vPosition.x, vPosition.y + fReflectorOffset, vPosition.z),
                                 Transform::kParentSpace);
        // A quarter turn about x, negative to face up when the camera is at or above the mean
        // level and positive to face down when it is below.
        float angle = eye.y >= vPosition.y ? -Math_k_fPiBy2 : Math_k_fPiBy2;
        transform.SetRotation(Quaternion().SetAngles(angle, 0.0f, 0.0f), Transform::kParentSpace);
        pReflector->Update(false);
    }
    // Read access is needed too, because the height and surface steps read vertex positions back.
    if (!buffer->Lock(GFXVertexBuffer::kLockModeReadWrite, 0, 0, GFXVertexBuffer::kLockOptionNone))
        return;
    // Camera position relative to the grid, the same space as the vertex positions.
    const Vector3 toCamera = eye - vPosition;
    UpdateCurrentSpectrum();
    UpdateHeights(buffer->GetLockedData(), *buffer, toCamera);
    UpdateNormalMap();
    UpdateSurface(buffer->GetLockedData(), *buffer, toCamera, *camera, programmable);
    buffer->Unlock();
}

// h(t) = h0 e^(i w t) + conj(h0 of the mirror cell) e^(-i w t), the mirror cell taken at
// (N - 1 - i, N - 1 - j).
void SceneOcean::UpdateCurrentSpectrum()
{
    const uint32_t n = iGridSize;
    for (uint32_t i = 0; i < n; ++i)
        for (uint32_t j = 0; j < n; ++j)
        {
            const uint32_t index = i * n + j;
            // The phase is computed afresh from the total time, so no error builds up from frame
            // to frame. It is reduced in double and then brought into -pi to pi for the fast sine:
            // time 10 at frequency 1 gives 3.717 and then about -2.566.
            float w = static_cast<float>(std::fmod(static_cast<double>(fTime) * pAngularFrequencies[index], kPhaseWrap));
            if (w > Math_k_fPi)
                w -= Math_k_f2Pi;
            else if (w < -Math_k_fPi)
                w += Math_k_f2Pi;
            const float c = SceneOcean_FastCos(w);
            const float s = SceneOcean_FastSin(w);
            const float cm = SceneOcean_FastCos(-w);
            const float sm = SceneOcean_FastSin(-w);
            const Vector2& a = pInitialSpectrum[index];
            // With n = 64 the mirror of cell (0, 0) is (63, 63).
            const Vector2& b = pInitialSpectrum[(n - 1 - i) * n + (n - 1 - j)];
            // The products written out: (c + i s)(a.x + i a.y) plus (cm + i sm)(b.x - i b.y), the
            // real part first. The initial spectrum is only read, so the next frame starts from it
            // again.
            pCurrentSpectrum[index] = Vector2(c * a.x - s * a.y + cm * b.x + sm * b.y,
                                              s * a.x + c * a.y + sm * b.x - cm * b.y);
        }
}

// Heights from the transform of the current spectrum, mapped into [0, 1] and centred:
// the pattern stays fixed in the world while the grid moves in whole cells, and the
// waves fade to nothing at three quarters of the grid from the camera.
void SceneOcean::UpdateHeights(uint8_t* vertices, const GFXVertexBuffer& buffer, const Vector3& toCamera)
{
    // If a step fails, the vertices keep the heights of the frame before.
    if (!pHeightTransform->SetSource(pCurrentSpectrum) || !pHeightTransform->Execute() ||
        !pHeightTransform->Normalize(0.0f))
        return;
    const uint32_t n = iGridSize;
    // Distance at which the waves are gone: 64 cells of size 2 give 96, so the weight is 0.5 at
    // distance 48.
    const float extent = static_cast<float>(n) * fCellSize * 0.75f;
    const float fade = std::fabs(extent) < Math_k_fEps ? 0.0f : 1.0f / extent;
    // When the grid moves one cell along x, ix rises by one, so vertex a takes the sample vertex a
    // + 1 had. In the evenly spaced inner half, that is the same world point.
    const uint32_t ix = WrapCell(vPosition.x, fCellSize, n);
    const uint32_t iz = WrapCell(vPosition.z, fCellSize, n);
    const float* heights = pHeightTransform->GetData();
    for (uint32_t a = 0; a < n; ++a)
        for (uint32_t b = 0; b < n; ++b)
        {
            uint8_t* position = vertices + static_cast<size_t>(a * n + b) * buffer.GetStride() + buffer.GetPositionOffset();
            Vector3 p = ReadVector3(position);
            float dx = toCamera.x - p.x;
            float dz = toCamera.z - p.z;
            float d = std::sqrt(dx * dx + toCamera.y * toCamera.y + dz * dz);
            float weight = 1.0f - d * fade;
            weight = weight > 0.0f ? weight : 0.0f;
            float height = heights[((ix + a) % n) * n + (iz + b) % n];
            // Half of the range maps to the mean level, so waves reach at most half the amplitude
            // up or down. With amplitude 2, a height of 1 at weight 0.5 gives 0.5.
            p.y = (height - 0.5f) * weight * fWavesAmplitude;
            WriteVector3(position, p);
        }
}

// The slope spectra i k h(t) along x and z (wave numbers (index - N / 2) 2 pi / N),
// transformed, give per texel the surface normal (z slope, x slope, 1), stored as
// bytes v * 127 + 128.
void SceneOcean::UpdateNormalMap()
{
    // True as well with fixed-function graphics, for which CreateOcean skips the normal map.
    if (!pNormalMap || !pNormalMapTexels || !pSlopeSpectrumX || !pSlopeSpectrumZ || !pSlopeTransformX ||
        !pSlopeTransformZ)
        return;
    const uint32_t n = iGridSize;
    const float step = Math_k_f2Pi / static_cast<float>(n);
    // Wave number zero sits in the middle: with n = 64, index 32 gives 0 and index 0 gives -pi.
    const float half = static_cast<float>(n / 2);
    for (uint32_t l = 0; l < n; ++l)
    {
        const float kx = (static_cast<float>(l) - half) * step;
        for (uint32_t m = 0; m < n; ++m)
        {
            const float kz = (static_cast<float>(m) - half) * step;
            const Vector2& h = pCurrentSpectrum[l * n + m];
            pSlopeSpectrumX[l * n + m] = Vector2(kx * h.x, -kx * h.y);
            pSlopeSpectrumZ[l * n + m] = Vector2(kz * h.x, -kz * h.y);
        }
    }
    // Both transforms must succeed, since a normal needs both slopes. Otherwise the texture keeps
    // its last content.
    if (!pSlopeTransformX->SetSource(pSlopeSpectrumX) || !pSlopeTransformZ->SetSource(pSlopeSpectrumZ) ||
        !pSlopeTransformX->Execute() || !pSlopeTransformZ->Execute())
        return;
    const float* slopeX = pSlopeTransformX->GetData();
    const float* slopeZ = pSlopeTransformZ->GetData();
    const uint32_t texelSize = pNormalMap->GetTexelSize();
    for (uint32_t i = 0; i < n * n; ++i)
    {
        // At unit length each component lies in -1 to 1, which maps to bytes 1 to 255 with 128 for
        // zero. Without this step steep slopes would overflow a byte.
        Vector3 v = Vector3(slopeZ[i], slopeX[i], 1.0f).Normalize();
        uint8_t* texel = pNormalMapTexels + static_cast<size_t>(i) * texelSize;
        texel[0] = static_cast<uint8_t>(static_cast<int>(v.x * 127.0f + 128.0f));
        texel[1] = static_cast<uint8_t>(static_cast<int>(v.y * 127.0f + 128.0f));
        texel[2] = static_cast<uint8_t>(static_cast<int>(v.z * 127.0f + 128.0f));
    }
    pNormalMap->UpdateData(pNormalMapTexels, 0, 0, 0, 0);
}

// Interior vertices get the normal of their four neighbours: with programmable
// graphics as their normal, otherwise as a Fresnel alpha of the underwater fog colour.
void SceneOcean::UpdateSurface(uint8_t* vertices, const GFXVertexBuffer& buffer, const Vector3& toCamera,
                               const Transform& camera, bool programmable)
{
    const uint32_t n = iGridSize;
    // Such a small grid has no interior vertex with four neighbours.
    if (n < 3)
        return;
    const uint8_t stride = buffer.GetStride();
    const uint8_t positionOffset = buffer.GetPositionOffset();
    // Reads the positions from the locked buffer, including the heights UpdateHeights has just
    // written.
    auto position = [&](uint32_t a, uint32_t b) {
        return ReadVector3(vertices + static_cast<size_t>(a * n + b) * stride + positionOffset);
    };

    // Used when the camera has no rotation; the formula below gives the same vector for the
    // identity quaternion.
    Vector3 axis(0.0f, 0.0f, 1.0f);
    if (camera.HasRotation(Transform::kParentSpace))
    {
        Quaternion r = camera.GetRotation(Transform::kParentSpace);
        axis = Vector3(2.0f * (r.x * r.z - r.w * r.y), 2.0f * (r.y * r.z + r.w * r.x),
                       r.w * r.w - r.x * r.x - r.y * r.y + r.z * r.z);
    }
    // A maximum distance of about zero switches the distance term off instead of dividing by it.
    const float inverseMaxDistance =
        std::fabs(fSurfaceColorMaxDistance) < Math_k_fEps ? 0.0f : 1.0f / fSurfaceColorMaxDistance;
    // Red is in the highest byte. The fog colour's own alpha in the lowest byte is not used, as
    // the computed alpha takes its place.
    const uint32_t fog = oUnderwaterFogColor.GetRGBA();
    const uint8_t red = static_cast<uint8_t>(fog >> 24);
    const uint8_t green = static_cast<uint8_t>(fog >> 16);
    const uint8_t blue = static_cast<uint8_t>(fog >> 8);

    for (uint32_t a = 1; a + 1 < n; ++a)
        for (uint32_t b = 1; b + 1 < n; ++b)
        {
            Vector3 alongX = (position(a + 1, b) - position(a - 1, b)).Normalize();
            Vector3 alongZ = (position(a, b + 1) - position(a, b - 1)).Normalize();
            // The order of the factors makes the normal point up: on flat water (0, 0, 1) x (1, 0,
            // 0) is (0, 1, 0).
            Vector3 normal = alongZ.Cross(alongX);
            uint8_t* vertex = vertices + static_cast<size_t>(a * n + b) * stride;
            if (programmable)
            {
                WriteVector3(vertex + buffer.GetNormalOffset(), normal);
                continue;
            }
            // Grows as the surface turns away from the axis, so water seen at a grazing angle gets
            // more of the fog colour.
            float fresnel = static_cast<float>(std::pow(static_cast<double>(1.0f - axis.Dot(normal)), fFresnelPower)) +
                            fFresnelBias;
            float far = (toCamera - position(a, b)).GetLength() * inverseMaxDistance;
            // Each term is clamped on its own, so a negative one cannot take away from the other.
            // With 0.25 from the Fresnel term and 0.5 from distance, the sum 0.75 gives alpha 191.
            float sum = Clamp01(fresnel) + Clamp01(far);
            int alpha = static_cast<int>((sum < 1.0f ? sum : 1.0f) * 255.0f);
            const uint8_t bytes[4] = {red, green, blue, static_cast<uint8_t>(alpha < 0 ? 0 : (alpha > 255 ? 255 : alpha))};
            std::memcpy(vertex + buffer.GetColorOffset(), bytes, sizeof(bytes));
        }
}

// Interpolates one Vector3 vertex element at a world position. On false, value is left unchanged
// and the caller supplies its own default.
bool SceneOcean::SampleGrid(float x, float z, uint8_t elementOffset, Vector3& value) const
{
    const uint32_t n = iGridSize;
    const float half = static_cast<float>(n / 2) * fCellSize;
    // Strict and negated, so points on the edge and NaN coordinates are refused.
    if (!(x > vPosition.x - half && x < vPosition.x + half && z > vPosition.z - half && z < vPosition.z + half))
        return false;
    GFXVertexBuffer* buffer = GetVertexBuffer();
    // A vertex format without the wanted element is refused before the buffer is locked.
    if (!buffer || elementOffset == GFXVertexBuffer::kNoElement ||
        !buffer->Lock(GFXVertexBuffer::kLockModeRead, 0, 0, GFXVertexBuffer::kLockOptionNone))
        return false;
    const float inverse = std::fabs(fCellSize) < Math_k_fEps ? 0.0f : 1.0f / fCellSize;
    // u counts cells along z and v along x. With n = 64 and cell size 2, a point 3 units beyond
    // the centre in x gives v = 33.5, hence x0 = 33, x1 = 34 and fv = 0.5.
    const float u = (z - vPosition.z + half) * inverse;
    const float v = (x - vPosition.x + half) * inverse;
    // The last cell on the positive side would reach index N: it is clamped to N - 1.
    auto index = [n](float t) {
        float i = t > 0.0f ? t : 0.0f;
        return i < static_cast<float>(n - 1) ? static_cast<uint32_t>(i) : n - 1;
    };
    const uint32_t z0 = index(std::floor(u));
    const uint32_t z1 = index(std::ceil(u));
    const uint32_t x0 = index(std::floor(v));
    const uint32_t x1 = index(std::ceil(v));
    const float fu = u - static_cast<float>(z0);
    const float fv = v - static_cast<float>(x0);
    auto read = [&](uint32_t a, uint32_t b) {
        return ReadVector3(buffer->GetLockedData() + static_cast<size_t>(b + n * a) * buffer->GetStride() + elementOffset);
    };
    // Copied out before Unlock, after which the locked data must not be used.
    Vector3 v00 = read(x0, z0);
    Vector3 v01 = read(x0, z1);
    Vector3 v10 = read(x1, z0);
    Vector3 v11 = read(x1, z1);
    buffer->Unlock();
    // Bilinear: first along z on both rows with fu, then between the rows with fv.
    value = (v00 * (1.0f - fu) + v01 * fu) * (1.0f - fv) + (v10 * (1.0f - fu) + v11 * fu) * fv;
    return true;
}

// Outside the grid, or with no ocean, this is the mean water level.
float SceneOcean::GetOceanHeightAtPoint(float x, float z) const
{
    GFXVertexBuffer* buffer = GetVertexBuffer();
    Vector3 position;
    if (!buffer || !SampleGrid(x, z, buffer->GetPositionOffset(), position))
        return vPosition.y;
    // Vertex heights are relative to the mean height, which is added inside the patch
    // as outside.
    return vPosition.y + position.y;
}

// Straight up where there is nothing to sample. Otherwise it is the interpolated vertex normal,
// not scaled back to unit length.
Vector3 SceneOcean::GetOceanNormalAtPoint(float x, float z) const
{
    GFXVertexBuffer* buffer = GetVertexBuffer();
    Vector3 normal;
    if (!buffer || !SampleGrid(x, z, buffer->GetNormalOffset(), normal))
        return Vector3(0.0f, 1.0f, 0.0f);
    return normal;
}

// The order of the writes is the file format and has to match the reads in LoadOceanSettings.
bool SceneOcean::SaveOceanSettings(File& file) const
{
    if (!file.BeginWriteSection())
        return false;
    // These fields make up kSectionFixedSize: 1 + 12 + 2 bytes, four floats (16), the wind (8),
    // two colours (8), the fog density (4) and seven floats (28) give 79.
    file << static_cast<uint8_t>(HasOcean() ? 1 : 0) << vPosition << iGridSize << fCellSize << fWavesAmplitude
         << fPatchLength << fWavesFrequency << vWind << oSurfaceColor << oUnderwaterFogColor << fUnderwaterFogDensity
         << fReflectionNoiseScale << fRefractionNoiseScale << fSurfaceColorMaxDistance << fNormalMapTiling
         << fFoamMapTiling << fFresnelPower << fFresnelBias;
    // An empty name is written when there is no foam map, so that the reader finds a string in
    // either case.
    file << (pFoamMap ? pFoamMap->GetNameForSave() : String());
    file << fReflectorOffset;
    file.EndWriteSection();
    return true;
}

// Reads a whole section, then applies it and rebuilds the ocean if one was saved. The result tells
// whether the settings were read; a foam map that is not found or an ocean that cannot be built
// does not make it false.
bool SceneOcean::LoadOceanSettings(File& file, uint8_t version)
{
    if (!file.BeginReadSection())
    {
        Log::Error(kLogCategoryLoadSave, "Ocean settings section cannot be read");
        file.EndReadSection();
        return false;
    }
    // The extra four bytes are the character count of the foam map name, which is there even when
    // the name is empty.
    if (file.GetBytesLeftInSection() < kSectionFixedSize + sizeof(uint32_t))
    {
        Log::Error(kLogCategoryLoadSave, "Ocean settings section is truncated");
        file.EndReadSection();
        return false;
    }
    // Everything is read into a copy first, so that a section cut short changes nothing.
    uint8_t hasOcean = 0;
    Vector3 position;
    uint16_t gridSize = 0;
    float cellSize = 0.0f;
    float amplitude = 0.0f;
    float patchLength = 0.0f;
    float frequency = 0.0f;
    Vector2 wind;
    GFXColor surfaceColor;
    GFXColor fogColor;
    float fogDensity = 0.0f;
    float values[7] = {};
    file >> hasOcean >> position >> gridSize >> cellSize >> amplitude >> patchLength >> frequency >> wind >>
        surfaceColor >> fogColor >> fogDensity;
    for (float& value : values)
        file >> value;
    // The name may take what the section holds beyond its count and the reflector offset.
    const uint32_t trailer = version > 32 ? kReflectorOffsetSize : 0;
    const uint32_t room = file.GetBytesLeftInSection();
    String foamMapName;
    // With 20 bytes left and a version above 32, the name may take 20 - 4 - 4 = 12. The comparison
    // comes first because the unsigned subtraction would wrap to a huge limit.
    file.GetSecureString(foamMapName, room >= sizeof(uint32_t) + trailer ? room - sizeof(uint32_t) - trailer : 0);
    // Files up to version 32 do not store the offset, so the present value stays.
    float reflectorOffset = fReflectorOffset;
    if (file.GetBytesLeftInSection() < trailer)
    {
        Log::Error(kLogCategoryLoadSave, "Ocean settings section is truncated");
        file.EndReadSection();
        return false;
    }
    if (version > 32)
        file >> reflectorOffset;
    file.EndReadSection();

    // Nothing below returns false, so the settings change together or not at all.
    vPosition = position;
    iGridSize = gridSize;
    fCellSize = cellSize;
    fWavesAmplitude = amplitude;
    fPatchLength = patchLength;
    fWavesFrequency = frequency;
    vWind = wind;
    // The setters are used here so that a reflector that already exists takes the new colours and
    // density.
    SetOceanReflectionColor(surfaceColor);
    SetOceanUnderwaterFogColor(fogColor);
    SetOceanUnderwaterFogDensity(fogDensity);
    fReflectionNoiseScale = values[0];
    fRefractionNoiseScale = values[1];
    fSurfaceColorMaxDistance = values[2];
    fNormalMapTiling = values[3];
    fFoamMapTiling = values[4];
    fFresnelPower = values[5];
    fFresnelBias = values[6];
    fReflectorOffset = reflectorOffset;

    // With no name in the file, the foam map already set stays in use.
    if (!foamMapName.IsEmpty())
    {
        Kernel* kernel = Kernel::GetInstance();
        // The saved name is relative to the current pack, so the pack name goes in front.
        String name = kernel->GetPackName();
        name += foamMapName;
        Resource* texture = nullptr;
        if (ResourceFactory* factory = kernel->GetResourceFactory())
            texture = factory->GetResource(Resource::kTypeTexture, name);
        if (texture)
        {
            SetOceanFoamMap(static_cast<GFXTexture*>(texture));
            // The ocean took its own reference in the setter, so the one from the factory is
            // released.
            texture->Release();
        }
        else
            Log::Warning(kLogCategoryLoadSave, "Could not load ocean foam texture");
    }
    // Comes last because the build reads the wind and the reflector colours set above. CreateOcean
    // checks the loaded grid and cell size itself.
    if (hasOcean != 0)
        CreateOcean(iGridSize, fCellSize, fPatchLength);
    return true;
}

} // namespace Quarrion::EngineCore
