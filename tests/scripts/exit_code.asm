; The exit call ends the game at once, from inside a nested call, with its code.
.version 11
.function NULL
.end

.function leave
S_PUSH "leaving"
CALLSYS 6        ; expect: leaving
S_POP
PUSH 3
CALLSYS 0        ; expect-exit: 3
S_PUSH "not reached"
CALLSYS 6
S_POP
RETURN
.end

.function main Int
CALLFUNC &leave
S_PUSH "not reached either"
CALLSYS 6
S_POP
PUSH 0
RETURN
.end
.main main
