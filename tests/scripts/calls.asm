; Calls: arguments in order, recursion, a result used by the caller, and an
; exit code handed back through the exit call.
.version 11
.function NULL
.end

.function fib Int
.arg n Int
SH_IF_LOC_GE_IMM 0 2 fib_recurse
SH_LOCALREF 0
RETURN
fib_recurse:
SH_LOCALREF 0
PUSH 1
SUB
CALLFUNC &fib
SH_LOCALREF 0
PUSH 2
SUB
CALLFUNC &fib
ADD
RETURN
.end

; a * 100 + b * 10 + c: shows the arguments arrive in order
.function digits Int
.arg a Int
.arg b Int
.arg c Int
SH_LOCALREF 0
PUSH 100
MUL
SH_LOCALREF 1
PUSH 10
MUL
ADD
SH_LOCALREF 2
ADD
RETURN
.end

; Each call has its own locals: the caller's survive a call of itself.
.function countdown
.arg n Int
SH_LOCALREF 0
IFZ countdown_done
SH_LOCALREF 0
PUSH 1
SUB
CALLFUNC &countdown
SH_LOCALREF 0
I_STRING
CALLSYS 6
S_POP
countdown_done:
RETURN
.end

.function main Int
PUSH 15
CALLFUNC &fib
I_STRING
CALLSYS 6        ; expect: 610
S_POP
PUSH 1
PUSH 2
PUSH 3
CALLFUNC &digits
I_STRING
CALLSYS 6        ; expect: 123
S_POP
PUSH 3
CALLFUNC &countdown
; expect: 1
; expect: 2
; expect: 3
PUSH 0
RETURN
.end
.main main
