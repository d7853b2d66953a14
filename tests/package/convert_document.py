"""A document for -convert in the package tests, and the judge of its result.

    convert_document.py make DIR          writes the pictures below into DIR
                                          (with what their conversions must
                                          show) and DIR/convert.docx, one
                                          placeholder per picture, linked to
                                          http://pictures.example.com/FILE
    convert_document.py check DIR DOCX    judges each picture placed in DOCX
                                          against its original; prints one
                                          line per picture, exit status 1 if
                                          any is wrong or missing

Needs Pillow (Debian's python3-pil), as tests/support/pictures/pictures.py.
"""
import os
import contextlib
import io
import sys
import zipfile
from xml.etree import ElementTree

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "pictures"))
import pictures  # noqa: E402

# One of each kind -convert changes, in the order of the document.
FIXTURES = [
    ("webp_lossless_alpha", "webp"),
    ("bmp_8_palette", "bmp"),
    ("tiff_rgba_lzw", "tiff"),
    ("jpeg_orientation_6", "jpg"),
]
W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"


def make(directory):
    made = set(pictures_made(directory))
    missing = [name for name, _ in FIXTURES if name not in made]
    if missing:
        sys.exit(f"pictures.py made no {missing}")
    body = "".join(f"<w:p><w:r><w:t>[图:http://pictures.example.com/{name}.{ext}]</w:t></w:r></w:p>"
                   for name, ext in FIXTURES)
    document = (f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
                f'<w:document xmlns:w="{W}"><w:body>{body}</w:body></w:document>')
    content_types = (
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
        '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
        '<Default Extension="xml" ContentType="application/xml"/>'
        '<Override PartName="/word/document.xml" '
        'ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>'
        "</Types>")
    package_rels = (
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
        '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        '<Relationship Id="rId1" '
        'Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" '
        'Target="word/document.xml"/></Relationships>')
    with zipfile.ZipFile(os.path.join(directory, "convert.docx"), "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", content_types)
        z.writestr("_rels/.rels", package_rels)
        z.writestr("word/document.xml", document)


def pictures_made(directory):
    # pictures.make prints the names it made.
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        pictures.make(directory)
    return out.getvalue().split()


def check(directory, docx):
    rel = "{http://schemas.openxmlformats.org/package/2006/relationships}Relationship"
    blip = "{http://schemas.openxmlformats.org/drawingml/2006/main}blip"
    embed = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}embed"
    with zipfile.ZipFile(docx) as z:
        # A document that received no picture may have no relationships.
        targets = {}
        if "word/_rels/document.xml.rels" in z.namelist():
            rels = ElementTree.fromstring(z.read("word/_rels/document.xml.rels"))
            targets = {r.get("Id"): r.get("Target") for r in rels.iter(rel)}
        embeds = [b.get(embed) for b in ElementTree.fromstring(z.read("word/document.xml")).iter(blip)]
        failed = False
        if len(embeds) != len(FIXTURES):
            print(f"{len(embeds)} pictures placed, expected {len(FIXTURES)}")
            failed = True
        for (name, _), rid in zip(FIXTURES, embeds):
            placed = os.path.join(directory, f"{name}.placed")
            with open(placed, "wb") as f:
                f.write(z.read("word/" + targets[rid]))
            verdict = pictures.judge(directory, name, placed)
            print(name, verdict)
            failed = failed or verdict != "ok"
    return 1 if failed else 0


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2])
    elif sys.argv[1] == "check":
        sys.exit(check(sys.argv[2], sys.argv[3]))
    else:
        sys.exit(f"unknown command {sys.argv[1]}")
