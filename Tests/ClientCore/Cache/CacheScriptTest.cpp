// The download cache as a game's scripts reach it: the cache and xml packages through
// the kernel's callbacks, against Python's http.server.
#include "ClientCore/Cache/CacheSupport.h"
#include "ClientCore/Engine/ClientLoadingSupport.h"
#include "ClientCore/Network/NetworkPeers.h"
#include "EngineCore/HighLevel/Scripting/AIStack.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "Support/LogCapture.h"

extern "C" {
#include <lua.h>
}

#include <chrono>
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <fstream>
#include <string>
#include <thread>

namespace Quarrion::ClientCore::Tests
{
namespace
{

using EngineCore::String;

// Decodes the POST bodies the server recorded: each as its form fields, or as the
// parts of a multipart upload (field name, file name, content), one line per value.
const char kBodyReader[] = R"(
import base64, email, json, sys, urllib.parse
for line in open(sys.argv[1]):
    entry = json.loads(line)
    if entry["method"] != "POST":
        continue
    body = base64.b64decode(entry["body"])
    if entry["type"].startswith("multipart/"):
        message = email.message_from_bytes(b"Content-Type: " + entry["type"].encode() + b"\r\n\r\n" + body)
        for part in message.get_payload():
            print("part", part.get_param("name", header="content-disposition"), part.get_filename(),
                  part.get_payload(decode=True).decode())
    else:
        for name, values in urllib.parse.parse_qs(body.decode()).items():
            print("field", name, values[0])
)";

class CacheScripts : public ClientLoadingFixture
{
protected:
    void SetUp() override { ASSERT_TRUE(StartMainGame()); }

    // The value of a Lua expression in the main game, as text; x names oXML.
    std::string Eval(const std::string& expression)
    {
        EngineCore::AIStack* stack = oEngine.GetGame()->GetAIStack();
        lua_State* L = stack->GetLuaState();
        uint32_t id = stack->CreateTemporaryHandle(EngineCore::AIStack::kHandleKindXML, &oXML);
        lua_pushlightuserdata(L, reinterpret_cast<void*>(uintptr_t(id)));
        lua_setglobal(L, "x");
        std::string chunk = "result = tostring ( " + expression + " )";
        // Handles resolve in the game whose frame runs: this call stands for one.
        EngineCore::Kernel* kernel = EngineCore::Kernel::GetInstance();
        kernel->SetCurrentGame(oEngine.GetGame());
        const bool ran = stack->RunCommand(chunk.c_str());
        kernel->SetCurrentGame(nullptr);
        if (!ran)
            return "<error>";
        lua_getglobal(L, "result");
        std::string text = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
        lua_pop(L, 1);
        return text;
    }
    // Frames until the expression reads expected; its last value.
    std::string EvalUntil(const std::string& expression, const std::string& expected)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        std::string value = Eval(expression);
        while (value != expected && std::chrono::steady_clock::now() < deadline)
        {
            oEngine.RunOneFrame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            value = Eval(expression);
        }
        return value;
    }
    std::string Bodies(const FileServer& server)
    {
        Quarrion::Tests::TemporaryFolder scratch;
        return Quarrion::Tests::RunPython(scratch, kBodyReader, {server.LogPath()}).value_or("");
    }

    std::string CacheFolder() const { return oEngine.GetCacheManager()->GetCachePath().GetBuffer(); }

    EngineCore::XMLObject oXML;
    Quarrion::Tests::TemporaryFolder oServed;
    Quarrion::Tests::ScopedEnvironment oAllProxy{"ALL_PROXY", std::nullopt};
    Quarrion::Tests::ScopedEnvironment oSocksProxy{"SOCKS_PROXY", std::nullopt};
};

TEST_F(CacheScripts, AFileAddedByAScriptArrivesAndIsRead)
{
    oServed.WriteFile("level.xml", "<level name=\"one\"/>");
    FileServer server(oServed.GetPath().string());
    ASSERT_NE(server.Port(), 0);
    const std::string url = server.URL("/level.xml");
    EXPECT_EQ(Eval("cache.getFileStatus ( 'level.xml' )"), "-1");
    Eval("cache.addFile ( 'level.xml', '" + url + "' )");
    EXPECT_EQ(EvalUntil("cache.getFileStatus ( 'level.xml' )", "1"), "1");
    // The engine's file layer reads it through the cache.
    EngineCore::File file;
    ASSERT_TRUE(file.OpenForLoad("level.xml", false, nullptr, false, nullptr, false));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.GetStream().GetData()), file.GetStream().GetDataSize()),
              "<level name=\"one\"/>");
    // Removed by the script: gone from the disk, unknown to the cache.
    Eval("cache.removeFile ( 'level.xml' )");
    EXPECT_EQ(Eval("cache.getFileStatus ( 'level.xml' )"), "-1");
}

TEST_F(CacheScripts, XMLIsReceivedFromAndSentToTheServer)
{
    oServed.WriteFile("doc.xml", "<root><child/></root>");
    FileServer server(oServed.GetPath().string());
    ASSERT_NE(server.Port(), 0);
    EXPECT_EQ(Eval("xml.receive ( x, '" + server.URL("/doc.xml") + "' )"), "true");
    EXPECT_EQ(EvalUntil("xml.getReceiveStatus ( x )", "1"), "1");
    EXPECT_EQ(Eval("xml.getElementName ( xml.getRootElement ( x ) )"), "root");
    EXPECT_EQ(Eval("xml.getElementChildCount ( xml.getRootElement ( x ) )"), "1");

    // Sent as the form value ZQContent.
    ASSERT_EQ(Eval("xml.createFromString ( x, '<sent a=\"1\"/>' )"), "true");
    EXPECT_EQ(Eval("xml.send ( x, '" + server.URL("/upload") + "' )"), "true");
    EXPECT_EQ(EvalUntil("xml.getSendStatus ( x )", "1"), "1");
    const std::string bodies = Bodies(server);
    // The document as the XML writer lays it out, behind its field name.
    const size_t field = bodies.find("field ZQContent ");
    EXPECT_NE(field, std::string::npos) << bodies;
    EXPECT_NE(bodies.find("<sent a=\"1\" />", field), std::string::npos) << bodies;
}

TEST_F(CacheScripts, ADocumentSentToAFileStaysOutOfThePlayersOwnFiles)
{
    std::filesystem::create_directories(PlayerFolder());
    std::ofstream(PlayerFolder() + "KVXClient.cfg") << "the player's options";
    std::ofstream(PlayerFolder() + "KVXStartup.zqk") << "the start-up pack";
    ASSERT_EQ(Eval("xml.createFromString ( x, '<sent/>' )"), "true");
    for (const char* target : {"Player/KVXClient.cfg", "Player/KVXStartup.zqk"})
        EXPECT_EQ(Eval(std::string("xml.send ( x, 'file://") + target + "' )"), "true") << target;
    EXPECT_EQ(Quarrion::Tests::ReadWholeFile(PlayerFolder() + "KVXClient.cfg"), "the player's options");
    EXPECT_EQ(Quarrion::Tests::ReadWholeFile(PlayerFolder() + "KVXStartup.zqk"), "the start-up pack");
    // The script's own copy, which it reads back.
    const std::string own = oEngine.GetCacheManager()->GetScriptFileFolder().GetBuffer();
    EXPECT_NE(Quarrion::Tests::ReadWholeFile(own + "Player/KVXClient.cfg").find("<sent"), std::string::npos);
    ASSERT_EQ(Eval("xml.createFromString ( x, '<other/>' )"), "true");
    EXPECT_EQ(Eval("xml.receive ( x, 'file://Player/KVXClient.cfg' )"), "true");
    EXPECT_EQ(EvalUntil("xml.getReceiveStatus ( x )", "1"), "1");
    EXPECT_EQ(Eval("xml.getElementName ( xml.getRootElement ( x ) )"), "sent");
}

// A download under a local name is written where the script's writes go, never over
// the file the read lookup finds: the player's own files in W, or the game's own in its
// work path.
TEST_F(CacheScripts, ADownloadUnderALocalNameLandsInTheScriptsFolder)
{
    std::filesystem::create_directories(PlayerFolder());
    std::ofstream(PlayerFolder() + "x.xml") << "the player's file";
    std::ofstream(PlayerFolder() + "KVXStartup.zqk") << "the start-up pack";
    oRoot.WriteFile("x.xml", "the game's file");
    oServed.WriteFile("served.xml", "<served/>");
    FileServer server(oServed.GetPath().string());
    ASSERT_NE(server.Port(), 0);
    const std::string url = server.URL("/served.xml");
    for (const char* name : {"Player/x.xml", "x.xml", "Player/KVXStartup.zqk"})
        Eval(std::string("cache.addFile ( 'file://") + name + "', '" + url + "' )");
    EXPECT_EQ(EvalUntil("cache.getFileStatus ( 'file://Player/x.xml' )", "1"), "1");
    EXPECT_EQ(EvalUntil("cache.getFileStatus ( 'file://x.xml' )", "1"), "1");
    // The pack is no pack: it fails once whole, and stays where it was written.
    EXPECT_EQ(EvalUntil("cache.getFileStatus ( 'file://Player/KVXStartup.zqk' )", "-2"), "-2");
    EXPECT_EQ(Quarrion::Tests::ReadWholeFile(PlayerFolder() + "x.xml"), "the player's file");
    EXPECT_EQ(Quarrion::Tests::ReadWholeFile(PlayerFolder() + "KVXStartup.zqk"), "the start-up pack");
    EXPECT_EQ(Quarrion::Tests::ReadWholeFile(oRoot.Join("x.xml")), "the game's file");
    // Each download behind its header, in the scripts' folder.
    const std::string own = oEngine.GetCacheManager()->GetScriptFileFolder().GetBuffer();
    for (const char* name : {"Player/x.xml", "x.xml", "Player/KVXStartup.zqk"})
    {
        const std::string written = Quarrion::Tests::ReadWholeFile(own + name);
        EXPECT_EQ(written.substr(0, 4), "VIR2") << name;
        EXPECT_TRUE(written.size() > 9 && written.substr(written.size() - 9) == "<served/>") << name;
    }
}

// A script reads what it wrote and its game's files, never the player's own: its
// configuration and the key store where every game's saved values go.
TEST_F(CacheScripts, ScriptsCannotReadThePlayersOwnFiles)
{
    std::filesystem::create_directories(PlayerFolder());
    std::ofstream(PlayerFolder() + "KVXClient.cfg") << "<secret what=\"options\"/>";
    std::ofstream(PlayerFolder() + "KVXPreferences.cfg") << "<secret what=\"keys\"/>";
    Quarrion::Tests::LogCapture log;
    for (const char* name : {"Player/KVXClient.cfg", "Player/KVXPreferences.cfg"})
    {
        ASSERT_EQ(Eval("xml.createFromString ( x, '<mine/>' )"), "true");
        EXPECT_EQ(Eval(std::string("xml.receive ( x, 'file://") + name + "' )"), "true") << name;
        EXPECT_EQ(Eval("xml.getReceiveStatus ( x )"), "-1") << name;
        EXPECT_EQ(Eval("xml.getElementName ( xml.getRootElement ( x ) )"), "mine") << name;
        Eval(std::string("cache.addFile ( 'copy.xml', 'file://") + name + "' )");
        EXPECT_EQ(Eval("cache.getFileStatus ( 'copy.xml' )"), "-1") << name;
    }
    EXPECT_FALSE(log.Warnings().empty());
    // What the game wrote, and its work path's files, it reads.
    oRoot.WriteFile("Player/KVXClient.cfg", "<game/>");
    EXPECT_EQ(Eval("xml.receive ( x, 'file://Player/KVXClient.cfg' )"), "true");
    EXPECT_EQ(EvalUntil("xml.getReceiveStatus ( x )", "1"), "1");
    EXPECT_EQ(Eval("xml.getElementName ( xml.getRootElement ( x ) )"), "game");
}

// xml.receive keeps the reply in memory: one past the bound is refused as it passes
// it, with its reason, and memory stays near the bound.
TEST_F(CacheScripts, AReplyToXMLReceiveIsRefusedPastTheInMemoryBound)
{
    const std::string block(1u << 20, 'x');
    // 300 MiB without a length, and a length announced past the bound.
    HTTPFixture server({{Send("HTTP/1.0 200 OK\r\n\r\n<a>"), Repeat(block, 300), Send("</a>")},
                        {Send("HTTP/1.0 200 OK\r\nContent-Length: 20000000\r\n\r\n<a>"), Repeat(block, 19)}});
    Quarrion::Tests::LogCapture log;
    const uint64_t heap = LiveHeapBytes();
    uint64_t most = 0;
    EXPECT_EQ(Eval("xml.receive ( x, '" + server.URL("/big.xml") + "' )"), "true");
    std::string status = Eval("xml.getReceiveStatus ( x )");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(4);
    while (status != "-2" && status != "-3" && status != "1" && std::chrono::steady_clock::now() < deadline)
    {
        oEngine.RunOneFrame();
        most = std::max(most, LiveHeapBytes() - std::min(heap, LiveHeapBytes()));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        status = Eval("xml.getReceiveStatus ( x )");
    }
    EXPECT_EQ(status, "-2");
    std::cout << "heap growth while refusing 300 MiB: " << (most >> 20) << " MiB\n";
    // The bound, the request's window and what the frames allocate.
    EXPECT_LT(most, uint64_t(CacheManager::kInMemoryLimit) + (32u << 20));
    bool named = false;
    for (const Quarrion::Tests::LogCapture::Entry& warning : log.Warnings())
        named = named || warning.sText.find("kept in memory holds at most") != std::string::npos;
    EXPECT_TRUE(named);

    // A length past the bound is refused before its bytes are held.
    EXPECT_EQ(Eval("xml.receive ( x, '" + server.URL("/announced.xml") + "' )"), "true");
    EXPECT_EQ(EvalUntil("xml.getReceiveStatus ( x )", "-2"), "-2");
}

TEST_F(CacheScripts, ADocumentSentToAFileAddressIsWrittenWhateverTheCaseOfItsScheme)
{
    const std::string own = oEngine.GetCacheManager()->GetScriptFileFolder().GetBuffer();
    ASSERT_EQ(Eval("xml.createFromString ( x, '<upper/>' )"), "true");
    for (const char* target : {"FILE://upper.xml", "File://folder/mixed.xml", "file://lower.xml"})
    {
        const std::string address(target);
        const std::string path = own + address.substr(7);
        std::filesystem::remove(path);
        EXPECT_EQ(Eval("xml.send ( x, '" + address + "' )"), "true") << target;
        EXPECT_EQ(EvalUntil("xml.getSendStatus ( x )", "1"), "1") << target;
        EXPECT_NE(Quarrion::Tests::ReadWholeFile(path).find("<upper"), std::string::npos) << target;
    }
    // A file address that leaves the script's folder is refused, whatever its case.
    EXPECT_EQ(Eval("xml.send ( x, 'FILE://../outside.xml' )"), "false");
}

TEST_F(CacheScripts, ACreatedFileIsUploadedAsAFilePart)
{
    FileServer server(oServed.GetPath().string());
    ASSERT_NE(server.Port(), 0);
    EngineCore::Buffer data;
    data.AddData(5, "hello");
    ASSERT_TRUE(EngineCore::Kernel::GetInstance()->CreateCacheFile(String("scores.xml"), data));
    EXPECT_EQ(EvalUntil("cache.getFileStatus ( 'scores.xml' )", "1"), "1");
    EXPECT_EQ(Eval("cache.sendFile ( 'scores.xml', '" + server.URL("/upload") + "' )"), "true");
    EXPECT_EQ(EvalUntil("cache.getFileSendStatus ( 'scores.xml' )", "1"), "1");
    const std::string bodies = Bodies(server);
    EXPECT_NE(bodies.find("part ZQFile scores.xml hello"), std::string::npos) << bodies;
}

TEST_F(CacheScripts, AnImageTheEngineSavesLoadsBackAsATexture)
{
    // A 2 x 2 uncompressed TGA, as a pixel map saved as a texture is stored.
    std::string tga("\0\0\x02\0\0\0\0\0\0\0\0\0\x02\0\x02\0\x20\x08", 18);
    for (int i = 0; i < 4; ++i)
        tga += std::string("\x10\x20\x30\xff", 4);
    EngineCore::Buffer data;
    data.AddData(static_cast<uint32_t>(tga.size()), tga.data());
    EngineCore::Kernel* kernel = EngineCore::Kernel::GetInstance();
    ASSERT_TRUE(kernel->CreateCacheFile(String("made.tga"), data));
    EngineCore::ResourceFactory* factory = kernel->GetResourceFactory();
    const std::string name = std::string(factory->GetResourcesDirectory().GetBuffer()) +
                             factory->GetDirectory(EngineCore::Resource::kTypeTexture).GetBuffer() + "made.tga";
    const std::string path = CacheFolder() + SystemInfo::ComputeKeyFileName(String(name.c_str())).GetBuffer();
    EXPECT_EQ(Quarrion::Tests::ReadWholeFile(path), "QEC2" + tga);
    EngineCore::Resource* texture = factory->GetResource(EngineCore::Resource::kTypeTexture, String("made"));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(static_cast<EngineCore::GFXTexture*>(texture)->GetWidth(), 2);
    EXPECT_EQ(static_cast<EngineCore::GFXTexture*>(texture)->GetHeight(), 2);
    texture->Release();
}

// The image a script saves as a texture, through the cache manager itself: a pixel map
// the script paints and saves, and the viewport copied by the application package.
// Each is written as "QEC2" and a TGA image under the key of its texture path, and
// loads back as a texture of its size.
TEST_F(CacheScripts, ImagesScriptsSaveAsTexturesAreCachedAndLoadBack)
{
    EngineCore::Kernel* kernel = EngineCore::Kernel::GetInstance();
    EngineCore::ResourceFactory* factory = kernel->GetResourceFactory();
    auto* map = static_cast<EngineCore::GFXPixelMap*>(factory->CreateTemporaryResource(EngineCore::Resource::kTypePixelMap));
    ASSERT_NE(map, nullptr);
    ASSERT_TRUE(map->Resize(4, 2));
    map->Unlock();
    EngineCore::AIStack* stack = oEngine.GetGame()->GetAIStack();
    lua_State* L = stack->GetLuaState();
    lua_pushlightuserdata(L, reinterpret_cast<void*>(
                                 uintptr_t(stack->CreateTemporaryHandle(EngineCore::AIStack::kHandleKindPixelMap, map))));
    lua_setglobal(L, "p");
    EXPECT_EQ(Eval("pixelmap.lock ( p ) and pixelmap.setPixel ( p, 0, 0, 10, 20, 30, 255 ) == nil and "
                   "pixelmap.setPixel ( p, 3, 1, 40, 50, 60, 128 ) == nil"),
              "true");
    Eval("pixelmap.unlock ( p )");
    EXPECT_EQ(Eval("pixelmap.saveToTexture ( p, 'painted' )"), "true");
    EXPECT_EQ(Eval("application.saveCurrentUserViewportToTexture ( 'shot', 64, 32 )"), "true");
    map->Release();

    const std::string textures = std::string(factory->GetResourcesDirectory().GetBuffer()) +
                                 factory->GetDirectory(EngineCore::Resource::kTypeTexture).GetBuffer();
    // The cached files as Pillow reads them: format, size, channels, and the two
    // painted pixels beside an unpainted one (the map's row 0 is the image's bottom row).
    Quarrion::Tests::TemporaryFolder scratch;
    std::vector<std::string> paths;
    for (const char* name : {"painted.tga", "shot.tga"})
        paths.push_back(CacheFolder() + SystemInfo::ComputeKeyFileName(String((textures + name).c_str())).GetBuffer());
    const std::optional<std::string> read = Quarrion::Tests::RunPython(scratch,
        "import io, sys\n"
        "from PIL import Image\n"
        "for path in sys.argv[1:]:\n"
        "    data = open(path, 'rb').read()\n"
        "    image = Image.open(io.BytesIO(data[4:]))\n"
        "    print(data[:4].decode(), image.format, image.size, image.mode)\n"
        "    if image.size == (4, 2):\n"
        "        print(image.getpixel((0, 1)), image.getpixel((3, 0)), image.getpixel((1, 1)))\n",
        paths);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, "QEC2 TGA (4, 2) RGBA\n(10, 20, 30, 255) (40, 50, 60, 128) (0, 0, 0, 0)\nQEC2 TGA (64, 32) RGB\n");
    for (const auto& [name, width, height] : {std::tuple{"painted", 4, 2}, std::tuple{"shot", 64, 32}})
    {
        EngineCore::Resource* texture = factory->GetResource(EngineCore::Resource::kTypeTexture, String(name));
        ASSERT_NE(texture, nullptr) << name;
        EXPECT_EQ(static_cast<EngineCore::GFXTexture*>(texture)->GetWidth(), width) << name;
        EXPECT_EQ(static_cast<EngineCore::GFXTexture*>(texture)->GetHeight(), height) << name;
        texture->Release();
    }
}

} // namespace
} // namespace Quarrion::ClientCore::Tests
