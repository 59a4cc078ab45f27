; Globals: initial values of each kind, kept across calls and changed by them.
.version 11
.global count Int 5
.global label String "start"
.global ratio Float 0.5

.function NULL
.end

.function bump
PUSHGLOBALPAGE
PUSH 0
INC
PUSHGLOBALPAGE
PUSH 1
REF
S_PUSH "!"
S_PLUSA
S_POP
RETURN
.end

.function main Int
PUSHGLOBALPAGE
PUSH 0
REF
I_STRING
CALLSYS 6        ; expect: 5
S_POP
PUSHGLOBALPAGE
PUSH 1
S_REF
CALLSYS 6        ; expect: start
S_POP
PUSHGLOBALPAGE
PUSH 2
REF
PUSH 1
FTOS
CALLSYS 6        ; expect: 0.5
S_POP
CALLFUNC &bump
CALLFUNC &bump
PUSHGLOBALPAGE
PUSH 0
REF
I_STRING
CALLSYS 6        ; expect: 7
S_POP
PUSHGLOBALPAGE
PUSH 1
S_REF
CALLSYS 6        ; expect: start!!
S_POP
PUSH 0
RETURN
.end
.main main
