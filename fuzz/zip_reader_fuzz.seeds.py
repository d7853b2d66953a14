#!/usr/bin/env python3
"""Seeds for zip_reader_fuzz: small archives of the shapes the ZIP reader
must take (stored and deflated entries, Zip64 fields, data descriptors,
extra fields, comments, folders), written into the corpus folder given as
the only argument, one file per archive named by its content's hash; and
the small input layouts of tests/docx/zip_layouts."""
import hashlib
import io
import os
import sys
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
LAYOUTS = os.path.join(HERE, "..", "tests", "docx", "zip_layouts")


class Unseekable(io.RawIOBase):
    """A stream that cannot seek back: the writer then puts data
    descriptors after the entries."""

    def __init__(self):
        self.out = bytearray()

    def writable(self):
        return True

    def write(self, b):
        self.out += b
        return len(b)


def archive(entries, zip64=False, descriptors=False, comment=b""):
    buffer = Unseekable() if descriptors else io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as z:
        z.comment = comment
        for name, data, method, extra in entries:
            info = zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0))
            info.compress_type = method
            info.extra = extra
            with z.open(info, "w", force_zip64=zip64) as f:
                f.write(data)
    return bytes(buffer.out) if descriptors else buffer.getvalue()


def seeds():
    text = b"<w:document>" + b"<w:p>text</w:p>" * 20 + b"</w:document>"
    entries = [
        ("[Content_Types].xml", b"<Types/>", zipfile.ZIP_DEFLATED, b""),
        ("word/document.xml", text, zipfile.ZIP_DEFLATED, b""),
        ("word/media/image1.png", b"\x89PNG picture bytes" * 5, zipfile.ZIP_STORED, b""),
    ]
    yield archive(entries)
    yield archive(entries, zip64=True)
    yield archive(entries, descriptors=True)
    yield archive(entries, descriptors=True, zip64=True)
    yield archive([(n, d, m, b"UT\x05\x00\x01\x00\x00\x00\x00") for n, d, m, _ in entries], comment=b"comment")
    yield archive(entries + [("word/", b"", zipfile.ZIP_STORED, b"")])
    for name in sorted(os.listdir(LAYOUTS)):
        path = os.path.join(LAYOUTS, name)
        if name.endswith(".zip") and not name.endswith(".expected.zip") and os.path.getsize(path) <= 8192:
            with open(path, "rb") as f:
                yield f.read()


def main():
    corpus = sys.argv[1]
    os.makedirs(corpus, exist_ok=True)
    for data in seeds():
        with open(os.path.join(corpus, "seed-" + hashlib.sha1(data).hexdigest()[:16]), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
