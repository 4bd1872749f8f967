/*
 * Builds a scene in memory from its description and has the engine save it. ContentWriteScene owns
 * the scene and hands each object to ContentBuildObject, which places and turns it, then attaches
 * what its description names through the ContentAdd functions; the terrain follows the objects.
 * Resources are fetched by name, each with a reference that the fetching function gives back. The
 * first failure skips the remaining steps and the save, while the scene is still released.
 */
#include "ContentScene.h"

#include "ContentTerrain.h"

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/Animation/AnimBank.h"
#include "EngineCore/HighLevel/Animation/AnimController.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Dynamics/DYNController.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/HighLevel/Sound/SoundController.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Transform.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Sound/SoundBank.h"

#include <cmath>

namespace Quarrion::ContentTool
{

using namespace EngineCore;

namespace
{

// The named resource from the factory, with a reference for the caller; null when the
// description did not make it.
Resource* ContentResourceNamed(Resource::Type type, const std::string& name)
{
    return Kernel::GetInstance()->GetResourceFactory()->GetResource(type, String(name.c_str()));
}

// Turns the object so that its -Z axis points at the target.
void ContentAim(Object& object, const Vector3& target)
{
    const Vector3 position = object.GetTransform().GetTranslation();
    const Vector3 direction = (target - position).GetNormalized();
    // Near the vertical the usual up is almost parallel to the direction and leaves the roll
    // undefined. A light at (0, 10, 0) aimed at the origin has the direction (0, -1, 0), so -z
    // serves as up; 0.99 is passed within about 8 degrees of straight up or down.
    const Vector3 up = std::fabs(direction.y) > 0.99f ? Vector3(0.0f, 0.0f, -1.0f) : Vector3(0.0f, 1.0f, 0.0f);
    object.GetTransform().Target(target, up, 1.0f, Transform::kGlobalSpace);
}

bool ContentAddShape(Object& object, const ObjectSource& source)
{
    auto* mesh = static_cast<GFXMesh*>(ContentResourceNamed(Resource::kTypeMesh, source.sMesh));
    auto* material = static_cast<GFXMaterial*>(ContentResourceNamed(Resource::kTypeMaterial, source.sMaterial));
    // Both resources are tested first, so a missing mesh or material leaves the object without
    // shape attributes.
    bool added = mesh && material && object.CreateAttributes(Object::kTypeShape) &&
                 object.GetShapeAttributes()->CreateMeshInstance(mesh);
    if (added)
    {
        GFXMeshInstance* instance = object.GetShapeAttributes()->GetMeshInstance();
        // One material covers all subsets; the shadow properties are rebuilt after the last of
        // them has it.
        for (uint32_t subset = 0; subset < mesh->GetSubsetCount(); ++subset)
            instance->SetMaterial(subset, material);
        instance->RebuildDynShadowProperties();
    }
    // Both references go back whether or not the shape was made, and only here, since the loop
    // above still reads the mesh.
    if (mesh)
        mesh->Release();
    if (material)
        material->Release();
    return added || ContentFail(source.sTag, "the shape '" + source.sMesh + "' with the material '" +
                                                 source.sMaterial + "' cannot be made");
}

bool ContentAddSounds(Object& object, const ObjectSource& source)
{
    auto* bank = static_cast<SoundBank*>(ContentResourceNamed(Resource::kTypeSoundBank, source.sSoundBank));
    // A sound controller already on the object is kept and given the bank; one is created only
    // when there is none.
    bool added = bank && (object.GetSoundController() || object.CreateSoundController());
    if (added)
        object.GetSoundController()->SetSoundBank(bank);
    if (bank)
        bank->Release();
    return added || ContentFail(source.sTag, "the sound bank '" + source.sSoundBank + "' cannot be given");
}

// An animation controller playing the bank: its first level plays the bank's first
// clip in a loop from the clip's start. The joints are posed every frame whether or not
// the shape was drawn lately, so that what moves the joints is the clip alone.
bool ContentAddAnimation(Object& object, const ObjectSource& source)
{
    auto* bank = static_cast<AnimBank*>(ContentResourceNamed(Resource::kTypeAnimBank, source.sAnimBank));
    const bool added = bank && object.CreateAnimController();
    if (added)
    {
        AnimController* controller = object.GetAnimController();
        controller->SetAnimBank(bank);
        controller->SetFlags(controller->GetFlags() | AnimController::kFlagAlwaysPoseJoints);
    }
    if (bank)
        bank->Release();
    return added || ContentFail(source.sTag, "the animation bank '" + source.sAnimBank + "' cannot be given");
}

// Reads aSizes by kind: for a sphere {0.5, 2} makes a body of 0.5 with mass 2, while a box takes
// its sizes along x, y and z and is given no mass. The entries must be there already.
bool ContentAddBody(Object& object, const ObjectSource& source)
{
    if (!object.CreateDYNController())
        return ContentFail(source.sTag, "the body cannot be made");
    DYNController* body = object.GetDYNController();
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
    return true;
}

// A directional light that lights the lit materials and casts their shadows.
bool ContentAddLight(Object& object, const ObjectSource& source)
{
    // Nothing here creates the attributes: they are expected to come with the kTypeLight object
    // that ContentBuildObject makes for a light.
    if (!object.GetLightAttributes())
        return ContentFail(source.sTag, "the light cannot be made");
    ObjectLightAttributes* light = object.GetLightAttributes();
    light->SetType(ObjectLightAttributes::kLightTypeDirectional);
    light->SetColor(GFXColor(source.iColor));
    light->SetFlags(ObjectLightAttributes::kFlagDynamic | ObjectLightAttributes::kFlagDynamicOnly |
                    ObjectLightAttributes::kFlagActive);
    return true;
}

// The controller is made for the first model and shared by the later ones; an object without
// models gets none and still succeeds. Each reference is dropped before the result is tested, so
// the early return leaks nothing.
bool ContentAddModels(Object& object, const ObjectSource& source)
{
    for (const std::string& modelName : source.aModels)
    {
        Resource* model = ContentResourceNamed(Resource::kTypeAIModel, modelName);
        bool added = model && (object.GetAIController() || object.CreateAIController()) &&
                     object.GetAIController()->AddAIInstance(static_cast<AIModel*>(model));
        if (model)
            model->Release();
        if (!added)
            return ContentFail(source.sTag, "the AI model '" + modelName + "' cannot be given to the object");
    }
    return true;
}

bool ContentBuildObject(Scene& scene, const ObjectSource& source)
{
    // Kinds other than camera and light, such as sphere and box, are dummies that get their shape
    // and body from the steps below.
    uint32_t type = source.sKind == "camera" ? Object::kTypeCamera
                    : source.sKind == "light" ? Object::kTypeLight
                                              : Object::kTypeDummy;
    Object* object = scene.CreateObject(type);
    if (!object)
        return ContentFail(source.sTag, "the object cannot be made");
    object->SetFlags(object->GetFlags() | Object::kFlagVisible);
    // The position is set before aiming, because ContentAim works out its direction from the
    // translation it reads back.
    object->GetTransform().SetTranslation(source.vPosition, Transform::kParentSpace);
    if (source.bHasTarget)
        ContentAim(*object, source.vTarget);
    // Each part reads as not asked for or added, so an empty name counts as success and the chain
    // moves on to the next part.
    const bool built = (source.sMesh.empty() || ContentAddShape(*object, source)) &&
                       (source.sSoundBank.empty() || ContentAddSounds(*object, source)) &&
                       (source.sAnimBank.empty() || ContentAddAnimation(*object, source)) &&
                       ((source.sKind != "sphere" && source.sKind != "box") || ContentAddBody(*object, source)) &&
                       (source.sKind != "light" || ContentAddLight(*object, source)) &&
                       ContentAddModels(*object, source);
    object->Update(true);
    // The tag is set only on an object whose parts were all added, and it refers to the object by
    // id.
    return built && (scene.AddObjectTag(String(source.sTag.c_str()), object->GetID()) ||
                     ContentFail(source.sTag, "the tag cannot be set"));
}

} // namespace

bool ContentWriteScene(const SceneSource& source, const std::filesystem::path& work)
{
    // The reference gained here is given back by the single Release at the end, which every path
    // after the null test reaches.
    Scene* scene = Kernel::GetInstance()->GetSceneFactory()->CreatePersistantScene(String(source.sName.c_str()));
    if (!scene)
        return ContentFail(source.sName, "the scene cannot be made");
    scene->SetAmbientColor(GFXColor(source.iAmbient));
    scene->SetBackgroundColor(GFXColor(source.iBackground));
    bool built = true;
    for (const ObjectSource& object : source.aObjects)
        built = built && ContentBuildObject(*scene, object);
    built = built && (!source.oTerrain.bPresent || ContentBuildTerrain(*scene, source.oTerrain, work));
    // Saved last, so that the file holds the objects, their tags and the terrain.
    built = built && (scene->Save() || ContentFail(source.sName, "the scene cannot be written"));
    scene->Release();
    return built;
}

} // namespace Quarrion::ContentTool
