; Integer arrays: allocation, element assignment, push and pop, sorting by a
; script comparator, search, erase, insert, reverse, fill and free.
.version 11
.global a ArrayInt

; Function 0 is the null function that stands for "no comparator".
.function NULL
.end

; Descending order.
.function descending Int
.arg x Int
.arg y Int
SH_LOCALREF 1
SH_LOCALREF 0
SUB
RETURN
.end

; Outputs the elements of a joined by commas.
.function show
.local i Int
.local s String
show_next:
SH_LOCALREF 0
PUSHGLOBALPAGE
PUSH 0
PUSH 1
A_NUMOF
GTE
IFNZ show_done
SH_LOCALREF 0
IFZ show_first
PUSHLOCALPAGE
PUSH 1
REF
S_PUSH ","
S_PLUSA
S_POP
show_first:
PUSHLOCALPAGE
PUSH 1
REF
PUSHGLOBALPAGE
PUSH 0
REF
SH_LOCALREF 0
REF
I_STRING
S_PLUSA
S_POP
SH_LOCALINC 0
JUMP show_next
show_done:
PUSHLOCALPAGE
PUSH 1
S_REF
CALLSYS 6
S_POP
RETURN
.end

.function main Int
; a = [4, 9, 1], then 6 pushed at the back
PUSHGLOBALPAGE
PUSH 0
PUSH 3
PUSH 1
A_ALLOC
PUSHGLOBALPAGE
PUSH 0
REF
PUSH 0
PUSH 4
ASSIGN
POP
PUSHGLOBALPAGE
PUSH 0
REF
PUSH 1
PUSH 9
ASSIGN
POP
PUSHGLOBALPAGE
PUSH 0
REF
PUSH 2
PUSH 1
ASSIGN
POP
PUSHGLOBALPAGE
PUSH 0
PUSH 6
A_PUSHBACK
CALLFUNC &show   ; expect: 4,9,1,6
PUSHGLOBALPAGE
PUSH 0
PUSH &descending
A_SORT
CALLFUNC &show   ; expect: 9,6,4,1
; The index of 4 among the first four elements.
PUSHGLOBALPAGE
PUSH 0
PUSH 0
PUSH 4
PUSH 4
PUSH 0
A_FIND
I_STRING
CALLSYS 6        ; expect: 2
S_POP
; Erase the first, insert 7 at 1, reverse, drop the last.
PUSHGLOBALPAGE
PUSH 0
PUSH 0
A_ERASE
POP
PUSHGLOBALPAGE
PUSH 0
PUSH 1
PUSH 7
A_INSERT
PUSHGLOBALPAGE
PUSH 0
A_REVERSE
PUSHGLOBALPAGE
PUSH 0
A_POPBACK
CALLFUNC &show   ; expect: 1,4,7
; Two zeros from index 1.
PUSHGLOBALPAGE
PUSH 0
PUSH 1
PUSH 2
PUSH 0
A_FILL
POP
CALLFUNC &show   ; expect: 1,0,0
PUSHGLOBALPAGE
PUSH 0
A_FREE
PUSHGLOBALPAGE
PUSH 0
PUSH 1
A_NUMOF
I_STRING
CALLSYS 6        ; expect: 0
S_POP
PUSH 0
RETURN
.end
.main main
