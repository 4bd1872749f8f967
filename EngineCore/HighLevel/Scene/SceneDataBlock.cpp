#include "EngineCore/HighLevel/Scene/SceneDataBlock.h"

#include "EngineCore/LowLevel/Core/File.h"

namespace Quarrion::EngineCore
{

bool SceneDataBlock::Load(File& file)
{
    oBytes.SetDataSize(0);
    uint32_t size = file.GetBytesLeftInSection();
    if (size == 0)
        return true;
    if (!oBytes.AddData(size, nullptr))
        return false;
    file.ReadBuffer(oBytes.GetData(), 1, size);
    return true;
}

bool SceneDataBlock::Save(File& file) const
{
    if (oBytes.GetDataSize() > 0)
        file.WriteBuffer(oBytes.GetData(), 1, oBytes.GetDataSize());
    return true;
}

} // namespace Quarrion::EngineCore
