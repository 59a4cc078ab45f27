; The game the protocol client test debugs. Every instruction is a line of
; its own, so the test's line table maps each line here to its address. Its
; output must reach standard error: standard output carries the protocol.
.version 11
.global total Int 0
.global title String "debuggee"
.global counts ArrayInt
.global long_text String

; Function 0 stands for no function in a script image: calls never name it.
.function none
RETURN
.end

.function add Int
.arg a Int
.arg b Int
PUSHLOCALPAGE
PUSH 0
REF
PUSHLOCALPAGE
PUSH 1
REF
ADD
RETURN
.end

.function main Int
.local i Int
S_PUSH "debuggee-started"
CALLSYS 6
S_POP
; long_text: one U+0001 doubled 22 times, 4 Mi characters that an answer
; escapes to six bytes each.
PUSHGLOBALPAGE
PUSH 3
REF
PUSH 1
S_PUSHBACK
grow:
PUSHLOCALPAGE
PUSH 0
REF
PUSH 22
LT
IFZ grown
PUSHGLOBALPAGE
PUSH 3
REF
PUSHGLOBALPAGE
PUSH 3
S_REF
S_PLUSA
S_POP
PUSHLOCALPAGE
PUSH 0
INC
JUMP grow
grown:
PUSHGLOBALPAGE
PUSH 2
PUSH 1000
PUSH 1
A_ALLOC
PUSHLOCALPAGE
PUSH 0
PUSH 0
ASSIGN
POP
loop:
PUSHLOCALPAGE
PUSH 0
REF
PUSH 3
LT
IFZ done
PUSHGLOBALPAGE
PUSH 0
PUSHGLOBALPAGE
PUSH 0
REF
PUSHLOCALPAGE
PUSH 0
REF
CALLFUNC &add
ASSIGN
POP
PUSHLOCALPAGE
PUSH 0
INC
JUMP loop
done:
PUSHGLOBALPAGE
PUSH 0
REF
RETURN
.end
.main main
