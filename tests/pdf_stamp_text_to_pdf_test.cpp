// Text to PDF with lines outside ASCII: drawn with the embedded Unicode font, while ASCII
// documents keep the Helvetica layout byte for byte.
#include <gtest/gtest.h>

#include "lib/text_to_pdf.h"
#include "support/stamp_fixtures.h"
#include "support/test_support.h"

using namespace pelvaro;
using namespace pelvaro::test;

namespace {

Answer to_pdf(const std::string& text_file, const std::string& out) {
  return Invoker().call("cmd_text_to_pdf", json{{"textFile", text_file}, {"outputPath", out}});
}

}  // namespace

// Fifty ASCII lines fill a first page of 45 and a second of 5, and nothing in the output may carry
// a Type0 font.
TEST(TextToPdfUnicode, AsciiDocumentsKeepTheHelveticaLayout) {
  TempDir dir;
  std::string text;
  // Each line holds parentheses and ends in a backslash, so the comparison with text_page_content
  // also covers string escaping.
  for (int i = 0; i < 50; ++i) text += "Line " + std::to_string(i) + " (x) \\\n";
  write_file(dir.file("a.txt"), text);
  auto a = to_pdf(dir.file("a.txt"), dir.file("a.pdf"));
  ASSERT_TRUE(a.ok()) << a.body;
  auto lines = split_lines(text);
  auto q = open_pdf(dir.file("a.pdf"));
  auto pages = q->getAllPages();
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(content_streams(pages[0]), std::vector<std::string>{text_page_content(lines, 0, 45)});
  EXPECT_EQ(content_streams(pages[1]), std::vector<std::string>{text_page_content(lines, 45, 5)});
  for (auto& p : pages) EXPECT_EQ(p.getKey("/Resources").getKey("/Font").getKeys(), std::set<std::string>{"/F1"});
  // Searching the raw file bytes rules out a Type0 font written anywhere, even one that no page
  // refers to.
  EXPECT_EQ(read_file(dir.file("a.pdf")).find("Type0"), std::string::npos);
}

TEST(TextToPdfUnicode, VietnameseLinesReadBackAsWritten) {
  TempDir dir;
  // The ASCII line between the Vietnamese ones forces a switch from F2 back to F1 and then to F2
  // again inside one text block.
  const std::vector<std::string> lines = {"Cộng hòa Xã hội Chủ nghĩa Việt Nam", "Độc lập - Tự do - Hạnh phúc", "Plain ASCII line (1)",
                                          "Những điều cần biết: ưu tiên, khẩn cấp, ẩn, ỹ, Ữ."};
  std::string text;
  for (auto& l : lines) text += l + "\n";
  // The second page holds only ASCII lines and keeps the plain layout.
  for (int i = 0; i < 45; ++i) text += "ascii " + std::to_string(i) + "\n";
  write_file(dir.file("vi.txt"), text);
  auto a = to_pdf(dir.file("vi.txt"), dir.file("vi.pdf"));
  ASSERT_TRUE(a.ok()) << a.body;

  std::string shown = tool_output("pdftotext -f 1 -l 1 -layout '" + dir.file("vi.pdf") + "' -");
  for (auto& l : lines) EXPECT_NE(shown.find(l), std::string::npos) << l << "\n" << shown;

  auto q = open_pdf(dir.file("vi.pdf"));
  auto pages = q->getAllPages();
  ASSERT_EQ(pages.size(), 2u);
  QPDFObjectHandle fonts = pages[0].getKey("/Resources").getKey("/Font");
  EXPECT_EQ(fonts.getKey("/F1").getKey("/BaseFont").getName(), "/Helvetica");
  EXPECT_EQ(fonts.getKey("/F2").getKey("/Subtype").getName(), "/Type0");
  std::string c = content_streams(pages[0]).at(0);
  // The block opens with the same F1 selection, start position and leading as the plain layout,
  // then selects F2 before the first hex string.
  EXPECT_EQ(c.rfind("BT\n/F1 11 Tf\n1 0 0 1 50 780 Tm\n14 TL\n/F2 11 Tf\n<", 0), 0u) << c;
  EXPECT_NE(c.find("> '\n/F1 11 Tf\n(Plain ASCII line \\(1\\)) '\n/F2 11 Tf\n<"), std::string::npos) << c;
  auto second_lines = split_lines(text);
  EXPECT_EQ(content_streams(pages[1]), std::vector<std::string>{text_page_content(second_lines, 45, 4)});
  EXPECT_FALSE(pages[1].getKey("/Resources").getKey("/Font").hasKey("/F2"));

  // Our own reader gets the text back through the font's ToUnicode map.
  auto t = Invoker().call("cmd_pdf_to_text", json{{"file", dir.file("vi.pdf")}, {"outputPath", dir.file("back.txt")}});
  ASSERT_TRUE(t.ok()) << t.body;
  std::string back = read_file(dir.file("back.txt"));
  std::string joined;
  for (auto& l : lines) joined += l + "\n";  // each ' starts a line
  // The reader's output starts with the page-1 header, then each written line on its own, then the
  // first ASCII filler line.
  EXPECT_EQ(back.rfind("--- Trang 1 ---\n" + joined + "ascii 0", 0), 0u) << back;
}
