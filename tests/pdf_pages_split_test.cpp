/*
 * Tests for splitting a PDF into pieces, mostly through the cmd_split_pdf command and once through
 * pdf::split_pdf directly. The Split fixture writes a ten-page report.pdf titled Quarterly into a
 * fresh TempDir for each test. split() lays the test's arguments over a default file and an "out"
 * folder and returns the command's raw Answer, which ok() or err() then unwraps. Tests compare the
 * returned paths, each piece's page texts, the kept document structure and qpdf's check against
 * expected values, and list the out folder to show that nothing extra was left there.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <qpdf/QPDF.hh>

#include "pdf/split.h"
#include "support/pdf_pages_calls.h"
#include "support/split_fixtures.h"
#include "support/stamp_fixtures.h"

namespace pelvaro::test {
namespace {

class Split : public ::testing::Test {
 protected:
  // Every file a test makes lives under this folder; pieces go to its "out" subfolder unless a
  // call names another.
  TempDir dir;
  Invoker inv;
  // Path of the ten-page fixture. SetUp fills it in, and split() falls back to it when no file is
  // given.
  std::string report;
  // Ten pages means fixed_count with 3 per file ends in a one-page chunk named pages_10-10.
  void SetUp() override {
    report = dir.file("report.pdf");
    make_pdf(report, {.pages = 10, .info = {{"/Title", "Quarterly"}}});
  }
  // Builds the base arguments first and then copies every key of extra over them. A case can
  // therefore replace file or outputDir as well as add mode, ranges or pagesPerFile.
  Answer split(const json& extra, const std::string& file = "") {
    json args = {{"file", file.empty() ? report : file}, {"outputDir", dir.file("out")}};
    for (auto& [k, v] : extra.items()) args[k] = v;
    return inv.call("cmd_split_pdf", args);
  }
  // Turns bare piece names into full paths under out/, the form the command returns, so whole
  // answers can be compared.
  std::vector<std::string> out_paths(const std::vector<std::string>& names) {
    std::vector<std::string> v;
    for (auto& n : names) v.push_back(dir.file("out/" + n));
    return v;
  }
};

TEST_F(Split, ModesNameAndFillTheirPieces) {
  // Each case gives the mode arguments, the expected piece names in answer order, and the original
  // pages each piece must show, one list per piece.
  struct Case {
    // With no ranges the ranges mode gives page 1 only. Without pagesPerFile, fixed_count makes
    // one-page chunks. A count far above ten gives one chunk of pages 1-10.
    json args;
    // An unreadable token such as "abc" makes no piece but still uses up a part number, giving
    // part1 and part3. "12" lies past page 10 and makes no piece. "99" alone gives an empty
    // answer. all_pages pads page numbers to three digits.
    std::vector<std::string> names;
    // Open ends reach the first or last page, so "*-3" gives 1-3 and "8-" gives 8-10. The reversed
    // "5-3" gives 3,4,5 in rising order. "a/b-:c" yields all ten pages, and its label keeps the
    // text with each of * / : turned into an underscore.
    std::vector<std::vector<int>> pages;
  } cases[] = {
      {{{"mode", "fixed_count"}, {"pagesPerFile", 3}},
       {"report_chunk_01_pages_1-3.pdf", "report_chunk_02_pages_4-6.pdf", "report_chunk_03_pages_7-9.pdf",
        "report_chunk_04_pages_10-10.pdf"},
       {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10}}},
      {{{"mode", "fixed_count"}, {"pagesPerFile", 4294967295u}}, {"report_chunk_01_pages_1-10.pdf"}, {range(1, 10)}},
      {{{"mode", "fixed_count"}}, {"report_chunk_01_pages_1-1.pdf", "report_chunk_02_pages_2-2.pdf",
        "report_chunk_03_pages_3-3.pdf", "report_chunk_04_pages_4-4.pdf", "report_chunk_05_pages_5-5.pdf",
        "report_chunk_06_pages_6-6.pdf", "report_chunk_07_pages_7-7.pdf", "report_chunk_08_pages_8-8.pdf",
        "report_chunk_09_pages_9-9.pdf", "report_chunk_10_pages_10-10.pdf"},
       {{1}, {2}, {3}, {4}, {5}, {6}, {7}, {8}, {9}, {10}}},
      {{{"mode", "ranges"}, {"ranges", "1-3, abc, 5"}}, {"report_part1_1-3.pdf", "report_part3_5.pdf"},
       {{1, 2, 3}, {5}}},
      {{{"mode", "ranges"}}, {"report_part1_1.pdf"}, {{1}}},
      {{{"mode", "ranges"}, {"ranges", "*-3, 8-, 5-3, 12"}}, {"report_part1__-3.pdf", "report_part2_8-.pdf",
        "report_part3_5-3.pdf"}, {{1, 2, 3}, {8, 9, 10}, {3, 4, 5}}},
      {{{"mode", "ranges"}, {"ranges", "a/b-:c"}}, {"report_part1_a_b-_c.pdf"}, {range(1, 10)}},
      {{{"mode", "ranges"}, {"ranges", "99"}}, {}, {}},
      {{{"mode", "all_pages"}}, {"report_page_001.pdf", "report_page_002.pdf", "report_page_003.pdf",
        "report_page_004.pdf", "report_page_005.pdf", "report_page_006.pdf", "report_page_007.pdf",
        "report_page_008.pdf", "report_page_009.pdf", "report_page_010.pdf"},
       {{1}, {2}, {3}, {4}, {5}, {6}, {7}, {8}, {9}, {10}}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    // Clears the pieces of the previous case so the folder listing below sees only this case's
    // files.
    std::filesystem::remove_all(dir.file("out"));
    json got = ok(split(c.args));
    // The answer lists the pieces in the order the cases give them, not sorted.
    EXPECT_EQ(got, json(out_paths(c.names)));
    // Bounded by both sizes, so a wrong count already reported above does not index past either
    // list.
    for (size_t i = 0; i < c.names.size() && i < got.size(); ++i) {
      std::string p = got[i];
      EXPECT_EQ(page_texts(p), page_labels(c.pages[i])) << p;
      EXPECT_EQ(qpdf_check_errors(p), "") << p;
    }
    // The folder is listed sorted. It must hold exactly the expected pieces, with no other file
    // left behind.
    std::vector<std::string> sorted = c.names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(folder_names(dir.file("out")), sorted);
  }
  EXPECT_EQ(pdf::part_label(" a*b?c\"d<e>f|g\\h "), "a_b_c_d_e_f_g_h");
}

// A page tree without pages is no error in any mode. The range text "1-3, 5" names pages that do
// not exist and still gives an empty list.
TEST_F(Split, DocumentWithoutPages) {
  std::string empty = dir.file("empty.pdf");
  make_pdf(empty, {.pages = 0});
  for (json args : {json{{"mode", "all_pages"}}, json{{"mode", "fixed_count"}, {"pagesPerFile", 2}},
                    json{{"mode", "ranges"}, {"ranges", "1-3, 5"}}})
    EXPECT_EQ(ok(split(args, empty)), json::array()) << args.dump();
  // No file is written into out for an empty document.
  EXPECT_EQ(folder_names(dir.file("out")), std::vector<std::string>{});
}

// Mode texts match only in their exact case. "Ranges", "FIXED_COUNT" and an empty text all give
// ten pieces, one per page, rather than the one piece of ranges "1-3" or the two chunks of five
// pages.
TEST_F(Split, ModeTextsAreCaseSensitive) {
  for (const char* mode : {"Ranges", "FIXED_COUNT", ""}) {
    std::filesystem::remove_all(dir.file("out"));
    EXPECT_EQ(ok(split({{"mode", mode}, {"ranges", "1-3"}, {"pagesPerFile", 5}})).size(), 10u) << mode;
  }
}

// Only the last extension is dropped ("report.final.pdf" gives "report.final"). A name that is
// only ".pdf" stays whole. A trailing slash takes the last folder's name, so "a.b/" gives "a".
// Empty, root and ".." paths give "document".
TEST_F(Split, StemOfTheFileName) {
  struct Case {
    std::string path, stem;
  } cases[] = {{"/x/report.final.pdf", "report.final"}, {"/x/.pdf", ".pdf"}, {"README", "README"},
               {"/x/a.b/", "a"}, {"", "document"}, {"/", "document"}, {"/x/..", "document"}};
  for (auto& c : cases) EXPECT_EQ(pdf::split_stem(c.path), c.stem) << c.path;
}

// A piece holds what its page uses, not the whole input, and keeps the document information.
TEST_F(Split, PieceHoldsOnlyItsPage) {
  // A hundred pages in nested groups of 7, with a rotation of 180 set on a tree node rather than
  // on the pages, and padding that makes the input large.
  std::string big = dir.file("big.pdf");
  make_pdf(big, {.pages = 100, .nest_group = 7, .inherited_rotate = 180, .info = {{"/Title", "Big"}},
                 .padding = 20000});
  struct stat in{};
  ::stat(big.c_str(), &in);
  // A single-page range gives one piece, holding page 42 alone.
  json got = ok(split({{"mode", "ranges"}, {"ranges", "42"}}, big));
  ASSERT_EQ(got.size(), 1u);
  std::string piece = got[0];
  struct stat out{};
  ::stat(piece.c_str(), &out);
  // The piece must stay below a fiftieth of the input, which it could not do if it carried the
  // other pages' objects.
  EXPECT_LT(out.st_size, in.st_size / 50) << out.st_size << " of " << in.st_size;
  EXPECT_EQ(page_texts(piece), page_labels({42}));
  auto facts = pdfinfo_pages(piece);
  ASSERT_EQ(facts.size(), 1u);
  EXPECT_EQ(facts[0].rotation, 180);  // inherited from its node
  // The document information dictionary is carried over, so the title is still Big.
  EXPECT_EQ(ok(inv.call("cmd_get_pdf_info", json{{"path", piece}}))["title"], "Big");
  EXPECT_EQ(qpdf_check_errors(piece), "");
}

TEST_F(Split, Failures) {
  // The count is judged before the file is opened. The file is missing, yet the answer is the
  // count message, and no out folder is made.
  EXPECT_EQ(err(split({{"mode", "fixed_count"}, {"pagesPerFile", 0}}, dir.file("missing.pdf"))),
            "Số trang mỗi file phải lớn hơn 0");
  EXPECT_FALSE(file_exists(dir.file("out")));

  // A file that cannot be loaded fails with the load prefix and the cause, before the output
  // folder is created.
  std::string e = err(split({{"mode", "all_pages"}}, dir.file("missing.pdf")));
  EXPECT_EQ(e.rfind("Lỗi tải PDF: ", 0), 0u) << e;
  EXPECT_FALSE(file_exists(dir.file("out")));

  // The folder is made before the range text is judged.
  EXPECT_EQ(err(split({{"mode", "ranges"}, {"ranges", " , ,"}})), "Chưa nhập khoảng trang hợp lệ (ví dụ: 1-3, 4-6)");
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("out")));

  // A plain file stands where a parent folder should be, so creating plain/sub fails with the
  // folder-creation message.
  write_file(dir.file("plain"), "x");
  e = err(inv.call("cmd_split_pdf", json{{"file", report}, {"mode", "all_pages"}, {"outputDir", dir.file("plain/sub")}}));
  EXPECT_EQ(e.rfind("Lỗi tạo thư mục đầu ra: ", 0), 0u) << e;

  // A name already taken by a folder cannot be saved over.
  std::filesystem::create_directories(dir.file("out/report_page_002.pdf"));
  // An existing file with a later piece's name. After the failure it must still hold "old".
  write_file(dir.file("out/report_page_007.pdf"), "old");
  e = err(split({{"mode", "all_pages"}}));
  // Saving page 2 fails because a folder has its name. The message numbers the page from 1.
  EXPECT_EQ(e.rfind("Lỗi lưu trang 2: ", 0), 0u) << e;
  // Nothing after the failed piece stays, whichever thread wrote it, and a file it would have
  // replaced is as it was.
  EXPECT_EQ(folder_names(dir.file("out")),
            (std::vector<std::string>{"report_page_001.pdf", "report_page_002.pdf", "report_page_007.pdf"}));
  EXPECT_EQ(read_file(dir.file("out/report_page_007.pdf")), "old");
  // Clears the old file so only the blocking folders shape the next two runs.
  std::filesystem::remove(dir.file("out/report_page_007.pdf"));
  // For fixed_count the message counts the file, and for ranges it counts the part. Each numbers
  // from 1 after the same save prefix.
  std::filesystem::create_directories(dir.file("out/report_chunk_01_pages_1-5.pdf"));
  e = err(split({{"mode", "fixed_count"}, {"pagesPerFile", 5}}));
  EXPECT_EQ(e.rfind("Lỗi lưu tệp 1: ", 0), 0u) << e;
  std::filesystem::create_directories(dir.file("out/report_part2_4.pdf"));
  e = err(split({{"mode", "ranges"}, {"ranges", "1,4"}}));
  EXPECT_EQ(e.rfind("Lỗi lưu phần 2: ", 0), 0u) << e;

  // A negative count is refused while the arguments are decoded, before the command runs, so
  // outputDir "x" is never used.
  auto a = inv.call("cmd_split_pdf", json{{"file", report}, {"mode", "fixed_count"}, {"pagesPerFile", -1},
                                          {"outputDir", "x"}});
  EXPECT_EQ(err(a).rfind("invalid args `pagesPerFile` for command `cmd_split_pdf`", 0), 0u) << a.body;
}

using Outline = std::vector<std::pair<std::string, int>>;
using Links = std::vector<std::pair<int, int>>;
using Fields = std::vector<std::pair<std::string, std::vector<int>>>;
using Names = std::vector<std::pair<std::string, int>>;
using Labels = std::vector<std::string>;

// Each piece keeps, pruned to its pages, the outline, named destinations, labels, form and
// links of the whole document; what leads elsewhere leads nowhere. Outline items that lead to
// no page of the piece (the web link "Two.B" included) stay only as ancestors.
TEST_F(Split, PiecesKeepTheDocumentAroundTheirPages) {
  std::string rich = dir.file("rich.pdf");
  make_rich_pdf(rich, {.pages = {.pages = 10, .info = {{"/Title", "Rich"}}}});
  // Expected state of one piece. In outline, names and links, 0 marks a target outside the piece
  // and other numbers are page positions inside it: "One" leads to original page 1, so it is 1 in
  // the whole-document piece and 0 in the 2-4 piece. outline_count is the catalog outline's
  // /Count.
  struct Piece {
    std::vector<int> pages;
    Outline outline;
    long long outline_count;
    Names names;
    Labels labels;
    Fields fields;
    Links links;
  } pieces[] = {
      {{2, 3, 4},
       {{"One", 0}, {"  One.A", 1}, {"  One.B", 2}},
       3,
       {{"sec-b", 2}},
       {"ii", "iii", "1"},
       {{"addr.street", {3}}, {"name", {1}}, {"sign", {1}}},
       {{1, 0}, {3, 0}}},
      {{6, 7, 8},
       {{"Two", 0}, {"  Two.A", 1}, {"Three", 0}, {"  Three.A", 3}},
       3,
       {{"seven", 2}},
       {"3", "4", "5"},
       {{"addr.city", {1}}},
       {{1, 0}, {3, 0}}},
      {{9, 10}, {{"Ten", 2}}, 1, {{"nine", 1}, {"ten", 2}}, {"A-1", "A-2"}, {{"sign", {1}}}, {}},
      {range(1, 10),
       {{"One", 1}, {"  One.A", 2}, {"  One.B", 3}, {"Two", 5}, {"  Two.A", 6}, {"Three", 0},
        {"  Three.A", 8}, {"Ten", 10}},
       7,
       {{"nine", 9}, {"sec-b", 3}, {"seven", 7}, {"ten", 10}},
       {"i", "ii", "iii", "1", "2", "3", "4", "5", "A-1", "A-2"},
       {{"addr.city", {6}}, {"addr.street", {4}}, {"name", {2}}, {"sign", {2, 9}}},
       {{1, 3}, {2, 7}, {4, 1}, {6, 9}, {8, 10}}},
  };
  // Four ranges in one run. The last covers all ten pages and shows the unpruned values: "sec-b"
  // on page 3 becomes page 2 of the 2-4 piece, and that piece's labels ii, iii, 1 are the labels
  // pages 2 to 4 had in the whole.
  json got = ok(split({{"mode", "ranges"}, {"ranges", "2-4, 6-8, 9-10, 1-10"}}, rich));
  ASSERT_EQ(got.size(), std::size(pieces));
  for (size_t i = 0; i < got.size(); ++i) {
    std::string path = got[i];
    auto& want = pieces[i];
    SCOPED_TRACE(path);
    EXPECT_EQ(page_texts(path), page_labels(want.pages));
    EXPECT_EQ(outline_of(path), want.outline);
    EXPECT_EQ(named_dests_of(path), want.names);
    EXPECT_EQ(labels_of(path), want.labels);
    EXPECT_EQ(fields_of(path), want.fields);
    EXPECT_EQ(links_of(path), want.links);
    // The document's attachment is kept in every piece, whichever pages the piece holds.
    EXPECT_EQ(attachments_of(path), std::vector<std::string>{"notes.txt"});
    EXPECT_EQ(ok(inv.call("cmd_get_pdf_info", json{{"path", path}}))["title"], "Rich");
    EXPECT_EQ(qpdf_check_errors(path), "");
    QPDF q;
    q.processFile(path.c_str());
    auto catalog = q.getRoot();
    // The catalog's /Count, language, viewer preference and marked flag are carried into each
    // piece.
    EXPECT_EQ(catalog.getKey("/Outlines").getKey("/Count").getIntValue(), want.outline_count);
    EXPECT_EQ(catalog.getKey("/Lang").getUTF8Value(), "vi-VN");
    EXPECT_TRUE(catalog.getKey("/ViewerPreferences").getKey("/DisplayDocTitle").getBoolValue());
    EXPECT_TRUE(catalog.getKey("/MarkInfo").getKey("/Marked").getBoolValue());
  }
}

// A one-page piece of a document whose every page is tied to the others (outline, names, links,
// one field with a widget on each page, one resource dictionary) holds that page alone.
TEST_F(Split, ThePiecesOfALinkedManualStaySmall) {
  std::string manual = dir.file("manual.pdf");
  // A 300-page manual in which each page is tied to the others, as the comment above lists.
  make_linked_manual(manual, 300);
  struct stat in{};
  ::stat(manual.c_str(), &in);
  // One single page and the last two pages, which link to each other.
  json got = ok(split({{"mode", "ranges"}, {"ranges", "120, 299-300"}}, manual));
  ASSERT_EQ(got.size(), 2u);
  std::string one = got[0], two = got[1];
  struct stat out{};
  ::stat(one.c_str(), &out);
  // A hundredth of the input at most, even though every page reaches the others through shared
  // structures.
  EXPECT_LT(out.st_size, in.st_size / 100) << out.st_size << " of " << in.st_size;
  // Only one page object is written, so no linked page slipped in through the outline, names,
  // links or field.
  EXPECT_EQ(page_objects_in(one), 1);
  EXPECT_EQ(page_texts(one), page_labels({120}));
  EXPECT_EQ(images_per_page(one), std::vector<int>{1});
  EXPECT_EQ(outline_of(one), (Outline{{"Page 120", 1}}));
  EXPECT_EQ(named_dests_of(one), (Names{{"p00120", 1}}));
  EXPECT_EQ(links_of(one), (Links{{1, 0}}));
  // The page keeps the label it had in the whole manual, which differs from its page number.
  EXPECT_EQ(labels_of(one), (Labels{"124"}));
  EXPECT_EQ(fields_of(one), (Fields{{"stamp", {1}}}));
  EXPECT_EQ(qpdf_check_errors(one), "");
  // The last page links back to the first, which is not in the piece.
  EXPECT_EQ(page_objects_in(two), 2);
  EXPECT_EQ(images_per_page(two), (std::vector<int>{1, 1}));
  // Page 299 links to page 300, which is the piece's page 2. Page 300 links to page 1 of the
  // manual, which is not in the piece, so its target is 0.
  EXPECT_EQ(links_of(two), (Links{{1, 2}, {2, 0}}));
  EXPECT_EQ(labels_of(two), (Labels{"303", "304"}));
  EXPECT_EQ(fields_of(two), (Fields{{"stamp", {1, 2}}}));
  EXPECT_EQ(qpdf_check_errors(two), "");
}

// Entries outside the pages (the trailer's Info, a catalog entry) that name the page tree's
// root, an inner node or a page are copied: the root and a node holding pages of the piece
// lead to the piece's root, what holds none of them becomes null.
TEST_F(Split, ReferencesToThePageTreeAreCopied) {
  // Info written inside the trailer or as its own object, over a flat tree or a tree nested in
  // groups of three.
  struct Case {
    const char* what;
    RichLayout layout;
  } cases[] = {
      {"direct Info, flat tree", {.pages = {.pages = 10}, .tree_references = true, .direct_info = true}},
      {"indirect Info, flat tree", {.pages = {.pages = 10}, .tree_references = true}},
      {"direct Info, nested tree",
       {.pages = {.pages = 10, .nest_group = 3}, .tree_references = true, .direct_info = true}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string doc = dir.file("refs.pdf");
    make_rich_pdf(doc, c.layout);
    std::filesystem::remove_all(dir.file("out"));
    json got = ok(split({{"mode", "all_pages"}}, doc));
    ASSERT_EQ(got.size(), 10u);
    // Page 1 lies under a nested node but is not page 2. Page 2 is the page named directly. Page 5
    // is under neither.
    for (int p : {1, 2, 5}) {
      std::string path = got[p - 1];
      SCOPED_TRACE(path);
      EXPECT_EQ(page_texts(path), page_labels({p}));
      EXPECT_EQ(qpdf_check_errors(path), "");
      EXPECT_EQ(ok(inv.call("cmd_get_pdf_info", json{{"path", path}}))["title"], "Rich");
      QPDF q;
      q.processFile(path.c_str());
      auto root = q.getRoot().getKey("/Pages");
      auto info = q.getTrailer().getKey("/Info");
      auto app = q.getRoot().getKey("/AppData");
      // Both the trailer's Info and the catalog's AppData keep naming the page tree's root, now
      // the piece's own root.
      EXPECT_EQ(info.getKey("/Tree").getObjGen(), root.getObjGen());
      EXPECT_EQ(app.getKey("/Root").getObjGen(), root.getObjGen());
      // The node (or page 2) holds page 2, and with nesting pages 1 to 3.
      bool holds = p == 2 || (c.layout.pages.nest_group && p <= 3);
      auto node = info.getKey("/Node");
      EXPECT_EQ(node.isNull(), !holds);
      if (holds) {
        // In the flat tree the node entry names page 2 itself, which becomes the piece's only
        // page. In the nested tree it names the group holding pages 1 to 3, which maps to the
        // piece's root.
        auto want = p == 2 && !c.layout.pages.nest_group ? q.getAllPages()[0].getObjGen() : root.getObjGen();
        EXPECT_EQ(node.getObjGen(), want);
      }
      // The catalog entry follows the same rule as the Info entry.
      EXPECT_EQ(app.getKey("/Node").isNull(), !holds);
    }
  }
}

TEST_F(Split, PiecesKeepTheVersion) {
  // Each declared input version is copied unchanged into both pieces of the 2+1 split.
  for (std::string version : {"1.2", "1.4", "1.7"}) {
    std::string doc = dir.file("v.pdf");
    make_pdf(doc, {.pages = 3, .version = version});
    std::filesystem::remove_all(dir.file("out"));
    json got = ok(split({{"mode", "fixed_count"}, {"pagesPerFile", 2}}, doc));
    ASSERT_EQ(got.size(), 2u);
    for (std::string path : got) {
      EXPECT_EQ(pdfinfo(path).version, version) << path;
      EXPECT_EQ(qpdf_check_errors(path), "") << path;
    }
  }
  // Encryption with AES-256 needs a newer version than the input declares.
  std::string locked = dir.file("locked.pdf");
  // An encrypted two-page input is still split, one page per piece.
  make_pdf(locked, {.pages = 2, .user_password = ""});
  std::filesystem::remove_all(dir.file("out"));
  json got = ok(split({{"mode", "all_pages"}}, locked));
  ASSERT_EQ(got.size(), 2u);
  // The pieces declare 1.7 and remain encrypted, and the second piece still shows page 2's text.
  EXPECT_EQ(pdfinfo(got[0]).version, "1.7");
  EXPECT_TRUE(pdfinfo(got[0]).encrypted);
  EXPECT_EQ(page_texts(got[1]), page_labels({2}));
}

// A piece keeps every resource its page's content names, however the content around the name is
// written: text in strings, inline image data and comments hold no names, so a name after them
// still counts and one inside them does not. Page 2 alone draws with /F3.
TEST_F(Split, PiecesKeepTheResourcesTheirContentNames) {
  using Entries = std::vector<std::string>;
  // content is page 1's content stream, text is what page 1 must show, and resources are the
  // entries its piece must keep, written as category and name.
  struct Case {
    const char* what;
    std::string content;
    std::string text;
    Entries resources;
  } cases[] = {
      {"percent sign in a literal string",
       "BT /F1 12 Tf 72 700 Td (Save 100%) Tj /F2 12 Tf ( shown in F2) Tj ET\n", "Save 100% shown in F2",
       {"/Font/F1", "/Font/F2"}},
      {"escaped and nested parentheses around a percent sign",
       "BT /F1 12 Tf 72 700 Td (Save \\) 100% (off\\))) Tj /F2 12 Tf ( shown in F2) Tj ET\n",
       "Save ) 100% (off)) shown in F2", {"/Font/F1", "/Font/F2"}},
      {"hex string", "BT /F1 12 Tf 72 700 Td <53617665 20313030 25> Tj /F2 12 Tf ( shown in F2) Tj ET\n",
       "Save 100% shown in F2", {"/Font/F1", "/Font/F2"}},
      // The image's data bytes open a string and a comment and look like a name; its dictionary
      // names a colour space of the resources.
      {"inline image data",
       std::string("q 8 0 0 1 72 650 cm BI /W 8 /H 1 /CS /CS0 /BPC 8 ID (%/F3 <\xff EI Q "
                   "BT /F1 12 Tf 72 700 Td (Save) Tj /F2 12 Tf ( shown in F2) Tj ET\n"),
       "Save shown in F2", {"/ColorSpace/CS0", "/Font/F1", "/Font/F2"}},
      {"name written with a number sign", "BT /F1 12 Tf 72 700 Td (Save) Tj /F#32 12 Tf ( shown in F2) Tj ET\n",
       "Save shown in F2", {"/Font/F1", "/Font/F2"}},
      // Longer than the data is decoded and read at a time.
      {"long string", "/Span << /Lang (" + std::string(300000, '%') + ") >> BDC BT /F1 12 Tf 72 700 Td (Save) Tj "
       "/F2 12 Tf ( shown in F2) Tj ET EMC\n", "Save shown in F2", {"/Font/F1", "/Font/F2"}},
      {"long comment", "BT /F1 12 Tf 72 700 Td (Save) Tj %" + std::string(300000, '(') + "\n/F2 12 Tf ( shown in F2) Tj ET\n",
       "Save shown in F2", {"/Font/F1", "/Font/F2"}},
      {"long inline image data",
       "q 300000 0 0 1 0 650 cm BI /W 300000 /H 1 /CS /CS0 /BPC 8 ID " + std::string(150000, '(') +
           std::string(150000, '%') + " EI Q BT /F1 12 Tf 72 700 Td (Save) Tj /F2 12 Tf ( shown in F2) Tj ET\n",
       "Save shown in F2", {"/ColorSpace/CS0", "/Font/F1", "/Font/F2"}},
      {"form drawn with the page's resources", "/Fm0 Do\n", "100% in a form",
       {"/Font/F1", "/Font/F2", "/XObject/Fm0"}},
      // All glyphs count, whichever the text shows; the forms name each other and are read once.
      {"Type3 glyphs that draw an image and forms", "BT /F1 12 Tf 72 700 Td (Save) Tj /T3 12 Tf (a) Tj ET\n", "Savea",
       {"/Font/F1", "/Font/T3", "/XObject/Fm1", "/XObject/Fm2", "/XObject/Im1"}},
      {"soft mask whose group draws an image", "/GS1 gs BT /F1 12 Tf 72 700 Td (Save) Tj ET\n", "Save",
       {"/ExtGState/GS1", "/Font/F1", "/XObject/Im2"}},
      {"tiling pattern that draws an image",
       "/Pattern cs /P1 scn 72 500 100 100 re f BT /F1 12 Tf 72 700 Td (Save) Tj ET\n", "Save",
       {"/Font/F1", "/Pattern/P1", "/XObject/Im3"}},
      {"shading pattern", "/Pattern cs /P2 scn 72 500 100 100 re f BT /F1 12 Tf 72 700 Td (Save) Tj ET\n", "Save",
       {"/Font/F1", "/Pattern/P2"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string doc = dir.file("shared.pdf");
    // Both pages share one resource dictionary. Page 1 draws with the given content, and page 2
    // draws only with /F3.
    make_shared_resources_pdf(doc, c.content);
    std::filesystem::remove_all(dir.file("out"));
    json got = ok(split({{"mode", "all_pages"}}, doc));
    ASSERT_EQ(got.size(), 2u);
    std::string first = got[0], second = got[1];
    EXPECT_EQ(page_texts(first), std::vector<std::string>{c.text});
    // Read and drawn as the whole document is (readers take a tiling pattern's missing resources
    // for none, and refuse the long inline image, in both).
    EXPECT_EQ(pdftotext_errors(first), pdftotext_errors(doc));
    EXPECT_EQ(drawing_errors(first), drawing_errors(doc));
    // resource_names_of gives one list per page, so the single piece holds exactly the entries its
    // content reaches, including entries reached through forms, Type3 glyphs, soft masks and
    // patterns.
    EXPECT_EQ(resource_names_of(first), std::vector<Entries>{c.resources});
    EXPECT_EQ(page_texts(second), std::vector<std::string>{"Page two"});
    EXPECT_EQ(pdftotext_errors(second), "");
    // The second piece keeps /F3 alone, so the shared dictionary is pruned separately for each
    // page.
    EXPECT_EQ(resource_names_of(second), std::vector<Entries>{{"/Font/F3"}});
    EXPECT_EQ(qpdf_check_errors(first), "");
  }
}

// Pieces written by several threads are the same bytes as pieces written by one.
TEST_F(Split, ThreadsWriteTheSameBytes) {
  // Four runs: plain objects or objects in object streams, each split into single pages or into
  // chunks.
  for (bool object_streams : {false, true})
  for (std::string mode : {"all_pages", "fixed_count"}) {
    SCOPED_TRACE(object_streams ? "objects in object streams" : "plain objects");
    std::string rich = dir.file("rich.pdf");
    make_rich_pdf(rich, {.pages = {.pages = 40, .nest_group = 6}});
    if (object_streams) {
      // qpdf rewrites the file with object streams. The xref check below confirms compressed
      // entries exist, so the object-stream run is not quietly a plain one.
      run_capture("qpdf --object-streams=generate " + sh_quote(rich) + " " + sh_quote(rich + ".os"));
      std::filesystem::rename(rich + ".os", rich);
      ASSERT_NE(tool_output("qpdf --show-xref " + sh_quote(rich)).find("compressed"), std::string::npos);
    }
    std::vector<std::vector<std::string>> runs;
    for (unsigned threads : {1u, 4u}) {
      std::string out = dir.file("out" + std::to_string(threads));
      // Called directly with no range text, 3 pages per file, a separate output folder for each
      // thread count, and the thread count last.
      auto got = pdf::split_pdf(rich, mode, std::nullopt, 3, out, threads);
      ASSERT_TRUE(got.has_value()) << got.error();
      std::vector<std::string> bytes;
      for (auto& path : *got) bytes.push_back(read_file(path));
      runs.push_back(bytes);
    }
    // Forty pages give 40 single pieces, or 14 chunks of 3 with one page in the last, since 13 × 3
    // = 39.
    EXPECT_EQ(runs[0].size(), mode == "all_pages" ? 40u : 14u) << mode;
    // Every piece's bytes must match between one thread and four, in answer order.
    EXPECT_TRUE(runs[0] == runs[1]) << mode;
  }
}

}  // namespace
}  // namespace pelvaro::test
