#pragma once

// What ContentTool reads from a pack's description: the game, its AI models, the
// resources its scenes use and the scenes' objects, before anything is written.
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "Tools/ContentTool/ContentHUD.h"

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace Quarrion::ContentTool
{

struct VariableSource
{
    std::string sName;
    std::string sType;
    std::string sValue;
};

struct HandlerSource
{
    std::string sName;
    std::string sParameters;
    std::string sBody;
};

struct ModelSource
{
    std::string sName;
    // A model of the current user, else a model for objects.
    bool bUser = true;
    std::vector<VariableSource> aVariables;
    std::vector<HandlerSource> aHandlers;
};

// A file copied into the pack under the resource's folder and name: an image for a
// texture, a sound sample.
struct FileResourceSource
{
    std::string sName;
    std::string sFile;
};

// A lit material of one diffuse colour (0xRRGGBBAA), with a texture when named, that
// casts and receives dynamic shadows.
struct MaterialSource
{
    std::string sName;
    uint32_t iColor = 0xFFFFFFFF;
    std::string sTexture;
};

// A mesh made in code: "box" (sizes along x, y, z), "sphere" (radius), or "limb" (a
// box of sizes x, y, z standing on its origin, cut in slices along y, skinned to the
// skeleton named).
struct MeshSource
{
    std::string sName;
    std::string sKind;
    std::vector<float> aSizes;
    uint32_t iSlices = 0;
    std::string sSkeleton;
};

// A joint of a skeleton: its parent ("" for a root) and its rest translation and
// rotation, relative to the parent.
struct JointSource
{
    std::string sName;
    std::string sParent;
    EngineCore::Vector3 vTranslation;
    EngineCore::Quaternion qRotation;
};

struct SkeletonSource
{
    std::string sName;
    std::vector<JointSource> aJoints;
};

// One key of an animation clip: a channel (a joint's name, or the name an object's
// animation controller plays into its own transform), its key frame and its value, a
// translation, a rotation or a scale.
struct KeySource
{
    std::string sChannel;
    uint32_t iFrame = 0;
    std::string sTrack;
    EngineCore::Vector3 vValue;
    EngineCore::Quaternion qValue;
};

struct ClipSource
{
    std::string sName;
    std::vector<KeySource> aKeys;
};

// An animation bank: its clips under indexes 0, 1, ... in the order given.
struct AnimBankSource
{
    std::string sName;
    std::vector<std::string> aClips;
};

// A sound bank: its sounds under ids 0, 1, ... in the order given.
struct SoundBankSource
{
    std::string sName;
    std::vector<std::string> aSounds;
};

struct ObjectSource
{
    std::string sKind;
    std::string sTag;
    EngineCore::Vector3 vPosition;
    std::vector<float> aSizes;
    std::vector<std::string> aModels;
    // The point the object's -Z axis turns to (cameras and lights).
    bool bHasTarget = false;
    EngineCore::Vector3 vTarget;
    // A light's colour.
    uint32_t iColor = 0xFFFFFFFF;
    // The shape the object shows: a mesh and its material.
    std::string sMesh;
    std::string sMaterial;
    std::string sSoundBank;
    // The animation bank whose first clip the object plays in a loop.
    std::string sAnimBank;
};

// A terrain of columns x rows chunks laid from the corner (fX, fZ) along +x and +z,
// each iChunkSize cells of one unit a side (the physics grid of a chunk is made of
// whole units).
struct TerrainSource
{
    bool bPresent = false;
    // The terrain statement's file and line, for what is found wrong later.
    std::string sWhere;
    float fX = 0.0f;
    float fZ = 0.0f;
    uint32_t iColumns = 0;
    uint32_t iRows = 0;
    uint32_t iChunkSize = 0;
    // "wave" (aHeights: base, amplitude, period along x, period along z) or "map"
    // (aHeights: base, scale; the height map's file in sHeightMapFile); empty until
    // the heights are given.
    std::string sHeightsKind;
    std::vector<float> aHeights;
    std::string sHeightMapFile;
    // The material layer: its name, texture (and the image file it was read from),
    // tint and the world size of one repeat of the texture.
    std::string sLayerName;
    std::string sLayerTexture;
    std::string sLayerImage;
    uint32_t iLayerColor = 0xFFFFFFFF;
    float fLayerRepeat = 1.0f;
    // The grass layer: its texture and tint, the blades' width and height, the spacing
    // of their grid and the ground heights they grow between.
    bool bGrass = false;
    std::string sGrassTexture;
    uint32_t iGrassColor = 0xFFFFFFFF;
    float fGrassWidth = 0.0f;
    float fGrassHeight = 0.0f;
    float fGrassSpacing = 0.0f;
    float fGrassLowest = 0.0f;
    float fGrassHighest = 0.0f;
};

struct SceneSource
{
    std::string sName;
    uint32_t iAmbient = 0x404040FF;
    uint32_t iBackground = 0x000000FF;
    std::vector<ObjectSource> aObjects;
    TerrainSource oTerrain;
};

struct PackSource
{
    std::string sGame;
    // The description's folder, where the files it names are.
    std::string sFolder;
    std::vector<ModelSource> aModels;
    std::vector<FileResourceSource> aTextures;
    std::vector<FileResourceSource> aSounds;
    std::vector<SoundBankSource> aSoundBanks;
    std::vector<MaterialSource> aMaterials;
    std::vector<MeshSource> aMeshes;
    std::vector<SkeletonSource> aSkeletons;
    std::vector<ClipSource> aClips;
    std::vector<AnimBankSource> aAnimBanks;
    std::vector<SceneSource> aScenes;
    ContentHUD oHUD;
};

// Reports a failure on stderr, as "ContentTool: WHERE: MESSAGE"; false.
bool ContentFail(const std::string& where, const std::string& message);

// An opaque colour written RRGGBB, as 0xRRGGBBAA; false when the next word is not one.
bool ContentReadColor(std::istringstream& words, uint32_t& color);

// Appends the next count numbers of a statement to numbers; false when fewer follow.
bool ContentReadNumbers(std::istringstream& words, size_t count, std::vector<float>& numbers);

} // namespace Quarrion::ContentTool
