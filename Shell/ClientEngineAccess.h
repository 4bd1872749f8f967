#pragma once

namespace Quarrion::ClientCore
{
class ClientEngine;
}

namespace Quarrion::Shell
{

// The process's client engine behind the C interface: null before KVXClient_Init and
// after KVXClient_Shutdown. For the shell's own C++ code.
ClientCore::ClientEngine* GetClientEngine();

} // namespace Quarrion::Shell
