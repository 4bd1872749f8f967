// The login: the authentication server's session cookie travels with the login to
// that server and to no other, against two scripted HTTP servers on loopback.
#include "ClientCore/Messaging/MessageBuilder.h"
#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "ClientCore/Network/NetworkInfos.h"
#include "Tests/ClientCore/Game/ClientGameManagerFixture.h"
#include "Tests/ClientCore/Network/NetworkPeers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace Quarrion::ClientCore::Tests
{
namespace
{

class NetworkAuthentication : public ClientGameManager
{
protected:
    // Runs the network manager's frames until no HTTP request waits or runs; false
    // after a minute.
    bool Settle()
    {
        HTTPConnectionManager& http = *oNetwork.GetHTTPConnectionManager();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (std::chrono::steady_clock::now() < deadline)
        {
            oNetwork.RunOneFrame();
            if (http.GetRequestInQueueCount() == 0 && http.GetRequestInProgressCount() == 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    void Login(const std::string& url)
    {
        NetworkManager::ConnectionNetworkAuthenticate(String(url.c_str()), String("me"), String("pw"), &oNetwork);
        ASSERT_TRUE(Settle());
    }
};

TEST_F(NetworkAuthentication, TheLoginCookieGoesOnlyToTheLoginServer)
{
    const std::string reply = "HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\n<C/>";
    HTTPFixture login({{Send(reply)}});
    HTTPFixture other({{Send(reply)}});
    ASSERT_NE(login.Port(), 0);
    ASSERT_NE(other.Port(), 0);
    // A player, whose requests carry the servers' cookies; the second server is named
    // by another host name, so that the two have their own entries.
    oNetwork.SetClientType(1);
    const std::string loginURL = login.URL("/login");
    const std::string otherURL = "http://localhost:" + std::to_string(other.Port()) + "/login";
    ASSERT_TRUE(MessageBuilder::RunXML(String(("<C><N><AS u=\"" + loginURL + "\" s=\"logincookie\"/></N></C>").c_str()),
                                       &oNetwork));

    // A login at another address does not hand it the login server's cookie.
    Login(otherURL);
    const std::string elsewhere = other.Request(0);
    EXPECT_EQ(elsewhere.rfind("POST /login HTTP/1.0\r\n", 0), 0u) << elsewhere;
    EXPECT_NE(elsewhere.find("LOGIN=me"), std::string::npos) << elsewhere;
    EXPECT_EQ(elsewhere.find("logincookie"), std::string::npos) << elsewhere;

    // A login without address goes to the login server, with its cookie.
    Login("");
    const std::string there = login.Request(0);
    EXPECT_EQ(there.rfind("POST /login HTTP/1.0\r\n", 0), 0u) << there;
    EXPECT_NE(there.find("Cookie: logincookie;\r\n"), std::string::npos) << there;
    EXPECT_FALSE(other.HasRequest(1));
}

} // namespace
} // namespace Quarrion::ClientCore::Tests
