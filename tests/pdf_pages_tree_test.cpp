// Page trees as damaged files and odd producers write them, through every PDF tool.
#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>

#include <functional>

#include "pdf/document.h"
#include "pdf/pages_source.h"
#include "support/pagetree_fixtures.h"
#include "support/pdf_pages_calls.h"
#include "support/stamp_fixtures.h"

namespace pelvaro::test {
namespace {

// The cause each tool must put into its load error when the catalog leads to no page tree.
const std::string kNoTree = "no page tree could be read";

// One tool's call on an input, with what a success writes and the load-error text it answers.
struct ToolRun {
  // Label used in traces and to pick the checks made for each tool.
  std::string tool;
  // The raw reply of the call. Failure cases read its error and success cases read its body.
  Answer answer;
  std::string error;  // the load failure's full text, with {} for the cause
  // PDF outputs and the page texts each must show; the text tool's output is checked apart.
  std::vector<std::pair<std::string, std::vector<std::string>>> pdfs;
};

// good is a sound two-page file used beside the damaged input in the merge runs.
class PageTrees : public ::testing::Test {
 protected:
  TempDir dir;
  Invoker inv;
  std::string good;
  void SetUp() override {
    good = dir.file("good.pdf");
    make_pdf(good, {.pages = 2});
  }
  // Path under out/, where every tool of run_every_tool writes.
  std::string out(const std::string& name) { return dir.file("out/" + name); }

  // Every tool on `in`, whose pages show `texts`; outputs go to out/.
  std::vector<ToolRun> run_every_tool(const std::string& in, const std::vector<std::string>& texts) {
    // Created up front because several tools write straight into out/ rather than making their own
    // folder.
    std::filesystem::create_directories(dir.file("out"));
    // The input's file name without extension, which the split pieces are named after.
    const std::string stem = std::filesystem::path(in).stem().string();
    // The texts good.pdf shows, needed for the merged outputs.
    const auto two = page_labels({1, 2});
    // Takes a by value, so the caller's list stays unchanged.
    auto joined = [](std::vector<std::string> a, const std::vector<std::string>& b) {
      a.insert(a.end(), b.begin(), b.end());
      return a;
    };
    const size_t n = texts.size();
    std::vector<ToolRun> runs;
    // Runs every tool now, whether or not it can succeed. Callers decide from the case whether to
    // check answers, outputs or error texts.
    runs.push_back({"info", inv.call("cmd_get_pdf_info", json{{"path", in}}),
                    "Không thể mở file PDF: {}. (File có thể bị hỏng hoặc có mật khẩu bảo vệ)", {}});
    runs.push_back({"merge one", inv.call("cmd_merge_pdfs", json{{"files", {in}}, {"outputPath", out("m1.pdf")}}),
                    "Lỗi tải PDF: {}", {{out("m1.pdf"), texts}}});
    // When the damaged input is merged next to another file, the error names that file in quotes,
    // unlike the one-file merge.
    runs.push_back({"merge first",
                    inv.call("cmd_merge_pdfs", json{{"files", {in, good}}, {"outputPath", out("m2.pdf")}}),
                    "Lỗi mở file '" + in + "': {}", {{out("m2.pdf"), joined(texts, two)}}});
    runs.push_back({"merge later",
                    inv.call("cmd_merge_pdfs", json{{"files", {good, in}}, {"outputPath", out("m3.pdf")}}),
                    "Lỗi mở file '" + in + "': {}", {{out("m3.pdf"), joined(two, texts)}}});
    ToolRun split{"split",
              inv.call("cmd_split_pdf", json{{"file", in}, {"mode", "all_pages"}, {"outputDir", out("split")}}),
              "Lỗi tải PDF: {}", {}};
    // Expected piece paths are padded to three digits: k = 7 gives "_page_007", k = 12 gives
    // "_page_012".
    for (size_t k = 1; k <= n; ++k) {
      std::string number = std::to_string(k);
      split.pdfs.push_back({out("split/" + stem + "_page_" + std::string(3 - number.size(), '0') + number + ".pdf"),
                            {texts[k - 1]}});
    }
    runs.push_back(split);
    // The last page, then the first twice (the second listing its own object).
    json instructions = json::array({json{{"originalPage", n}, {"rotation", 0}, {"deleted", false}},
                                     json{{"originalPage", 1}, {"rotation", 90}, {"deleted", false}},
                                     json{{"originalPage", 1}, {"rotation", 0}, {"deleted", false}}});
    // With no texts, empty strings stand in, so the list can still be built for the pageless
    // cases, where only the error is checked.
    runs.push_back({"organize",
                    inv.call("cmd_organize_pdf",
                             json{{"file", in}, {"instructions", instructions}, {"outputPath", out("o.pdf")}}),
                    "Lỗi tải PDF: {}", {{out("o.pdf"), {texts.empty() ? "" : texts.back(), texts.empty() ? "" : texts[0],
                                                        texts.empty() ? "" : texts[0]}}}});
    runs.push_back({"compress",
                    inv.call("cmd_compress_pdf", json{{"file", in}, {"level", "low"}, {"stripMetadata", false},
                                                      {"outputPath", out("c.pdf")}}),
                    "Lỗi mở PDF: {}", {{out("c.pdf"), texts}}});
    // Each page's text followed by a footer line: page 2 of 3 gives its text, a newline, then
    // "Trang 2 / 3".
    std::vector<std::string> numbered;
    for (size_t k = 1; k <= n; ++k)
      numbered.push_back(texts[k - 1] + "\n" + "Trang " + std::to_string(k) + " / " + std::to_string(n));
    // No watermark text, only page numbers, so the footer is the only text added.
    runs.push_back({"page numbers",
                    inv.call("cmd_watermark_pdf",
                             json{{"file", in}, {"watermarkText", nullptr}, {"opacity", 0.3}, {"rotation", 45},
                                  {"size", 40}, {"pageNumbers", true}, {"pageNumberFormat", nullptr},
                                  {"outputPath", out("w.pdf")}}),
                    "Lỗi tải PDF: {}", {{out("w.pdf"), numbered}}});
    runs.push_back({"metadata",
                    inv.call("cmd_edit_metadata", json{{"file", in}, {"title", "T"}, {"author", nullptr},
                                                       {"creator", "Pelvaro"}, {"stripAll", false},
                                                       {"outputPath", out("d.pdf")}}),
                    "Lỗi tải PDF: {}", {{out("d.pdf"), texts}}});
    // The text tool writes a plain file that text_sections splits. It has no PDF outputs to check.
    runs.push_back({"text", inv.call("cmd_pdf_to_text", json{{"file", in}, {"outputPath", out("t.txt")}}),
                    "Lỗi mở PDF: {}", {}});
    return runs;
  }
};

// The page texts of the text tool's output, one per "--- Trang n ---" section, trimmed.
std::vector<std::string> text_sections(const std::string& text) {
  // Sections are looked up by number from the start of the text, and a section runs until the next
  // number's header or the end. The first missing header ends the list, so a gap in numbering
  // drops every later section.
  std::vector<std::string> out;
  for (size_t n = 1;; ++n) {
    std::string head = "--- Trang " + std::to_string(n) + " ---\n";
    size_t at = text.find(head);
    if (at == std::string::npos) break;
    size_t from = at + head.size(), to = text.find("--- Trang " + std::to_string(n + 1) + " ---\n", from);
    std::string body = text.substr(from, to == std::string::npos ? std::string::npos : to - from);
    while (!body.empty() && body.back() == '\n') body.pop_back();
    out.push_back(body);
  }
  return out;
}

// Each page once, in tree order, as poppler reads the file, in every tool's answer and output;
// every PDF written passes qpdf's check.
TEST_F(PageTrees, LoopsSharedNodesAndNonPagesReadAsViewersReadThem) {
  // A fixture writer and the original page numbers viewers show for the file it writes.
  struct Shape {
    std::string name;
    void (*write)(const std::string&);
    std::vector<int> pages;
  } shapes[] = {
      {"loop.pdf", write_looping_tree, {1, 2, 3}},
      {"shared.pdf", write_shared_node_tree, {1, 2, 3}},
      {"non-pages.pdf", write_tree_with_non_pages, {1, 2}},
  };
  for (auto& s : shapes) {
    SCOPED_TRACE(s.name);
    std::string in = dir.file(s.name);
    // Each shape is written to its own name, so the split pieces get a matching stem.
    s.write(in);
    // The fixture is what viewers see.
    const auto texts = page_texts(in);
    ASSERT_EQ(texts, page_labels(s.pages));
    ASSERT_EQ(pdfinfo(in).pages, static_cast<int>(s.pages.size()));

    // Every tool must succeed and show the pages viewers show, in the same order.
    for (auto& r : run_every_tool(in, texts)) {
      SCOPED_TRACE(r.tool);
      ASSERT_TRUE(r.answer.ok()) << r.answer.body;
      if (r.tool == "info") {
        // The info tool's page count matches the number of pages viewers read.
        EXPECT_EQ(json::parse(r.answer.body)["pageCount"], s.pages.size());
      }
      if (r.tool == "text") {
        EXPECT_EQ(text_sections(read_file(out("t.txt"))), texts);
      }
      if (r.tool == "split") {
        EXPECT_EQ(json::parse(r.answer.body).size(), s.pages.size());
      }
      for (auto& [path, expected] : r.pdfs) {
        SCOPED_TRACE(path);
        EXPECT_EQ(qpdf_check_errors(path), "");
        EXPECT_EQ(pdfinfo(path).pages, static_cast<int>(expected.size()));
        auto got = page_texts(path);
        // Where the footer is drawn over the page, the page text and the footer line are each
        // searched for in the extracted text, not matched whole.
        if (r.tool == "page numbers") {
          ASSERT_EQ(got.size(), expected.size());
          for (size_t k = 0; k < got.size(); ++k) {
            EXPECT_NE(got[k].find(expected[k].substr(0, expected[k].find('\n'))), std::string::npos) << got[k];
            EXPECT_NE(got[k].find(expected[k].substr(expected[k].find('\n') + 1)), std::string::npos) << got[k];
          }
        } else {
          EXPECT_EQ(got, expected);
        }
      }
    }
    // Removes this shape's outputs so the next shape's fixed output names start from an empty
    // folder.
    std::filesystem::remove_all(dir.file("out"));
  }
}

// A catalog that leads to no page tree: every tool answers its load error with the cause and
// writes nothing.
TEST_F(PageTrees, CatalogWithoutPageTreeFailsInEveryTool) {
  struct Case {
    std::string name;
    // Which way the catalog fails to reach a page tree.
    Pageless kind;
  } cases[] = {
      {"missing.pdf", Pageless::missing_object},
      {"stream.pdf", Pageless::stream},
      {"not-a-tree.pdf", Pageless::not_a_tree},
      {"no-readable-kid.pdf", Pageless::no_readable_kid},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string in = dir.file(c.name);
    write_pageless_catalog(in, c.kind);
    // The labels only fill the success expectations. Each of these runs must fail instead.
    for (auto& r : run_every_tool(in, page_labels({1, 2}))) {
      SCOPED_TRACE(r.tool);
      std::string expected = r.error;
      // Replaces the single {} in the tool's message with the shared cause text.
      expected.replace(expected.find("{}"), 2, kNoTree);
      EXPECT_EQ(err(r.answer), expected);
    }
    // No tool leaves any file in out for a catalog without a page tree.
    EXPECT_EQ(folder_names(dir.file("out")), std::vector<std::string>{});
    std::filesystem::remove_all(dir.file("out"));
  }
}

// A sound document without pages is no failure where the tools accept one.
TEST_F(PageTrees, WellFormedTreeWithoutPagesStillLoads) {
  std::string in = dir.file("empty.pdf");
  make_pdf(in, {.pages = 0});
  std::filesystem::create_directories(dir.file("out"));
  // A sound empty tree loads, and the info tool reports zero pages.
  EXPECT_EQ(ok(inv.call("cmd_get_pdf_info", json{{"path", in}}))["pageCount"], 0);
  EXPECT_EQ(ok(inv.call("cmd_split_pdf", json{{"file", in}, {"mode", "all_pages"}, {"outputDir", out("split")}})),
            json::array());
  // Organisation asks for page 1 of none and fails because no page is kept, not with a load error.
  EXPECT_EQ(err(inv.call("cmd_organize_pdf", json{{"file", in},
                                                  {"instructions", json::array({json{{"originalPage", 1},
                                                                                     {"rotation", 0},
                                                                                     {"deleted", false}}})},
                                                  {"outputPath", out("o.pdf")}})),
            "Không có trang nào được giữ lại sau khi chỉnh sửa");
  ok(inv.call("cmd_pdf_to_text", json{{"file", in}, {"outputPath", out("t.txt")}}));
  // The text tool writes an empty file, with no section headers.
  EXPECT_EQ(read_file(out("t.txt")), "");
  ok(inv.call("cmd_edit_metadata", json{{"file", in}, {"title", "T"}, {"author", nullptr}, {"creator", "Pelvaro"},
                                        {"stripAll", false}, {"outputPath", out("d.pdf")}}));
  ok(inv.call("cmd_compress_pdf",
              json{{"file", in}, {"level", "low"}, {"stripMetadata", false}, {"outputPath", out("c.pdf")}}));
  // Metadata editing and compression both write a clean file that still has zero pages.
  for (auto* name : {"d.pdf", "c.pdf"}) {
    EXPECT_EQ(qpdf_check_errors(out(name)), "") << name;
    EXPECT_EQ(qpdf_pages(out(name)), 0) << name;
  }
}

// Shapes the loader mends: what is read, and a saved copy that qpdf checks clean and poppler
// reads the same, Count included.
TEST(PageTreeMend, ShapesAndTheirPages) {
  const std::string font = font_object();
  // A page dictionary written inline, used where a Kids array holds a page directly instead of a
  // reference.
  const std::string direct_page =
      "<< /Type /Page /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents 6 0 R >>";
  struct Case {
    std::string name;
    std::vector<std::string> objects;  // 1 catalog, 2 root, 3 font, ...
    std::vector<int> pages;
  } cases[] = {
      {"a page listed twice shows twice",
       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [4 0 R 4 0 R 8 0 R] /Count 3 >>", font,
        page_object(2, 6), page_object(8, 7), text_stream(1), text_stream(2),
        "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 5 0 R] /Count 2 >>"},
       {1, 1, 1, 2}},
      {"a page written into Kids",
       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [" + direct_page + " 5 0 R] /Count 2 >>", font,
        "null", page_object(2, 7), text_stream(1), text_stream(2)},
       {1, 2}},
      {"the catalog listed as a page",
       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [1 0 R 4 0 R] /Count 2 >>", font,
        page_object(2, 5), text_stream(1)},
       {1}},
      {"a catalog naming a lone page",
       {"<< /Type /Catalog /Pages 4 0 R >>", "null", font, page_object(9, 5), text_stream(1)},
       {1}},
      {"a root whose Parent names a missing object",
       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [4 0 R 5 0 R] /Count 2 /Parent 20 0 R >>", font,
        page_object(2, 6), page_object(2, 7), text_stream(1), text_stream(2)},
       {1, 2}},
      {"a root whose Parent names a page outside the tree",
       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [4 0 R 5 0 R] /Count 2 /Parent 8 0 R >>", font,
        page_object(2, 6), page_object(2, 7), text_stream(1), text_stream(2), "<< /Type /Page /MediaBox [0 0 9 9] >>"},
       {1, 2}},
      {"a Count that does not match",
       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [4 0 R 5 0 R] /Count 7 >>", font,
        page_object(2, 6), page_object(2, 7), text_stream(1), text_stream(2)},
       {1, 2}},
      {"a node listing itself and nothing else beside a page",
       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [4 0 R 5 0 R] /Count 1 >>", font,
        "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R] /Count 0 >>", page_object(2, 6), text_stream(1)},
       {1}},
  };
  TempDir dir;
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string in = dir.file("in.pdf"), saved = dir.file("saved.pdf");
    write_pdf(in, c.objects);
    // Both loaders must mend each shape the same way.
    for (bool windowed : {false, true}) {
      auto doc = windowed ? pdf::load_for_pages(in) : pdf::load(in);
      ASSERT_TRUE(doc) << doc.error();
      EXPECT_EQ(pdf::pages(**doc).size(), c.pages.size());
      // save takes the loaded document, so it is reloaded for the second loader in the next pass.
      ASSERT_TRUE(pdf::save(std::move(*doc), saved));
      EXPECT_EQ(qpdf_check_errors(saved), "");
      // poppler on the saved copy must show the mended pages, and its page count must agree.
      EXPECT_EQ(page_texts(saved), page_labels(c.pages));
      EXPECT_EQ(pdfinfo(saved).pages, static_cast<int>(c.pages.size()));
    }
  }
}

// Organisation of a file whose catalog names a page or an inner node, or whose tree lists a
// stream and an array: the result checks clean, reopens, and holds each listing once.
TEST_F(PageTrees, OrganisationWritesASoundTree) {
  struct Case {
    std::string name;
    std::function<void(const std::string&)> write;
    int pages;
  } cases[] = {
      {"catalog names a page", [](const std::string& p) { write_stale_root(p, StaleRoot::page); }, 3},
      {"catalog names an inner node", [](const std::string& p) { write_stale_root(p, StaleRoot::inner_node); }, 3},
      {"streams and arrays in Kids", write_tree_with_non_pages, 2},
  };
  // Each shape is organised, then the result is organised again to show it stands alone.
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string in = dir.file("in.pdf"), o = dir.file("o.pdf"), again = dir.file("again.pdf");
    c.write(in);
    EXPECT_EQ(ok(inv.call("cmd_get_pdf_info", json{{"path", in}}))["pageCount"], c.pages);
    json list = json::array();
    // Page 2 twice, page 1, and the last page, giving four output pages.
    for (int p : {2, 1, 2, c.pages}) list.push_back(json{{"originalPage", p}, {"rotation", 0}, {"deleted", false}});
    ok(inv.call("cmd_organize_pdf", json{{"file", in}, {"instructions", list}, {"outputPath", o}}));
    EXPECT_EQ(qpdf_check_errors(o), "");
    EXPECT_EQ(page_texts(o), page_labels({2, 1, 2, c.pages}));
    EXPECT_EQ(pdfinfo(o).pages, 4);
    // The result opens as a document of its own.
    json twice = json::array({json{{"originalPage", 4}, {"rotation", 0}, {"deleted", false}},
                              json{{"originalPage", 1}, {"rotation", 0}, {"deleted", false}}});
    // Output page 4 is the input's last page and output page 1 is input page 2, so the second
    // result shows those texts in that order.
    ok(inv.call("cmd_organize_pdf", json{{"file", o}, {"instructions", twice}, {"outputPath", again}}));
    EXPECT_EQ(qpdf_check_errors(again), "");
    EXPECT_EQ(page_texts(again), page_labels({c.pages, 2}));
  }
}

}  // namespace
}  // namespace pelvaro::test
