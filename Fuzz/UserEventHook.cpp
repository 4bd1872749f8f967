// Offers hostile message queues to a client game manager's user event hook, as the
// game's message flush would: the record at the front is read as a user event of the
// hooked model and handler and its arguments decoded into the host's slots. A hook
// sees only strings that end inside the queue, and the queue's cursor never moves.
#include "ClientCore/Game/GameManager.h"
#include "EngineCore/HighLevel/Game/CommandBuffer.h"
#include "Fuzz/Support/FuzzImage.h"
#include "Shell/KVXClient.h"

#include <cstdint>
#include <cstring>

using namespace Quarrion;
using Quarrion::Fuzz::Check;

namespace
{
ClientCore::GameManager* pManager = nullptr;
const EngineCore::CommandBuffer* pQueue = nullptr;

void CheckArguments(uint8_t count, const KVXClient_AIVariable* arguments, void*)
{
    Check(count <= ClientCore::GameManager::kMaxHookArguments);
    const char* begin = reinterpret_cast<const char*>(pQueue->GetData());
    const char* end = begin + pQueue->GetDataSize();
    for (uint8_t i = 0; i < count; ++i)
        if (arguments[i].type == KVXClient_AIVariableTypeString)
        {
            const char* text = arguments[i].value.string;
            Check(text >= begin && text < end);
            Check(std::memchr(text, 0, static_cast<size_t>(end - text)) != nullptr);
        }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > UINT16_MAX * 4)
        return 0;
    if (!pManager)
    {
        pManager = new ClientCore::GameManager();
        // The seeds' records are events of the model "Car" for its handler "onHorn".
        pManager->InstallCurrentUserEventHook("Car", "onHorn", &CheckArguments, nullptr);
    }
    EngineCore::CommandBuffer queue;
    queue.GetBuffer().AddData(static_cast<uint32_t>(size), data);
    pQueue = &queue;
    Check(!pManager->SendAIMetaMessage(&queue));
    Check(queue.GetCursor() == 0);
    return 0;
}
