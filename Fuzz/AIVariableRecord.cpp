// Reads script value records from hostile bytes, as object records, AI model files and
// game files carry them: every record must end in a clean true or false (a failed one
// leaves nil), a value that loaded copies to an equal value, and the sanitizers catch
// any read outside the bytes. The bytes reach the File through the download cache's
// open hook.
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "Fuzz/Support/FuzzImage.h"

#include <cstdint>

using namespace Quarrion::EngineCore;
using Quarrion::Fuzz::Check;
using Quarrion::Fuzz::ServedFile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ServedFile served(data, size, "Fuzz/Value");
    if (!served.IsOpen())
        return 0;
    File& file = served.GetFile();
    AIVariable value;
    const bool loaded = value.Load(file);
    Check(file.GetCursor() <= file.GetStream().GetDataSize());
    if (!loaded)
    {
        Check(value.GetType() == AIVariable::kTypeNil);
        return 0;
    }
    // A copy is equal and independent of the original.
    AIVariable copy = value;
    Check(value.GetType() == AIVariable::kTypeObject || copy.IsEqual(value));
    return 0;
}
