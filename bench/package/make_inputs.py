#!/usr/bin/env python3
"""Writes the large inputs of the package benchmark into a folder:

  media.docx       150 MB of existing media (incompressible, like JPEG data,
                   stored as Deflate the way word processors write it) and a
                   few placeholders in a short body;
  paragraphs.docx  a main part of 3,000 formatted paragraphs;
  paragraphs.xml   that main part alone, for the XML-only comparison.

Usage: make_inputs.py OUTPUT_FOLDER [MEDIA_MEGABYTES]
"""
import os
import sys
import zipfile

W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"
R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
ROOT = (f'<w:document xmlns:w="{W}" xmlns:r="{R}" '
        'xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing" '
        'xmlns:w14="http://schemas.microsoft.com/office/word/2010/wordml" '
        'xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006" mc:Ignorable="w14">')
DECL = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n'
OFFICE_DOCUMENT = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument"
STYLES = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles"
IMAGE = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image"


def paragraph(i):
    return (f'<w:p w14:paraId="{i:08X}" w14:textId="77BB{i:04X}" w:rsidR="00A1{i:04X}" '
            'w:rsidRDefault="00A1B2C3"><w:pPr><w:pStyle w:val="Normal"/><w:spacing w:after="120"/>'
            '</w:pPr><w:r w:rsidRPr="00D4E5F6"><w:rPr><w:rFonts w:ascii="Calibri" w:hAnsi="Calibri"/>'
            f'<w:sz w:val="24"/></w:rPr><w:t xml:space="preserve">Paragraph {i}: the quick brown fox '
            'jumps over the lazy dog, again &amp; again, with &quot;quotes&quot; and more words to '
            'fill a realistic line of text. </w:t></w:r><w:r><w:rPr><w:b/></w:rPr>'
            f'<w:t>Bold tail {i}.</w:t></w:r></w:p>')


def package(path, body, media):
    types = ('<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
             '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
             '<Default Extension="xml" ContentType="application/xml"/>'
             '<Default Extension="jpeg" ContentType="image/jpeg"/>'
             '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-'
             'officedocument.wordprocessingml.document.main+xml"/></Types>')
    rels = ('<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            f'<Relationship Id="rId1" Type="{STYLES}" Target="styles.xml"/>')
    for n, _ in enumerate(media, start=2):
        rels += f'<Relationship Id="rId{n}" Type="{IMAGE}" Target="media/image{n - 1}.jpeg"/>'
    rels += '</Relationships>'
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", DECL + types)
        z.writestr("_rels/.rels", DECL + '<Relationships xmlns="http://schemas.openxmlformats.org/package/'
                   f'2006/relationships"><Relationship Id="rId1" Type="{OFFICE_DOCUMENT}" '
                   'Target="word/document.xml"/></Relationships>')
        z.writestr("word/document.xml", DECL + ROOT + "<w:body>" + body + "</w:body></w:document>")
        z.writestr("word/_rels/document.xml.rels", DECL + rels)
        z.writestr("word/styles.xml", DECL + f'<w:styles xmlns:w="{W}"/>')
        for n, data in enumerate(media, start=1):
            z.writestr(f"word/media/image{n}.jpeg", data)


def main():
    out = sys.argv[1]
    megabytes = int(sys.argv[2]) if len(sys.argv) > 2 else 150
    os.makedirs(out, exist_ok=True)
    chunk = 5 * 1024 * 1024
    media = [os.urandom(chunk) for _ in range(megabytes * 1024 * 1024 // chunk)]
    body = "".join(paragraph(i) for i in range(20))
    body += "".join(f'<w:p><w:r><w:t>[图:https://example.com/p{i}.png]</w:t></w:r></w:p>' for i in range(3))
    package(os.path.join(out, "media.docx"), body, media)

    body = "".join(paragraph(i) for i in range(3000))
    package(os.path.join(out, "paragraphs.docx"), body, [])
    with open(os.path.join(out, "paragraphs.xml"), "w", encoding="utf-8") as f:
        f.write(DECL + ROOT + "<w:body>" + body + "</w:body></w:document>")


if __name__ == "__main__":
    main()
