// The sample game as the player draws it: the variant that saves its screen at frame
// 150, run headless on llvmpipe; the saved frame is read back and the scene's points
// are projected in the test, with glm, from the camera the description places.
#include "Shell/PlayerProcessSupport.h"

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Quarrion::Shell::Tests
{
namespace
{

// Where Content/Sample/Sample.pack puts things.
const glm::vec3 kCamera(0.0f, 4.0f, 12.0f);
const glm::vec3 kCameraTarget(0.0f, 0.5f, 0.0f);
const glm::vec3 kLight(-12.0f, 14.0f, -4.0f);
const glm::vec3 kBallRest(0.0f, 0.5f, 0.0f);
constexpr float kBallRadius = 0.5f;
// The camera's default field of view: half the vertical angle, in radians.
constexpr float kHalfFieldOfView = 0.3839724f;
constexpr float kNear = 0.1f;
constexpr float kFar = 1000.0f;
// The terrain: 4 x 2 chunks of 8 units from (-16, -26), hills of a wave, grass on a grid
// of 0.5 where the ground is at most 0.5 high, blades 0.6 high; the pebble dropped
// above the hollow at (2, -12).
constexpr float kTerrainLowX = -16.0f, kTerrainHighX = 16.0f, kTerrainLowZ = -26.0f, kTerrainHighZ = -10.0f;
constexpr float kGrassSpacing = 0.5f, kGrassTop = 0.5f, kBladeHeight = 0.6f;
const glm::vec2 kPebbleDrop(2.0f, -12.0f);

float TerrainHeight(float x, float z)
{
    constexpr float k = 6.2831853f / 8.0f;
    return 0.75f + 0.75f * std::sin(k * x) * std::cos(k * z);
}

glm::vec3 TerrainNormal(float x, float z)
{
    constexpr float k = 6.2831853f / 8.0f;
    const float dx = 0.75f * k * std::cos(k * x) * std::cos(k * z);
    const float dz = -0.75f * k * std::sin(k * x) * std::sin(k * z);
    return glm::normalize(glm::vec3(-dx, 1.0f, -dz));
}

bool OnTerrain(float x, float z)
{
    return x >= kTerrainLowX && x <= kTerrainHighX && z >= kTerrainLowZ && z <= kTerrainHighZ;
}

struct Pixel
{
    int r = 0;
    int g = 0;
    int b = 0;
    int Brightness() const { return r + g + b; }
};

// A 24- or 32-bit uncompressed BMP, rows from the bottom as GL reads them.
struct BitmapImage
{
    int iWidth = 0;
    int iHeight = 0;
    int iBytesPerPixel = 0;
    std::string sBytes;
    size_t iPixelOffset = 0;
    size_t iRowBytes = 0;

    bool Read(const std::string& bytes)
    {
        auto read32 = [&](size_t at) {
            uint32_t value = 0;
            std::memcpy(&value, bytes.data() + at, 4);
            return value;
        };
        if (bytes.size() < 54 || bytes.compare(0, 2, "BM") != 0)
            return false;
        iPixelOffset = read32(10);
        iWidth = static_cast<int>(read32(18));
        iHeight = static_cast<int>(read32(22));
        uint16_t bits = 0;
        std::memcpy(&bits, bytes.data() + 28, 2);
        iBytesPerPixel = bits / 8;
        iRowBytes = (static_cast<size_t>(iWidth) * iBytesPerPixel + 3) & ~size_t(3);
        sBytes = bytes;
        return (iBytesPerPixel == 3 || iBytesPerPixel == 4) && iWidth > 0 && iHeight > 0 &&
               iPixelOffset + iRowBytes * iHeight <= bytes.size();
    }
    // The pixel at window coordinates (y up from the bottom row).
    Pixel At(int x, int y) const
    {
        const size_t at = iPixelOffset + static_cast<size_t>(y) * iRowBytes + static_cast<size_t>(x) * iBytesPerPixel;
        const auto* p = reinterpret_cast<const unsigned char*>(sBytes.data() + at);
        return Pixel{p[2], p[1], p[0]};
    }
};

// The frame's label against texts drawn by Pillow from the glyph sheet the sample's
// font is made of: the label's pixels (its yellow, in the top eighth of the left half,
// above the sandy hills) are cut to
// their box, and so is each text, drawn glyph after glyph (each as wide as its opaque
// columns plus a sixteenth of a cell, a space 0.3 cell) and scaled to the label's
// box. Prints, per text, the share of the box's pixels that differ.
const char* const kLabelScript = R"(
import sys
from PIL import Image
frame = Image.open(sys.argv[1]).convert('RGB')
sheet = Image.open(sys.argv[2]).convert('RGBA')
w, h = frame.size
def is_label(p):
    return p[0] > 150 and p[0] > p[2] + 50
mask = Image.new('1', (w // 2, h // 8))
for y in range(h // 8):
    for x in range(w // 2):
        if is_label(frame.getpixel((x, y))):
            mask.putpixel((x, y), 1)
box = mask.getbbox()
if not box:
    print('none')
    sys.exit(0)
label = mask.crop(box)
cell = sheet.width // 16
alpha = sheet.split()[3]
def drawn(text):
    glyphs = []
    for ch in text.encode('cp1252'):
        glyph = alpha.crop(((ch % 16) * cell, (ch // 16) * cell, (ch % 16 + 1) * cell, (ch // 16 + 1) * cell))
        opaque = glyph.point(lambda v: 255 if v > 32 else 0).getbbox()
        width = opaque[2] + cell // 16 if opaque else int(cell * 0.3)
        glyphs.append(glyph.crop((0, 0, width, cell)))
    line = Image.new('L', (sum(g.width for g in glyphs), cell), 0)
    left = 0
    for g in glyphs:
        line.paste(g, (left, 0))
        left += g.width
    line = line.point(lambda v: 255 if v > 128 else 0)
    return line.crop(line.getbbox()).resize(label.size).convert('1')
for text in sys.argv[3:]:
    candidate = drawn(text)
    differ = sum(1 for y in range(label.height) for x in range(label.width)
                 if bool(label.getpixel((x, y))) != bool(candidate.getpixel((x, y))))
    print('%s=%.3f' % (text, differ / float(label.width * label.height)))
)";

// Whether the ray from origin along direction (normalised) meets the sphere.
bool RayMeetsSphere(const glm::vec3& origin, const glm::vec3& direction, const glm::vec3& centre, float radius)
{
    const glm::vec3 toCentre = centre - origin;
    const float along = glm::dot(toCentre, direction);
    return along > 0.0f && glm::dot(toCentre, toCentre) - along * along < radius * radius;
}

class SampleDrawn : public PlayerProcess
{
protected:
    // What the player's run left: its log and the frame it saved. The run is the same
    // for every case, so it is made once per process and each case reads what it left.
    struct SampleRun
    {
        bool bRan = false;
        bool bSucceeded = false;
        std::string sLog;
        std::string sFrame;
        int iShownFrame = 0;
    };
    static SampleRun& SharedRun()
    {
        static SampleRun run;
        return run;
    }

    void SetUp() override
    {
        SampleRun& shared = SharedRun();
        if (!shared.bRan)
        {
            shared.bRan = true;
            RunTheSample(shared);
        }
        ASSERT_TRUE(shared.bSucceeded) << "the sample's run failed: see the first case's output";
        sLog = shared.sLog;
        iShownFrame = shared.iShownFrame;
        ASSERT_TRUE(oFrame.Read(shared.sFrame));
        sFramePath = oHome.WriteFile("Frame.bmp", shared.sFrame);
        const float aspect = static_cast<float>(oFrame.iWidth) / static_cast<float>(oFrame.iHeight);
        mViewProjection = glm::perspective(2.0f * kHalfFieldOfView, aspect, kNear, kFar) *
                          glm::lookAt(kCamera, kCameraTarget, glm::vec3(0.0f, 1.0f, 0.0f));
    }

    void RunTheSample(SampleRun& shared)
    {
        const std::string pack = QUARRION_TEST_PACKS_DIR + "/SampleShot.zqk";
        PlayerRun run = Run({"-f", "0", "-w", "640", "-h", "480", pack});
        ASSERT_FALSE(run.bTimedOut);
        ASSERT_EQ(run.iStatus, 0) << run.sErrors;
        const std::string log = Log();
        const std::string saved = "Sample: screen saved showing frame ";
        const size_t savedAt = log.find(saved);
        ASSERT_NE(savedAt, std::string::npos) << log;
        const std::string written = "Write local GamePlayerFile ";
        size_t at = log.find(written);
        ASSERT_NE(at, std::string::npos) << log;
        at += written.size();
        std::string path = log.substr(at, log.find('\n', at) - at);
        if (!path.empty() && path.back() == '.')
            path.pop_back();
        BitmapImage frame;
        const std::string bytes = Quarrion::Tests::ReadWholeFile(path);
        ASSERT_TRUE(frame.Read(bytes)) << path;
        shared.sLog = log;
        shared.sFrame = bytes;
        shared.iShownFrame = std::atoi(log.c_str() + savedAt + saved.size());
        shared.bSucceeded = true;
    }

    // The frame's pixel where a world point is drawn.
    Pixel Drawn(const glm::vec3& point, bool* inside = nullptr) const
    {
        const glm::vec4 clip = mViewProjection * glm::vec4(point, 1.0f);
        const int x = static_cast<int>((clip.x / clip.w * 0.5f + 0.5f) * static_cast<float>(oFrame.iWidth));
        const int y = static_cast<int>((clip.y / clip.w * 0.5f + 0.5f) * static_cast<float>(oFrame.iHeight));
        const bool within = x >= 0 && y >= 0 && x < oFrame.iWidth && y < oFrame.iHeight;
        if (inside)
            *inside = within;
        return within ? oFrame.At(x, y) : Pixel{};
    }

    BitmapImage oFrame;
    std::string sLog;
    std::string sFramePath;
    int iShownFrame = 0;
    glm::mat4 mViewProjection{1.0f};
};

TEST_F(SampleDrawn, TheBallTheGroundTheBallsShadowAndTheFrameCountAreDrawnWhereExpected)
{
    // The resting ball, where its face turns to both the camera and the light, shows
    // its red material, lit.
    const glm::vec3 ballFace = glm::normalize(glm::normalize(kCamera - kBallRest) + glm::normalize(kLight));
    const Pixel ball = Drawn(kBallRest + ballFace * (kBallRadius * 0.9f));
    EXPECT_GT(ball.r, ball.g + 40) << ball.r << "," << ball.g << "," << ball.b;
    EXPECT_GT(ball.r, ball.b + 40) << ball.r << "," << ball.g << "," << ball.b;
    // The ground, away from the objects, shows its grey checker: lit, without hue.
    for (const glm::vec3& point : {glm::vec3(4.0f, 0.0f, 3.0f), glm::vec3(-5.0f, 0.0f, -4.0f)})
    {
        bool inside = false;
        const Pixel ground = Drawn(point, &inside);
        ASSERT_TRUE(inside);
        EXPECT_GT(ground.Brightness(), 120) << point.x << " " << point.z;
        EXPECT_LT(std::abs(ground.r - ground.g), 30) << ground.r << "," << ground.g << "," << ground.b;
        EXPECT_LT(std::abs(ground.g - ground.b), 30) << ground.r << "," << ground.g << "," << ground.b;
    }
    // Above the far edge of the ground, the background colour.
    const Pixel sky = Drawn(glm::vec3(0.0f, 6.0f, -30.0f));
    EXPECT_GT(sky.b, sky.r) << sky.r << "," << sky.g << "," << sky.b;

    // The ball's shadow darkens the ground below it. Ground points near the ball that
    // the camera sees past the ball are in its shadow when the way to the light meets
    // the ball. The checker's two greys are sampled alike on both sides, so the
    // averages compare.
    const glm::vec3 towardLight = glm::normalize(kLight);
    int shadowedSum = 0, shadowedCount = 0, litSum = 0, litCount = 0;
    for (float x = -0.5f; x <= 2.5f; x += 0.1f)
        for (float z = -1.5f; z <= 1.5f; z += 0.1f)
        {
            const glm::vec3 ground(x, 0.0f, z);
            if (RayMeetsSphere(kCamera, glm::normalize(ground - kCamera), kBallRest, kBallRadius + 0.1f))
                continue;
            const bool inShadow = RayMeetsSphere(ground, towardLight, kBallRest, kBallRadius - 0.1f);
            const bool clearlyLit = !RayMeetsSphere(ground, towardLight, kBallRest, kBallRadius + 0.25f);
            if (!inShadow && !clearlyLit)
                continue;
            const int brightness = Drawn(ground).Brightness();
            (inShadow ? shadowedSum : litSum) += brightness;
            ++(inShadow ? shadowedCount : litCount);
        }
    ASSERT_GT(shadowedCount, 10);
    ASSERT_GT(litCount, 10);
    const double shadowed = static_cast<double>(shadowedSum) / shadowedCount;
    const double lit = static_cast<double>(litSum) / litCount;
    EXPECT_LT(shadowed, lit * 0.8) << "shadowed " << shadowed << ", lit " << lit;

    // The HUD label reads the count of the frame shown, and no other.
    ASSERT_GT(iShownFrame, 100);
    const std::string shown = "Frame " + std::to_string(iShownFrame);
    const std::vector<std::string> others = {"Frame " + std::to_string(iShownFrame + 1),
                                             "Frame " + std::to_string(iShownFrame + 10), "Frame 1"};
    std::vector<std::string> texts = {shown};
    texts.insert(texts.end(), others.begin(), others.end());
    std::vector<std::string> arguments = {sFramePath, QUARRION_RESOURCES_DIR + "/../../Content/Glyphs/Sans.tga"};
    arguments.insert(arguments.end(), texts.begin(), texts.end());
    Quarrion::Tests::TemporaryFolder scripts;
    std::optional<std::string> output = Quarrion::Tests::RunPython(scripts, kLabelScript, arguments);
    ASSERT_TRUE(output.has_value());
    auto share = [&](const std::string& text) {
        const size_t at = output->find(text + "=");
        return at == std::string::npos ? 1.0 : std::atof(output->c_str() + at + text.size() + 1);
    };
    EXPECT_LT(share(shown), 0.2) << *output;
    for (const std::string& other : others)
        EXPECT_LT(share(shown), share(other)) << *output;
}

// Whether the camera sees the point past the ground, the terrain and, when
// grassHides, the grass that stands in the hollows; the objects in between (the
// balls, the mover, the arm) are avoided by the caller.
bool CameraSees(const glm::vec3& point, bool grassHides)
{
    const glm::vec3 along = point - kCamera;
    const float length = glm::length(along);
    for (float t = 0.0f; t < length - 0.1f; t += 0.02f)
    {
        const glm::vec3 q = kCamera + along * (t / length);
        if (std::abs(q.x) <= 10.0f && std::abs(q.z) <= 10.0f && q.y < 0.0f)
            return false;
        if (!OnTerrain(q.x, q.z))
            continue;
        const float ground = TerrainHeight(q.x, q.z);
        if (q.y < ground - 0.02f || (grassHides && ground <= kGrassTop + 0.05f && q.y < ground + kBladeHeight + 0.05f))
            return false;
    }
    return true;
}

// Whether the way from the camera to the point passes by an object standing between
// the camera and the terrain.
bool PassesAnObject(const glm::vec3& point)
{
    const glm::vec3 direction = glm::normalize(point - kCamera);
    std::vector<std::pair<glm::vec3, float>> spheres = {{kBallRest, 0.8f},
                                                        {glm::vec3(kPebbleDrop.x, 0.5f, kPebbleDrop.y), 0.8f}};
    for (float x = -3.0f; x <= 0.5f; x += 0.5f)
        spheres.push_back({glm::vec3(x, 0.5f, 0.0f), 1.0f});
    for (float y = 0.2f; y <= 2.8f; y += 0.4f)
        spheres.push_back({glm::vec3(4.0f, y, -3.0f), 0.8f});
    for (const auto& [centre, radius] : spheres)
        if (RayMeetsSphere(kCamera, direction, centre, radius))
            return true;
    return false;
}

TEST_F(SampleDrawn, TheTerrainIsShadedAndGrassyAndThePebbleRestsOnItWhereItFell)
{
    // Sunlit slopes are drawn brighter than slopes turned from the sun, in the sand's
    // hue. Points 4 units apart along x show the same texel of the sand (it repeats
    // every 2 units) on slopes mirrored by the hills' wave, so within such a pair only
    // the lighting differs; pixels that fall across a checker edge may still disagree.
    const glm::vec3 towardLight = glm::normalize(kLight);
    int pairs = 0, agreeing = 0, red = 0, blue = 0;
    for (float x = kTerrainLowX + 0.5f; x <= kTerrainHighX - 4.5f; x += 0.25f)
        for (float z = kTerrainLowZ + 0.5f; z <= kTerrainHighZ - 0.5f; z += 0.25f)
        {
            const glm::vec3 first(x, TerrainHeight(x, z), z);
            const glm::vec3 second(x + 4.0f, TerrainHeight(x + 4.0f, z), z);
            const float firstFacing = glm::dot(TerrainNormal(first.x, z), towardLight);
            const float secondFacing = glm::dot(TerrainNormal(second.x, z), towardLight);
            if (std::abs(firstFacing - secondFacing) < 0.3f)
                continue;
            Pixel pixels[2];
            bool seen = true;
            for (int k = 0; k < 2; ++k)
            {
                const glm::vec3& point = k == 0 ? first : second;
                bool inside = false;
                pixels[k] = Drawn(point, &inside);
                // A blade of grass in front of the ground is no ground.
                seen = seen && inside && !PassesAnObject(point) && CameraSees(point, false) &&
                       pixels[k].g <= pixels[k].r;
            }
            if (!seen)
                continue;
            ++pairs;
            agreeing += (pixels[0].Brightness() > pixels[1].Brightness()) == (firstFacing > secondFacing);
            for (const Pixel& pixel : pixels)
            {
                red += pixel.r;
                blue += pixel.b;
            }
        }
    ASSERT_GT(pairs, 50);
    EXPECT_GT(agreeing, pairs * 8 / 10) << agreeing << " of " << pairs;
    EXPECT_GT(red, blue + 25 * 2 * pairs) << "red " << red << ", blue " << blue;

    // The blades, standing where the grid of the grass meets ground no higher than its
    // top (a margin kept from that edge), show their green where the camera sees them.
    int bladesSeen = 0, bladesGreen = 0;
    for (float x = kTerrainLowX + kGrassSpacing * 0.5f; x < kTerrainHighX; x += kGrassSpacing)
        for (float z = kTerrainLowZ + kGrassSpacing * 0.5f; z < kTerrainHighZ; z += kGrassSpacing)
        {
            const float ground = TerrainHeight(x, z);
            const glm::vec3 middle(x, ground + kBladeHeight * 0.5f, z);
            if (ground > kGrassTop - 0.05f || PassesAnObject(middle) || !CameraSees(middle, false))
                continue;
            bool inside = false;
            const Pixel pixel = Drawn(middle, &inside);
            if (!inside)
                continue;
            ++bladesSeen;
            bladesGreen += pixel.g > pixel.r + 15 && pixel.g > pixel.b + 15;
        }
    ASSERT_GT(bladesSeen, 10);
    EXPECT_GT(bladesGreen, bladesSeen * 7 / 10) << bladesGreen << " of " << bladesSeen;

    // The pebble came to rest in the hollow it fell into, on the ground the engine
    // reports there, which is the terrain's own.
    const std::string& log = sLog;
    const std::string rest = "Sample: pebble at rest at ";
    const size_t at = log.find(rest);
    ASSERT_NE(at, std::string::npos) << log;
    float x = 0, y = 0, z = 0, ground = 0;
    ASSERT_EQ(std::sscanf(log.c_str() + at + rest.size(), "%f %f %f over the terrain at height %f", &x, &y, &z,
                          &ground),
              4)
        << log.substr(at, 120);
    EXPECT_NEAR(x, kPebbleDrop.x, 0.25f);
    EXPECT_NEAR(z, kPebbleDrop.y, 0.25f);
    EXPECT_NEAR(ground, TerrainHeight(x, z), 0.03f);
    EXPECT_GT(y - kBallRadius, ground - 0.03f);
    EXPECT_LT(y - kBallRadius, ground + 0.12f);
    const glm::vec3 pebble(x, y, z);
    const glm::vec3 face = glm::normalize(glm::normalize(kCamera - pebble) + towardLight);
    const Pixel drawn = Drawn(pebble + face * (kBallRadius * 0.8f));
    EXPECT_GT(drawn.r, drawn.g + 40) << drawn.r << "," << drawn.g << "," << drawn.b;
    EXPECT_GT(drawn.r, drawn.b + 40) << drawn.r << "," << drawn.g << "," << drawn.b;
}

} // namespace
} // namespace Quarrion::Shell::Tests
