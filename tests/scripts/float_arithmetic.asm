; Floats: arithmetic, conversion both ways (truncating and saturating), and
; the text of a float with the default and a given number of decimals.
.version 11
.function main Int
F_PUSH 1.5
F_PUSH 2.25
F_MUL
X_TO_STR 11
CALLSYS 6        ; expect: 3.375000
S_POP
PUSH 7
ITOF
F_PUSH 2.0
F_DIV
PUSH 2
FTOS
CALLSYS 6        ; expect: 3.50
S_POP
F_PUSH -3.9
FTOI
I_STRING
CALLSYS 6        ; expect: -3
S_POP
F_PUSH 10000000000.0
FTOI
I_STRING
CALLSYS 6        ; expect: 2147483647
S_POP
; (0.5 < 0.25) * 10 + (0.5 > 0.25)
F_PUSH 0.5
F_PUSH 0.25
F_LT
PUSH 10
MUL
F_PUSH 0.5
F_PUSH 0.25
F_GT
ADD
I_STRING
CALLSYS 6        ; expect: 1
S_POP
PUSH 0
RETURN
.end
.main main
