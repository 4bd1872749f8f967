--  The AI model of the sample game's moving object: it moves its object along x by
--  nStep every frame, and by a push when the user's model sends one (the arrow keys).
--  An object's first frame only initialises its AI, so onInit makes the move of that
--  frame. It counts its own moves, and tells them with each push, so that a push can
--  be told apart from the moves made between two pushes, however fast frames run.

function Mover.onInit ( )
    object.translate ( this.getObject ( ), this.nStep ( ), 0, 0, object.kGlobalSpace )
    this.nMoves ( this.nMoves ( ) + 1 )
end

function Mover.onEnterFrame ( )
    object.translate ( this.getObject ( ), this.nStep ( ), 0, 0, object.kGlobalSpace )
    this.nMoves ( this.nMoves ( ) + 1 )
end

function Mover.onPush ( nX, nZ )
    local hObject = this.getObject ( )
    object.translate ( hObject, nX, 0, nZ, object.kGlobalSpace )
    local x, y, z = object.getTranslation ( hObject, object.kGlobalSpace )
    log.message ( "Mover: pushed to ", x, " ", z, " after ", this.nMoves ( ), " moves" )
end
