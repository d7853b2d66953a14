#!/usr/bin/env python3
"""Writes binary picture headers into the corpus folder given as the only
argument, one file per header named by its content's hash: PNG with and
without pHYs (before and after image data), JPEG with JFIF densities in
every unit and EXIF resolutions in both byte orders, so that the fuzzer
starts from the resolution fields the reader looks into."""
import hashlib
import os
import struct
import sys
import zlib


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def png(width, height, extra=b""):
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + extra +
            chunk(b"IDAT", zlib.compress(b"\x00" * 4)) + chunk(b"IEND", b""))


def phys(x, y, unit=1):
    return chunk(b"pHYs", struct.pack(">IIB", x, y, unit))


def segment(marker, payload):
    return b"\xff" + bytes([marker]) + struct.pack(">H", len(payload) + 2) + payload


def jfif(units, x, y):
    return segment(0xE0, b"JFIF\x00\x01\x02" + struct.pack(">BHHBB", units, x, y, 0, 0))


def exif(order, x, y, unit):
    e = "<" if order == b"II" else ">"
    entries = [(0x011A, 5, 1, 8 + 2 + 12 * 3 + 4), (0x011B, 5, 1, 8 + 2 + 12 * 3 + 4 + 8)]
    tiff = order + struct.pack(e + "HI", 42, 8) + struct.pack(e + "H", 3)
    for tag, kind, count, value in entries:
        tiff += struct.pack(e + "HHII", tag, kind, count, value)
    tiff += struct.pack(e + "HHIHH", 0x0128, 3, 1, unit, 0) + struct.pack(e + "I", 0)
    tiff += struct.pack(e + "IIII", x[0], x[1], y[0], y[1])
    return segment(0xE1, b"Exif\x00\x00" + tiff)


def jpeg(*segments):
    frame = segment(0xC0, struct.pack(">BHHB", 8, 900, 1200, 1) + b"\x01\x11\x00")
    scan = segment(0xDA, b"\x01\x01\x00\x00\x3f\x00") + b"\x12\x34\xff\xd9"
    return b"\xff\xd8" + b"".join(segments) + frame + scan


def main():
    out = sys.argv[1]
    seeds = [
        png(1200, 900, phys(11811, 11811)),
        png(10, 10, phys(3780, 7560, 0)),
        png(10, 10, chunk(b"tEXt", b"Comment\x00seed") + phys(2835, 2835)),
        jpeg(jfif(1, 300, 300)),
        jpeg(jfif(2, 118, 118)),
        jpeg(jfif(0, 1, 1), exif(b"II", (300, 1), (300, 1), 2)),
        jpeg(exif(b"MM", (720000, 10000), (720000, 10000), 3)),
        jpeg(exif(b"II", (72, 0), (72, 1), 2)),
    ]
    for data in seeds:
        name = "seed-" + hashlib.sha1(data).hexdigest()[:16]
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
