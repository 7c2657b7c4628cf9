// Text recognition with the real Tesseract (installed by scripts/setup), through the command.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/messages.h"
#include "support/engine_support.h"
#include "support/test_support.h"

using namespace pelvaro;

namespace {

constexpr int kDpi = 300;

// Fixture for tests that drive the real Tesseract through the command: each test gets its own
// temporary folder and invoker, and SetUp prepares the engine environment before any call.
class RealTesseract : public ::testing::Test {
 protected:
  void SetUp() override { test::prepare_engine_env(); }
  // Sends cmd_run_ocr with tessCustom set to null and returns the whole Answer, so callers can
  // check a failure body as well as a success.
  Answer ocr(const std::string& file, const std::string& language, const std::string& format,
             const std::string& base) {
    return inv.call("cmd_run_ocr", json{{"file", file},
                                        {"language", language},
                                        {"format", format},
                                        {"outputBase", base},
                                        {"tessCustom", nullptr}});
  }
  // On failure it records the body and returns an empty string instead of parsing the failure text
  // as JSON, so later path checks fail plainly.
  std::string ok_path(const Answer& a) {
    EXPECT_TRUE(a.ok()) << a.body;
    return a.ok() ? json::parse(a.body).get<std::string>() : "";
  }
  // A scanned document: the text pages rendered to JPEG and wrapped as image-only pages.
  std::string scanned_pdf(const std::string& stem, const std::vector<std::string>& pages) {
    // The source PDF holds real text. Its pages are rendered at kDpi into a folder that must exist
    // first, then wrapped again at the same kDpi, so the scan's pages keep the source's sizes.
    auto text = test::make_text_pdf(dir.path(), stem + " source", pages);
    std::string imgs = dir.file(stem + " pages");
    std::filesystem::create_directory(imgs);
    auto jpegs = test::render_pages(text, kDpi, imgs);
    std::string out = dir.file(stem + ".pdf");
    test::make_image_pdf(jpegs, kDpi, out);
    return out;
  }
  test::TempDir dir;
  test::Invoker inv;
};

TEST_F(RealTesseract, ScannedPdfBecomesSearchablePageByPage) {
  const std::string p1 = "Alpha harbour lighthouse keeper", p2 = "Omega summer river valley";
  auto scan = scanned_pdf("O'Brien scan", {p1, p2});
  // A scan with no text proves that any text found later came from recognition.
  ASSERT_EQ(test::pdf_text(scan), "");  // images only

  std::string base = dir.file("O'Brien scan_ocr");
  auto pdf = ok_path(ocr(scan, "eng", "searchable_pdf", base));
  ASSERT_EQ(pdf, base + ".pdf");
  std::string text = test::pdf_text(pdf);
  // Both phrases must be found, and the first page's phrase must come before the second's, so page
  // order survives.
  auto a = text.find(p1), b = text.find(p2);
  EXPECT_NE(a, std::string::npos) << text;
  EXPECT_NE(b, std::string::npos) << text;
  EXPECT_LT(a, b);

  // The original pages stay as they were: count, sizes, image data byte for byte.
  EXPECT_EQ(test::page_boxes(pdf), test::page_boxes(scan));
  // Image streams and the pdfimages listing must match the scan exactly, so the images are carried
  // over and not re-encoded.
  EXPECT_EQ(test::image_streams(pdf), test::image_streams(scan));
  EXPECT_EQ(test::pdfimages_rows(pdf), test::pdfimages_rows(scan));
  // What is added is the text layer alone (Tesseract's text-only pages with their font).
  auto grown = static_cast<long>(std::filesystem::file_size(pdf)) - static_cast<long>(std::filesystem::file_size(scan));
  // The output may be at most 40 KiB larger than the scan; a re-rendered copy of the pages would
  // exceed that.
  EXPECT_LT(grown, 40 * 1024) << grown;

  // The same scan and base, now as plain text, must give base plus ".txt".
  auto txt = ok_path(ocr(scan, "eng", "txt", base));
  ASSERT_EQ(txt, base + ".txt");
  std::string plain = test::squash(test::read_file(txt));
  a = plain.find(p1), b = plain.find(p2);
  EXPECT_NE(a, std::string::npos) << plain;
  EXPECT_LT(a, b);
}

TEST_F(RealTesseract, TextLayerLiesOverTheWordsOfRotatedAndCroppedPages) {
  auto source = test::make_text_pdf(dir.path(), "views", {"Turned page sentinel", "Cropped page sentinel"});
  std::string imgs = dir.file("view pages");
  std::filesystem::create_directory(imgs);
  std::string scan = dir.file("views scan.pdf");
  test::make_image_pdf(test::render_pages(source, kDpi, imgs), kDpi, scan);
  // The same views on the source (whose words are real text) and on the scan.
  auto box = test::page_boxes(scan).at(1);
  // Both files get the same views: page 0 turned by 90 and page 1 cropped. The word positions
  // found in the source are then what the text layer of the OCR output must match.
  for (const auto& f : {source, scan}) {
    test::set_page_view(f, 0, 90);
    test::set_page_view(f, 1, 0, {30, 40, box.width - 20, box.height - 60});
  }
  auto pdf = ok_path(ocr(scan, "eng", "searchable_pdf", dir.file("views_ocr")));
  // For each page, the centre of "sentinel" in the output must fall within 12 units of its place
  // in the source, on both axes.
  for (size_t page : {0u, 1u}) {
    auto want = test::word_centre(source, page, "sentinel");
    auto got = test::word_centre(pdf, page, "sentinel");
    ASSERT_TRUE(want && got) << "page " << page << ": " << test::pdf_text(pdf);
    EXPECT_NEAR(got->x, want->x, 12) << "page " << page;
    EXPECT_NEAR(got->y, want->y, 12) << "page " << page;
  }
}

TEST_F(RealTesseract, VietnameseWithDiacritics) {
  const std::string words = "Tiếng Việt có dấu: những người bạn đồng hành";
  // The file stem has Vietnamese letters, which also tests non-ASCII paths.
  auto scan = scanned_pdf("Tài liệu", {words});
  std::string base = dir.file("Tài liệu_ocr");
  auto pdf = ok_path(ocr(scan, "vie", "searchable_pdf", base));
  EXPECT_NE(test::pdf_text(pdf).find(words), std::string::npos) << test::pdf_text(pdf);
  // A combined language string ("vie+eng") is accepted for text output.
  auto txt = ok_path(ocr(scan, "vie+eng", "txt", base));
  EXPECT_NE(test::squash(test::read_file(txt)).find(words), std::string::npos) << test::read_file(txt);
}

// The parameter picks the image kind: true renders PNG, false renders JPEG.
class ImageOcrReal : public RealTesseract, public ::testing::WithParamInterface<bool> {};

TEST_P(ImageOcrReal, ImageBecomesSearchablePdfAndText) {
  const bool png = GetParam();
  const std::string words = "Quick brown foxes jump";
  auto text = test::make_text_pdf(dir.path(), "src", {words});
  std::string imgs = dir.file("img");
  std::filesystem::create_directory(imgs);
  auto image = test::render_pages(text, kDpi, imgs, png).front();
  // The base holds "$(x)", which a shell would expand; the returned path must equal it exactly.
  std::string base = dir.file("photo $(x)_ocr");
  auto pdf = ok_path(ocr(image, "eng", "searchable_pdf", base));
  EXPECT_EQ(pdf, base + ".pdf");
  EXPECT_NE(test::pdf_text(pdf).find(words), std::string::npos) << test::pdf_text(pdf);
  auto txt = ok_path(ocr(image, "eng", "txt", base));
  EXPECT_EQ(txt, base + ".txt");
  EXPECT_NE(test::squash(test::read_file(txt)).find(words), std::string::npos);
}

// Names the two instances "png" and "jpeg" after the parameter.
INSTANTIATE_TEST_SUITE_P(Kinds, ImageOcrReal, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "png" : "jpeg"; });

TEST_F(RealTesseract, BadInputs) {
  // All three bad inputs must give the same exit-code message, whatever the format.
  const std::string exit_text = engine::ocr_exit_code_text();
  test::write_file(dir.file("notes.txt"), "not an image\n");
  struct Case {
    const char* what;
    std::string file, format, base;
  } cases[] = {
      {"missing file", dir.file("missing.png"), "txt", dir.file("m")},
      {"not an image", dir.file("notes.txt"), "searchable_pdf", dir.file("n")},
      {"broken PDF", dir.file("broken.pdf"), "searchable_pdf", dir.file("b")},
  };
  // The broken PDF is written after the table is built; the table holds only paths, so this
  // happens before any call.
  test::write_file(dir.file("broken.pdf"), "%PDF-1.4\nnothing else");
  for (auto& c : cases) EXPECT_EQ(ocr(c.file, "eng", c.format, c.base).body, exit_text) << c.what;

  // An output folder that does not exist is not made.
  auto scan = scanned_pdf("scan", {"Lonely words"});
  // With a missing output folder, either the exit-code text or the missing-output text is
  // accepted, but the call must fail and must not create the folder.
  for (std::string format : {"searchable_pdf", "txt"}) {
    auto a = ocr(scan, "eng", format, dir.file("absent/scan_ocr"));
    EXPECT_FALSE(a.ok()) << format;
    EXPECT_TRUE(a.body == exit_text || a.body == engine::ocr_output_missing_text()) << a.body;
  }
  EXPECT_FALSE(test::file_exists(dir.file("absent")));
}

// A recognition that fails leaves the output folder as it was: no output of its own, an earlier
// file of the output's name untouched. Inputs that cannot be recognised at all fail before
// Tesseract starts, so it prints nothing on the terminal either.
TEST_F(RealTesseract, FailedRecognitionLeavesNoFile) {
  std::string noise;
  // Fixed pseudo-random bytes, each below 251, so every run feeds the same content.
  for (int i = 0; i < 3000; ++i) noise += static_cast<char>((i * 7919) % 251);
  struct Input {
    const char* what;
    std::string name, content;
  } inputs[] = {
      {"empty PDF", "empty.pdf", ""},
      {"noise named like a PDF", "noise.pdf", noise},
      {"PDF header and noise", "damaged.pdf", "%PDF-1.7\n" + noise},
      {"empty image", "empty.png", ""},
  };
  std::string in = dir.file("in"), out = dir.file("out");
  std::filesystem::create_directory(in);
  std::filesystem::create_directory(out);
  for (auto& i : inputs) test::write_file(in + "/" + i.name, i.content);
  for (auto& i : inputs) {
    for (std::string format : {"txt", "searchable_pdf"}) {
      // Each input and format runs twice: once with the output name free, and once with an earlier
      // file of that name that must survive unchanged.
      for (bool earlier : {false, true}) {
        SCOPED_TRACE(std::string(i.what) + ", " + format + (earlier ? ", earlier output" : ""));
        std::string base = out + "/scan_ocr";
        std::string output = base + (format == "txt" ? ".txt" : ".pdf");
        if (earlier) test::write_file(output, "earlier result");
        json args{{"file", in + "/" + i.name}, {"language", "eng"}, {"format", format}, {"outputBase", base}};
        std::string err = dir.file("stderr");
        int status = 0;
        // Runs the invoke binary through a shell with an in-memory database, so its stderr can go
        // to a file and its exit status be read.
        auto answer = test::run_capture(test::sh_quote(PELVARO_INVOKE) + " --db :memory: cmd_run_ocr " +
                                            test::sh_quote(args.dump()) + " 2> " + test::sh_quote(err),
                                        &status);
        EXPECT_NE(status, 0);
        EXPECT_EQ(answer, engine::ocr_exit_code_text());
        // Nothing on stderr shows the input was refused before Tesseract ran.
        EXPECT_EQ(test::read_file(err), "");
        std::vector<std::string> left;
        for (auto& e : std::filesystem::directory_iterator(out)) left.push_back(e.path().string());
        // The output folder must hold nothing, or only the earlier file.
        EXPECT_EQ(left, earlier ? std::vector<std::string>{output} : std::vector<std::string>{});
        if (earlier) {
          EXPECT_EQ(test::read_file(output), "earlier result");
          // The earlier file is removed so the next pass starts with an empty folder.
          std::filesystem::remove(output);
        }
      }
    }
  }
}

}  // namespace

namespace {

// Tesseract would read a text file as a list of image paths: a "photo" that only names another
// image must not have that image recognised.
TEST_F(RealTesseract, TextNamingAnotherImageIsNotRecognised) {
  auto text = test::make_text_pdf(dir.path(), "hidden", {"Quick brown foxes jump"});
  std::string imgs = dir.file("img");
  std::filesystem::create_directory(imgs);
  auto image = test::render_pages(text, kDpi, imgs, true).front();
  std::string out = dir.file("out");
  std::filesystem::create_directory(out);
  // The image itself is recognised.
  auto txt = ok_path(ocr(image, "eng", "txt", out + "/real_ocr"));
  EXPECT_NE(test::squash(test::read_file(txt)).find("Quick brown foxes jump"), std::string::npos);
  // The real result is removed so the later emptiness check sees only what the trick files
  // produce.
  std::filesystem::remove(txt);

  // trick.jpg holds only the real image's path. trick.png puts PNG-like leading bytes before the
  // path. Tesseract would read either as a list of images.
  test::write_file(dir.file("trick.jpg"), image + "\n");
  test::write_file(dir.file("trick.png"), "\x89PNG\n" + image + "\n");
  for (std::string name : {"trick.jpg", "trick.png"}) {
    for (std::string format : {"txt", "searchable_pdf"}) {
      SCOPED_TRACE(name + " " + format);
      auto a = ocr(dir.file(name), "eng", format, out + "/trick_ocr");
      EXPECT_EQ(a.body, engine::ocr_exit_code_text());
      // Each trick must fail with the exit-code text and leave the output folder empty, so the
      // named image was never recognised.
      EXPECT_TRUE(std::filesystem::is_empty(out));
    }
  }
}

}  // namespace
