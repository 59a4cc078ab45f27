; Integer arithmetic: wrap-around, truncating division, the sign of a
; remainder, division by zero, shifts, bit operations and comparisons.
.version 11
.function main Int
.local x Int
PUSH 7
PUSH 3
MUL
PUSH 4
SUB
I_STRING
CALLSYS 6        ; expect: 17
S_POP
PUSH -7
PUSH 2
DIV
I_STRING
CALLSYS 6        ; expect: -3
S_POP
PUSH -7
PUSH 3
MOD
I_STRING
CALLSYS 6        ; expect: -1
S_POP
PUSH 2147483647
PUSH 1
ADD
I_STRING
CALLSYS 6        ; expect: -2147483648
S_POP
; Division by zero answers 0 instead of stopping the game.
PUSH 7
PUSH 0
DIV
I_STRING
CALLSYS 6        ; expect: 0
S_POP
PUSH -8
PUSH 1
RSHIFT
I_STRING
CALLSYS 6        ; expect: -4
S_POP
; (1 << 4 | 5) ^ 3
PUSH 1
PUSH 4
LSHIFT
PUSH 5
OR
PUSH 3
XOR
I_STRING
CALLSYS 6        ; expect: 22
S_POP
; (3 < 5) * 100 + (3 >= 5) * 10 + (4 == 4)
PUSH 3
PUSH 5
LT
PUSH 100
MUL
PUSH 3
PUSH 5
GTE
PUSH 10
MUL
ADD
PUSH 4
PUSH 4
EQUALE
ADD
I_STRING
CALLSYS 6        ; expect: 101
S_POP
; x = 10; x += 5; x *= 3; x %= 7; x++
PUSHLOCALPAGE
PUSH 0
PUSH 10
ASSIGN
POP
PUSHLOCALPAGE
PUSH 0
PUSH 5
PLUSA
POP
PUSHLOCALPAGE
PUSH 0
PUSH 3
MULA
POP
PUSHLOCALPAGE
PUSH 0
PUSH 7
MODA
POP
PUSHLOCALPAGE
PUSH 0
INC
SH_LOCALREF 0
I_STRING
CALLSYS 6        ; expect: 4
S_POP
PUSH 0
RETURN
.end
.main main
