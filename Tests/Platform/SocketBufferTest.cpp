#include "Platform/Sockets.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/socket.h>

namespace Quarrion::Platform::Tests
{
namespace
{

// The system's limit for a receive buffer a socket asks for, read as the kernel
// publishes it.
long ReadReceiveAllowance()
{
    long value = 0;
    std::ifstream("/proc/sys/net/core/rmem_max") >> value;
    return value;
}

int ReceiveBufferOf(int socket)
{
    int size = 0;
    socklen_t length = sizeof(size);
    EXPECT_EQ(getsockopt(socket, SOL_SOCKET, SO_RCVBUF, &size, &length), 0);
    return size;
}

} // namespace

// A size within the system's allowance is set (the kernel reports twice what was
// asked, its own bookkeeping included); a size beyond it leaves the socket with the
// kernel's tuning, since a fixed but clamped buffer could be smaller than what the
// tuning reaches.
TEST(SocketBuffer, ARaisedReceiveBufferIsSetOnlyWithinTheSystemsAllowance)
{
    const long allowance = ReadReceiveAllowance();
    ASSERT_GT(allowance, 4096);
    struct Case
    {
        long iAsked;
        bool bSet;
    };
    const Case cases[] = {{allowance / 2, true}, {allowance, true}, {allowance + 4096, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.iAsked);
        int error = 0;
        const int socket = CreateTCPSocket(error);
        ASSERT_NE(socket, kNoSocket);
        const int before = ReceiveBufferOf(socket);
        EXPECT_EQ(RaiseReceiveBuffer(socket, static_cast<uint32_t>(c.iAsked)), c.bSet);
        if (c.bSet)
            EXPECT_EQ(ReceiveBufferOf(socket), 2 * c.iAsked);
        else
            EXPECT_EQ(ReceiveBufferOf(socket), before);
        CloseSocket(socket);
    }
}

} // namespace Quarrion::Platform::Tests
