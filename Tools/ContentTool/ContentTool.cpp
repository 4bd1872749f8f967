// ContentTool: builds a pack the player can run from a small description, the Lua
// sources of its AI models and the files of its images and sounds, with the engine's
// own resources, writers and pack builder.
//
//   ContentTool DESCRIPTION OUTPUT.zqk [--set MODEL.VARIABLE=VALUE]... [--images FOLDER]...
//
// The description is a text file, one statement a line ("#" starts a comment):
//
//   game NAME                          the game, whose main AI models are the models below
//   model NAME FILE.lua                an AI model of the current user; its handlers come
//                                      from the "function NAME.handler ( args )" blocks of
//                                      the file, each ended by a line "end"
//   objectmodel NAME FILE.lua          an AI model for objects, read the same way; the
//                                      user does not get it
//   variable MODEL NAME TYPE VALUE     a variable of a model: number, string or boolean
//   texture NAME FILE                  a texture read from an image file (.tga or .jpg)
//   sound NAME FILE                    a sound read from its file (.wav or .ogg)
//   soundbank NAME SOUND...            a sound bank holding the sounds under ids 0, 1, ...
//   material NAME RRGGBB [TEXTURE]     a lit material of that diffuse colour, textured
//                                      when a texture is named, casting and receiving
//                                      shadows
//   mesh NAME box SX SY SZ             a box mesh of those sizes around its origin
//   mesh NAME sphere RADIUS            a sphere mesh
//   scene NAME                         a scene of the game; the statements below fill it
//   ambient RRGGBB                     the scene's ambient light
//   background RRGGBB                  the colour the scene is drawn over
//   camera TAG X Y Z                   a camera object at that position
//   light TAG X Y Z RRGGBB             a directional light casting shadows
//   group TAG X Y Z                    an empty object at that position
//   sphere TAG X Y Z RADIUS MASS       a falling body
//   box TAG X Y Z SX SY SZ             an immovable body, ground for the falling ones
//   target X Y Z                       turns the object above to look at the point
//   shape MESH MATERIAL                gives the object above a shape: the mesh drawn
//                                      with the material
//   sounds SOUNDBANK                   gives the object above the sound bank to play from
//   ai MODEL                           gives the object above an instance of the model,
//                                      which the scene file stores with the object
//
// A terrain (one per scene), stored in the scene's file:
//
//   terrain X Z COLUMNS ROWS SIZE      a terrain under the scene above: COLUMNS x ROWS
//                                      chunks (at most 65535, the longer side a
//                                      multiple of the shorter) from the corner (X, Z)
//                                      along +x and +z, each SIZE cells (1 to 254) of
//                                      one unit a side; the statements below fill it,
//                                      heights and layer being needed
//   heights wave BASE AMPLITUDE PX PZ  its heights, BASE + AMPLITUDE sin(2 pi x / PX)
//                                      cos(2 pi z / PZ) at the point (x, z)
//   heights map FILE.hmp BASE SCALE    its heights, BASE + SCALE times the value of the
//                                      height map file, the map stretched over the
//                                      whole terrain
//   layer NAME TEXTURE RRGGBB REPEAT   its material layer: a texture above (read from
//                                      its TGA file), tinted by the colour, repeating
//                                      every REPEAT units; baked into a texture for each
//                                      chunk and each node above the chunks
//   grass TEXTURE RRGGBB W H SPACING LOWEST HIGHEST
//                                      its grass layer: blades W wide and H high, of a
//                                      texture above tinted by the colour, one every
//                                      SPACING units on a grid over each chunk, where
//                                      the ground is LOWEST to HIGHEST high
//
// Fonts and HUD templates (the scripts make instances of a template by its name):
//
//   font NAME SHEET.tga                a font from a glyph sheet: a TGA image with alpha
//                                      of 16 x 16 square cells, cell i the Windows-1252
//                                      character i against its cell's left side; looked
//                                      for beside the description, then in the --images
//                                      folders
//   hud NAME                           a HUD template; the statements below fill it
//   component NAME KIND X Y W H        a component (KIND: container, label, button,
//                                      check, slider, edit, progress or picture), its
//                                      centre and size in percent of its parent's box
//                                      (of the screen at the top), y upwards
//   parent NAME                        puts the component above in that container
//   text FONT HEIGHT TEXT...           its text, in a font above, the glyphs HEIGHT
//                                      percent of its height high ("" for no text)
//   colors BACK FORE BORDER            its colours, each RRGGBBAA
//   range MIN MAX VALUE                a slider's range and first value
//   hidden                             the component starts hidden
//   on EVENT ACTION                    the template action an event of the component
//                                      starts: click, clicked (buttons), checked,
//                                      unchecked (check boxes), changed (sliders,
//                                      edits), enter, leave
//   action NAME COMMAND ARGS...        appends a command to a template action:
//                                      event MODEL HANDLER sends the handler to the
//                                      current user's model; call ACTION starts
//                                      another; visible COMPONENT 0|1 hides or shows
//   initial ACTION                     the action started when an instance is made
//
// Skeletons, animations and skinned meshes:
//
//   skeleton NAME                      a skeleton; the joints below fill it
//   joint NAME PARENT X Y Z [AX AY AZ DEGREES]
//                                      a joint under a joint above (- for none): its
//                                      rest translation from its parent and its rest
//                                      rotation by DEGREES about the axis
//   clip NAME                          an animation clip; the keys below fill it
//   key CHANNEL FRAME translation X Y Z
//   key CHANNEL FRAME rotation AX AY AZ DEGREES
//   key CHANNEL FRAME scale X Y Z      a key of the clip at a key frame (from 0): the
//                                      channel is a joint's name; values in between are
//                                      interpolated, spherically for rotations. The
//                                      clip spans its first to its last key frame; its
//                                      player sets how many key frames a second pass
//   animbank NAME CLIP...              an animation bank holding the clips under
//                                      indexes 0, 1, ...
//   limb NAME SKELETON SX SY SZ SLICES a mesh skinned to the skeleton: a box of those
//                                      sizes standing on its origin, cut in SLICES
//                                      along y, each corner carried by the highest
//                                      joint whose rest height is not above it
//   anim ANIMBANK                      gives the object above an animation controller
//                                      that plays the bank's first clip in a loop
//
// Every handler is compiled to Lua 5.1 bytecode, which is what the player runs. A
// --set option replaces a variable's initial value, so that variants of one game are
// built from the same sources. The pack is OUTPUT's name in OUTPUT's folder. Exit
// status: 0 done, 1 failed, 2 bad command line.
#include "ContentAnimation.h"
#include "ContentResources.h"
#include "ContentScene.h"
#include "ContentSources.h"
#include "ContentTerrain.h"

#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Resource/PakFile.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace Quarrion::EngineCore;
using namespace Quarrion::ContentTool;

namespace
{
namespace fs = std::filesystem;

constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

const char* const kUsage =
    "usage: ContentTool DESCRIPTION OUTPUT.zqk [--set MODEL.VARIABLE=VALUE]... [--images FOLDER]...\n";

bool Fail(const std::string& where, const std::string& message)
{
    return ContentFail(where, message);
}

bool ReadText(const fs::path& path, std::string& text)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    std::ostringstream content;
    content << file.rdbuf();
    text = content.str();
    return true;
}

// The "function MODEL.name ( args )" blocks of a model's Lua file, each up to its
// closing "end" at the start of a line. Text outside the blocks (comments) is dropped.
bool ReadHandlers(const fs::path& path, ModelSource& model)
{
    std::string text;
    if (!ReadText(path, text))
        return Fail(path.string(), "cannot be read");
    const std::string head = "function " + model.sName + ".";
    std::istringstream lines(text);
    std::string line;
    HandlerSource* open = nullptr;
    int number = 0;
    while (std::getline(lines, line))
    {
        ++number;
        std::string where = path.string() + ":" + std::to_string(number);
        if (!open && line.rfind(head, 0) == 0)
        {
            size_t opening = line.find('(');
            size_t closing = line.find(')');
            if (opening == std::string::npos || closing == std::string::npos || closing < opening)
                return Fail(where, "a handler head needs its parameter list");
            std::string name = line.substr(head.size(), opening - head.size());
            name.erase(name.find_last_not_of(" \t") + 1);
            std::string parameters = line.substr(opening + 1, closing - opening - 1);
            parameters.erase(0, parameters.find_first_not_of(" \t"));
            parameters.erase(parameters.find_last_not_of(" \t") + 1);
            model.aHandlers.push_back({name, parameters, ""});
            open = &model.aHandlers.back();
        }
        else if (open && line.rfind("end", 0) == 0 && line.find_first_not_of(" \t\r", 3) == std::string::npos)
            open = nullptr;
        else if (open)
            open->sBody += line + "\n";
        else if (line.rfind("function", 0) == 0)
            return Fail(where, "a function outside the model '" + model.sName + "'");
    }
    if (open)
        return Fail(path.string(), "the handler '" + open->sName + "' has no closing end");
    if (model.aHandlers.empty())
        return Fail(path.string(), "no handler of the model '" + model.sName + "'");
    return true;
}

// The object the statements about an object change: the last one of the last scene.
ObjectSource* LastObject(PackSource& pack)
{
    if (pack.aScenes.empty() || pack.aScenes.back().aObjects.empty())
        return nullptr;
    return &pack.aScenes.back().aObjects.back();
}

template <typename Source>
bool Named(const std::vector<Source>& sources, const std::string& name)
{
    return std::any_of(sources.begin(), sources.end(), [&](const Source& s) { return s.sName == name; });
}

// The statements that make resources; false with the failure reported, when the
// statement is one of them and is wrong. handled tells whether it was one of them.
bool ReadResourceStatement(const std::string& keyword, std::istringstream& words, const std::string& where,
                           PackSource& pack, bool& handled)
{
    handled = true;
    if (keyword == "texture" || keyword == "sound")
    {
        FileResourceSource source;
        if (!(words >> source.sName >> source.sFile))
            return Fail(where, keyword + " needs a name and a file");
        (keyword == "texture" ? pack.aTextures : pack.aSounds).push_back(source);
    }
    else if (keyword == "soundbank")
    {
        SoundBankSource bank;
        if (!(words >> bank.sName))
            return Fail(where, "soundbank needs a name");
        std::string sound;
        while (words >> sound)
        {
            if (!Named(pack.aSounds, sound))
                return Fail(where, "no sound '" + sound + "' above");
            bank.aSounds.push_back(sound);
        }
        pack.aSoundBanks.push_back(bank);
    }
    else if (keyword == "material")
    {
        MaterialSource material;
        if (!(words >> material.sName) || !ContentReadColor(words, material.iColor))
            return Fail(where, "material needs a name and a colour RRGGBB");
        if ((words >> material.sTexture) && !Named(pack.aTextures, material.sTexture))
            return Fail(where, "no texture '" + material.sTexture + "' above");
        pack.aMaterials.push_back(material);
    }
    else if (keyword == "mesh")
    {
        MeshSource mesh;
        if (!(words >> mesh.sName >> mesh.sKind) || (mesh.sKind != "box" && mesh.sKind != "sphere") ||
            !ContentReadNumbers(words, mesh.sKind == "box" ? 3 : 1, mesh.aSizes))
            return Fail(where, "mesh needs a name and either box SX SY SZ or sphere RADIUS");
        if (std::any_of(mesh.aSizes.begin(), mesh.aSizes.end(), [](float size) { return !(size > 0.0f); }))
            return Fail(where, "the sizes of a mesh are above 0");
        pack.aMeshes.push_back(mesh);
    }
    else
        handled = false;
    return true;
}

// The statements that change the scene or the object above.
bool ReadSceneStatement(const std::string& keyword, std::istringstream& words, const std::string& where,
                        PackSource& pack, bool& handled)
{
    handled = true;
    ObjectSource* object = LastObject(pack);
    if (keyword == "ambient" || keyword == "background")
    {
        if (pack.aScenes.empty())
            return Fail(where, keyword + " needs a scene above");
        SceneSource& scene = pack.aScenes.back();
        if (!ContentReadColor(words, keyword == "ambient" ? scene.iAmbient : scene.iBackground))
            return Fail(where, keyword + " needs a colour RRGGBB");
    }
    else if (keyword == "target")
    {
        std::vector<float> numbers;
        if (!object || !ContentReadNumbers(words, 3, numbers))
            return Fail(where, "target needs an object above and 3 numbers");
        object->bHasTarget = true;
        object->vTarget = Vector3(numbers[0], numbers[1], numbers[2]);
    }
    else if (keyword == "shape")
    {
        if (!object || !(words >> object->sMesh >> object->sMaterial))
            return Fail(where, "shape needs an object above, a mesh and a material");
        if (!Named(pack.aMeshes, object->sMesh) || !Named(pack.aMaterials, object->sMaterial))
            return Fail(where, "no mesh '" + object->sMesh + "' or no material '" + object->sMaterial + "' above");
    }
    else if (keyword == "sounds")
    {
        if (!object || !(words >> object->sSoundBank))
            return Fail(where, "sounds needs an object above and a sound bank");
        if (!Named(pack.aSoundBanks, object->sSoundBank))
            return Fail(where, "no sound bank '" + object->sSoundBank + "' above");
    }
    else if (keyword == "ai")
    {
        std::string modelName;
        if (!(words >> modelName))
            return Fail(where, "ai needs a model");
        if (!object)
            return Fail(where, "ai needs an object above");
        auto model = std::find_if(pack.aModels.begin(), pack.aModels.end(),
                                  [&](const ModelSource& m) { return m.sName == modelName && !m.bUser; });
        if (model == pack.aModels.end())
            return Fail(where, "no object model '" + modelName + "' above");
        object->aModels.push_back(modelName);
    }
    else
        handled = false;
    return true;
}

bool ReadDescription(const fs::path& path, PackSource& pack)
{
    std::string text;
    if (!ReadText(path, text))
        return Fail(path.string(), "cannot be read");
    pack.sFolder = fs::absolute(path).parent_path().string();
    const std::map<std::string, size_t> objectNumbers = {
        {"camera", 3}, {"light", 3}, {"group", 3}, {"sphere", 5}, {"box", 6}};
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line))
    {
        ++number;
        std::string where = path.string() + ":" + std::to_string(number);
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string keyword;
        if (!(words >> keyword))
            continue;
        bool handled = false;
        if (!ReadResourceStatement(keyword, words, where, pack, handled) ||
            (!handled && !ReadSceneStatement(keyword, words, where, pack, handled)))
            return false;
        if (handled)
            continue;
        if (keyword == "game")
        {
            if (!(words >> pack.sGame))
                return Fail(where, "game needs a name");
        }
        else if (keyword == "model" || keyword == "objectmodel")
        {
            ModelSource model;
            model.bUser = keyword == "model";
            std::string file;
            if (!(words >> model.sName >> file))
                return Fail(where, "model needs a name and a Lua file");
            if (!ReadHandlers(path.parent_path() / file, model))
                return false;
            pack.aModels.push_back(model);
        }
        else if (keyword == "variable")
        {
            std::string modelName;
            VariableSource variable;
            if (!(words >> modelName >> variable.sName >> variable.sType))
                return Fail(where, "variable needs a model, a name and a type");
            std::getline(words >> std::ws, variable.sValue);
            auto model = std::find_if(pack.aModels.begin(), pack.aModels.end(),
                                      [&](const ModelSource& m) { return m.sName == modelName; });
            if (model == pack.aModels.end())
                return Fail(where, "no model '" + modelName + "' above");
            if (variable.sType != "number" && variable.sType != "string" && variable.sType != "boolean")
                return Fail(where, "the type of a variable is number, string or boolean");
            model->aVariables.push_back(variable);
        }
        else if (keyword == "scene")
        {
            SceneSource scene;
            if (!(words >> scene.sName))
                return Fail(where, "scene needs a name");
            pack.aScenes.push_back(scene);
        }
        else if (objectNumbers.count(keyword))
        {
            if (pack.aScenes.empty())
                return Fail(where, "an object needs a scene above");
            ObjectSource object;
            object.sKind = keyword;
            std::vector<float> numbers;
            if (!(words >> object.sTag) || !ContentReadNumbers(words, objectNumbers.at(keyword), numbers))
                return Fail(where, keyword + " needs a tag and " + std::to_string(objectNumbers.at(keyword)) +
                                       " numbers");
            if (keyword == "light" && !ContentReadColor(words, object.iColor))
                return Fail(where, "light needs a colour RRGGBB after its position");
            object.vPosition = Vector3(numbers[0], numbers[1], numbers[2]);
            object.aSizes.assign(numbers.begin() + 3, numbers.end());
            pack.aScenes.back().aObjects.push_back(object);
        }
        else if (ContentIsTerrainStatement(keyword))
        {
            if (!ContentReadTerrainStatement(keyword, words, where, pack))
                return false;
        }
        else if (ContentIsAnimationStatement(keyword))
        {
            if (!ContentReadAnimationStatement(keyword, words, where, pack))
                return false;
        }
        else if (ContentHUD::IsStatement(keyword))
        {
            if (!pack.oHUD.ReadStatement(keyword, words, where, path.parent_path()))
                return false;
        }
        else
            return Fail(where, "unknown statement '" + keyword + "'");
    }
    if (!pack.oHUD.Finish())
        return false;
    for (const SceneSource& scene : pack.aScenes)
        if (!ContentFinishTerrain(scene))
            return false;
    if (pack.sGame.empty() ||
        std::none_of(pack.aModels.begin(), pack.aModels.end(), [](const ModelSource& m) { return m.bUser; }))
        return Fail(path.string(), "a pack needs a game and at least one model");
    return true;
}

// Applies "MODEL.VARIABLE=VALUE" to the initial value of a variable described.
bool ApplySetting(const std::string& setting, PackSource& pack)
{
    size_t dot = setting.find('.');
    size_t equals = setting.find('=');
    if (dot == std::string::npos || equals == std::string::npos || equals < dot)
        return Fail("--set", "'" + setting + "' is not MODEL.VARIABLE=VALUE");
    std::string modelName = setting.substr(0, dot);
    std::string variableName = setting.substr(dot + 1, equals - dot - 1);
    for (ModelSource& model : pack.aModels)
        for (VariableSource& variable : model.aVariables)
            if (model.sName == modelName && variable.sName == variableName)
            {
                variable.sValue = setting.substr(equals + 1);
                return true;
            }
    return Fail("--set", "no variable '" + variableName + "' in a model '" + modelName + "'");
}

// Every file and folder below the work path, as the pack's entries.
bool BuildPack(const fs::path& work, const fs::path& output)
{
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(work))
        if (entry.is_regular_file())
            files.push_back(fs::relative(entry.path(), work).generic_string());
    std::sort(files.begin(), files.end());
    PakFile pak;
    pak.SetName(String(output.stem().string().c_str()));
    bool listed = true;
    for (const std::string& file : files)
        listed = pak.AddFile(String(file.c_str()), false) && listed;
    std::string folder = output.parent_path().string() + "/";
    return (listed && pak.BuildPakFile(String(), String(folder.c_str()), false, true)) ||
           Fail(output.string(), "the pack cannot be built");
}

bool BuildContent(const PackSource& pack, const fs::path& work, const fs::path& output)
{
    Kernel* kernel = Kernel::GetInstance();
    kernel->SetWorkPath(String((work.generic_string() + "/").c_str()));
    // The engine's writers open their files, not their folders.
    fs::create_directories(work / kernel->GetSceneFactory()->GetDirectory().GetBuffer());
    fs::create_directories(work / "Games");
    Game* game = new Game();
    game->SetName(String(pack.sGame.c_str()));
    bool built = true;
    {
        // The resources stay in the factory until the scenes that use them are built.
        ContentResources resources(work, pack.sFolder);
        std::vector<AIModel*> userModels;
        built = resources.Write(pack, userModels);
        for (AIModel* model : userModels)
            built = built && game->AddPlayerMainAIModel(model);
        for (const SceneSource& scene : pack.aScenes)
        {
            built = built && ContentWriteScene(scene, work);
            if (built)
                game->AddReferencedScene(String(scene.sName.c_str()), 0);
        }
        built = built && pack.oHUD.Build(work);
        built = built && (game->Save() || Fail(pack.sGame, "the game file cannot be written"));
    }
    game->Release();
    return built && BuildPack(work, output);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }
    PackSource pack;
    std::vector<std::string> settings;
    for (int i = 3; i < argc; i += 2)
    {
        const std::string option = argv[i];
        if ((option != "--set" && option != "--images") || i + 1 >= argc)
        {
            std::fputs(kUsage, stderr);
            return kExitUsage;
        }
        if (option == "--set")
            settings.push_back(argv[i + 1]);
        else
            pack.oHUD.AddImageFolder(argv[i + 1]);
    }
    if (!ReadDescription(argv[1], pack))
        return kExitFailed;
    for (const std::string& setting : settings)
        if (!ApplySetting(setting, pack))
            return kExitFailed;
    fs::path output = fs::absolute(argv[2]);
    std::error_code error;
    fs::create_directories(output.parent_path(), error);
    // The resources are written into a folder of their own, packed, then removed.
    fs::path work = output.parent_path() / (output.stem().string() + ".content");
    fs::remove_all(work, error);
    fs::create_directories(work, error);
    if (error)
        return Fail(work.string(), error.message()), kExitFailed;

    // The engine's warnings and errors tell why a resource could not be written.
    Log::SetWarningCallback([](int, const char* text) { std::fprintf(stderr, "ContentTool: warning: %s\n", text); });
    Log::SetErrorCallback([](int, const char* text) { std::fprintf(stderr, "ContentTool: error: %s\n", text); });
    Kernel* kernel = Kernel::GetInstance();
    if (!kernel->Init(Kernel::kModeEditor))
        return Fail("kernel", "cannot start"), kExitFailed;
    bool built = BuildContent(pack, work, output);
    kernel->Shutdown();
    fs::remove_all(work, error);
    if (!built)
        return kExitFailed;
    std::printf("built %s\n", output.string().c_str());
    return kExitDone;
}
