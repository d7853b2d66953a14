#!/usr/bin/env python3
"""Writes small word-processing packages into the corpus folder given as the
only argument, one file per package named by its content's hash: the shapes
the package reader must handle (deflated and stored entries, media,
headers, a main part elsewhere than word/, backslashes in entry names,
tables and section properties, no styles). Stored variants keep the XML
visible to the fuzzer's mutations."""
import hashlib
import io
import os
import struct
import sys
import zipfile
import zlib

W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"
R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG_REL = "http://schemas.openxmlformats.org/package/2006/relationships"
OFFICE_DOC = R + "/officeDocument"
STYLES = R + "/styles"
IMAGE = R + "/image"
HEADER = R + "/header"
DECL = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n'


def png(width, height):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    rows = b"".join(b"\x00" + b"\x33\x66\xcc" * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def rels(items):
    out = DECL + '<Relationships xmlns="%s">' % PKG_REL
    for rid, kind, target in items:
        out += '<Relationship Id="%s" Type="%s" Target="%s"/>' % (rid, kind, target)
    return out + "</Relationships>"


def content_types(defaults, overrides):
    out = DECL + '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
    for ext, kind in defaults:
        out += '<Default Extension="%s" ContentType="%s"/>' % (ext, kind)
    for name, kind in overrides:
        out += '<Override PartName="%s" ContentType="%s"/>' % (name, kind)
    return out + "</Types>"


def document(body):
    return DECL + '<w:document xmlns:w="%s" xmlns:r="%s"><w:body>%s</w:body></w:document>' % (W, R, body)


def para(text):
    return '<w:p><w:r><w:t xml:space="preserve">%s</w:t></w:r></w:p>' % text


STYLES_XML = DECL + '<w:styles xmlns:w="%s"><w:style w:type="paragraph" w:styleId="Normal"><w:name w:val="Normal"/></w:style></w:styles>' % W
MAIN_TYPE = "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"
DEFAULTS = [("rels", "application/vnd.openxmlformats-package.relationships+xml"), ("xml", "application/xml")]


def package(entries, stored=()):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as archive:
        for name, data in entries:
            info = zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_STORED if (name in stored or "*" in stored) else zipfile.ZIP_DEFLATED
            archive.writestr(info, data)
    return buffer.getvalue()


def basic(body, main="word/document.xml", extra_rels=(), extra_entries=(), styles=True, stored=()):
    folder = main.rsplit("/", 1)[0] if "/" in main else ""
    main_rels = (folder + "/" if folder else "") + "_rels/" + main.rsplit("/", 1)[-1] + ".rels"
    doc_rels = [("rId1", STYLES, "styles.xml")] if styles else []
    doc_rels += list(extra_rels)
    entries = [
        ("[Content_Types].xml", content_types(DEFAULTS, [("/" + main, MAIN_TYPE)])),
        ("_rels/.rels", rels([("rId1", OFFICE_DOC, main)])),
        (main, document(body)),
        (main_rels, rels(doc_rels)),
    ]
    if styles:
        entries.append(((folder + "/" if folder else "") + "styles.xml", STYLES_XML))
    entries += list(extra_entries)
    return package(entries, stored)


def seeds():
    text = para("前文[图:https://example.com/a.png]后文")
    yield basic(text)
    yield basic(text, stored=("*",))
    yield basic(para("[图:a][图:b]") + "<w:tbl><w:tr><w:tc>" + para("cell") + "</w:tc></w:tr></w:tbl>"
                + "<w:sectPr/>", styles=False, stored=("*",))
    yield basic(para("picture"), extra_rels=[("rId2", IMAGE, "media/image1.png")],
                extra_entries=[("word/media/image1.png", png(2, 2))], stored=("word/document.xml",))
    yield basic(para("header"), extra_rels=[("rId2", HEADER, "header1.xml")],
                extra_entries=[("word/header1.xml", DECL + '<w:hdr xmlns:w="%s">%s</w:hdr>' % (W, para("h"))),
                               ("word\\settings.xml", DECL + '<w:settings xmlns:w="%s"/>' % W)],
                stored=("*",))
    yield basic(para("elsewhere"), main="doc/main.xml", stored=("*",))


def main():
    corpus = sys.argv[1]
    os.makedirs(corpus, exist_ok=True)
    for data in seeds():
        name = "seed-" + hashlib.sha1(data).hexdigest()[:16]
        with open(os.path.join(corpus, name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
