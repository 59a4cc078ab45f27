; The bundled parts sample: a title screen of CG parts. The title plate and its
; text (in the Gothic face the host gives the game) slide in and fade up along
; a motion; then a button waits for the player. The
; button shows another picture while the pointer is over it and another while
; it is held down; its click reaches the script through the message queue and
; opens a message window on the title plate's picture with one line, which
; ends the game 150 frames later; ten seconds without a click end it too. Every frame passes the same
; elapsed time (16 ms) to the engine, so the scenes are the same on every
; machine; the frames themselves are paced at about 60 a second.
.version 14
.library PartsEngine
.hll Init Bool
.hll Update Void elapsed:Int unused:Int shown:Bool
.hll SetPartsCG Bool part:Int name:String deform:Int state:Int
.hll SetPos Void part:Int x:Int y:Int
.hll SetZ Void part:Int z:Int
.hll SetClickable Void part:Int on:Bool
.hll AddMotionPos Void part:Int bx:Int by:Int ex:Int ey:Int begin:Int end:Int curve:String
.hll AddMotionAlpha Void part:Int from:Int to:Int begin:Int end:Int curve:String
.hll BeginMotion Void
.hll UpdateMotionTime Void elapsed:Int skip:Bool
.hll IsMotion Bool
.hll GetMessageType Int
.hll GetMessagePartsNumber Int
.hll PopMessage Void
.hll BeginInput Void
.hll EndInput Void
; Declared, never called: a game that declares it gets its input as messages.
.hll AddController Int after:Int
.hll SetText Bool part:Int text:String state:Int
.hll SetPartsFontSize Bool part:Int size:Int state:Int
.hll SetPartsFontColor Bool part:Int r:Int g:Int b:Int state:Int
.hll SetComponentType Void part:Int type:Int
.hll SetMessageWindowCGName Void part:Int name:String
.hll SetMessageWindowTextArea Void part:Int x:Int y:Int width:Int height:Int
.hll SetMessageWindowTextFont Void part:Int face:Int size:Int r:Int g:Int b:Int bold:Float er:Int eg:Int eb:Int edge:Float
.hll SetMessageWindowText Void part:Int text:String number:Int extra:String
.hll SetMessageWindowTextSpeed Void part:Int speed:Int
; The frame update that also brings the message windows up to date.
.hll UpdateComponent Void elapsed:Int speedup:Int shown:Bool
.library Timer
.hll Wait Void ms:Int

; Frames waited for a click.
.global waited Int
; Frames the message window has been shown.
.global shown Int

; One frame: 16 ms, the message window shown.
.function frame
PUSH 16
PUSH 0
PUSH 1
CALLHLL 0 1 -1        ; Update
PUSH 16
CALLHLL 1 0 -1        ; Wait
RETURN
.end

; Part `part` shows CG `name` in state `state`.
.function cg
.arg part Int
.arg name String
.arg state Int
PUSHLOCALPAGE
PUSH 0
REF
PUSHLOCALPAGE
PUSH 1
S_REF
PUSH 0
PUSHLOCALPAGE
PUSH 2
REF
CALLHLL 0 2 -1        ; SetPartsCG
POP
RETURN
.end

.function main Int
CALLHLL 0 0 -1        ; Init
POP
; part 1: the background
PUSH 1
S_PUSH "bg"
PUSH 1
CALLFUNC &cg
; part 2: the title plate, above it
PUSH 2
S_PUSH "title"
PUSH 1
CALLFUNC &cg
PUSH 2
PUSH 5
CALLHLL 0 4 -1        ; SetZ
; part 3: the button in its three looks, clickable
PUSH 3
S_PUSH "button"
PUSH 1
CALLFUNC &cg
PUSH 3
S_PUSH "button_on"
PUSH 2
CALLFUNC &cg
PUSH 3
S_PUSH "button_down"
PUSH 3
CALLFUNC &cg
PUSH 3
PUSH 56
PUSH 80
CALLHLL 0 3 -1        ; SetPos
PUSH 3
PUSH 5
CALLHLL 0 4 -1        ; SetZ
PUSH 3
PUSH 1
CALLHLL 0 5 -1        ; SetClickable
; part 4: the title's text, white on the plate and above it
PUSH 4
PUSH 18
PUSH 1
CALLHLL 0 18 -1       ; SetPartsFontSize
POP
PUSH 4
PUSH 255
PUSH 255
PUSH 255
PUSH 1
CALLHLL 0 19 -1       ; SetPartsFontColor
POP
PUSH 4
S_PUSH "Parts"
PUSH 1
CALLHLL 0 17 -1       ; SetText
POP
PUSH 4
PUSH 6
CALLHLL 0 4 -1        ; SetZ
; the title and its text slide from the left and fade up over 480 ms
PUSH 2
PUSH -40
PUSH 24
PUSH 32
PUSH 24
PUSH 0
PUSH 480
S_PUSH "easeout"
CALLHLL 0 6 -1        ; AddMotionPos
PUSH 2
PUSH 0
PUSH 255
PUSH 0
PUSH 480
S_PUSH "linear"
CALLHLL 0 7 -1        ; AddMotionAlpha
PUSH 4
PUSH -14
PUSH 30
PUSH 58
PUSH 30
PUSH 0
PUSH 480
S_PUSH "easeout"
CALLHLL 0 6 -1        ; AddMotionPos
PUSH 4
PUSH 0
PUSH 255
PUSH 0
PUSH 480
S_PUSH "linear"
CALLHLL 0 7 -1        ; AddMotionAlpha
CALLHLL 0 8 -1        ; BeginMotion
motion:
PUSH 16
PUSH 0
CALLHLL 0 9 -1        ; UpdateMotionTime
CALLFUNC &frame
CALLHLL 0 10 -1       ; IsMotion
IFNZ motion
S_PUSH "The title has settled.\n"
CALLSYS 6
S_POP
; the input phase: from here on the player's input becomes messages
CALLHLL 0 14 -1       ; BeginInput
; frames until the button is clicked, read from the message queue: a
; version-14 script reads the pointer entering a part as 0 and a click as 4
wait:
PUSHGLOBALPAGE
PUSH 0
REF
PUSH 600
LT
IFZ timeout
PUSHGLOBALPAGE
PUSH 0
INC
CALLFUNC &frame
next:
CALLHLL 0 11 -1       ; GetMessageType
PUSH -1
EQUALE
IFNZ wait
CALLHLL 0 12 -1       ; GetMessagePartsNumber
PUSH 3
EQUALE
IFZ pop
CALLHLL 0 11 -1
IFNZ not_enter
S_PUSH "The pointer is over the button.\n"
CALLSYS 6
S_POP
not_enter:
CALLHLL 0 11 -1
PUSH 4
EQUALE
IFNZ clicked
pop:
CALLHLL 0 13 -1       ; PopMessage
JUMP next
clicked:
CALLHLL 0 13 -1
CALLHLL 0 15 -1       ; EndInput
S_PUSH "The button was clicked.\n"
CALLSYS 6
S_POP
; part 5: a message window (component type 10) on the title plate's picture,
; above everything, with white text of size 12 that shows whole at once
PUSH 5
PUSH 10
CALLHLL 0 20 -1       ; SetComponentType
PUSH 5
S_PUSH "title"
CALLHLL 0 21 -1       ; SetMessageWindowCGName
PUSH 5
PUSH 6
PUSH 6
PUSH 88
PUSH 20
CALLHLL 0 22 -1       ; SetMessageWindowTextArea
PUSH 5
PUSH 0
PUSH 12
PUSH 255
PUSH 255
PUSH 255
F_PUSH 0.0
PUSH 40
PUSH 30
PUSH 0
F_PUSH 1.0
CALLHLL 0 23 -1       ; SetMessageWindowTextFont
PUSH 5
PUSH 0
CALLHLL 0 25 -1       ; SetMessageWindowTextSpeed
PUSH 5
PUSH 32
PUSH 53
CALLHLL 0 3 -1        ; SetPos
PUSH 5
PUSH 7
CALLHLL 0 4 -1        ; SetZ
PUSH 5
S_PUSH "Hello, window."
PUSH -1
S_PUSH ""
CALLHLL 0 24 -1       ; SetMessageWindowText
; the page stays for 150 frames; it has long settled when it says so
page:
PUSHGLOBALPAGE
PUSH 1
INC
PUSH 16
PUSH 16
PUSH 1
CALLHLL 0 26 -1       ; UpdateComponent
PUSH 16
CALLHLL 1 0 -1        ; Wait
PUSHGLOBALPAGE
PUSH 1
REF
PUSH 50
EQUALE
IFZ quiet
S_PUSH "The message window shows its line.\n"
CALLSYS 6
S_POP
quiet:
PUSHGLOBALPAGE
PUSH 1
REF
PUSH 150
LT
IFNZ page
PUSH 0
RETURN
timeout:
S_PUSH "No click came; the sample ends.\n"
CALLSYS 6
S_POP
PUSH 0
RETURN
.end
.main main
