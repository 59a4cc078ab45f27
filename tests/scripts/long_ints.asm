; Long integers saturate at both ends of their range instead of wrapping.
.version 11
.function main Int
.local n LongInt
PUSHLOCALPAGE
PUSH 0
PUSH 1000
LI_ASSIGN
POP
PUSHLOCALPAGE
PUSH 0
PUSH 30
LI_MULA
POP
PUSHLOCALPAGE
PUSH 0
LI_INC
SH_LOCALREF 0
I_STRING
CALLSYS 6        ; expect: 30001
S_POP
PUSH 65536
PUSH 65536
LI_MUL
I_STRING
CALLSYS 6        ; expect: 2147483647
S_POP
PUSH 3
PUSH 5
LI_SUB
I_STRING
CALLSYS 6        ; expect: 0
S_POP
PUSH 17
PUSH 5
LI_DIV
I_STRING
CALLSYS 6        ; expect: 3
S_POP
PUSH 0
RETURN
.end
.main main
