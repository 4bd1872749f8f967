#pragma once

// Game files for tests: a byte writer that builds them field by field, and a way to
// hand the kernel a game file without touching the disk, through the file manager's
// memory cache, which every open looks in first.
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "Fakes/KernelEventRecorder.h"
#include "Support/ByteWriter.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace Quarrion::EngineCore::Tests
{

using GameFileWriter = Quarrion::Tests::ByteWriter;

// The path the kernel reads the game file of that name from.
inline std::string GameFilePath(const std::string& name)
{
    return std::string(Kernel::GetInstance()->GetWorkPath().GetBuffer()) + "Games/" + name + ".gam";
}

// Hands the kernel (started) the bytes as the game file of that name.
inline bool ProvideGameFile(const std::string& name, const std::string& bytes)
{
    FileManager* manager = Kernel::GetInstance()->GetFileManager();
    return manager && manager->PushEntry(String(GameFilePath(name).c_str()), static_cast<uint32_t>(bytes.size()),
                                         bytes.data());
}

// A game file of the oldest layout with nothing in it: an empty main AI model name, the
// obsolete name and no scene reference. Loading it changes nothing in a new game.
inline bool ProvideEmptyGameFile(const std::string& name)
{
    return ProvideGameFile(name, GameFileWriter().Header("TwX", 2).Text("").Text("").U32(0).sBytes);
}

// Makes the folder the kernel's work path, writes there a scene file of version 30 with
// every element empty (no resources, settings, objects, camera or tags) and references
// it from the game; the scene, not loaded yet, or null.
inline Scene* ReferenceEmptyScene(Game* game, const Quarrion::Tests::TemporaryFolder& folder, const std::string& name)
{
    Kernel::GetInstance()->SetWorkPath(String(folder.GetPathWithSlash().c_str()));
    GameFileWriter file;
    file.Header("TwX", 30).Section(GameFileWriter().U32(0).sBytes);
    for (int i = 0; i < 12; ++i)
        file.Section("");
    file.U32(0).U32(0xFFFFFFFF).Section(GameFileWriter().U32(0).sBytes);
    for (int i = 0; i < 6; ++i)
        file.Section("");
    folder.WriteFile("Scenes/" + name + ".scn", file.sBytes);
    game->AddReferencedScene(String(name.c_str()), 0);
    return game->GetReferencedScene(Crc32::Compute(name.c_str()));
}

// A started kernel in player mode whose work path is a fresh folder, with writers of
// the files a game names: AI model files (header only), model files and scene files
// (header and list of referenced resources).
class GameFileFixture : public KernelFixture
{
protected:
    void SetUp() override
    {
        KernelFixture::SetUp();
        ASSERT_TRUE(oKernel.Init(Kernel::kModePlayer));
        oKernel.SetWorkPath(String(oFolder.GetPathWithSlash().c_str()));
    }

    void WriteAIModelFile(const std::string& name)
    {
        oFolder.WriteFile("Resources/AIModels/" + name + ".aim", GameFileWriter().Header("TwX", 9).sBytes);
    }
    void WriteModelFile(const std::string& name)
    {
        GameFileWriter model;
        model.Text("TwX").U32(0).U8(5).U8(0).Raw("\0\0", 2).U32(0).U32(0).Section("");
        oFolder.WriteFile("Models/" + name + ".mdo", model.sBytes);
    }
    // A scene file of version 30 whose list of referenced resources holds (type, name)
    // entries, with every other element empty (no settings, objects, camera or tags)
    // but for the textures of the background and of the sky box's negative X face when
    // named.
    void WriteSceneFile(const std::string& name, const std::vector<std::pair<uint8_t, std::string>>& resources,
                        const std::string& background = "", const std::string& skyBox = "")
    {
        GameFileWriter list;
        list.U32(static_cast<uint32_t>(resources.size()));
        for (const auto& [type, resource] : resources)
            list.U8(type).Text(resource);
        GameFileWriter file;
        file.Header("TwX", 30).Section(list.sBytes);
        // Visibility, fog, levels, saturation, bloom, monochrome, SSAO, depth outline
        // and ambient.
        for (int i = 0; i < 9; ++i)
            file.Section("");
        GameFileWriter backgroundElement;
        if (!background.empty())
            backgroundElement.U32(0x000000FF).Text(background).F32(0).F32(0).F32(1).F32(1);
        GameFileWriter skyBoxElement;
        skyBoxElement.U32(0x7F7F7FFF).Text(skyBox);
        for (int i = 0; i < 5; ++i)
            skyBoxElement.Text("");
        // Background, sky box and shadow.
        file.Section(backgroundElement.sBytes).Section(skyBoxElement.sBytes).Section("");
        file.U32(0).U32(0xFFFFFFFF).Section(GameFileWriter().U32(0).sBytes);
        // Navigation, sound, lightmaps, terrain, sectors and edition data.
        for (int i = 0; i < 6; ++i)
            file.Section("");
        oFolder.WriteFile("Scenes/" + name + ".scn", file.sBytes);
    }
    // The game of that name from the factory (its file must exist); the caller owns
    // one reference.
    Game* GetGame(const std::string& name) { return oKernel.GetGameFactory()->GetGame(String(name.c_str())); }

    Quarrion::Tests::TemporaryFolder oFolder;
};

} // namespace Quarrion::EngineCore::Tests
