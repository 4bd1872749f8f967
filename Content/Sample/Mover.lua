--  The AI model of the sample game's moving object: it moves its object along x by
--  nStep every frame. An object's first frame only initialises its AI, so onInit
--  makes the move of that frame.

function Mover.onInit ( )
    object.translate ( this.getObject ( ), this.nStep ( ), 0, 0, object.kGlobalSpace )
end

function Mover.onEnterFrame ( )
    object.translate ( this.getObject ( ), this.nStep ( ), 0, 0, object.kGlobalSpace )
end
