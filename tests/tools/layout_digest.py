"""Prints the text-layout digest of the layout JSON document in argv[1].

FNV-1a (64 bits) over: canvas width, height and block count as 4-byte
little-endian words; per block its id, one 0xFF byte, role, writing mode and
text, the cluster count, then per cluster s, e and ten times x, y, w and h
rounded half away from zero, each a 4-byte little-endian word. 0 becomes 1.
"""
import json
import math
import struct
import sys

doc = json.load(open(sys.argv[1], encoding="utf-8"))
h = 0xcbf29ce484222325


def feed(b):
    global h
    for c in b:
        h = ((h ^ c) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF


def u32(v):
    feed(struct.pack("<I", v & 0xFFFFFFFF))


def tenths(v):
    t = v * 10.0
    return int(math.floor(abs(t) + 0.5)) * (1 if t >= 0 else -1)


u32(doc["canvas_width"])
u32(doc["canvas_height"])
u32(len(doc["blocks"]))
for b in doc["blocks"]:
    feed(b["block_id"].encode() + b"\xff" + b["role"].encode() + b["writing_mode"].encode() + b["utf8_text"].encode())
    u32(len(b["clusters"]))
    for c in b["clusters"]:
        u32(c["s"])
        u32(c["e"])
        for k in "xywh":
            u32(tenths(c[k]))
print(h or 1)
