--  The options pack's only AI model, on the current user: the options panel or the
--  about box, by the KVXOption.* variables the player writes once the pack has loaded.

function Options.onEnterFrame ( )
    if ( this.bShown ( ) ) then
        return
    end
    local sMode = application.getCurrentUserEnvironmentVariable ( "KVXOption.Mode" )
    if ( sMode == nil ) then
        return
    end
    this.bShown ( true )
    local hUser = application.getCurrentUser ( )
    local function option ( sName, vDefault )
        local v = application.getCurrentUserEnvironmentVariable ( "KVXOption." .. sName )
        if ( v == nil ) then
            return vDefault
        end
        return v
    end
    if ( sMode == "about" ) then
        if ( not hud.newTemplateInstance ( hUser, "AboutBox", "About" ) ) then
            log.warning ( "Options: the about box cannot be shown" )
            return
        end
        local function show ( sTag, sText )
            hud.setLabelText ( hud.getComponent ( hUser, "About." .. sTag ), sText )
        end
        show ( "Engine", "Engine " .. option ( "Engine", "" ) .. ", language " .. option ( "Language", "" ) )
        show ( "System", option ( "OS", "" ) )
        show ( "Processor", option ( "Processor", "" ) )
        show ( "Memory", "Memory " .. option ( "Memory", "" ) )
        show ( "Video", option ( "Video", "" ) )
        log.message ( "Options: about box shown: Engine ", option ( "Engine", "" ) )
        return
    end
    if ( not hud.newTemplateInstance ( hUser, "OptionsPanel", "Panel" ) ) then
        log.warning ( "Options: the options panel cannot be shown" )
        return
    end
    local function component ( sTag )
        return hud.getComponent ( hUser, "Panel." .. sTag )
    end
    --  A muted level is negative: the slider shows its size.
    this.nSound ( option ( "SoundLevel", 100 ) )
    this.nMusic ( option ( "MusicLevel", 100 ) )
    hud.setSliderValue ( component ( "Sound" ), math.abs ( this.nSound ( ) ) )
    hud.setSliderValue ( component ( "Music" ), math.abs ( this.nMusic ( ) ) )
    hud.setSliderValue ( component ( "AA" ), option ( "AALevel", 0 ) )
    hud.setCheckState ( component ( "NoShadows" ), option ( "ShadowLevel", 0 ) == 1 )
    hud.setCheckState ( component ( "NoReflections" ), option ( "ReflectLevel", 0 ) == 1 )
    hud.setCheckState ( component ( "NoEffects" ), option ( "PostRELevel", 0 ) == 1 )
    hud.setCheckState ( component ( "EmptyCache" ), option ( "EmptyCacheOnQuit", false ) )
    user.sendEvent ( hUser, "Options", "onLevelChanged" )
    log.message ( "Options: panel shown" )
end

function Options.onLevelChanged ( )
    local hUser = application.getCurrentUser ( )
    local function value ( sTag )
        return hud.getSliderValue ( hud.getComponent ( hUser, "Panel." .. sTag ) )
    end
    local tAA = { "game", "none", "2x", "4x" }
    hud.setLabelText ( hud.getComponent ( hUser, "Panel.SoundValue" ), "" .. value ( "Sound" ) )
    hud.setLabelText ( hud.getComponent ( hUser, "Panel.MusicValue" ), "" .. value ( "Music" ) )
    hud.setLabelText ( hud.getComponent ( hUser, "Panel.AAValue" ), tAA[ value ( "AA" ) + 1 ] or "" )
end

function Options.onClearCache ( )
    application.setCurrentUserEnvironmentVariable ( "KVXOption.Message_ClearCacheNow", true )
    log.message ( "Options: clear the cache" )
end

function Options.onOK ( )
    local hUser = application.getCurrentUser ( )
    local function component ( sTag )
        return hud.getComponent ( hUser, "Panel." .. sTag )
    end
    local function level ( sName, n )
        if ( application.getCurrentUserEnvironmentVariable ( "KVXOption." .. sName ) ~= nil ) then
            application.setCurrentUserEnvironmentVariable ( "KVXOption." .. sName, n )
        end
    end
    local function switch ( sTag )
        if ( hud.getCheckState ( component ( sTag ) ) ) then
            return 1
        end
        return 0
    end
    --  An unchanged muted level stays muted.
    local nSound = hud.getSliderValue ( component ( "Sound" ) )
    if ( nSound == -this.nSound ( ) ) then
        nSound = this.nSound ( )
    end
    local nMusic = hud.getSliderValue ( component ( "Music" ) )
    if ( nMusic == -this.nMusic ( ) ) then
        nMusic = this.nMusic ( )
    end
    level ( "SoundLevel", nSound )
    level ( "MusicLevel", nMusic )
    level ( "AALevel", hud.getSliderValue ( component ( "AA" ) ) )
    level ( "ShadowLevel", switch ( "NoShadows" ) )
    level ( "ReflectLevel", switch ( "NoReflections" ) )
    level ( "PostRELevel", switch ( "NoEffects" ) )
    level ( "EmptyCacheOnQuit", hud.getCheckState ( component ( "EmptyCache" ) ) )
    application.setCurrentUserEnvironmentVariable ( "KVXOption.Message_QuitOnOK", true )
    log.message ( "Options: OK" )
    application.quit ( )
end

function Options.onCancel ( )
    log.message ( "Options: Cancel" )
    application.quit ( )
end

function Options.onClose ( )
    application.quit ( )
end
