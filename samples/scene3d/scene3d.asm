; The bundled 3-D sample: a small skinned figure walks on a stage. The scene
; lives in a 3-D plugin that the parts engine made for a 3-D layer part, so
; the parts engine puts it on screen with its other parts. The data (the
; figure, its walk motion, the stage and its floor) is in the game's
; Data/3DData.red. Every frame advances the motion and the parts by the same
; 16 ms, so the scenes are the same on every machine; after 120 frames the
; figure stops where its walk has brought it, stands for 30 more, and the
; sample ends. Frames 30, 90 and 150 are kept as pictures in the save folder
; (frame-030.qnt and so on), taken with the parts engine's screenshot.
.version 14
.library PartsEngine
.hll Init Bool
.hll Update Void elapsed:Int unused:Int shown:Bool
.hll Parts_CreateParts3DLayerPluginID Bool part:Int state:Int
.hll Parts_GetParts3DLayerPluginID Int part:Int state:Int
.hll SaveThumbnail Bool name:String width:Int
.library OrvickEngine
.hll IsExist3DFile Bool name:String type:Int
.hll CreateInstance Int plugin:Int
.hll SetInstanceType Bool plugin:Int instance:Int type:Int
.hll LoadInstance Bool plugin:Int instance:Int name:String
.hll SetViewport Bool plugin:Int x:Int y:Int width:Int height:Int
.hll SetProjection Bool plugin:Int width:Float height:Float near:Float far:Float fov:Float
.hll SetCameraPos Bool plugin:Int x:Float y:Float z:Float
.hll SetCameraAngleP Bool plugin:Int angle:Float
.hll LoadInstanceMotion Bool plugin:Int instance:Int name:String
.hll SetInstanceMotionState Bool plugin:Int instance:Int state:Int
.hll SetInstanceDraw Bool plugin:Int instance:Int on:Int
.hll BuildModel Bool plugin:Int ms:Int
.hll SetInstancePos Bool plugin:Int instance:Int x:Float y:Float z:Float
.hll SetCameraAngle Bool plugin:Int angle:Float
.hll SetInstanceMotionFrameRange Bool plugin:Int instance:Int begin:Float end:Float
.hll SetInstanceMotionLoopFrameRange Bool plugin:Int instance:Int begin:Float end:Float
.library Timer
.hll Wait Void ms:Int

; The plugin of the 3-D layer, and the frames shown so far.
.global plugin Int
.global frames Int

; Stops the sample with a message when a 3-D call failed.
.function check
.arg ok Bool
PUSHLOCALPAGE
PUSH 0
REF
IFNZ fine
S_PUSH "A 3-D call failed; the sample ends.\n"
CALLSYS 6
S_POP
fine:
RETURN
.end

; Loads instance `instance` of type `type` from the data named `name`.
.function load
.arg instance Int
.arg type Int
.arg name String
PUSHGLOBALPAGE
PUSH 0
REF
CALLHLL 1 1 -1        ; CreateInstance
POP
PUSHGLOBALPAGE
PUSH 0
REF
PUSHLOCALPAGE
PUSH 0
REF
PUSHLOCALPAGE
PUSH 1
REF
CALLHLL 1 2 -1        ; SetInstanceType
CALLFUNC &check
PUSHGLOBALPAGE
PUSH 0
REF
PUSHLOCALPAGE
PUSH 0
REF
PUSHLOCALPAGE
PUSH 2
S_REF
CALLHLL 1 3 -1        ; LoadInstance
CALLFUNC &check
RETURN
.end

; Keeps the screen as the picture `name` when the frame count is `at`.
.function keep
.arg at Int
.arg name String
PUSHGLOBALPAGE
PUSH 1
REF
PUSHLOCALPAGE
PUSH 0
REF
EQUALE
IFZ skip
PUSHLOCALPAGE
PUSH 1
S_REF
PUSH 200
CALLHLL 0 4 -1        ; SaveThumbnail, at the screen's own width
CALLFUNC &check
skip:
RETURN
.end

; One frame: the walk and the parts move on by 16 ms.
.function frame
PUSHGLOBALPAGE
PUSH 0
REF
PUSH 16
CALLHLL 1 11 -1       ; BuildModel
POP
PUSH 16
PUSH 0
PUSH 1
CALLHLL 0 1 -1        ; Update
PUSH 30
S_PUSH "frame-030.qnt"
CALLFUNC &keep
PUSH 90
S_PUSH "frame-090.qnt"
CALLFUNC &keep
PUSH 150
S_PUSH "frame-150.qnt"
CALLFUNC &keep
PUSH 16
CALLHLL 2 0 -1        ; Wait
RETURN
.end

.function main Int
CALLHLL 0 0 -1        ; Init
POP
; The game's 3-D data is looked for before the plugin is made.
S_PUSH "hero"
PUSH 2
CALLHLL 1 0 -1        ; IsExist3DFile
POP
; Part 1 in its first state is the 3-D layer; its plugin holds the scene.
PUSH 1
PUSH 1
CALLHLL 0 2 -1        ; Parts_CreateParts3DLayerPluginID
CALLFUNC &check
PUSHGLOBALPAGE
PUSH 0
PUSH 1
PUSH 1
CALLHLL 0 3 -1        ; Parts_GetParts3DLayerPluginID
ASSIGN
POP
; Instance 0: the figure, skinned (type 2); instance 1: the stage (type 1).
PUSH 0
PUSH 2
S_PUSH "hero"
CALLFUNC &load
PUSH 1
PUSH 1
S_PUSH "stage"
CALLFUNC &load
; The figure stands on a floor cell and is drawn.
PUSHGLOBALPAGE
PUSH 0
REF
PUSH 0
F_PUSH 1.0
F_PUSH 0.25
F_PUSH -1.0
CALLHLL 1 12 -1       ; SetInstancePos
CALLFUNC &check
PUSHGLOBALPAGE
PUSH 0
REF
PUSH 0
PUSH 1
CALLHLL 1 10 -1       ; SetInstanceDraw
CALLFUNC &check
; The layer fills the screen; the camera stands in front of the figure, a
; little above it.
PUSHGLOBALPAGE
PUSH 0
REF
PUSH 0
PUSH 0
PUSH 200
PUSH 150
CALLHLL 1 4 -1        ; SetViewport
CALLFUNC &check
PUSHGLOBALPAGE
PUSH 0
REF
F_PUSH 200.0
F_PUSH 150.0
F_PUSH 0.5
F_PUSH 100.0
F_PUSH 45.0
CALLHLL 1 5 -1        ; SetProjection
CALLFUNC &check
PUSHGLOBALPAGE
PUSH 0
REF
F_PUSH 1.0
F_PUSH 1.75
F_PUSH 5.0
CALLHLL 1 6 -1        ; SetCameraPos
CALLFUNC &check
PUSHGLOBALPAGE
PUSH 0
REF
F_PUSH -5.0
CALLHLL 1 7 -1        ; SetCameraAngleP
CALLFUNC &check
PUSHGLOBALPAGE
PUSH 0
REF
F_PUSH 180.0
CALLHLL 1 13 -1       ; SetCameraAngle: turned to face the figure
CALLFUNC &check
; The walk plays in a loop (state 2).
PUSHGLOBALPAGE
PUSH 0
REF
PUSH 0
S_PUSH "walk"
CALLHLL 1 8 -1        ; LoadInstanceMotion
CALLFUNC &check
; Its three frames, 0 to 2, are played and looped over.
PUSHGLOBALPAGE
PUSH 0
REF
PUSH 0
F_PUSH 0.0
F_PUSH 2.0
CALLHLL 1 14 -1       ; SetInstanceMotionFrameRange
CALLFUNC &check
PUSHGLOBALPAGE
PUSH 0
REF
PUSH 0
F_PUSH 0.0
F_PUSH 2.0
CALLHLL 1 15 -1       ; SetInstanceMotionLoopFrameRange
CALLFUNC &check
PUSHGLOBALPAGE
PUSH 0
REF
PUSH 0
PUSH 2
CALLHLL 1 9 -1        ; SetInstanceMotionState
CALLFUNC &check
S_PUSH "The figure walks on the stage.\n"
CALLSYS 6
S_POP
loop:
PUSHGLOBALPAGE
PUSH 1
REF
PUSH 120
LT
IFZ stop
PUSHGLOBALPAGE
PUSH 1
INC
CALLFUNC &frame
JUMP loop
stop:
PUSHGLOBALPAGE
PUSH 0
REF
PUSH 0
PUSH 0
CALLHLL 1 9 -1        ; SetInstanceMotionState: stopped
CALLFUNC &check
S_PUSH "The figure stands still.\n"
CALLSYS 6
S_POP
stand:
PUSHGLOBALPAGE
PUSH 1
REF
PUSH 150
LT
IFZ done
PUSHGLOBALPAGE
PUSH 1
INC
CALLFUNC &frame
JUMP stand
done:
S_PUSH "The sample has shown its frames.\n"
CALLSYS 6
S_POP
PUSH 0
RETURN
.end
.main main
