/*
 * Stores requests for debug shapes and text, then turns the stored records into device draws. The
 * QueryDraw methods go through AddQuery, which appends a record to the 3D or the 2D queue and
 * returns it, so that the caller can fill in the part that fits its kind. ProcessDrawQuery later
 * takes one record, sets up the shared query material and passes the record on by kind to a
 * Process method, which places a unit mesh or makes a 2D call. Ends given as objects are looked up
 * at that later moment, not when queued.
 */
#include "EngineCore/EditionLevel/RendererEditionManager.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"

#include <cmath>
#include <cstdio>

namespace Quarrion::EngineCore
{

namespace
{

using EditorQuery = RendererEditionManager::DrawQuery;

// The point an end stands for: the object's global translation when there is one.
Vector3 EditorResolve(const Vector3& point, const Object* object)
{
    // Reading the object here, at drawing time, makes a queued shape follow an object that moves
    // after the request.
    return object ? object->ComputeGlobalTranslation() : point;
}

// Column i of the matrix times factor i, each only where the factor differs from 1 by
// at least 1e-6.
void EditorScaleAxes(Matrix44& matrix, const Vector3& factors)
{
    // Column 3, the translation, is left alone, so the scaling may follow the placement. A factor
    // of 0 flattens its axis.
    const float values[3] = {factors.x, factors.y, factors.z};
    for (int i = 0; i < 3; ++i)
        if (std::fabs(values[i] - 1.0f) >= Math_k_fEps)
            matrix.SetColumn3(i, matrix.GetColumn3(i) * values[i]);
}

// The up vector of a placement whose Z axis is the direction: straight up or down
// directions take the Z axis as up.
Vector3 EditorChooseUp(const Vector3& direction)
{
    // The tolerance of 0.01 per component expects a vector of length 1: (0.005, 0.995, 0) counts
    // as straight up, while (0, 5, 0) does not and would get an up vector parallel to itself.
    // Callers therefore normalise first.
    const auto near = [&direction](float y) {
        return std::fabs(direction.x) <= 0.01f && std::fabs(direction.y - y) <= 0.01f &&
               std::fabs(direction.z) <= 0.01f;
    };
    if (near(1.0f))
        return Vector3(0.0f, 0.0f, 1.0f);
    if (near(-1.0f))
        return Vector3(0.0f, 0.0f, -1.0f);
    return Vector3(0.0f, 1.0f, 0.0f);
}

// Brings a circle's normal to length 1 when it is queued, since ProcessCircle passes it unchanged
// to EditorChooseUp, whose tolerance assumes a unit vector.
Vector3 EditorNormalizedNormal(const Vector3& normal)
{
    return normal.GetNormalized();
}

} // namespace

// ---------------------------------------------------------------------------------
// Queuing

RendererEditionManager::DrawQuery* RendererEditionManager::AddQuery(Array<DrawQuery>& queue, uint32_t kind,
                                                                    GFXColor color)
{
    // The limit is checked per queue, so a full 3D queue still leaves room for 2D requests.
    if (queue.GetCount() >= kMaxQueuedQueries)
    {
        // One flag serves both queues: the first overflow logs, and later ones stay silent while
        // the flag is set, so callers that queue every frame do not flood the log.
        if (!bQueueFullWarned)
            Log::WarningF(kLogCategoryRendering,
                          "Renderer edition manager : debug draw queue full (%u shapes), shapes dropped",
                          kMaxQueuedQueries);
        bQueueFullWarned = true;
        return nullptr;
    }
    // The kind decides later which part of the record is read, so it must match the part the
    // caller fills in: a k3DCircle record, for example, is read through oRound.
    DrawQuery query;
    query.iKind = kind;
    query.oColor = color;
    // A failed Add gives the same null as a full queue. The pointer refers to an element inside
    // the array, so callers fill it in at once and do not hold it across another Add.
    const uint32_t index = queue.Add(query);
    return index == Array<DrawQuery>::kInvalidIndex ? nullptr : &queue[index];
}

// Both ends are fixed points. EditorResolve prefers an object over a point, so this form depends
// on pA and pB being null in a new DrawQuery.
void RendererEditionManager::QueryDraw3DLine(const Vector3& a, const Vector3& b, GFXColor color)
{
    if (DrawQuery* query = AddQuery(a3DQueries, EditorQuery::k3DLine, color))
    {
        query->oSegment.vA = a;
        query->oSegment.vB = b;
    }
}

// The second end follows object b. The queue keeps the pointer until the line is drawn, so the
// object has to live until then; with a null b the end falls back to the vB of a new DrawQuery.
void RendererEditionManager::QueryDraw3DLine(const Vector3& a, Object* b, GFXColor color)
{
    if (DrawQuery* query = AddQuery(a3DQueries, EditorQuery::k3DLine, color))
    {
        query->oSegment.vA = a;
        query->oSegment.pB = b;
    }
}

void RendererEditionManager::QueryDraw3DLine(Object* a, const Vector3& b, GFXColor color)
{
    if (DrawQuery* query = AddQuery(a3DQueries, EditorQuery::k3DLine, color))
    {
        query->oSegment.pA = a;
        query->oSegment.vB = b;
    }
}

// Both ends are looked up at drawing time; if they then coincide, ProcessLine draws nothing.
void RendererEditionManager::QueryDraw3DLine(Object* a, Object* b, GFXColor color)
{
    if (DrawQuery* query = AddQuery(a3DQueries, EditorQuery::k3DLine, color))
    {
        query->oSegment.pA = a;
        query->oSegment.pB = b;
    }
}

void RendererEditionManager::QueryDraw3DFace(const Vector3& a, const Vector3& b, const Vector3& c, GFXColor color)
{
    if (DrawQuery* query = AddQuery(a3DQueries, EditorQuery::k3DFace, color))
    {
        query->oFace.vA = a;
        query->oFace.vB = b;
        query->oFace.vC = c;
    }
}

void RendererEditionManager::QueryDraw3DCircle(const Vector3& centre, const Vector3& normal, float radius,
                                               GFXColor color)
{
    if (DrawQuery* query = AddQuery(a3DQueries, EditorQuery::k3DCircle, color))
    {
        // EditorResolve would use an object here and ignore vCentre, so the pointer is cleared.
        query->oRound.pObject = nullptr;
        query->oRound.vCentre = centre;
        query->oRound.vNormal = EditorNormalizedNormal(normal);
        query->oRound.fRadius = radius;
    }
}

// The centre follows the object, while the normal is fixed when queued and does not turn with it.
void RendererEditionManager::QueryDraw3DCircle(Object* centre, const Vector3& normal, float radius, GFXColor color)
{
    if (DrawQuery* query = AddQuery(a3DQueries, EditorQuery::k3DCircle, color))
    {
        query->oRound.pObject = centre;
        query->oRound.vNormal = EditorNormalizedNormal(normal);
        query->oRound.fRadius = radius;
    }
}

void RendererEditionManager::QueryDraw3DSphere(const Vector3& centre, float radius, GFXColor color)
{
    if (DrawQuery* query = AddQuery(a3DQueries, EditorQuery::k3DSphere, color))
    {
        query->oRound.pObject = nullptr;
        query->oRound.vCentre = centre;
        query->oRound.fRadius = radius;
    }
}

void RendererEditionManager::QueryDraw3DSphere(Object* centre, float radius, GFXColor color)
{
    if (DrawQuery* query = AddQuery(a3DQueries, EditorQuery::k3DSphere, color))
    {
        query->oRound.pObject = centre;
        query->oRound.fRadius = radius;
    }
}

// Shares the segment record with lines and adds the radius; the length is not stored but measured
// between the ends in ProcessCylinder.
void RendererEditionManager::QueryDraw3DCylinder(const Vector3& a, const Vector3& b, float radius, GFXColor color)
{
    if (DrawQuery* query = AddQuery(a3DQueries, EditorQuery::k3DCylinder, color))
    {
        query->oSegment.vA = a;
        query->oSegment.vB = b;
        query->oSegment.fRadius = radius;
    }
}

void RendererEditionManager::QueryDraw3DCylinder(const Vector3& a, Object* b, float radius, GFXColor color)
{
    if (DrawQuery* query = AddQuery(a3DQueries, EditorQuery::k3DCylinder, color))
    {
        query->oSegment.vA = a;
        query->oSegment.pB = b;
        query->oSegment.fRadius = radius;
    }
}

void RendererEditionManager::QueryDraw3DCylinder(Object* a, const Vector3& b, float radius, GFXColor color)
{
    if (DrawQuery* query = AddQuery(a3DQueries, EditorQuery::k3DCylinder, color))
    {
        query->oSegment.pA = a;
        query->oSegment.vB = b;
        query->oSegment.fRadius = radius;
    }
}

void RendererEditionManager::QueryDraw3DCylinder(Object* a, Object* b, float radius, GFXColor color)
{
    if (DrawQuery* query = AddQuery(a3DQueries, EditorQuery::k3DCylinder, color))
    {
        query->oSegment.pA = a;
        query->oSegment.pB = b;
        query->oSegment.fRadius = radius;
    }
}

void RendererEditionManager::QueryDraw3DAABox(const Vector3& min, const Vector3& max, GFXColor color)
{
    if (DrawQuery* query = AddQuery(a3DQueries, EditorQuery::k3DAABox, color))
    {
        query->oBox.vMin = min;
        query->oBox.vMax = max;
    }
}

// Uses the same record as the full box; the kind alone makes ProcessDrawQuery pick the corner
// mesh.
void RendererEditionManager::QueryDraw3DAABoxCorners(const Vector3& min, const Vector3& max, GFXColor color)
{
    if (DrawQuery* query = AddQuery(a3DQueries, EditorQuery::k3DAABoxCorners, color))
    {
        query->oBox.vMin = min;
        query->oBox.vMax = max;
    }
}

void RendererEditionManager::QueryDraw2DRectangle(const Vector2& corner1, const Vector2& corner2, GFXColor color)
{
    if (DrawQuery* query = AddQuery(a2DQueries, EditorQuery::k2DRectangle, color))
    {
        query->oRectangle.vCorner1 = corner1;
        query->oRectangle.vCorner2 = corner2;
    }
}

// The record keeps the text pointer, not the characters, so the string must stay valid until
// ProcessText has formatted it.
void RendererEditionManager::QueryDraw2DText(const char* text, const Vector2& position, float size, GFXColor color)
{
    if (DrawQuery* query = AddQuery(a2DQueries, EditorQuery::k2DText, color))
    {
        query->oLabel.pText = text;
        query->oLabel.vPosition = position;
        query->oLabel.fSize = size;
    }
}

// The number is stored as it is and turned into text by FormatQueryText at drawing time, so the
// caller has no string to keep alive.
void RendererEditionManager::QueryDraw2DValueFloat(float value, const Vector2& position, float size, GFXColor color)
{
    if (DrawQuery* query = AddQuery(a2DQueries, EditorQuery::k2DValueFloat, color))
    {
        query->oLabel.fValue = value;
        query->oLabel.vPosition = position;
        query->oLabel.fSize = size;
    }
}

void RendererEditionManager::QueryDraw2DValueU32(uint32_t value, const Vector2& position, float size, GFXColor color)
{
    if (DrawQuery* query = AddQuery(a2DQueries, EditorQuery::k2DValueU32, color))
    {
        query->oLabel.iValue = value;
        query->oLabel.vPosition = position;
        query->oLabel.fSize = size;
    }
}

void RendererEditionManager::QueryDraw2DValueS32(int32_t value, const Vector2& position, float size, GFXColor color)
{
    if (DrawQuery* query = AddQuery(a2DQueries, EditorQuery::k2DValueS32, color))
    {
        query->oLabel.iSignedValue = value;
        query->oLabel.vPosition = position;
        query->oLabel.fSize = size;
    }
}

void RendererEditionManager::QueryDraw2DValueVector2(const Vector2& value, const Vector2& position, float size,
                                                     GFXColor color)
{
    if (DrawQuery* query = AddQuery(a2DQueries, EditorQuery::k2DValueVector2, color))
    {
        query->oLabel.vValue2 = value;
        query->oLabel.vPosition = position;
        query->oLabel.fSize = size;
    }
}

void RendererEditionManager::QueryDraw2DValueVector3(const Vector3& value, const Vector2& position, float size,
                                                     GFXColor color)
{
    if (DrawQuery* query = AddQuery(a2DQueries, EditorQuery::k2DValueVector3, color))
    {
        query->oLabel.vValue3 = value;
        query->oLabel.vPosition = position;
        query->oLabel.fSize = size;
    }
}

// ---------------------------------------------------------------------------------
// Drawing

void RendererEditionManager::FormatQueryText(const DrawQuery& query, char (&text)[64])
{
    // snprintf writes at most 63 characters and a terminator here, so long strings and very large
    // numbers are cut short.
    const DrawQuery::Label& label = query.oLabel;
    text[0] = '\0';
    switch (query.iKind)
    {
    case EditorQuery::k2DText: std::snprintf(text, sizeof(text), "%s", label.pText ? label.pText : ""); break;
    case EditorQuery::k2DValueFloat: std::snprintf(text, sizeof(text), "%.2f", double(label.fValue)); break;
    // A u32 prints as the signed number of its bits, as an s32 does.
    case EditorQuery::k2DValueU32:
    // Values below 2147483648 print unchanged; 4294967295 prints as -1.
    case EditorQuery::k2DValueS32: std::snprintf(text, sizeof(text), "%d", label.iSignedValue); break;
    case EditorQuery::k2DValueVector2:
        std::snprintf(text, sizeof(text), "[%.2f,%.2f]", double(label.vValue2.x), double(label.vValue2.y));
        break;
    case EditorQuery::k2DValueVector3:
        std::snprintf(text, sizeof(text), "[%.2f,%.2f,%.2f]", double(label.vValue3.x), double(label.vValue3.y),
                      double(label.vValue3.z));
        break;
    default: break;
    }
}

void RendererEditionManager::ProcessDrawQuery(const DrawQuery& query)
{
    GFXDevice* device = GetDevice();
    GFXMaterial* material = aMaterials[kMaterialQuery];
    if (!device || !material)
        return;
    // Query shapes are placed by a model matrix alone and coloured by emission, so skinning
    // matrices and lights left by earlier draws are removed first.
    device->GetDrawInputs().aSkinningMatrices.RemoveAll(false);
    device->RemoveAllLights();
    device->SetMaterial(material);
    device->SetColorBufferAcces(true);
    device->SetDepthBufferAcces(true, false);
    // With ambient, diffuse and specular black, the emissive colour alone shows, which gives a
    // flat colour that does not depend on lighting.
    material->SetEmissive(query.oColor);
    material->SetAmbient(GFXColor(0x000000FF));
    material->SetDiffuse(GFXColor(0x000000FF));
    material->SetSpecular(GFXColor(0x000000FF));
    // The lowest byte of the RGBA value is the opacity: 0xFF000080 gives 0x80, that is 128.
    material->SetOpacity(uint8_t(query.oColor.GetRGBA() & 0xFF));
    const Matrix44 identity;
    device->SetModelMatrix(&identity, nullptr);
    switch (query.iKind)
    {
    case EditorQuery::k3DLine: ProcessLine(query.oSegment); break;
    case EditorQuery::k3DFace: break; // queued and prepared for; how to draw a face is not settled
    case EditorQuery::k3DCircle: ProcessCircle(query.oRound); break;
    case EditorQuery::k3DSphere: ProcessSphere(query.oRound); break;
    case EditorQuery::k3DCylinder: ProcessCylinder(query.oSegment); break;
    case EditorQuery::k3DAABox: ProcessBox(query.oBox, kMeshUnitBox); break;
    case EditorQuery::k3DAABoxCorners: ProcessBox(query.oBox, kMeshUnitBoxCorners); break;
    case EditorQuery::k2DRectangle:
        device->Draw2DBegin();
        device->Draw2DRectangle(query.oRectangle.vCorner1, query.oRectangle.vCorner2, 0.0f, true, query.oColor, 0,
                                nullptr, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1, 1, 1);
        device->Draw2DEnd();
        break;
    case EditorQuery::k2DText:
    case EditorQuery::k2DValueFloat:
    case EditorQuery::k2DValueU32:
    case EditorQuery::k2DValueS32:
    case EditorQuery::k2DValueVector2:
    case EditorQuery::k2DValueVector3: ProcessText(query); break;
    default: break;
    }
    // The material is shared between queries, so its opacity goes back to 255. An early return
    // inside a Process method still reaches this line.
    material->SetOpacity(255);
}

void RendererEditionManager::ProcessLine(const DrawQuery::Segment& segment)
{
    // Lines turn both depth flags off, unlike the other shapes. Nothing is put back here, because
    // ProcessDrawQuery sets the flags again for the next query.
    GetDevice()->SetDepthBufferAcces(false, false);
    const Vector3 a = EditorResolve(segment.vA, segment.pA);
    const Vector3 b = EditorResolve(segment.vB, segment.pB);
    if (a == b)
        return;
    BindMeshSubset(aMeshes[kMeshUnitLine], 0);
    Matrix44 model;
    model.SetColumn3(3, a);
    // With a = (1, 2, 3) and b = (4, 2, 7) the factors are (3, 0, 4), so the corner (1, 1, 1) of
    // the line mesh lands on b. Negative factors work the same way, hence no rotation.
    EditorScaleAxes(model, b - a);
    DrawBoundSubset(model);
}

void RendererEditionManager::ProcessCircle(const DrawQuery::Round& round)
{
    const Vector3 centre = EditorResolve(round.vCentre, round.pObject);
    BindMeshSubset(aMeshes[kMeshUnitCircle], 0);
    Matrix44 model;
    // The normal has length 1, so the look-at target lies one unit from the centre.
    model.CreateLookAt(centre, centre + round.vNormal, EditorChooseUp(round.vNormal));
    EditorScaleAxes(model, Vector3(round.fRadius, round.fRadius, round.fRadius));
    DrawBoundSubset(model);
}

void RendererEditionManager::ProcessSphere(const DrawQuery::Round& round)
{
    BindMeshSubset(aMeshes[kMeshUnitSphere], 0);
    Matrix44 model;
    model.SetColumn3(3, EditorResolve(round.vCentre, round.pObject));
    EditorScaleAxes(model, Vector3(round.fRadius, round.fRadius, round.fRadius));
    DrawBoundSubset(model);
}

void RendererEditionManager::ProcessCylinder(const DrawQuery::Segment& segment)
{
    const Vector3 a = EditorResolve(segment.vA, segment.pA);
    const Vector3 b = EditorResolve(segment.vB, segment.pB);
    if (a == b)
        return;
    // The test above keeps coinciding ends away from the division by length below.
    const float length = (b - a).GetLength();
    BindMeshSubset(aMeshes[kMeshUnitCylinder], 0);
    Matrix44 model;
    model.CreateLookAt(a, b, EditorChooseUp((b - a) * (1.0f / length)));
    // From (0, 0, 0) to (0, 4, 0) the direction is (0, 1, 0), the up vector (0, 0, 1) and the Z
    // factor 4, so the unit cylinder placed at a reaches b.
    EditorScaleAxes(model, Vector3(segment.fRadius, segment.fRadius, length));
    DrawBoundSubset(model);
}

void RendererEditionManager::ProcessBox(const DrawQuery::AABox& box, InternalMesh mesh)
{
    BindMeshSubset(aMeshes[mesh], 0);
    Matrix44 model;
    // For min (0, 0, 0) and max (2, 4, 6) the centre is (1, 2, 3) and the factors are (2, 4, 6),
    // which suits a mesh of side 1 centred on its origin.
    model.SetColumn3(3, (box.vMin + box.vMax) * 0.5f);
    EditorScaleAxes(model, box.vMax - box.vMin);
    DrawBoundSubset(model);
}

void RendererEditionManager::ProcessText(const DrawQuery& query)
{
    char text[64];
    FormatQueryText(query, text);
    const DrawQuery::Label& label = query.oLabel;
    const Vector2& p = label.vPosition;
    GFXDevice* device = GetDevice();
    device->Draw2DBegin();
    // The box is centred on the position and twice the size in height: position (0.5, 0.5) and
    // size 0.05 give corners (-0.5, 0.45) and (1.5, 0.55).
    device->Draw2DText(Vector2(p.x - 1.0f, p.y - label.fSize), Vector2(p.x + 1.0f, p.y + label.fSize), 0.0f, text,
                       false, false, nullptr, query.oColor, 0, 1.0f, 0, 0, false, 0.0f, 0.05f, 0xFFFF,
                       GFXColor(0xFFFFFFFF), 0xFFFF, 0xFFFF, 0.0f, 0.0f, 0.0f, 0.0f, true, nullptr);
    device->Draw2DEnd();
}

} // namespace Quarrion::EngineCore
