// Real-world and broken inputs through every page operation.
#include <gtest/gtest.h>

#include "support/pdf_pages_calls.h"
#include "support/stamp_fixtures.h"

namespace pelvaro::test {
namespace {

class Inputs : public ::testing::Test {
 protected:
  TempDir dir;
  Invoker inv;
  std::string good;
  void SetUp() override {
    good = dir.file("good.pdf");
    make_pdf(good, {.pages = 2});
  }
  json page(int n, long long rot = 0) { return {{"originalPage", n}, {"rotation", rot}, {"deleted", false}}; }
  // Runs each operation on `in`, writing under out/; `check` looks at each operation's answer.
  struct Run {
    std::string what;
    Answer answer;
  };
  std::vector<Run> run_all(const std::string& in) {
    std::string out = dir.file("out");
    std::filesystem::create_directories(out);  // a single-file merge needs its folder
    std::vector<Run> runs;
    runs.push_back({"info", inv.call("cmd_get_pdf_info", json{{"path", in}})});
    runs.push_back({"merge one", inv.call("cmd_merge_pdfs", json{{"files", {in}}, {"outputPath", out + "/m1.pdf"}})});
    runs.push_back({"merge first", inv.call("cmd_merge_pdfs", json{{"files", {in, good}}, {"outputPath", out + "/m2.pdf"}})});
    runs.push_back({"merge later", inv.call("cmd_merge_pdfs", json{{"files", {good, in}}, {"outputPath", out + "/m3.pdf"}})});
    runs.push_back({"split", inv.call("cmd_split_pdf", json{{"file", in}, {"mode", "all_pages"}, {"outputDir", out}})});
    runs.push_back({"organize", inv.call("cmd_organize_pdf", json{{"file", in},
                                                                  {"instructions", json::array({page(2, 90), page(1)})},
                                                                  {"outputPath", out + "/o.pdf"}})});
    return runs;
  }
};

// Broken inputs: each operation answers its own message with a cause, and writes nothing.
TEST_F(Inputs, BrokenInputsFailCleanly) {
  std::string full = read_file(good);
  struct Case {
    std::string name;
    std::function<void(const std::string&)> make;
  } cases[] = {
      {"missing.pdf", [](const std::string&) {}},
      {"empty.pdf", [](const std::string& p) { write_file(p, ""); }},
      {"folder.pdf", [](const std::string& p) { std::filesystem::create_directory(p); }},
      {"words.pdf", [](const std::string& p) { write_file(p, "Dear reader,\nthis is plain text.\n"); }},
      {"truncated.pdf", [&](const std::string& p) { write_file(p, full.substr(0, full.size() / 2)); }},
      {"password.pdf", [](const std::string& p) { make_pdf(p, {.pages = 2, .user_password = "secret"}); }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string in = dir.file(c.name);
    c.make(in);
    for (auto& r : run_all(in)) {
      SCOPED_TRACE(r.what);
      std::string e = err(r.answer);
      std::string prefix = r.what == "info"          ? (c.name == "missing.pdf" ? "File không tồn tại: " : "Không thể mở file PDF: ")
                           : r.what == "merge one"   ? "Lỗi tải PDF: "
                           : r.what.starts_with("merge") ? "Lỗi mở file '" + in + "': "
                                                     : "Lỗi tải PDF: ";
      EXPECT_EQ(e.rfind(prefix, 0), 0u) << e;
      EXPECT_GT(e.size(), prefix.size() + 2) << e;  // a cause follows
    }
    EXPECT_EQ(folder_names(dir.file("out")), std::vector<std::string>{});
    std::filesystem::remove_all(in);
  }
}

// Files as they come: object streams, nested trees, encryption with an empty user password, a
// cross-reference table the reader rebuilds, or none at all. Every output opens elsewhere and
// shows its pages.
TEST_F(Inputs, RealWorldShapes) {
  struct Case {
    std::string name;
    PdfLayout layout;
    void (*damage)(const std::string&) = nullptr;
  } cases[] = {
      {"objstm.pdf", {.pages = 3, .nest_group = 2, .version = "1.5", .object_streams = true}},
      {"locked.pdf", {.pages = 3, .user_password = "", .info = {{"/Title", "T"}}}},
      {"damaged.pdf", {.pages = 3}, damage_xref},
      {"no-xref.pdf", {.pages = 3}, strip_xref},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string in = dir.file(c.name);
    make_pdf(in, c.layout);
    if (c.damage) c.damage(in);
    auto runs = run_all(in);
    for (auto& r : runs) ASSERT_TRUE(r.answer.ok()) << r.what << ": " << r.answer.body;
    json facts = json::parse(runs[0].answer.body);
    EXPECT_EQ(facts["pageCount"], 3);
    EXPECT_EQ(facts["encrypted"], c.layout.user_password.has_value());
    std::string out = dir.file("out");
    struct Expect {
      std::string file;
      std::vector<int> pages;
    } outputs[] = {{"m1.pdf", {1, 2, 3}}, {"m2.pdf", {1, 2, 3, 1, 2}}, {"m3.pdf", {1, 2, 1, 2, 3}},
                   {"good_page_001.pdf", {}}, {c.name.substr(0, c.name.size() - 4) + "_page_002.pdf", {2}},
                   {"o.pdf", {2, 1}}};
    for (auto& o : outputs) {
      if (o.pages.empty()) continue;
      std::string p = out + "/" + o.file;
      EXPECT_EQ(page_texts(p), page_labels(o.pages)) << o.file;
      EXPECT_EQ(qpdf_check_errors(p), "") << o.file;
    }
    EXPECT_EQ(pdfinfo_pages(out + "/o.pdf").at(0).rotation, 90);
    if (c.layout.user_password) {
      // The base's and the input's protection stays on what comes from them.
      EXPECT_TRUE(pdfinfo(out + "/m1.pdf").encrypted);
      EXPECT_TRUE(pdfinfo(out + "/o.pdf").encrypted);
      EXPECT_TRUE(pdfinfo(out + "/locked_page_001.pdf").encrypted);
    }
    std::filesystem::remove_all(out);
  }
}

// A /Contents array entry that names a missing object, or is null: the outputs draw the page
// without it, and qpdf finds nothing to complain about (it refuses null items in the array).
TEST_F(Inputs, ContentsArraysWithMissingEntries) {
  std::string in = dir.file("gaps.pdf");
  const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> ";
  write_pdf(in, {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [4 0 R 5 0 R] /Count 2 >>",
                 "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
                 page + "/Contents [6 0 R 99 0 R 7 0 R] >>", page + "/Contents [null 8 0 R] >>",
                 stream_obj("BT /F1 20 Tf 72 700 Td (Page) Tj"), stream_obj(" ( 1) Tj ET"),
                 stream_obj("BT /F1 20 Tf 72 700 Td (Page 2) Tj ET")});
  auto runs = run_all(in);
  for (auto& r : runs) ASSERT_TRUE(r.answer.ok()) << r.what << ": " << r.answer.body;
  std::string out = dir.file("out");
  struct Expect {
    std::string file;
    std::vector<int> pages;
  } outputs[] = {{"m1.pdf", {1, 2}}, {"m2.pdf", {1, 2, 1, 2}}, {"m3.pdf", {1, 2, 1, 2}},
                 {"gaps_page_001.pdf", {1}}, {"gaps_page_002.pdf", {2}}, {"o.pdf", {2, 1}}};
  for (auto& o : outputs) {
    SCOPED_TRACE(o.file);
    std::string p = out + "/" + o.file;
    EXPECT_EQ(page_texts(p), page_labels(o.pages));
    EXPECT_EQ(qpdf_check_errors(p), "");
  }
}

// A long split loads its input afresh part-way; pieces after that are as good as the first.
TEST_F(Inputs, LongSplitOfAnEncryptedFile) {
  std::string in = dir.file("locked.pdf");
  make_pdf(in, {.pages = 400, .nest_group = 7, .inherited_rotate = 90, .user_password = ""});
  std::string out = dir.file("out");
  json pieces = ok(inv.call("cmd_split_pdf", json{{"file", in}, {"mode", "fixed_count"}, {"pagesPerFile", 100},
                                                  {"outputDir", out}}));
  ASSERT_EQ(pieces.size(), 4u);  // the last one comes from a second load
  for (int c = 0; c < 4; ++c) {
    std::string p = pieces[c];
    EXPECT_EQ(page_texts(p), page_labels(range(100 * c + 1, 100 * c + 100))) << p;
    EXPECT_TRUE(pdfinfo(p).encrypted) << p;
    EXPECT_EQ(pdfinfo_pages(p).at(99).rotation, 90) << p;
    EXPECT_EQ(qpdf_check_errors(p), "") << p;
  }
}

TEST_F(Inputs, ThousandPages) {
  std::string in = dir.file("thick.pdf");
  make_pdf(in, {.pages = 1000, .nest_group = 10});
  std::string out = dir.file("out");
  json pieces = ok(inv.call("cmd_split_pdf", json{{"file", in}, {"mode", "all_pages"}, {"outputDir", out}}));
  ASSERT_EQ(pieces.size(), 1000u);
  EXPECT_EQ(pieces[999], out + "/thick_page_1000.pdf");
  for (int n : {1, 500, 1000}) EXPECT_EQ(page_texts(pieces[n - 1]), page_labels({n}));

  json reversed = json::array();
  for (int n = 1000; n >= 1; --n) reversed.push_back(page(n));
  ok(inv.call("cmd_organize_pdf", json{{"file", in}, {"instructions", reversed}, {"outputPath", out + "/rev.pdf"}}));
  auto texts = page_texts(out + "/rev.pdf");
  ASSERT_EQ(texts.size(), 1000u);
  EXPECT_EQ(texts[0], "Page 1000");
  EXPECT_EQ(texts[999], "Page 1");

  ok(inv.call("cmd_merge_pdfs", json{{"files", {in, in}}, {"pageRanges", {{in, "990-"}}}, {"outputPath", out + "/m.pdf"}}));
  // The one range text applies to both listings of the same path.
  auto tail = page_labels(range(990, 1000)), both = tail;
  both.insert(both.end(), tail.begin(), tail.end());
  EXPECT_EQ(page_texts(out + "/m.pdf"), both);
  EXPECT_EQ(qpdf_check_errors(out + "/rev.pdf"), "");
}

}  // namespace
}  // namespace pelvaro::test
