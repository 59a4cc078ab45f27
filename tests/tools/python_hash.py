"""Prints Python's hash() of each line's bytes (given in hex), one per line.

Run with PYTHONHASHSEED=0 under Python 3.11 or later: hash() of bytes is then
SipHash-1-3 with the zero key, as a signed 64-bit value (-1 is given as -2).
"""
import sys

with open(sys.argv[1]) as f:
    for line in f:
        print(hash(bytes.fromhex(line.strip())))
