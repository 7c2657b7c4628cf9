// PDF to text reads what a viewer shows: word gaps measured on the page in any rotation, CID
// fonts whose embedded program maps their glyphs, and annotation appearances. Each fixture is
// also read by poppler and mupdf, so the expectation is what they show.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "pdf/text_string.h"
#include "pdf/unicode_font.h"
#include "support/stamp_fixtures.h"
#include "support/test_support.h"

using namespace pelvaro;
using namespace pelvaro::test;

namespace {

const std::string kFailed = "[Không thể trích xuất văn bản từ trang này: ";

// Helvetica's advances (thousandths of an em), so that every reader places the glyphs alike.
int helvetica_width(char c) {
  static const std::map<char, int> w = {
      {' ', 278}, {'!', 278}, {',', 278}, {'.', 278}, {':', 278}, {'-', 333}, {'A', 667}, {'B', 667}, {'C', 722}, {'D',
      722}, {'E', 667}, {'F', 611}, {'G', 778}, {'H', 722}, {'I', 278}, {'J', 500}, {'K', 667}, {'L', 556}, {'M', 833},
      {'N', 722}, {'O', 778}, {'P', 667}, {'Q', 778}, {'R', 722}, {'S', 667}, {'T', 611}, {'U', 722}, {'V', 667}, {'W',
      944}, {'X', 667}, {'Y', 667}, {'Z', 611}, {'a', 556}, {'b', 556}, {'c', 500}, {'d', 556}, {'e', 556}, {'f', 278},
      {'g', 556}, {'h', 556}, {'i', 222}, {'j', 222}, {'k', 500}, {'l', 222}, {'m', 833}, {'n', 556}, {'o', 556}, {'p',
      556}, {'q', 556}, {'r', 333}, {'s', 500}, {'t', 278}, {'u', 556}, {'v', 500}, {'w', 722}, {'x', 500}, {'y', 500},
      {'z', 500}};
  auto it = w.find(c);
  return it == w.end() ? 556 : it->second;
}

std::string helvetica() {
  std::string widths;
  for (int c = 32; c <= 126; ++c) widths += std::to_string(helvetica_width(static_cast<char>(c))) + " ";
  return "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 126"
         " /Widths [" + widths + "] >>";
}

double width_of(const std::string& word, double size) {
  double w = 0;
  for (char c : word) w += helvetica_width(c) * size / 1000;
  return w;
}

std::string num(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.3f", v);
  return b;
}

// One page of `content` with F1 = Helvetica (object 5), then `more` as objects 6, 7, ...
std::string one_page(const std::string& content, const std::string& page_extra = "", const std::vector<std::string>& more = {}) {
  std::vector<std::string> objs = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> " +
                                       page_extra + " /Contents 4 0 R >>",
                                   stream_obj(content), helvetica()};
  objs.insert(objs.end(), more.begin(), more.end());
  return pdf_text(objs);
}

struct Read {
  std::string ours, poppler, mupdf;
};

Read read_all(const std::string& pdf) {
  TempDir dir;
  write_file(dir.file("in.pdf"), pdf);
  Read r;
  auto a = Invoker().call("cmd_pdf_to_text", json{{"file", dir.file("in.pdf")}, {"outputPath", dir.file("out.txt")}});
  if (!a.ok()) {
    r.ours = "ERROR " + a.body;
  } else {
    std::string out = read_file(dir.file("out.txt"));
    const std::string head = "--- Trang 1 ---\n";
    r.ours = out.rfind(head, 0) == 0 && out.size() >= head.size() + 2 ? out.substr(head.size(), out.size() - head.size() - 2) : "BAD " + out;
  }
  r.poppler = tool_output("pdftotext -enc UTF-8 " + sh_quote(dir.file("in.pdf")) + " -");
  r.mupdf = tool_output("mutool draw -q -F txt " + sh_quote(dir.file("in.pdf")));
  return r;
}

struct Case {
  std::string name, pdf, expected;
  std::vector<std::string> peer_words;  // what both peers show
  std::vector<std::string> poppler_words = {};  // what pdftotext shows besides
  std::vector<std::string> absent = {};  // what neither we nor they show
};

void check(const std::vector<Case>& cases) {
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Read r = read_all(c.pdf);
    if (c.expected == kFailed) {
      EXPECT_EQ(r.ours.rfind(kFailed, 0), 0u) << r.ours;
    } else {
      EXPECT_EQ(r.ours, c.expected);
    }
    for (auto& w : c.peer_words) {
      EXPECT_NE(r.poppler.find(w), std::string::npos) << "pdftotext lacks " << w << ":\n" << r.poppler;
      EXPECT_NE(r.mupdf.find(w), std::string::npos) << "mutool lacks " << w << ":\n" << r.mupdf;
    }
    for (auto& w : c.poppler_words) EXPECT_NE(r.poppler.find(w), std::string::npos) << "pdftotext lacks " << w << ":\n" << r.poppler;
    for (auto& w : c.absent) {
      EXPECT_EQ(r.ours.find(w), std::string::npos) << w;
      EXPECT_EQ(r.mupdf.find(w), std::string::npos) << "mutool shows " << w;
    }
  }
}

// Words of an OCR layer: each placed by its own Tm, stretched by its own Tz to the width the scan
// shows, a gap of `gap` units between them; shown by Tj or by one-element TJ arrays.
std::string ocr_words(const std::vector<std::string>& words, double x, double y, double gap, bool tj_arrays) {
  const int tz[] = {80, 120, 90, 110, 100, 70};
  std::string body;
  for (size_t k = 0; k < words.size(); ++k) {
    int z = tz[k % 6];
    body += "1 0 0 1 " + num(x) + " " + num(y) + " Tm " + std::to_string(z) + " Tz " +
            (tj_arrays ? "[(" + words[k] + ")] TJ\n" : "(" + words[k] + ") Tj\n");
    x += width_of(words[k], 10) * z / 100 + gap;
  }
  return body;
}

// Each letter placed on its own (spaces are not drawn, only skipped), a small rounding error on
// each position.
std::string placed_letters(const std::string& text, double x, double y, bool by_tm) {
  const double jitter[] = {0, 0.3, -0.2, 0.1};
  std::string body = by_tm ? "" : "0 " + num(y) + " Td ";
  double prev = 0;
  int k = 0;
  for (char c : text) {
    if (c == ' ') {
      x += width_of(" ", 10);
      continue;
    }
    double at = x + jitter[k++ % 4];
    body += by_tm ? "1 0 0 1 " + num(at) + " " + num(y) + " Tm" : num(at - prev) + " 0 Td";
    body += std::string(" [(") + c + ")] TJ\n";
    prev = at;
    x += width_of(std::string(1, c), 10);
  }
  return body;
}

}  // namespace

TEST(PdfTextRecall, WordGapsMeasuredOnThePage) {
  const std::vector<std::string> lorem = {"Lorem", "ipsum", "dolor", "sit", "amet,", "consetetur"};
  const std::string line = "Lorem ipsum dolor sit amet, consetetur";
  std::vector<Case> cases;
  // The page turned each way by the CTM; the words are placed where the turned page shows them.
  struct Turn {
    const char* name;
    std::string cm;
    double x, y;
  } turns[] = {{"upright", "1 0 0 1 0 0", 72, 300},
               {"turned by 0 -1 1 0 0 1 cm", "0 -1 1 0 0 1", -700, 300},
               {"upside down", "-1 0 0 -1 612 792", 72, 300},
               {"turned the other way", "0 1 -1 0 612 0", 72, 300}};
  for (auto& t : turns)
    for (bool arrays : {false, true})
      cases.push_back({std::string(t.name) + (arrays ? ", TJ" : ", Tj"),
                       one_page("q " + t.cm + " cm BT 3 Tr /F1 10 Tf\n" + ocr_words(lorem, t.x, t.y, 3, arrays) + "ET Q"),
                       line + (arrays ? " \n" : "\n"), {line}});
  // The text matrix turns the words instead, and two lines of them stay two lines.
  cases.push_back({"turned by Tm, two lines",
                   one_page("BT /F1 10 Tf 0 1 -1 0 300 100 Tm (Lorem) Tj 0 1 -1 0 300 131 Tm (ipsum) Tj"
                            " 0 1 -1 0 314 100 Tm (dolor) Tj 0 1 -1 0 314 125.5 Tm (sit) Tj ET"),
                   "Lorem ipsum\ndolor sit\n", {"Lorem ipsum", "dolor sit"}});
  cases.push_back({"lines in a turned page",
                   one_page("q 0 1 -1 0 612 0 cm BT /F1 10 Tf 1 0 0 1 72 300 Tm (Lorem) Tj 1 0 0 1 104 300 Tm (ipsum) Tj"
                            " 1 0 0 1 72 286 Tm (dolor) Tj 1 0 0 1 100 286 Tm (sit) Tj ET Q"),
                   "Lorem ipsum\ndolor sit\n", {"Lorem ipsum", "dolor sit"}});
  // Letters each placed on their own: their gaps are rounding, not word spaces.
  for (bool by_tm : {true, false})
    cases.push_back({by_tm ? "letters placed by Tm" : "letters placed by Td",
                     one_page("BT /F1 10 Tf\n" + placed_letters("Name: ALENAZI, HALIMA", 72, 700, by_tm) + "ET"),
                     "Name: ALENAZI, HALIMA \n", {"Name: ALENAZI, HALIMA"}});
  // A label at the margin, then the line from its start: placed back over more than a glyph.
  cases.push_back({"a string placed back before the last one",
                   one_page("BT /F1 10 Tf 1 0 0 1 500 700 Tm (Function) Tj 1 0 0 1 72 700 Tm (int main) Tj ET"),
                   "Function int main\n", {"Function", "int main"}});
  // Both sides of the gap rule: a kern of 0.08 em joins, a space of 0.2 em splits, also when the
  // CTM scales the page (the gap is measured against the font's size there).
  for (const char* scale : {"1 0 0 1 0 0", "3 0 0 3 -100 -1400"}) {
    std::string s = scale;
    cases.push_back({"a kern and a word gap under " + s,
                     one_page("q " + s + " cm BT /F1 10 Tf 72 700 Td (Ke) Tj " + num(width_of("Ke", 10) + 0.8) + " 0 Td (rned) Tj " +
                              num(width_of("rned", 10) + 2) + " 0 Td (words) Tj ET Q"),
                     "Kerned words\n", {"Kerned words"}});
  }
  check(cases);
}

namespace {

std::string hex4(unsigned v) {
  char b[8];
  std::snprintf(b, sizeof b, "%04X", v & 0xFFFF);
  return b;
}

std::string pdf_of(QPDF& q) {
  QPDFWriter w(q);
  w.setOutputMemory();
  w.setStaticID(true);
  w.write();
  auto buf = w.getBufferSharedPointer();
  return std::string(reinterpret_cast<const char*>(buf->getBuffer()), buf->getSize());
}

// A subset of DejaVu Sans embedded as a CIDFontType2 under Identity-H without ToUnicode: the
// codes are glyph ids, or with `gid_map` CIDs that are the characters' code points, which a
// CIDToGIDMap stream maps to the glyphs (pdftotext reads such CIDs as Unicode).
std::string truetype_page(const std::string& text, bool gid_map) {
  QPDF q;
  q.emptyPDF();
  pdf::UnicodeFontSubset sub;
  sub.add_text(text);
  QPDFObjectHandle font = *sub.build(q);
  font.removeKey("/ToUnicode");
  std::string hex = sub.hex_string(text);
  if (gid_map) {
    std::string codes = "<", map;
    auto chars = pdf::utf8_to_codepoints(text);
    for (size_t k = 1, n = 0; k + 4 <= hex.size() - 1; k += 4, ++n) {
      unsigned gid = static_cast<unsigned>(std::stoul(hex.substr(k, 4), nullptr, 16));
      unsigned cid = static_cast<unsigned>(chars[n]);
      if (map.size() < 2 * (cid + 1)) map.resize(2 * (cid + 1), '\0');
      map[2 * cid] = static_cast<char>(gid >> 8);
      map[2 * cid + 1] = static_cast<char>(gid & 0xFF);
      codes += hex4(cid);
    }
    hex = codes + ">";
    font.getKey("/DescendantFonts").getArrayItem(0).replaceKey("/CIDToGIDMap", QPDFObjectHandle::newStream(&q, map));
  }
  QPDFObjectHandle page = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] /Resources << /Font << >> >> >>");
  page.getKey("/Resources").getKey("/Font").replaceKey("/F1", font);
  page.replaceKey("/Contents", QPDFObjectHandle::newStream(&q, "BT /F1 14 Tf 40 700 Td " + hex + " Tj ET"));
  QPDFPageDocumentHelper(q).addPage(QPDFPageObjectHelper(q.makeIndirectObject(page)), false);
  return pdf_of(q);
}

// The table `tag` of an OpenType file.
std::string sfnt_table(const std::string& otf, const char* tag) {
  auto be = [&](size_t at, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | static_cast<unsigned char>(otf[at + i]);
    return v;
  };
  for (uint32_t k = 0, n = be(4, 2); k < n; ++k) {
    size_t rec = 12 + 16 * k;
    if (otf.compare(rec, 4, tag) == 0) return otf.substr(be(rec + 8, 4), be(rec + 12, 4));
  }
  return {};
}

// Nimbus Sans (CFF outlines, named glyphs) embedded as a CIDFontType0 under Identity-H without
// ToUnicode, the codes its glyph ids: as a bare CFF program, or as the whole OpenType file.
std::string cff_page(const std::string& text, bool opentype) {
  const std::string path = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
  std::string otf = read_file(path);
  FT_Library lib;
  FT_Init_FreeType(&lib);
  FT_Face face;
  FT_New_Face(lib, path.c_str(), 0, &face);
  std::string hex = "<", w = "[";
  for (char c : text) {
    FT_UInt gid = FT_Get_Char_Index(face, static_cast<unsigned char>(c));
    FT_Load_Glyph(face, gid, FT_LOAD_NO_SCALE);
    hex += hex4(gid);
    w += " " + std::to_string(gid) + " [" + std::to_string(face->glyph->advance.x * 1000 / face->units_per_EM) + "]";
  }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  std::string program = opentype ? otf : sfnt_table(otf, "CFF ");
  return pdf_text({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
                   stream_obj("BT /F1 14 Tf 40 700 Td " + hex + "> Tj ET"),
                   "<< /Type /Font /Subtype /Type0 /BaseFont /NimbusSans-Regular /Encoding /Identity-H /DescendantFonts"
                   " [<< /Type /Font /Subtype /CIDFontType0 /BaseFont /NimbusSans-Regular /CIDSystemInfo << /Registry (Adobe)"
                   " /Ordering (Identity) /Supplement 0 >> /DW 1000 /W " + w + "] /FontDescriptor 6 0 R >>] >>",
                   "<< /Type /FontDescriptor /FontName /NimbusSans-Regular /Flags 32 /FontBBox [-200 -300 1200 1000]"
                   " /ItalicAngle 0 /Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 /FontFile3 7 0 R >>",
                   stream_obj(program, opentype ? "/Subtype /OpenType" : "/Subtype /CIDFontType0C")});
}

// An Identity-H font whose FontFile2 holds `program`.
std::string program_page(const std::string& program) {
  return pdf_text({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
                   stream_obj("BT /F1 14 Tf 40 700 Td <00240025> Tj ET"),
                   "<< /Type /Font /Subtype /Type0 /BaseFont /Broken /Encoding /Identity-H /DescendantFonts"
                   " [<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Broken /CIDToGIDMap /Identity /CIDSystemInfo"
                   " << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor 6 0 R >>] >>",
                   "<< /Type /FontDescriptor /FontName /Broken /Flags 32 /FontBBox [0 0 1000 1000] /ItalicAngle 0"
                   " /Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 /FontFile2 7 0 R >>",
                   stream_obj(program)});
}

}  // namespace

TEST(PdfTextRecall, EmbeddedProgramsMapIdentityCodes) {
  const std::string form = "DEMANDE DE RATTACHEMENT A UN ASSURE";
  const std::string dejavu = read_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  // Neither peer reads a program's own tables for these (pdftotext takes the glyph ids for
  // Unicode, mutool gives U+FFFD): the programs' tables are the reference.
  check({
      {"TrueType cmap, Identity CIDToGIDMap", truetype_page(form, false), form + "\n", {}},
      {"TrueType cmap through a CIDToGIDMap stream", truetype_page("Attestation n°42 été", true), "Attestation n°42 été\n", {},
       {"Attestation", "n°42", "été"}},
      {"bare CFF, glyph names", cff_page("Ordonnance du 12 mai", false), "Ordonnance du 12 mai\n", {}},
      {"CFF in an OpenType file", cff_page("Ordonnance du 12 mai", true), "Ordonnance du 12 mai\n", {}},
      // Where neither the file nor the program maps a code, the page keeps its failure line.
      {"a program that is no font", program_page(std::string(4096, 'x')), kFailed, {}},
      {"a truncated TrueType program", program_page(dejavu.substr(0, 2048)), kFailed, {}},
      {"a program too short to be a font", program_page("true"), kFailed, {}},
  });
}

namespace {

// A page with a title and annotations `annots` (objects from 6 on); `forms` follow them.
std::string annotated_page(const std::string& annots, const std::vector<std::string>& objects) {
  std::vector<std::string> objs = {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [6 0 R] >> >>",
                                   "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >>"
                                   " /Contents 4 0 R /Annots [" + annots + "] >>",
                                   stream_obj("BT /F1 20 Tf 150 700 Td (CERTIFICATE OF COMPLETION) Tj ET"), helvetica()};
  objs.insert(objs.end(), objects.begin(), objects.end());
  return pdf_text(objs);
}

std::string appearance(const std::string& content, const std::string& extra = "") {
  return stream_obj(content, "/Type /XObject /Subtype /Form /BBox [0 0 200 20] /Resources << /Font << /Helv 5 0 R >> >> " + extra);
}

}  // namespace

TEST(PdfTextRecall, AnnotationAppearancesAfterThePage) {
  // A certificate whose body is one multi-line text field.
  const std::string field =
      "/Tx BMC q BT /Helv 12 Tf 2 180 Td 14 TL (This certifies that Nguyen Van An) Tj T* (completed the course in full) Tj"
      " T* (on the first of June) Tj ET Q EMC";
  const std::string widget = "<< /Type /Annot /Subtype /Widget /FT /Tx /T (body) /Ff 4096 /F 4 /Rect [100 400 500 600] /AP << /N 7 0 R >> >>";
  const std::string body_form =
      stream_obj(field, "/Type /XObject /Subtype /Form /BBox [0 0 400 200] /Resources << /Font << /Helv 5 0 R >> >>");
  const std::string body = "This certifies that Nguyen Van An\ncompleted the course in full\non the first of June\n";
  check({
      {"a filled multi-line text field", annotated_page("6 0 R", {widget, body_form}), "CERTIFICATE OF COMPLETION\n" + body,
       {"CERTIFICATE OF COMPLETION", "This certifies that Nguyen Van An", "on the first of June"}},
      {"hidden, not viewed and popup annotations are not read",
       annotated_page("6 0 R 8 0 R 9 0 R 10 0 R",
                      {widget, body_form, "<< /Type /Annot /Subtype /FreeText /F 2 /Rect [100 300 300 320] /AP << /N 11 0 R >> >>",
                       "<< /Type /Annot /Subtype /FreeText /F 34 /Rect [100 250 300 270] /AP << /N 11 0 R >> >>",
                       "<< /Type /Annot /Subtype /Popup /Rect [100 200 300 220] /AP << /N 11 0 R >> >>",
                       appearance("BT /Helv 10 Tf 2 5 Td (Hidden words) Tj ET")}),
       "CERTIFICATE OF COMPLETION\n" + body, {"This certifies that Nguyen Van An"}, {}, {"Hidden words"}},
      {"the state that AS names",
       annotated_page("6 0 R", {"<< /Type /Annot /Subtype /Stamp /F 4 /Rect [100 150 300 170] /AS /On /AP << /N << /On 7 0 R /Off 8 0 R >> >> >>",
                                appearance("BT /Helv 10 Tf 2 5 Td (Approved state) Tj ET"),
                                appearance("BT /Helv 10 Tf 2 5 Td (Refused state) Tj ET")}),
       "CERTIFICATE OF COMPLETION\nApproved state\n", {"Approved state"}, {}, {"Refused state"}},
      {"states without AS draw nothing",
       annotated_page("6 0 R", {"<< /Type /Annot /Subtype /Stamp /Rect [100 150 300 170] /AP << /N << /On 7 0 R >> >> >>",
                                appearance("BT /Helv 10 Tf 2 5 Td (Approved state) Tj ET")}),
       "CERTIFICATE OF COMPLETION\n", {"CERTIFICATE OF COMPLETION"}, {}, {"Approved state"}},
      // The form's Matrix turns its BBox; the turned box is fitted onto Rect, the words stay words.
      {"a turned appearance fitted onto its rectangle",
       annotated_page("6 0 R", {"<< /Type /Annot /Subtype /FreeText /F 4 /Rect [400 100 420 300] /AP << /N 7 0 R >> >>",
                                appearance("BT /Helv 10 Tf 2 5 Td (Turned) Tj 1 0 0 1 40 5 Tm (note) Tj ET", "/Matrix [0 1 -1 0 0 0]")}),
       "CERTIFICATE OF COMPLETION\nTurned note\n", {"Turned note"}},
  });
}
