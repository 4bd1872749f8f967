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

// How a piece under a mirroring placement is rearranged so that its faces keep their
// winding: a triangle's first and third corner trade places, a quad keeps its first
// corner and runs the others backwards, a fan keeps its centre and runs its rim
// backwards. A strip run backwards turns every triangle only when its length is odd
// (each triangle's place in the strip then keeps its parity); a strip of even length
// gets one leading copy of its first element instead, which moves every triangle to a
// place of the other parity and so turns it (the new first triangle is degenerate).
// Lines have no winding.
enum class CombinedTurn : uint8_t
{
    kNone,
    kTriangleEnds,
    kQuadCorners,
    kFanRim,
    kStripReversed,
    kStripLeadCopy,
};

CombinedTurn ChooseCombinedTurn(uint32_t primitiveType, uint32_t count, bool mirrored)
{
    if (!mirrored || count < 3)
        return CombinedTurn::kNone;
    switch (primitiveType)
    {
    case GFXMeshSubset::kPrimitiveTypeTriangleList:
        return CombinedTurn::kTriangleEnds;
    case GFXMeshSubset::kPrimitiveTypeQuadList:
        return CombinedTurn::kQuadCorners;
    case GFXMeshSubset::kPrimitiveTypeTriangleFan:
        return CombinedTurn::kFanRim;
    case GFXMeshSubset::kPrimitiveTypeTriangleStrip:
        return count % 2 == 1 ? CombinedTurn::kStripReversed : CombinedTurn::kStripLeadCopy;
    default:
        return CombinedTurn::kNone;
    }
}

// The elements a turned piece takes in its target beyond its own.
uint32_t CombinedLead(CombinedTurn turn)
{
    return turn == CombinedTurn::kStripLeadCopy ? 1 : 0;
}

// The element of the piece (of count) that lands at place i of the turned piece.
// Elements after the last whole triangle or quad stay where they are.
inline uint32_t TurnedSource(CombinedTurn turn, uint32_t i, uint32_t count)
{
    switch (turn)
    {
    case CombinedTurn::kNone:
        return i;
    case CombinedTurn::kTriangleEnds:
    {
        const uint32_t corner = i % 3;
        return corner != 1 && i - corner + 2 < count ? i - corner + (2 - corner) : i;
    }
    case CombinedTurn::kQuadCorners:
    {
        const uint32_t corner = i % 4;
        return corner % 2 == 1 && i - corner + 3 < count ? i - corner + (4 - corner) : i;
    }
    case CombinedTurn::kFanRim:
        return i == 0 ? 0 : count - i;
    case CombinedTurn::kStripReversed:
        return count - 1 - i;
    case CombinedTurn::kStripLeadCopy:
        return i == 0 ? 0 : i - 1;
    }
    return i;
}

// Turns the piece whose count elements of size bytes each were copied at first + lead
// into the window [first, first + lead + count). Every turn but the leading copy is its
// own inverse, so it is made by swapping pairs in place.
template <typename Buffer>
bool TurnCombinedElements(Buffer* buffer, uint32_t first, uint32_t count, uint32_t size, CombinedTurn turn)
{
    if (turn == CombinedTurn::kNone)
        return true;
    const uint32_t lead = CombinedLead(turn);
    if (!buffer->Lock(GFXVertexBuffer::kLockModeReadWrite, first, count + lead, GFXVertexBuffer::kLockOptionNone))
        return false;
    uint8_t* data = buffer->GetLockedData();
    if (lead != 0)
        std::memcpy(data, data + size, size);
    else
    {
        uint8_t scratch[256];
        for (uint32_t i = 0; i < count; ++i)
        {
            const uint32_t from = TurnedSource(turn, i, count);
            if (from <= i)
                continue;
            uint8_t* a = data + static_cast<size_t>(i) * size;
            uint8_t* b = data + static_cast<size_t>(from) * size;
            std::memcpy(scratch, a, size);
            std::memcpy(a, b, size);
            std::memcpy(b, scratch, size);
        }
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
    CombinedTurn eTurn = CombinedTurn::kNone;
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
    piece.eTurn = ChooseCombinedTurn(primitiveType, ib ? ib->GetIndexCount() : vb->GetVertexCount(),
                                     CombineDeterminant3(*placement) < 0.0f);
    const uint32_t lead = CombinedLead(piece.eTurn);
    target.iVertexCount += vb->GetVertexCount() + (ib ? 0 : lead);
    target.iIndexCount += ib ? ib->GetIndexCount() + lead : 0;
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
// group's frame; restores the winding of unindexed faces under a mirroring placement
// and the normals' length under a scaling one.
bool CopyCombinedPiece(GFXMesh* mesh, GFXMeshInstance* instance, const CombinedPiece& piece)
{
    GFXMeshSubset* target = mesh->GetSubset(piece.iTarget);
    GFXVertexBuffer* targetVB = target->GetVB();
    GFXVertexBuffer* targetColors = instance->GetColorVB(piece.iTarget);
    GFXVertexBuffer* vb = piece.pSource->GetVB();
    GFXIndexBuffer* ib = piece.pSource->GetIB();
    const uint32_t count = vb->GetVertexCount();
    // A mirroring placement turns the faces inside out: an unindexed piece has its
    // vertices and colours put back in winding order here (after the room its turn
    // takes in front), an indexed one its indices as they are written.
    const CombinedTurn turn = ib ? CombinedTurn::kNone : piece.eTurn;
    const uint32_t first = piece.iVertexBase + CombinedLead(turn);
    if (count > 0 && !targetVB->CopyRange(vb, 0, first, count, piece.pPlacement))
        return false;
    const uint32_t colorCount = piece.pColors ? std::min(piece.pColors->GetVertexCount(), count) : 0;
    if (colorCount > 0 && !targetColors->CopyRange(piece.pColors, 0, first, colorCount))
        return false;
    if (!TurnCombinedElements(targetVB, piece.iVertexBase, count, targetVB->GetStride(), turn) ||
        (targetColors &&
         !TurnCombinedElements(targetColors, piece.iVertexBase, count, targetColors->GetStride(), turn)))
        return false;
    const float determinant = CombineDeterminant3(*piece.pPlacement);
    return std::fabs(determinant - 1.0f) < 1e-6f ||
           RenormaliseCombinedNormals(targetVB, piece.iVertexBase, count + CombinedLead(turn));
}

// Writes written indices of toSize bytes from to: the index at place order(i) of the
// source, plus base, at place i. The order is the piece's turn, or none at all, made a
// separate loop so that pieces that keep their order pay nothing for the turns.
template <typename Order>
void WriteOffsetIndices(uint8_t* to, uint8_t toSize, const GFXIndexBuffer& source, uint32_t base, uint32_t written,
                        Order order)
{
    const uint8_t* from = source.GetData();
    const uint8_t fromSize = source.GetIndexSize();
    for (uint32_t i = 0; i < written; ++i)
        GFXMeshSubset::WriteIndex(to, toSize, i, GFXMeshSubset::ReadIndex(from, fromSize, order(i)) + base);
}

// Writes the indices of every piece of target k, offset by the piece's vertex base and
// turned under a mirroring placement so that its faces keep their winding, through one
// write window over the target's index buffer (a static buffer measures its range on
// every unlock).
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
        const uint32_t count = source->GetIndexCount();
        uint8_t* to = window + static_cast<size_t>(piece.iIndexBase) * toSize;
        if (piece.eTurn == CombinedTurn::kNone)
            WriteOffsetIndices(to, toSize, *source, piece.iVertexBase, count, [](uint32_t i) { return i; });
        else
            WriteOffsetIndices(to, toSize, *source, piece.iVertexBase, count + CombinedLead(piece.eTurn),
                               [&piece, count](uint32_t i) { return TurnedSource(piece.eTurn, i, count); });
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
