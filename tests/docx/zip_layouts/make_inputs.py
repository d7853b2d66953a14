#!/usr/bin/env python3
"""Writes the input archives of the ZIP layout test: one archive for each
way the entries of a package can be laid out by the programs that write
packages. The archives are kept in the repository (the layout of Python's
own writer may change between versions); this script says how they were
made and makes them again.

Usage: make_inputs.py FOLDER
"""
import io
import os
import struct
import sys
import zipfile

TIME = (2024, 3, 5, 14, 30, 10)
XML = (b'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n'
       b'<w:settings xmlns:w="urn:example:w">' + b'<w:zoom w:percent="100"/>' * 40 + b'</w:settings>')
PICTURE = bytes((i * 7919 + (i >> 5) * 31) & 0xFF for i in range(3000))


def info(name, method=zipfile.ZIP_DEFLATED, **fields):
    entry = zipfile.ZipInfo(name, TIME)
    entry.compress_type = method
    entry.external_attr = 0o644 << 16
    for key, value in fields.items():
        setattr(entry, key, value)
    return entry


def common(z, method=zipfile.ZIP_DEFLATED, **fields):
    z.writestr(info("[Content_Types].xml", method, **fields), XML)
    z.writestr(info("word/settings.xml", method, **fields), XML * 3)
    z.writestr(info("word/media/image1.png", method, **fields), PICTURE)
    z.writestr(info("word/media/empty.bin", method, **fields), b"")


class Unseekable(io.RawIOBase):
    """A stream that cannot seek: Python's writer then uses data descriptors."""

    def __init__(self):
        self.data = bytearray()

    def writable(self):
        return True

    def write(self, b):
        self.data += b
        return len(b)


def plain():
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        common(z)
    return out.getvalue()


def stored():
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        common(z, zipfile.ZIP_STORED)
        # Large and varied enough that the level and the memory of the
        # compressor that deflates it anew show in the bytes.
        text = b"".join(b'<w:p w:n="%d"><w:t>%s</w:t></w:p>' % (i, str(i * i % 9973).encode() * (i % 7 + 1))
                        for i in range(6000))
        z.writestr(info("word/big.xml", zipfile.ZIP_STORED), text)
    return out.getvalue()


def descriptors():
    out = Unseekable()
    with zipfile.ZipFile(out, "w") as z:
        common(z)
        common_stored = info("word/media/stored.bin", zipfile.ZIP_STORED)
        z.writestr(common_stored, PICTURE[:100])
    return bytes(out.data)


def extras_and_comments():
    # The extended time (2001-01-01) differs from the DOS time on purpose.
    unix_time = struct.pack("<HHBI", 0x5455, 5, 1, 978307200)
    owner = struct.pack("<HHBBIBI", 0x7875, 11, 1, 4, 1000, 4, 1000)
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        z.comment = b"an archive comment"
        for name, data in (("[Content_Types].xml", XML), ("word/media/image1.png", PICTURE),
                           ("word/settings.xml", XML)):
            entry = info(name, extra=unix_time + owner, comment=b"a comment of " + name.encode())
            z.writestr(entry, data)
    return out.getvalue()


def made_by_and_attributes():
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        z.writestr(info("[Content_Types].xml", create_system=0, create_version=45, extract_version=20,
                        external_attr=0x20), XML)
        z.writestr(info("word/media/image1.png", create_system=11, create_version=63, external_attr=0o100600 << 16,
                        internal_attr=1), PICTURE)
        z.writestr(info("word/settings.xml", create_system=3, create_version=30, extract_version=45,
                        external_attr=(0o100755 << 16) | 0x01), XML)
    return out.getvalue()


def directories_and_names():
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        z.writestr(info("word/", zipfile.ZIP_STORED, external_attr=(0o40755 << 16) | 0x10), b"")
        z.writestr(info("word/media/", zipfile.ZIP_STORED), b"")
        common(z)
        z.writestr(info("word/media/图片.png"), PICTURE)  # UTF-8, flag 11 set
        z.writestr(info("word/media/caf\u00e9.bin"), PICTURE[:500])
        z.writestr(info("word/media/na\u00efve.bin"), PICTURE[:40])
    data = clear_utf8_flag(out.getvalue(), "word/media/na\u00efve.bin".encode())
    # A name in the DOS code page: the byte 0x82 (é) is no UTF-8, and flag 11
    # is clear. Python would write it as UTF-8, so it is patched in place.
    cafe_utf8 = "caf\u00e9".encode()
    cafe_dos = b"caf\x82 "  # the same length: two bytes for two
    assert data.count(cafe_utf8) == 2
    data = bytearray(data).replace(cafe_utf8, cafe_dos)
    return clear_utf8_flag(bytes(data), b"word/media/" + cafe_dos + b".bin")


def clear_utf8_flag(data, name):
    data = bytearray(data)
    for signature, flag_at, name_length_at, header in ((b"PK\x03\x04", 6, 26, 30), (b"PK\x01\x02", 8, 28, 46)):
        at = 0
        while (at := data.find(signature, at)) >= 0:
            length = struct.unpack_from("<H", data, at + name_length_at)[0]
            if bytes(data[at + header:at + header + length]) == name:
                flags = struct.unpack_from("<H", data, at + flag_at)[0]
                struct.pack_into("<H", data, at + flag_at, flags & ~0x0800)
            at += 4
    return bytes(data)


def level_flags():
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        common(z)
    data = bytearray(out.getvalue())
    # Bits 1 and 2 say how hard the writer compressed: maximum, fast, super
    # fast; set one on each deflated entry, in both headers.
    for number, bits in enumerate((0x0002, 0x0004, 0x0006)):
        for signature, flag_at, method_at in ((b"PK\x03\x04", 6, 8), (b"PK\x01\x02", 8, 10)):
            at = -1
            for _ in range(number + 1):
                at = data.find(signature, at + 1)
            flags = struct.unpack_from("<H", data, at + flag_at)[0]
            struct.pack_into("<H", data, at + flag_at, flags | bits)
    return bytes(data)


def zip64_fields():
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        for name, data in (("[Content_Types].xml", XML), ("word/media/image1.png", PICTURE)):
            with z.open(info(name), "w", force_zip64=True) as f:
                f.write(data)
    return out.getvalue()


def directory_out_of_order():
    """The central directory lists the entries in another order than they lie."""
    data = plain()
    end = data.rfind(b"PK\x05\x06")
    count, size, offset = struct.unpack_from("<HII", data, end + 10)
    records, at = [], offset
    for _ in range(count):
        n, m, k = struct.unpack_from("<HHH", data, at + 28)
        records.append(data[at:at + 46 + n + m + k])
        at += 46 + n + m + k
    directory = b"".join(reversed(records))
    return data[:offset] + directory + data[offset + size:]


def raw_deflate_levels():
    """Entries deflated at level 1 and 9 by zlib itself (other streams than Python's default)."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        z.writestr(info("[Content_Types].xml"), XML, compresslevel=1)
        z.writestr(info("word/settings.xml"), XML * 5, compresslevel=9)
        z.writestr(info("word/media/image1.png"), PICTURE, compresslevel=0)
    return out.getvalue()


def set_times(data, times):
    """Puts the given (time, date) words into both headers of the entries, in order."""
    data = bytearray(data)
    for signature, at_field in ((b"PK\x03\x04", 10), (b"PK\x01\x02", 12)):
        at = -1
        for time, date in times:
            at = data.find(signature, at + 1)
            struct.pack_into("<HH", data, at + at_field, time, date)
    return bytes(data)


def odd_times():
    """DOS times that name no real moment: all zero, February 31, hour 25."""
    return set_times(plain(), [(0, 0), ((12 << 11), (44 << 9) | (2 << 5) | 31),
                               ((25 << 11) | (70 << 5) | 31, (44 << 9) | (12 << 5) | 31), (0, 0x21)])


LAYOUTS = {
    "odd_times": odd_times,
    "plain": plain,
    "stored": stored,
    "descriptors": descriptors,
    "extras_and_comments": extras_and_comments,
    "made_by_and_attributes": made_by_and_attributes,
    "directories_and_names": directories_and_names,
    "level_flags": level_flags,
    "zip64_fields": zip64_fields,
    "directory_out_of_order": directory_out_of_order,
    "raw_deflate_levels": raw_deflate_levels,
}


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, make in LAYOUTS.items():
        data = make()
        with zipfile.ZipFile(io.BytesIO(data)) as check:
            assert check.testzip() is None, name
        with open(os.path.join(folder, name + ".zip"), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
