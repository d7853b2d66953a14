#!/usr/bin/python3
"""Regenerates the bundled example: examples/report.docx and the pictures
that the demo server hands out (examples/pictures/). Needs Debian's
python3-pil for the pictures; the document itself needs only the standard
library. The outputs are committed, so the demo never runs this."""
import os
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
PICTURES = os.path.join(HERE, "pictures")
HOST = "http://pictures.example.com"


def make_pictures():
    from PIL import Image, ImageDraw

    os.makedirs(PICTURES, exist_ok=True)
    # A bar chart, small enough to keep its size on the page.
    chart = Image.new("RGB", (480, 270), "white")
    d = ImageDraw.Draw(chart)
    for i, h in enumerate([120, 170, 90, 210, 150]):
        x = 40 + i * 85
        d.rectangle([x, 240 - h, x + 55, 240], fill=(52, 101, 164))
    d.line([30, 240, 460, 240], fill="black", width=2)
    chart.save(os.path.join(PICTURES, "chart.png"), optimize=True)

    # A wide "photo": a gradient landscape, wider than the page allows.
    photo = Image.new("RGB", (1600, 900))
    px = photo.load()
    for y in range(900):
        for x in range(0, 1600, 4):
            c = (int(90 + 120 * y / 900), int(150 + 60 * x / 1600), 230 - int(140 * y / 900))
            for dx in range(4):
                px[x + dx, y] = c
    d = ImageDraw.Draw(photo)
    d.ellipse([1150, 120, 1350, 320], fill=(250, 220, 90))
    d.polygon([(0, 900), (500, 420), (900, 900)], fill=(60, 110, 70))
    d.polygon([(600, 900), (1100, 380), (1600, 900)], fill=(40, 90, 60))
    photo.save(os.path.join(PICTURES, "photo.jpg"), quality=80)

    # A small badge in a palette format.
    badge = Image.new("P", (160, 160), 0)
    badge.putpalette([255, 255, 255, 200, 40, 40, 255, 255, 255] + [0] * 759)
    d = ImageDraw.Draw(badge)
    d.ellipse([8, 8, 152, 152], fill=1)
    d.rectangle([50, 70, 110, 90], fill=2)
    badge.save(os.path.join(PICTURES, "badge.gif"))

    # A banner with a query string in its link.
    banner = Image.new("RGB", (600, 120), (240, 240, 250))
    d = ImageDraw.Draw(banner)
    for i in range(0, 600, 40):
        d.rectangle([i, 0, i + 20, 120], fill=(220, 120 + i % 100, 60))
    banner.save(os.path.join(PICTURES, "banner.png"), optimize=True)


W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"
R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"


def run(text, bold=False, italic=False, color=None, size=None, rsid="00A1B2C3"):
    props = ""
    if bold:
        props += "<w:b/>"
    if italic:
        props += "<w:i/>"
    if color:
        props += f'<w:color w:val="{color}"/>'
    if size:
        props += f'<w:sz w:val="{size}"/><w:szCs w:val="{size}"/>'
    rpr = f"<w:rPr>{props}</w:rPr>" if props else ""
    space = ' xml:space="preserve"' if text != text.strip() else ""
    return f'<w:r w:rsidR="{rsid}">{rpr}<w:t{space}>{text}</w:t></w:r>'


def para(*runs, style=None, center=False):
    ppr = ""
    if style or center:
        ppr = "<w:pPr>"
        if style:
            ppr += f'<w:pStyle w:val="{style}"/>'
        if center:
            ppr += '<w:jc w:val="center"/>'
        ppr += "</w:pPr>"
    return f"<w:p>{ppr}{''.join(runs)}</w:p>"


def cell(text):
    return f'<w:tc><w:tcPr><w:tcW w:w="3000" w:type="dxa"/></w:tcPr>{para(run(text))}</w:tc>'


def make_document():
    table = (
        '<w:tbl><w:tblPr><w:tblStyle w:val="TableGrid"/><w:tblW w:w="9000" w:type="dxa"/>'
        '<w:tblBorders><w:top w:val="single" w:sz="4"/><w:left w:val="single" w:sz="4"/>'
        '<w:bottom w:val="single" w:sz="4"/><w:right w:val="single" w:sz="4"/>'
        '<w:insideH w:val="single" w:sz="4"/><w:insideV w:val="single" w:sz="4"/></w:tblBorders></w:tblPr>'
        '<w:tblGrid><w:gridCol w:w="3000"/><w:gridCol w:w="3000"/><w:gridCol w:w="3000"/></w:tblGrid>'
        f"<w:tr>{cell('季度 Quarter')}{cell('收入 Revenue')}{cell('增长 Growth')}</w:tr>"
        f"<w:tr>{cell('Q1')}{cell('1,200')}{cell('+8%')}</w:tr>"
        f"<w:tr>{cell('Q2')}{cell('1,450')}{cell('+21%')}</w:tr>"
        "</w:tbl>"
    )
    body = "".join([
        para(run("季度报告 Quarterly Report", bold=True, size=36), style="Title", center=True),
        para(run("本报告介绍了第二季度的"), run("主要成果", bold=True),
             run("。This report presents the "), run("main results", italic=True),
             run(" of the second quarter.")),
        para(run("图一：销售趋势 Figure 1, sales trend: ", color="1F4E79"),
             run(f"[图:{HOST}/chart.png]", color="1F4E79")),
        para(run("下表列出各季度的收入。The table lists the revenue of each quarter.")),
        table,
        para(run(f"现场照片 Site photo: [图:{HOST}/photo.jpg] 拍摄于上海 (taken in Shanghai).", italic=True)),
        para(run(f"[图:{HOST}/badge.gif]"), run(" 质量认证 Quality badge", bold=True, color="C00000")),
        para(run(f"横幅 Banner: [图:{HOST}/banner.png?size=large&amp;v=2]")),
        para(run(f"再次引用图一 Figure 1 again: [图:{HOST}/chart.png]")),
        para(run(f"缺失的图片 A missing picture: [图:{HOST}/missing.png] (the server has no such file).")),
        para(run("—— 完 The end ——", color="7F7F7F"), center=True),
    ])
    sect = ('<w:sectPr><w:pgSz w:w="11906" w:h="16838"/>'
            '<w:pgMar w:top="1440" w:right="1440" w:bottom="1440" w:left="1440" '
            'w:header="720" w:footer="720" w:gutter="0"/></w:sectPr>')
    document = (
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
        f'<w:document xmlns:w="{W}" xmlns:r="{R}"><w:body>{body}{sect}</w:body></w:document>'
    )
    styles = (
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
        f'<w:styles xmlns:w="{W}"><w:docDefaults><w:rPrDefault><w:rPr>'
        '<w:rFonts w:ascii="Calibri" w:hAnsi="Calibri" w:eastAsia="SimSun"/><w:sz w:val="22"/>'
        '</w:rPr></w:rPrDefault></w:docDefaults>'
        '<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/>'
        '<w:pPr><w:spacing w:after="160"/></w:pPr></w:style>'
        '<w:style w:type="paragraph" w:styleId="Title"><w:name w:val="Title"/><w:basedOn w:val="Normal"/>'
        '<w:rPr><w:sz w:val="36"/></w:rPr></w:style>'
        '<w:style w:type="table" w:styleId="TableGrid"><w:name w:val="Table Grid"/></w:style>'
        "</w:styles>"
    )
    content_types = (
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
        '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
        '<Default Extension="xml" ContentType="application/xml"/>'
        '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>'
        '<Override PartName="/word/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"/>'
        '<Override PartName="/docProps/core.xml" ContentType="application/vnd.openxmlformats-package.core-properties+xml"/>'
        "</Types>"
    )
    package_rels = (
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
        '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>'
        '<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties" Target="docProps/core.xml"/>'
        "</Relationships>"
    )
    document_rels = (
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
        '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>'
        "</Relationships>"
    )
    core = (
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
        '<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" '
        'xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:title>季度报告 Quarterly Report</dc:title>'
        "<dc:creator>imgfill example</dc:creator></cp:coreProperties>"
    )
    path = os.path.join(HERE, "report.docx")
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in [
            ("[Content_Types].xml", content_types),
            ("_rels/.rels", package_rels),
            ("word/document.xml", document),
            ("word/_rels/document.xml.rels", document_rels),
            ("word/styles.xml", styles),
            ("docProps/core.xml", core),
        ]:
            info = zipfile.ZipInfo(name, date_time=(2026, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, data.encode("utf-8"))


if __name__ == "__main__":
    make_pictures()
    make_document()
