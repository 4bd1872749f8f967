// Merging a group of simple runtime shapes into one new runtime object whose mesh holds
// all their geometry in the group's frame, shared out among subsets by primitive type,
// vertex format, index buffer, material and vertex colours.
#include "EngineCore/HighLevel/Game/Game.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace Quarrion::EngineCore
{

namespace
{

// The most vertices a merged subset takes: its indices stay below 0xFFFF.
constexpr uint32_t kCombinedSubsetCapacity = 0xFFFE;

const GFXMeshInstance* GetCombinableInstance(const Object* object)
{
    if (!object || !(object->GetID() & Game::kRuntimeObjectIDFlag) || object->GetType() != Object::kTypeShape ||
        (object->GetFlags() & Object::kControllerFlags))
        return nullptr;
    const ObjectShapeAttributes* shape = object->GetShapeAttributes();
    if (!shape || (shape->GetFlags() & ObjectShapeAttributes::kFlagHasCurves))
        return nullptr;
    const GFXMeshInstance* instance = shape->GetMeshInstance();
    if (!instance || !instance->GetMesh() || (instance->GetMesh()->GetFlags() & GFXMesh::kFlagHasSkeleton))
        return nullptr;
    if (((instance->GetStateFlags() & GFXMeshInstance::kStateFlagHasLightMapTexture) &&
         instance->GetLightMapTexture()) ||
        (instance->GetStateFlags() & GFXMeshInstance::kStateFlagHasOverrides))
        return nullptr;
    return instance;
}

bool IsCombinableGroup(const Object* group)
{
    const ObjectGroupAttributes* attributes = group ? group->GetGroupAttributes() : nullptr;
    if (!attributes || group->GetType() != Object::kTypeGroup || attributes->GetSubObjectCount() == 0)
        return false;
    for (uint32_t i = 0; i < attributes->GetSubObjectCount(); ++i)
        if (!GetCombinableInstance(attributes->GetSubObjectAt(i)))
            return false;
    return true;
}

float CombineDeterminant3(const Matrix44& m)
{
    return m.m[0] * (m.m[5] * m.m[10] - m.m[9] * m.m[6]) - m.m[4] * (m.m[1] * m.m[10] - m.m[9] * m.m[2]) +
           m.m[8] * (m.m[1] * m.m[6] - m.m[5] * m.m[2]);
}

// Swaps the first and third element of every triangle in the window [first, first +
// count) of size bytes each.
template <typename Buffer> bool SwapCombinedTriangleEnds(Buffer* buffer, uint32_t first, uint32_t count, uint32_t size)
{
    if (count < 3)
        return true;
    if (!buffer->Lock(GFXVertexBuffer::kLockModeReadWrite, first, count, GFXVertexBuffer::kLockOptionNone))
        return false;
    uint8_t* data = buffer->GetLockedData();
    uint8_t scratch[256];
    for (uint32_t t = 0; t + 2 < count; t += 3)
    {
        uint8_t* a = data + static_cast<size_t>(t) * size;
        uint8_t* c = a + 2 * static_cast<size_t>(size);
        std::memcpy(scratch, a, size);
        std::memcpy(a, c, size);
        std::memcpy(c, scratch, size);
    }
    buffer->Unlock();
    return true;
}

bool RenormaliseCombinedNormals(GFXVertexBuffer* buffer, uint32_t first, uint32_t count)
{
    if (!buffer->HasNormal() || count == 0)
        return true;
    if (!buffer->Lock(GFXVertexBuffer::kLockModeReadWrite, first, count, GFXVertexBuffer::kLockOptionNone))
        return false;
    uint8_t* normal = buffer->GetLockedData() + buffer->GetNormalOffset();
    for (uint32_t i = 0; i < count; ++i, normal += buffer->GetStride())
    {
        Vector3 n;
        std::memcpy(&n, normal, sizeof(n));
        const float squared = n.GetSquaredLength();
        n = squared > 1e-10f ? n * (1.0f / std::sqrt(squared)) : Vector3(0.0f, 0.0f, 0.0f);
        std::memcpy(normal, &n, sizeof(n));
    }
    buffer->Unlock();
    return true;
}

// A subset of the new mesh as the merge plans it: what it takes and how much.
struct CombinedTarget
{
    uint32_t iPrimitiveType = GFXMeshSubset::kPrimitiveTypeTriangleList;
    uint8_t iFormat = 0;
    uint8_t iIndexSize = 0; // 0: not indexed
    bool bColored = false;
    GFXMaterial* pMaterial = nullptr;
    uint32_t iVertexCount = 0;
    uint32_t iIndexCount = 0;
};

// One member subset's place in its target.
struct CombinedPiece
{
    const GFXMeshSubset* pSource = nullptr;
    GFXVertexBuffer* pColors = nullptr;
    const Matrix44* pPlacement = nullptr;
    uint32_t iTarget = 0;
    uint32_t iVertexBase = 0;
    uint32_t iIndexBase = 0;
};

// Whether subsets of this primitive type can be appended to one another: lists can,
// while a strip or a fan appended to another would join their ends with triangles or
// lines of their own.
bool IsListPrimitive(uint32_t type)
{
    return type == GFXMeshSubset::kPrimitiveTypeTriangleList || type == GFXMeshSubset::kPrimitiveTypeLineList ||
           type == GFXMeshSubset::kPrimitiveTypeQuadList;
}

// Chooses the target of each member subset in group and subset order: the first
// target of the same primitive type (a list), vertex format, index buffer presence,
// material and colour presence with room for the vertices, else a new one. Planning
// the sizes first lets every buffer be made once at its full size.
bool PlanCombinedPiece(Array<CombinedTarget>& targets, Array<CombinedPiece>& pieces, const GFXMeshInstance* member,
                       uint32_t j, const Matrix44* placement)
{
    const GFXMeshSubset* source = member->GetMesh()->GetSubset(j);
    const GFXVertexBuffer* vb = source->GetVB();
    if (!vb)
        return true;
    const GFXIndexBuffer* ib = source->GetIB();
    GFXMaterial* material = member->GetMaterial(j);
    GFXVertexBuffer* colors =
        (member->GetStateFlags() & GFXMeshInstance::kStateFlagHasColors) ? member->GetColorVB(j) : nullptr;
    const uint32_t primitiveType = source->GetPrimitiveType();
    uint32_t k = IsListPrimitive(primitiveType) ? 0 : targets.GetCount();
    for (; k < targets.GetCount(); ++k)
    {
        const CombinedTarget& target = targets[k];
        if (target.iPrimitiveType == primitiveType && target.iFormat == vb->GetVertexFormat() && (target.iIndexSize != 0) == (ib != nullptr) &&
            target.pMaterial == material && target.bColored == (colors != nullptr) &&
            target.iVertexCount + vb->GetVertexCount() <= kCombinedSubsetCapacity)
            break;
    }
    if (k == targets.GetCount())
    {
        CombinedTarget target;
        target.iPrimitiveType = primitiveType;
        target.iFormat = vb->GetVertexFormat();
        target.iIndexSize = ib ? ib->GetIndexSize() : 0;
        target.bColored = colors != nullptr;
        target.pMaterial = material;
        if (targets.Add(target) == Array<CombinedTarget>::kInvalidIndex)
            return false;
    }
    CombinedTarget& target = targets[k];
    CombinedPiece piece;
    piece.pSource = source;
    piece.pColors = colors;
    piece.pPlacement = placement;
    piece.iTarget = k;
    piece.iVertexBase = target.iVertexCount;
    piece.iIndexBase = target.iIndexCount;
    target.iVertexCount += vb->GetVertexCount();
    target.iIndexCount += ib ? ib->GetIndexCount() : 0;
    return pieces.Add(piece) != Array<CombinedPiece>::kInvalidIndex;
}

// Makes the planned subsets with their buffers at full size and their materials.
bool CreateCombinedSubsets(GFXMesh* mesh, GFXMeshInstance* instance, const Array<CombinedTarget>& targets)
{
    for (uint32_t k = 0; k < targets.GetCount(); ++k)
    {
        const CombinedTarget& target = targets[k];
        GFXMeshSubset* subset = mesh->CreateSubset();
        GFXVertexBuffer* vb = nullptr;
        if (!subset ||
            !GFXVertexBuffer::Create(target.iFormat, GFXVertexBuffer::kUsageStatic, target.iVertexCount, &vb))
            return false;
        subset->SetVB(vb);
        vb->Release();
        subset->SetPrimitiveType(target.iPrimitiveType);
        if (target.iIndexSize != 0)
        {
            GFXIndexBuffer* ib = nullptr;
            if (!GFXIndexBuffer::Create(target.iIndexSize, GFXVertexBuffer::kUsageStatic, target.iIndexCount, &ib))
                return false;
            subset->SetIB(ib);
            ib->Release();
        }
        if (target.bColored)
        {
            // The colours run beside the vertices, whatever each member's own length.
            GFXVertexBuffer* colors = nullptr;
            if (!GFXVertexBuffer::Create(GFXVertexBuffer::kVertexFormatColor, GFXVertexBuffer::kUsageStatic,
                                         target.iVertexCount, &colors))
                return false;
            instance->SetColorVB(k, colors);
            colors->Release();
            if (instance->GetColorVB(k) != colors)
                return false;
        }
        instance->SetMaterial(k, target.pMaterial);
    }
    return true;
}

// Copies one member subset's vertices and colours into their place, moved into the
// group's frame; restores the winding of unindexed triangles under a mirroring
// placement and the normals' length under a scaling one.
bool CopyCombinedPiece(GFXMesh* mesh, GFXMeshInstance* instance, const CombinedPiece& piece)
{
    GFXMeshSubset* target = mesh->GetSubset(piece.iTarget);
    GFXVertexBuffer* targetVB = target->GetVB();
    GFXVertexBuffer* targetColors = instance->GetColorVB(piece.iTarget);
    GFXVertexBuffer* vb = piece.pSource->GetVB();
    GFXIndexBuffer* ib = piece.pSource->GetIB();
    const uint32_t count = vb->GetVertexCount();
    if (count > 0 && !targetVB->CopyRange(vb, 0, piece.iVertexBase, count, piece.pPlacement))
        return false;
    const uint32_t colorCount = piece.pColors ? std::min(piece.pColors->GetVertexCount(), count) : 0;
    if (colorCount > 0 && !targetColors->CopyRange(piece.pColors, 0, piece.iVertexBase, colorCount))
        return false;

    const float determinant = CombineDeterminant3(*piece.pPlacement);
    if (determinant < 0.0f)
    {
        // A mirroring placement turns the faces inside out: put their winding back.
        // (Indexed pieces have their indices turned as they are written.)
        const bool turned =
            ib || (SwapCombinedTriangleEnds(targetVB, piece.iVertexBase, count, targetVB->GetStride()) &&
                   (!targetColors ||
                    SwapCombinedTriangleEnds(targetColors, piece.iVertexBase, count, targetColors->GetStride())));
        if (!turned)
            return false;
    }
    return std::fabs(determinant - 1.0f) < 1e-6f || RenormaliseCombinedNormals(targetVB, piece.iVertexBase, count);
}

// Writes the indices of every piece of target k, offset by the piece's vertex base and
// with the ends of each triangle swapped under a mirroring placement, through one write
// window over the target's index buffer (a static buffer measures its range on every
// unlock).
bool WriteCombinedIndices(GFXMesh* mesh, uint32_t k, const Array<CombinedPiece>& pieces)
{
    GFXIndexBuffer* target = mesh->GetSubset(k)->GetIB();
    if (!target || target->GetIndexCount() == 0)
        return true;
    if (!target->Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, GFXVertexBuffer::kLockOptionNone))
        return false;
    uint8_t* window = target->GetLockedData();
    const uint8_t toSize = target->GetIndexSize();
    for (const CombinedPiece& piece : pieces)
    {
        const GFXIndexBuffer* source = piece.iTarget == k ? piece.pSource->GetIB() : nullptr;
        if (!source || !source->GetData())
            continue;
        const uint8_t fromSize = source->GetIndexSize();
        const uint32_t count = source->GetIndexCount();
        const bool mirrored = CombineDeterminant3(*piece.pPlacement) < 0.0f;
        for (uint32_t i = 0; i < count; ++i)
        {
            // Under mirroring each triangle's first and third index trade places.
            const uint32_t corner = i % 3;
            const uint32_t from = mirrored && corner != 1 && i - corner + 2 < count ? i - corner + (2 - corner) : i;
            uint32_t index = 0;
            if (fromSize == 2)
            {
                uint16_t narrow;
                std::memcpy(&narrow, source->GetData() + static_cast<size_t>(from) * 2, 2);
                index = narrow;
            }
            else
                std::memcpy(&index, source->GetData() + static_cast<size_t>(from) * 4, 4);
            index += piece.iVertexBase;
            uint8_t* to = window + (static_cast<size_t>(piece.iIndexBase) + i) * toSize;
            if (toSize == 2)
            {
                const uint16_t narrow = static_cast<uint16_t>(index);
                std::memcpy(to, &narrow, 2);
            }
            else
                std::memcpy(to, &index, 4);
        }
    }
    target->Unlock();
    return true;
}

} // namespace

Object* Game::CombineRuntimeObjectGroup(Object* group, unsigned int)
{
    if (!IsCombinableGroup(group))
        return nullptr;
    // The merge reads the global matrices of the group and its members. When they and
    // the boxes built from them are all current, a forced update would rebuild every
    // one to the values it holds; otherwise it brings them all up to date.
    if (!group->IsUpToDate(true))
        group->Update(true);
    ResourceFactory* resources = Kernel::GetInstance()->GetResourceFactory();
    auto* mesh = resources ? static_cast<GFXMesh*>(resources->CreateTemporaryResource(Resource::kTypeMesh)) : nullptr;
    if (!mesh)
        return nullptr;
    Object* combined = CreateRuntimeObject(nullptr, kNextRuntimeObjectID);
    if (!combined)
    {
        mesh->Release();
        return nullptr;
    }
    const uint32_t id = combined->GetID();
    auto abandon = [&]() -> Object* {
        mesh->Release();
        DestroyRuntimeObject(id, false, false);
        return nullptr;
    };
    combined->CreateAttributes(Object::kTypeShape);
    ObjectShapeAttributes* shape = combined->GetShapeAttributes();
    if (!shape || !shape->CreateMeshInstance(mesh) || !shape->GetMeshInstance())
        return abandon();
    GFXMeshInstance* instance = shape->GetMeshInstance();

    // Every member's placement in the group's frame, then the plan of the subsets, the
    // buffers made at their full sizes, and the copies. A buffer that cannot be made or
    // filled would leave indices naming vertices never copied: the merge stops there.
    const ObjectGroupAttributes* members = group->GetGroupAttributes();
    const Matrix44& groupInverse = group->GetTransform().GetGlobalInverseMatrix();
    Array<Matrix44> placements;
    Array<CombinedTarget> targets;
    Array<CombinedPiece> pieces;
    for (uint32_t i = 0; i < members->GetSubObjectCount(); ++i)
    {
        Object* member = members->GetSubObjectAt(i);
        if (!member->GetTransform().IsUpToDate())
            member->Update(true);
        if (placements.Add(groupInverse * member->GetTransform().GetGlobalMatrix()) ==
            Array<Matrix44>::kInvalidIndex)
            return abandon();
    }
    for (uint32_t i = 0; i < members->GetSubObjectCount(); ++i)
    {
        const GFXMeshInstance* source = GetCombinableInstance(members->GetSubObjectAt(i));
        for (uint32_t j = 0; j < source->GetMesh()->GetSubsetCount(); ++j)
            if (!PlanCombinedPiece(targets, pieces, source, j, &placements[i]))
                return abandon();
    }
    if (!CreateCombinedSubsets(mesh, instance, targets))
        return abandon();
    for (const CombinedPiece& piece : pieces)
        if (!CopyCombinedPiece(mesh, instance, piece))
            return abandon();
    for (uint32_t k = 0; k < targets.GetCount(); ++k)
        if (!WriteCombinedIndices(mesh, k, pieces))
            return abandon();
    mesh->ComputeBoundingVolumes();

    const Transform& from = group->GetTransform();
    Transform& to = combined->GetTransform();
    to.SetTranslation(from.GetTranslation(), Transform::kParentSpace);
    to.SetRotation(from.GetRotation(Transform::kParentSpace), Transform::kParentSpace);
    to.SetScale(from.GetScale());
    combined->Update(true);
    mesh->Release();
    return combined;
}

} // namespace Quarrion::EngineCore
