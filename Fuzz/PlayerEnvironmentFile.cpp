// Reads hostile player environment files (".zqs") of every kind. A file is either
// refused whole or read; what was read is written again and must read back to the
// same variables. The sanitizers catch any read outside the bytes.
//
// The first byte chooses how the rest becomes a file. Even: the rest is the file as
// stored, which tests the header and the zlib stream. Odd: the rest is a kind byte
// and the data, compressed here into a well-formed file, so that mutated data gets
// past zlib's checksum to the variable readers.
#include "ClientCore/Game/PlayerEnvironmentFile.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "Fuzz/Support/FuzzImage.h"

#include <cstdint>
#include <vector>

#include <zlib.h>

using namespace Quarrion;
using ClientCore::PlayerEnvironmentFile;
using Quarrion::Fuzz::Check;

namespace
{
// The file image of kind and data as the player stores it: kind, u32 data size, zlib.
bool ComposeEnvironmentImage(const uint8_t* body, size_t size, std::vector<uint8_t>& image)
{
    if (size == 0)
        return false;
    uLongf compressedSize = compressBound(static_cast<uLong>(size - 1));
    image.assign(PlayerEnvironmentFile::kHeaderSize + compressedSize, 0);
    const uint32_t dataSize = static_cast<uint32_t>(size - 1);
    image[0] = body[0];
    for (int k = 0; k < 4; ++k)
        image[1 + k] = static_cast<uint8_t>(dataSize >> (8 * k));
    if (compress(image.data() + PlayerEnvironmentFile::kHeaderSize, &compressedSize, body + 1, dataSize) != Z_OK)
        return false;
    image.resize(PlayerEnvironmentFile::kHeaderSize + compressedSize);
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t inputSize)
{
    if (inputSize == 0 || inputSize > UINT32_MAX)
        return 0;
    const uint8_t* data = input + 1;
    size_t size = inputSize - 1;
    std::vector<uint8_t> composed;
    if (input[0] & 1)
    {
        if (!ComposeEnvironmentImage(data, size, composed))
            return 0;
        data = composed.data();
        size = composed.size();
    }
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
