// The download cache as a game's scripts reach it: the cache and xml packages through
// the kernel's callbacks, against Python's http.server.
#include "ClientCore/Cache/CacheSupport.h"
#include "ClientCore/Engine/ClientLoadingSupport.h"
#include "EngineCore/HighLevel/Scripting/AIStack.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

extern "C" {
#include <lua.h>
}

#include <chrono>
#include <filesystem>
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
