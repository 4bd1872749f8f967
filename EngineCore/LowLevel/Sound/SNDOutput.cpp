/*
 * Chooses where sound goes: the installed output, or a built-in one on freealut when none is
 * installed.
 */
#include "EngineCore/LowLevel/Sound/SNDOutput.h"

#include <AL/alut.h>

#include <atomic>

namespace Quarrion::EngineCore
{

namespace
{
// freealut opens the default device and makes its context current.
class SNDDefaultOutput final : public SNDOutput
{
public:
    bool Open() override { return alutInit(nullptr, nullptr) == AL_TRUE; }
    void Close() override { alutExit(); }
};

SNDDefaultOutput oSNDDefaultOutput;
std::atomic<SNDOutput*> pSNDInstalledOutput{nullptr};
} // namespace

SNDOutput& SNDOutput::GetMain()
{
    SNDOutput* installed = pSNDInstalledOutput.load();
    return installed ? *installed : oSNDDefaultOutput;
}

void SNDOutput::SetMain(SNDOutput* output)
{
    // Only the pointer changes: the previous output is not closed here, nor the new one opened.
    pSNDInstalledOutput.store(output);
}

} // namespace Quarrion::EngineCore
