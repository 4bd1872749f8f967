// Vertex stage of a pass: the VPUConfig record, skinning (in the vertex program or on
// the CPU into the skinning buffer), the vertex streams and the generated vertex
// program of the pass.
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXProgramSemantics.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cmath>
#include <cstring>

namespace Quarrion::EngineCore
{

namespace
{
using Context = GFXDeviceContext;
// Marks an element that a vertex format lacks. Other element values are byte offsets inside one
// vertex, which is why they can be added to a base offset or a vertex pointer directly.
constexpr uint8_t kNo = GFXVertexBuffer::kNoElement;

bool HasColor(const GFXVertexBuffer* buffer)
{
    return buffer && buffer->HasColor();
}

// Binds one element of a source to a stream slot: by buffer name when the source has a
// card copy, else by its system memory. False when there is nothing to bind.
bool BindElement(GFXDeviceContext* context, uint32_t slot, const GFXVertexBuffer* source, uint8_t element,
                 uint32_t baseOffset)
{
    if (!source || element == kNo)
        return false;
    const uint32_t offset = baseOffset + element;
    // The offset has two meanings: with a handle it counts from the start of the card's buffer and
    // the pointer stays null, without one it counts from the system memory pointer.
    if (const uint32_t handle = source->GetHardwareHandle(); handle != 0)
        context->SetStream(slot, nullptr, handle, source->GetStride(), offset);
    else
        context->SetStream(slot, source->GetData(), 0, source->GetStride(), offset);
    return true;
}

// Binds an element of a further source (colours, tangents, lightmap coordinates) and
// lowers the vertex count that every bound stream can give to the source's.
void BindFurtherElement(GFXDeviceContext* context, uint32_t slot, const GFXVertexBuffer* source, uint8_t element,
                        uint32_t& streamVertexCount)
{
    // The count is lowered only after a successful bind, so a source that lacks the element, or is
    // null, does not shorten the draw.
    if (BindElement(context, slot, source, element, 0) && source->GetVertexCount() < streamVertexCount)
        streamVertexCount = source->GetVertexCount();
}

Vector3 ReadVector3(const uint8_t* vertex, uint8_t offset)
{
    // The three floats lie back to back from the offset, 12 bytes in all. Copying them bytewise
    // avoids any demand on the alignment of the vertex data.
    Vector3 value;
    std::memcpy(&value.x, vertex + offset, sizeof(float));
    std::memcpy(&value.y, vertex + offset + 4, sizeof(float));
    std::memcpy(&value.z, vertex + offset + 8, sizeof(float));
    return value;
}

void WriteVector3(uint8_t* vertex, uint8_t offset, const Vector3& value)
{
    std::memcpy(vertex + offset, &value.x, sizeof(float));
    std::memcpy(vertex + offset + 4, &value.y, sizeof(float));
    std::memcpy(vertex + offset + 8, &value.z, sizeof(float));
}
} // namespace

// Runs the first half of the vertex stage. SetupVPUConfig has to come first, because both branches
// read the skinning flags it leaves in oDrawState, and the program branch also reads oVPUConfig.
bool GFXDevice::SetupVPU()
{
    SetupVPUConfig();
    if (oInputDatas.bUseVertexPrograms)
        return SetupVPU_PFP();
    return SetupVPU_FFP();
}

// Runs the second half, which selects the vertex program. With vertex programs it builds the key
// from oVPUConfig, so SetupVPU must already have run for the same pass.
bool GFXDevice::SetupVPU2()
{
    return oInputDatas.bUseVertexPrograms ? SetupVPU2_PFP() : SetupVPU2_FFP();
}

// Condenses the inputs of the pass into oVPUConfig, from which the program key is made, and
// decides where skinning takes place. It binds nothing itself.
bool GFXDevice::SetupVPUConfig()
{
    const InputDatas& in = oInputDatas;
    const GFXMaterial* material = in.pMaterial;
    const uint32_t flags = material ? material->GetMaterialFlags() : 0;
    const bool firstPass = !oDrawState.bAdditionalPass;
    const bool lights = PassHasLights();
    VPUConfig& config = oVPUConfig;
    // Cleared first, since a field left over from the pass before would lead to the key of a
    // different program.
    config = {};
    config.iDirectionalLightCount = static_cast<uint8_t>(in.aPassDirectionalLights.GetCount());
    config.iPointLightCount = static_cast<uint8_t>(in.aPassPointLights.GetCount());
    const bool preLit = (flags & GFXMaterial::kFlagPreLightingReceiver) != 0;
    const bool lightMapType = (flags & GFXMaterial::kFlagLightMapPreLighting) != 0;
    // Pre-lighting comes either from vertex colours or from a light map: this test needs the light
    // map flag clear, the bLightMap test below needs it set, so the two are never both true. Both
    // also demand the first pass, which keeps pre-lighting out of additional passes.
    config.bPreLitVertexColors = preLit && !lightMapType && firstPass && HasColor(in.pColorSource);
    config.bVertexColorEffectBlend =
        material && material->GetTextureEffectType() == 3 && HasColor(in.pColorSource);
    config.bPerPixelLighting = lights && in.bUseFragmentPrograms && (flags & GFXMaterial::kFlagPerPixelLighting) &&
                               in.bPerPixelLighting;
    // Builds on bPerPixelLighting, so the conditions on lights and fragment programs carry over.
    // Without a tangent source it stays off, whatever the material asks for.
    config.bNormalMapping =
        config.bPerPixelLighting && in.pTangentSource &&
        (flags & (GFXMaterial::kFlagNormalMapTexture | GFXMaterial::kFlagNormalMapClip));
    config.bLightMap = preLit && lightMapType && firstPass && in.pLightMap && in.pLightMapSource &&
                       oCaps.iTextureUnits >= 2;
    config.bFog = in.bFog && in.fFogDensity > 0.0f;
    config.bHeightFog = config.bFog && in.bHeightFog;
    config.bSecondTexCoord = in.pVertexSource && in.pVertexSource->GetTexCoord1Offset() != kNo;
    // Either the material flag or a nonzero lowest byte of the packed Fresnel colour switches this
    // on.
    config.bFresnel = (flags & GFXMaterial::kFlagFresnelOpacity) ||
                      (material && (material->GetFresnelColor().GetRGBA() & 0xFF) != 0);
    config.bShadowReceiver = in.bShadowReceiver;

    // Skinning: in the vertex program when its joints fit the local parameters.
    const GFXVertexBuffer* source = in.pVertexSource;
    // Reset for each pass. SetupVPU_SkinningC sets it again only once the vertices are really
    // written, so after any failure SetupVPU_Streams falls back to the source's own vertices.
    oDrawState.bSkinnedOnCPU = false;
    if (!source || source->GetSkinWeightsOffset() == kNo)
    {
        oDrawState.bSkinning = false;
        oDrawState.bVertexProgramSkinning = false;
        return true;
    }
    oDrawState.bSkinning = true;
    const uint32_t joints = in.aSkinningMatrices.GetCount();
    // A joint takes three local parameters, and 32 more are kept free. With a limit of 96, 21
    // joints pass (63 + 32 = 95) and 22 do not (66 + 32 = 98). The cap of 64 joints holds however
    // many parameters the card offers.
    oDrawState.bVertexProgramSkinning =
        in.bUseVertexPrograms && joints <= 64 && 3 * joints + 32 < oCaps.iMaxVertexProgramLocalParameters;
    // Filled in only for skinning in the program. Vertices skinned on the CPU keep a weight count
    // of 0 and so share the key of an unskinned mesh with the same settings.
    if (oDrawState.bVertexProgramSkinning)
        config.iSkinningWeightCount = source->GetMaxWeightsPerVertex();
    return true;
}

// The result of the skinning step is not needed here: SetupVPU_Streams reads bSkinnedOnCPU to
// learn whether skinned vertices exist.
bool GFXDevice::SetupVPU_FFP()
{
    if (oDrawState.bSkinning)
        SetupVPU_SkinningC();
    return SetupVPU_Streams();
}

bool GFXDevice::SetupVPU_PFP()
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (oVPUConfig.bHeightFog && context)
    {
        // Matrices are stored by columns with the translation in elements 12 to 14, so these four
        // elements form the second row. Its dot product with (x, y, z, 1) is the model position's
        // second coordinate after the transform, which is the height that the fog needs.
        const float* m = oInputDatas.mModelMatrix.m;
        const float row[4] = {m[1], m[5], m[9], m[13]};
        const float fog[4] = {oInputDatas.fFogHeight, 0.0f, 0.0f, 0.0f};
        context->SetVertexProgramLocal(0, row, kSemanticVPModelMatrixRow1);
        context->SetVertexProgramLocal(1, fog, kSemanticVPHeightFogParams);
    }
    if (oDrawState.bSkinning)
    {
        if (oDrawState.bVertexProgramSkinning)
            SetupVPU_SkinningVP();
        else
            SetupVPU_SkinningC();
    }
    return SetupVPU_Streams();
}

// Uploads the joint matrices for skinning in the program. Locals 0 and 1 belong to the height fog,
// so the joints start at 2. The pointers in the list must not be null.
bool GFXDevice::SetupVPU_SkinningVP()
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    const Array<const Matrix44*>& joints = oInputDatas.aSkinningMatrices;
    for (uint32_t j = 0; context && j < joints.GetCount(); ++j)
    {
        const float* m = joints[j]->m;
        for (uint32_t row = 0; row < 3; ++row)
        {
            // One matrix row per local; the fourth row is left out because it is (0, 0, 0, 1) for
            // an affine joint. For joint 5, row 1 goes to local 2 + 15 + 1 = 18 and holds m[1],
            // m[5], m[9] and m[13].
            const float values[4] = {m[row], m[4 + row], m[8 + row], m[12 + row]};
            context->SetVertexProgramLocal(2 + 3 * j + row, values, kSemanticNone);
        }
    }
    oDrawState.bVertexProgramSkinning = true;
    return true;
}

// Skins the source on the CPU into the shared streaming buffer, used as a ring. A return of true
// does not mean that vertices were skinned; bSkinnedOnCPU tells that. The flag cleared first keeps
// SetupVPU_Streams from binding weights and indices.
bool GFXDevice::SetupVPU_SkinningC()
{
    oDrawState.bVertexProgramSkinning = false;
    GFXVertexBuffer* source = oInputDatas.pVertexSource;
    const uint32_t count = source ? source->GetVertexCount() : 0;
    // Whatever cannot be skinned is drawn from its own, unskinned vertices.
    if (!source || !CheckSkinningBuffer(count))
        return false;
    StreamingBuffer& skinning = oInternalDatas.aStreamingBuffers[kStreamingSkinning];
    GFXVertexBuffer* target = skinning.pBuffer;
    const Array<const Matrix44*>& joints = oInputDatas.aSkinningMatrices;
    // The lock is the last test, so when one of the earlier ones fails there is no lock to
    // release.
    if (!target || joints.GetCount() == 0 || !source->Lock(GFXVertexBuffer::kLockModeRead, 0, 0, 0))
        return true;
    uint32_t first = skinning.aCursor[0];
    uint8_t option = GFXVertexBuffer::kLockOptionNoOverwrite;
    // Appends behind the last batch while there is room, and otherwise starts again at 0 with a
    // discard. In a buffer of 1000 vertices with the cursor at 900, 99 vertices are appended,
    // while 100 already wrap because the test includes equality.
    if (first + count >= target->GetVertexCount())
    {
        first = 0;
        option = GFXVertexBuffer::kLockOptionDiscard;
    }
    if (!target->Lock(GFXVertexBuffer::kLockModeWrite, first, count, option))
    {
        // The source is locked by now and has to be released on this way out as well.
        source->Unlock();
        return true;
    }
    const bool lights = PassHasLights();
    const uint8_t n = source->GetMaxWeightsPerVertex();
    const uint32_t jointCount = joints.GetCount();
    const uint8_t* in = source->GetLockedData();
    uint8_t* out = target->GetLockedData();
    // Normals cost a second transform per weight, so they are skinned only for a lit pass, and
    // only if both buffers have room for them.
    const bool normals = lights && source->HasNormal() && target->HasNormal();
    for (uint32_t i = 0; i < count; ++i, in += source->GetStride(), out += target->GetStride())
    {
        const uint8_t* weights = in + source->GetSkinWeightsOffset();
        const uint8_t* indices = in + source->GetJointIndicesOffset();
        const Vector3 position = ReadVector3(in, source->GetPositionOffset());
        const Vector3 normal = normals ? ReadVector3(in, source->GetNormalOffset()) : Vector3(0.0f, 0.0f, 0.0f);
        Vector3 skinnedPosition(0.0f, 0.0f, 0.0f);
        Vector3 skinnedNormal(0.0f, 0.0f, 0.0f);
        // The loop stops at the first zero weight, so a vertex must store its used weights in
        // front. Weights of 191, 64, 0, 0 take two rounds.
        for (uint8_t k = 0; k < n && k < 4 && weights[k] > 0; ++k)
        {
            // Mesh data may name a joint the list does not have: that weight is skipped.
            if (indices[k] >= jointCount)
                continue;
            const Matrix44& joint = *joints[indices[k]];
            const float weight = static_cast<float>(weights[k]);
            skinnedPosition += joint.TransformVector34(position) * weight;
            if (normals)
                skinnedNormal += joint.TransformVector33(normal) * weight;
        }
        // The weights are bytes whose sum should be 255, and this factor brings the sum back to 1.
        // With 191 and 64 the joints contribute 191/255 and 64/255. Nothing is renormalised, so a
        // smaller sum pulls the vertex towards the origin.
        WriteVector3(out, target->GetPositionOffset(), skinnedPosition * (1.0f / 255.0f));
        if (normals)
        {
            const float length2 = skinnedNormal.x * skinnedNormal.x + skinnedNormal.y * skinnedNormal.y +
                                  skinnedNormal.z * skinnedNormal.z;
            // Normalising removes the factor 255 too, so normals need no separate scaling. Opposed
            // joints can cancel each other; a sum that is nearly zero gives a zero normal instead
            // of a division by zero.
            const Vector3 unit =
                length2 > 1e-10f ? skinnedNormal * (1.0f / std::sqrt(length2)) : Vector3(0.0f, 0.0f, 0.0f);
            WriteVector3(out, target->GetNormalOffset(), unit);
        }
        if (source->GetTexCoord0Offset() != kNo && target->GetTexCoord0Offset() != kNo)
            std::memcpy(out + target->GetTexCoord0Offset(), in + source->GetTexCoord0Offset(), 2 * sizeof(float));
        if (source->HasColor() && target->HasColor())
            std::memcpy(out + target->GetColorOffset(), in + source->GetColorOffset(), 4);
    }
    // Slot 0 is where the next batch may begin, slot 1 where this one began.
    skinning.aCursor[0] = first + count;
    skinning.aCursor[1] = first;
    target->Unlock();
    source->Unlock();
    oDrawState.bSkinnedOnCPU = true;
    oDrawState.iSkinnedFirstVertex = first;
    return true;
}

// Binds the vertex streams for the pass and records how many vertices they can all supply. Without
// a context or a vertex source it still returns true.
bool GFXDevice::SetupVPU_Streams()
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!context)
        return true;
    const InputDatas& in = oInputDatas;
    // Slots are emptied first, because an element that is missing below leaves its slot untouched
    // and would otherwise keep the stream of an earlier draw.
    for (uint32_t slot = 0; slot < Context::kStreamCount; ++slot)
        context->SetStream(slot, nullptr, 0, 0, 0);
    oDrawState.bVertexColorsUsed = false;
    if (!in.pVertexSource)
    {
        context->SetColorMaterial(false);
        return true;
    }
    const GFXMaterial* material = in.pMaterial;
    const uint32_t flags = material ? material->GetMaterialFlags() : 0;
    const bool firstPass = !oDrawState.bAdditionalPass;

    const bool cpuSkinned = oDrawState.bSkinnedOnCPU && oInternalDatas.aStreamingBuffers[kStreamingSkinning].pBuffer;
    const GFXVertexBuffer* geometry = cpuSkinned ? oInternalDatas.aStreamingBuffers[kStreamingSkinning].pBuffer
                                                 : in.pVertexSource;
    // Moves the streams to the start of the skinned batch, so the mesh's indices stay valid
    // unchanged. With a stride of 32 and a first vertex of 100, the base is 3200 bytes.
    const uint32_t base = cpuSkinned ? geometry->GetStride() * oDrawState.iSkinnedFirstVertex : 0;
    // CPU skinning wrote as many vertices as the source has from the first skinned one.
    uint32_t streamVertexCount = geometry->GetVertexCount();
    if (cpuSkinned)
    {
        const uint32_t written = geometry->GetVertexCount() - oDrawState.iSkinnedFirstVertex;
        streamVertexCount = in.pVertexSource->GetVertexCount() < written ? in.pVertexSource->GetVertexCount() : written;
    }
    BindElement(context, Context::kStreamPositions, geometry, geometry->GetPositionOffset(), base);
    BindElement(context, Context::kStreamNormals, geometry, geometry->GetNormalOffset(), base);
    BindElement(context, Context::kStreamTexCoordsA, geometry, geometry->GetTexCoord0Offset(), base);
    // CPU skinning does not fill the second set.
    if (!cpuSkinned)
        BindElement(context, Context::kStreamTexCoordsB, geometry, geometry->GetTexCoord1Offset(), base);
    if (oDrawState.bVertexProgramSkinning)
    {
        BindElement(context, Context::kStreamSkinningWeights, geometry, geometry->GetSkinWeightsOffset(), base);
        BindElement(context, Context::kStreamSkinningIndices, geometry, geometry->GetJointIndicesOffset(), base);
    }
    // Tangents, light map coordinates and colours come from sources of their own that are not
    // copied into the ring, so they are read from vertex 0 even when the geometry was skinned on
    // the CPU.
    if (in.bUseFragmentPrograms && in.pTangentSource)
        BindFurtherElement(context, Context::kStreamTangents, in.pTangentSource, in.pTangentSource->GetTangentOffset(),
                           streamVertexCount);
    if (in.pLightMapSource && in.pLightMap && (flags & GFXMaterial::kFlagPreLightingReceiver) &&
        (flags & GFXMaterial::kFlagLightMapPreLighting) && firstPass)
        BindFurtherElement(context, Context::kStreamTexCoordsC, in.pLightMapSource,
                           in.pLightMapSource->GetTexCoordOffset(in.pLightMapSource->GetLightMapTexCoordSet()),
                           streamVertexCount);

    bool colors = HasColor(in.pColorSource);
    // In the fixed pipeline colours count only in the first pass, and with texture effect type 3
    // only for a pre-lighting receiver. With vertex programs they are bound whenever they exist.
    if (colors && !in.bUseVertexPrograms)
        colors = firstPass && (!material || material->GetTextureEffectType() != 3 ||
                               (flags & GFXMaterial::kFlagPreLightingReceiver));
    oDrawState.bVertexColorsUsed = colors;
    if (colors)
        BindFurtherElement(context, Context::kStreamColors, in.pColorSource, in.pColorSource->GetColorOffset(),
                           streamVertexCount);
    context->SetColorMaterial(colors);
    oDrawState.pStreamSource = in.pVertexSource;
    // The smallest vertex count among the geometry and the further sources bound above; a draw
    // that reads beyond it would leave at least one stream.
    oDrawState.iStreamVertexCount = streamVertexCount;
    return true;
}

// Looks up the program for the configuration and creates it on first use. An entry with handle 0
// counts as a failure and is not created again, because only a missing entry leads to creation.
bool GFXDevice::SetupVPU2_PFP()
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    const uint32_t key = GetGenericVertexProgramID(oVPUConfig);
    const VertexProgram* program = FindGenericVertexProgram(key);
    if (!program && CreateGenericVertexProgram(key))
        program = FindGenericVertexProgram(key);
    if (!program || program->iHandle == 0)
    {
        // Unbinds the program so that a failed pass does not keep that of an earlier one.
        if (context)
            context->SetVertexProgram(0);
        return false;
    }
    if (context)
        context->SetVertexProgram(program->iHandle);
    return true;
}

} // namespace Quarrion::EngineCore
