/*
 * Keeps one player's object references, voice settings, HUD tree and environment variables
 * consistent as they change. The object setters share one replacement helper that handles the
 * reference counts and tells the setter whether there is a new object to flag. Changes to the
 * sound-diffusion list raise a flag in the player's flags, which nothing here clears. Recorded
 * voice leaves through a locked copy from the sound device, and the camera is handed to the scene
 * only for a local player in the game's current scene.
 */
#include "EngineCore/HighLevel/Game/GamePlayer.h"

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"

namespace Quarrion::EngineCore
{

namespace
{
// The counted setters: the stored object is replaced by the new one, a camera field
// taking only cameras. True when the field changed to a new object.
bool ReplaceObject(Object*& field, Object* object, bool camerasOnly)
{
    // Covers null replacing null as well: no count moves, and the caller does not flag the object
    // again.
    if (object == field)
        return false;
    // The new reference is taken before the old one goes: the new object may be held
    // only through the old one (a member of its group).
    Object* kept = object && (!camerasOnly || (object->GetType() & Object::kTypeCamera)) ? object : nullptr;
    if (kept)
        kept->AddRef();
    // The field already holds its new value when the old object is released, so code run by that
    // release cannot reach the old object through it.
    Object* old = field;
    field = kept;
    if (old)
        old->Release();
    // A rejected non-camera leaves the field null and gives false, so callers can use the field
    // without a null check after true.
    return field != nullptr;
}

void SetObjectFlag(Object* object, uint32_t flag)
{
    object->SetFlags(object->GetFlags() | flag);
}

// The voice settings take no negative value; NaN becomes 0 too.
float NonNegative(float value)
{
    return value >= 0.0f ? value : 0.0f;
}
} // namespace

GamePlayer::GamePlayer() : sEnvironmentName("Default")
{
    // The owner is set only when the allocation worked; the code that uses the controller later
    // tests it for null.
    if (Memory::Alloc(pAIController, true, __FILE__, __LINE__, kMemoryCategoryAI))
        pAIController->SetOwnerPlayer(this);
    CreateHUDTree();
}

GamePlayer::~GamePlayer()
{
    // The HUD tree goes first, then the ID and game are cleared, so the player is already detached
    // when its objects are released. The AI controller is destroyed last.
    DestroyHUDTree();
    iID = 0xFFFFFFFF;
    pGame = nullptr;
    // Passing null only gives up the held reference: the helper returns false, so no flag or
    // status is written.
    SetActiveCamera(nullptr);
    SetMainCamera(nullptr);
    SetMainObject(nullptr);
    SetSoundSourceObject(nullptr);
    aSoundDiffusionUserIDs.RemoveAll(false);
    Memory::Free(pAIController, true);
}

void GamePlayer::SetLocal(bool local)
{
    // The stored bit means remote, so local clears it. The other flags are kept: 0x6 becomes 0x4
    // for a local player and 0x4 becomes 0x6 for a remote one.
    if (local)
        iPlayerFlags &= ~static_cast<uint32_t>(kFlagRemote);
    else
        iPlayerFlags |= kFlagRemote;
}

void GamePlayer::SetMainObject(Object* object)
{
    if (ReplaceObject(pMainObject, object, false))
        SetObjectFlag(pMainObject, Object::kFlagTemporary);
}

void GamePlayer::SetMainCamera(Object* camera)
{
    if (ReplaceObject(pMainCamera, camera, true))
        SetObjectFlag(pMainCamera, Object::kFlagTemporary);
}

void GamePlayer::SetActiveCamera(Object* camera)
{
    if (ReplaceObject(pActiveCamera, camera, true))
        pActiveCamera->SetStatus(pActiveCamera->GetStatus() | Object::kStatusActive);
}

void GamePlayer::SetSoundSourceObject(Object* object)
{
    ReplaceObject(pSoundSourceObject, object, false);
}

void GamePlayer::SetupCamera()
{
    if (!IsLocal() || !pGame)
        return;
    Scene* scene = pGame->GetCurrentPlayerScene();
    // The IDs must agree because the game's current scene may differ from the one this player is
    // in; its camera must not take over another scene.
    if (!scene || scene->GetID() != iCurrentSceneID)
        return;
    if (Object* camera = pActiveCamera ? pActiveCamera : pMainCamera)
        scene->SetActiveCamera(camera);
}

void GamePlayer::InvalidateObjectReferences(const Object* object)
{
    if (pAIController)
        pAIController->InvalidateObjectReferences(object);
    // The flag is tested before the camera's controller is fetched, so a camera without AI costs
    // only a bit test.
    if (pMainCamera && (pMainCamera->GetFlags() & Object::kFlagHasAIController) && pMainCamera->GetAIController())
        pMainCamera->GetAIController()->InvalidateObjectReferences(object);
}

bool GamePlayer::CreateHUDTree()
{
    // An existing tree is kept, so calling this again is harmless and still gives true.
    if (!pHUDTree)
        pHUDTree = new (kMemoryCategoryDefault, __FILE__, __LINE__) HUDTree();
    return pHUDTree != nullptr;
}

void GamePlayer::DestroyHUDTree()
{
    if (pHUDTree)
    {
        pHUDTree->Release();
        // Cleared so that CreateHUDTree can build a new tree and a second destroy does nothing.
        pHUDTree = nullptr;
    }
}

void GamePlayer::SetSoundSourceReferenceDistance(float distance)
{
    fSoundSourceReferenceDistance = NonNegative(distance);
}

void GamePlayer::SetSoundSourceRolloffFactor(float factor)
{
    fSoundSourceRolloffFactor = NonNegative(factor);
}

bool GamePlayer::AddUserToSoundDiffusionList(uint32_t userID)
{
    // A listed user counts as success without raising the change flag: adding 7 to a list holding
    // 7 gives true and leaves the flags alone.
    for (uint32_t id : aSoundDiffusionUserIDs)
        if (id == userID)
            return true;
    if (aSoundDiffusionUserIDs.Add(userID) == Array<uint32_t>::kInvalidIndex)
        return false;
    // Reached only after the entry is stored, so a failed add does not announce a change.
    iPlayerFlags |= kFlagSoundDiffusionListChanged;
    return true;
}

void GamePlayer::RemoveUserFromSoundDiffusionList(uint32_t userID)
{
    if (aSoundDiffusionUserIDs.GetCount() == 0)
        return;
    for (uint32_t i = 0; i < aSoundDiffusionUserIDs.GetCount(); ++i)
        if (aSoundDiffusionUserIDs[i] == userID)
        {
            // Stopping at the first match is enough because the add method keeps the IDs unique.
            aSoundDiffusionUserIDs.RemoveAt(i, 1);
            break;
        }
    // The network is told again even when the user was not listed.
    iPlayerFlags |= kFlagSoundDiffusionListChanged;
}

void GamePlayer::EmptySoundDiffusionList()
{
    if (aSoundDiffusionUserIDs.GetCount() == 0)
        return;
    aSoundDiffusionUserIDs.RemoveAll(true);
    iPlayerFlags |= kFlagSoundDiffusionListChanged;
}

bool GamePlayer::FlushSoundDiffusionCaptureStream(Buffer& out, unsigned char& channels, unsigned short& frequency)
{
    SNDDevice* device = Kernel::GetInstance()->GetSNDDevice();
    // Both checks come before the lock, so this early return has nothing to unlock.
    if (!device || !device->IsRecordingForStream())
        return false;
    // The converter thread fills the buffer: it stays locked from the read to the clear.
    device->LockRecordingBuffer();
    const Buffer& recorded = *device->GetRecordingBuffer();
    bool result = false;
    if (recorded.GetDataSize() > 0)
    {
        // The bytes are appended to what out already holds, and the format is written only if that
        // worked, so a caller should read channels and frequency only after true.
        result = out.AddData(recorded.GetDataSize(), recorded.GetData());
        if (result)
        {
            channels = device->GetAudioCaptureChannels();
            frequency = device->GetAudioCaptureFrequency();
        }
    }
    // Cleared even when the append failed: that recording is dropped, and the next flush starts
    // with newer sound.
    device->ClearRecordingBuffer();
    device->UnlockRecordingBuffer();
    return result;
}

AIVariable* GamePlayer::AddEnvironmentVariable(const String& name)
{
    if (AIVariable* variable = hEnvironmentVariables.Get(name))
        return variable;
    // The table's add reports only success, so the stored variable is fetched with a second
    // lookup.
    return hEnvironmentVariables.AddEmpty(name) ? hEnvironmentVariables.Get(name) : nullptr;
}

AIVariable* GamePlayer::SetEnvironmentVariable(const String& name, const AIVariable& value)
{
    // An existing entry is overwritten in place, so pointers to it obtained earlier see the new
    // value.
    if (AIVariable* variable = hEnvironmentVariables.Get(name))
    {
        *variable = value;
        return variable;
    }
    return hEnvironmentVariables.Add(name, value) ? hEnvironmentVariables.Get(name) : nullptr;
}

void GamePlayer::RemoveEnvironmentVariable(const String& name)
{
    hEnvironmentVariables.Remove(name);
}

void GamePlayer::RemoveEnvironmentVariableAt(uint32_t index)
{
    hEnvironmentVariables.RemoveAt(index);
}

void GamePlayer::RemoveAllEnvironmentVariables()
{
    hEnvironmentVariables.RemoveAll(false);
}

} // namespace Quarrion::EngineCore
