/*
 * Assembles the script API by registering one package object for each functional area, from AI and
 * animation to tables and XML. All the work happens in the constructor, so the packages are
 * registered by the time it returns. The functions behind each package belong to the package
 * objects, whose headers are included here, and this code only passes on their addresses.
 * Constructor and destructor each leave a kernel trace record with the object's address, so the
 * two can be matched in a trace.
 */
#include "EngineCore/HighLevel/Scripting/AIScriptAPI.h"

#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_AI.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Animation.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Application.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Camera.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Cache.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Debug.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Dynamics.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Group.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_HashTable.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_HUD.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Input.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Light.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Log.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Math.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Microphone.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Music.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Navigation.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Network.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Object.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_PixelMap.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Projector.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Scene.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Sensor.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Server.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Session.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Sfx.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Shape.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Sound.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_String.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_System.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Table.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_User.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_XML.h"
#include "EngineCore/Kernel/KernelTrace.h"

namespace Quarrion::EngineCore
{

// The trace record comes first, so it precedes any effect of the registrations. Packages are then
// handed over one by one in a fixed order, with no condition and no check between the calls. A new
// package needs both its header above and a call here: the include alone compiles but registers
// nothing. RegisterPackage receives the address of the package object, so that object must stay
// valid for as long as the address is used.
AIScriptAPI::AIScriptAPI()
{
    KernelTrace::Record("AIScriptAPI::AIScriptAPI", this);
    RegisterPackage(&oAIScriptAPI_AI);
    RegisterPackage(&oAIScriptAPI_Animation);
    RegisterPackage(&oAIScriptAPI_Application);
    RegisterPackage(&oAIScriptAPI_Camera);
    RegisterPackage(&oAIScriptAPI_Cache);
    RegisterPackage(&oAIScriptAPI_Debug);
    RegisterPackage(&oAIScriptAPI_Dynamics);
    RegisterPackage(&oAIScriptAPI_Group);
    RegisterPackage(&oAIScriptAPI_HashTable);
    RegisterPackage(&oAIScriptAPI_HUD);
    RegisterPackage(&oAIScriptAPI_Input);
    RegisterPackage(&oAIScriptAPI_Light);
    RegisterPackage(&oAIScriptAPI_Log);
    RegisterPackage(&oAIScriptAPI_Math);
    RegisterPackage(&oAIScriptAPI_Microphone);
    RegisterPackage(&oAIScriptAPI_Music);
    RegisterPackage(&oAIScriptAPI_Navigation);
    RegisterPackage(&oAIScriptAPI_Network);
    RegisterPackage(&oAIScriptAPI_Object);
    RegisterPackage(&oAIScriptAPI_PixelMap);
    RegisterPackage(&oAIScriptAPI_Projector);
    RegisterPackage(&oAIScriptAPI_Scene);
    RegisterPackage(&oAIScriptAPI_Sensor);
    RegisterPackage(&oAIScriptAPI_Server);
    RegisterPackage(&oAIScriptAPI_Session);
    RegisterPackage(&oAIScriptAPI_Sfx);
    RegisterPackage(&oAIScriptAPI_Shape);
    RegisterPackage(&oAIScriptAPI_Sound);
    RegisterPackage(&oAIScriptAPI_String);
    RegisterPackage(&oAIScriptAPI_System);
    RegisterPackage(&oAIScriptAPI_Table);
    RegisterPackage(&oAIScriptAPI_User);
    RegisterPackage(&oAIScriptAPI_XML);
}

// Only records the trace. The body neither unregisters nor deletes the packages, whose objects
// were not created by the constructor.
AIScriptAPI::~AIScriptAPI()
{
    KernelTrace::Record("AIScriptAPI::~AIScriptAPI", this);
}

} // namespace Quarrion::EngineCore
