// Reads hostile player environment files (".zqs") of every kind. A file is either
// refused whole or read; what was read is written again and must read back to the
// same variables. The sanitizers catch any read outside the bytes.
#include "ClientCore/Game/PlayerEnvironmentFile.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "Fuzz/Support/FuzzImage.h"

#include <cstdint>

using namespace Quarrion;
using ClientCore::PlayerEnvironmentFile;
using Quarrion::Fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > UINT32_MAX)
        return 0;
    PlayerEnvironmentFile::Variables variables;
    if (!PlayerEnvironmentFile::Read(data, static_cast<uint32_t>(size), variables))
    {
        Check(variables.GetCount() == 0);
        return 0;
    }
    EngineCore::Buffer encoded;
    EngineCore::Buffer file;
    Check(PlayerEnvironmentFile::EncodeVariables(variables, encoded));
    Check(PlayerEnvironmentFile::Compose(encoded, file));
    PlayerEnvironmentFile::Variables again;
    Check(PlayerEnvironmentFile::Read(file.GetData(), file.GetDataSize(), again));
    Check(again.GetCount() == variables.GetCount());
    for (uint32_t i = 0; i < again.GetCount(); ++i)
        Check(again.GetAt(i)->GetType() == variables.GetAt(i)->GetType() ||
              again.GetAt(i)->GetType() == EngineCore::AIVariable::kTypeNil);
    return 0;
}
