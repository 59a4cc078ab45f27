; Structs: a constructor run by NEW, members written and read, a method that
; reads its object's member, and the destructor when the last reference goes.
.version 11
.struct Counter
.member count Int
.member name String
.constructor Counter@0
.destructor Counter@1

.function NULL
.end

.function Counter@0
SH_MEM_ASSIGN_IMM 0 100
S_PUSH "made"
CALLSYS 6
S_POP
RETURN
.end

.function Counter@1
S_PUSH "gone"
CALLSYS 6
S_POP
RETURN
.end

; this.count += by; answers the new count
.function Counter@add Int
.arg by Int
PUSHSTRUCTPAGE
PUSH 0
SH_LOCALREF 0
PLUSA
RETURN
.end

.function main Int
.local c Struct:0
PUSHLOCALPAGE
PUSH 0
NEW 0 -1         ; expect: made
ASSIGN
POP
SH_LOCALREF 0
PUSH &Counter@add
PUSH 5
CALLMETHOD 1
I_STRING
CALLSYS 6        ; expect: 105
S_POP
; c.name = "tally", read back through the member
SH_LOCALREF 0
PUSH 1
REF
S_PUSH "tally"
S_ASSIGN
S_POP
SH_LOCALREF 0
PUSH 1
S_REF
CALLSYS 6        ; expect: tally
S_POP
SH_LOCALREF 0
PUSH 0
REF
I_STRING
CALLSYS 6        ; expect: 105
S_POP
SH_LOCALDELETE 0 ; expect: gone
S_PUSH "after"
CALLSYS 6        ; expect: after
S_POP
PUSH 0
RETURN
.end
.main main
