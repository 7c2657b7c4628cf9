/*
 * Builds one-page PDF object lists that test text extraction on hard cases: glyph names through
 * Differences, partial ToUnicode maps, self-drawing forms, inherited resources, text-positioning
 * operators, vertical and right-to-left CID text, Type3 glyphs, accents drawn over letters and
 * Japanese CID fonts without ToUnicode. one_page fixes objects 1 to 4, so every fixture's fonts
 * and forms start at object 5, which its resources name as 5 0 R. japan1_cid reads poppler-data's
 * Adobe-Japan1 table, and doubling_forms builds a chain of forms whose drawing doubles at each
 * level.
 */
#include "support/text_fixtures.h"

#include <cstdio>
#include <fstream>

#include "support/stamp_fixtures.h"

namespace pelvaro::test {

namespace {

std::string cmap(const std::string& codespace, const std::string& body) {
  // CMapType 2 is the kind a ToUnicode map declares; callers supply the codespace and mapping
  // sections.
  return "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
         "/CMapName /Fixture def /CMapType 2 def\n" + codespace + body +
         "\nendcmap CMapName currentdict /CMap defineresource pop end end\n";
}

// Objects 1 to 4: catalog, page tree, the page (with `page_extra`), its content; then `more` as 5, 6, ...
std::vector<std::string> one_page(const std::string& page_extra, const std::string& content,
                                  const std::vector<std::string>& more, const std::string& root_extra = "") {
  // root_extra lands on the page tree node, so attributes placed there reach the page only by
  // inheritance.
  std::vector<std::string> objs = {"<< /Type /Catalog /Pages 2 0 R >>",
                                   "<< /Type /Pages /Kids [3 0 R] /Count 1 " + root_extra + " >>",
                                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + page_extra + " /Contents 4 0 R >>",
                                   stream_obj(content)};
  // Appending keeps the first extra object at number 5, matching the 5 0 R references in the
  // fixtures.
  objs.insert(objs.end(), more.begin(), more.end());
  return objs;
}

// Most fixtures append this as object 5, their /F1.
const std::string kHelvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";

std::string cid_font(const std::string& encoding, int to_unicode) {
  // to_unicode is the object number of the ToUnicode stream; the descendant font sits directly in
  // the array, and CIDToGIDMap Identity makes each CID its own glyph index.
  return "<< /Type /Font /Subtype /Type0 /BaseFont /DejaVuSans /Encoding /" + encoding +
         " /DescendantFonts [<< /Type /Font /Subtype /CIDFontType2 /BaseFont /DejaVuSans /CIDToGIDMap /Identity"
         " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /DW 600"
         " /FontDescriptor << /Type /FontDescriptor /FontName /DejaVuSans /Flags 4 /FontBBox [0 -200 1000 900]"
         " /ItalicAngle 0 /Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 >> >>] /ToUnicode " +
         std::to_string(to_unicode) + " 0 R >>";
}

// A CID font of Adobe's Japanese collection, not embedded and without ToUnicode: readers map
// its CIDs through the collection's published table.
std::string japan1_font(const std::string& encoding) {
  return "<< /Type /Font /Subtype /Type0 /BaseFont /Ryumin-Light /Encoding /" + encoding +
         " /DescendantFonts [<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Ryumin-Light"
         " /CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 6 >> /DW 1000"
         " /FontDescriptor << /Type /FontDescriptor /FontName /Ryumin-Light /Flags 4 /FontBBox [0 -200 1000 900]"
         " /ItalicAngle 0 /Ascent 880 /Descent -120 /CapHeight 700 /StemV 80 >> >>] >>";
}

// The CIDs of `text` in Adobe-Japan1, looked up backwards in poppler-data's table, as a hex string.
std::string japan1_cids(const std::u32string& text) {
  std::string hex = "<";
  for (char32_t c : text) {
    int cid = japan1_cid(c);
    char buf[16];
    // A character missing from the table (cid -1) is written as CID 0; each CID takes four hex
    // digits, the two bytes of an Identity-H code, so CID 842 gives 034A.
    std::snprintf(buf, sizeof buf, "%04X", cid < 0 ? 0 : cid);
    hex += buf;
  }
  return hex + ">";
}

// d1 sets width 600 and a 500 by 700 box, then the path fills that box, so every glyph using it
// looks the same and only the encoding tells them apart.
std::string square_glyph() { return stream_obj("600 0 0 0 500 700 d1 0 0 m 500 0 l 500 700 l 0 700 l f"); }

}  // namespace

std::vector<TextFixture> text_fixtures() {
  // In the first fixture below, octal \014 is code 12, which F1's Differences names fi; \013 is 11
  // (ff), \017 is 15 (ffl) and \074 is 60 (eacute), giving "simplification effort ffle café". F2's
  // \200 to \204 are codes 128 to 132.
  std::vector<TextFixture> f;

  // F1 as a TeX font writes it: ligatures and accents through Differences, a ToUnicode map
  // that holds only the "ff" ligature. F2: a base encoding with Differences, no map.
  f.push_back({"Differences and a partial ToUnicode",
               one_page("/Resources << /Font << /F1 5 0 R /F2 6 0 R >> >>",
                        "BT /F1 12 Tf 72 700 Td (simpli\\014cation e\\013ort \\017e caf\\074) Tj ET\n"
                        "BT /F2 12 Tf 72 680 Td (Einf\\200hrung Vi\\202t \\203x \\204) Tj ET",
                        {"<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /ToUnicode 7 0 R"
                         " /Encoding << /Type /Encoding /Differences [11 /ff /fi /fl /ffi /ffl 60 /eacute] >> >>",
                         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica"
                         " /Encoding << /Type /Encoding /BaseEncoding /WinAnsiEncoding"
                         " /Differences [128 /udieresis /Adieresis /uni1EC7 /f_f_i /Euro.alt] >> >>",
                         stream_obj(cmap("1 begincodespacerange <00> <FF> endcodespacerange\n",
                                         "1 beginbfchar <0B> <00660066> endbfchar"))}),
               "simplification effort ffle café\nEinführung Việt ffix €\n",
               {"simplification", "effort", "café", "Einführung", "Việt"},
               {"ffix"}});

  // The page draws X1; X1 draws itself and X2 from its own resources; X2 draws X1 again.
  const std::string form = "/Type /XObject /Subtype /Form /BBox [0 0 612 792]";
  // The expected text holds Outer and Inner once each, so a reader must not draw again a form it
  // is already inside.
  f.push_back({"nested forms, and forms that draw themselves",
               one_page("/Resources << /Font << /F1 5 0 R >> /XObject << /X1 6 0 R >> >>",
                        "BT /F1 12 Tf 72 700 Td (Page) Tj ET /X1 Do BT /F1 12 Tf 72 500 Td (After) Tj ET",
                        {kHelvetica,
                         stream_obj("BT /F2 12 Tf 72 650 Td (Outer) Tj ET /Self Do q 1 0 0 1 0 -50 cm /X2 Do Q",
                                    form + " /Resources << /Font << /F2 5 0 R >> /XObject << /X2 7 0 R /Self 6 0 R >> >>"),
                         stream_obj("BT /F2 12 Tf 72 650 Td (Inner) Tj ET /Self Do", form)}),
               "Page\nOuter\nInner\nAfter\n",
               {"Page", "Outer", "Inner", "After"}});

  // The page carries no Resources entry; F1 is found only on the page tree node.
  f.push_back({"resources inherited from the page tree",
               one_page("", "BT /F1 12 Tf 72 700 Td (Inherited) Tj ET", {kHelvetica},
                        "/Resources << /Font << /F1 5 0 R >> >>"),
               "Inherited\n",
               {"Inherited"}});

  // TD also sets the leading to 14, and T*, ' and " each start a new line by it; after Tm, the
  // move 30 0 Td stays on the same baseline, so fifth and same share a line.
  f.push_back({"line moves inside one text object",
               one_page("/Resources << /Font << /F1 5 0 R >> >>",
                        "BT /F1 12 Tf 14 TL 72 700 Td (decades) Tj 0 -14 Td (now) Tj 0 -14 TD (first) Tj T* (second) Tj\n"
                        "(third) ' 0 0 (fourth) \" 1 0 0 1 72 600 Tm (fifth) Tj 30 0 Td (same) Tj ET",
                        {kHelvetica}),
               "decades\nnow\nfirst\nsecond\nthird\nfourth\nfifthsame\n",
               {"decades", "now", "first", "second", "third", "fourth"}});

  // Vertical Japanese: columns from right to left, each a move across the writing direction.
  f.push_back({"Identity-V",
               one_page("/Resources << /Font << /F1 5 0 R >> >>",
                        "BT /F1 24 Tf 400 700 Td <00010002> Tj -40 0 Td <00030004> Tj ET",
                        {cid_font("Identity-V", 6),
                         stream_obj(cmap("1 begincodespacerange <0000> <FFFF> endcodespacerange\n",
                                         "1 beginbfrange <0001> <0004> [<65E5> <672C> <8A9E> <6587>] endbfrange"))}),
               "日本\n語文\n",
               {"日本", "語文"}});

  // Each glyph name leads to the same square, so é, ç and a can come only from the Differences
  // names: code 1 eacute, 3 ccedilla, 4 a.
  f.push_back({"Type3 font with Differences",
               one_page("/Resources << /Font << /F1 5 0 R >> >>", "BT /F1 12 Tf 72 700 Td (\\001t\\001 \\003\\004) Tj ET",
                        {"<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 600 700]"
                         " /Resources << >> /FirstChar 1 /LastChar 4 /Widths [600 600 600 600]"
                         " /CharProcs << /eacute 6 0 R /t 6 0 R /space 6 0 R /ccedilla 6 0 R /a 6 0 R >>"
                         " /Encoding << /Type /Encoding /Differences [1 /eacute /t 3 /ccedilla /a] >> >>",
                         square_glyph()}),
               "été ça\n",
               {"été", "ça"}});

  // Accents as TeX draws them: a glyph of their own moved over the letter.
  f.push_back({"accents drawn over letters",
               one_page("/Resources << /Font << /F1 5 0 R >> >>",
                        "BT /F1 12 Tf 72 700 Td [(Schr\\250) 500 (odinger) -250 (fa) (c) 500 (\\270on) -250] TJ\n"
                        "[(\\250)] TJ 1 0 0 1 174 700 Tm [(Ubersetzung)] TJ\n"
                        "0 -20 Td (a \\250 b) Tj ET",
                        {"<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 255"
                         " /Widths [" + [] { std::string w; for (int i = 32; i <= 255; ++i) w += "500 "; return w; }() + "] >>"}),
               "Schrödinger façon Übersetzung \na ¨ b\n",
               {},
               // poppler writes the letter and a combining accent
               {"Schro\u0308dinger", "fac\u0327on", "U\u0308bersetzung"}});

  // Hebrew drawn as it is seen, left to right: "םלוע םולש" for the words "שלום עולם".
  f.push_back({"a right-to-left run in visual order",
               one_page("/Resources << /Font << /F1 5 0 R >> >>",
                        "BT /F1 14 Tf 72 700 Td <000400020003000500060004000300020001> Tj ET",
                        {cid_font("Identity-H", 6),
                         stream_obj(cmap("1 begincodespacerange <0000> <FFFF> endcodespacerange\n",
                                         "6 beginbfchar <0001> <05E9> <0002> <05DC> <0003> <05D5> <0004> <05DD>"
                                         " <0005> <05E2> <0006> <0020> endbfchar"))}),
               "שלום עולם\n",
               {},
               {"שלום", "עולם"}});

  // Word gaps written as real numbers, as many producers write them.
  f.push_back({"word spaces as real numbers",
               one_page("/Resources << /Font << /F1 5 0 R >> >>",
                        "BT /F1 12 Tf 72 700 Td [(Hel) -250.5 (lo) -341.836 (world)] TJ ET", {kHelvetica}),
               "Hel lo world \n",
               {"Hel lo world"}});

  // The CIDs are looked up when the fixture is built, so the file depends on poppler-data's table
  // being installed; without it, every character becomes CID 0.
  f.push_back({"Adobe-Japan1 CIDs without ToUnicode",
               one_page("/Resources << /Font << /F1 5 0 R >> >>",
                        "BT /F1 24 Tf 72 700 Td " + japan1_cids(U"あいうえお") + " Tj 0 -30 Td " + japan1_cids(U"日本語") + " Tj ET",
                        {japan1_font("Identity-H")}),
               "あいうえお\n日本語\n",
               {"あいうえお", "日本語"}});

  // Shift-JIS codes through the collection's predefined CMap: two-byte kana, one-byte letters.
  f.push_back({"an Adobe-Japan1 predefined CMap without ToUnicode",
               one_page("/Resources << /Font << /F1 5 0 R >> >>", "BT /F1 24 Tf 72 700 Td <82A082A282A482A682A8> Tj (PDF!) Tj ET",
                        {japan1_font("90ms-RKSJ-H")}),
               "あいうえおPDF!\n",
               {"あいうえお"},
               // mutool spaces the letters out by the font's default width
               {"あいうえおPDF!"}});
  return f;
}

// Line k of the table, counting from 0, is read as the Unicode value of CID k, using only its
// leading hex number; the first matching line wins, so a code point listed twice gets the lower
// CID.
int japan1_cid(char32_t c) {
  std::ifstream in("/usr/share/poppler/cidToUnicode/Adobe-Japan1");
  std::string line;
  // Empty lines still advance cid, keeping it in step with the line number; a missing file ends
  // the loop at once and gives -1.
  for (int cid = 0; std::getline(in, line); ++cid)
    if (!line.empty() && std::stoul(line, nullptr, 16) == c) return cid;
  return -1;
}

// Form k is object 6 + k and draws "f", then object 7 + k twice, so it runs 2^k times. With depth
// 3, forms 6 to 8 draw "f" 7 times and the end form, object 9, draws "end" 8 times. Depth 0 points
// /X straight at the end form.
std::vector<std::string> doubling_forms(int depth) {
  // The Resources dictionary is left open here; each form closes it after adding its XObject
  // entry, and the end form closes it with a bare >>.
  const std::string form = "/Type /XObject /Subtype /Form /BBox [0 0 9 9] /Resources << /Font << /F1 5 0 R >>";
  // The page draws /X, object 6, once.
  std::vector<std::string> objs = one_page("/Resources << /Font << /F1 5 0 R >> /XObject << /X 6 0 R >> >>", "/X Do", {kHelvetica});
  for (int k = 0; k < depth; ++k)
    objs.push_back(stream_obj("BT /F1 9 Tf (f) Tj ET /X Do /X Do", form + " /XObject << /X " + std::to_string(7 + k) + " 0 R >> >>"));
  objs.push_back(stream_obj("BT /F1 9 Tf (end) Tj ET", form + " >>"));
  return objs;
}

}  // namespace pelvaro::test
