; Branches and loops: a counted loop, a loop left early, and a switch table
; with its default.
.version 11
.switch 2 sw_other 1:sw_one 2:sw_two

.function NULL
.end

; Outputs the name of n through the switch table.
.function name
.arg n Int
SH_LOCALREF 0
SWITCH 0
sw_other:
S_PUSH "many"
JUMP sw_done
sw_one:
S_PUSH "one"
JUMP sw_done
sw_two:
S_PUSH "two"
sw_done:
CALLSYS 6
S_POP
RETURN
.end

.function main Int
.local i Int
.local sum Int
; sum of 1..10
SH_LOCALASSIGN 0 1
sum_next:
SH_IF_LOC_GT_IMM 0 10 sum_done
PUSHLOCALPAGE
PUSH 1
SH_LOCALREF 0
PLUSA
POP
SH_LOCALINC 0
JUMP sum_next
sum_done:
SH_LOCALREF 1
I_STRING
CALLSYS 6        ; expect: 55
S_POP
; the first i from 1 whose square passes 50
SH_LOCALASSIGN 0 1
square_next:
SH_LOCALREF 0
SH_LOCALREF 0
MUL
PUSH 50
GT
IFNZ square_found
SH_LOCALINC 0
JUMP square_next
square_found:
SH_LOCALREF 0
I_STRING
CALLSYS 6        ; expect: 8
S_POP
PUSH 1
CALLFUNC &name   ; expect: one
PUSH 2
CALLFUNC &name   ; expect: two
PUSH 7
CALLFUNC &name   ; expect: many
PUSH 0
RETURN
.end
.main main
