/*
 * Turns a pack description into engine resources and keeps a reference to each in aHeld. Write
 * drives the work in dependency order: Make registers a resource under its name, Find resolves the
 * names it refers to among those already held, setters fill it in and Save writes it. Models take
 * their own path through WriteModel, which also compiles their handlers with Lua. ContentFail
 * reports a failure and returns the false that travels up and stops the run. The kernel and its
 * resource factory must exist before Write is called.
 */
#include "ContentResources.h"

#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Scripting/Script.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Sound/SNDSound.h"
#include "EngineCore/LowLevel/Sound/SoundBank.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace Quarrion::ContentTool
{

using namespace EngineCore;
namespace fs = std::filesystem;

namespace
{

// Texture coordinates run one repeat every two units, so that a texture keeps its
// size on the ground and on small objects alike.
constexpr float kContentUVPerUnit = 0.5f;

// The box of sizes around the origin: four corners a face, each face its own normal.
ContentGeometry ContentBoxGeometry(const Vector3& size)
{
    ContentGeometry geometry;
    const float half[3] = {size.x * 0.5f, size.y * 0.5f, size.z * 0.5f};
    for (int axis = 0; axis < 3; ++axis)
        for (float side : {-1.0f, 1.0f})
        {
            // u and v run along the two other axes, turned so that u x v points out.
            const int uAxis = (axis + (side > 0 ? 1 : 2)) % 3;
            // For axis 0 the side +1 takes u = y and v = z, and y x z is +x; the side -1 swaps
            // them, and z x y is -x. The swap keeps one index pattern counter-clockwise from
            // outside on all six faces.
            const int vAxis = (axis + (side > 0 ? 2 : 1)) % 3;
            const auto base = static_cast<uint16_t>(geometry.aVertices.size());
            for (int corner = 0; corner < 4; ++corner)
            {
                // The corners go round the face as (-,-), (+,-), (+,+), (-,+) in u and v, so 0 1 2
                // and 0 2 3 split it into two triangles of the same winding.
                const float u = (corner == 1 || corner == 2) ? 1.0f : -1.0f;
                const float v = corner >= 2 ? 1.0f : -1.0f;
                float p[3] = {};
                float n[3] = {};
                p[axis] = side * half[axis];
                p[uAxis] = u * half[uAxis];
                p[vAxis] = v * half[vAxis];
                n[axis] = side;
                // An edge of 4 units runs from -2 to 2, hence from -1 to 1 in texture coordinates:
                // two repeats.
                geometry.aVertices.push_back({Vector3(p[0], p[1], p[2]), Vector3(n[0], n[1], n[2]),
                                              {p[uAxis] * kContentUVPerUnit, p[vAxis] * kContentUVPerUnit}});
            }
            for (uint16_t index : {0, 1, 2, 0, 2, 3})
                geometry.aIndices.push_back(static_cast<uint16_t>(base + index));
        }
    return geometry;
}

// The sphere of radius around the origin in rings and segments, counter-clockwise seen
// from outside.
ContentGeometry ContentSphereGeometry(float radius)
{
    // 13 rows of 25 vertices make 325, well within 16-bit indices.
    constexpr int kRings = 12;
    constexpr int kSegments = 24;
    constexpr float kPi = Math_k_fPi;
    ContentGeometry geometry;
    for (int ring = 0; ring <= kRings; ++ring)
    {
        const float polar = kPi * static_cast<float>(ring) / kRings;
        // The row includes kSegments itself: its last vertex sits where the first does but has u =
        // 2 instead of 0, so the closing cell does not squeeze the texture backwards across the
        // seam.
        for (int segment = 0; segment <= kSegments; ++segment)
        {
            const float azimuth = 2.0f * kPi * static_cast<float>(segment) / kSegments;
            // The minus on z makes a growing azimuth run to the right for a viewer outside with y
            // up; the winding of the indices below depends on it.
            const Vector3 normal(std::sin(polar) * std::cos(azimuth), std::cos(polar),
                                 -std::sin(polar) * std::sin(azimuth));
            geometry.aVertices.push_back({normal * radius, normal,
                                          {static_cast<float>(segment) / kSegments * 2.0f,
                                           static_cast<float>(ring) / kRings}});
        }
    }
    for (int ring = 0; ring < kRings; ++ring)
        for (int segment = 0; segment < kSegments; ++segment)
        {
            // a is a cell's upper corner and b the one below it, a row of 25 further on: ring 1,
            // segment 2 gives a = 27, b = 52 and the triangles 27 52 53 and 27 53 28. In a cell at
            // a pole, one of the two triangles collapses and covers no area.
            const auto a = static_cast<uint16_t>(ring * (kSegments + 1) + segment);
            const auto b = static_cast<uint16_t>(a + kSegments + 1);
            for (uint16_t index : {a, b, static_cast<uint16_t>(b + 1), a, static_cast<uint16_t>(b + 1),
                                   static_cast<uint16_t>(a + 1)})
                geometry.aIndices.push_back(index);
        }
    return geometry;
}

} // namespace

// Reports nothing itself, so the caller turns false into a message. The subset is created first
// and stays in the mesh on failure, so a mesh that got false here is not to be saved.
bool ContentAddSubset(GFXMesh& mesh, const ContentGeometry& geometry)
{
    const GFXSkeleton* skeleton = geometry.pSkeleton;
    GFXMeshSubset* subset = mesh.CreateSubset();
    GFXVertexBuffer* vertices = nullptr;
    GFXIndexBuffer* indices = nullptr;
    // The skeleton decides the vertex layout, and the skin writes below rely on the same test:
    // their offsets are used only when the skin format was asked for.
    if (!subset ||
        !GFXVertexBuffer::Create(skeleton ? GFXVertexBuffer::kVertexFormatPositionNormalTextureSkin
                                          : GFXVertexBuffer::kVertexFormatPositionNormalTexture,
                                 GFXVertexBuffer::kUsageStatic, static_cast<uint32_t>(geometry.aVertices.size()),
                                 &vertices))
        return false;
    bool filled = vertices->Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, GFXVertexBuffer::kLockOptionNone);
    for (size_t i = 0; filled && i < geometry.aVertices.size(); ++i)
    {
        const ContentVertex& corner = geometry.aVertices[i];
        // Offsets and stride come from the buffer, since the layout of ContentVertex need not
        // match the vertex format.
        uint8_t* vertex = vertices->GetLockedData() + i * vertices->GetStride();
        std::memcpy(vertex + vertices->GetPositionOffset(), &corner.vPosition, sizeof(Vector3));
        std::memcpy(vertex + vertices->GetNormalOffset(), &corner.vNormal, sizeof(Vector3));
        std::memcpy(vertex + vertices->GetTexCoord0Offset(), corner.aUV, sizeof(float) * 2);
        if (skeleton)
        {
            // Weights are bytes, 255 being full weight: the first joint carries the vertex and the
            // other three add nothing.
            const uint8_t weights[4] = {255, 0, 0, 0};
            const uint8_t joints[4] = {corner.iJoint, 0, 0, 0};
            std::memcpy(vertex + vertices->GetSkinWeightsOffset(), weights, sizeof(weights));
            std::memcpy(vertex + vertices->GetJointIndicesOffset(), joints, sizeof(joints));
        }
    }
    if (filled)
    {
        vertices->Unlock();
        if (skeleton)
            vertices->CalculateSkinningMaxWeights();
    }
    // Handed over and released before filled is tested, so that a failed lock does not leak the
    // buffer.
    subset->SetVB(vertices);
    vertices->Release();
    if (!filled || !GFXIndexBuffer::Create(2, GFXVertexBuffer::kUsageStatic,
                                           static_cast<uint32_t>(geometry.aIndices.size()), &indices))
        return false;
    filled = indices->Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, GFXVertexBuffer::kLockOptionNone);
    if (filled)
    {
        std::memcpy(indices->GetLockedData(), geometry.aIndices.data(), geometry.aIndices.size() * sizeof(uint16_t));
        indices->Unlock();
    }
    subset->SetIB(indices);
    indices->Release();
    // Every joint influences the subset, in the skeleton's order: a vertex's joint index
    // is then the joint's index in the skeleton.
    for (uint32_t j = 0; skeleton && j < skeleton->GetJointCount(); ++j)
        subset->AddInfluencingJoint(skeleton->GetJointKeyAt(j));
    return filled && subset->ComputeBoundingBox();
}

namespace
{

// Lua 5.1 bytecode of a script's text, compiled as the engine's Lua loads it.
bool ContentCompile(const String& text, const std::string& chunkName, std::string& byteCode)
{
    // Each chunk gets a fresh state. No libraries are opened, because the text is compiled but
    // never run.
    lua_State* L = luaL_newstate();
    if (!L)
        return ContentFail(chunkName, "no Lua state");
    // The = makes Lua show the chunk name as it stands, so an error begins with model.handler and
    // the line. Success leaves the compiled function on top of the stack for lua_dump; failure
    // leaves the error text there, which has to be reported before lua_close frees it.
    bool compiled = luaL_loadbuffer(L, text.GetBuffer(), text.GetLength(), ("=" + chunkName).c_str()) == 0;
    if (!compiled)
        ContentFail(chunkName, lua_tostring(L, -1));
    else
        lua_dump(L,
                 [](lua_State*, const void* data, size_t size, void* out) {
                     // lua_dump may call the writer several times, so the pieces are appended;
                     // returning 0 tells it to go on.
                     static_cast<std::string*>(out)->append(static_cast<const char*>(data), size);
                     return 0;
                 },
                 &byteCode);
    lua_close(L);
    return compiled;
}

// The index is looked up after the variable is added, because the setters work by index and not by
// name.
bool ContentSetVariable(AIModel& model, const VariableSource& source)
{
    String name(source.sName.c_str());
    uint32_t index = 0;
    if (!model.GetVariables().AddEmpty(name) || !model.GetVariableIndex(name, index))
        return ContentFail(source.sName, "cannot be added");
    if (source.sType == "number")
    {
        char* end = nullptr;
        float value = std::strtof(source.sValue.c_str(), &end);
        // strtof stops at the first character it cannot use, so 1.5x leaves end at the x and is
        // refused. Empty text needs its own test, as end then already points at the terminator.
        if (source.sValue.empty() || *end != '\0')
            return ContentFail(source.sName, "'" + source.sValue + "' is not a number");
        model.SetVariableType(index, AIVariable::kTypeNumber);
        model.SetVariableNumberInitValue(index, value);
    }
    else if (source.sType == "boolean")
    {
        if (source.sValue != "true" && source.sValue != "false")
            return ContentFail(source.sName, "a boolean is true or false");
        model.SetVariableType(index, AIVariable::kTypeBoolean);
        model.SetVariableBooleanInitValue(index, source.sValue == "true");
    }
    else
    {
        // Any type other than number and boolean lands here, and its text is taken as it stands.
        model.SetVariableType(index, AIVariable::kTypeString);
        model.SetVariableStringInitValue(index, String(source.sValue.c_str()));
    }
    return true;
}

} // namespace

// The constant false lets a caller report and fail in one expression, either returned directly or
// after an ||.
bool ContentFail(const std::string& where, const std::string& message)
{
    std::fprintf(stderr, "ContentTool: %s: %s\n", where.c_str(), message.c_str());
    return false;
}

bool ContentReadColor(std::istringstream& words, uint32_t& color)
{
    std::string text;
    // The digit test is needed because strtoul alone would also accept a sign or a 0x prefix. On
    // failure color keeps its value.
    if (!(words >> text) || text.size() != 6 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    // FF8000 is read as 0x00FF8000, shifted to 0xFF800000 and given full alpha, making 0xFF8000FF.
    color = (static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 16)) << 8) | 0xFFu;
    return true;
}

// When the statement runs short, the numbers read before the end stay in the vector, so only the
// return value tells whether all were there.
bool ContentReadNumbers(std::istringstream& words, size_t count, std::vector<float>& numbers)
{
    for (size_t i = 0; i < count; ++i)
    {
        float value = 0.0f;
        if (!(words >> value))
            return false;
        numbers.push_back(value);
    }
    return true;
}

bool ContentWriteFile(const fs::path& path, const std::string& bytes)
{
    std::error_code error;
    // The error is not looked at: a folder that could not be made shows up as a file that cannot
    // be opened.
    fs::create_directories(path.parent_path(), error);
    std::ofstream file(path, std::ios::binary);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return file.good() || ContentFail(path.string(), "cannot be written");
}

// Each resource was added once when made, so one Release balances it. Pointers handed out by
// Write, Make and Find carry no reference of their own and rely on this object staying alive.
ContentResources::~ContentResources()
{
    for (Resource* resource : aHeld)
        resource->Release();
}

bool ContentResources::Write(const PackSource& pack, std::vector<AIModel*>& userModels)
{
    for (const ModelSource& source : pack.aModels)
    {
        AIModel* model = nullptr;
        if (!WriteModel(source, model))
            return false;
        if (source.bUser)
            userModels.push_back(model);
    }
    // A texture keeps its image's extension, so one named grass and read from lawn.png becomes
    // grass.png; sounds end in .snd whatever their source is called.
    for (const FileResourceSource& source : pack.aTextures)
        if (!WriteFileResource(source, Resource::kTypeTexture, fs::path(source.sFile).extension().string()))
            return false;
    for (const FileResourceSource& source : pack.aSounds)
        if (!WriteFileResource(source, Resource::kTypeSound, ".snd"))
            return false;
    // Each kind after the kinds its resources name.
    return WriteEach(pack.aSoundBanks, &ContentResources::WriteSoundBank) &&
           WriteEach(pack.aMaterials, &ContentResources::WriteMaterial) &&
           WriteEach(pack.aSkeletons, &ContentResources::WriteSkeleton) &&
           WriteEach(pack.aClips, &ContentResources::WriteClip) &&
           WriteEach(pack.aAnimBanks, &ContentResources::WriteAnimBank) &&
           WriteEach(pack.aMeshes, &ContentResources::WriteMesh);
}

// all_of stops at the first false, and an empty list counts as success, so a pack may leave a kind
// out.
template <typename Source>
bool ContentResources::WriteEach(const std::vector<Source>& sources, bool (ContentResources::*write)(const Source&))
{
    return std::all_of(sources.begin(), sources.end(), [&](const Source& source) { return (this->*write)(source); });
}

fs::path ContentResourceFolder(const fs::path& work, uint32_t type)
{
    // The factory supplies both directory names below work. A folder that cannot be made is not
    // reported here; it shows when a file is written into it.
    const ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory();
    fs::path folder = work / factory->GetResourcesDirectory().GetBuffer() /
                      factory->GetDirectory(static_cast<Resource::Type>(type)).GetBuffer();
    std::error_code error;
    fs::create_directories(folder, error);
    return folder;
}

fs::path ContentResources::Folder(uint32_t type) const
{
    return ContentResourceFolder(oWork, type);
}

// Type is compared as well as name, so a texture and a material may share a name, and callers can
// cast the result to the class of the type they asked for.
Resource* ContentResources::Find(uint32_t type, const std::string& name) const
{
    for (Resource* resource : aHeld)
        if (resource->GetType() == type && name == resource->GetName().GetBuffer())
            return resource;
    return nullptr;
}

// The model file, its handler scripts and their bytecode, below the work path.
bool ContentResources::WriteModel(const ModelSource& source, AIModel*& model)
{
    ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory();
    model = static_cast<AIModel*>(
        factory->CreatePersistantResource(Resource::kTypeAIModel, String(source.sName.c_str())));
    if (!model)
        return ContentFail(source.sName, "the AI model cannot be made");
    // Held before any later step can fail, so that the destructor releases the model on every
    // path.
    aHeld.push_back(model);
    // Called for its effect alone: the model's folder has to exist when Save runs.
    Folder(Resource::kTypeAIModel);
    const fs::path scripts = Folder(Resource::kTypeScript);
    bool built = true;
    for (const VariableSource& variable : source.aVariables)
        built = built && ContentSetVariable(*model, variable);
    for (const HandlerSource& handler : source.aHandlers)
    {
        String name(handler.sName.c_str());
        built = built && model->AddHandler(name, String(handler.sParameters.c_str()),
                                           AIModel::IsValidCustomHandlerName(name), String("Quarrion"),
                                           String(handler.sBody.c_str()));
        // The handler is fetched back to reach the script the model made for it: that script's
        // text is what gets compiled, and its name is what the .lub file is called.
        const AIHandler* added = built ? model->GetHandler(handler.sName.c_str()) : nullptr;
        std::string byteCode;
        built = added && added->GetScript() &&
                ContentCompile(added->GetScript()->GetSourceText(), source.sName + "." + handler.sName, byteCode) &&
                ContentWriteFile(scripts / (std::string(added->GetScript()->GetName().GetBuffer()) + ".lub"),
                                 byteCode);
        if (!built)
            ContentFail(source.sName, "the handler '" + handler.sName + "' cannot be built");
    }
    model->Optimize();
    return (built && model->Save()) || ContentFail(source.sName, "the AI model cannot be written");
}

// Textures and sounds are read from their files when the player loads them: the tool
// copies the file in under the resource's name and registers the resource, empty, so
// that materials and sound banks name it.
bool ContentResources::WriteFileResource(const FileResourceSource& source, uint32_t type,
                                         const std::string& extension)
{
    std::error_code error;
    const fs::path target = Folder(type) / (source.sName + extension);
    // Overwriting lets the tool run again into the same work path. The copy comes before Make, so
    // a missing file leaves no resource registered. An absolute sFile replaces oSources, as path
    // joining does.
    fs::copy_file(oSources / source.sFile, target, fs::copy_options::overwrite_existing, error);
    if (error)
        return ContentFail((oSources / source.sFile).string(), error.message());
    return Make(type, source.sName) != nullptr;
}

Resource* ContentResources::Make(uint32_t type, const std::string& name)
{
    Folder(type);
    Resource* resource = Kernel::GetInstance()->GetResourceFactory()->CreatePersistantResource(
        static_cast<Resource::Type>(type), String(name.c_str()), true);
    if (!resource)
    {
        ContentFail(name, "the resource cannot be made");
        return nullptr;
    }
    aHeld.push_back(resource);
    return resource;
}

// A sound's id is its place in the list: hit, roll gives hit 0 and roll 1, so reordering the list
// renumbers the sounds.
bool ContentResources::WriteSoundBank(const SoundBankSource& source)
{
    auto* bank = static_cast<SoundBank*>(Make(Resource::kTypeSoundBank, source.sName));
    if (!bank)
        return false;
    for (size_t id = 0; id < source.aSounds.size(); ++id)
    {
        auto* sound = static_cast<SNDSound*>(Find(Resource::kTypeSound, source.aSounds[id]));
        if (!sound)
            return ContentFail(source.sName, "no sound '" + source.aSounds[id] + "' above");
        bank->SetSound(static_cast<uint32_t>(id), sound);
    }
    bank->ComputeSoundIDLimit();
    return bank->Save() || ContentFail(source.sName, "the sound bank cannot be written");
}

bool ContentResources::WriteMaterial(const MaterialSource& source)
{
    auto* material = static_cast<GFXMaterial*>(Make(Resource::kTypeMaterial, source.sName));
    if (!material)
        return false;
    // Lit by the scene's lights: the colour is the diffuse and, darker, the ambient one.
    const GFXColor color(source.iColor);
    material->SetDiffuse(color);
    // Halves the three channels at once: 0xFF8040FF shifts to 0x7FC0207F, the mask drops the bits
    // that slid in from the neighbouring channel, leaving 0x7F402000, and the alpha is set to
    // 0xFF.
    material->SetAmbient(GFXColor(((source.iColor >> 1) & 0x7F7F7F00u) | 0xFFu));
    material->SetEmissive(GFXColor(0x000000FFu));
    material->SetSpecular(GFXColor(0x202020FFu));
    material->SetDynLightingReceiver(true);
    material->SetDynLightingShadowCaster(true);
    material->SetDynLightingShadowReceiver(true);
    // No name leaves the material with its colours alone, while a name that is not found is an
    // error.
    if (!source.sTexture.empty())
    {
        auto* texture = static_cast<GFXTexture*>(Find(Resource::kTypeTexture, source.sTexture));
        if (!texture)
            return ContentFail(source.sName, "no texture '" + source.sTexture + "' above");
        material->SetBaseMap(texture);
    }
    return material->Save() || ContentFail(source.sName, "the material cannot be written");
}

// Expects three entries in aSizes for a box and at least one for a sphere; whoever fills the
// source must see to that. A kind that is neither limb nor box is made as a sphere.
bool ContentResources::WriteMesh(const MeshSource& source)
{
    auto* mesh = static_cast<GFXMesh*>(Make(Resource::kTypeMesh, source.sName));
    if (!mesh)
        return false;
    if (source.sKind == "limb")
    {
        if (!WriteLimb(*mesh, source))
            return false;
    }
    else if (!ContentAddSubset(*mesh, source.sKind == "box" ? ContentBoxGeometry(Vector3(source.aSizes[0], source.aSizes[1],
                                                                                        source.aSizes[2]))
                                                           : ContentSphereGeometry(source.aSizes[0])))
        return ContentFail(source.sName, "the mesh's buffers cannot be made");
    // Computed once the geometry is in and before Save.
    mesh->ComputeBoundingVolumes();
    return mesh->Save() || ContentFail(source.sName, "the mesh cannot be written");
}

} // namespace Quarrion::ContentTool
