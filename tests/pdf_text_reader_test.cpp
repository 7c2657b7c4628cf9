// PDF to text on pages drawn the way real producers draw them, checked against poppler and mupdf.
#include <gtest/gtest.h>

#include "support/stamp_fixtures.h"
#include "support/test_support.h"
#include "support/text_fixtures.h"

using namespace pelvaro;
using namespace pelvaro::test;

namespace {

std::string our_text(Invoker& inv, const TempDir& dir) {
  auto a = inv.call("cmd_pdf_to_text", json{{"file", dir.file("in.pdf")}, {"outputPath", dir.file("out.txt")}});
  if (!a.ok()) return "ERROR " + a.body;
  std::string out = read_file(dir.file("out.txt"));
  const std::string head = "--- Trang 1 ---\n";
  if (out.rfind(head, 0) != 0 || out.size() < head.size() + 2) return "BAD " + out;
  return out.substr(head.size(), out.size() - head.size() - 2);
}

// Ligature characters as their letters, so words compare as typed.
std::string plain(std::string s) {
  const std::pair<const char*, const char*> lig[] = {
      {"\uFB00", "ff"}, {"\uFB01", "fi"}, {"\uFB02", "fl"}, {"\uFB03", "ffi"}, {"\uFB04", "ffl"}};
  for (auto [from, to] : lig)
    for (size_t at; (at = s.find(from)) != std::string::npos;) s.replace(at, std::string(from).size(), to);
  return s;
}

}  // namespace

TEST(PdfTextReader, PagesAsReadersShowThem) {
  TempDir dir;
  Invoker inv;
  for (auto& f : text_fixtures()) {
    SCOPED_TRACE(f.name);
    write_pdf(dir.file("in.pdf"), f.objects);
    EXPECT_EQ(our_text(inv, dir), f.text);
    // The fixture shows what it claims: the independent readers find the same words.
    std::string poppler = plain(tool_output("pdftotext -enc UTF-8 '" + dir.file("in.pdf") + "' -"));
    std::string mupdf = plain(tool_output("mutool draw -q -F txt '" + dir.file("in.pdf") + "'"));
    for (auto& w : f.words) {
      EXPECT_NE(poppler.find(w), std::string::npos) << "pdftotext lacks " << w << ":\n" << poppler;
      EXPECT_NE(mupdf.find(w), std::string::npos) << "mutool lacks " << w << ":\n" << mupdf;
    }
    for (auto& w : f.poppler_words) EXPECT_NE(poppler.find(w), std::string::npos) << "pdftotext lacks " << w << ":\n" << poppler;
  }
}

TEST(PdfTextReader, FormsThatMultiplyFailTheirPage) {
  TempDir dir;
  Invoker inv;
  // Four levels draw 15 forms: all of them are read.
  write_pdf(dir.file("in.pdf"), doubling_forms(3));
  EXPECT_EQ(our_text(inv, dir), "f\nf\nf\nend\nend\nf\nend\nend\nf\nf\nend\nend\nf\nend\nend\n");
  // Forty levels would draw 2^41 forms: the page fails instead of running for hours.
  write_pdf(dir.file("in.pdf"), doubling_forms(40));
  std::string got = our_text(inv, dir);
  EXPECT_EQ(got.rfind("[Không thể trích xuất văn bản từ trang này: ", 0), 0u) << got.substr(0, 200);
}
