; Strings: joining, length, comparison, search, parts, conversion to and from
; numbers, appending to a variable and formatting.
.version 11
.function main Int
.local s String
S_PUSH "Hello, "
S_PUSH "world"
S_ADD
CALLSYS 6        ; expect: Hello, world
S_LENGTH2
I_STRING
CALLSYS 6        ; expect: 12
S_POP
; ("abc" < "abd") * 10 + ("abc" == "abc")
S_PUSH "abc"
S_PUSH "abd"
S_LT
PUSH 10
MUL
S_PUSH "abc"
S_PUSH "abc"
S_EQUALE
ADD
I_STRING
CALLSYS 6        ; expect: 11
S_POP
S_PUSH "needle in a haystack"
S_PUSH "hay"
S_FIND
I_STRING
CALLSYS 6        ; expect: 12
S_POP
S_PUSH "needle"
S_PUSH "pin"
S_FIND
I_STRING
CALLSYS 6        ; expect: -1
S_POP
S_PUSH "abcdef"
PUSH 2
PUSH 3
S_GETPART
CALLSYS 6        ; expect: cde
S_POP
S_PUSH "-42"
STOI
PUSH 2
MUL
I_STRING
CALLSYS 6        ; expect: -84
S_POP
; s = "ab"; s += "cd"
PUSHLOCALPAGE
PUSH 0
REF
S_PUSH "ab"
S_ASSIGN
S_POP
PUSHLOCALPAGE
PUSH 0
REF
S_PUSH "cd"
S_PLUSA
S_POP
PUSHLOCALPAGE
PUSH 0
S_REF
CALLSYS 6        ; expect: abcd
S_POP
S_PUSH "%05d|"
PUSH 42
S_MOD 10
CALLSYS 6        ; expect: 00042|
S_POP
PUSH 0
RETURN
.end
.main main
