// The open dialog's options and answers, and the canned answers of the test seam.
#include <gtest/gtest.h>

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

TEST(DialogAnswer, NullListOrOnePath) {
  DialogOptions one, many;
  many.multiple = true;
  EXPECT_TRUE(dialog_answer(one, {}).is_null());
  EXPECT_TRUE(dialog_answer(many, {}).is_null());
  EXPECT_EQ(dialog_answer(one, {"/a.pdf"}), "/a.pdf");
  EXPECT_EQ(dialog_answer(many, {"/a.pdf", "/b.pdf"}), json::parse(R"(["/a.pdf","/b.pdf"])"));
}

TEST(CannedDialogs, EachDialogTakesTheNextAnswerThenCancels) {
  pelvaro::test::TempDir dir;
  std::string file = dir.file("answers.json");
  pelvaro::test::write_file(file, R"([["/x/a.pdf","/x/b.pdf"], "/out", null, ["/x/c.pdf"]])");
  auto c = CannedDialogs::from_file(file);
  ASSERT_TRUE(c);
  DialogOptions files, folder;
  files.multiple = true;
  folder.directory = true;
  EXPECT_EQ(c->next(files), json::parse(R"(["/x/a.pdf","/x/b.pdf"])"));
  EXPECT_EQ(c->next(folder), "/out");
  EXPECT_TRUE(c->next(files).is_null());
  EXPECT_EQ(c->next(folder), "/x/c.pdf");
  EXPECT_TRUE(c->next(files).is_null());

  pelvaro::test::write_file(file, R"({"not":"a list"})");
  EXPECT_FALSE(CannedDialogs::from_file(file));
  EXPECT_FALSE(CannedDialogs::from_file(dir.file("missing.json")));
}
