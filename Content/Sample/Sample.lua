--  The sample game's AI model, on the current user.

function Sample.onInit ( )
    log.message ( "Sample: onInit" )
    --  Lighting and shadows are drawn with programs.
    application.setOption ( application.kOptionShadersQuality, 2 )
    application.setOption ( application.kOptionDynamicShadowsQuality, 1 )
    application.setCurrentUserScene ( "Playground" )
    this.postEvent ( 0, "onSceneReady", "Playground" )
end

function Sample.onSceneReady ( sScene )
    log.message ( "Sample: onSceneReady ", sScene )
    application.setCurrentUserActiveCamera ( application.getCurrentUserSceneTaggedObject ( "Camera" ) )
    if ( not hud.newTemplateInstance ( application.getCurrentUser ( ), "SampleHUD", "HUD" ) ) then
        log.warning ( "Sample: the HUD cannot be shown" )
    end
end

--  The arrow keys push the mover half a unit (the input package's key codes: up 30,
--  down 31, right 32, left 33); Escape (34) quits.
function Sample.onKeyboardKeyDown ( kKeyCode )
    local hMover = application.getCurrentUserSceneTaggedObject ( "Mover" )
    if ( kKeyCode == 34 ) then
        log.message ( "Sample: Escape pressed, quitting" )
        application.quit ( )
    elseif ( kKeyCode == 32 ) then
        object.sendEvent ( hMover, "Mover", "onPush", 0.5, 0 )
    elseif ( kKeyCode == 33 ) then
        object.sendEvent ( hMover, "Mover", "onPush", -0.5, 0 )
    elseif ( kKeyCode == 30 ) then
        object.sendEvent ( hMover, "Mover", "onPush", 0, -0.5 )
    elseif ( kKeyCode == 31 ) then
        object.sendEvent ( hMover, "Mover", "onPush", 0, 0.5 )
    end
end

function Sample.onEnterFrame ( )
    local nFrame = this.nFrame ( ) + 1
    this.nFrame ( nFrame )
    if ( nFrame == 1 ) then
        log.message ( "Sample: first frame" )
    end
    hud.setLabelText ( hud.getComponent ( application.getCurrentUser ( ), "HUD.Frames" ), "Frame " .. nFrame )

    --  The mover moves itself, through its own AI model.
    local hMover = application.getCurrentUserSceneTaggedObject ( "Mover" )

    --  The ball (radius 0.5) lands when it reaches the ground's top face, and thuds.
    local hBall = application.getCurrentUserSceneTaggedObject ( "Ball" )
    local x, y, z = object.getTranslation ( hBall, object.kGlobalSpace )
    if ( not this.bLanded ( ) and nFrame > 1 and y < 0.55 ) then
        this.bLanded ( true )
        sound.play ( hBall, 0, 1, false, 1 )
        log.message ( "Sample: ball landed after ", nFrame, " frames, playing its sound: ", sound.isPlaying ( hBall, 0 ) )
    end

    --  The ball rests once its height has not changed for 30 frames.
    local nChange = y - this.nLastHeight ( )
    if ( nChange < 0 ) then
        nChange = -nChange
    end
    this.nLastHeight ( y )
    if ( nChange < 0.0001 ) then
        this.nStillFrames ( this.nStillFrames ( ) + 1 )
    else
        this.nStillFrames ( 0 )
    end
    if ( not this.bAtRest ( ) and this.nStillFrames ( ) >= 30 and nFrame > 30 ) then
        this.bAtRest ( true )
        local mx, my, mz = object.getTranslation ( hMover, object.kGlobalSpace )
        log.message ( "Sample: ball at rest at height ", y, " after ", nFrame, " frames, mover at ", mx )
    end

    --  The pebble rests on the terrain likewise; the terrain's height under it is told.
    local hPebble = application.getCurrentUserSceneTaggedObject ( "Pebble" )
    local px, py, pz = object.getTranslation ( hPebble, object.kGlobalSpace )
    local nPebbleChange = py - this.nPebbleLastHeight ( )
    if ( nPebbleChange < 0 ) then
        nPebbleChange = -nPebbleChange
    end
    this.nPebbleLastHeight ( py )
    if ( nPebbleChange < 0.0001 ) then
        this.nPebbleStillFrames ( this.nPebbleStillFrames ( ) + 1 )
    else
        this.nPebbleStillFrames ( 0 )
    end
    if ( not this.bPebbleAtRest ( ) and this.nPebbleStillFrames ( ) >= 30 and nFrame > 30 ) then
        this.bPebbleAtRest ( true )
        local nGround = scene.getTerrainHeight ( application.getCurrentUserScene ( ), px, pz )
        log.message ( "Sample: pebble at rest at ", px, " ", py, " ", pz, " over the terrain at height ", nGround )
    end

    --  The screen is saved once, from frame nShotFrame on, when both balls rest; the
    --  game then stops. What the screen shows was drawn after the previous frame.
    if ( this.nShotFrame ( ) > 0 and nFrame >= this.nShotFrame ( ) and this.bAtRest ( ) and this.bPebbleAtRest ( ) ) then
        application.saveCurrentUserScreen ( "SampleShot.bmp", 0, 0 )
        log.message ( "Sample: screen saved showing frame ", nFrame - 1 )
        application.quit ( )
    end

    if ( this.nFrameLimit ( ) > 0 and nFrame >= this.nFrameLimit ( ) ) then
        log.message ( "Sample: frame limit reached" )
        application.quit ( )
    end
end
