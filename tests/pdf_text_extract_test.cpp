// PDF to text: the page-text reader's rules and the file the command writes.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include <qpdf/Pl_Flate.hh>
#include <qpdf/Pl_String.hh>

#include "pdf/bidi.h"
#include "pdf/glyph_list.h"
#include "pdf/text_extract.h"
#include "support/stamp_fixtures.h"
#include "support/test_support.h"
#include "support/text_fixtures.h"

using namespace pelvaro;
using namespace pelvaro::test;

namespace {

// A WinAnsi Helvetica font, used as object 5 by most pages here.
const std::string kWinAnsi = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";

// Wraps a codespace block, which may be empty, and a mapping body in the CMap program text that a
// ToUnicode stream holds.
std::string cmap(const std::string& codespace, const std::string& body) {
  return "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
         "/CMapName /Test def /CMapType 2 def\n" + codespace + body + "\nendcmap CMapName currentdict /CMap defineresource pop end end\n";
}

// One page with content `content`, font F1 = `font` (object 5) and object 6 = `extra`.
std::string page_text_of(const std::string& content, const std::string& font = kWinAnsi, const std::string& extra = "null") {
  // Builds a one-page PDF from objects 1 to 6 in order and runs cmd_pdf_to_text. It returns the
  // page's text between its header and the "\n\n" that closes each section, "ERROR " plus the body
  // when the command fails, or "BAD " plus the output when the output lacks that shape.
  TempDir dir;
  write_pdf(dir.file("in.pdf"), {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                 "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
                                 stream_obj(content), font, extra});
  auto a = Invoker().call("cmd_pdf_to_text", json{{"file", dir.file("in.pdf")}, {"outputPath", dir.file("out.txt")}});
  if (!a.ok()) return "ERROR " + a.body;
  std::string out = read_file(dir.file("out.txt"));
  const std::string head = "--- Trang 1 ---\n";
  // The size check keeps the substring below from underflowing when the output is shorter than the
  // header plus the terminator.
  if (out.rfind(head, 0) != 0 || out.size() < head.size() + 2 || out.substr(out.size() - 2) != "\n\n") return "BAD " + out;
  return out.substr(head.size(), out.size() - head.size() - 2);
}

// Deflates data through qpdf pipelines into a string; finish() flushes the compressor so the
// result is complete.
std::string deflated(const std::string& data) {
  std::string out;
  Pl_String sink("z", nullptr, out);
  Pl_Flate flate("z", &sink, Pl_Flate::a_deflate);
  flate.writeString(data);
  flate.finish();
  return out;
}

// The start of the text a page gets when reading it fails; the cause follows, and the placeholder
// ends in ']'.
const std::string kFailed = "[Không thể trích xuất văn bản từ trang này: ";

}  // namespace

// A TJ adjustment adds a space only when it is below -100, whether integer or real: -250, -250.5,
// -500. and -150.25 do, while -100, -100.0, -50.5, -.5 and +200 do not. Every TJ also ends with a
// space.
TEST(PdfTextOperators, ContentRules) {
  struct Case {
    const char* name;
    std::string content, expected;
  } cases[] = {
      {"Tj in one block", "BT /F1 12 Tf 72 700 Td (Hello) Tj ET", "Hello\n"},
      {"TJ with -250", "BT /F1 12 Tf [(Hel) -250 (lo)] TJ ET", "Hel lo \n"},
      {"TJ with -50", "BT /F1 12 Tf [(Hel) -50 (lo)] TJ ET", "Hello \n"},
      {"TJ with reals below -100: word spaces like integers",
       "BT /F1 12 Tf [(Hel) -250.5 (lo) -341.836 (world)] TJ ET", "Hel lo world \n"},
      {"TJ with reals at or above -100: none", "BT /F1 12 Tf [(a) -100.0 (b) -50.5 (c) -.5 (d)] TJ ET", "abcd \n"},
      {"TJ with -100 exactly", "BT /F1 12 Tf [(a) -100 (b)] TJ ET", "ab \n"},
      {"TJ with reals written with a bare period or a plus", "BT /F1 12 Tf [(a) -500. (b) +200 (c) -150.25 (d)] TJ ET", "a bc d \n"},
      {"two blocks, two lines", "BT /F1 12 Tf (One) Tj ET BT /F1 12 Tf (Two) Tj ET", "One\nTwo\n"},
      {"each move to another line starts one", "BT /F1 12 Tf 72 700 Td (A) Tj 0 -14 Td (B) Tj 0 -14 TD (C) Tj T* (D) Tj 1 0 0 1 5 5 Tm (E) Tj ET",
       "A\nB\nC\nD\nE\n"},
      {"moves along the line, or by less than half the font size, do not; wide ones are word gaps",
       "BT /F1 10 Tf 72 700 Td (x) Tj 30 0 Td (y) Tj 5 4 Td (2) Tj 1 0 0 1 200 704 Tm (z) Tj ET", "x y2 z\n"},
      {"Tm scaling the text space: the move is measured in it", "BT /F1 1 Tf 12 0 0 12 72 700 Tm (a) Tj 0 -1.2 Td (b) Tj 0 -0.2 Td (c) Tj ET",
       "a\nbc\n"},
      {"a turned line is another line", "BT /F1 10 Tf 1 0 0 1 72 700 Tm (a) Tj 0 1 -1 0 80 700 Tm (b) Tj ET", "a\nb\n"},
      {"a move before anything is shown adds no line", "BT /F1 12 Tf 0 -14 Td T* (a) Tj ET", "a\n"},
      {"quote operators start a line and show their text", "BT /F1 12 Tf 14 TL (a) ' 1 2 (b) \" ET", "a\nb\n"},
      {"TJ lines keep their trailing space", "BT /F1 12 Tf [(one)] TJ 0 -14 Td [(two)] TJ ET", "one \ntwo \n"},
      {"undefined font contributes nothing", "BT /F9 12 Tf (x) Tj ET BT /F1 12 Tf (y) Tj ET", "\ny\n"},
      {"no font yet: skipped", "BT (x) Tj /F1 12 Tf (y) Tj ET", "y\n"},
      {"q/Q do not restore the font", "q BT /F1 12 Tf ET Q BT (z) Tj ET", "\nz\n"},
      {"ET after a line feed adds none", "BT /F1 12 Tf (a) Tj ET ET ET", "a\n"},
      {"WinAnsi beyond ASCII", "BT /F1 12 Tf (caf\\351 \\200 \\223x\\224) Tj ET", "café € “x”\n"},
      {"escapes and nested parentheses", "BT /F1 12 Tf (a\\(b\\) (c) \\\\) Tj ET", "a(b) (c) \\\n"},
      {"reading stops at an unreadable token", "BT /F1 12 Tf (ok) Tj ET ] BT /F1 12 Tf (late) Tj ET", "ok\n"},
      {"inline images are passed over", "BT /F1 9 Tf (a) Tj ET BI /W 1 /H 1 /BPC 8 /CS /G ID \x01 EI BT /F1 9 Tf (b) Tj ET", "a\nb\n"},
      {"operators inside an array show nothing", "BT /F1 12 Tf [(a) Tj (b)] TJ ET", "ab \n"},
      {"marked content with a dictionary operand", "/Span << /ActualText (x) /K [1 <<>>] >> BDC BT /F1 12 Tf (in) Tj ET EMC", "in\n"},
      {"a long run of operands before an operator", "BT /F1 12 Tf " + std::string(3000, '7').insert(1, " ") + " 1 2 3 4 5 6 7 8 9 (x) Tj ET", "x\n"},
      {"an array that never closes ends the reading", "BT /F1 12 Tf (a) Tj ET [ (b) Tj", "a\n"},
      {"arrays nested past the limit end the reading", "BT /F1 12 Tf (a) Tj ET " + std::string(100, '[') + " BT (b) Tj ET", "a\n"},
      {"a name written with #xx escapes", "BT /F#31 12 Tf (x) Tj ET", "x\n"},
      {"a comment runs to the end of its line", "BT /F1 12 Tf % (x) Tj\n(y) Tj ET", "y\n"},
      {"a line continued inside a string", "BT /F1 12 Tf (a\\\r\nb\\\nc) Tj ET", "abc\n"},
      {"octal escapes of one to three digits", "BT /F1 12 Tf (\\101\\1021\\60) Tj ET", "AB10\n"},
      {"hex strings with blanks and an odd digit", "BT /F1 12 Tf <48 65\n6C6C 6F2> Tj ET", "Hello \n"},
      {"true, false and null are operands", "BT /F1 12 Tf true (a) false null Tj ET", "a\n"},
      {"EI inside an inline image's data", "BT /F1 9 Tf (a) Tj ET BI /W 1 /H 1 ID xEIx EI BT /F1 9 Tf (b) Tj ET", "a\nb\n"},
      {"an inline image that never ends", "BT /F1 9 Tf (a) Tj ET BI /W 1 ID xyz BT /F1 9 Tf (b) Tj ET", "a\n"},
      {"a stray closing parenthesis ends the reading", "BT /F1 9 Tf (a) Tj ET ) BT /F1 9 Tf (b) Tj ET", "a\n"},
      {"braces end the reading", "BT /F1 9 Tf (a) Tj ET { BT /F1 9 Tf (b) Tj ET", "a\n"},
      {"a string that never ends ends the reading", "BT /F1 9 Tf (a) Tj ET BT /F1 9 Tf (b Tj ET", "a\n"},
      {"empty content", "", ""},
      {"Tf without a name fails", "BT 12 Tf (x) Tj ET", kFailed},
      {"Tf without operands fails", "BT Tf ET", kFailed},
  };
  // ET ends a line only when the text does not already end in a line feed, so repeated ET adds
  // nothing, while a block that showed nothing still gives "\n", even at the very start.
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A move starts a new line when it leaves the line by at least half the font size, measured
    // through the text matrix. With Tf 1 and a scale of 12, -1.2 is 14.4 points and starts a line,
    // while -0.2 is 2.4, under 6, and does not. A long move along the line adds a word space
    // instead.
    std::string got = page_text_of(c.content);
    if (c.expected == kFailed) {
      // A Tf without its name, or without any operands, fails the whole page, and the placeholder
      // closes with ']'.
      EXPECT_EQ(got.rfind(kFailed, 0), 0u) << got;
      EXPECT_EQ(got.back(), ']') << got;
    } else {
      // A stray ], ) or {, an unclosed string or array, nesting past the limit or an inline image
      // without EI stops the reading but keeps what was read before it, and those pages do not
      // fail.
      EXPECT_EQ(got, c.expected);
    }
  }
}

// Without an Encoding a simple font reads StandardEncoding, where \047 and \140 are the curly
// quotes. Differences override codes counted up from their start, 65 to B and 66 to eacute. A
// ToUnicode map wins where it has the code and the encoding fills in the rest, as C and \351 show.
TEST(PdfTextFonts, EncodingChoices) {
  // Maps the one-byte codes 41 to X and 42 to U+1EC7, leaving every other code to the font's
  // encoding.
  const std::string to_unicode_x = stream_obj(cmap("1 begincodespacerange <00> <FF> endcodespacerange\n",
                                                   "2 beginbfchar <41> <0058> <42> <1EC7> endbfchar"));
  struct Case {
    const char* name;
    std::string font, extra, content, expected;
  } cases[] = {
      {"no Encoding: StandardEncoding", "<< /Type /Font /Subtype /Type1 /BaseFont /X >>", "null",
       "BT /F1 9 Tf (it\\047s \\140q\\047 \\256) Tj ET", "it’s ‘q’ ﬁ\n"},
      {"Differences over StandardEncoding", "<< /Type /Font /Subtype /Type1 /Encoding << /Differences [65 /B /eacute] >> >>",
       "null", "BT /F1 9 Tf (ABC\\047) Tj ET", "BéC’\n"},
      {"Differences over a base encoding", "<< /Type /Font /Subtype /Type1 /Encoding << /BaseEncoding /WinAnsiEncoding /Differences [128 /udieresis] >> >>",
       "null", "BT /F1 9 Tf (\\200\\047) Tj ET", "ü'\n"},
      {"MacRoman", "<< /Type /Font /Subtype /Type1 /Encoding /MacRomanEncoding >>", "null",
       "BT /F1 9 Tf (\\216t\\216) Tj ET", "été\n"},
      {"PDFDoc", "<< /Type /Font /Subtype /Type1 /Encoding /PDFDocEncoding >>", "null", "BT /F1 9 Tf (\\240\\222) Tj ET", "€™\n"},
      {"ToUnicode first, then the named table", "<< /Type /Font /Subtype /Type1 /Encoding /WinAnsiEncoding /ToUnicode 6 0 R >>",
       to_unicode_x, "BT /F1 9 Tf (ABC\\351) Tj ET", "XệCé\n"},
      {"simple font with ToUnicode: one-byte codes", "<< /Type /Font /Subtype /TrueType /ToUnicode 6 0 R >>", to_unicode_x,
       "BT /F1 9 Tf (ABA) Tj ET", "XệX\n"},
      {"a code the map lacks: the font's encoding", "<< /Type /Font /Subtype /TrueType /ToUnicode 6 0 R >>", to_unicode_x,
       "BT /F1 9 Tf (AC) Tj ET", "XC\n"},
      {"UniGB-UCS2-H reads UTF-16BE", "<< /Type /Font /Subtype /Type0 /Encoding /UniGB-UCS2-H >>", "null",
       "BT /F1 9 Tf <4E2D6587> Tj ET", "中文\n"},
      {"the other UTF-16 CMaps too, vertical ones included", "<< /Type /Font /Subtype /Type0 /Encoding /UniJIS-UTF16-V >>", "null",
       "BT /F1 9 Tf <65E5672C> Tj ET", "日本\n"},
      {"other encoding names fail when used", "<< /Type /Font /Subtype /Type0 /Encoding /90ms-RKSJ-H >>", "null",
       "BT /F1 9 Tf <4E2D> Tj ET", kFailed},
      {"other encoding names unused: no failure", "<< /Type /Font /Subtype /Type0 /Encoding /90ms-RKSJ-H >>", "null",
       "BT /F9 9 Tf <4E2D> Tj ET", "\n"},
      {"other encoding names with a ToUnicode map read through it", "<< /Type /Font /Subtype /Type0 /Encoding /90ms-RKSJ-H /ToUnicode 6 0 R >>",
       to_unicode_x, "BT /F1 9 Tf (AB) Tj ET", "Xệ\n"},
      {"Identity-H without ToUnicode fails unused", "<< /Type /Font /Subtype /Type0 /Encoding /Identity-H >>", "null",
       "BT /F9 9 Tf (x) Tj ET", kFailed},
      {"Identity-V without ToUnicode fails too", "<< /Type /Font /Subtype /Type0 /Encoding /Identity-V >>", "null", "", kFailed},
      {"an encoding name that is not UTF-8 counts as none", "<< /Type /Font /Subtype /TrueType /Encoding /Bad#FF /ToUnicode 6 0 R >>",
       to_unicode_x, "BT /F1 9 Tf (A) Tj ET", "X\n"},
      {"an encoding name that is not UTF-8, no ToUnicode: StandardEncoding",
       "<< /Type /Font /Subtype /Type1 /Encoding /Bad#FF >>", "null", "BT /F1 9 Tf (\047) Tj ET", "’\n"},
      {"Identity-H with a ToUnicode that is not a stream", "<< /Type /Font /Subtype /Type0 /Encoding /Identity-H /ToUnicode 6 0 R >>",
       "<< /Not /AStream >>", "", kFailed},
      {"ToUnicode that cannot be decoded", "<< /Type /Font /Subtype /Type0 /Encoding /Identity-H /ToUnicode 6 0 R >>",
       stream_obj("garbage", "/Filter /FlateDecode"), "", kFailed},
  };
  // Identity-H or Identity-V without a usable ToUnicode fails the page even when the font is
  // unused, while a CMap name such as 90ms-RKSJ-H fails only when text is shown with it. An
  // encoding name that is not UTF-8 counts as absent.
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string got = page_text_of(c.content, c.font, c.extra);
    if (c.expected == kFailed) EXPECT_EQ(got.rfind(kFailed, 0), 0u) << got;
    else EXPECT_EQ(got, c.expected);
  }
}

// Builds a Type0 font whose single CIDFontType0 descendant declares the given Registry and
// Ordering; more is appended right after the Encoding name.
TEST(PdfTextFonts, CidFontsOfAdobeCollections) {
  auto type0 = [](const std::string& encoding, const std::string& registry, const std::string& ordering, const std::string& more = "") {
    return "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /" + encoding + more +
           " /DescendantFonts [<< /Type /Font /Subtype /CIDFontType0 /BaseFont /X /CIDSystemInfo << /Registry (" + registry +
           ") /Ordering (" + ordering + ") /Supplement 2 >> >>] >>";
  };
  char a[8];
  // The Adobe-Japan1 CID of あ as four uppercase hex digits, written into the content strings
  // below.
  std::snprintf(a, sizeof a, "%04X", japan1_cid(U'あ'));
  // A CID of 0 or less means the collection's table could not be read, as the message says.
  ASSERT_GT(japan1_cid(U'あ'), 0) << "poppler-data's Adobe-Japan1 table is missing";
  // Object 6 maps code 0001 to X and is used only by fonts that name /ToUnicode 6 0 R.
  const std::string map = stream_obj(cmap("1 begincodespacerange <0000> <FFFF> endcodespacerange\n", "1 beginbfchar <0001> <0058> endbfchar"));
  struct Case {
    const char* name;
    std::string font, content, expected;
  } cases[] = {
      {"Identity-V reads like Identity-H", type0("Identity-V", "Adobe", "Japan1"), std::string("BT /F1 9 Tf <") + a + "> Tj ET", "あ\n"},
      {"a vertical CMap that builds on its horizontal one", type0("90ms-RKSJ-V", "Adobe", "Japan1"),
       "BT /F1 9 Tf <82A0815B> Tj ET", "あー\n"},
      {"a CID the table does not give", type0("Identity-H", "Adobe", "Japan1"), "BT /F1 9 Tf <FFF0> Tj ET", "\uFFFD\n"},
      {"a code missing from ToUnicode falls back to the table", type0("Identity-H", "Adobe", "Japan1", " /ToUnicode 6 0 R"),
       std::string("BT /F1 9 Tf <0001") + a + "> Tj ET", "Xあ\n"},
      {"a collection without a table fails unused", type0("Identity-H", "Adobe", "Identity"), "", kFailed},
      {"another registry fails", type0("Identity-H", "Other", "Japan1"), "", kFailed},
      {"a CMap name outside the collection fails when used", type0("UniKS-UCS2-X", "Adobe", "Japan1"), "BT /F1 9 Tf <0041> Tj ET", kFailed},
      {"a CMap name that leaves the folder fails when used", type0("..#2F..#2FAdobe-Japan1#2F90ms-RKSJ-H", "Adobe", "Japan1"),
       "BT /F1 9 Tf (A) Tj ET", kFailed},
  };
  // Without a ToUnicode entry the CID goes through the collection's table, and a CID the table
  // lacks gives U+FFFD. A collection with no table, or another registry, fails the page even
  // unused, while a CMap name outside the collection, or one whose #2F escapes give slashes, fails
  // once it is used.
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string got = page_text_of(c.content, c.font, map);
    if (c.expected == kFailed) EXPECT_EQ(got.rfind(kFailed, 0), 0u) << got;
    else EXPECT_EQ(got, c.expected);
  }
}

// Every case uses Identity-H with object 6 as its ToUnicode, so codes are cut by the map's
// codespace ranges: with 00 to 7F and 8000 to FFFF, 41 is read as one byte and 8001 as two.
TEST(PdfTextFonts, ToUnicodeMaps) {
  const std::string type0 = "<< /Type /Font /Subtype /Type0 /Encoding /Identity-H /ToUnicode 6 0 R >>";
  struct Case {
    const char* name;
    std::string map, content, expected;
  } cases[] = {
      {"Vietnamese through bfchar",
       cmap("1 begincodespacerange <0000> <FFFF> endcodespacerange\n",
            "7 beginbfchar <0001> <0056> <0002> <0069> <0003> <1EC7> <0004> <0074> <0005> <0020> <0006> <004E> <0007> <0061> endbfchar\n"
            "1 beginbfchar <0008> <006D> endbfchar"),
       "BT /F1 9 Tf <0001000200030004000500060007> Tj <0008> Tj ET", "Việt Nam\n"},
      {"a range of the whole two-byte space",
       cmap("1 begincodespacerange <0000> <FFFF> endcodespacerange\n", "1 beginbfrange <0000> <FFFF> <0000> endbfrange"),
       "BT /F1 9 Tf <004800691EA1> Tj ET", "Hiạ\n"},
      {"a range of the whole four-byte space",
       cmap("1 begincodespacerange <00000000> <FFFFFFFF> endcodespacerange\n",
            "1 beginbfrange <00000000> <FFFFFFFF> <0000> endbfrange"),
       "BT /F1 9 Tf <0000004800000069> Tj ET", "Hi\n"},
      {"range with an array, index checked",
       cmap("1 begincodespacerange <0000> <FFFF> endcodespacerange\n", "1 beginbfrange <0010> <0013> [<0041> <0042>] endbfrange"),
       "BT /F1 9 Tf <0010001100120013> Tj ET", "AB\xEF\xBF\xBD\xEF\xBF\xBD\n"},
      {"range offset counts up the last unit",
       cmap("1 begincodespacerange <0000> <FFFF> endcodespacerange\n", "1 beginbfrange <0020> <0030> <0061> endbfrange"),
       "BT /F1 9 Tf <00200022> Tj ET", "ac\n"},
      {"mixed code lengths by codespace",
       cmap("2 begincodespacerange <00> <7F> <8000> <FFFF> endcodespacerange\n",
            "2 beginbfchar <41> <0041> <8001> <00E9> endbfchar"),
       "BT /F1 9 Tf <418001418001> Tj ET", "AéAé\n"},
      {"bfchar to a surrogate pair and to several units",
       cmap("1 begincodespacerange <0000> <FFFF> endcodespacerange\n",
            "2 beginbfchar <0001> <D83DDE00> <0002> <00660066> endbfchar"),
       "BT /F1 9 Tf <00010002> Tj ET", "😀ff\n"},
      {"later entries win over earlier ones where they overlap",
       cmap("1 begincodespacerange <0000> <FFFF> endcodespacerange\n",
            "1 beginbfrange <0000> <FFFF> <0000> endbfrange\n"
            "2 beginbfchar <0041> <0058> <0043> <0059> endbfchar\n"
            "2 beginbfrange <0042> <0044> <0061> <0043> <0043> <005A> endbfrange\n"
            "1 beginbfchar <0044> <0051> endbfchar"),
       "BT /F1 9 Tf <00400041004200430044004500FF> Tj ET", "@XaZQE\u00FF\n"},
      {"a narrow range inside a wide one splits it",
       cmap("1 begincodespacerange <0000> <FFFF> endcodespacerange\n",
            "1 beginbfrange <0000> <00FF> <0100> endbfrange\n1 beginbfrange <0010> <0011> [<0041> <0042>] endbfrange"),
       "BT /F1 9 Tf <000F0010001100120000> Tj ET", "\u010FAB\u0112\u0100\n"},
      {"an odd last byte is dropped",
       cmap("1 begincodespacerange <0000> <FFFF> endcodespacerange\n", "1 beginbfchar <0041> <0041> endbfchar"),
       "BT /F1 9 Tf <004100> Tj ET", "A\n"},
  };
  // In the overlap case, 0040 keeps the identity @, 0041 the bfchar X, 0042 the a of the range
  // starting at 0061, 0043 the later one-code range Z, 0044 the last bfchar Q, and 0045 and 00FF
  // the identity again.
  for (auto& c : cases) {
    // Inside 0000 to 00FF, mapped to 0100 plus the code, the later range 0010 to 0011 splits the
    // wider one: 000F gives U+010F and 0012 gives U+0112 again.
    SCOPED_TRACE(c.name);
    // A range with an array gives one destination per code from its start; codes past the end of
    // the array, 0012 and 0013 here, give U+FFFD.
    EXPECT_EQ(page_text_of(c.content, type0, stream_obj(c.map)), c.expected);
  }
}

// Page 2 names an Identity-H font without ToUnicode that its content never uses, and it still
// fails. Pages 1 and 3 are extracted around it, and the cause names F2.
TEST(PdfTextDocument, FailedPageKeepsItsPlaceAndOthersAreExtracted) {
  TempDir dir;
  // Page 2 has a font with Identity-H and no ToUnicode; its content never uses it.
  write_pdf(dir.file("in.pdf"),
            {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
             "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 7 0 R >> >> /Contents 6 0 R >>",
             "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 7 0 R /F2 8 0 R >> >> /Contents 6 0 R >>",
             "<< /Type /Page /Parent 2 0 R /Resources 9 0 R /Contents [6 0 R 10 0 R] >>",
             stream_obj("BT /F1 9 Tf (Page) Tj ET"), kWinAnsi,
             "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H >>",
             "<< /Font << /F1 7 0 R >> >>", stream_obj("BT /F1 9 Tf (three) Tj ET")});
  // The output path lies in folders that do not exist yet; they are created, and the body is the
  // path as a JSON string.
  auto a = Invoker().call("cmd_pdf_to_text", json{{"file", dir.file("in.pdf")}, {"outputPath", dir.file("sub/dir/out.txt")}});
  ASSERT_TRUE(a.ok()) << a.body;
  EXPECT_EQ(a.body, json(dir.file("sub/dir/out.txt")).dump());
  std::string out = read_file(dir.file("sub/dir/out.txt"));
  // Each section is its header, the page's text, then "\n\n", so page 1's "Page\n" is followed by
  // two more line feeds before the next header.
  const std::string expected_start = "--- Trang 1 ---\nPage\n\n\n--- Trang 2 ---\n" + kFailed;
  EXPECT_EQ(out.substr(0, expected_start.size()), expected_start);
  EXPECT_NE(out.find("F2"), std::string::npos) << "the cause names the font: " << out;
  // Page 3 reads its resources through object 9 and joins streams 6 and 10, and each block gives
  // its own line.
  const std::string expected_end = "]\n\n--- Trang 3 ---\nPage\nthree\n\n\n";
  ASSERT_GE(out.size(), expected_end.size());
  EXPECT_EQ(out.substr(out.size() - expected_end.size()), expected_end);
}

// obj7 changes per case, font 8's ToUnicode 9 maps H to W, and resources 10 name the WinAnsi font
// 5, so reading "Wi" rather than "Hi" shows that font 8 was chosen.
TEST(PdfTextDocument, InheritedFontsAndParentChain) {
  // The page (3) hangs below an intermediate node (6) below the root (2).
  struct Case {
    const char* name;
    std::string root_extra, node_extra, obj7;
    std::string expected;
  } cases[] = {
      {"referenced resources of an ancestor", "/Resources 7 0 R", "/Parent 2 0 R", "<< /Font << /F1 5 0 R >> >>", "Hi\n"},
      {"the nearest ancestor wins", "/Resources 10 0 R", "/Resources 7 0 R /Parent 2 0 R", "<< /Font << /F1 8 0 R >> >>",
       "Wi\n"},
      {"direct resources of an ancestor", "", "/Resources << /Font << /F1 5 0 R >> >> /Parent 2 0 R", "null", "Hi\n"},
      {"direct resources of the root", "/Resources << /Font << /F1 8 0 R >> >>", "/Parent 2 0 R", "null", "Wi\n"},
      {"Parent naming a missing object", "", "/Parent 40 0 R", "null", kFailed},
      {"Parent that is not a dictionary", "", "/Parent 7 0 R", "7", kFailed},
      {"a loop in the Parent chain", "", "/Parent 7 0 R", "<< /Type /Pages /Kids [] /Count 0 /Parent 6 0 R >>", kFailed},
  };
  TempDir dir;
  Invoker inv;
  // Resources are looked up from the nearest ancestor first, so node 6's object 7 beats the root's
  // object 10. A Parent that is missing, is not a dictionary, or loops back through object 7 fails
  // the page, not the command.
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Page 3 has no Resources of its own and hangs below node 6, whose Parent is set per case.
    write_pdf(dir.file("in.pdf"), {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [6 0 R] /Count 1 " + c.root_extra + " >>",
                                   "<< /Type /Page /Parent 6 0 R /Contents 4 0 R >>",
                                   stream_obj("BT /F1 9 Tf (Hi) Tj ET"), kWinAnsi,
                                   "<< /Type /Pages /Kids [3 0 R] /Count 1 " + c.node_extra + " >>", c.obj7,
                                   "<< /Type /Font /Subtype /Type1 /ToUnicode 9 0 R >>",
                                   stream_obj(cmap("", "1 beginbfchar <48> <0057> endbfchar")),
                                   "<< /Font << /F1 5 0 R >> >>"});
    auto a = inv.call("cmd_pdf_to_text", json{{"file", dir.file("in.pdf")}, {"outputPath", dir.file("out.txt")}});
    ASSERT_TRUE(a.ok()) << a.body;
    std::string out = read_file(dir.file("out.txt"));
    const std::string head = "--- Trang 1 ---\n";
    ASSERT_EQ(out.rfind(head, 0), 0u) << out;
    std::string body = out.substr(head.size());
    if (c.expected == kFailed) EXPECT_EQ(body.rfind(kFailed, 0), 0u) << body;
    else EXPECT_EQ(body, c.expected + "\n\n");
  }
}

TEST(PdfTextDocument, StreamsAndDecodingLimits) {
  // A compressed stream is read decoded; one whose filter cannot be undone is read raw; the
  // pieces join without a separator.
  TempDir dir;
  // Contents joins three streams: a deflated one, one under a filter that is not undone and so is
  // read raw, and a plain one.
  write_pdf(dir.file("in.pdf"),
            {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
             "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 5 0 R >> >> /Contents [4 0 R 6 0 R 7 0 R] >>",
             stream_obj(deflated("BT /F1 9 Tf (zipped) Tj"), "/Filter /FlateDecode"), kWinAnsi,
             stream_obj(" ( raw) Tj ET", "/Filter /JBIG2Decode"), stream_obj("BT /F1 9 Tf (end) Tj ET")});
  auto a = Invoker().call("cmd_pdf_to_text", json{{"file", dir.file("in.pdf")}, {"outputPath", dir.file("out.txt")}});
  ASSERT_TRUE(a.ok()) << a.body;
  // "zipped" and " raw" join inside one block across the stream boundary, and "end" comes from a
  // second block on its own line.
  EXPECT_EQ(read_file(dir.file("out.txt")), "--- Trang 1 ---\nzipped raw\nend\n\n\n");

  // A small stream that inflates past the limit is refused rather than held in memory.
  QPDF q;
  q.emptyPDF();
  QPDFObjectHandle bomb = QPDFObjectHandle::newStream(&q);
  // A megabyte of zero bytes, which deflates to a small stream.
  bomb.replaceStreamData(deflated(std::string(1 << 20, '\0')), QPDFObjectHandle::newName("/FlateDecode"),
                         QPDFObjectHandle::newNull());
  std::string out, err;
  // With a limit of 4096 decoded bytes the stream is refused, out stays empty and err gives the
  // reason; the default limit used next lets the full 1 MiB through.
  EXPECT_FALSE(pdf::decoded_stream(bomb, out, err, 4096));
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(err.empty());
  EXPECT_TRUE(pdf::decoded_stream(bomb, out, err));
  EXPECT_EQ(out.size(), size_t{1} << 20);
}

// The body of each page's section of a written text.
std::vector<std::string> sections_of(const std::string& out) {
  // Walks the sections in order from header 1 and stops at the first offset that does not start
  // with the next expected header; each part runs to the following header or to the end.
  std::vector<std::string> parts;
  for (size_t at = 0, n = 1; at < out.size(); ++n) {
    std::string head = "--- Trang " + std::to_string(n) + " ---\n";
    if (out.compare(at, head.size(), head) != 0) break;
    size_t next = out.find("--- Trang " + std::to_string(n + 1) + " ---\n", at);
    if (next == std::string::npos) next = out.size();
    parts.push_back(out.substr(at + head.size(), next - at - head.size()));
    at = next;
  }
  return parts;
}

// Pages 3, 5, ...: each with content `contents[k]` and the resources `resources`; `more` from then on.
std::vector<std::string> pages_of(const std::vector<std::string>& contents, const std::string& resources,
                                  const std::vector<std::string>& more) {
  std::string kids;
  // Page k is object 3 + 2k and its content is 4 + 2k, so with n pages the objects in more are
  // numbered from 3 + 2n.
  for (size_t k = 0; k < contents.size(); ++k) kids += std::to_string(3 + 2 * k) + " 0 R ";
  std::vector<std::string> objs = {"<< /Type /Catalog /Pages 2 0 R >>",
                                   "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(contents.size()) + " >>"};
  for (size_t k = 0; k < contents.size(); ++k) {
    objs.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources " + resources + " /Contents " +
                   std::to_string(4 + 2 * k) + " 0 R >>");
    objs.push_back(contents[k]);
  }
  objs.insert(objs.end(), more.begin(), more.end());
  return objs;
}

// One reading budget spans all pages. Once it is spent, every later page gets the too-large
// placeholder, and the written text stays under 1 MiB.
TEST(PdfTextDocument, OneBudgetForTheWholeDocument) {
  const std::string too_large = kFailed + "the document is too large to read";
  const std::string form = "/Type /XObject /Subtype /Form /BBox [0 0 612 792]";
  // Eight pages, each drawing a form of 4000 letters 16^4 = 65 536 times through four levels.
  std::vector<std::string> levels = {kWinAnsi};
  // With 8 pages the extras start at object 19: the font, then forms 20 to 23, each drawing the
  // next 16 times, then the text form, object 24.
  for (int level = 0; level < 4; ++level) {
    std::string draws;
    for (int k = 0; k < 16; ++k) draws += "/X Do ";
    levels.push_back(stream_obj(draws, form + " /Resources << /XObject << /X " + std::to_string(21 + level) + " 0 R >> >>"));
  }
  levels.push_back(stream_obj("BT /F1 1 Tf (" + std::string(4000, 'a') + ") Tj ET", form + " /Resources << /Font << /F1 19 0 R >> >>"));
  // One byte that the font's map turns into 1000 letters.
  const std::string letters = "<< /Type /Font /Subtype /TrueType /ToUnicode 8 0 R >>";
  std::string thousand;
  for (int k = 0; k < 1000; ++k) thousand += "0041";
  // The single code 01 maps to 1000 letters, so each \x01 shown yields 1000 of them.
  const std::string many = stream_obj(cmap("1 begincodespacerange <00> <FF> endcodespacerange\n", "1 beginbfchar <01> <" + thousand + "> endbfchar"));
  // 80 MiB of alternating '0' and ' ', which makes forty million small number operands.
  std::string zeros(size_t{80} << 20, ' ');
  for (size_t k = 0; k < zeros.size(); k += 2) zeros[k] = '0';
  // A hundred pages sharing one content stream of 1 MiB.
  std::vector<std::string> shared = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                     stream_obj("%" + std::string(1 << 20, 'x') + "\nBT /F1 9 Tf (page) Tj ET"), kWinAnsi};
  std::string kids;
  for (int k = 0; k < 100; ++k) {
    kids += std::to_string(5 + k) + " 0 R ";
    shared.push_back("<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 4 0 R >> >> /Contents 3 0 R >>");
  }
  // Object 2 is filled in only now that the kid list is known; the pages are objects 5 to 104, and
  // all use content 3 and font 4.
  shared[1] = "<< /Type /Pages /Kids [" + kids + "] /Count 100 >>";

  struct Case {
    const char* name;
    std::vector<std::string> objects;
    size_t read;  // pages read before the budget is spent; the others fail
  } cases[] = {
      {"forms drawn 65 536 times on each of 8 pages",
       pages_of(std::vector<std::string>(8, stream_obj("/X Do")), "<< /Font << /F1 19 0 R >> /XObject << /X 20 0 R >> >>", levels), 0},
      {"a page of 80 MiB of numbers, 80 KB deflated",
       pages_of({stream_obj(deflated(zeros), "/Filter /FlateDecode")}, "<< >>", {}),
       0},
      {"pages that each turn 70 000 bytes into 70 million letters",
       pages_of({stream_obj("BT /F1 9 Tf (" + std::string(70000, '\x01') + ") Tj ET"), stream_obj("BT /F1 9 Tf (\001) Tj ET")},
                "<< /Font << /F1 7 0 R >> >>", {letters, many}),
       0},
      {"a hundred pages sharing 1 MiB of content", shared, 63},
  };
  TempDir dir;
  Invoker inv;
  // In the letters case the second page shows a single code yet fails, because the first page
  // already spent the document's budget. In the shared case each page's reading of object 3 is
  // charged again, so only the first 63 pages are read.
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_pdf(dir.file("in.pdf"), c.objects);
    auto a = inv.call("cmd_pdf_to_text", json{{"file", dir.file("in.pdf")}, {"outputPath", dir.file("out.txt")}});
    ASSERT_TRUE(a.ok()) << a.body;
    std::string out = read_file(dir.file("out.txt"));
    auto parts = sections_of(out);
    // pdfinfo's page count must equal the number of sections found, so every page has a section,
    // whether read or failed.
    EXPECT_EQ(tool_output("pdfinfo '" + dir.file("in.pdf") + "' | grep -c '^Pages: *" + std::to_string(parts.size()) + "$'"), "1\n");
    ASSERT_GT(parts.size(), c.read);
    for (size_t k = 0; k < parts.size(); ++k) {
      SCOPED_TRACE(k + 1);
      // A page that is read shows only "page": the 1 MiB comment line gives no text.
      if (k < c.read) EXPECT_EQ(parts[k], "page\n\n\n");
      else EXPECT_EQ(parts[k].rfind(too_large, 0), 0u) << parts[k].substr(0, 200);
    }
    EXPECT_LT(out.size(), size_t{1} << 20);
  }
}

TEST(PdfTextDocument, CommandFailuresAndEmptyDocument) {
  TempDir dir;
  Invoker inv;
  write_pdf(dir.file("empty.pdf"), {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"});
  // An empty page tree gives an empty text file, which still exists.
  auto a = inv.call("cmd_pdf_to_text", json{{"file", dir.file("empty.pdf")}, {"outputPath", dir.file("e.txt")}});
  ASSERT_TRUE(a.ok()) << a.body;
  EXPECT_TRUE(file_exists(dir.file("e.txt")));
  EXPECT_EQ(read_file(dir.file("e.txt")), "");

  write_file(dir.file("junk.pdf"), "not a pdf at all");
  write_file(dir.file("a-file"), "x");
  std::filesystem::create_directory(dir.file("full"));
  write_file(dir.file("full/x"), "x");
  // The tree lists page 3 three times, so three sections are written before the save fails.
  write_pdf(dir.file("three.pdf"), {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 3 0 R 3 0 R] /Count 3 >>",
                                    "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
                                    stream_obj("BT /F1 9 Tf (Page) Tj ET"), kWinAnsi});
  struct Case {
    std::string input, output, prefix;
  } cases[] = {
      {dir.file("missing.pdf"), dir.file("o.txt"), "Lỗi mở PDF: "},
      {dir.file("junk.pdf"), dir.file("o.txt"), "Lỗi mở PDF: "},
      {dir.file("empty.pdf"), dir.file("a-file/o.txt"), "Lỗi lưu file TXT: "},
      {dir.file("empty.pdf"), dir.path(), "Lỗi lưu file TXT: "},
      // pages read and written beside it, then the file cannot take the folder's place
      {dir.file("three.pdf"), dir.file("full"), "Lỗi lưu file TXT: "},
  };
  // Open errors come from a missing or non-PDF input. Save errors come from an output below a
  // regular file, a directory as output, or the non-empty folder "full", which the finished file
  // cannot replace.
  for (auto& c : cases) {
    SCOPED_TRACE(c.input + " -> " + c.output);
    auto r = inv.call("cmd_pdf_to_text", json{{"file", c.input}, {"outputPath", c.output}});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.body.rfind(c.prefix, 0), 0u) << r.body;
    EXPECT_GT(r.body.size(), c.prefix.size() + 3);
  }
  // The cases with a missing or unreadable input never create o.txt.
  EXPECT_FALSE(file_exists(dir.file("o.txt")));
  // The text is written as pages are read: a write that fails leaves no piece of it behind.
  for (auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename().string().find(".pelvaro-"), std::string::npos) << e.path();
}

// Underscores split ligature parts, and a suffix after a period is dropped. uni takes groups of
// four uppercase hex digits, and u takes four to six. Surrogates, lowercase hex, wrong digit
// counts and names outside the list give "".
TEST(PdfTextGlyphNames, AdobeGlyphListRules) {
  struct Case {
    const char* name;
    const char* text;
  } cases[] = {
      {"A", "A"}, {"eacute", "é"}, {"udieresis", "ü"}, {"germandbls", "ß"}, {"quotedblleft", "“"},
      {"fi", "fi"}, {"ffl", "ffl"}, {"f_f_i", "ffi"}, {"T_h", "Th"}, {"a.sc", "a"}, {"eacute.alt1", "é"},
      {"uni1EC7", "ệ"}, {"uni00650301", "e\u0301"}, {"u1F600", "😀"}, {"u00E9", "é"},
      {"uniD800", ""}, {"uni00e9", ""}, {"u12", ""}, {"u1234567", ""}, {"uni00E", ""},
      {"g123", ""}, {".notdef", ""}, {"", ""},
  };
  for (auto& c : cases) EXPECT_EQ(pdf::glyph_name_to_utf8(c.name), c.text) << c.name;

  // A prefix of one or two letters followed by a decimal code: 32, 65 and 233 give text, while 28,
  // 127, 150 and 256 do not, nor do three letters, a trailing non-digit, no prefix or four digits.
  Case numbered[] = {{"a65", "A"}, {"g233", "é"}, {"Cd32", " "}, {"a28", ""}, {"a127", ""}, {"a150", ""},
                     {"a256", ""}, {"abc65", ""}, {"a6x", ""}, {"65", ""}, {"a1234", ""}};
  for (auto& c : numbered) EXPECT_EQ(pdf::numbered_glyph_name(c.name), c.text) << c.name;
}

TEST(PdfTextBidi, DrawnLinesInReadingOrder) {
  using Pieces = std::vector<std::string>;
  struct Case {
    const char* name;
    Pieces drawn, logical;
  } cases[] = {
      {"left to right untouched", {"a", "b", " ", "1"}, {"a", "b", " ", "1"}},
      {"a Hebrew word", {"ם", "ו", "ל", "ש"}, {"ש", "ל", "ו", "ם"}},
      {"numbers keep their order", {"1", "2", " ", "ם", "ו", "ל", "ש"}, {"ש", "ל", "ו", "ם", " ", "1", "2"}},
      {"a ligature's letters stay in order", {"ب", "لا"}, {"لا", "ب"}},
      {"a Latin word in a Hebrew line", {"ם", "ו", "ל", "ש", " ", "P", "D", "F", " ", "ה", "ז"},
       {"ז", "ה", " ", "P", "D", "F", " ", "ש", "ל", "ו", "ם"}},
  };
  // A right-to-left run is reversed into reading order, while digits and a Latin word inside it
  // keep their left-to-right order, and a piece of two letters stays whole.
  for (auto& c : cases) {
    std::vector<pdf::DrawnPiece> p;
    // Each piece's position is its index, so drawn order and position agree.
    for (auto& t : c.drawn) p.push_back({t, static_cast<double>(p.size())});
    pdf::to_logical_order(p);
    Pieces got;
    for (auto& d : p) got.push_back(d.text);
    EXPECT_EQ(got, c.logical) << c.name;
  }
  // A right-to-left line is taken in the order of positions, whatever order it was drawn in:
  // here the final period first, then the letters from the left.
  std::vector<pdf::DrawnPiece> drawn = {{".", 0}, {" ", 22.5}, {"ם", 5}, {"ו", 10}, {"ל", 15}, {"ש", 20}, {"ה", 25}, {"ז", 30}};
  pdf::to_logical_order(drawn);
  std::string line;
  for (auto& d : drawn) line += d.text;
  EXPECT_EQ(line, "זה שלום.");
}
