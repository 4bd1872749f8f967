--  The sample game's AI model, on the current user.

function Sample.onInit ( )
    log.message ( "Sample: onInit" )
    application.setCurrentUserScene ( "Playground" )
    this.postEvent ( 0, "onSceneReady", "Playground" )
end

function Sample.onSceneReady ( sScene )
    log.message ( "Sample: onSceneReady ", sScene )
end

function Sample.onEnterFrame ( )
    local nFrame = this.nFrame ( ) + 1
    this.nFrame ( nFrame )
    if ( nFrame == 1 ) then
        log.message ( "Sample: first frame" )
    end

    --  The mover moves itself, through its own AI model.
    local hMover = application.getCurrentUserSceneTaggedObject ( "Mover" )

    --  The ball rests once its height has not changed for 30 frames.
    local hBall = application.getCurrentUserSceneTaggedObject ( "Ball" )
    local x, y, z = object.getTranslation ( hBall, object.kGlobalSpace )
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

    if ( this.nFrameLimit ( ) > 0 and nFrame >= this.nFrameLimit ( ) ) then
        log.message ( "Sample: frame limit reached" )
        application.quit ( )
    end
end
