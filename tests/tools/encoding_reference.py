#!/usr/bin/env python3
"""Prints what Python's standard codecs say about every double-byte pair and
every BMP character of the game text encodings, for the encoding tests.

Lines:
  D <codec> <lead> <256 fields>   decode of the pair (lead, second byte 00..FF):
                                  the code point in hex, or - when the codec
                                  does not decode the pair to one character
  S <codec> <128 fields>          decode of the single bytes 80..FF
  E <codec> <cp> <bytes>          the codec's encoding of a BMP character (only
                                  characters it can encode are listed)
"""
import sys

CODECS = ("cp932", "gbk", "cp949", "cp1251")


def one_char(data, codec):
    try:
        text = data.decode(codec)
    except UnicodeDecodeError:
        return "-"
    return "%x" % ord(text) if len(text) == 1 else "-"


def main():
    out = []
    for codec in CODECS:
        if codec == "cp1251":
            out.append("S %s %s" % (codec, " ".join(one_char(bytes([b]), codec) for b in range(0x80, 0x100))))
        else:
            for lead in range(0x80, 0x100):
                fields = " ".join(one_char(bytes([lead, t]), codec) for t in range(0x100))
                out.append("D %s %x %s" % (codec, lead, fields))
        for cp in range(0x80, 0x10000):
            if 0xD800 <= cp < 0xE000:
                continue
            try:
                data = chr(cp).encode(codec)
            except UnicodeEncodeError:
                continue
            out.append("E %s %x %s" % (codec, cp, data.hex()))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
