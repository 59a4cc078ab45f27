; A failing assertion reports where it failed and ends the game with code 1;
; a passing one lets the game go on.
.version 11
.function main Int
PUSH 1
S_PUSH "x == 1"
S_PUSH "main.jaf"
PUSH 3
ASSERT
S_PUSH "passed"
CALLSYS 6        ; expect: passed
S_POP
PUSH 0
S_PUSH "x > 0"
S_PUSH "main.jaf"
PUSH 12
ASSERT           ; expect: Assertion failed at main.jaf:12: x > 0\n
                 ; expect-exit: 1
S_PUSH "not reached"
CALLSYS 6
S_POP
PUSH 0
RETURN
.end
.main main
