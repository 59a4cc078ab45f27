; The bundled sample game: prints what the engine's script machine can do so
; far (strings, integers, floats, formatting, calls, a native library call).
.version 11
.library CalcTable
.hll Add Bool dst:Int left:Int right:Int

; x * x
.function square Int
.arg x Int
PUSHLOCALPAGE
PUSH 0
REF
DUP
MUL
RETURN
.end

; n! by recursion
.function factorial Int
.arg n Int
PUSHLOCALPAGE
PUSH 0
REF
PUSH 2
LT
IFZ recurse
PUSH 1
RETURN
recurse:
PUSHLOCALPAGE
PUSH 0
REF
PUSHLOCALPAGE
PUSH 0
REF
PUSH 1
SUB
CALLFUNC &factorial
MUL
RETURN
.end

; Prints the string on top of the stack and drops it.
.function print
.arg text String
PUSHLOCALPAGE
PUSH 0
S_REF
CALLSYS 6
S_POP
RETURN
.end

.function main Int
.local i Int
.local total Int
S_PUSH "Hello from the Vexlon sample game."
S_PUSH "\n"
S_ADD
CALLFUNC &print

; integers: the sum of the squares of 1 to 10, one call per square
PUSHLOCALPAGE
PUSH 0
PUSH 1
ASSIGN
POP
PUSHLOCALPAGE
PUSH 1
PUSH 0
ASSIGN
POP
loop:
PUSHLOCALPAGE
PUSH 1
PUSHLOCALPAGE
PUSH 1
REF
PUSHLOCALPAGE
PUSH 0
REF
CALLFUNC &square
ADD
ASSIGN
POP
PUSHLOCALPAGE
PUSH 0
INC
PUSHLOCALPAGE
PUSH 0
REF
PUSH 11
LT
IFNZ loop
S_PUSH "sum of squares 1..10 = %d\n"
PUSHLOCALPAGE
PUSH 1
REF
S_MOD 10
CALLFUNC &print

; recursion
S_PUSH "10! = "
PUSH 10
CALLFUNC &factorial
I_STRING
S_ADD
S_PUSH "\n"
S_ADD
CALLFUNC &print

; floats: the area of a circle of radius 2.5
S_PUSH "circle area (r = 2.5) = "
F_PUSH 3.14159
F_PUSH 2.5
F_PUSH 2.5
F_MUL
F_MUL
PUSH 4
FTOS
S_ADD
S_PUSH "\n"
S_ADD
CALLFUNC &print

; integer division and remainder, formatted with padding
S_PUSH "1000 / 7 = %5d, remainder %d\n"
PUSH 1000
PUSH 7
DIV
S_MOD 10
PUSH 1000
PUSH 7
MOD
S_MOD 10
CALLFUNC &print

; a native library call: CalcTable's register arithmetic
S_PUSH "CalcTable.Add(0, 1, 2) answered %d\n"
PUSH 0
PUSH 1
PUSH 2
CALLHLL 0 0 -1        ; library 0 (CalcTable), function 0 (Add)
S_MOD 10
CALLFUNC &print

S_PUSH "Goodbye.\n"
CALLFUNC &print
PUSH 0
RETURN
.end
.main main
