// A document with the markup that current word processors put into their
// files, so that round trips meet what users really have.
#include <string>

#include "support/docx/fixture.h"

namespace imgfill::docxtest {

namespace {

// Goes on the root of the main document and on every part made by simplePart. Each prefix listed
// in mc:Ignorable must be declared on the same element, so a declaration such as w16du cannot be
// removed without taking its prefix out of that list too. The DrawingML prefix `a` is not among
// the declarations; the text box below declares it on its own a:graphic.
const char* const kModernRoot =
    "xmlns:wpc=\"http://schemas.microsoft.com/office/word/2010/wordprocessingCanvas\" "
    "xmlns:cx=\"http://schemas.microsoft.com/office/drawing/2014/chartex\" "
    "xmlns:cx1=\"http://schemas.microsoft.com/office/drawing/2015/9/8/chartex\" "
    "xmlns:cx2=\"http://schemas.microsoft.com/office/drawing/2015/10/21/chartex\" "
    "xmlns:cx3=\"http://schemas.microsoft.com/office/drawing/2016/5/9/chartex\" "
    "xmlns:cx4=\"http://schemas.microsoft.com/office/drawing/2016/5/10/chartex\" "
    "xmlns:cx5=\"http://schemas.microsoft.com/office/drawing/2016/5/11/chartex\" "
    "xmlns:cx6=\"http://schemas.microsoft.com/office/drawing/2016/5/12/chartex\" "
    "xmlns:cx7=\"http://schemas.microsoft.com/office/drawing/2016/5/13/chartex\" "
    "xmlns:cx8=\"http://schemas.microsoft.com/office/drawing/2016/5/14/chartex\" "
    "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
    "xmlns:aink=\"http://schemas.microsoft.com/office/drawing/2016/ink\" "
    "xmlns:am3d=\"http://schemas.microsoft.com/office/drawing/2017/model3d\" "
    "xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
    "xmlns:oel=\"http://schemas.microsoft.com/office/2019/extlst\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:m=\"http://schemas.openxmlformats.org/officeDocument/2006/math\" "
    "xmlns:v=\"urn:schemas-microsoft-com:vml\" "
    "xmlns:wp14=\"http://schemas.microsoft.com/office/word/2010/wordprocessingDrawing\" "
    "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
    "xmlns:w10=\"urn:schemas-microsoft-com:office:word\" "
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:w14=\"http://schemas.microsoft.com/office/word/2010/wordml\" "
    "xmlns:w15=\"http://schemas.microsoft.com/office/word/2012/wordml\" "
    "xmlns:w16cex=\"http://schemas.microsoft.com/office/word/2018/wordml/cex\" "
    "xmlns:w16cid=\"http://schemas.microsoft.com/office/word/2016/wordml/cid\" "
    "xmlns:w16=\"http://schemas.microsoft.com/office/word/2018/wordml\" "
    "xmlns:w16du=\"http://schemas.microsoft.com/office/word/2023/wordml/word16du\" "
    "xmlns:w16sdtdh=\"http://schemas.microsoft.com/office/word/2020/wordml/sdtdatahash\" "
    "xmlns:w16se=\"http://schemas.microsoft.com/office/word/2015/wordml/symex\" "
    "xmlns:wpg=\"http://schemas.microsoft.com/office/word/2010/wordprocessingGroup\" "
    "xmlns:wpi=\"http://schemas.microsoft.com/office/word/2010/wordprocessingInk\" "
    "xmlns:wne=\"http://schemas.microsoft.com/office/word/2006/wordml\" "
    "xmlns:wps=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\" "
    "mc:Ignorable=\"w14 w15 w16se w16cid w16 w16cex w16sdtdh w16du wp14\"";

// A text box (wps shape) inside mc:AlternateContent, with a VML fallback.
// The shape's own wp:docPr uses drawing id 1.
const char* const kTextBoxParagraph =
    "<w:p w14:paraId=\"1A2B3C4D\" w14:textId=\"5E6F7081\" w:rsidR=\"00A1B2C3\" "
    "w:rsidRDefault=\"00A1B2C3\"><w:r><mc:AlternateContent><mc:Choice Requires=\"wps\">"
    "<w:drawing><wp:anchor distT=\"0\" distB=\"0\" distL=\"114300\" distR=\"114300\" "
    "simplePos=\"0\" relativeHeight=\"251659264\" behindDoc=\"0\" locked=\"0\" layoutInCell=\"1\" "
    "allowOverlap=\"1\" wp14:anchorId=\"2C1D0E0F\"><wp:simplePos x=\"0\" y=\"0\"/>"
    "<wp:positionH relativeFrom=\"column\"><wp:posOffset>0</wp:posOffset></wp:positionH>"
    "<wp:positionV relativeFrom=\"paragraph\"><wp:posOffset>0</wp:posOffset></wp:positionV>"
    "<wp:extent cx=\"1828800\" cy=\"457200\"/><wp:effectExtent l=\"0\" t=\"0\" r=\"0\" b=\"0\"/>"
    "<wp:wrapSquare wrapText=\"bothSides\"/><wp:docPr id=\"1\" name=\"Text Box 1\"/>"
    "<wp:cNvGraphicFramePr/><a:graphic xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">"
    "<a:graphicData uri=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\">"
    "<wps:wsp><wps:cNvSpPr txBox=\"1\"/><wps:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/>"
    "<a:ext cx=\"1828800\" cy=\"457200\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom>"
    "</wps:spPr><wps:txbx><w:txbxContent><w:p><w:r><w:t>Text box words</w:t></w:r></w:p>"
    "</w:txbxContent></wps:txbx><wps:bodyPr/></wps:wsp></a:graphicData></a:graphic>"
    "</wp:anchor></w:drawing></mc:Choice><mc:Fallback><w:pict><v:shape id=\"Text Box 1\" "
    "o:spid=\"_x0000_s1026\" type=\"#_x0000_t202\" style=\"width:2in;height:.5in\">"
    "<v:textbox><w:txbxContent><w:p><w:r><w:t>Text box words</w:t></w:r></w:p>"
    "</w:txbxContent></v:textbox></v:shape></w:pict></mc:Fallback></mc:AlternateContent>"
    "</w:r></w:p>";

// Joins the children of the document body in order. The markup refers to things that
// realisticDocument supplies: relationships rId8, rId9 and rId20, and the comment with id 0.
// Change an id here and its counterpart there together.
std::string body() {
  std::string b;
  // The heading mixes Chinese and Latin letters, so byte counts and character counts differ, and
  // it holds an escaped ampersand that a parser hands out as a plain one. The bookmark's start and
  // end are paired by id 0, not by nesting, so both must survive an edit of the run between them.
  b += "<w:p w14:paraId=\"0F1E2D3C\" w14:textId=\"77AA55BB\" w:rsidR=\"00112233\" "
       "w:rsidRDefault=\"00445566\" w:rsidP=\"00112233\"><w:pPr><w:pStyle w:val=\"Heading1\"/>"
       "</w:pPr><w:bookmarkStart w:id=\"0\" w:name=\"_Toc1\"/><w:r w:rsidRPr=\"00778899\">"
       "<w:rPr><w:b/><w:lang w:val=\"zh-CN\" w:eastAsia=\"zh-CN\"/></w:rPr>"
       "<w:t>报告 Report &amp; summary</w:t></w:r><w:bookmarkEnd w:id=\"0\"/></w:p>";
  // White-space-only text that a careless parser drops.
  b += "<w:p w14:paraId=\"11223344\" w14:textId=\"55667788\"><w:r><w:t>Before</w:t></w:r>"
       "<w:r><w:t xml:space=\"preserve\"> </w:t></w:r><w:r><w:t xml:space=\"preserve\">\t</w:t>"
       "</w:r><w:r><w:t>after</w:t></w:r></w:p>";
  // Simple and complex fields, a comment range, a hyperlink.
  b += "<w:p><w:commentRangeStart w:id=\"0\"/><w:fldSimple w:instr=\" PAGE \\* MERGEFORMAT \">"
       "<w:r><w:t>1</w:t></w:r></w:fldSimple><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r>"
       "<w:r><w:instrText xml:space=\"preserve\"> DATE \\@ \"yyyy-MM-dd\" </w:instrText></w:r>"
       "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>2026-01-01</w:t></w:r>"
       "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r><w:commentRangeEnd w:id=\"0\"/>"
       "<w:r><w:rPr><w:rStyle w:val=\"CommentReference\"/></w:rPr><w:commentReference w:id=\"0\"/>"
       "</w:r><w:hyperlink r:id=\"rId20\" w:history=\"1\"><w:r><w:rPr><w:rStyle w:val=\"Hyperlink\"/>"
       "</w:rPr><w:t>a link</w:t></w:r></w:hyperlink></w:p>";
  // The words of the text box occur twice, once in mc:Choice and once in mc:Fallback, so a search
  // through all w:t elements meets them two times. Both branches describe the same box: 1828800 by
  // 457200 EMU, at 914400 to the inch, is 2 by 0.5 inches, as the VML style says. The paragraphs
  // inside the box are nested in a paragraph of the body, so counting every w:p gives more than
  // the body's own children.
  b += kTextBoxParagraph;
  // A comment and a processing instruction between paragraphs.
  b += "<!-- reviewer note: keep this --><?app-marker keep=\"yes\"?>";
  // A table.
  b += "<w:tbl><w:tblPr><w:tblStyle w:val=\"TableGrid\"/><w:tblW w:w=\"0\" w:type=\"auto\"/>"
       "</w:tblPr><w:tblGrid><w:gridCol w:w=\"4675\"/><w:gridCol w:w=\"4675\"/></w:tblGrid>"
       "<w:tr w:rsidR=\"00112233\" w14:paraId=\"2B3C4D5E\" w14:textId=\"6F708192\"><w:tc><w:tcPr>"
       "<w:tcW w:w=\"4675\" w:type=\"dxa\"/></w:tcPr><w:p><w:r><w:t>cell one</w:t></w:r></w:p></w:tc>"
       "<w:tc><w:tcPr><w:tcW w:w=\"4675\" w:type=\"dxa\"/></w:tcPr><w:p><w:r><w:t>cell two</w:t>"
       "</w:r></w:p></w:tc></w:tr></w:tbl>";
  // Text with characters that need escaping, and a tab and a break.
  b += "<w:p><w:r><w:t xml:space=\"preserve\">Quotes \" and ' and &lt;tags&gt; </w:t><w:tab/>"
       "<w:t>tabbed</w:t><w:br/><w:t>broken</w:t></w:r></w:p>";
  // The last paragraph of the body; content added at the end belongs after it but before the
  // section properties.
  b += "<w:p><w:r><w:t>Closing words.</w:t></w:r></w:p>";
  // The section properties must stay the last child of the body. Sizes are in twentieths of a
  // point, 1440 to the inch: the page is A4, and the side margins of 1800 are 1.25 inches each,
  // which leaves 11906 - 2 * 1800 = 8306 for the text.
  b += "<w:sectPr w:rsidR=\"00112233\"><w:headerReference w:type=\"default\" r:id=\"rId8\"/>"
       "<w:footerReference w:type=\"default\" r:id=\"rId9\"/><w:pgSz w:w=\"11906\" w:h=\"16838\"/>"
       "<w:pgMar w:top=\"1440\" w:right=\"1800\" w:bottom=\"1440\" w:left=\"1800\" w:header=\"851\" "
       "w:footer=\"992\" w:gutter=\"0\"/><w:cols w:space=\"425\"/><w:docGrid w:type=\"lines\" "
       "w:linePitch=\"312\"/></w:sectPr>";
  return b;
}

// `root` is the prefixed element name and is used for both the opening and the closing tag;
// `inner` goes in verbatim, so it must already be well-formed and escaped. With "w:settings" the
// part opens with that element, carrying all the namespaces, and ends with its closing tag.
std::string simplePart(const char* root, const char* inner) {
  return std::string(kXmlDeclaration) + "<" + root + " " + kModernRoot + ">" + inner + "</" +
         root + ">";
}

}  // namespace

// Assembles the package in three steps: relationships of the main document, the parts they point
// to, then the content types of those parts. A further part of this kind needs an entry in each
// step. The order of the first step matters, since the header, footer and picture are added
// without an explicit id and the body expects the header at rId8 and the footer at rId9.
DocxBuilder realisticDocument() {
  DocxBuilder b;
  // The body uses prefixes such as w14, mc, wps and v, which must be declared on the root for its
  // markup to be valid.
  b.rootAttributes(kModernRoot);
  b.body(body());
  // rId1 is styles (from the builder).
  b.relationship("rId2", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/numbering",
                 "numbering.xml");
  b.relationship("rId3", kSettingsType, "settings.xml");
  b.relationship("rId4", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/webSettings",
                 "webSettings.xml");
  b.relationship("rId5", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/comments",
                 "comments.xml");
  b.relationship("rId6", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/fontTable",
                 "fontTable.xml");
  // Targets are relative to the folder of the main document, so this one means
  // word/theme/theme1.xml, the name under which the part is added below.
  b.relationship("rId7", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/theme",
                 "theme/theme1.xml");
  // The picture's rId1 is looked up in the header's own relationships, not in those of the main
  // document, where rId1 is the styles. Its drawing id is 2 because the text box in the body
  // already has 1. The extent of 914400 EMU shows it one inch wide and high.
  b.header("header1.xml",
           "<w:p><w:r><w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\">"
           "<wp:extent cx=\"914400\" cy=\"914400\"/><wp:docPr id=\"2\" name=\"Logo\"/>"
           "<a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
           "<pic:pic><pic:nvPicPr><pic:cNvPr id=\"0\" name=\"logo.png\"/><pic:cNvPicPr/></pic:nvPicPr>"
           "<pic:blipFill><a:blip r:embed=\"rId1\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>"
           "<pic:spPr><a:xfrm><a:ext cx=\"914400\" cy=\"914400\"/></a:xfrm><a:prstGeom prst=\"rect\"/>"
           "</pic:spPr></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>"
           "<w:r><w:t>Header text</w:t></w:r></w:p>");  // rId8
  b.footer("footer1.xml", "<w:p><w:r><w:t>Footer text</w:t></w:r></w:p>");  // rId9
  // Nothing in the body shows this picture; the header does, through its own relationship to the
  // same file. Code that decides whether a picture is still in use therefore has to look beyond
  // the main document's markup.
  b.media("image1.png", pngBytes(4, 4));                                       // rId10
  // The target lies outside the package, so the mode has to be External; otherwise it would be
  // taken for the name of a part. The id leaves a gap after rId10, so the highest id in use cannot
  // be worked out from the number of relationships.
  b.relationship("rId20", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink",
                 "https://example.com/a?b=1&c=2", "TargetMode=\"External\"");
  // The relationships of a part live in a _rels folder beside it, under the part's full name with
  // .rels added. The target is relative to the header's folder, so it leads to
  // word/media/image1.png.
  b.part("word/_rels/header1.xml.rels",
         std::string(kXmlDeclaration) +
             "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
             "<Relationship Id=\"rId1\" Type=\"" + kImageType +
             "\" Target=\"media/image1.png\"/></Relationships>");

  // The w:num with id 1 points to the abstract definition with id 0, which has to come before it.
  // In the level text, %1 stands for the number of the first level, so the items would read 1., 2.
  // and so on.
  b.part("word/numbering.xml",
         simplePart("w:numbering",
                    "<w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/>"
                    "<w:numFmt w:val=\"decimal\"/><w:lvlText w:val=\"%1.\"/></w:lvl></w:abstractNum>"
                    "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>"));
  b.part("word/settings.xml", simplePart("w:settings", "<w:zoom w:percent=\"100\"/>"));
  b.part("word/webSettings.xml", simplePart("w:webSettings", "<w:optimizeForBrowser/>"));
  // The id 0 ties this comment to the range start, range end and reference in the body. The
  // bookmark there has id 0 as well but is unrelated to it.
  b.part("word/comments.xml",
         simplePart("w:comments",
                    "<w:comment w:id=\"0\" w:author=\"Reviewer\" w:date=\"2026-01-01T00:00:00Z\" "
                    "w:initials=\"R\"><w:p><w:r><w:t>Check the date.</w:t></w:r></w:p></w:comment>"));
  b.part("word/fontTable.xml",
         simplePart("w:fonts", "<w:font w:name=\"Calibri\"><w:panose1 w:val=\"020F0502020204030204\"/>"
                               "</w:font>"));
  // Written without simplePart, because the root is a DrawingML element and the shared namespaces
  // do not declare its prefix.
  b.part("word/theme/theme1.xml",
         std::string(kXmlDeclaration) +
             "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
             "name=\"Office Theme\"><a:themeElements/></a:theme>");
  // The two property parts have roots in namespaces of their own, so they are also written out in
  // full.
  b.part("docProps/core.xml",
         std::string(kXmlDeclaration) +
             "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/"
             "metadata/core-properties\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
             "<dc:title>Realistic</dc:title></cp:coreProperties>");
  b.part("docProps/app.xml",
         std::string(kXmlDeclaration) +
             "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/"
             "extended-properties\"><Application>Writer</Application></Properties>");

  // Ends in a dot so that a suffix completes it, as in "numbering+xml". Only WordprocessingML
  // parts share this beginning; the theme and the property parts below need their whole type
  // spelled out.
  const char* wml = "application/vnd.openxmlformats-officedocument.wordprocessingml.";
  // Names in the content types start with a slash, unlike the names given to part(). A part
  // without an override gets the default type of its extension, which would not tell a reader what
  // kind of XML it holds.
  b.overrideContentType("/word/numbering.xml", std::string(wml) + "numbering+xml");
  b.overrideContentType("/word/settings.xml", std::string(wml) + "settings+xml");
  b.overrideContentType("/word/webSettings.xml", std::string(wml) + "webSettings+xml");
  b.overrideContentType("/word/comments.xml", std::string(wml) + "comments+xml");
  b.overrideContentType("/word/fontTable.xml", std::string(wml) + "fontTable+xml");
  b.overrideContentType("/word/theme/theme1.xml",
                        "application/vnd.openxmlformats-officedocument.theme+xml");
  b.overrideContentType("/docProps/core.xml",
                        "application/vnd.openxmlformats-package.core-properties+xml");
  b.overrideContentType("/docProps/app.xml",
                        "application/vnd.openxmlformats-officedocument.extended-properties+xml");
  return b;
}

}  // namespace imgfill::docxtest
