; Delegates: methods of two objects added to one delegate and called in
; order, the count of entries, and removal of an entry.
.version 14
.delegate Step Int by:Int
.global d Delegate:0
.struct Acc
.member total Int

.function NULL
.end

; this.total += by; outputs and answers the new total
.function Acc@step Int
.arg by Int
PUSHSTRUCTPAGE
PUSH 0
SH_LOCALREF 0
PLUSA
DUP
I_STRING
CALLSYS 6
S_POP
RETURN
.end

.function main Int
.local a Struct:0
.local b Struct:0
PUSHLOCALPAGE
PUSH 0
NEW 0 -1
ASSIGN
POP
PUSHLOCALPAGE
PUSH 1
NEW 0 -1
ASSIGN
POP
; b starts at 100
SH_LOCALREF 1
PUSH 0
PUSH 100
ASSIGN
POP
PUSHGLOBALPAGE
PUSH 0
DG_NEW
ASSIGN
POP
PUSHGLOBALPAGE
PUSH 0
REF
SH_LOCALREF 0
PUSH &Acc@step
DG_ADD
PUSHGLOBALPAGE
PUSH 0
REF
SH_LOCALREF 1
PUSH &Acc@step
DG_ADD
PUSHGLOBALPAGE
PUSH 0
REF
DG_NUMOF
I_STRING
CALLSYS 6        ; expect: 2
S_POP
; d(5): each entry in the order added; the call answers the last result
PUSHGLOBALPAGE
PUSH 0
REF
PUSH 5
DG_CALLBEGIN 0
call_next:
DG_CALL 0 call_done
JUMP call_next
call_done:
; expect: 5
; expect: 105
I_STRING
CALLSYS 6        ; expect: 105
S_POP
; without a's entry only b's runs
PUSHGLOBALPAGE
PUSH 0
REF
SH_LOCALREF 0
PUSH &Acc@step
DG_ERASE
PUSHGLOBALPAGE
PUSH 0
REF
PUSH 1
DG_CALLBEGIN 0
again_next:
DG_CALL 0 again_done
JUMP again_next
again_done:
POP              ; expect: 106
PUSHGLOBALPAGE
PUSH 0
REF
DG_NUMOF
I_STRING
CALLSYS 6        ; expect: 1
S_POP
PUSH 0
RETURN
.end
.main main
