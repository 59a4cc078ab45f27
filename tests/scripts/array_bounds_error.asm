; Reading past the end of an array stops the game with an error; what came
; before it still happened. The array is heap slot 2, after the global and
; local pages.
.version 11
.function main Int
.local a ArrayInt
PUSHLOCALPAGE
PUSH 0
PUSH 2
PUSH 1
A_ALLOC
S_PUSH "allocated"
CALLSYS 6        ; expect: allocated
S_POP
PUSHLOCALPAGE
PUSH 0
REF
PUSH 2
REF              ; expect-error: out of bounds page access: heap=2, var=2
PUSH 0
RETURN
.end
.main main
