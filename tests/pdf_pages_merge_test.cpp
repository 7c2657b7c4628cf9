/*
 * Drives the merge command through the invoker with a file list, an optional page-range map keyed
 * by path and an output path, then checks the written file by its page texts, pdfinfo facts, a
 * qpdf check and sometimes its raw page tree. Failing calls are checked by their message prefix
 * and by finding no output file or folder afterwards. The last test calls pdf::merge_pdfs directly
 * with one and four threads to compare the bytes each writes.
 */
#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>

#include "pdf/merge.h"
#include "support/pdf_pages_calls.h"
#include "support/split_fixtures.h"

namespace pelvaro::test {
namespace {

class Merge : public ::testing::Test {
 protected:
  TempDir dir;
  Invoker inv;
  // Writes a generated PDF into the temporary folder and returns its path, which cases use both in
  // the file list and as a key of the range map.
  std::string doc(const std::string& name, PdfLayout layout) {
    std::string p = dir.file(name);
    make_pdf(p, layout);
    return p;
  }
  // The pageRanges key is sent only when ranges is not null, so nullptr cases exercise a command
  // call with no map at all and every file is taken whole.
  Answer merge(const std::vector<std::string>& files, const json& ranges, const std::string& out) {
    json args = {{"files", files}, {"outputPath", out}};
    if (!ranges.is_null()) args["pageRanges"] = ranges;
    return inv.call("cmd_merge_pdfs", args);
  }
};

// Every example of the page-range grammar, applied to a 10-page file through the command.
TEST_F(Merge, RangeTextSelectsPages) {
  // Each case's range text is applied to this 10-page file. Pages come out in ascending order
  // without duplicates: "7-10, 1" gives 1, 7..10, and "5-3" swaps its bounds to 3..5.
  std::string in = doc("ten.pdf", {.pages = 10});
  struct Case {
    std::string text;
    std::vector<int> pages;
  } cases[] = {
      {"1-3, 5", {1, 2, 3, 5}},   {"7-10, 1", {1, 7, 8, 9, 10}}, {"5-3", {3, 4, 5}},       {"8-", {8, 9, 10}},
      {"-2", {1, 2}},             {"-", range(1, 10)},         {"a-b", range(1, 10)},    {"0-2", {1, 2}},
      {"3, 3, 2-4", {2, 3, 4}},   {"+4", {4}},                 {"4 5", {}},              {"12", {}},
      {"abc", {}},                {", ,", {}},                  {"2-4-9", {2, 3, 4}},     {"1--5", range(1, 10)},
      {"2 -  4", {2, 3, 4}},      {"8-15", {8, 9, 10}},        {"12-15", {}},           {"3-99999999999", range(3, 10)},
      {"00000000007", {7}},       {"", {}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE("range text '" + c.text + "'");
    std::string out = dir.file("out.pdf");
    // Removing the output first keeps a file from an earlier successful case from hiding a failed
    // write.
    std::filesystem::remove(out);
    // An empty expectation means the command must fail with the no-pages message and leave no file
    // behind.
    if (c.pages.empty()) {
      EXPECT_EQ(err(merge({in}, {{in, c.text}}, out)), "Không có trang nào được chọn để gộp");
      EXPECT_FALSE(file_exists(out));
      continue;
    }
    EXPECT_EQ(ok(merge({in}, {{in, c.text}}, out)), json(out));
    EXPECT_EQ(page_texts(out), page_labels(c.pages));
    EXPECT_EQ(qpdf_check_errors(out), "");
  }
}

TEST_F(Merge, JoinsFilesInOrderWithTheirRanges) {
  std::string a = doc("a.pdf", {.pages = 3, .text = "A{n}"});
  std::string b = doc("b.pdf", {.pages = 4, .text = "B{n}", .width = 300, .height = 400, .version = "1.7"});
  std::string c = doc("c.pdf", {.pages = 2, .text = "C{n}"});
  std::string out = dir.file("made/here/merged.pdf");  // a missing folder is created
  // The map lists b before a, but output follows the file order. b's "4, 2" yields B2 then B4, and
  // c, absent from the map, comes whole.
  EXPECT_EQ(ok(merge({a, b, c}, {{b, "4, 2"}, {a, "2-"}}, out)), json(out));
  EXPECT_EQ(page_texts(out), (std::vector<std::string>{"A2", "A3", "B2", "B4", "C1", "C2"}));
  auto pages = pdfinfo_pages(out);
  ASSERT_EQ(pages.size(), 6u);
  EXPECT_EQ(pages[2].width, 300);
  EXPECT_EQ(pages[2].height, 400);
  EXPECT_EQ(pages[0].width, 612);
  // b is written as 1.7, yet the output keeps the first file's 1.4.
  EXPECT_EQ(pdfinfo(out).version, "1.4");  // the first file's version
  EXPECT_EQ(qpdf_check_errors(out), "");
}

TEST_F(Merge, SameFileTwiceGivesItsPagesTwice) {
  std::string a = doc("a.pdf", {.pages = 3});
  std::string out = dir.file("twice.pdf");
  ok(merge({a, a}, nullptr, out));
  EXPECT_EQ(page_texts(out), page_labels({1, 2, 3, 1, 2, 3}));
  EXPECT_EQ(qpdf_check_errors(out), "");
}

// Pages that took their MediaBox, Resources and Rotate from their own intermediate nodes keep
// them under the base's root; pages of a nested base stay where they were.
TEST_F(Merge, InheritedAttributesSurviveTheNewParent) {
  // nest_group puts pages under intermediate page-tree nodes, so inherited attributes and node
  // counts are exercised.
  std::string base = doc("base.pdf", {.pages = 5, .text = "Base{n}", .nest_group = 2});
  std::string nested = doc("nested.pdf", {.pages = 5,
                                          .text = "N{n}",
                                          .width = 200,
                                          .height = 500,
                                          .nest_group = 2,
                                          .inherited_rotate = 90,
                                          .object_streams = true});
  std::string out = dir.file("out.pdf");
  ok(merge({base, nested}, {{base, "2-4"}}, out));
  EXPECT_EQ(page_texts(out), (std::vector<std::string>{"Base2", "Base3", "Base4", "N1", "N2", "N3", "N4", "N5"}));
  auto pages = pdfinfo_pages(out);
  ASSERT_EQ(pages.size(), 8u);
  // The base's three ranged pages must not pick up the nested file's inherited rotation of 90.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(pages[i].rotation, 0);
  for (int i = 3; i < 8; ++i) {
    EXPECT_EQ(pages[i].width, 200);
    EXPECT_EQ(pages[i].height, 500);
    EXPECT_EQ(pages[i].rotation, 90);
  }
  // Every node counts the pages under it.
  QPDF q;
  q.processFile(out.c_str());
  auto root = q.getRoot().getKey("/Pages");
  EXPECT_EQ(root.getKey("/Count").getIntValue(), 8);
  // A leaf page counts as 1 and a node as its /Count. The sum over the root's kids must equal the
  // root's /Count of 8, which holds only if every node kept the right count after the second
  // file's pages were added.
  long long under_nodes = 0;
  for (auto kid : root.getKey("/Kids").getArrayAsVector())
    under_nodes += kid.hasKey("/Kids") ? kid.getKey("/Count").getIntValue() : 1;
  EXPECT_EQ(under_nodes, 8);
  EXPECT_EQ(qpdf_check_errors(out), "");
}

TEST_F(Merge, SingleFileIsRewrittenAndNeedsItsFolder) {
  std::string a = doc("a.pdf", {.pages = 2, .info = {{"/Title", "Keep me"}}});
  std::string out = dir.file("single.pdf");
  ok(merge({a}, nullptr, out));
  EXPECT_EQ(page_texts(out), page_labels({1, 2}));
  // A single-file merge still rewrites the document, and the /Title set in the input's info
  // dictionary survives it.
  EXPECT_EQ(ok(inv.call("cmd_get_pdf_info", json{{"path", out}}))["title"], "Keep me");

  std::string missing = dir.file("no/such/folder/x.pdf");
  // Unlike the multi-file merge, which makes missing folders, a single-file merge into a missing
  // folder fails with the save prefix. The checks that follow expect the folder not to be created.
  EXPECT_EQ(err(merge({a}, nullptr, missing)).rfind("Lỗi lưu PDF: ", 0), 0u);
  EXPECT_FALSE(file_exists(dir.file("no")));
}

TEST_F(Merge, OutputMayBeAnInput) {
  std::string a = doc("a.pdf", {.pages = 2, .text = "A{n}"});
  std::string b = doc("b.pdf", {.pages = 1, .text = "B{n}"});
  // a is both an input, listed twice, and the output. Its pages must be read before the overwrite,
  // and the folder listing shows no temporary file left behind.
  ok(merge({a, b, a}, nullptr, a));
  EXPECT_EQ(page_texts(a), (std::vector<std::string>{"A1", "A2", "B1", "A1", "A2"}));
  EXPECT_EQ(qpdf_check_errors(a), "");
  EXPECT_EQ(folder_names(dir.path()), (std::vector<std::string>{"a.pdf", "b.pdf"}));
}

TEST_F(Merge, FailuresWriteNothing) {
  std::string a = doc("a.pdf", {.pages = 2});
  std::string bad = dir.file("bad.pdf");
  write_file(bad, "this is not a PDF at all\n");
  std::string out = dir.file("out/merged.pdf");

  EXPECT_EQ(err(merge({}, nullptr, out)), "Danh sách file cần gộp rỗng");
  // The third file fails to open, so the message names that path, and the size check requires a
  // cause after the prefix.
  std::string e = err(merge({a, a, bad}, nullptr, out));
  EXPECT_EQ(e.rfind("Lỗi mở file '" + bad + "': ", 0), 0u) << e;
  EXPECT_GT(e.size(), ("Lỗi mở file '" + bad + "': ").size());
  e = err(merge({dir.file("missing.pdf"), a}, nullptr, out));
  EXPECT_EQ(e.rfind("Lỗi mở file '" + dir.file("missing.pdf") + "': ", 0), 0u) << e;
  // A lone unreadable file reports the load prefix rather than the per-file open prefix.
  e = err(merge({bad}, nullptr, out));
  EXPECT_EQ(e.rfind("Lỗi tải PDF: ", 0), 0u) << e;
  // None of these failures may create the output file or its folder.
  EXPECT_FALSE(file_exists(out));
  EXPECT_FALSE(file_exists(dir.file("out")));
}

TEST_F(Merge, ArgumentsAreCheckedFirst) {
  // A range value must be a string; the integer 3 is refused while the arguments are decoded,
  // before any file is touched.
  auto a = inv.call("cmd_merge_pdfs", json{{"files", {"x.pdf"}}, {"pageRanges", {{"x.pdf", 3}}}, {"outputPath", "o"}});
  EXPECT_EQ(err(a).rfind("invalid args `pageRanges` for command `cmd_merge_pdfs`", 0), 0u) << a.body;
}

// Readers refuse a document without pages: a merge that keeps none fails and writes nothing,
// not even the folder it would have made.
TEST_F(Merge, KeepingNoPageIsAFailure) {
  std::string a = doc("a.pdf", {.pages = 2});
  std::string b = doc("b.pdf", {.pages = 3});
  std::string none = doc("none.pdf", {.pages = 0});
  std::string out = dir.file("made/merged.pdf");
  struct Case {
    std::vector<std::string> files;
    json ranges;
  } cases[] = {
      {{a}, {{a, "  "}}},
      {{none}, nullptr},
      {{a, b}, {{a, "9"}, {b, "abc"}}},
      {{a, a, none}, {{a, ""}}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(json(c.files).dump() + " " + c.ranges.dump());
    EXPECT_EQ(err(merge(c.files, c.ranges, out)), "Không có trang nào được chọn để gộp");
    EXPECT_FALSE(file_exists(dir.file("made")));
  }
  // One page kept anywhere is enough.
  ok(merge({a, none, b}, {{a, "0"}, {b, "3"}}, out));
  EXPECT_EQ(page_texts(out), page_labels({3}));
}

// Links lead to the copies of their pages within each input, forward ones too, also when a
// file comes twice; named destinations of a further file become explicit ones.
TEST_F(Merge, LinksLeadToTheirPages) {
  std::string a = doc("a.pdf", {.pages = 3, .text = "A{n}"});
  std::string rich = dir.file("rich.pdf");
  make_rich_pdf(rich);
  // The rich file's links: 1 -> 3, 2 -> "seven" (7), 4 -> 1, 6 -> /nine (9), 8 -> "ten" (10).
  struct Case {
    std::vector<std::string> files;
    json ranges;
    // Each pair is (source page, target page) in the merged output, and a target of 0 means the
    // destination page was not kept. With a first (3 pages), rich's link 1 -> 3 becomes 4 -> 6,
    // and in the second copy of rich, starting at 14, it becomes 14 -> 16.
    std::vector<std::pair<int, int>> links;
  } cases[] = {
      {{a, rich, rich},
       nullptr,
       {{4, 6}, {5, 10}, {7, 4}, {9, 12}, {11, 13}, {14, 16}, {15, 20}, {17, 14}, {19, 22}, {21, 23}}},
      {{rich, rich}, nullptr, {{1, 3}, {2, 7}, {4, 1}, {6, 9}, {8, 10}, {11, 13}, {12, 17}, {14, 11}, {16, 19}, {18, 20}}},
      // Page 7, left out by the range, is no target any more.
      {{a, rich}, {{rich, "8-10, 1-6"}}, {{4, 6}, {5, 0}, {7, 4}, {9, 11}, {10, 12}}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(json(c.files).dump() + " " + c.ranges.dump());
    std::string out = dir.file("linked.pdf");
    // In the ranged case rich's pages 1..6 land at 4..9 and pages 8..10 at 10..12, so 6 -> /nine
    // becomes 9 -> 11 and 2 -> 7 loses its target.
    ok(merge(c.files, c.ranges, out));
    EXPECT_EQ(links_of(out), c.links);
    EXPECT_EQ(qpdf_check_errors(out), "");
    // A named destination held as << /D [...] >> becomes its array: a link's /Dest is no dictionary.
    QPDF q;
    q.processFile(out.c_str());
    for (auto page : q.getAllPages()) {
      auto annots = page.getKey("/Annots");
      if (!annots.isArray()) continue;
      // Each /Dest that remains must be an explicit array or name, never the dictionary form.
      for (auto a : annots.getArrayAsVector()) EXPECT_FALSE(a.getKey("/Dest").isDictionary()) << a.unparse();
    }
  }
}

// Inputs made ready on several threads give the same bytes as one at a time, but for the /ID,
// which the writer makes from the clock.
TEST_F(Merge, ThreadsWriteTheSameBytes) {
  std::string a = doc("a.pdf", {.pages = 3, .text = "A{n}", .nest_group = 2});
  std::string b = doc("b.pdf", {.pages = 4, .text = "B{n}", .object_streams = true});
  std::string rich = dir.file("rich.pdf");
  make_rich_pdf(rich);
  std::vector<std::string> files = {rich, a, rich, b, a, rich};
  pdf::PageRangeMap ranges = {{b, "4, 1-2"}};
  std::vector<std::string> bytes;
  for (unsigned threads : {1u, 4u}) {
    std::string out = dir.file("merged" + std::to_string(threads) + ".pdf");
    // The same files and ranges are merged once with one thread and once with four.
    auto got = pdf::merge_pdfs(files, ranges, out, threads);
    ASSERT_TRUE(got.has_value()) << got.error();
    std::string data = read_file(out);
    // The text from the last "/ID [<" up to the following ']' is replaced by "/ID [", so the
    // clock-derived identifiers cannot make the byte strings differ.
    size_t id = data.rfind("/ID [<");
    ASSERT_NE(id, std::string::npos);
    size_t end = data.find(']', id);
    data.replace(id, end - id, "/ID [");
    bytes.push_back(data);
  }
  // rich has 10 pages, a 3 and b's "4, 1-2" keeps 3, so the six inputs give 10 + 3 + 10 + 3 + 3 +
  // 10 = 39 pages.
  EXPECT_EQ(page_texts(dir.file("merged1.pdf")).size(), 10u + 3 + 10 + 3 + 3 + 10);
  EXPECT_TRUE(bytes[0] == bytes[1]);
}

}  // namespace
}  // namespace pelvaro::test
