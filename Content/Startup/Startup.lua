--  The start-up game's only AI model, on the current user.

function Startup.onInit ( )
    log.message ( "Startup: loading" )
end

function Startup.onEnterFrame ( )
    if ( this.bLaunched ( ) ) then
        return
    end
    --  The player writes the start-up environment once the pack has loaded.
    local sPack = application.getCurrentUserEnvironmentVariable ( "KVXStartUpOptions.PackURI" )
    if ( sPack == nil ) then
        return
    end
    local sConfig = application.getCurrentUserEnvironmentVariable ( "KVXStartUpOptions.ConfigURI" ) or "none"
    this.bLaunched ( true )
    log.message ( "Startup: launching ", sPack )
    if ( not system.launch ( sPack, sConfig ) ) then
        log.warning ( "Startup: the player cannot launch ", sPack )
    end
end
