// The local player's voice, sent once a frame to the users it is diffused to.
#include "ClientCore/Game/GameManager.h"

#include "ClientCore/Messaging/MessageBuilder.h"
#include "ClientCore/Network/NetworkManager.h"
#include "ClientCore/Network/ZQBIN/ZQBINConnectionManager.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"

namespace Quarrion::ClientCore
{

using EngineCore::GamePlayer;

void GameManager::ProcessAudioStream()
{
    GamePlayer* player = pGame ? pGame->GetPlayer(pGame->GetCurrentPlayerID()) : nullptr;
    unsigned char channels = 0;
    unsigned short frequency = 0;
    if (!player || !player->FlushSoundDiffusionCaptureStream(oVoiceBuffer, channels, frequency))
        return;
    const EngineCore::Array<uint32_t>& users = player->GetSoundDiffusionUserIDs();
    if (users.GetCount() == 0 || !pNetworkManager)
    {
        // The captured voice is dropped rather than kept, since it would be stale by a later
        // frame.
        oVoiceBuffer.SetDataSize(0);
        return;
    }
    ZQBINConnectionManager* connections = pNetworkManager->GetZQBINConnectionManager();
    if (!connections)
    {
        oVoiceBuffer.SetDataSize(0);
        return;
    }
    // Reached on frames that have both captured voice and users to hear it, so a change made in
    // silence waits with its flag set. Clearing the flag sends the list message once per change,
    // not once per frame.
    if (player->GetFlags() & GamePlayer::kFlagSoundDiffusionListChanged)
    {
        player->SetFlags(player->GetFlags() & ~uint32_t(GamePlayer::kFlagSoundDiffusionListChanged));
        if (ZQBINRequest* buffer = connections->GetBufferRequest())
            buffer->SendSystemMessage(MessageBuilder::kServerCommandSoundDiffusionList);
    }
    // The channel count sits above the 16 bits of the frequency: 1 channel at 22050 gives 65536 +
    // 22050 = 87586.
    const uint32_t format = (uint32_t{channels} << 16) | frequency;
    // Input and output are one buffer; BuildAudioStream_BIN copies the samples aside before it
    // writes the frame over them.
    MessageBuilder::BuildAudioStream_BIN(&oVoiceBuffer, iLocalUserID, 0, format, &oVoiceBuffer);
    connections->SendStreamToUsers(users, oVoiceBuffer);
    oVoiceBuffer.SetDataSize(0);
}

} // namespace Quarrion::ClientCore
