#pragma once

#include "EngineCore/HighLevel/Scene/Scene_Ocean.h"

#include <vector>

namespace Quarrion::EngineCore::Tests
{

// An ocean spectrum that is zero everywhere except the cells a test sets, each with
// its own amplitude and angular frequency.
class FakeOceanSpectrum : public SceneOceanSpectrum
{
public:
    struct Cell
    {
        uint32_t iIndex;
        Vector2 vAmplitude;
        float fOmega;
    };

    void Draw(uint32_t n, float, const Vector2&, Vector2* h0, float* omega) override
    {
        for (uint32_t i = 0; i < n * n; ++i)
        {
            h0[i] = Vector2();
            omega[i] = 0.0f;
        }
        for (const Cell& cell : aCells)
            if (cell.iIndex < n * n)
            {
                h0[cell.iIndex] = cell.vAmplitude;
                omega[cell.iIndex] = cell.fOmega;
            }
        ++iDrawCount;
    }

    std::vector<Cell> aCells;
    int iDrawCount = 0;
};

} // namespace Quarrion::EngineCore::Tests
