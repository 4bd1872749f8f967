// The sample game as the player draws it: the variant that saves its screen at frame
// 150, run headless on llvmpipe; the saved frame is read back and the scene's points
// are projected in the test, with glm, from the camera the description places.
#include "Shell/PlayerProcessSupport.h"

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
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
    void SetUp() override
    {
        const std::string pack = QUARRION_RESOURCES_DIR "/SampleShot.zqk";
        PlayerRun run = Run({"-f", "0", "-w", "640", "-h", "480", pack});
        ASSERT_FALSE(run.bTimedOut);
        ASSERT_EQ(run.iStatus, 0) << run.sErrors;
        const std::string log = Log();
        ASSERT_NE(log.find("Sample: screen saved at frame "), std::string::npos) << log;
        const std::string written = "Write local GamePlayerFile ";
        size_t at = log.find(written);
        ASSERT_NE(at, std::string::npos) << log;
        at += written.size();
        std::string path = log.substr(at, log.find('\n', at) - at);
        if (!path.empty() && path.back() == '.')
            path.pop_back();
        ASSERT_TRUE(oFrame.Read(Quarrion::Tests::ReadWholeFile(path))) << path;
        const float aspect = static_cast<float>(oFrame.iWidth) / static_cast<float>(oFrame.iHeight);
        mViewProjection = glm::perspective(2.0f * kHalfFieldOfView, aspect, kNear, kFar) *
                          glm::lookAt(kCamera, kCameraTarget, glm::vec3(0.0f, 1.0f, 0.0f));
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
    glm::mat4 mViewProjection{1.0f};
};

TEST_F(SampleDrawn, TheBallTheGroundAndTheBallsShadowAreDrawnWhereTheCameraSeesThem)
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

    // The ball's shadow darkens the ground below it. Ground points near the ball that the camera sees past the ball: in the ball's
    // shadow when the way to the light meets the ball. The checker's two greys are
    // sampled alike on both sides, so the averages compare.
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
}

} // namespace
} // namespace Quarrion::Shell::Tests
