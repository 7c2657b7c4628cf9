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

const std::string kWroteNothing = "Chuyển đổi bằng LibreOffice thất bại (LibreOffice không tạo ra tệp nào).";

// LibreOffice gave nothing: its failure with its exit code (or that it wrote no file), then, when
// the output folder cannot be written, why.
::testing::AssertionResult says_libreoffice_failed(const std::string& body, const std::string& folder_part = "") {
  static const std::regex shape(
      "Chuyển đổi bằng LibreOffice thất bại( \\(mã thoát -?[0-9]+\\)| \\(LibreOffice không tạo ra tệp nào\\)|)\\.(.*)");
  std::smatch m;
  if (std::regex_match(body, m, shape) && m[2] == folder_part) return ::testing::AssertionSuccess();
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
  EXPECT_EQ(to_office(dir.file("junk.pdf"), "docx", dir.path()).body,
            "Lỗi tải PDF: " + dir.file("junk.pdf") + ": unable to find trailer dictionary while recovering damaged file");
  EXPECT_EQ(to_office(dir.file("none.pdf"), "docx", dir.path()).body.rfind("Lỗi tải PDF: ", 0), 0u);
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
  // PDF to ODT: LibreOffice exits with 0 and writes nothing, which is said as such; PDF to XLSX
  // fails with an exit code.
  for (const char* format : {"xlsx", "odt"}) {
    auto a = to_office(pdf, format, dir.path());
    EXPECT_FALSE(a.ok());
    if (std::string(format) == "odt") {
      EXPECT_EQ(a.body, kWroteNothing);
    } else {
      EXPECT_TRUE(says_libreoffice_failed(a.body)) << format;
    }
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
  // A PDF cut off halfway does not load: the PDF tools' text, and LibreOffice never runs.
  auto a = inv.call("cmd_convert_pdf_to_office",
                    json{{"file", dir.file("damaged.pdf")}, {"format", "docx"}, {"outputDir", dir.file("out")}});
  EXPECT_EQ(a.body.rfind("Lỗi tải PDF: " + dir.file("damaged.pdf") + ": ", 0), 0u) << a.body;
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

namespace {

// The page converts three documents of one stem in one run, naming the outputs itself.
TEST_F(RealLibreOffice, OneRunOfSameNamedDocumentsKeepsEveryOutput) {
  std::string in = dir.file("in");
  std::filesystem::create_directory(in);
  test::make_office_document(in, "baocao", "docx", "Cormorant docx words");
  test::make_office_document(in, "baocao", "odt", "Cormorant odt words");
  test::write_file(in + "/baocao.rtf", "{\\rtf1\\ansi Cormorant rtf words\\par}");
  std::string out = dir.file("out");
  std::filesystem::create_directory(out);
  test::write_file(out + "/baocao.pdf", "an earlier run's output");
  struct Case {
    std::string kind, name;
  } cases[] = {{"docx", "baocao.pdf"}, {"odt", "baocao_1.pdf"}, {"rtf", "baocao_2.pdf"}};
  for (auto& c : cases) {
    auto a = inv.call("cmd_convert_office_to_pdf", json{{"file", in + "/baocao." + c.kind},
                                                        {"outputDir", out},
                                                        {"loCustom", nullptr},
                                                        {"outputName", c.name}});
    ASSERT_TRUE(a.ok()) << a.body;
    EXPECT_EQ(json::parse(a.body).get<std::string>(), out + "/" + c.name);
  }
  for (auto& c : cases) {
    EXPECT_NE(test::pdf_text(out + "/" + c.name).find("Cormorant " + c.kind + " words"), std::string::npos)
        << c.name << ": " << test::pdf_text(out + "/" + c.name);
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out), {}), 3);

  // PDF to Word under a chosen name; null is the input's own name.
  auto pdf = test::make_text_pdf(dir.path(), "baocao", {"Cormorant pdf words"});
  for (json name : {json("baocao_1.docx"), json(nullptr)}) {
    auto a = inv.call("cmd_convert_pdf_to_office",
                      json{{"file", pdf}, {"format", "docx"}, {"outputDir", out}, {"outputName", name}});
    ASSERT_TRUE(a.ok()) << a.body;
    EXPECT_EQ(json::parse(a.body).get<std::string>(), out + "/" + (name.is_null() ? "baocao.docx" : "baocao_1.docx"));
  }
  // A name that is no bare file name, or no text, is refused before anything is written.
  auto a = inv.call("cmd_convert_office_to_pdf",
                    json{{"file", in + "/baocao.odt"}, {"outputDir", dir.file("o")}, {"outputName", "../x.pdf"}});
  EXPECT_FALSE(a.ok());
  EXPECT_EQ(a.body.rfind("Chưa phát hiện Microsoft Office hoặc LibreOffice", 0), 0u) << a.body;
  a = inv.call("cmd_convert_pdf_to_office",
               json{{"file", pdf}, {"format", "docx"}, {"outputDir", dir.file("o")}, {"outputName", 7}});
  EXPECT_EQ(a.body.rfind("invalid args `outputName` for command `cmd_convert_pdf_to_office`", 0), 0u) << a.body;
  EXPECT_FALSE(std::filesystem::exists(dir.file("o")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("x.pdf")));
}

// A PDF that the document layer cannot open is not handed to LibreOffice, whose import would
// "convert" it into a document saying that it cannot be opened.
TEST_F(RealLibreOffice, PdfThatDoesNotLoadIsRefused) {
  auto pdf = test::make_text_pdf(dir.path(), "whole", {"Bittern marsh words"});
  std::string bytes = test::read_file(pdf);
  ASSERT_NE(bytes.find("\nxref\n"), std::string::npos);
  test::write_file(dir.file("no trailer.pdf"), bytes.substr(0, bytes.find("\nxref\n") + 1));
  const std::string locked = dir.file("locked.pdf");
  ASSERT_EQ(test::run_capture("qpdf --encrypt user owner 256 -- " + test::sh_quote(pdf) + " " + test::sh_quote(locked)),
            "");
  std::string out = dir.file("out");
  for (std::string name : {"no trailer", "locked"}) {
    std::string file = dir.file(name + ".pdf");
    // Independent readers refuse it too.
    int status = 0;
    test::run_capture("pdfinfo " + test::sh_quote(file) + " 2>/dev/null", &status);
    EXPECT_NE(status, 0) << name;
    test::run_capture("qpdf --check " + test::sh_quote(file) + " 2>/dev/null", &status);
    EXPECT_NE(status, 0) << name;
    for (std::string format : {"docx", "pptx"}) {
      SCOPED_TRACE(name + " to " + format);
      auto a = to_office(file, format, out);
      EXPECT_FALSE(a.ok());
      EXPECT_EQ(a.body.rfind("Lỗi tải PDF: ", 0), 0u) << a.body;
      EXPECT_FALSE(std::filesystem::exists(out));
    }
  }
  // The same document whole converts.
  auto a = to_office(pdf, "docx", out);
  EXPECT_TRUE(a.ok()) << a.body;
}

// A UTF-8 CSV keeps its letters, with or without a byte-order mark; one in another character set
// still converts.
TEST_F(RealLibreOffice, Utf8CsvKeepsItsLetters) {
  const std::string rows = "Tên,Tuổi\nNguyễn Văn Ánh,42\n";
  test::write_file(dir.file("plain.csv"), rows);
  test::write_file(dir.file("marked.csv"), "\xEF\xBB\xBF" + rows);
  test::write_file(dir.file("latin1.csv"), "Name,Ort\nJos\xE9,K\xF6ln\n");
  for (std::string stem : {"plain", "marked"}) {
    auto pdf = convert_to_pdf(dir.file(stem + ".csv"), dir.file("out"));
    std::string text = test::pdf_text(pdf);
    for (std::string word : {"Tên", "Tuổi", "Nguyễn Văn Ánh"})
      EXPECT_NE(text.find(word), std::string::npos) << stem << ": " << text;
    EXPECT_EQ(text.find("Ã"), std::string::npos) << stem << ": " << text;
  }
  auto pdf = convert_to_pdf(dir.file("latin1.csv"), dir.file("out"));
  EXPECT_NE(test::pdf_text(pdf).find("Name"), std::string::npos);
}

}  // namespace
