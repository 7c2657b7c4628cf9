// The open dialog's options and answers, and the canned answers of the test seam.
#include <gtest/gtest.h>
#include <unistd.h>

#include "shell/dialog.h"
#include "support/test_support.h"

using namespace pelvaro::shell;
using pelvaro::json;

TEST(DialogOptions, ReadsThePagesFileAndFolderOptions) {
  auto files = parse_dialog_options(json::parse(R"({"multiple":true,"title":"Chọn tệp",
    "filters":[{"name":"Supported Documents","extensions":["pdf","PNG"]},{"name":"All Files","extensions":["*"]}]})"));
  ASSERT_TRUE(files);
  EXPECT_TRUE(files->multiple);
  EXPECT_FALSE(files->directory);
  EXPECT_EQ(files->title, "Chọn tệp");
  ASSERT_EQ(files->filters.size(), 2u);
  EXPECT_EQ(files->filters[0].name, "Supported Documents");
  EXPECT_EQ(files->filters[0].extensions, (std::vector<std::string>{"pdf", "PNG"}));
  EXPECT_EQ(files->filters[1].extensions, (std::vector<std::string>{"*"}));

  auto folder = parse_dialog_options(json::parse(R"({"directory":true,"multiple":false,"title":null})"));
  ASSERT_TRUE(folder);
  EXPECT_TRUE(folder->directory);
  EXPECT_FALSE(folder->multiple);
  EXPECT_FALSE(folder->title);

  for (const char* bad : {R"("x")", R"({"multiple":"yes"})", R"({"title":5})", R"({"filters":{}})",
                          R"({"filters":[{"name":"a"}]})", R"({"filters":[{"name":"a","extensions":[1]}]})"})
    EXPECT_FALSE(parse_dialog_options(json::parse(bad))) << bad;
  EXPECT_TRUE(parse_dialog_options(json()));
}

TEST(DialogOptions, ExtensionPatternsIgnoreCase) {
  const std::pair<const char*, const char*> cases[] = {
      {"pdf", "*.[pP][dD][fF]"}, {"JPG", "*.[jJ][pP][gG]"}, {"7z", "*.7[zZ]"}, {"*", "*"}, {"", "*"},
      {"a[b", "*.[aA][[][bB]"},
  };
  for (auto [in, want] : cases) EXPECT_EQ(extension_pattern(in), want) << in;
}

// The two options objects differ only in multiple; every other field keeps its default, so each
// case shows the effect of that one flag.
TEST(DialogAnswer, NullListOrOnePathWithTheirSizes) {
  DialogOptions one, many;
  many.multiple = true;
  // The third size is 2^53+1, one past the range where every integer fits a double exactly, so the
  // expected digits come out right only if sizes stay integers all the way into the JSON.
  const std::vector<std::optional<uint64_t>> sizes = {5, std::nullopt, 9007199254740993ull};
  const struct {
    const DialogOptions& o;
    std::vector<std::string> chosen;
    const char* want;
  } cases[] = {
      {one, {}, R"({"selected":null,"sizes":[]})"},
      {many, {}, R"({"selected":null,"sizes":[]})"},
      {one, {"/a.pdf"}, R"({"selected":"/a.pdf","sizes":[5]})"},
      // a single-choice dialog answers its first path only
      {one, {"/a.pdf", "/b.pdf"}, R"({"selected":"/a.pdf","sizes":[5]})"},
      {many, {"/a.pdf", "/b.pdf", "/c.docx"}, R"({"selected":["/a.pdf","/b.pdf","/c.docx"],"sizes":[5,null,9007199254740993]})"},
      // fewer sizes than paths: the rest are unknown
      {many, {"/a", "/b", "/c", "/d"}, R"({"selected":["/a","/b","/c","/d"],"sizes":[5,null,9007199254740993,null]})"},
  };
  // With no paths, both modes give a null selection and an empty size list; with four paths but
  // three sizes, the fourth size comes out null rather than being dropped.
  for (const auto& c : cases)
    EXPECT_EQ(dialog_answer(c.o, c.chosen, sizes), json::parse(c.want)) << c.want;
}

TEST(FileSizes, RegularFilesOnlyLinksFollowed) {
  pelvaro::test::TempDir dir;
  std::string doc = dir.file("Báo cáo.docx"), empty = dir.file("empty.png"), link = dir.file("link.pdf");
  pelvaro::test::write_file(doc, std::string(3000, 'x'));
  pelvaro::test::write_file(empty, "");
  ASSERT_EQ(::symlink(doc.c_str(), link.c_str()), 0);
  // Expected: 3000 for the document, 0 for the empty file, 3000 again through the symlink because
  // the link is followed, and no size for the missing path or for the folder, which is not a
  // regular file.
  auto got = file_sizes({doc, empty, link, dir.file("missing.pdf"), dir.path()});
  const std::vector<std::optional<uint64_t>> want = {3000, 0, 3000, std::nullopt, std::nullopt};
  EXPECT_EQ(got, want);

  DialogOptions many;
  many.multiple = true;
  // Called without sizes, dialog_answer measures the chosen paths itself, so the missing file
  // shows as null beside the real one's 3000.
  EXPECT_EQ(dialog_answer(many, {doc, dir.file("missing.pdf")}),
            json({{"selected", {doc, dir.file("missing.pdf")}}, {"sizes", {3000, nullptr}}}));
}

TEST(CannedDialogs, EachDialogTakesTheNextAnswerThenCancels) {
  pelvaro::test::TempDir dir;
  std::string file = dir.file("answers.json");
  pelvaro::test::write_file(file, R"([["/x/a.pdf","/x/b.pdf"], "/out", null, ["/x/c.pdf"]])");
  // The answers file holds one entry per dialog. Entries are used in order whatever options each
  // dialog was given, so a folder dialog can receive a list and a files dialog a single path.
  auto c = CannedDialogs::from_file(file);
  ASSERT_TRUE(c);
  DialogOptions files, folder;
  files.multiple = true;
  folder.directory = true;
  auto selected = [&](const DialogOptions& o) { return c->next(o)["selected"]; };
  EXPECT_EQ(selected(files), json::parse(R"(["/x/a.pdf","/x/b.pdf"])"));
  EXPECT_EQ(selected(folder), "/out");
  // The third entry, null, is a cancel, which the answer reports as a null selection.
  EXPECT_TRUE(selected(files).is_null());
  EXPECT_EQ(selected(folder), "/x/c.pdf");
  // All four entries are now used up, so this and every later dialog cancels.
  EXPECT_TRUE(selected(files).is_null());

  // JSON that is not a list and a file that does not exist both give no canned dialogs.
  pelvaro::test::write_file(file, R"({"not":"a list"})");
  EXPECT_FALSE(CannedDialogs::from_file(file));
  EXPECT_FALSE(CannedDialogs::from_file(dir.file("missing.json")));
}
