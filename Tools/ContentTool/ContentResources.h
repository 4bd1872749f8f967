#pragma once

// ContentTool's writers of the resources a pack holds besides its scenes: AI models
// with their compiled handlers, textures and sounds copied from their files, sound
// banks, materials and meshes, each written by the engine's own resource class below
// the kernel's work path.
#include "ContentSources.h"

#include <filesystem>
#include <string>
#include <vector>

namespace Quarrion::EngineCore
{
class AIModel;
class GFXMesh;
class GFXSkeleton;
class Resource;
} // namespace Quarrion::EngineCore

namespace Quarrion::ContentTool
{

// One corner of a mesh made in code: position, normal, texture coordinates, and in a
// skinned mesh the joint (its index in the skeleton) that carries it at full weight.
struct ContentVertex
{
    EngineCore::Vector3 vPosition;
    EngineCore::Vector3 vNormal;
    float aUV[2];
    uint8_t iJoint = 0;
};

struct ContentGeometry
{
    std::vector<ContentVertex> aVertices;
    std::vector<uint16_t> aIndices;
    // The skeleton the corners are skinned to; null for a mesh that is not skinned.
    const EngineCore::GFXSkeleton* pSkeleton = nullptr;
};

// Fills a new subset of mesh with the geometry, in a vertex buffer of positions,
// normals and texture coordinates (and skin, for a skinned geometry) and a 16-bit index
// buffer; false when a buffer cannot be made.
bool ContentAddSubset(EngineCore::GFXMesh& mesh, const ContentGeometry& geometry);

// The resources written so far, each held with one reference so that the ones written
// later (materials naming textures, scenes naming meshes) find them in the factory.
class ContentResources
{
public:
    explicit ContentResources(std::filesystem::path work, std::filesystem::path sources)
        : oWork(std::move(work))
        , oSources(std::move(sources))
    {
    }
    ~ContentResources();
    ContentResources(const ContentResources&) = delete;
    ContentResources& operator=(const ContentResources&) = delete;

    // Writes every resource of the pack but its scenes and game file; an AI model of the
    // user is also handed to models. False, reported, at the first failure.
    bool Write(const PackSource& pack, std::vector<EngineCore::AIModel*>& userModels);

private:
    bool WriteModel(const ModelSource& source, EngineCore::AIModel*& model);
    bool WriteFileResource(const FileResourceSource& source, uint32_t type, const std::string& extension);
    bool WriteSoundBank(const SoundBankSource& source);
    bool WriteMaterial(const MaterialSource& source);
    bool WriteMesh(const MeshSource& source);
    // The animation resources, written in ContentAnimation.cpp: a limb fills mesh.
    bool WriteSkeleton(const SkeletonSource& source);
    bool WriteClip(const ClipSource& source);
    bool WriteAnimBank(const AnimBankSource& source);
    bool WriteLimb(EngineCore::GFXMesh& mesh, const MeshSource& source);
    // Writes the sources in order; false at the first that fails.
    template <typename Source>
    bool WriteEach(const std::vector<Source>& sources, bool (ContentResources::*write)(const Source&));
    // The resource folder of a type below the work path, made when missing.
    std::filesystem::path Folder(uint32_t type) const;
    // A new resource of the type registered under the name and held here, its folder
    // made; null, reported, when it cannot be made.
    EngineCore::Resource* Make(uint32_t type, const std::string& name);
    // The named resource of the type held here, else null.
    EngineCore::Resource* Find(uint32_t type, const std::string& name) const;

    std::filesystem::path oWork;
    std::filesystem::path oSources;
    std::vector<EngineCore::Resource*> aHeld;
};

// The resource folder of a type below the work path, made when missing.
std::filesystem::path ContentResourceFolder(const std::filesystem::path& work, uint32_t type);

// Writes bytes into the file at path, making its folder; false, reported, on failure.
bool ContentWriteFile(const std::filesystem::path& path, const std::string& bytes);

} // namespace Quarrion::ContentTool
