#!/usr/bin/env python3
"""Writes the seed corpus of fuzz/font_engine: a TrueType font of two glyphs ('A' a triangle,
glyph 0 empty) with one kerning pair, and a one-glyph BDF bitmap font. Both are made here from
nothing, so the corpus holds no third-party font.
    scripts/make_font_seeds.py [folder, default fuzz/corpus/font_engine]"""
import os
import struct
import sys


def checksum(data):
    data += b"\0" * (-len(data) % 4)
    return sum(struct.unpack(">%dI" % (len(data) // 4), data)) & 0xFFFFFFFF


def truetype():
    glyph = struct.pack(">hhhhh", 1, 0, 0, 600, 700) + struct.pack(">H", 2) + struct.pack(">H", 0)
    glyph += bytes([1, 1, 1]) + struct.pack(">hhh", 0, 300, 300) + struct.pack(">hhh", 0, 700, -700)
    glyph += b"\0" * (len(glyph) % 2)
    tables = {
        b"head": struct.pack(">IIIIHHqqhhhhHHhhh", 0x00010000, 0x00010000, 0, 0x5F0F3CF5, 0, 1000, 0, 0,
                             0, 0, 600, 700, 0, 8, 2, 0, 0),
        b"hhea": struct.pack(">Ihhh" "Hhhh" "hhh" "hhhh" "hH", 0x00010000, 800, -200, 0, 600, 0, 0, 600, 1, 0, 0,
                             0, 0, 0, 0, 0, 2),
        b"maxp": struct.pack(">IHHHHHHHHHHHHHH", 0x00010000, 2, 3, 1, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0),
        b"hmtx": struct.pack(">HhHh", 500, 0, 600, 0),
        b"glyf": glyph,
        b"loca": struct.pack(">HHH", 0, 0, len(glyph) // 2),
        b"cmap": struct.pack(">HHHHI", 0, 1, 3, 1, 12) + struct.pack(
            ">HHHHHHH" "HH" "H" "HH" "HH" "HH", 4, 32, 0, 4, 4, 1, 0, 0x41, 0xFFFF, 0, 0x41, 0xFFFF,
            (1 - 0x41) & 0xFFFF, 1, 0, 0),
        b"kern": struct.pack(">HH" "HHH" "HHHH" "HHh", 0, 1, 0, 20, 1, 1, 6, 0, 0, 1, 1, -50),
        b"post": struct.pack(">IIhhIIIII", 0x00030000, 0, -100, 50, 0, 0, 0, 0, 0),
    }
    tags = sorted(tables)
    out = struct.pack(">IHHHH", 0x00010000, len(tags), 128, 3, len(tags) * 16 - 128)
    offset = 12 + 16 * len(tags)
    body = b""
    for tag in tags:
        data = tables[tag]
        out += struct.pack(">4sIII", tag, checksum(data), offset + len(body), len(data))
        body += data + b"\0" * (-len(data) % 4)
    return out + body


BDF = """STARTFONT 2.1
FONT -seed-fixed-medium-r-normal--8-80-75-75-c-80-iso10646-1
SIZE 8 75 75
FONTBOUNDINGBOX 8 8 0 0
STARTPROPERTIES 2
FONT_ASCENT 8
FONT_DESCENT 0
ENDPROPERTIES
CHARS 1
STARTCHAR A
ENCODING 65
SWIDTH 500 0
DWIDTH 8 0
BBX 8 8 0 0
BITMAP
18
24
42
42
7E
42
42
00
ENDCHAR
ENDFONT
"""

folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "fuzz", "corpus",
                                                             "font_engine")
os.makedirs(folder, exist_ok=True)
with open(os.path.join(folder, "tiny.ttf"), "wb") as f:
    f.write(truetype())
with open(os.path.join(folder, "tiny.bdf"), "w") as f:
    f.write(BDF)
with open(os.path.join(folder, "not_a_font"), "wb") as f:
    f.write(b"\0\1\0\0 not quite a font")
