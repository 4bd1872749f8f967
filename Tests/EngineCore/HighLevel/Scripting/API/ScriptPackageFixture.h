#pragma once

// A started kernel whose current game runs Lua in its own stack, where every script
// package is open (with the "trace" package when the test has an AICallRecorder):
// tests run chunks and read back the global "result".
#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/Game/GameFileTestSupport.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Scripting/AIStack.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "Fakes/AICallRecorder.h"

#include <gtest/gtest.h>

extern "C" {
#include <lua.h>
}

#include <initializer_list>
#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{

class ScriptPackageFixture : public KernelFixture
{
protected:
    void SetUp() override
    {
        KernelFixture::SetUp();
        ASSERT_TRUE(oKernel.Init(Kernel::kModePlayer));
        AICallRecorder::Register();
        ASSERT_TRUE(ProvideEmptyGameFile("Packages"));
        pGame = oKernel.GetGameFactory()->GetGame(String("Packages"));
        ASSERT_NE(pGame, nullptr);
        oKernel.SetCurrentGame(pGame);
        pStack = pGame->GetAIStack();
    }
    void TearDown() override
    {
        oKernel.SetCurrentGame(nullptr);
        if (pGame)
            pGame->Release();
        for (AIModel* model : aModels)
        {
            oKernel.GetResourceFactory()->RemovePersistantResource(model);
            model->Release();
        }
        KernelFixture::TearDown();
    }

    // Runs the game, which makes its default player the current user.
    GamePlayer* StartUser()
    {
        if (!pGame->Run())
            return nullptr;
        oKernel.SetCurrentGame(pGame);
        return pGame->GetPlayer(pGame->GetCurrentPlayerID());
    }

    // Runs the chunk; then the text of the global "result" (tostring), or
    // "<error>" when the chunk did not run.
    std::string Run(const std::string& chunk)
    {
        lua_State* L = pStack->GetLuaState();
        lua_pushnil(L);
        lua_setglobal(L, "result");
        if (!pStack->RunCommand(chunk.c_str()))
            return "<error>";
        if (!pStack->RunCommand("result = tostring(result)"))
            return "<error>";
        lua_getglobal(L, "result");
        std::string text = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
        lua_pop(L, 1);
        return text;
    }
    // The text of the expression's first value.
    std::string Eval(const std::string& expression) { return Run("result = " + expression); }

    // A global handle named name on pointer, of that kind, for the chunks that follow.
    void SetHandle(const char* name, uint32_t kind, void* pointer)
    {
        lua_State* L = pStack->GetLuaState();
        uint32_t id = pStack->CreateTemporaryHandle(kind, pointer);
        lua_pushlightuserdata(L, reinterpret_cast<void*>(uintptr_t(id)));
        lua_setglobal(L, name);
    }

    // An active, visible runtime object of the game.
    Object* NewObject()
    {
        Object* object = pGame->CreateRuntimeObject(nullptr, Game::kNextRuntimeObjectID);
        EXPECT_NE(object, nullptr);
        if (!object)
            return nullptr;
        object->SetStatus(Object::kStatusActive);
        object->SetFlags(object->GetFlags() | Object::kFlagVisible);
        return object;
    }

    // An AI model with traced handlers and number variables that the resource factory
    // finds under its name; released at the end.
    AIModel* NewFactoryModel(const char* name, std::initializer_list<const char*> handlers = {},
                             std::initializer_list<const char*> variables = {})
    {
        AIModel* model = NewAIModel(name, handlers, variables);
        oKernel.GetResourceFactory()->AddPersistantResource(model);
        aModels.push_back(model);
        return model;
    }

    // Gives the model a handler running body (Lua statements; the arguments are "...").
    static void AddHandler(AIModel* model, const char* handler, const std::string& body)
    {
        Script* script = NewSourceScript("function " + std::string(model->GetLuaName().GetBuffer()) + "." + handler +
                                         " ( ... )\n" + body + "\nend\n");
        model->GetHandlers().AddEmpty(String(handler));
        model->GetHandlers().Get(String(handler))->SetScript(script);
        script->Release();
    }

    // The parent turned, scaled and moved; the child put under it, turned, scaled and
    // moved likewise, so that its local, parent and global spaces all differ.
    static void ArrangeUnderParent(Object* parent, Object* child)
    {
        Quaternion turn;
        turn.SetAngles(0.4f, -0.2f, 0.9f);
        parent->GetTransform().SetTranslation(Vector3(5, -1, 2), Transform::kParentSpace);
        parent->GetTransform().SetRotation(turn, Transform::kParentSpace);
        parent->GetTransform().SetScale(Vector3(2, 2, 2));
        child->SetParent(parent, false);
        turn.SetAngles(-0.7f, 0.3f, 0.1f);
        child->GetTransform().SetTranslation(Vector3(-3, 4, 1), Transform::kParentSpace);
        child->GetTransform().SetRotation(turn, Transform::kParentSpace);
        child->GetTransform().SetScale(Vector3(1, 3, 0.5f));
        parent->Update(true);
        child->Update(true);
    }

    Game* pGame = nullptr;
    AIStack* pStack = nullptr;
    std::vector<AIModel*> aModels;
};

} // namespace Quarrion::EngineCore::Tests
