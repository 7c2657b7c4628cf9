// With the real LibreOffice and Tesseract: names that look like options are read as files, and a
// failed PDF to Office conversion leaves nothing of LibreOffice's in the output folder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <set>

#include "engine/messages.h"
#include "support/engine_support.h"
#include "support/test_support.h"

using namespace pelvaro;

namespace {

// Lists only the entry names, as a set, so the before and after listings can be compared
// regardless of order.
std::set<std::string> listing(const std::string& folder) {
  std::set<std::string> out;
  for (auto& e : std::filesystem::directory_iterator(folder)) out.insert(e.path().filename().string());
  return out;
}

// The working directory is saved in SetUp and restored in TearDown, because tests switch into the
// temporary folder to use relative names.
class RealEngines : public ::testing::Test {
 protected:
  void SetUp() override {
    test::prepare_engine_env();
    char buf[4096];
    ASSERT_TRUE(::getcwd(buf, sizeof buf));
    old_cwd = buf;
  }
  // The "(void)!" discards chdir's result, which otherwise cannot simply be ignored.
  void TearDown() override { (void)!::chdir(old_cwd.c_str()); }
  // On success the body is a JSON string holding the output path; on failure the expectation fails
  // and an empty path is returned.
  std::string ok_path(const Answer& a) {
    EXPECT_TRUE(a.ok()) << a.body;
    return a.ok() ? json::parse(a.body).get<std::string>() : "";
  }
  test::TempDir dir;
  test::Invoker inv;
  std::string old_cwd;
};

TEST_F(RealEngines, RelativeNamesStartingWithADashAreFiles) {
  test::make_office_document(dir.path(), "-report", "docx", "Walrus evening tide");
  auto text_pdf = test::make_text_pdf(dir.path(), "-notes", {"Quiet lantern meadow"});
  std::filesystem::create_directory(dir.file("img"));
  // This draws the single page at 300 dpi as a PNG to serve as the scan for OCR.
  auto png = test::render_pages(text_pdf, 300, dir.file("img"), true);
  ASSERT_EQ(png.size(), 1u);
  std::filesystem::rename(png[0], dir.file("-scan.png"));
  // From here on the file names are relative, so each one starts with a dash as the engine sees
  // it.
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);

  auto pdf = ok_path(inv.call("cmd_convert_office_to_pdf",
                              json{{"file", "-report.docx"}, {"outputDir", dir.path()}, {"loCustom", nullptr}}));
  EXPECT_EQ(pdf, dir.file("-report.pdf"));
  EXPECT_NE(test::pdf_text(pdf).find("Walrus evening tide"), std::string::npos);

  auto docx = ok_path(inv.call("cmd_convert_pdf_to_office",
                               json{{"file", "-notes.pdf"}, {"format", "docx"}, {"outputDir", dir.path()}}));
  EXPECT_EQ(docx, dir.file("-notes.docx"));

  // The output base too: "-" alone would be Tesseract's standard output.
  for (std::string base : {"-scan_ocr", "-"}) {
    auto txt = ok_path(inv.call("cmd_run_ocr", json{{"file", "-scan.png"},
                                                    {"language", "eng"},
                                                    {"format", "txt"},
                                                    {"outputBase", base},
                                                    {"tessCustom", nullptr}}));
    // The returned path is the output base, as given, with .txt added.
    EXPECT_EQ(txt, base + ".txt");
    EXPECT_NE(test::read_file(dir.file(base + ".txt")).find("Quiet lantern meadow"), std::string::npos);
  }
}

// Converting a PDF to xlsx is expected to fail with an error text; the folder must then list
// exactly what it held before.
TEST_F(RealEngines, PdfToExcelLeavesTheOutputFolderAsItWas) {
  auto pdf = test::make_text_pdf(dir.path(), "table", {"Numbers 1 2 3"});
  std::string out = dir.file("out");
  std::filesystem::create_directory(out);
  // Another program's files of the same kinds stay.
  test::write_file(out + "/.~lock.other.xlsx#", "someone,else;");
  test::write_file(out + "/lu1234abcd.tmp", "");
  auto before = listing(out);

  auto a = inv.call("cmd_convert_pdf_to_office", json{{"file", pdf}, {"format", "xlsx"}, {"outputDir", out}});
  EXPECT_FALSE(a.ok());
  EXPECT_EQ(a.body.rfind("Chuyển đổi bằng LibreOffice thất bại (", 0), 0u) << a.body;
  EXPECT_EQ(listing(out), before);
}

}  // namespace
