// Metadata editing and the text-string helpers it writes with.
#include <gtest/gtest.h>

#include "pdf/text_string.h"
#include "support/pdf_fixtures.h"
#include "support/stamp_fixtures.h"
#include "support/test_support.h"

using namespace pelvaro;
using namespace pelvaro::test;

namespace {

// The catalog's Metadata points at object 4, and objects are numbered by their place in the list
// given to write_pdf, so each list that starts with this catalog puts the XMP stream fourth.
const std::string kCatalogWithMetadata = "<< /Type /Catalog /Pages 2 0 R /Metadata 4 0 R >>";
const std::string kPages = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
const std::string kPage = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>";

// Builds the command's arguments with every field present: title, author and creator null (left
// unset) and stripAll false. Each key in over then replaces or adds an entry, so {{"title",
// "New"}} changes only the title.
json meta_args(const std::string& in, const std::string& out, json over = json::object()) {
  json a = {{"file", in}, {"title", nullptr}, {"author", nullptr}, {"creator", nullptr}, {"stripAll", false}, {"outputPath", out}};
  for (auto it = over.begin(); it != over.end(); ++it) a[it.key()] = it.value();
  return a;
}

std::string text_of(QPDFObjectHandle dict, const char* key) {
  QPDFObjectHandle v = dict.getKey(key);
  return v.isString() ? pdf::decode_pdf_text(v.getStringValue()) : "<none>";
}

}  // namespace

// Each case writes a PDF whose trailer Info differs, edits it, and compares every decoded Info
// entry with the expected map. A direct Info or a reference to a missing object is treated like
// any other starting point.
TEST(MetadataEdit, InfoDictionaryCases) {
  const std::string meta = stream_obj("<x:xmpmeta/>", "/Type /Metadata /Subtype /XML");
  const std::string full_info = "<< /Title (Old) /Producer (Prod 1.0) /CreationDate (D:20200101000000Z) /ModDate (D:20210101000000Z) >>";
  struct Case {
    const char* name;
    std::vector<std::string> objects;
    std::string trailer;
    json over;
    // Expected Info entries; an empty map means the trailer has no Info.
    std::map<std::string, std::string> info;
  } cases[] = {
      {"no values, no Info: an empty Info", {kCatalogWithMetadata, kPages, kPage, meta}, "", {}, {}},
      {"existing Title replaced, the rest kept",
       {kCatalogWithMetadata, kPages, kPage, meta, full_info}, "/Info 5 0 R",
       {{"title", "New"}, {"creator", "Pelvaro"}},
       {{"/Title", "New"}, {"/Producer", "Prod 1.0"}, {"/CreationDate", "D:20200101000000Z"},
        {"/ModDate", "D:20210101000000Z"}, {"/Creator", "Pelvaro"}}},
      {"direct Info keeps its entries in a new object",
       {kCatalogWithMetadata, kPages, kPage, meta}, "/Info << /Producer (Direct) /Keywords (k) >>",
       {{"author", "A"}},
       {{"/Producer", "Direct"}, {"/Keywords", "k"}, {"/Author", "A"}}},
      {"reference to a missing object counts as none",
       {kCatalogWithMetadata, kPages, kPage, meta}, "/Info 40 0 R",
       {{"title", "T"}},
       {{"/Title", "T"}}},
      {"empty text gives an empty string", {kCatalogWithMetadata, kPages, kPage, meta}, "", {{"title", ""}}, {{"/Title", ""}}},
  };
  TempDir dir;
  Invoker inv;
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_pdf(dir.file("in.pdf"), c.objects, c.trailer);
    auto a = inv.call("cmd_edit_metadata", meta_args(dir.file("in.pdf"), dir.file("out.pdf"), c.over));
    ASSERT_TRUE(a.ok()) << a.body;
    // A successful call answers with the output path as a JSON string.
    EXPECT_EQ(a.body, json(dir.file("out.pdf")).dump());
    auto q = open_pdf(dir.file("out.pdf"));
    QPDFObjectHandle info = q->getTrailer().getKey("/Info");
    // Even the cases without any Info, or with a direct one, must yield an indirect dictionary.
    ASSERT_TRUE(info.isIndirect());
    ASSERT_TRUE(info.isDictionary());
    std::map<std::string, std::string> got;
    // Every key is collected, not only the edited ones, so an entry dropped or added beyond the
    // expected ones makes the maps differ.
    for (auto& k : info.getKeys()) got[k] = text_of(info, k.c_str());
    EXPECT_EQ(got, c.info);
    EXPECT_TRUE(q->getRoot().hasKey("/Metadata")) << "only stripping removes it";
  }
}

// The Info reference points at an array, a stream, a number or a name. Each is replaced by a new
// dictionary that holds only the given title and author, so the stream's own /Title is not carried
// over.
TEST(MetadataEdit, InfoThatIsNoDictionaryIsReplacedByOne) {
  struct Case {
    const char* name;
    std::string object;  // what the trailer's Info refers to
  } cases[] = {
      {"array", "[(Old title) (Old author)]"},
      {"stream", stream_obj("<< /Title (Old) >>", "/Type /Metadata")},
      {"number", "42"},
      {"name", "/Title"},
  };
  TempDir dir;
  Invoker inv;
  // A non-ASCII title, so the Unicode path of the text-string encoder is what pdfinfo has to read
  // back.
  const std::string title = "Tiêu đề mới";
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_pdf(dir.file("in.pdf"), {"<< /Type /Catalog /Pages 2 0 R >>", kPages, kPage, c.object}, "/Info 4 0 R");
    auto a = inv.call("cmd_edit_metadata",
                      meta_args(dir.file("in.pdf"), dir.file("out.pdf"), {{"title", title}, {"author", "A"}}));
    ASSERT_TRUE(a.ok()) << a.body;
    auto q = open_pdf(dir.file("out.pdf"));
    QPDFObjectHandle info = q->getTrailer().getKey("/Info");
    ASSERT_TRUE(info.isIndirect() && info.isDictionary());
    std::map<std::string, std::string> got;
    for (auto& k : info.getKeys()) got[k] = text_of(info, k.c_str());
    EXPECT_EQ(got, (std::map<std::string, std::string>{{"/Title", title}, {"/Author", "A"}}));
    std::string shown = tool_output("pdfinfo " + sh_quote(dir.file("out.pdf")));
    // pdfinfo pads the label to a fixed column, so the whole line with its spaces and newline is
    // matched. This shows that an independent reader decodes the entry, not only decode_pdf_text.
    EXPECT_NE(shown.find("Title:           " + title + "\n"), std::string::npos) << shown;
    // The check must report no errors for the rewritten file.
    EXPECT_EQ(qpdf_check_errors(dir.file("out.pdf")), "");
  }
}

// stripAll drops both the trailer Info and the catalog's Metadata. A title given in the same call
// must not reach the file at all, while the single page stays.
TEST(MetadataEdit, StripAllRemovesInfoAndMetadataAndWritesNoTitle) {
  TempDir dir;
  write_pdf(dir.file("in.pdf"),
            {kCatalogWithMetadata, kPages, kPage, stream_obj("<x:xmpmeta/>", "/Type /Metadata /Subtype /XML"),
             "<< /Title (Old) /Producer (P) >>"},
            "/Info 5 0 R");
  auto a = Invoker().call("cmd_edit_metadata",
                          meta_args(dir.file("in.pdf"), dir.file("out.pdf"), {{"title", "Secret title"}, {"stripAll", true}}));
  ASSERT_TRUE(a.ok()) << a.body;
  auto q = open_pdf(dir.file("out.pdf"));
  EXPECT_FALSE(q->getTrailer().hasKey("/Info"));
  EXPECT_FALSE(q->getRoot().hasKey("/Metadata"));
  // Searching the raw bytes rather than the parsed objects would also catch the title left behind
  // in an unreferenced object.
  EXPECT_EQ(read_file(dir.file("out.pdf")).find("Secret title"), std::string::npos);
  EXPECT_EQ(q->getAllPages().size(), 1u);
}

TEST(MetadataEdit, VietnameseTextsReadBackUnchanged) {
  TempDir dir;
  std::string in = dir.file("in.pdf");
  write_pdf(in, {"<< /Type /Catalog /Pages 2 0 R >>", kPages, kPage, "<< /Producer (Prod) >>"}, "/Info 4 0 R");
  const std::string title = "Báo cáo tài chính năm 2024 – Quý IV", author = "Nguyễn Thị Hồng Nhung";
  // The input named as the output: read whole first, then replaced.
  auto a = Invoker().call("cmd_edit_metadata", meta_args(in, in, {{"title", title}, {"author", author}, {"creator", "Pelvaro"}}));
  ASSERT_TRUE(a.ok()) << a.body;
  auto q = open_pdf(in);
  QPDFObjectHandle info = q->getTrailer().getKey("/Info");
  EXPECT_EQ(text_of(info, "/Title"), title);
  EXPECT_EQ(text_of(info, "/Author"), author);
  EXPECT_EQ(info.getKey("/Creator").getStringValue(), "Pelvaro") << "plain ASCII is stored as it is";
  // A value with non-ASCII characters is stored with the UTF-16BE byte-order mark as its first two
  // bytes.
  EXPECT_EQ(info.getKey("/Title").getStringValue().substr(0, 2), "\xFE\xFF");
  // Producer was not among the edited values, so the existing entry is kept as it was.
  EXPECT_EQ(info.getKey("/Producer").getStringValue(), "Prod");

  // pdfinfo decodes the stored strings itself, so a match here means other readers see the same
  // text.
  std::string shown = tool_output("pdfinfo '" + in + "'");
  EXPECT_NE(shown.find("Title:           " + title + "\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Author:          " + author + "\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Producer:        Prod\n"), std::string::npos) << shown;
}

// The first two cases fail on loading the input (missing, or not a PDF). The last two fail on
// saving (a path below a plain file, or a directory as the output). The answer must start with the
// matching prefix and go on with a cause, and the input must be left unchanged.
TEST(MetadataEdit, FailuresNameTheCauseAndLeaveFilesAlone) {
  TempDir dir;
  Invoker inv;
  std::string in = dir.file("in.pdf");
  write_pdf(in, {"<< /Type /Catalog /Pages 2 0 R >>", kPages, kPage});
  const std::string before = read_file(in);
  write_file(dir.file("a-file"), "x");
  struct Case {
    std::string input, output, prefix;
  } cases[] = {
      {dir.file("missing.pdf"), dir.file("o.pdf"), "Lỗi tải PDF: "},
      {dir.file("a-file"), dir.file("o.pdf"), "Lỗi tải PDF: "},
      {in, dir.file("a-file/sub/o.pdf"), "Lỗi lưu PDF: "},
      {in, dir.path(), "Lỗi lưu PDF: "},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.input + " -> " + c.output);
    auto a = inv.call("cmd_edit_metadata", meta_args(c.input, c.output, {{"title", "T"}}));
    ASSERT_FALSE(a.ok());
    EXPECT_EQ(a.body.rfind(c.prefix, 0), 0u) << a.body;
    // More than a few characters after the prefix, so the message carries a cause and not just the
    // prefix.
    EXPECT_GT(a.body.size(), c.prefix.size() + 3);
  }
  // o.pdf is the output named by both load failures, and it must not exist afterwards.
  EXPECT_FALSE(file_exists(dir.file("o.pdf")));
  EXPECT_EQ(read_file(in), before);
}

// Decoding covers plain bytes, marked UTF-16BE including a surrogate pair, a lone high surrogate
// and an odd trailing byte (each bad unit becomes U+FFFD), UTF-8 with and without its mark, and
// PDFDocEncoding.
TEST(PdfTextString, EncodeAndDecode) {
  struct Case {
    std::string raw, text;
  } decode[] = {
      {"Plain", "Plain"},
      {std::string("\xFE\xFF\x00T\x00\xEA\x1E\xA1", 8), "Têạ"},
      {std::string("\xFE\xFF\xD8\x3D\xDE\x00", 6), "\xF0\x9F\x98\x80"},           // a surrogate pair
      {std::string("\xFE\xFF\xD8\x3D\x00\x41", 6), "\xEF\xBF\xBD" "A"},          // a lone high surrogate
      {std::string("\xFE\xFF\x00\x41\x00", 5), "A\xEF\xBF\xBD"},                  // an odd last byte
      {"\xEF\xBB\xBFVi\xE1\xBB\x87t", "Việt"},
      {"Vi\xE1\xBB\x87t", "Việt"},                                              // UTF-8 of earlier versions
      {"\x80 \xA0 caf\xE9 \x93", "• € café ﬁ"},                                  // PDFDocEncoding
  };
  for (auto& c : decode) EXPECT_EQ(pdf::decode_pdf_text(c.raw), c.text) << c.text;
  // ASCII, parentheses included, is returned as it is, with no escaping and no mark.
  EXPECT_EQ(pdf::encode_pdf_text("Hello (1)"), "Hello (1)");
  // Ê takes one UTF-16 unit after the mark, while the emoji lies above the basic plane and takes a
  // surrogate pair.
  EXPECT_EQ(pdf::encode_pdf_text("Ê😀"), std::string("\xFE\xFF\x00\xCA\xD8\x3D\xDE\x00", 8));
  // Encoding then decoding must give back the input, including the empty string and a character
  // that needs a surrogate pair.
  for (const char* t : {"", "Tiếng Việt", "日本語", "a😀b"}) EXPECT_EQ(pdf::decode_pdf_text(pdf::encode_pdf_text(t)), t);
}
