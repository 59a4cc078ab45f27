; The bundled sample game: prints what the engine's script machine can do so
; far (strings, integers, floats, formatting, calls, arrays, a struct with a
; constructor and a method, the Math library and a native library call).
.version 11
.library CalcTable
.hll Add Bool dst:Int left:Int right:Int
.library Math
.hll Sqrt Float x:Float
.hll Min Int a:Int b:Int
.hll Max Int a:Int b:Int

; the numbers the array part pushes, sorts and sums
.global numbers ArrayInt

; a point in the plane; its constructor places it at (3, 4)
.struct Point
.member x Float
.member y Float
.constructor Point@0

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

; Point's constructor
.function Point@0
PUSHSTRUCTPAGE
PUSH 0
F_PUSH 3.0
ASSIGN
POP
PUSHSTRUCTPAGE
PUSH 1
F_PUSH 4.0
ASSIGN
POP
RETURN
.end

; Point's method: its distance from the origin, through Math.Sqrt
.function Point@length Float
PUSHSTRUCTPAGE
PUSH 0
REF
DUP
F_MUL
PUSHSTRUCTPAGE
PUSH 1
REF
DUP
F_MUL
F_ADD
CALLHLL 1 0 -1        ; Math.Sqrt
RETURN
.end

; Prints the global array as [a, b, c].
.function print_numbers
.local i Int
S_PUSH "["
CALLFUNC &print
PUSHLOCALPAGE
PUSH 0
PUSH 0
ASSIGN
POP
print_next:
PUSHLOCALPAGE
PUSH 0
REF
PUSHGLOBALPAGE
PUSH 0
PUSH 1
A_NUMOF
LT
IFZ print_done
PUSHLOCALPAGE
PUSH 0
REF
IFZ print_first
S_PUSH ", "
CALLFUNC &print
print_first:
S_PUSH "%d"
PUSHGLOBALPAGE
PUSH 0
REF
PUSHLOCALPAGE
PUSH 0
REF
REF
S_MOD 10
CALLFUNC &print
PUSHLOCALPAGE
PUSH 0
INC
JUMP print_next
print_done:
S_PUSH "]\n"
CALLFUNC &print
RETURN
.end

.function main Int
.local i Int
.local total Int
.local p Struct:0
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

; an array: push five numbers, sort them and add them up
PUSHGLOBALPAGE
PUSH 0
PUSH 8
A_PUSHBACK
PUSHGLOBALPAGE
PUSH 0
PUSH 13
A_PUSHBACK
PUSHGLOBALPAGE
PUSH 0
PUSH 2
A_PUSHBACK
PUSHGLOBALPAGE
PUSH 0
PUSH 21
A_PUSHBACK
PUSHGLOBALPAGE
PUSH 0
PUSH 5
A_PUSHBACK
S_PUSH "array as pushed: "
CALLFUNC &print
CALLFUNC &print_numbers
PUSHGLOBALPAGE
PUSH 0
PUSH 0
A_SORT
S_PUSH "array sorted: "
CALLFUNC &print
CALLFUNC &print_numbers
PUSHLOCALPAGE
PUSH 0
PUSH 0
ASSIGN
POP
PUSHLOCALPAGE
PUSH 1
PUSH 0
ASSIGN
POP
sum_next:
PUSHLOCALPAGE
PUSH 0
REF
PUSHGLOBALPAGE
PUSH 0
PUSH 1
A_NUMOF
LT
IFZ sum_done
PUSHLOCALPAGE
PUSH 1
PUSHLOCALPAGE
PUSH 1
REF
PUSHGLOBALPAGE
PUSH 0
REF
PUSHLOCALPAGE
PUSH 0
REF
REF
ADD
ASSIGN
POP
PUSHLOCALPAGE
PUSH 0
INC
JUMP sum_next
sum_done:
S_PUSH "array sum = %d\n"
PUSHLOCALPAGE
PUSH 1
REF
S_MOD 10
CALLFUNC &print

; a struct: made by its constructor, measured by its method
PUSHLOCALPAGE
PUSH 2
NEW 0 -1
ASSIGN
POP
S_PUSH "Point made by its constructor: ("
PUSHLOCALPAGE
PUSH 2
REF
PUSH 0
REF
PUSH 1
FTOS
S_ADD
S_PUSH ", "
S_ADD
PUSHLOCALPAGE
PUSH 2
REF
PUSH 1
REF
PUSH 1
FTOS
S_ADD
S_PUSH ")\n"
S_ADD
CALLFUNC &print
S_PUSH "Point.length() = "
PUSHLOCALPAGE
PUSH 2
REF
PUSH &Point@length
CALLMETHOD 0
PUSH 4
FTOS
S_ADD
S_PUSH "\n"
S_ADD
CALLFUNC &print
; move the point to (5, 12) and ask again
PUSHLOCALPAGE
PUSH 2
REF
PUSH 0
F_PUSH 5.0
ASSIGN
POP
PUSHLOCALPAGE
PUSH 2
REF
PUSH 1
F_PUSH 12.0
ASSIGN
POP
S_PUSH "Point (5, 12) length() = "
PUSHLOCALPAGE
PUSH 2
REF
PUSH &Point@length
CALLMETHOD 0
PUSH 4
FTOS
S_ADD
S_PUSH "\n"
S_ADD
CALLFUNC &print

; the Math library
S_PUSH "Math.Sqrt(2.0) = "
F_PUSH 2.0
CALLHLL 1 0 -1
PUSH 4
FTOS
S_ADD
S_PUSH "\n"
S_ADD
CALLFUNC &print
S_PUSH "Math.Min(7, -3) = %d, Math.Max(7, -3) = %d\n"
PUSH 7
PUSH -3
CALLHLL 1 1 -1
S_MOD 10
PUSH 7
PUSH -3
CALLHLL 1 2 -1
S_MOD 10
CALLFUNC &print

S_PUSH "Goodbye.\n"
CALLFUNC &print
PUSH 0
RETURN
.end
.main main
