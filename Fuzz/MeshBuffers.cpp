// Reads vertex and index buffer records from hostile bytes, as they come inside mesh
// files and object records. The input is
//     [selector byte] [records ...]
// bit i of the selector picks a vertex (1) or an index (0) record for record i (at
// most 8). Each loaded buffer is then used as meshes use it: its skin data sorted and
// measured, its floats turned to fixed point and back, its texture coordinates flipped,
// its layout reversed, its vertices compared, its indices narrowed and measured, and a
// culling tree built over the last vertex and index buffers and refilled. Every read
// must end with a clean true or false and leave the reader inside the bytes.
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Frustum.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Graphics/GFXCullingTree.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "Fuzz/Support/FuzzImage.h"

#include <cstdint>

using namespace Quarrion::EngineCore;
using Quarrion::Fuzz::Check;
using Quarrion::Fuzz::ServedImage;

namespace
{
void UseVertexBuffer(GFXVertexBuffer& vb)
{
    Check(vb.GetInUseCount() <= vb.GetVertexCount());
    Check(vb.GetData() == nullptr || vb.GetStride() >= GFXVertexBuffer::GetFormatStride(vb.GetVertexFormat()));
    vb.OptimizeSkinningData();
    vb.CalculateSkinningMaxWeights();
    Check(vb.GetMaxWeightsPerVertex() <= 4);
    vb.SetUseFixedPointValues(true);
    vb.SetUseFixedPointValues(false);
    vb.FlipTexCoords(true, true);
    bool colour = false, alpha = false;
    vb.AnalyzeColorValues(colour, alpha);
    if (vb.Lock(GFXVertexBuffer::kLockModeRead, 0, 0, 0))
    {
        vb.Compare(0, vb.GetVertexCount() - 1);
        vb.Unlock();
    }
    vb.ChangeVertexFormat(vb.GetVertexFormat() == 6 ? 16 : 17);
}

void UseIndexBuffer(GFXIndexBuffer& ib)
{
    Check(ib.GetInUseCount() <= ib.GetIndexCount());
    uint32_t lowest = 0, highest = 0;
    ib.GetDrawnIndexRange(lowest, highest);
    ib.Optimize();
    ib.SetInUseCount(ib.GetIndexCount() / 2);
    ib.GetDrawnIndexRange(lowest, highest);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20))
        return 0;
    const uint8_t selector = data[0];
    ServedImage served(data + 1, size - 1);
    File file;
    Check(file.OpenForLoad("fuzz/records", true, nullptr, false, nullptr, false));
    GFXVertexBuffer* lastVB = nullptr;
    GFXIndexBuffer* lastIB = nullptr;
    for (int record = 0; record < 8 && !file.IsDamaged() && file.GetBytesLeftInSection() > 0; ++record)
    {
        if (selector & (1u << record))
        {
            GFXVertexBuffer* vb = nullptr;
            if (!GFXVertexBuffer::CreateEmpty(&vb))
                break;
            vb->Load(file);
            Check(file.GetCursor() <= file.GetStream().GetDataSize());
            UseVertexBuffer(*vb);
            if (lastVB)
                lastVB->Release();
            lastVB = vb;
        }
        else
        {
            GFXIndexBuffer* ib = nullptr;
            if (!GFXIndexBuffer::CreateEmpty(&ib))
                break;
            ib->Load(file);
            Check(file.GetCursor() <= file.GetStream().GetDataSize());
            UseIndexBuffer(*ib);
            if (lastIB)
                lastIB->Release();
            lastIB = ib;
        }
    }
    if (lastVB)
    {
        GFXCullingTree tree;
        if (tree.Build(lastVB, lastIB, 32))
        {
            GFXIndexBuffer* refill = nullptr;
            const uint32_t count = lastIB ? lastIB->GetIndexCount() : lastVB->GetVertexCount();
            if (GFXIndexBuffer::Create(2, GFXVertexBuffer::kUsageStreamed, count, &refill))
            {
                Matrix44 projection;
                projection.CreatePersp(1.0f, 1.0f, 0.1f, 1000.0f);
                Frustum frustum;
                frustum.Setup(Matrix44(), projection);
                tree.UpdateIB(refill, frustum);
                Check(refill->GetInUseCount() <= refill->GetIndexCount());
                refill->Release();
            }
        }
        lastVB->Release();
    }
    if (lastIB)
        lastIB->Release();
    file.Close();
    return 0;
}
