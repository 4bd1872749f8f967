/*
 * Checks an ocean's mesh, waves, height and normal queries, reflector and settings by working out
 * the expected values independently and comparing them with what the ocean produced. Most wave
 * tests put a few chosen cells into a fake spectrum, create the ocean, update it with a camera,
 * and then transform the current spectrum with a slow direct sum in double precision. The fixture
 * starts the kernel before the ocean is used and destroys the ocean before the kernel goes down.
 * The graphics path is chosen through the kernel's device, normally before the ocean is created.
 * The settings tests extend the same fixture with files whose bytes can be edited between saving
 * and loading.
 */
#include "EngineCore/HighLevel/Scene/Scene_Ocean.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectReflectorAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Plane.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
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
#include "Fakes/FakeOceanSpectrum.h"
#include "Support/GFXDeviceFixture.h"
#include "Support/GFXTestTextures.h"
#include "Support/LogCapture.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace Quarrion::EngineCore;
using Quarrion::EngineCore::Tests::FakeOceanSpectrum;
using Quarrion::Tests::LogCapture;
using Quarrion::Tests::TemporaryFolder;

namespace
{
const double kPi = 3.14159265358979323846;

// The unnormalised inverse DFT of a centred spectrum (real part, negated where
// row + column is odd), in double.
std::vector<double> InverseDFT(const Vector2* spectrum, uint32_t n)
{
    // Row-major: the value for row r and column c is at r * n + c, the same order as the input.
    // The four nested loops cost n^4 steps, which is acceptable for grids of 8.
    std::vector<double> result(n * n);
    for (uint32_t r = 0; r < n; ++r)
        for (uint32_t c = 0; c < n; ++c)
        {
            // The whole-number phase is reduced modulo n before it becomes an angle, which keeps
            // the angle within one turn and the rounding small. With n = 8 and k = r = l = c = 7
            // the product sum is 98, 98 % 8 = 2, and the angle is a quarter turn.
            std::complex<double> sum = 0.0;
            for (uint32_t k = 0; k < n; ++k)
                for (uint32_t l = 0; l < n; ++l)
                    sum += std::complex<double>(spectrum[k * n + l].x, spectrum[k * n + l].y) *
                           std::polar(1.0, 2.0 * kPi * static_cast<double>((k * r + l * c) % n) / n);
            // Index k stands for wave number k - n/2. That shift of half the grid multiplies the
            // sum by -1 for each odd row or column, so the sign flips where r + c is odd.
            result[r * n + c] = ((r + c) & 1) ? -sum.real() : sum.real();
        }
    return result;
}

// The largest magnitude of the transform of the ocean's current spectrum.
double LargestHeight(const SceneOcean& ocean)
{
    double largest = 0.0;
    // Magnitudes are compared, so a deep trough counts as much as a crest. A silent spectrum gives
    // 0.
    for (double h : InverseDFT(ocean.GetCurrentSpectrum(), ocean.GetGridSize()))
        largest = std::max(largest, std::fabs(h));
    return largest;
}

// The heights the ocean's vertices must hold: the transform of its current spectrum,
// normalised by the largest magnitude of this frame and the earlier ones, read at the
// world-fixed cell (ix + a, iz + b), centred, faded with the distance from the camera
// and scaled by the amplitude.
void ExpectHeights(const SceneOcean& ocean, const Vector3& eye, uint32_t ix, uint32_t iz,
                   const std::function<Vector3(uint32_t, uint32_t)>& position, double earlierLargest = 0.0)
{
    const uint32_t n = ocean.GetGridSize();
    std::vector<double> heights = InverseDFT(ocean.GetCurrentSpectrum(), n);
    // The small term keeps the division below defined for flat water: a height of 0 becomes 1e-6 *
    // 0.5 / 1e-6 = 0.5, which centres to exactly no displacement.
    const double scale = std::max(LargestHeight(ocean), earlierLargest) + 1e-6;
    const Vector3 toCamera = eye - ocean.GetPosition();
    // The fade reaches zero at three quarters of the grid's width: for 8 cells of size 2 that is
    // 12 units from the camera, and vertices beyond it must lie flat.
    const double fade = 1.0 / (n * ocean.GetCellSize() * 0.75);
    for (uint32_t a = 0; a < n; ++a)
        for (uint32_t b = 0; b < n; ++b)
        {
            Vector3 p = position(a, b);
            // Maps [-scale, scale] onto [0, 1]. The vertex indices are offset by the cell under
            // the ocean's centre and wrapped, so a wave stays at its place in the world while the
            // grid follows the camera.
            double normalised = (heights[((ix + a) % n) * n + (iz + b) % n] + scale) * 0.5 / scale;
            // Vertex positions are relative to the ocean, hence the camera offset in the same
            // frame. Only the camera's own height enters, because the distance is taken to the
            // flat grid and not to the displaced vertex.
            double d = std::sqrt(std::pow(toCamera.x - p.x, 2) + std::pow(toCamera.y, 2) + std::pow(toCamera.z - p.z, 2));
            double expected = (normalised - 0.5) * std::max(0.0, 1.0 - d * fade) * ocean.GetWavesAmplitude();
            // A fatal failure here leaves only this helper; the calling test carries on with its
            // next statement.
            ASSERT_NEAR(p.y, expected, 1e-4) << a << " " << b;
            // The centred value lies within half a unit of zero and the fade never exceeds 1, so
            // half the amplitude bounds each vertex.
            ASSERT_LE(std::fabs(p.y), ocean.GetWavesAmplitude() / 2 + 1e-5f);
        }
}

// The ocean of a scene with the kernel up (its resource factory makes the mesh and the
// textures) and a fake spectrum; the device's program switches choose the graphics path.
class SceneOceanTest : public testing::Test
{
protected:
    // The kernel has to be up first because the ocean takes its mesh and textures from the
    // kernel's factory. The fake spectrum is set here so that a later CreateOcean draws from it.
    void SetUp() override
    {
        ASSERT_TRUE(Kernel::GetInstance()->Init(Kernel::kModePlayer));
        Kernel::GetInstance()->SetWorkPath(String(oFolder.GetPathWithSlash().c_str()));
        oOcean.SetSpectrum(&oSpectrum);
    }
    void TearDown() override
    {
        // The ocean goes first, while the kernel that supplied its resources is still running. The
        // device is shut down only if a test opened it, and before the kernel itself.
        oOcean.DestroyOcean(false);
        SetProgrammable(false);
        if (Kernel::GetInstance()->GetGFXDevice()->IsInitialized())
            Kernel::GetInstance()->GetGFXDevice()->Shutdown();
        Kernel::GetInstance()->SetWorkPath(String());
        Kernel::GetInstance()->Shutdown();
    }
    // Opens the kernel's device on the test window: the normal map lives on the card.
    static void OpenDevice() { ASSERT_TRUE(Quarrion::Tests::OpenTestDevice(*Kernel::GetInstance()->GetGFXDevice())); }
    // Sets both switches together. CreateOcean picks the vertex format and the maps from them, and
    // an ocean that already exists follows a change at its next UpdateOcean.
    static void SetProgrammable(bool on)
    {
        GFXDevice* device = Kernel::GetInstance()->GetGFXDevice();
        device->SetUseVertexPrograms(on);
        device->SetUseFragmentPrograms(on);
    }
    static Transform CameraAt(const Vector3& position)
    {
        Transform camera;
        camera.SetTranslation(position, Transform::kParentSpace);
        return camera;
    }
    // Vertex (a, b) of the ocean mesh: position, and the colour bytes or the normal.
    Vector3 VertexPosition(uint32_t a, uint32_t b) const { return ReadElement(a, b, Buffer()->GetPositionOffset()); }
    // Meaningful only in the format with normals, which the ocean uses when programs are on;
    // otherwise the vertices carry colours.
    Vector3 VertexNormal(uint32_t a, uint32_t b) const { return ReadElement(a, b, Buffer()->GetNormalOffset()); }
    // Builds the value byte by byte with the first byte highest, so it does not depend on the
    // machine's byte order. Bytes 40 50 60 FF in memory read as 0x405060FF, with alpha in the low
    // byte.
    uint32_t VertexColor(uint32_t a, uint32_t b) const
    {
        uint8_t bytes[4];
        std::memcpy(bytes, VertexData(a, b) + Buffer()->GetColorOffset(), 4);
        return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
    }
    GFXVertexBuffer* Buffer() const { return oOcean.GetVertexBuffer(); }
    // Index a runs along x and b along z, so in a grid of 8 vertex (1, 6) is number 14. The lock
    // is checked with a non-fatal expectation because fatal ones cannot be used in a function that
    // returns a value.
    const uint8_t* VertexData(uint32_t a, uint32_t b) const
    {
        EXPECT_TRUE(Buffer()->Lock(GFXVertexBuffer::kLockModeRead, 0, 0, GFXVertexBuffer::kLockOptionNone));
        const uint8_t* data = Buffer()->GetLockedData() + (a * oOcean.GetGridSize() + b) * Buffer()->GetStride();
        Buffer()->Unlock();
        return data;
    }
    Vector3 ReadElement(uint32_t a, uint32_t b, uint8_t offset) const
    {
        Vector3 v;
        // Copying the bytes avoids any alignment demand on the offset inside the vertex.
        std::memcpy(&v, VertexData(a, b) + offset, sizeof(v));
        return v;
    }

    // Members are destroyed in reverse order, so the ocean goes before the spectrum it was given a
    // pointer to, and the folder goes last.
    TemporaryFolder oFolder;
    FakeOceanSpectrum oSpectrum;
    SceneOcean oOcean;
};
} // namespace

TEST_F(SceneOceanTest, RefusesGridAndCellSizesThatMakeNoOcean)
{
    struct Case
    {
        uint16_t n;
        float cellSize;
    };
    // The sizes fail as zero, as no power of two and as above the limit. NaN needs its own case
    // because it compares false with everything, so a plain test for "zero or less" would let it
    // through.
    const Case refused[] = {{0, 1.0f}, {96, 1.0f}, {2048, 1.0f}, {8, 0.0f}, {8, -1.0f}, {8, NAN}};
    for (const Case& c : refused)
    {
        // Each case starts from a working ocean, which shows that a refused creation also removes
        // the old one instead of leaving it half in use.
        ASSERT_TRUE(oOcean.CreateOcean(8, 1.0f, 4.0f));
        EXPECT_FALSE(oOcean.CreateOcean(c.n, c.cellSize, 4.0f)) << c.n << " " << c.cellSize;
        EXPECT_FALSE(oOcean.HasOcean());
        EXPECT_EQ(oOcean.GetVertexBuffer(), nullptr);
    }
    // One is the smallest power of two and is accepted, although a single vertex forms no quad.
    EXPECT_TRUE(oOcean.CreateOcean(1, 1.0f, 4.0f));
    EXPECT_TRUE(oOcean.CreateOcean(SceneOcean::kMaxGridSize, 1.0f, 4.0f));
    GFXMeshSubset* subset = oOcean.GetMeshInstance()->GetMesh()->GetSubset(0);
    // 1024 * 1024 vertices are 1048576, more than 16-bit indices can address, so the indices must
    // take four bytes.
    EXPECT_EQ(subset->GetIB()->GetIndexSize(), 4);
    EXPECT_EQ(subset->GetIB()->GetIndexCount(), 6u * 1023 * 1023);
}

TEST_F(SceneOceanTest, GridIsUniformInsideCoarseOutsideWithASkirt)
{
    // Eight cells are the smallest handy grid that shows all three zones. Index 2 has c = -1.5,
    // within q, and stays; index 1 has c = -2.5 and moves to 2 * -2.5 + 1.75 = -3.25.
    ASSERT_TRUE(oOcean.CreateOcean(8, 2.0f, 4.0f));
    GFXMeshSubset* subset = oOcean.GetMeshInstance()->GetMesh()->GetSubset(0);
    ASSERT_EQ(Buffer()->GetVertexFormat(), GFXVertexBuffer::kVertexFormatPositionColorTexture);
    ASSERT_EQ(Buffer()->GetVertexCount(), 64u);
    // c = -3.5 ... 3.5, h = 3.5, q = 1.75: 2s - sign(s) q outside q, s being c, or 50000
    // on the outermost ring, which makes a skirt about 100000 cells out.
    const float offsets[8] = {-99998.25f, -3.25f, -1.5f, -0.5f, 0.5f, 1.5f, 3.25f, 99998.25f};
    for (uint32_t a = 0; a < 8; ++a)
        for (uint32_t b = 0; b < 8; ++b)
        {
            Vector3 p = VertexPosition(a, b);
            // The offsets are in cells and are scaled by the cell size of 2, so index 1 lands at
            // -6.5. Height is zero and the colour white because no update has run yet.
            EXPECT_EQ(p, Vector3(offsets[a] * 2.0f, 0.0f, offsets[b] * 2.0f)) << a << " " << b;
            EXPECT_EQ(VertexColor(a, b), 0xFFFFFFFFu);
        }
    float uv[2];
    // Texture coordinates follow the even spacing, not the stretched positions: indices 1 and 6
    // are 2.5 cells from the centre on opposite sides, which gives 2.5 / 7 with opposite signs.
    std::memcpy(uv, VertexData(1, 6) + Buffer()->GetTexCoord0Offset(), sizeof(uv));
    EXPECT_FLOAT_EQ(uv[0], 2.5f / 7.0f);
    EXPECT_FLOAT_EQ(uv[1], -2.5f / 7.0f);

    GFXIndexBuffer* indices = subset->GetIB();
    ASSERT_EQ(indices->GetIndexSize(), 2);
    // A grid of 8 has 7 quads each way with two triangles apiece, and its 64 vertices fit two-byte
    // indices.
    ASSERT_EQ(indices->GetIndexCount(), 6u * 7 * 7);
    ASSERT_TRUE(indices->Lock(GFXVertexBuffer::kLockModeRead, 0, 0, GFXVertexBuffer::kLockOptionNone));
    // Twelve indices cover the first two quads. Each is C, C + 1, G + 1 and then G + 1, G, C with
    // G = C + 8, so the test fixes both the winding and the order in which quads follow one
    // another.
    uint16_t first[12];
    std::memcpy(first, indices->GetLockedData(), sizeof(first));
    indices->Unlock();
    // j = 0, i = 0: C = 0, G = 8; then i = 1: C = 8, G = 16.
    const uint16_t expected[12] = {0, 1, 9, 9, 8, 0, 8, 9, 17, 17, 16, 8};
    EXPECT_EQ(std::vector<uint16_t>(first, first + 12), std::vector<uint16_t>(expected, expected + 12));
}

TEST_F(SceneOceanTest, PhillipsSpectrumFollowsTheWind)
{
    const Vector2 wind(0.70710677f, 0.70710677f);
    struct Case
    {
        Vector2 k;
        Vector2 wind;
    };
    // In turn: a wave number of about 0.07, below the cut-off; two ordinary waves, one of them
    // running against the wind; a wave at right angles to the wind, where the cosine is zero; and
    // no wind at all.
    const Case cases[] = {{{0.05f, 0.05f}, wind}, {{1.0f, 2.0f}, wind}, {{-3.0f, 0.5f}, wind},
                          {{0.0f, 0.2f}, {2.0f, 0.0f}}, {{1.0f, 1.0f}, {0.0f, 0.0f}}};
    for (const Case& c : cases)
    {
        double kl = std::hypot(c.k.x, c.k.y);
        double v = std::hypot(c.wind.x, c.wind.y);
        double expected = 0.0;
        // Both limits protect divisions. Without wind the length l and the product kl * v would be
        // zero, and a tiny wave number would blow up the fourth power.
        if (kl >= 0.1 && v > 0.0)
        {
            double l = v * v / 9.81;
            // The cosine is squared afterwards, so its sign drops out and waves along and against
            // the wind get the same energy.
            double cosine = -(c.k.x * c.wind.x + c.k.y * c.wind.y) / (kl * v);
            expected = std::exp(-1.0 / (kl * l * kl * l)) / std::pow(kl, 4) * cosine * cosine;
        }
        // The tolerance is absolute for small values and relative for large ones, as the spectrum
        // spans many orders of magnitude.
        EXPECT_NEAR(SceneOcean_GetPhillipsSpectrum(c.k, c.wind, 2.0f, 1.0f), expected, 1e-6 * (1 + expected))
            << c.k.x << " " << c.k.y;
    }
    EXPECT_TRUE(std::isfinite(SceneOcean_GetPhillipsSpectrum(Vector2(1, 1), Vector2(0, 0), 2.0f, 1.0f)));
}

TEST_F(SceneOceanTest, DefaultSpectrumIsSilentBelowTheSmallestWaveNumber)
{
    // Removing the fake makes the ocean draw its own random spectrum. The seed makes values taken
    // from std::rand repeat from run to run.
    oOcean.SetSpectrum(nullptr);
    std::srand(11);
    ASSERT_TRUE(oOcean.CreateOcean(128, 1.0f, 4.0f));
    const uint32_t n = 128;
    bool anyWave = false;
    for (uint32_t i = 0; i < n; ++i)
        for (uint32_t j = 0; j < n; ++j)
        {
            // Cell 64 is the centre of the 128 cells, and the third argument of CreateOcean, 4, is
            // the patch length. One step is 2 pi / 4 = 1.57, so only the centre cell (64, 64)
            // falls below 0.1.
            double kx = (static_cast<double>(i) - 64.0) * 2 * kPi / 4.0;
            double kz = (static_cast<double>(j) - 64.0) * 2 * kPi / 4.0;
            double kl = std::hypot(kx, kz);
            const Vector2& h0 = oOcean.GetInitialSpectrum()[i * n + j];
            if (kl < 0.1)
            {
                EXPECT_EQ(h0, Vector2()) << i << " " << j;
            }
            // Without this flag, a spectrum of nothing but zeros would pass the silence check.
            anyWave = anyWave || h0.x != 0.0f;
            // Deep-water waves obey w = sqrt(g k): one step from the centre gives sqrt(9.81 *
            // 1.57), about 3.93.
            EXPECT_NEAR(oOcean.GetAngularFrequencies()[i * n + j], std::sqrt(9.81 * kl), 1e-3);
        }
    EXPECT_TRUE(anyWave);
}

TEST_F(SceneOceanTest, GaussianDrawsHaveUnitVariance)
{
    std::srand(5);
    double sum = 0.0;
    double squares = 0.0;
    // With this many draws the mean has a standard error of about 0.007 and the mean square one of
    // 0.01, so both tolerances below leave at least four standard errors of room.
    const int count = 20000;
    for (int i = 0; i < count; ++i)
    {
        double g = SceneOcean_GetGaussianRandomFloat();
        ASSERT_TRUE(std::isfinite(g));
        sum += g;
        squares += g * g;
    }
    EXPECT_NEAR(sum / count, 0.0, 0.03);
    EXPECT_NEAR(squares / count, 1.0, 0.05);
}

TEST_F(SceneOceanTest, FastSineStaysCloseToTheSine)
{
    for (int i = -1000; i <= 1000; ++i)
    {
        // Steps through [-pi, pi] with both ends included, where an approximation that wraps its
        // argument is most likely to jump.
        float x = static_cast<float>(kPi * i / 1000.0);
        ASSERT_NEAR(SceneOcean_FastSin(x), std::sin(x), 1.2e-3) << x;
        ASSERT_NEAR(SceneOcean_FastCos(x), std::cos(x), 1.2e-3) << x;
    }
}

// The current spectrum is h0 e^(iwt) + conj(h0 of the mirror cell) e^(-iwt), the
// mirror cell at (N - 1 - i, N - 1 - j); heights are its transform, normalised to
// [0, 1], centred, faded with the distance from the camera and scaled by the amplitude,
// read at the world-fixed cell of each vertex.
TEST_F(SceneOceanTest, HeightsFollowTheSpectrumNormalisationAndFade)
{
    const uint32_t n = 8;
    // Cells (1, 2) and (6, 5) mirror each other and both carry a wave, so their two terms really
    // mix. The other two have empty mirrors and so show each term by itself.
    oSpectrum.aCells = {{1 * n + 2, Vector2(0.7f, -0.4f), 1.3f},
                        {6 * n + 5, Vector2(0.2f, 0.5f), 0.9f},
                        {3 * n + 3, Vector2(0.5f, 0.0f), 2.0f},
                        {4 * n + 1, Vector2(-0.3f, 0.25f), 7.5f}};
    ASSERT_TRUE(oOcean.CreateOcean(n, 2.0f, 4.0f));
    oOcean.SetWavesAmplitude(3.0f);
    oOcean.SetWavesFrequency(0.5f);
    const Vector3 eye(5.3f, 4.0f, -7.6f);
    Transform camera = CameraAt(eye);
    oOcean.UpdateOcean(0.8f, &camera);
    // Taken before the second update replaces the current spectrum. The normalisation keeps the
    // largest magnitude seen so far, so the final heights can depend on this earlier frame.
    const double firstLargest = LargestHeight(oOcean);
    oOcean.UpdateOcean(0.6f, &camera);
    // The frequency scales the elapsed time: (0.8 + 0.6) * 0.5 = 0.7.
    const double time = 0.7;
    EXPECT_FLOAT_EQ(oOcean.GetTime(), static_cast<float>(time));
    // 5.3 - fmod(5.3, 2) = 4; -7.6 - fmod(-7.6, 2) = -6.
    EXPECT_NEAR(oOcean.GetPosition().x, 4.0f, 1e-5);
    EXPECT_NEAR(oOcean.GetPosition().z, -6.0f, 1e-5);

    const Vector2* h0 = oOcean.GetInitialSpectrum();
    const float* omega = oOcean.GetAngularFrequencies();
    for (uint32_t i = 0; i < n; ++i)
        for (uint32_t j = 0; j < n; ++j)
        {
            std::complex<double> a(h0[i * n + j].x, h0[i * n + j].y);
            std::complex<double> b(h0[(n - 1 - i) * n + (n - 1 - j)].x, h0[(n - 1 - i) * n + (n - 1 - j)].y);
            // The fastest cell reaches 0.7 * 7.5 = 5.25, beyond pi, so the ocean's approximate
            // sine must also wrap its argument correctly.
            double w = time * omega[i * n + j];
            std::complex<double> expected = a * std::polar(1.0, w) + std::conj(b) * std::polar(1.0, -w);
            const Vector2& h = oOcean.GetCurrentSpectrum()[i * n + j];
            // The parabolic sine is within about 1e-3 of the sine.
            ASSERT_NEAR(h.x, expected.real(), 2.5e-3) << i << " " << j;
            ASSERT_NEAR(h.y, expected.imag(), 2.5e-3) << i << " " << j;
        }

    // Cells 4 / 2 = 2 along x and -6 / 2 = -3 -> 5 along z.
    ExpectHeights(oOcean, eye, 2, 5, [this](uint32_t a, uint32_t b) { return VertexPosition(a, b); }, firstLargest);
}

TEST_F(SceneOceanTest, CameraWrapsIntoTheGridOnTheNegativeSide)
{
    const uint32_t n = 8;
    // Zero frequency and a zero time step leave the wave at its starting phase, so only the
    // placement of the grid is under test.
    oSpectrum.aCells = {{2 * n + 3, Vector2(1.0f, 0.0f), 0.0f}};
    ASSERT_TRUE(oOcean.CreateOcean(n, 1.0f, 4.0f));
    oOcean.SetWavesAmplitude(1.0f);
    // x = -0.5: fmod gives -0.5, the centre is 0. z = -21.25: the centre is -21, cell -21
    // wraps to 3.
    Transform camera = CameraAt(Vector3(-0.5f, 0.0f, -21.25f));
    oOcean.UpdateOcean(0.0f, &camera);
    // Exact comparison works because these values are exact in binary. The centre moves towards
    // zero on the negative side too, where rounding down would give -1.
    EXPECT_EQ(oOcean.GetPosition().x, 0.0f);
    EXPECT_EQ(oOcean.GetPosition().z, -21.0f);
    ExpectHeights(oOcean, Vector3(-0.5f, 0.0f, -21.25f), 0, 3,
                  [this](uint32_t a, uint32_t b) { return VertexPosition(a, b); });
}

// Grid points of the uniform lookup are vertex (v, u) with v = (x - pos.x + half) / cell,
// u = (z - pos.z + half) / cell; between them the four corners blend bilinearly.
TEST_F(SceneOceanTest, HeightQueryInterpolatesTheGridInsideThePatch)
{
    const uint32_t n = 8;
    oSpectrum.aCells = {{1 * n + 2, Vector2(0.7f, -0.4f), 1.3f}, {5 * n + 6, Vector2(0.1f, 0.3f), 2.1f}};
    ASSERT_TRUE(oOcean.CreateOcean(n, 2.0f, 4.0f));
    oOcean.SetMeanHeight(1.5f);
    Transform camera = CameraAt(Vector3(0.7f, 3.0f, 1.1f));
    oOcean.UpdateOcean(0.5f, &camera);
    // The camera at (0.7, 1.1) is less than one cell of 2 from the origin, so the centre is at x =
    // z = 0 and the lookup covers -8 to 8 on each axis.
    const Vector3 centre = oOcean.GetPosition();
    const float half = 4 * 2.0f;
    // The query treats the grid as evenly spaced although outer vertices are stretched. Point v =
    // 1 is x = -6, yet it must return the height of vertex 1, which is drawn at -6.5.
    auto y = [&](uint32_t a, uint32_t b) { return VertexPosition(a, b).y; };

    struct Case
    {
        float v;
        float u;
        float expected;
    };
    // Whole coordinates return one vertex, halves average their neighbours, and (1.25, 3) weighs
    // rows 1 and 2 by 0.75 and 0.25 with no share from a second column.
    const Case cases[] = {
        {1.0f, 2.0f, y(1, 2)},
        {3.0f, 6.0f, y(3, 6)},
        {2.5f, 4.5f, (y(2, 4) + y(2, 5) + y(3, 4) + y(3, 5)) / 4},
        {1.25f, 3.0f, 0.75f * y(1, 3) + 0.25f * y(2, 3)},
        {0.0f + 0.5f, 0.25f, 0.5f * (0.75f * y(0, 0) + 0.25f * y(0, 1)) + 0.5f * (0.75f * y(1, 0) + 0.25f * y(1, 1))},
        // The last cell: the ceiling index N is clamped to N - 1.
        {7.5f, 7.5f, y(7, 7)},
    };
    for (const Case& c : cases)
    {
        // The inverse of the lookup: v = 2.5 gives x = -8 + 2.5 * 2 = -3.
        float x = centre.x - half + c.v * 2.0f;
        float z = centre.z - half + c.u * 2.0f;
        EXPECT_NEAR(oOcean.GetOceanHeightAtPoint(x, z), 1.5f + c.expected, 1e-5) << c.v << " " << c.u;
    }
    // On the border and outside: the mean height.
    EXPECT_EQ(oOcean.GetOceanHeightAtPoint(centre.x + half, centre.z), 1.5f);
    // The lower border is excluded as well: v = 0 already counts as outside, which is why the
    // inside cases start above it.
    EXPECT_EQ(oOcean.GetOceanHeightAtPoint(centre.x - half, centre.z), 1.5f);
    EXPECT_EQ(oOcean.GetOceanHeightAtPoint(centre.x, centre.z + 100.0f), 1.5f);
    // NaN fails every ordered comparison, so it has to be treated as outside before it can be
    // turned into an index.
    EXPECT_EQ(oOcean.GetOceanHeightAtPoint(NAN, centre.z), 1.5f);
    // Without normals (fixed-function graphics) the normal is up everywhere.
    EXPECT_EQ(oOcean.GetOceanNormalAtPoint(centre.x, centre.z), Vector3(0.0f, 1.0f, 0.0f));
    oOcean.DestroyOcean(false);
    // The mean height is a setting, not part of the created ocean, so queries still answer with it
    // after destruction.
    EXPECT_EQ(oOcean.GetOceanHeightAtPoint(centre.x, centre.z), 1.5f);
}

TEST_F(SceneOceanTest, FixedFunctionColoursCarryAFresnelAlpha)
{
    const uint32_t n = 8;
    ASSERT_TRUE(oOcean.CreateOcean(n, 1.0f, 4.0f));
    oOcean.SetSurfaceColorMaxDistance(20.0f);
    oOcean.SetFresnelBias(0.1f);
    // Flat water seen straight down the camera's +Z axis (turned to point up): the
    // Fresnel term is the bias alone, the far term grows with the distance.
    Transform camera = CameraAt(Vector3(0.0f, 10.0f, 0.0f));
    // A quaternion holds half the angle, so the sine and cosine of pi / 4 make a quarter turn
    // about x.
    camera.SetRotation(Quaternion(std::sin(kPi / 4), 0.0f, 0.0f, std::cos(kPi / 4)), Transform::kParentSpace);
    oOcean.UpdateOcean(0.1f, &camera);
    const Vector3 toCamera = Vector3(0.0f, 10.0f, 0.0f) - oOcean.GetPosition();
    for (uint32_t a = 0; a < n; ++a)
        for (uint32_t b = 0; b < n; ++b)
        {
            // The outermost ring is the far skirt and keeps the white it got at creation.
            if (a == 0 || b == 0 || a == n - 1 || b == n - 1)
            {
                EXPECT_EQ(VertexColor(a, b), 0xFFFFFFFFu);
                continue;
            }
            // The far term grows linearly to 1 at the maximum distance of 20. At a distance of 10
            // the alpha is (0.1 + 0.5) * 255, about 153; the tolerance of 1 absorbs the
            // truncation.
            float far = std::min(1.0f, (toCamera - VertexPosition(a, b)).GetLength() / 20.0f);
            uint32_t alpha = static_cast<uint32_t>(std::min(0.1f + far, 1.0f) * 255.0f);
            EXPECT_NEAR(static_cast<double>(VertexColor(a, b) & 0xFF), alpha, 1.0) << a << " " << b;
            // Shifting the alpha away leaves the colour, the same 0x405060 that the reflector uses
            // by default for refraction.
            EXPECT_EQ(VertexColor(a, b) >> 8, 0x405060u);
        }
}

TEST_F(SceneOceanTest, ProgrammableGraphicsWriteNormalsAndTheSlopeTexture)
{
    // The device must be open before the ocean is created, since creation makes the normal map.
    OpenDevice();
    SetProgrammable(true);
    const uint32_t n = 8;
    // One wave and its mirror: both slopes vary.
    oSpectrum.aCells = {{5 * n + 4, Vector2(0.6f, 0.2f), 0.0f}};
    ASSERT_TRUE(oOcean.CreateOcean(n, 1.0f, 4.0f));
    ASSERT_NE(oOcean.GetNormalMap(), nullptr);
    ASSERT_EQ(Buffer()->GetVertexFormat(), GFXVertexBuffer::kVertexFormatPositionNormalTexture);
    Transform camera = CameraAt(Vector3(0.0f, 2.0f, 0.0f));
    oOcean.UpdateOcean(0.0f, &camera);

    std::vector<Vector2> slopeX(n * n);
    std::vector<Vector2> slopeZ(n * n);
    const float step = static_cast<float>(2 * kPi / n);
    for (uint32_t l = 0; l < n; ++l)
        for (uint32_t m = 0; m < n; ++m)
        {
            // With a step of 2 pi / 8 = 0.785, cell (5, 4) has kx = 0.785 and kz = 0. Its mirror
            // (2, 3) has kx = -1.57 and kz = -0.785, which is what makes the z slope vary as well.
            float kx = (static_cast<float>(l) - 4.0f) * step;
            float kz = (static_cast<float>(m) - 4.0f) * step;
            const Vector2& h = oOcean.GetCurrentSpectrum()[l * n + m];
            // Each slope spectrum is the wave number times the conjugate of the height spectrum.
            // Cell (5, 4) holds (0.6, 0.2), so its x slope entry is about (0.471, -0.157).
            slopeX[l * n + m] = Vector2(kx * h.x, -kx * h.y);
            slopeZ[l * n + m] = Vector2(kz * h.x, -kz * h.y);
        }
    std::vector<double> sx = InverseDFT(slopeX.data(), n);
    std::vector<double> sz = InverseDFT(slopeZ.data(), n);
    const std::vector<uint8_t> texels = Quarrion::Tests::ReadTextureLevel(oOcean.GetNormalMap(), 0);
    ASSERT_EQ(texels.size(), size_t(n) * n * 4);
    bool sloped = false;
    for (uint32_t i = 0; i < n * n; ++i)
    {
        // The normal has the z slope in the first channel, the x slope in the second and 1 in the
        // third, scaled to unit length. Packing by 127 and 128 maps -1 to 1, 0 to 128 and 1 to
        // 255.
        double length = std::sqrt(sx[i] * sx[i] + sz[i] * sz[i] + 1.0);
        EXPECT_NEAR(texels[i * 4 + 0], std::trunc(sz[i] / length * 127 + 128), 1.0) << i;
        EXPECT_NEAR(texels[i * 4 + 1], std::trunc(sx[i] / length * 127 + 128), 1.0) << i;
        EXPECT_NEAR(texels[i * 4 + 2], std::trunc(1.0 / length * 127 + 128), 1.0) << i;
        // A second channel below 120 needs a component under about -0.06, so a flat map cannot
        // pass.
        sloped = sloped || texels[i * 4 + 1] < 120;
    }
    EXPECT_TRUE(sloped);

    for (uint32_t a = 1; a + 1 < n; ++a)
        for (uint32_t b = 1; b + 1 < n; ++b)
        {
            // Normals come from central differences, which need a neighbour on both sides; hence
            // the loop leaves out the outer ring, whose normal is plain up.
            Vector3 alongX = (VertexPosition(a + 1, b) - VertexPosition(a - 1, b)).Normalize();
            Vector3 alongZ = (VertexPosition(a, b + 1) - VertexPosition(a, b - 1)).Normalize();
            // The order matters: z cross x points up, while x cross z would turn each normal into
            // the water.
            Vector3 expected = alongZ.Cross(alongX);
            Vector3 normal = VertexNormal(a, b);
            EXPECT_NEAR(normal.x, expected.x, 1e-6);
            EXPECT_NEAR(normal.y, expected.y, 1e-6);
            EXPECT_NEAR(normal.z, expected.z, 1e-6);
            EXPECT_GT(normal.y, 0.5f);
        }
    EXPECT_EQ(VertexNormal(0, 3), Vector3(0.0f, 1.0f, 0.0f));
    // The normal query blends the vertex normals.
    const Vector3 centre = oOcean.GetPosition();
    // Half the grid is 4, so this point is v = 3, u = 2, exactly on a vertex. Nothing is blended
    // there, which allows the exact comparison.
    Vector3 sampled = oOcean.GetOceanNormalAtPoint(centre.x - 4.0f + 3.0f, centre.z - 4.0f + 2.0f);
    EXPECT_EQ(sampled, VertexNormal(3, 2));
}

TEST_F(SceneOceanTest, SwitchingToFixedFunctionRebuildsTheOcean)
{
    OpenDevice();
    SetProgrammable(true);
    ASSERT_TRUE(oOcean.CreateOcean(8, 1.0f, 4.0f));
    // The test holds the first reference to this texture and the ocean adds its own, which
    // explains the counts of 2 and then 1 below.
    Resource* foam = Kernel::GetInstance()->GetResourceFactory()->CreateTemporaryResource(Resource::kTypeTexture);
    oOcean.SetOceanFoamMap(static_cast<GFXTexture*>(foam));
    ASSERT_NE(oOcean.GetNormalMap(), nullptr);
    Transform camera = CameraAt(Vector3(0.0f, 2.0f, 0.0f));
    oOcean.UpdateOcean(0.5f, &camera);
    // Counted after the first creation, so the next difference shows just the rebuild.
    const int draws = oSpectrum.iDrawCount;

    SetProgrammable(false);
    // The update notices that the vertex format no longer suits the device and rebuilds. The
    // spectrum is drawn once more and the normal map goes, but the foam map and the elapsed time
    // carry over.
    oOcean.UpdateOcean(0.5f, &camera);
    EXPECT_EQ(oSpectrum.iDrawCount, draws + 1);
    EXPECT_EQ(Buffer()->GetVertexFormat(), GFXVertexBuffer::kVertexFormatPositionColorTexture);
    EXPECT_EQ(oOcean.GetNormalMap(), nullptr);
    EXPECT_EQ(oOcean.GetOceanFoamMap(), foam);
    EXPECT_EQ(foam->GetRefCount(), 2u);
    // The rebuilt ocean's frame runs the step again: the time advanced three times.
    EXPECT_FLOAT_EQ(oOcean.GetTime(), 3 * 0.5f * 0.2f);
    EXPECT_EQ(oOcean.GetOceanNormalAtPoint(0.0f, 0.0f), Vector3(0.0f, 1.0f, 0.0f));
    oOcean.DestroyOcean(false);
    EXPECT_EQ(foam->GetRefCount(), 1u);
    foam->Release();
}

TEST_F(SceneOceanTest, ReflectorFollowsTheWaterAndItsColours)
{
    ASSERT_TRUE(oOcean.CreateOcean(8, 1.0f, 4.0f));
    Object* reflector = oOcean.GetReflector();
    ASSERT_NE(reflector, nullptr);
    ObjectReflectorAttributes* attributes = reflector->GetReflectorAttributes();
    ASSERT_NE(attributes, nullptr);
    // These are the defaults, read before any setter runs. The refraction clear and fog colours
    // start equal because both come from the underwater fog colour.
    EXPECT_EQ(attributes->oReflectionClearColor, GFXColor(0xFFFFFF7F));
    EXPECT_EQ(attributes->oRefractionClearColor, GFXColor(0x405060FF));
    EXPECT_EQ(attributes->oRefractionFogColor, GFXColor(0x405060FF));
    EXPECT_EQ(attributes->fRefractionFogDensity, 0.05f);
    EXPECT_EQ(reflector->GetTransform().GetScale(), Vector3(100000.0f, 100000.0f, 100000.0f));
    // The setters reach a reflector that already exists at once, without an update or a new ocean.
    // The reflection fog colour has no setter among these and stays black.
    oOcean.SetOceanUnderwaterFogColor(GFXColor(0x102030FF));
    oOcean.SetOceanUnderwaterFogDensity(0.5f);
    oOcean.SetOceanReflectionColor(GFXColor(0xAABBCCDD));
    EXPECT_EQ(attributes->oReflectionClearColor, GFXColor(0xAABBCCDD));
    EXPECT_EQ(attributes->oRefractionClearColor, GFXColor(0x102030FF));
    EXPECT_EQ(attributes->oRefractionFogColor, GFXColor(0x102030FF));
    EXPECT_EQ(attributes->fRefractionFogDensity, 0.5f);
    EXPECT_EQ(attributes->oReflectionFogColor, GFXColor(0x000000FF));

    oOcean.SetMeanHeight(2.0f);
    oOcean.SetOceanReflectorOffset(0.5f);
    Transform above = CameraAt(Vector3(3.25f, 10.0f, -4.75f));
    oOcean.UpdateOcean(0.1f, &above);
    const Vector3 placed = reflector->GetTransform().GetTranslation();
    // x and z snap to whole cells towards zero, 3.25 to 3 and -4.75 to -4, and the height is the
    // mean of 2 plus the offset of 0.5.
    EXPECT_EQ(placed, Vector3(3.0f, 2.5f, -4.0f));
    // Copied by value, so the second update cannot change it before the two planes are compared.
    Plane fromAbove = attributes->GetPlane();
    Transform below = CameraAt(Vector3(3.25f, -10.0f, -4.75f));
    oOcean.UpdateOcean(0.1f, &below);
    Plane fromBelow = attributes->GetPlane();
    EXPECT_NEAR(std::fabs(fromAbove.b), 1.0f, 1e-6);
    // The plane turns to face the camera's side of the water, so only the sign of its normal
    // changes when the camera dives.
    EXPECT_NEAR(fromAbove.b, -fromBelow.b, 1e-6);
    // The plane passes through the reflector's height.
    EXPECT_NEAR(fromAbove.GetSignedDistance(Vector3(0.0f, 2.5f, 0.0f)), 0.0f, 1e-5);
    oOcean.DestroyOcean(false);
    EXPECT_EQ(oOcean.GetReflector(), nullptr);
}

// The reflector carries the maps its passes are drawn into: a reflection map always,
// a refraction map only where the ocean is drawn with programs.
TEST_F(SceneOceanTest, ReflectorCarriesItsRenderMaps)
{
    // Creation decides which maps exist, so each pass sets the switches, creates the ocean and
    // destroys it again.
    for (bool programmable : {false, true})
    {
        SCOPED_TRACE(programmable);
        SetProgrammable(programmable);
        ASSERT_TRUE(oOcean.CreateOcean(8, 1.0f, 4.0f));
        ObjectReflectorAttributes* attributes = oOcean.GetReflector()->GetReflectorAttributes();
        ASSERT_NE(attributes, nullptr);
        GFXRenderMap* reflection = attributes->GetReflectionRenderMap();
        ASSERT_NE(reflection, nullptr);
        EXPECT_EQ(reflection->GetDesiredWidth(), 512);
        EXPECT_EQ(reflection->GetDesiredHeight(), 512);
        // The attribute holds the only reference.
        EXPECT_EQ(reflection->GetRefCount(), 1u);
        GFXRenderMap* refraction = attributes->GetRefractionRenderMap();
        // Both directions are checked: the map must exist with programs and must be absent without
        // them.
        EXPECT_EQ(refraction != nullptr, programmable);
        if (refraction)
        {
            EXPECT_EQ(refraction->GetDesiredWidth(), 512);
            EXPECT_EQ(refraction->GetDesiredHeight(), 512);
            EXPECT_EQ(refraction->GetRefCount(), 1u);
            EXPECT_NE(refraction, reflection);
        }
        oOcean.DestroyOcean(false);
    }
}

TEST_F(SceneOceanTest, ClearingTheSceneDestroysItsOcean)
{
    Scene* scene = new Scene();
    scene->GetOcean().SetSpectrum(&oSpectrum);
    ASSERT_TRUE(scene->GetOcean().CreateOcean(8, 1.0f, 4.0f));
    Resource* foam = Kernel::GetInstance()->GetResourceFactory()->CreateTemporaryResource(Resource::kTypeTexture);
    scene->GetOcean().SetOceanFoamMap(static_cast<GFXTexture*>(foam));
    // Unlike a rebuild, clearing also drops the foam map, so the count must return to the test's
    // own reference.
    scene->Clear();
    EXPECT_FALSE(scene->GetOcean().HasOcean());
    EXPECT_EQ(scene->GetOcean().GetOceanFoamMap(), nullptr);
    EXPECT_EQ(foam->GetRefCount(), 1u);
    foam->Release();
    scene->Release();
}

// ---------------------------------------------------------------------------------
// The settings section

namespace
{
// Passes settings through real files but hands them to the tests as strings, so a test can change
// single bytes before loading. The counter gives each file a new name, and no file is reused
// within a test.
class SceneOceanSettings : public SceneOceanTest
{
protected:
    std::string Save(const SceneOcean& ocean)
    {
        const std::string path = oFolder.Join("ocean" + std::to_string(iCount++));
        File file;
        EXPECT_TRUE(file.OpenForSave(path.c_str(), true, 0));
        EXPECT_TRUE(ocean.SaveOceanSettings(file));
        // Closed before the file is read back, so that the returned string holds everything that
        // was written.
        EXPECT_TRUE(file.Close());
        return Quarrion::Tests::ReadWholeFile(path);
    }
    // Returns the loader's result instead of expecting success, because several tests need the
    // load to fail.
    bool Load(SceneOcean& ocean, const std::string& bytes, uint8_t version)
    {
        const std::string path = oFolder.WriteFile("load" + std::to_string(iCount++), bytes);
        File file;
        EXPECT_TRUE(file.OpenForLoad(path.c_str(), true, nullptr, false, nullptr, false));
        bool loaded = ocean.LoadOceanSettings(file, version);
        file.Close();
        return loaded;
    }
    int iCount = 0;
};

// Copies the bytes because the fields are packed and may start at odd offsets such as 5. The
// caller must keep offset + sizeof(T) within the string.
template <typename T>
T ReadAt(const std::string& bytes, size_t offset)
{
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}
} // namespace

TEST_F(SceneOceanSettings, SectionLaysTheFieldsOutAtTheirOffsets)
{
    oOcean.SetMeanHeight(-2.5f);
    oOcean.SetWavesAmplitude(3.0f);
    oOcean.SetOceanReflectionColor(GFXColor(0x11223344));
    oOcean.SetOceanUnderwaterFogColor(GFXColor(0x55667788));
    oOcean.SetFresnelBias(0.3f);
    oOcean.SetOceanReflectorOffset(0.75f);
    ASSERT_TRUE(oOcean.CreateOcean(16, 0.5f, 8.0f));
    std::string bytes = Save(oOcean);
    // A u32 section size, then the contents.
    ASSERT_EQ(bytes.size(), 4u + 79 + 4 + 4);
    // The stored size leaves out its own four bytes: 79 of fixed fields, 4 for the foam name
    // length and 4 for the reflector offset make 87 in a file of 91.
    EXPECT_EQ(ReadAt<uint32_t>(bytes, 0), 79u + 8);
    const size_t base = 4;
    EXPECT_EQ(ReadAt<uint8_t>(bytes, base + 0), 1);
    EXPECT_EQ(ReadAt<float>(bytes, base + 5), -2.5f);
    // A two-byte field at 13 is followed directly by a float at 15, so there is no padding and the
    // fields cannot be read as a plain struct.
    EXPECT_EQ(ReadAt<uint16_t>(bytes, base + 13), 16);
    EXPECT_EQ(ReadAt<float>(bytes, base + 15), 0.5f);
    EXPECT_EQ(ReadAt<float>(bytes, base + 19), 3.0f);
    EXPECT_EQ(ReadAt<float>(bytes, base + 23), 8.0f);
    EXPECT_EQ(ReadAt<float>(bytes, base + 27), 0.2f);
    EXPECT_EQ(ReadAt<float>(bytes, base + 31), 0.70710677f);
    EXPECT_EQ(ReadAt<uint32_t>(bytes, base + 39), 0x11223344u);
    EXPECT_EQ(ReadAt<uint32_t>(bytes, base + 43), 0x55667788u);
    EXPECT_EQ(ReadAt<float>(bytes, base + 47), 0.05f);
    EXPECT_EQ(ReadAt<float>(bytes, base + 59), 1000.0f);
    EXPECT_EQ(ReadAt<float>(bytes, base + 75), 0.3f);
    // A zero length means no foam map and no characters. With a name, the reflector offset would
    // move back by the name's length.
    EXPECT_EQ(ReadAt<uint32_t>(bytes, base + 79), 0u);
    EXPECT_EQ(ReadAt<float>(bytes, base + 83), 0.75f);
}

TEST_F(SceneOceanSettings, RoundTripRebuildsTheOceanAndGivesTheSameBytes)
{
    oOcean.SetMeanHeight(4.0f);
    oOcean.SetWavesFrequency(0.7f);
    oOcean.SetOceanUnderwaterFogDensity(0.2f);
    oOcean.SetOceanReflectorOffset(-1.0f);
    ASSERT_TRUE(oOcean.CreateOcean(32, 1.5f, 6.0f));
    std::string bytes = Save(oOcean);

    SceneOcean loaded;
    // The loaded ocean is created during the load, so it needs the fake spectrum beforehand.
    loaded.SetSpectrum(&oSpectrum);
    ASSERT_TRUE(Load(loaded, bytes, 33));
    EXPECT_TRUE(loaded.HasOcean());
    EXPECT_EQ(loaded.GetGridSize(), 32);
    EXPECT_EQ(loaded.GetCellSize(), 1.5f);
    EXPECT_EQ(loaded.GetOceanReflectorOffset(), -1.0f);
    // Comparing whole files also covers the fields that are not checked one by one.
    EXPECT_EQ(Save(loaded), bytes);
}

TEST_F(SceneOceanSettings, OlderVersionsKeepTheReflectorOffset)
{
    oOcean.SetOceanReflectorOffset(2.0f);
    std::string bytes = Save(oOcean);
    SceneOcean loaded;
    loaded.SetOceanReflectorOffset(9.0f);
    // The bytes do contain an offset of 2, but under version 32 it is not taken, so the 9 set
    // before stays. Version 33 takes it from the same bytes.
    ASSERT_TRUE(Load(loaded, bytes, 32));
    EXPECT_EQ(loaded.GetOceanReflectorOffset(), 9.0f);
    // Saved without an ocean, the section has its ocean flag off, so loading creates none.
    EXPECT_FALSE(loaded.HasOcean());
    ASSERT_TRUE(Load(loaded, bytes, 33));
    EXPECT_EQ(loaded.GetOceanReflectorOffset(), 2.0f);
}

TEST_F(SceneOceanSettings, TruncatedSectionChangesNothing)
{
    oOcean.SetWavesAmplitude(5.0f);
    std::string bytes = Save(oOcean);
    // The cuts fall inside the fixed fields, right before the foam name length, and one byte into
    // the reflector offset, which starts at 83.
    for (size_t cut : {size_t(40), size_t(79), size_t(84)})
    {
        std::string shortened = bytes.substr(0, 4 + cut);
        uint32_t size = static_cast<uint32_t>(cut);
        // The size is changed to match the shorter contents, so the section itself agrees with the
        // file and the load must fail on the missing fields.
        std::memcpy(shortened.data(), &size, 4);
        SceneOcean loaded;
        LogCapture log;
        EXPECT_FALSE(Load(loaded, shortened, 33)) << cut;
        // 2 is the default amplitude. The file's 5 is complete in every cut, so seeing it here
        // would mean that fields were applied before the whole section had been read.
        EXPECT_EQ(loaded.GetWavesAmplitude(), 2.0f);
        EXPECT_EQ(log.Errors().size(), 1u);
    }
    SceneOcean loaded;
    // Two bytes are too few even for the section size. The explicit length keeps the zero byte,
    // which would otherwise end the string.
    EXPECT_FALSE(Load(loaded, std::string("\x05\x00", 2), 33));
}

TEST_F(SceneOceanSettings, RefusedSizesAndAMissingFoamMapLeaveNoOcean)
{
    std::string bytes = Save(oOcean);
    // Ocean flag on, a grid size of 96.
    bytes[4] = 1;
    uint16_t size = 96;
    std::memcpy(bytes.data() + 4 + 13, &size, 2);
    SceneOcean loaded;
    // A refused grid size is not a load error: the section was read in full, so the result is true
    // and just the ocean is absent.
    ASSERT_TRUE(Load(loaded, bytes, 33));
    EXPECT_FALSE(loaded.HasOcean());

    // A foam map name: the texture cannot be found.
    std::string named = bytes.substr(0, 4 + 79);
    const std::string name = "Water/Foam";
    // The name is stored as its length and then its characters without a terminator, ahead of the
    // reflector offset.
    uint32_t length = static_cast<uint32_t>(name.size());
    named.append(reinterpret_cast<const char*>(&length), 4);
    named += name;
    float offset = 0.0f;
    named.append(reinterpret_cast<const char*>(&offset), 4);
    // Works out as 79 + 4 + 10 + 4 = 97, again without the size field itself.
    uint32_t sectionSize = static_cast<uint32_t>(named.size() - 4);
    std::memcpy(named.data(), &sectionSize, 4);
    LogCapture log;
    ASSERT_TRUE(Load(loaded, named, 33));
    EXPECT_EQ(loaded.GetOceanFoamMap(), nullptr);
    bool warned = false;
    // Searches all warnings instead of expecting exactly one, since the refused grid size from
    // above is still in these bytes and may be reported too.
    for (const LogCapture::Entry& entry : log.Warnings())
        warned = warned || (entry.iCategory == 3 && entry.sText == "Could not load ocean foam texture");
    EXPECT_TRUE(warned);
}
