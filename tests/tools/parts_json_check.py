#!/usr/bin/env python3
"""Checks number texts of the parts JSON writer: each line is the double's 16
hex digits (big-endian) and the written text. The text must read back to the
same double, and it must carry as few significant digits as Python's repr,
which gives the shortest text that reads back. Prints the offending lines."""
import struct
import sys


def digits(text):
    mantissa = text.lower().split('e')[0].lstrip('-').replace('.', '')
    return len(mantissa.lstrip('0').rstrip('0')) or 1


bad = 0
for line in open(sys.argv[1]):
    hexbits, text = line.split()
    value = struct.unpack('>d', bytes.fromhex(hexbits))[0]
    if 'e' in text.lower() or float(text) != value:
        print('does not read back:', hexbits, text)
        bad += 1
    elif value != int(value) and digits(text) != digits(repr(value)):
        print('not the shortest:', text, repr(value))
        bad += 1
    elif value == int(value) and text != str(int(value)):
        print('a whole number not in plain digits:', text)
        bad += 1
print('bad', bad)
