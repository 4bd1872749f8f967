// Special views built on the frame: a tile of a larger image, an image of any size
// into a pixel buffer, one face of a cube view and a strip of four quarter views.
// Each leaves the target's viewport, the active camera and the device's tile
// transform as it found them.
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Transform.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Quarrion::EngineCore
{
namespace
{

// Renders the scene through the ordinary Draw call several ways by changing the viewport, the
// camera or the device's tile transform around it. Two small guard classes save the viewport and
// the camera pose on construction and write them back on destruction, so an early return after
// that point also restores them. DrawToPixelBuffer draws straight into the target when the image
// fits there; otherwise it calls DrawTile for one tile after another and assembles the pixels on
// the CPU. The cube and panoramic views turn the active camera itself, so nothing else may rely on
// its rotation or field of view until they return.
constexpr int kSpecialViewsLogCategory = 1;
constexpr float kSpecialViewsPi = 3.14159265f;

// The current target's viewport, put back when the view ends.
class SpecialViewsViewport
{
public:
    // The target is held as a plain pointer and used again in the destructor, so it must outlive
    // this guard.
    explicit SpecialViewsViewport(GFXRenderTarget* target) : pTarget(target)
    {
        // Copies the four floats out, because the viewport is about to be overwritten by the view
        // being drawn.
        std::memcpy(aSaved, target->GetViewport(), sizeof(aSaved));
    }
    ~SpecialViewsViewport() { pTarget->SetViewport(aSaved[0], aSaved[1], aSaved[2], aSaved[3]); }
    // A copy would restore the viewport a second time, at the end of its own lifetime, so copying
    // is ruled out.
    SpecialViewsViewport(const SpecialViewsViewport&) = delete;
    SpecialViewsViewport& operator=(const SpecialViewsViewport&) = delete;

private:
    GFXRenderTarget* pTarget;
    float aSaved[4];
};

// The active camera's rotation (parent space) and field of view, put back exactly.
class SpecialViewsCameraPose
{
public:
    // Reads the camera attribute without a check; callers pass a camera that came from
    // SpecialViewsActiveCamera, which has already rejected one without it.
    explicit SpecialViewsCameraPose(Object* camera)
        : pCamera(camera), qRotation(camera->GetTransform().GetRotation(Transform::kParentSpace)),
          fFieldOfView(camera->GetCameraAttributes()->GetFieldOfView())
    {
    }
    ~SpecialViewsCameraPose()
    {
        pCamera->GetTransform().SetRotation(qRotation, Transform::kParentSpace);
        pCamera->GetCameraAttributes()->SetFieldOfView(fFieldOfView);
    }
    SpecialViewsCameraPose(const SpecialViewsCameraPose&) = delete;
    SpecialViewsCameraPose& operator=(const SpecialViewsCameraPose&) = delete;
    const Quaternion& GetSavedRotation() const { return qRotation; }

private:
    Object* pCamera;
    Quaternion qRotation;
    float fFieldOfView;
};

// The scene's active camera with its camera attribute, or null with a warning.
Object* SpecialViewsActiveCamera(Scene* scene, const char* what)
{
    Object* camera = scene ? scene->GetActiveCamera() : nullptr;
    if (!camera || !camera->GetCameraAttributes())
    {
        Log::WarningF(kSpecialViewsLogCategory, "Renderer::%s ( ) failed : no active camera found", what);
        return nullptr;
    }
    return camera;
}

// Covers the four 8-bit-per-channel layouts by size alone, since channel order does not matter for
// copying. Zero stands for another format, and SpecialViewsCopyTile copies nothing for it.
uint32_t SpecialViewsBytesPerPixel(uint32_t format)
{
    switch (format)
    {
    case GFXPixelBuffer::kPixelFormatRGB:
    case GFXPixelBuffer::kPixelFormatBGR:
        return 3;
    case GFXPixelBuffer::kPixelFormatRGBA:
    case GFXPixelBuffer::kPixelFormatBGRA:
        return 4;
    default:
        return 0;
    }
}

// Copies a tile of w x h pixels to column offset x, row offset y of the W x H image,
// leaving out what falls outside.
void SpecialViewsCopyTile(const uint8_t* tile, uint32_t w, uint32_t h, uint8_t* image, uint32_t W, uint32_t H,
                          uint32_t x, uint32_t y, uint32_t bytesPerPixel)
{
    // This test has to come before the subtractions below: W - x and H - y are unsigned and would
    // wrap to huge counts for a tile that starts outside the image.
    if (bytesPerPixel == 0 || x >= W || y >= H)
        return;
    // For a 1920 x 1080 image and 1024 x 768 tiles, the tile at x = 1024, y = 768 keeps min(1024,
    // 896) = 896 columns and min(768, 312) = 312 rows. The source still advances by the full tile
    // width w per row, so the cut columns are skipped.
    const uint32_t columns = std::min(w, W - x);
    const uint32_t rows = std::min(h, H - y);
    for (uint32_t r = 0; r < rows; ++r)
        std::memcpy(image + ((size_t(y) + r) * W + x) * bytesPerPixel, tile + size_t(r) * w * bytesPerPixel,
                    size_t(columns) * bytesPerPixel);
}

} // namespace

// The corners are fractions of the whole image. The camera and the device both learn about the
// tile before Draw and are both set to the full image afterwards, whether or not Draw succeeded.
// Those final values are fixed, not saved ones, so a call cannot be nested inside another tile.
bool Renderer::DrawTile(Scene* scene, float x0, float y0, float x1, float y1, bool clear)
{
    GFXRenderTarget* target = nullptr;
    if (!pDevice || !pDevice->GetRenderTarget(&target) || !target)
        return false;
    Object* camera = SpecialViewsActiveCamera(scene, "DrawTile");
    if (!camera)
        return false;
    SpecialViewsViewport viewport(target);
    // The device takes an offset and a size, the camera two corners: the tile (0.5, 0) to (1, 0.5)
    // becomes offset (0.5, 0) and scale (0.5, 0.5).
    pDevice->SetTileOffsetAndScale(Vector2(x0, y0), Vector2(x1 - x0, y1 - y0));
    target->SetViewport(0.0f, 0.0f, 1.0f, 1.0f);
    ObjectCameraAttributes* attributes = camera->GetCameraAttributes();
    attributes->SetTileRect(x0, y0, x1, y1);
    const bool drawn = Draw(scene, clear);
    attributes->SetTileRect(0.0f, 0.0f, 1.0f, 1.0f);
    pDevice->SetTileOffsetAndScale(Vector2(0.0f, 0.0f), Vector2(1.0f, 1.0f));
    return drawn;
}

bool Renderer::DrawToPixelBuffer(Scene* scene, uint16_t width, uint16_t height, GFXPixelBuffer* buffer)
{
    GFXRenderTarget* target = nullptr;
    if (!pDevice || !pDevice->GetRenderTarget(&target) || !target || !buffer)
        return false;
    SpecialViewsViewport viewport(target);
    const uint32_t w = target->GetWidth();
    const uint32_t h = target->GetHeight();
    if (w == 0 || h == 0)
        return false;
    // Both dimensions must fit; if just one is too large, the whole image goes through the tiled
    // path.
    if (w >= width && h >= height)
    {
        // The image fills only the corner of the target that is read back: 512 x 384 on a 1024 x
        // 768 target gives a viewport of 0.5 x 0.5.
        target->SetViewport(0.0f, 0.0f, float(width) / float(w), float(height) / float(h));
        return Draw(scene, true) && target->CopyToPixelBuffer(buffer, 0, 0, width, height);
    }

    // Rounds up so that the tiles cover the last partial column and row: width 1920 over w = 1024
    // gives 2943 / 1024 = 2 columns.
    const uint32_t columns = (width + w - 1) / w;
    const uint32_t rows = (height + h - 1) / h;
    const uint32_t bytesPerPixel = SpecialViewsBytesPerPixel(buffer->GetPixelFormat());
    GFXPixelBuffer* tile = nullptr;
    if (!GFXPixelBuffer::Create(w * h, buffer->GetPixelFormat(), &tile) || !tile)
    {
        if (tile)
            tile->Release();
        return false;
    }
    // DrawTile saves and restores the viewport around each tile, so this full viewport is what it
    // returns to. The guard above brings back the caller's viewport at the end.
    target->SetViewport(0.0f, 0.0f, 1.0f, 1.0f);
    bool copied = true;
    bool allTilesDrawn = true;
    // The two failures differ: a tile that is not drawn or placed is noted and the rest go on,
    // while a failed read-back clears copied and ends both loops. Either way the result is false
    // and control reaches the single Release below.
    for (uint32_t i = 0; i < columns && copied; ++i)
        for (uint32_t j = 0; j < rows && copied; ++j)
        {
            // The effect resources follow the tile's frame.
            if (scene && scene->GetBloomIntensity() > 0.000001f)
            {
                target->EnableFSFXSupport(false);
                target->EnableFSFXSupport(true);
            }
            if (!DrawTile(scene, float(i) / float(columns), float(j) / float(rows), float(i + 1) / float(columns),
                          float(j + 1) / float(rows), true))
            {
                allTilesDrawn = false;
                continue;
            }
            if (!target->CopyToPixelBuffer(tile, 0, 0, uint16_t(w), uint16_t(h)))
            {
                copied = false;
                break;
            }
            bool placed = false;
            // Each Unlock is paired with its own successful Lock, so the destination is released
            // even when the tile cannot be locked.
            if (buffer->Lock(GFXPixelBuffer::kLockModeWrite, 0, 0))
            {
                if (tile->Lock(GFXPixelBuffer::kLockModeRead, 0, 0))
                {
                    SpecialViewsCopyTile(tile->GetLockedData(), w, h, buffer->GetLockedData(), width, height, i * w,
                                         j * h, bytesPerPixel);
                    tile->Unlock();
                    placed = true;
                }
                buffer->Unlock();
            }
            allTilesDrawn = allTilesDrawn && placed;
        }
    tile->Release();
    if (copied && !allTilesDrawn)
        Log::Warning(kSpecialViewsLogCategory, "Renderer::DrawToPixelBuffer ( ) failed : a tile was not drawn");
    return copied && allTilesDrawn;
}

bool Renderer::DrawCubeFace(Scene* scene, uint8_t face, bool clear)
{
    GFXRenderTarget* target = nullptr;
    if (!pDevice || !pDevice->GetRenderTarget(&target) || !target)
        return false;
    Object* camera = SpecialViewsActiveCamera(scene, "DrawCubeFace");
    if (!camera)
        return false;
    // Angles for SetAngles, in radians: faces 0 to 3 step the second angle by a quarter turn,
    // faces 4 and 5 turn the first angle a quarter either way.
    static const float kFaceAngles[6][3] = {
        {0.0f, 0.0f, 0.0f},
        {0.0f, kSpecialViewsPi / 2.0f, 0.0f},
        {0.0f, kSpecialViewsPi, 0.0f},
        {0.0f, -kSpecialViewsPi / 2.0f, 0.0f},
        {kSpecialViewsPi / 2.0f, 0.0f, 0.0f},
        {-kSpecialViewsPi / 2.0f, 0.0f, 0.0f},
    };
    // Checked before the guards are built and before the table is indexed, so a bad face leaves
    // the camera and viewport untouched.
    if (face >= 6)
    {
        Log::WarningF(kSpecialViewsLogCategory, "Renderer::DrawCubeFace ( ) failed : bad face %u", unsigned(face));
        return false;
    }
    SpecialViewsViewport viewport(target);
    SpecialViewsCameraPose pose(camera);
    target->SetViewport(0.0f, 0.0f, 1.0f, 1.0f);
    Quaternion rotation;
    rotation.SetAngles(kFaceAngles[face][0], kFaceAngles[face][1], kFaceAngles[face][2]);
    // Replaces the camera's rotation instead of adding to it, so the faces line up with the
    // parent's axes whichever way the camera was looking.
    camera->GetTransform().SetRotation(rotation, Transform::kParentSpace);
    camera->GetCameraAttributes()->SetFieldOfView(0.7853982f);
    return Draw(scene, clear);
}

bool Renderer::DrawPanoramic(Scene* scene, bool /*clear*/)
{
    GFXRenderTarget* target = nullptr;
    if (!pDevice || !pDevice->GetRenderTarget(&target) || !target)
        return false;
    Object* camera = SpecialViewsActiveCamera(scene, "DrawPanoramic");
    if (!camera || target->GetWidth() == 0)
        return false;
    SpecialViewsViewport viewport(target);
    SpecialViewsCameraPose pose(camera);
    // Only the heading of the camera is kept: a camera looking down still gives four
    // horizontal views.
    const Quaternion& saved = pose.GetSavedRotation();
    // Keeping y and w and rescaling to unit length leaves the turn about the vertical axis: (0.5,
    // 0.5, 0.5, 0.5) has length 0.7071 here and becomes (0, 0.7071, 0, 0.7071), a quarter turn.
    Quaternion heading(0.0f, saved.y, 0.0f, saved.w);
    const float length = std::sqrt(heading.y * heading.y + heading.w * heading.w);
    if (length > 0.000001f)
        heading = Quaternion(0.0f, heading.y / length, 0.0f, heading.w / length);
    // The tangent is the height over a quarter of the width, the shape of one strip. A 1600 x 400
    // target has square strips and gives atan(1) = 0.785, the same angle DrawCubeFace sets. The
    // zero-width test above protects this division.
    const float angle = std::atan(4.0f * float(target->GetHeight()) / float(target->GetWidth()));
    bool drawn = false;
    for (uint32_t k = 0; k < 4; ++k)
    {
        target->SetViewport(0.25f * float(k), 0.0f, 0.25f, 1.0f);
        Quaternion rotation;
        rotation.SetAngles(0.0f, float(k) * kSpecialViewsPi / 2.0f, 0.0f);
        // Set afresh for each strip before the heading is applied, so the turns do not add up from
        // one strip to the next.
        camera->GetTransform().SetRotation(rotation, Transform::kParentSpace);
        camera->GetTransform().Rotate(heading, Transform::kLocalSpace);
        camera->GetCameraAttributes()->SetFieldOfView(angle);
        // Only the first strip clears, or later ones would wipe those already drawn. Draw stands
        // left of the || so that it still runs after an earlier success; one drawn strip is enough
        // for a true result.
        drawn = Draw(scene, k == 0) || drawn;
    }
    return drawn;
}

} // namespace Quarrion::EngineCore
