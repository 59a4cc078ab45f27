; The bundled sprite sample: a background and a ball from the CG archive,
; a title of text sprites, then a cross-fade with a chime from the sound
; archive to a second scene in which the ball has moved and the title has
; changed. The game ends when the chime has played out.
.version 11
.library ZorvathSpriteEngine
.hll Init Int unused:Int
.hll SP_SetCG Int sp:Int name:String
.hll SP_SetPos Int sp:Int x:Int y:Int
.hll SP_SetZ Int sp:Int z:Int
.hll SP_SetTextSpriteSize Void size:Int
.hll SP_SetTextSpriteColor Void r:Int g:Int b:Int
.hll SP_SetTextSpriteEdgeWeight Void w:Float
.hll SP_SetTextSpriteEdgeColor Void r:Int g:Int b:Int
.hll SP_SetTextSprite Bool sp:Int text:String
.hll SP_SetDashTextSprite Bool sp:Int w:Int h:Int
.hll TRANS_Begin Int number:Int
.hll TRANS_Update Int progress:Float
.hll TRANS_End Int
.hll Update Int
.hll Sleep Void
; The sound channels of the family live in its QLIM libraries.
.library QLIMDX
.hll Sound_Prepare Int ch:Int n:Int
.hll Sound_Play Int ch:Int
.hll Sound_IsPlay Int ch:Int

; Puts one character of the title into sprite sp at (x, 8), above the ball.
.function letter
.arg sp Int
.arg x Int
.arg text String
PUSHLOCALPAGE
PUSH 0
REF
PUSHLOCALPAGE
PUSH 2
S_REF
CALLHLL 0 8 -1        ; SP_SetTextSprite
POP
PUSHLOCALPAGE
PUSH 0
REF
PUSHLOCALPAGE
PUSH 1
REF
PUSH 8
CALLHLL 0 2 -1        ; SP_SetPos
POP
PUSHLOCALPAGE
PUSH 0
REF
PUSH 10
CALLHLL 0 3 -1        ; SP_SetZ
POP
RETURN
.end

.function main Int
PUSH 0
CALLHLL 0 0 -1        ; Init
POP
; the background and the ball
PUSH 1
S_PUSH "bg"
CALLHLL 0 1 -1
POP
PUSH 2
S_PUSH "ball"
CALLHLL 0 1 -1
POP
PUSH 2
PUSH 20
PUSH 60
CALLHLL 0 2 -1
POP
PUSH 2
PUSH 5
CALLHLL 0 3 -1
POP
; the title in yellow with a dark edge
PUSH 24
CALLHLL 0 4 -1
PUSH 255
PUSH 220
PUSH 40
CALLHLL 0 5 -1
F_PUSH 1.5
CALLHLL 0 6 -1
PUSH 60
PUSH 20
PUSH 0
CALLHLL 0 7 -1
PUSH 10
PUSH 12
S_PUSH "V"
CALLFUNC &letter
PUSH 11
PUSH 30
S_PUSH "e"
CALLFUNC &letter
PUSH 12
PUSH 48
S_PUSH "x"
CALLFUNC &letter
PUSH 13
PUSH 40
PUSH 24
CALLHLL 0 9 -1        ; a dash under the title
POP
PUSH 13
PUSH 12
PUSH 30
CALLHLL 0 2 -1
POP
PUSH 13
PUSH 10
CALLHLL 0 3 -1
POP
; frame 1 is composed here and shown at the next pump
CALLHLL 0 13 -1
POP
CALLHLL 0 13 -1
POP
; the second scene behind a cross-fade
PUSH 1
CALLHLL 0 10 -1       ; TRANS_Begin
POP
PUSH 0
PUSH 1
CALLHLL 1 0 -1        ; the chime, sound 1, into channel 0
POP
PUSH 0
CALLHLL 1 1 -1        ; Sound_Play
POP
PUSH 2
PUSH 110
PUSH 40
CALLHLL 0 2 -1
POP
PUSH 11
PUSH 30
S_PUSH "O"
CALLFUNC &letter
F_PUSH 0.5
CALLHLL 0 11 -1       ; TRANS_Update, halfway
POP
CALLHLL 0 13 -1       ; frame 2: the transition at its middle
POP
F_PUSH 1.0
CALLHLL 0 11 -1
POP
CALLHLL 0 12 -1       ; TRANS_End
POP
CALLHLL 0 13 -1       ; frame 3: the second scene
POP
; frames of the second scene until the chime has played out
chime:
PUSH 0
CALLHLL 1 2 -1        ; Sound_IsPlay
IFZ chime_done
CALLHLL 0 14 -1       ; Sleep
CALLHLL 0 13 -1
POP
JUMP chime
chime_done:
S_PUSH "The sprite sample showed two scenes with a cross-fade and a chime between them.\n"
CALLSYS 6
S_POP
PUSH 0
RETURN
.end
.main main
