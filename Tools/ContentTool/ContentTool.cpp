// ContentTool: builds a pack the player can run from a small description and the Lua
// sources of its AI models, with the engine's own resources, writers and pack builder.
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
//   scene NAME                         a scene of the game; the statements below fill it
//   camera TAG X Y Z                   a camera object at that position
//   group TAG X Y Z                    an empty object at that position
//   sphere TAG X Y Z RADIUS MASS       a falling body
//   box TAG X Y Z SX SY SZ             an immovable body, ground for the falling ones
//   ai MODEL                           gives the object above an instance of the model,
//                                      which the scene file stores with the object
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
// Every handler is compiled to Lua 5.1 bytecode, which is what the player runs. A
// --set option replaces a variable's initial value, so that variants of one game are
// built from the same sources. The pack is OUTPUT's name in OUTPUT's folder. Exit
// status: 0 done, 1 failed, 2 bad command line.
#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Dynamics/DYNController.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/HighLevel/Scripting/Script.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Resource/PakFile.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "Tools/ContentTool/ContentHUD.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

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

namespace
{
namespace fs = std::filesystem;

constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

const char* const kUsage =
    "usage: ContentTool DESCRIPTION OUTPUT.zqk [--set MODEL.VARIABLE=VALUE]... [--images FOLDER]...\n";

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

struct ObjectSource
{
    std::string sKind;
    std::string sTag;
    Vector3 vPosition;
    std::vector<float> aSizes;
    std::vector<std::string> aModels;
};

struct SceneSource
{
    std::string sName;
    std::vector<ObjectSource> aObjects;
};

struct PackSource
{
    std::string sGame;
    std::vector<ModelSource> aModels;
    std::vector<SceneSource> aScenes;
    Quarrion::ContentTool::ContentHUD oHUD;
};

bool Fail(const std::string& where, const std::string& message)
{
    std::fprintf(stderr, "ContentTool: %s: %s\n", where.c_str(), message.c_str());
    return false;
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

bool ReadNumbers(std::istringstream& words, size_t count, std::vector<float>& numbers)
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

bool ReadDescription(const fs::path& path, PackSource& pack)
{
    std::string text;
    if (!ReadText(path, text))
        return Fail(path.string(), "cannot be read");
    const std::map<std::string, size_t> objectNumbers = {{"camera", 3}, {"group", 3}, {"sphere", 5}, {"box", 6}};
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
        else if (keyword == "ai")
        {
            std::string modelName;
            if (!(words >> modelName))
                return Fail(where, "ai needs a model");
            if (pack.aScenes.empty() || pack.aScenes.back().aObjects.empty())
                return Fail(where, "ai needs an object above");
            auto model = std::find_if(pack.aModels.begin(), pack.aModels.end(),
                                      [&](const ModelSource& m) { return m.sName == modelName && !m.bUser; });
            if (model == pack.aModels.end())
                return Fail(where, "no object model '" + modelName + "' above");
            pack.aScenes.back().aObjects.back().aModels.push_back(modelName);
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
            if (!(words >> object.sTag) || !ReadNumbers(words, objectNumbers.at(keyword), numbers))
                return Fail(where, keyword + " needs a tag and " + std::to_string(objectNumbers.at(keyword)) +
                                       " numbers");
            object.vPosition = Vector3(numbers[0], numbers[1], numbers[2]);
            object.aSizes.assign(numbers.begin() + 3, numbers.end());
            pack.aScenes.back().aObjects.push_back(object);
        }
        else if (Quarrion::ContentTool::ContentHUD::IsStatement(keyword))
        {
            if (!pack.oHUD.ReadStatement(keyword, words, where, path.parent_path()))
                return false;
        }
        else
            return Fail(where, "unknown statement '" + keyword + "'");
    }
    if (!pack.oHUD.Finish())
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

// Lua 5.1 bytecode of a script's text, compiled as the engine's Lua loads it.
bool Compile(const String& text, const std::string& chunkName, std::string& byteCode)
{
    lua_State* L = luaL_newstate();
    if (!L)
        return Fail(chunkName, "no Lua state");
    bool compiled = luaL_loadbuffer(L, text.GetBuffer(), text.GetLength(), ("=" + chunkName).c_str()) == 0;
    if (!compiled)
        Fail(chunkName, lua_tostring(L, -1));
    else
        lua_dump(L,
                 [](lua_State*, const void* data, size_t size, void* out) {
                     static_cast<std::string*>(out)->append(static_cast<const char*>(data), size);
                     return 0;
                 },
                 &byteCode);
    lua_close(L);
    return compiled;
}

bool WriteFile(const fs::path& path, const std::string& bytes)
{
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    std::ofstream file(path, std::ios::binary);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return file.good() || Fail(path.string(), "cannot be written");
}

bool SetVariable(AIModel& model, const VariableSource& source)
{
    String name(source.sName.c_str());
    uint32_t index = 0;
    if (!model.GetVariables().AddEmpty(name) || !model.GetVariableIndex(name, index))
        return Fail(source.sName, "cannot be added");
    if (source.sType == "number")
    {
        char* end = nullptr;
        float value = std::strtof(source.sValue.c_str(), &end);
        if (source.sValue.empty() || *end != '\0')
            return Fail(source.sName, "'" + source.sValue + "' is not a number");
        model.SetVariableType(index, AIVariable::kTypeNumber);
        model.SetVariableNumberInitValue(index, value);
    }
    else if (source.sType == "boolean")
    {
        if (source.sValue != "true" && source.sValue != "false")
            return Fail(source.sName, "a boolean is true or false");
        model.SetVariableType(index, AIVariable::kTypeBoolean);
        model.SetVariableBooleanInitValue(index, source.sValue == "true");
    }
    else
    {
        model.SetVariableType(index, AIVariable::kTypeString);
        model.SetVariableStringInitValue(index, String(source.sValue.c_str()));
    }
    return true;
}

// The model file, its handler scripts and their bytecode, below the work path.
AIModel* BuildModel(const ModelSource& source, const fs::path& work)
{
    ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory();
    auto* model = static_cast<AIModel*>(
        factory->CreatePersistantResource(Resource::kTypeAIModel, String(source.sName.c_str())));
    if (!model)
    {
        Fail(source.sName, "the AI model cannot be made");
        return nullptr;
    }
    bool built = true;
    for (const VariableSource& variable : source.aVariables)
        built = built && SetVariable(*model, variable);
    for (const HandlerSource& handler : source.aHandlers)
    {
        String name(handler.sName.c_str());
        built = built && model->AddHandler(name, String(handler.sParameters.c_str()),
                                           AIModel::IsValidCustomHandlerName(name), String("Quarrion"),
                                           String(handler.sBody.c_str()));
        const AIHandler* added = built ? model->GetHandler(handler.sName.c_str()) : nullptr;
        std::string byteCode;
        built = added && added->GetScript() &&
                Compile(added->GetScript()->GetSourceText(), source.sName + "." + handler.sName, byteCode) &&
                WriteFile(work / factory->GetResourcesDirectory().GetBuffer() /
                              factory->GetDirectory(Resource::kTypeScript).GetBuffer() /
                              (std::string(added->GetScript()->GetName().GetBuffer()) + ".lub"),
                          byteCode);
        if (!built)
            Fail(source.sName, "the handler '" + handler.sName + "' cannot be built");
    }
    model->Optimize();
    if (!built || !model->Save())
    {
        model->Release();
        Fail(source.sName, "the AI model cannot be written");
        return nullptr;
    }
    return model;
}

bool BuildObject(Scene& scene, const ObjectSource& source)
{
    uint32_t type = source.sKind == "camera" ? Object::kTypeCamera : Object::kTypeDummy;
    Object* object = scene.CreateObject(type);
    if (!object)
        return Fail(source.sTag, "the object cannot be made");
    object->GetTransform().SetTranslation(source.vPosition, Transform::kParentSpace);
    if (source.sKind == "sphere" || source.sKind == "box")
    {
        if (!object->CreateDYNController())
            return Fail(source.sTag, "the body cannot be made");
        DYNController* body = object->GetDYNController();
        if (source.sKind == "sphere")
        {
            body->CreateSphereBody(source.aSizes[0]);
            body->SetMass(source.aSizes[1]);
        }
        else
            body->CreateBoxBody(Vector3(source.aSizes[0], source.aSizes[1], source.aSizes[2]));
        // A box stays where it is: the ground the spheres fall onto.
        body->EnableDynamics(source.sKind == "sphere");
        body->EnableCollisions(true);
    }
    for (const std::string& modelName : source.aModels)
    {
        Resource* model = Kernel::GetInstance()->GetResourceFactory()->GetResource(Resource::kTypeAIModel,
                                                                                   String(modelName.c_str()));
        bool added = model && (object->GetAIController() || object->CreateAIController()) &&
                     object->GetAIController()->AddAIInstance(static_cast<AIModel*>(model));
        if (model)
            model->Release();
        if (!added)
            return Fail(source.sTag, "the AI model '" + modelName + "' cannot be given to the object");
    }
    return scene.AddObjectTag(String(source.sTag.c_str()), object->GetID()) ||
           Fail(source.sTag, "the tag cannot be set");
}

bool BuildScene(const SceneSource& source)
{
    Scene* scene = Kernel::GetInstance()->GetSceneFactory()->CreatePersistantScene(String(source.sName.c_str()));
    if (!scene)
        return Fail(source.sName, "the scene cannot be made");
    bool built = true;
    for (const ObjectSource& object : source.aObjects)
        built = built && BuildObject(*scene, object);
    built = built && (scene->Save() || Fail(source.sName, "the scene cannot be written"));
    scene->Release();
    return built;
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
    const ResourceFactory* factory = kernel->GetResourceFactory();
    for (Resource::Type type : {Resource::kTypeAIModel, Resource::kTypeScript})
        fs::create_directories(work / factory->GetResourcesDirectory().GetBuffer() / factory->GetDirectory(type).GetBuffer());
    fs::create_directories(work / kernel->GetSceneFactory()->GetDirectory().GetBuffer());
    fs::create_directories(work / "Games");
    Game* game = new Game();
    game->SetName(String(pack.sGame.c_str()));
    bool built = true;
    std::vector<AIModel*> objectModels;
    for (const ModelSource& source : pack.aModels)
    {
        AIModel* model = built ? BuildModel(source, work) : nullptr;
        built = model && (!source.bUser || game->AddPlayerMainAIModel(model));
        // An object model stays in the factory until the scenes that use it are built.
        if (model && source.bUser)
            model->Release();
        else if (model)
            objectModels.push_back(model);
    }
    for (const SceneSource& scene : pack.aScenes)
    {
        built = built && BuildScene(scene);
        if (built)
            game->AddReferencedScene(String(scene.sName.c_str()), 0);
    }
    built = built && pack.oHUD.Build(work);
    built = built && (game->Save() || Fail(pack.sGame, "the game file cannot be written"));
    game->Release();
    for (AIModel* model : objectModels)
        model->Release();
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
