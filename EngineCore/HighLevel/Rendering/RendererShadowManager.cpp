/*
 * Chooses between two shadow methods, CSM and TSM, keeps the depth maps and soft-shadow textures
 * in step with that choice, and holds the culling, bounding-box and fade helpers for them. The
 * setters only record wanted values; PrepareDraw compares these with the active ones, rebuilds
 * what changed and then hands over to the chosen method. Draw refuses to run until source 0 has a
 * map, so PrepareDraw has to come first. Both store the camera in pCamera, which the screen-size
 * and frustum helpers read. The light list must be filled before casters are culled, because the
 * first light gives the shadow direction.
 */
#include "EngineCore/HighLevel/Rendering/RendererShadowManager.h"

#include "EngineCore/EditionLevel/RendererEditionManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXPBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace Quarrion::EngineCore
{
namespace
{

// Starting bound for growing a box: min begins at +999999 and max at -999999, so the first point
// within that range replaces both.
constexpr float kShadowBoxStart = 999999.0f;

// Takes the pointer by reference so that the caller's own field becomes null; a second call on the
// same field then does nothing.
template <typename T>
void ShadowReleaseResource(T*& resource)
{
    if (resource)
        resource->Release();
    resource = nullptr;
}

GFXTexture* ShadowCreateTexture()
{
    ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory();
    return factory ? static_cast<GFXTexture*>(factory->CreateTemporaryResource(Resource::kTypeTexture)) : nullptr;
}

// Bits 0, 1 and 2 of the corner index pick max over min for x, y and z, so corner 5 is (max.x,
// min.y, max.z). The edge loops below depend on this numbering: two corners share an edge exactly
// when their indices differ in one bit.
void ShadowBoxCorners(const Box& box, Vector3 corners[8])
{
    for (int i = 0; i < 8; ++i)
        corners[i] = Vector3((i & 1) ? box.max.x : box.min.x, (i & 2) ? box.max.y : box.min.y,
                             (i & 4) ? box.max.z : box.min.z);
}

// Grows an inverted box over the objects: x ranges 0..2 and 5..6 give 0..6. For an empty list it
// returns false and leaves the box inverted, with min above max, so the result must be checked
// before the box is used.
bool ShadowUnionOfBoxes(const Array<Object*>& objects, Box& box)
{
    box.min = Vector3(kShadowBoxStart, kShadowBoxStart, kShadowBoxStart);
    box.max = Vector3(-kShadowBoxStart, -kShadowBoxStart, -kShadowBoxStart);
    for (uint32_t i = 0; i < objects.GetCount(); ++i)
    {
        const Box& objectBox = objects[i]->GetBoundingBox();
        box.min = Vector3(std::min(box.min.x, objectBox.min.x), std::min(box.min.y, objectBox.min.y),
                          std::min(box.min.z, objectBox.min.z));
        box.max = Vector3(std::max(box.max.x, objectBox.max.x), std::max(box.max.y, objectBox.max.y),
                          std::max(box.max.z, objectBox.max.z));
    }
    return objects.GetCount() != 0;
}

} // namespace

// Row n has n + 1 rising values that end at 1, followed by zeros. Four rows fit the limit of four
// that SetShadowCascadeCount puts on the cascade count.
const float RendererShadowManager::_aLogTable[4][4] = {
    {1.0f, 0.0f, 0.0f, 0.0f},
    {0.25f, 1.0f, 0.0f, 0.0f},
    {0.1f, 0.45f, 1.0f, 0.0f},
    {0.05f, 0.25f, 0.55f, 1.0f},
};

// Puts each cascade slot in the empty state that the destroy functions recognise: null textures
// and a render-to-texture handle of 0.
RendererShadowManager::ShadowSource::ShadowSource()
{
    for (uint32_t c = 0; c < kMaxCascades; ++c)
    {
        aPBuffers[c] = nullptr;
        aColorTextures[c] = nullptr;
        aDepthTextures[c] = nullptr;
        aRenderToTextures[c] = 0;
        Matrix44& bias = aBiasMatrices[c];
        // Scale and offset of one half map clip coordinates from -1..1 to the 0..1 range of
        // texture coordinates and depth: -1 becomes 0, 0 becomes 0.5 and 1 stays 1.
        bias.m[0] = bias.m[5] = bias.m[10] = 0.5f;
        bias.m[12] = bias.m[13] = bias.m[14] = 0.5f;
        for (uint32_t p = 0; p < 6; ++p)
        {
            SetFrustumPlane(aLightFrustums[c], p, Plane(0.0f, 1.0f, 0.0f, 0.0f));
            SetFrustumPlane(aViewFrustums[c], p, Plane(0.0f, 1.0f, 0.0f, 0.0f));
        }
        // No finite distance is greater than this, so an unset split never ends a cascade early.
        aSplitDistances[c] = FLT_MAX;
    }
    for (uint32_t p = 0; p < 6; ++p)
        SetFrustumPlane(oViewFrustum, p, Plane(0.0f, 1.0f, 0.0f, 0.0f));
}

// Copies all six planes out, replaces one and copies them back. This works only while Frustum has
// the exact layout of six planes, which the assertion enforces at build time. The index must be
// below 6, as it is not checked here.
void RendererShadowManager::SetFrustumPlane(Frustum& frustum, uint32_t index, const Plane& plane)
{
    // A frustum is its six planes and nothing else.
    static_assert(sizeof(Frustum) == 6 * sizeof(Plane) && std::is_trivially_copyable_v<Frustum>);
    Plane planes[6];
    std::memcpy(static_cast<void*>(planes), static_cast<const void*>(&frustum), sizeof(planes));
    planes[index] = plane;
    std::memcpy(static_cast<void*>(&frustum), static_cast<const void*>(planes), sizeof(planes));
}

RendererShadowManager::RendererShadowManager()
{
    aSources.Grow(kMaxCascades);
    // Source 0 has to exist from the start: PrepareDraw, Draw and the buffer code index it without
    // looking at the count.
    aSources.AddEmpty(1, true);
    // Scratch polygons for IsShadowInsideFrustum, kept as members so they are reused from one edge
    // to the next.
    aClipInput.Grow(32);
    aClipOutput.Grow(32);
}

// The destroy calls reach the device through pRenderer, so the renderer must still be alive here
// or have been set to null beforehand.
RendererShadowManager::~RendererShadowManager()
{
    DestroyShadowCasterMaterial();
    DestroyShadowBuffers();
    DestroySoftShadowTextures();
}

// Null only disconnects: GetDevice then returns null and CanDraw fails. The caster material is
// made with the first renderer and kept for later ones.
void RendererShadowManager::SetRenderer(Renderer* renderer)
{
    if (renderer == pRenderer)
        return;
    pRenderer = renderer;
    if (pRenderer)
        CreateShadowCasterMaterial();
}

GFXDevice* RendererShadowManager::GetDevice() const
{
    return pRenderer ? pRenderer->GetDevice() : nullptr;
}

// ---------------------------------------------------------------------------------
// Settings

void RendererShadowManager::SetShadowCascadeCount(uint16_t count)
{
    // Clamped to 1..4, so 0 gives 1 and 9 gives 4. The maps follow at the next PrepareDraw.
    iWantedCascadeCount = uint8_t(count == 0 ? 1 : (count > 4 ? 4 : count));
}

void RendererShadowManager::SetShadowPCFSampleCount(uint16_t count)
{
    // Snaps to one of three counts: 0 to 3 give 0, 4 to 7 give 4, and 8 or more give 8.
    iPCFSampleCount = count > 7 ? 8 : (count < 4 ? 0 : 4);
}

void RendererShadowManager::SetShadowMapSize(uint16_t size)
{
    // Only the lower limit is applied here. The upper one depends on the active method and is
    // applied in SetupBestShadowingMethod.
    iWantedMapSize = size < 128 ? 128 : size;
}

void RendererShadowManager::ClearLists()
{
    aCasters.RemoveAll(false);
    aReceivers.RemoveAll(false);
    aLights.RemoveAll(false);
}

// ---------------------------------------------------------------------------------
// Per pass

bool RendererShadowManager::CanDraw() const
{
    const GFXDevice* device = GetDevice();
    return bEnabled && device && device->GetCaps().bHardwareRenderer;
}

bool RendererShadowManager::PrepareDraw(Object* camera)
{
    if (!CanDraw())
        return false;
    // Stored before anything else runs because the helpers take the camera from this field, not
    // from a parameter.
    pCamera = camera;
    if (!SetupBestShadowingMethod())
        return false;
    // bCSMActive may be read only after the setup above, which can switch the method, and a failed
    // CSM build clears the flag too.
    return bCSMActive ? CSM_PrepareDraw() : TSM_PrepareDraw();
}

bool RendererShadowManager::Draw(Object* camera)
{
    if (!CanDraw() || !aSources[0].HasMap())
        return false;
    pCamera = camera;
    return bCSMActive ? CSM_Draw() : TSM_Draw();
}

// ---------------------------------------------------------------------------------
// Method and resources

bool RendererShadowManager::CheckCapabilities()
{
    // Runs on every PrepareDraw, so a change in the device's use of programs can switch the method
    // at the next one. Without an initialized device both flags are cleared and the false result
    // stops PrepareDraw before it touches any resource.
    const GFXDevice* device = GetDevice();
    if (!device || !device->IsInitialized())
    {
        bCSMSupported = false;
        bSoftSupported = false;
        return false;
    }
    const GFXDevice::Caps& caps = device->GetCaps();
    bCSMSupported = caps.iTextureUnits > 3 && caps.bFramebufferObject && caps.bShadow &&
                    device->GetUseVertexPrograms() && device->GetUseFragmentPrograms();
    bSoftSupported = caps.bFramebufferObject && caps.bTextureRectangle && caps.bShadow;
    return true;
}

// Settles the method first, then soft or hard, then map size and cascade count, and rebuilds at
// most once at the end however many of them changed. The method has to come before the size
// because the size limit depends on it.
bool RendererShadowManager::SetupBestShadowingMethod()
{
    if (!CheckCapabilities())
        return false;
    // Nothing built yet (or the last build failed) counts as a change, so the first
    // choice makes the maps and soft textures whichever method it lands on.
    bool buffersChanged = !aSources[0].HasMap();
    bool softChanged = bSoftActive && !pSoftColorTextureA;
    const bool csm = bCSMSupported && bCSMWanted;
    if (bCSMActive && !csm)
    {
        Log::Message(kLogCategoryRendering, "Switching to TSM shadows");
        bCSMActive = false;
        bReversedCulling = true;
        // SetShadowMapSize never stores 0, so this forces the size step below to work out the size
        // again under the new method's limit.
        iMapSize = 0;
        buffersChanged = true;
    }
    else if (!bCSMActive && csm)
    {
        Log::Message(kLogCategoryRendering, "Switching to CSM shadows");
        bCSMActive = true;
        bReversedCulling = false;
        iMapSize = 0;
        buffersChanged = true;
    }
    const bool soft = bSoftSupported && bSoftWanted;
    if (bSoftActive && !soft)
    {
        Log::Message(kLogCategoryRendering, "Switching to hard shadows");
        bSoftActive = false;
        softChanged = true;
    }
    else if (!bSoftActive && soft)
    {
        Log::Message(kLogCategoryRendering, "Switching to soft shadows");
        bSoftActive = true;
        softChanged = true;
    }
    if (iMapSize != iWantedMapSize)
    {
        // With 2048 wanted, CSM gets 1024, while TSM gets 2048 on a device whose largest texture
        // is 4096.
        const uint32_t cap = bCSMActive ? 1024u : GetDevice()->GetCaps().iMaxTextureSize;
        const uint16_t size = uint16_t(iWantedMapSize < cap ? iWantedMapSize : cap);
        // A capped size differs from the wanted one on every call (1024 against 2048). This second
        // test keeps that from rebuilding the maps each frame.
        if (size != iMapSize)
        {
            iMapSize = size;
            buffersChanged = true;
        }
    }
    if (iCascadeCount != iWantedCascadeCount)
    {
        iCascadeCount = iWantedCascadeCount;
        buffersChanged = true;
    }
    // The results are not used here: a failed build leaves no map or no soft texture, and the
    // checks at the top of the next call count that as a change.
    if (buffersChanged)
        SetupShadowBuffers();
    if (softChanged)
        SetupSoftShadowTextures();
    return true;
}

// Makes one depth-only map, with no colour texture attached. The slot ends up either complete or
// empty: if the texture or its render target cannot be made, the texture is released and the
// handle goes back to 0.
bool RendererShadowManager::CreateShadowBuffer(uint8_t source, uint8_t cascade)
{
    GFXDevice* device = GetDevice();
    if (!device || !device->GetCaps().bFramebufferObject || !device->GetCaps().bShadow || source >= aSources.GetCount() ||
        cascade >= kMaxCascades)
        return false;
    ShadowSource& shadow = aSources[source];
    // Must come before the new texture is stored, since the assignment would overwrite the only
    // pointer to the old one.
    DestroyShadowBuffer(source, cascade);
    GFXTexture*& texture = shadow.aDepthTextures[cascade];
    texture = ShadowCreateTexture();
    if (!texture)
        return false;
    if (texture->CreateDepth16(iMapSize, iMapSize, GFXTexture::kUsageRenderTarget, 0xFF000000u) &&
        device->CreateRenderToTextureObject(nullptr, texture, shadow.aRenderToTextures[cascade]))
        Log::MessageF(kLogCategoryRendering, "Created Depth Shadow Texture : %dx%d", int(iMapSize), int(iMapSize));
    else
    {
        ShadowReleaseResource(texture);
        shadow.aRenderToTextures[cascade] = 0;
    }
    return texture != nullptr;
}

// Copes with a partly filled or empty slot. The render-to-texture object is destroyed only through
// an initialized device; otherwise its handle is just dropped.
void RendererShadowManager::DestroyShadowBuffer(uint8_t source, uint8_t cascade)
{
    if (source >= aSources.GetCount() || cascade >= kMaxCascades)
        return;
    ShadowSource& shadow = aSources[source];
    ShadowReleaseResource(shadow.aPBuffers[cascade]);
    ShadowReleaseResource(shadow.aColorTextures[cascade]);
    ShadowReleaseResource(shadow.aDepthTextures[cascade]);
    if (shadow.aRenderToTextures[cascade] != 0)
    {
        GFXDevice* device = GetDevice();
        if (device && device->IsInitialized())
            device->DestroyRenderToTextureObject(shadow.aRenderToTextures[cascade]);
        shadow.aRenderToTextures[cascade] = 0;
    }
}

void RendererShadowManager::DestroyShadowBuffers()
{
    // Goes over every possible slot, not iCascadeCount, which already holds the new value at this
    // point. Going from 4 cascades to 2, slots 2 and 3 would otherwise keep their maps.
    for (uint8_t c = 0; c < kMaxCascades; ++c)
        DestroyShadowBuffer(0, c);
}

// TSM uses a single map in cascade slot 0, CSM one map per cascade.
bool RendererShadowManager::CreateShadowBuffers()
{
    if (!bCSMActive)
        return CreateShadowBuffer(0, 0);
    for (uint8_t c = 0; c < iCascadeCount; ++c)
        if (!CreateShadowBuffer(0, c))
        {
            // CSM needs its full set, so one failure frees the maps already made and leaves CSM.
            // The next PrepareDraw tries it again if it is still wanted and supported.
            DestroyShadowBuffers();
            bCSMActive = false;
            return false;
        }
    return true;
}

bool RendererShadowManager::SetupShadowBuffers()
{
    DestroyShadowBuffers();
    return CreateShadowBuffers();
}

// Replaces the whole set, so texture pointers taken before the call must not be used after it. If
// one of the three textures cannot be obtained, the others are released as well.
bool RendererShadowManager::CreateSoftShadowTexturesOfSize(uint16_t width, uint16_t height)
{
    GFXDevice* device = GetDevice();
    DestroySoftShadowTextures();
    pSoftColorTextureA = ShadowCreateTexture();
    pSoftColorTextureB = ShadowCreateTexture();
    pSoftDepthTexture = ShadowCreateTexture();
    if (!device || !pSoftColorTextureA || !pSoftColorTextureB || !pSoftDepthTexture)
    {
        DestroySoftShadowTextures();
        return false;
    }
    // A white border: the blur and the lookup read past the edges as unshadowed.
    pSoftColorTextureA->CreateColor32(width, height, GFXTexture::kUsageRenderTarget, 0xFFFFFFFF, nullptr, 0, false);
    pSoftColorTextureB->CreateColor32(width, height, GFXTexture::kUsageRenderTarget, 0xFFFFFFFF, nullptr, 0, false);
    pSoftDepthTexture->CreateDepth24(width, height, GFXTexture::kUsageDepthRenderBuffer, 0);
    // Both colour textures share one depth buffer, which is why all three are created with the
    // same width and height.
    device->CreateRenderToTextureObject(pSoftColorTextureA, pSoftDepthTexture, iSoftTargetA);
    device->CreateRenderToTextureObject(pSoftColorTextureB, pSoftDepthTexture, iSoftTargetB);
    return true;
}

bool RendererShadowManager::CreateSoftShadowTextures()
{
    if (!bSoftActive)
        return false;
    const GFXDevice* device = GetDevice();
    if (!device || !device->GetCaps().bFramebufferObject || !device->GetCaps().bShadow)
        return true;
    // Only a starting size; AdjustSoftShadowTextureSize replaces it with one taken from the
    // window.
    if (!CreateSoftShadowTexturesOfSize(64, 64))
        return false;
    Log::MessageF(kLogCategoryRendering, "Created Soft Shadow Textures : %dx%d", 64, 64);
    return true;
}

bool RendererShadowManager::AdjustSoftShadowTextureSize()
{
    const GFXDevice* device = GetDevice();
    GFXRenderTarget* window = device ? device->GetDefaultRenderTarget() : nullptr;
    if (!pSoftColorTextureA || !pSoftColorTextureB || !pSoftDepthTexture || !window)
        return false;
    const GFXDeviceContext* context = window->GetContext();
    // Half the window in each direction, rounded down: 1280x720 gives 640x360, and a width of 1365
    // gives 682. The context's size is preferred when there is one.
    const uint16_t width = uint16_t((context ? context->GetWidth() : window->GetWidth()) / 2);
    const uint16_t height = uint16_t((context ? context->GetHeight() : window->GetHeight()) / 2);
    // Checking one texture is enough because the set is always created at a single size.
    if (pSoftColorTextureA->GetWidth() == width && pSoftColorTextureA->GetHeight() == height)
        return true;
    if (!CreateSoftShadowTexturesOfSize(width, height))
        return false;
    Log::MessageF(kLogCategoryRendering, "Adjusted Soft Shadow Textures : %dx%d", int(width), int(height));
    return true;
}

// A complete set is kept whatever its size, and an incomplete one is made anew. With soft shadows
// off, whatever is left of the set is freed.
bool RendererShadowManager::SetupSoftShadowTextures()
{
    const bool any = pSoftColorTextureA || pSoftColorTextureB || pSoftDepthTexture;
    const bool all = pSoftColorTextureA && pSoftColorTextureB && pSoftDepthTexture;
    if (bSoftActive)
        return all ? true : CreateSoftShadowTextures();
    if (any)
        DestroySoftShadowTextures();
    return true;
}

// Destroys the render targets before the textures attached to them. Handles and pointers are
// cleared, so calling it again does nothing.
void RendererShadowManager::DestroySoftShadowTextures()
{
    GFXDevice* device = GetDevice();
    for (uint32_t* target : {&iSoftTargetA, &iSoftTargetB})
        if (*target != 0)
        {
            if (device && device->IsInitialized())
                device->DestroyRenderToTextureObject(*target);
            *target = 0;
        }
    ShadowReleaseResource(pSoftColorTextureA);
    ShadowReleaseResource(pSoftColorTextureB);
    ShadowReleaseResource(pSoftDepthTexture);
}

// Creates the material on the first call and reuses it afterwards. Without a resource factory it
// stays null and the result is false.
bool RendererShadowManager::CreateShadowCasterMaterial()
{
    if (!pCasterMaterial)
    {
        ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory();
        pCasterMaterial =
            factory ? static_cast<GFXMaterial*>(factory->CreateTemporaryResource(Resource::kTypeMaterial)) : nullptr;
        if (pCasterMaterial)
        {
            const GFXColor black(0x000000FF);
            pCasterMaterial->SetEmissive(black);
            pCasterMaterial->SetAmbient(black);
            pCasterMaterial->SetDiffuse(black);
            pCasterMaterial->SetSpecular(black);
            pCasterMaterial->SetUseDepthWrite(true);
            pCasterMaterial->SetOpacity(255);
        }
    }
    return pCasterMaterial != nullptr;
}

void RendererShadowManager::DestroyShadowCasterMaterial()
{
    ShadowReleaseResource(pCasterMaterial);
}

// ---------------------------------------------------------------------------------
// Helpers of both methods

bool RendererShadowManager::BuildShadowLightList()
{
    // Both methods work with one light, so only the first is kept; the second argument is a count,
    // so 3 lights remove 2 starting at index 1.
    if (aLights.GetCount() > 1)
        aLights.RemoveAt(1, aLights.GetCount() - 1);
    return aLights.GetCount() == 1;
}

// Drops casters that look too small or whose shadow cannot be seen. Needs a light in aLights and a
// current pCamera; without camera attributes no caster passes the frustum test.
bool RendererShadowManager::BuildShadowCasterList()
{
    if (aLights.GetCount() == 0)
        return false;
    Vector3 axis = aLights[0]->GetTransform().GetZAxis(Transform::kGlobalSpace);
    const float squaredLength = axis.GetSquaredLength();
    // A near-zero axis becomes the zero vector instead of being divided by its tiny length; the
    // extrusion is then zero and only the box itself is tested.
    axis = squaredLength > 1e-10f ? axis * (1.0f / std::sqrt(squaredLength)) : Vector3(0.0f, 0.0f, 0.0f);
    // Shadows run along the light's negative Z axis: an axis of (0, 0, 2) is normalised to (0, 0,
    // 1) and gives (0, 0, -10000).
    const Vector3 extrusion = axis * -10000.0f;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < aCasters.GetCount(); ++i)
    {
        Object* caster = aCasters[i];
        // Survivors move to the front in their old order: with A, B, C and B rejected, C moves to
        // index 1 and the last entry is cut off below. The cheap size test runs first and spares
        // small casters the clipping.
        if (ComputeScreenSize(caster, true) >= fCastersMinScreenSize && IsShadowInsideFrustum(caster, extrusion))
            aCasters[kept++] = caster;
    }
    if (kept < aCasters.GetCount())
        aCasters.RemoveAt(kept, aCasters.GetCount() - kept);
    return kept != 0;
}

// Accepts at once when the box centre is inside the view. Otherwise each box edge is swept along
// the extrusion into a quad, and one quad that survives clipping is enough, so a caster outside
// the view is kept if its shadow reaches in.
bool RendererShadowManager::IsShadowInsideFrustum(const Object* object, const Vector3& extrusion)
{
    const ObjectCameraAttributes* camera = pCamera ? pCamera->GetCameraAttributes() : nullptr;
    if (!camera)
        return false;
    const Frustum& frustum = camera->GetFrustum();
    const Box& box = object->GetBoundingBox();
    const Vector3 center = box.GetCenter();
    bool inside = true;
    // Plane normals point inward, so a negative distance to one plane already puts the centre
    // outside and ends the loop.
    for (uint32_t p = 0; p < 6 && inside; ++p)
        inside = frustum.GetPlane(p).GetSignedDistance(center) >= 0.0f;
    if (inside)
        return true;
    Vector3 corners[8];
    ShadowBoxCorners(box, corners);
    // The twelve edges: corner pairs that differ in one coordinate bit.
    for (int from = 0; from < 8; ++from)
        for (int bit = 1; bit < 8; bit <<= 1)
        {
            // Starts each edge only from the corner with the bit clear, so no edge is clipped
            // twice: corner 0 starts three edges and corner 7 none.
            if (from & bit)
                continue;
            const Vector3& p0 = corners[from];
            const Vector3& p1 = corners[from | bit];
            aClipInput.RemoveAll(false);
            // The points go around the quad's outline; swapping the last two would make the
            // polygon cross itself.
            aClipInput.Add(p0);
            aClipInput.Add(p0 + extrusion);
            aClipInput.Add(p1 + extrusion);
            aClipInput.Add(p1);
            if (oClipper.ClipPolygon(frustum, aClipInput, aClipOutput))
                return true;
        }
    return false;
}

bool RendererShadowManager::ComputeShadowCastersBoundingBox()
{
    return ShadowUnionOfBoxes(aCasters, oCastersBox);
}

bool RendererShadowManager::ComputeShadowReceiversBoundingBox()
{
    return ShadowUnionOfBoxes(aReceivers, oReceiversBox);
}

// The cascade's aViewFrustumPoints must be filled in first; the box is in the same space as those
// points.
void RendererShadowManager::ComputeViewFrustumBoundingBox(uint8_t source, uint8_t cascade)
{
    ShadowSource& shadow = aSources[source];
    Box& box = shadow.aViewFrustumBoxes[cascade];
    box.min = Vector3(kShadowBoxStart, kShadowBoxStart, kShadowBoxStart);
    box.max = Vector3(-kShadowBoxStart, -kShadowBoxStart, -kShadowBoxStart);
    for (const Vector3& p : shadow.aViewFrustumPoints[cascade])
    {
        box.min = Vector3(std::min(box.min.x, p.x), std::min(box.min.y, p.y), std::min(box.min.z, p.z));
        box.max = Vector3(std::max(box.max.x, p.x), std::max(box.max.y, p.y), std::max(box.max.z, p.z));
    }
}

// Approximates the share of the view an object covers as box diagonal over distance, times the
// camera's factor. A diagonal of 2 at distance 10 with factor 1 gives 0.2. Clamping limits the
// result to 1.
float RendererShadowManager::ComputeScreenSize(const Object* object, bool clamp) const
{
    const ObjectCameraAttributes* camera = pCamera ? pCamera->GetCameraAttributes() : nullptr;
    const Box& box = object->GetBoundingBox();
    const float distance = pCamera ? (box.GetCenter() - pCamera->ComputeGlobalTranslation()).GetLength() : 0.0f;
    // Also covers a missing camera, whose distance is set to 0 above, and prevents a division by
    // zero.
    float size = distance < 1e-6f ? 0.0f
                                  : (box.max - box.min).GetLength() / distance *
                                        (camera ? camera->GetInverseDoubleTangent() : 1.0f);
    // Written as a negated test so that a NaN size also returns 0.
    if (!(size > 0.0f))
        return 0.0f;
    return clamp ? std::min(size, 1.0f) : size;
}

float RendererShadowManager::ComputeShadowAttenuation(const Object* object) const
{
    const float size = ComputeScreenSize(object, false);
    if (!(size > 0.0f))
        return 0.0f;
    if (size >= 1.0f || size > 0.2f)
        return 1.0f;
    if (size < 0.05f)
        return 0.0f;
    // Linear fade from 0 at size 0.05 to 1 at size 0.2; the factor is 1 / 0.15. A size of 0.125
    // gives 0.075 * 6.667, about 0.5. Both ends meet the constant ranges, so a shadow does not pop
    // as its object moves away.
    return (size - 0.05f) * 6.6666665f;
}

// Shows the box left by the last ComputeShadowCastersBoundingBox call, so that has to run first.
void RendererShadowManager::DebugDrawShadowCastersBoundingBox()
{
    RendererEditionManager* edition = pRenderer ? pRenderer->GetEditionManager() : nullptr;
    if (edition)
        edition->QueryDraw3DAABox(oCastersBox.min, oCastersBox.max, GFXColor(0xFFFFFF40));
}

void RendererShadowManager::DebugDrawLightFrustum(uint8_t source, uint8_t cascade)
{
    RendererEditionManager* edition = pRenderer ? pRenderer->GetEditionManager() : nullptr;
    if (!edition)
        return;
    const ShadowSource& shadow = aSources[source];
    // The inverse of projection times view takes the corners of the -1..1 clip cube back to world
    // space, where they outline the volume this cascade's map covers.
    Matrix44 inverse = shadow.aProjMatrices[cascade] * shadow.aViewMatrices[cascade];
    inverse.Invert();
    Vector3 corners[8];
    ShadowBoxCorners(Box(Vector3(-1.0f, -1.0f, -1.0f), Vector3(1.0f, 1.0f, 1.0f)), corners);
    for (Vector3& corner : corners)
        corner = inverse.TransformVector44(corner);
    for (int from = 0; from < 8; ++from)
        for (int bit = 1; bit < 8; bit <<= 1)
            if (!(from & bit))
                edition->QueryDraw3DLine(corners[from], corners[from | bit], GFXColor(0xFFFFFFFF));
}

} // namespace Quarrion::EngineCore
