// Office conversions with the real LibreOffice (installed by scripts/setup), through the commands.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <thread>

#include "engine/messages.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "support/engine_support.h"
#include "support/test_support.h"

using namespace pelvaro;
using namespace std::chrono_literals;

namespace {

// LibreOffice ran and gave nothing: its failure with its exit code, then, when the output folder
// cannot be written, why.
::testing::AssertionResult says_libreoffice_failed(const std::string& body, const std::string& folder_part = "") {
  static const std::regex shape("Chuyển đổi bằng LibreOffice thất bại \\(mã thoát -?[0-9]+\\)\\.(.*)");
  std::smatch m;
  if (std::regex_match(body, m, shape) && m[1] == folder_part) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "answer: " << body;
}

class RealLibreOffice : public ::testing::Test {
 protected:
  void SetUp() override { test::prepare_engine_env(); }
  std::string convert_to_pdf(const std::string& file, const std::string& out_dir) {
    auto a = inv.call("cmd_convert_office_to_pdf", json{{"file", file}, {"outputDir", out_dir}, {"loCustom", nullptr}});
    EXPECT_TRUE(a.ok()) << a.body;
    return a.ok() ? json::parse(a.body).get<std::string>() : "";
  }
  Answer to_office(const std::string& file, const std::string& format, const std::string& out_dir) {
    return inv.call("cmd_convert_pdf_to_office", json{{"file", file}, {"format", format}, {"outputDir", out_dir}});
  }
  test::TempDir dir;
  test::Invoker inv;
};

class OfficeToPdfReal : public RealLibreOffice, public ::testing::WithParamInterface<const char*> {};

TEST_P(OfficeToPdfReal, DocumentBecomesPdfWithItsWords) {
  std::string kind = GetParam();
  std::string words = "Giraffe " + kind + " quarterly ledger";
  auto doc = test::make_office_document(dir.path(), "Báo cáo " + kind, kind, words);
  std::string out_dir = dir.file("not yet/made");
  auto pdf = convert_to_pdf(doc, out_dir);
  EXPECT_EQ(pdf, out_dir + "/Báo cáo " + kind + ".pdf");
  ASSERT_TRUE(test::file_exists(pdf));
  EXPECT_FALSE(test::page_boxes(pdf).empty());
  EXPECT_NE(test::pdf_text(pdf).find(words), std::string::npos) << test::pdf_text(pdf);
}

INSTANTIATE_TEST_SUITE_P(Kinds, OfficeToPdfReal, ::testing::Values("docx", "xlsx", "pptx", "odt"));

TEST_F(RealLibreOffice, FileNamesReachLibreOfficeAsWritten) {
  std::string folder = dir.file("O'Brien Tiếng Việt");
  std::filesystem::create_directory(folder);
  // A shell would run these names; LibreOffice must see them as names.
  test::write_file(dir.file("x"), "keep me");
  auto docs = test::make_office_documents(folder, {"a; rm -rf x", "$(touch pwned)"}, "docx", "Zebra crossing words");
  for (std::string stem : {"a; rm -rf x", "$(touch pwned)"}) {
    auto pdf = convert_to_pdf(folder + "/" + stem + ".docx", folder);
    EXPECT_EQ(pdf, folder + "/" + stem + ".pdf");
    EXPECT_NE(test::pdf_text(pdf).find("Zebra crossing words"), std::string::npos);
  }
  EXPECT_TRUE(test::file_exists(dir.file("x")));
  EXPECT_FALSE(test::file_exists("pwned"));
}

TEST_F(RealLibreOffice, OfficeToPdfBadInputs) {
  // A folder with a document's name cannot be converted; a stale PDF of the output name is no success.
  std::filesystem::create_directory(dir.file("folder.docx"));
  test::write_file(dir.file("folder.pdf"), "%PDF-1.4 stale");
  auto a = inv.call("cmd_convert_office_to_pdf", json{{"file", dir.file("folder.docx")}, {"outputDir", dir.path()}});
  EXPECT_TRUE(says_libreoffice_failed(a.body));
  EXPECT_EQ(test::read_file(dir.file("folder.pdf")), "%PDF-1.4 stale");

  a = inv.call("cmd_convert_office_to_pdf", json{{"file", dir.file("missing.docx")}, {"outputDir", dir.file("o")}});
  EXPECT_EQ(a.body, "Tệp không tồn tại: " + dir.file("missing.docx"));
  EXPECT_FALSE(test::file_exists(dir.file("o")));
}

TEST_F(RealLibreOffice, PdfToOfficeBadInputs) {
  // Not a PDF (with a stale output of the expected name beside it), a missing file.
  test::write_file(dir.file("junk.pdf"), std::string(3000, '\x07'));
  test::write_file(dir.file("junk.docx"), "stale");
  EXPECT_TRUE(says_libreoffice_failed(to_office(dir.file("junk.pdf"), "docx", dir.path()).body));
  EXPECT_TRUE(says_libreoffice_failed(to_office(dir.file("none.pdf"), "docx", dir.path()).body));
  EXPECT_EQ(test::read_file(dir.file("junk.docx")), "stale");
  // The command does not make a missing output folder; LibreOffice makes it itself and succeeds.
  auto pdf = test::make_text_pdf(dir.path(), "real", {"Heron words"});
  auto a = to_office(pdf, "docx", dir.file("no such folder"));
  EXPECT_EQ(a.body, json(dir.file("no such folder/real.docx")).dump()) << a.body;
}

class PdfToOfficeReal : public RealLibreOffice, public ::testing::WithParamInterface<const char*> {};

TEST_P(PdfToOfficeReal, OfficeDocumentHoldsThePdfsWords) {
  std::string format = GetParam();
  auto pdf = test::make_text_pdf(dir.path(), "Hợp đồng", {"Pelican harbour agreement"});
  std::string out_dir = dir.file("out");
  std::filesystem::create_directory(out_dir);
  auto a = to_office(pdf, format, out_dir);
  ASSERT_TRUE(a.ok()) << a.body;
  std::string result = json::parse(a.body).get<std::string>();
  EXPECT_EQ(result, out_dir + "/Hợp đồng." + format);
  if (format == "pptx") {
    EXPECT_GT(test::pptx_slide_count(result), 0);  // an empty presentation is a failure
  }
  std::string back = dir.file("back");
  ASSERT_TRUE(test::soffice_convert({result}, "pdf", back));
  EXPECT_NE(test::pdf_text(back + "/Hợp đồng.pdf").find("Pelican harbour agreement"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Formats, PdfToOfficeReal, ::testing::Values("docx", "pptx"));

TEST_F(RealLibreOffice, FormatsWithoutAPdfImportAnswerLibreOfficesFailure) {
  auto pdf = test::make_text_pdf(dir.path(), "table", {"Numbers 1 2 3"});
  for (const char* format : {"xlsx", "odt"}) {
    auto a = to_office(pdf, format, dir.path());
    EXPECT_FALSE(a.ok());
    EXPECT_TRUE(says_libreoffice_failed(a.body)) << format;
    EXPECT_FALSE(test::file_exists(dir.file(std::string("table.") + format)));
  }
}

// Installed and ready, LibreOffice is not what is missing when a conversion fails.
TEST_F(RealLibreOffice, FailedConversionsSayLibreOfficeFailed) {
  // A Word file whose zip is broken, a PDF cut off halfway.
  std::string damaged_docx = "PK\x03\x04";
  for (int i = 0; i < 400; ++i) damaged_docx += static_cast<char>((i * 7919) % 251);
  test::write_file(dir.file("damaged.docx"), damaged_docx);
  auto docx = test::make_office_document(dir.path(), "good", "docx", "Otter meadow");
  auto pdf = test::make_text_pdf(dir.path(), "fine", {"Otter meadow"});
  std::string whole = test::read_file(pdf);
  test::write_file(dir.file("damaged.pdf"), whole.substr(0, whole.size() / 2));
  // An output folder below a regular file cannot be made, whoever runs.
  test::write_file(dir.file("plain.txt"), "x");
  const std::string blocked = dir.file("plain.txt/out");
  const std::string blocked_part =
      " Không thể ghi vào thư mục " + blocked + ": " + platform::os_error(ENOTDIR);
  std::filesystem::create_directory(dir.file("out"));

  struct Case {
    const char* what;
    std::string command, file, out_dir, output, folder_part;
  } cases[] = {
      {"damaged Word file", "cmd_convert_office_to_pdf", dir.file("damaged.docx"), dir.file("out"),
       dir.file("out/damaged.pdf"), ""},
      {"damaged PDF to Word", "cmd_convert_pdf_to_office", dir.file("damaged.pdf"), dir.file("out"),
       dir.file("out/damaged.docx"), ""},
      {"Word file into a folder that cannot be made", "cmd_convert_office_to_pdf", docx, blocked,
       blocked + "/good.pdf", blocked_part},
      {"PDF to Word into a folder that cannot be made", "cmd_convert_pdf_to_office", pdf, blocked,
       blocked + "/fine.docx", blocked_part},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    json args{{"file", c.file}, {"outputDir", c.out_dir}, {"loCustom", nullptr}};
    if (c.command == "cmd_convert_pdf_to_office") args["format"] = "docx";
    auto a = inv.call(c.command, args);
    EXPECT_FALSE(a.ok());
    EXPECT_TRUE(says_libreoffice_failed(a.body, c.folder_part));
    EXPECT_FALSE(test::file_exists(c.output));
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.file("out")));
}

TEST_F(RealLibreOffice, RunningLibreOfficeOfTheSameUserDoesNotGetInTheWay) {
  // The user's LibreOffice, with the default profile of this (test) home folder.
  test::TempDir home;
  const char* old_home = std::getenv("HOME");
  std::string saved = old_home ? old_home : "";
  ::setenv("HOME", home.path().c_str(), 1);
  std::thread user([] {
    (void)platform::run({"soffice", {"--headless", "--norestore"}, platform::Stdio::Inherit, 300s, {}});
  });
  std::string lock = home.path() + "/.config/libreoffice/4/.lock";
  for (int i = 0; i < 600 && !test::file_exists(lock); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(test::file_exists(lock));

  auto doc = test::make_office_document(dir.path(), "while running", "odt", "Walrus beside words");
  auto pdf = convert_to_pdf(doc, dir.file("out"));
  EXPECT_NE(test::pdf_text(pdf).find("Walrus beside words"), std::string::npos);

  platform::terminate_all_children();
  user.join();
  ::setenv("HOME", saved.c_str(), 1);
}

}  // namespace
