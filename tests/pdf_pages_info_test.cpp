/*
 * Checks the info command's answer: the size in bytes and its human-readable text, and the exact
 * JSON record with its key order. It also covers title texts in each encoding a PDF may store them
 * in, an encrypted file with an empty user password, and the messages for files that are missing
 * or cannot be loaded. Each test shares one temporary directory and one Invoker, and info() passes
 * the path as the only argument.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "pdf/info.h"
#include "support/pdf_pages_calls.h"

namespace pelvaro::test {
namespace {

class Info : public ::testing::Test {
 protected:
  TempDir dir;
  Invoker inv;
  Answer info(const std::string& path) { return inv.call("cmd_get_pdf_info", json{{"path", path}}); }
};

// Sizes below 1024 show as plain bytes, and KB shows one decimal up to 1048575 bytes, which gives
// 1024.0 KB rather than 1.00 MB. 1280 bytes is 1.25 KB and shows as 1.2. MB and GB show two
// decimals, and GB is the largest unit, so 5 TiB shows as 5120.00 GB.
TEST_F(Info, SizeTexts) {
  struct Case {
    uint64_t bytes;
    std::string text;
  } cases[] = {{1023, "1023 B"},         {1024, "1.0 KB"},          {1280, "1.2 KB"},
               {1536, "1.5 KB"},         {1048575, "1024.0 KB"},    {1048576, "1.00 MB"},
               {1073741824, "1.00 GB"}};
  for (auto& c : cases) {
    std::string p = dir.file("sized.pdf");
    make_pdf_of_size(p, c.bytes);
    json got = ok(info(p));
    EXPECT_EQ(got["size"], c.bytes);
    EXPECT_EQ(got["formattedSize"], c.text) << c.bytes;
    EXPECT_EQ(got["pageCount"], 1);
  }
  EXPECT_EQ(pdf::format_size(0), "0 B");
  EXPECT_EQ(pdf::format_size(5ull << 40), "5120.00 GB");
}

// The whole answer, keys in record order, written compactly.
TEST_F(Info, AnswerRecord) {
  // The file name holds non-ASCII letters and quotes, so name must be JSON-escaped, while path is
  // compared through json's own dump.
  std::string p = dir.file("Báo cáo \"Q1\".pdf");
  make_pdf(p, {.pages = 3,
               .version = "1.7",
               .info = {{"/Title", "Báo cáo"},
                        {"/Author", "An"},
                        {"/Producer", "qpdf"},
                        {"/CreationDate", "D:20240131120000+07'00'"},
                        {"/ModDate", "D:20240201"}}});
  struct stat st{};
  ::stat(p.c_str(), &st);
  auto a = info(p);
  ASSERT_TRUE(a.ok()) << a.body;
  json expect_path = p;
  // The answer is compared as one string, so key order and compact formatting both matter. creator
  // is null because no /Creator was written.
  EXPECT_EQ(a.body, "{\"path\":" + expect_path.dump() + ",\"name\":\"Báo cáo \\\"Q1\\\".pdf\",\"size\":" +
                        std::to_string(st.st_size) + ",\"formattedSize\":\"" + pdf::format_size(st.st_size) +
                        "\",\"pageCount\":3,\"encrypted\":false,\"version\":\"1.7\",\"title\":\"Báo cáo\","
                        "\"author\":\"An\",\"creator\":null,\"producer\":\"qpdf\","
                        "\"creationDate\":\"D:20240131120000+07'00'\",\"modificationDate\":\"D:20240201\"}");
}

// Each encoding is tried with an indirect Info, and plain text also with a direct one. author
// stays null because only /Title is written.
TEST_F(Info, DocumentInformationTexts) {
  struct Case {
    std::string stored;
    bool indirect;
    std::string shown;
  } cases[] = {
      {"Plain", true, "Plain"},
      {"Plain", false, "Plain"},                                   // a direct Info dictionary
      {"Tiếng Việt", true, "Tiếng Việt"},                          // UTF-8 as written by earlier versions
      {std::string("\xfe\xff\x00T\x00i\x1e\xbf\x00n", 10), true, "Tiến"},  // UTF-16BE with its mark
      {"\xef\xbb\xbfXin ch\xc3\xa0o", true, "Xin chào"},           // UTF-8 with its mark
      {"Price \xa0", true, "Price \xe2\x82\xac"},                  // PDFDocEncoding (0xA0 is the euro sign)
  };
  for (auto& c : cases) {
    std::string p = dir.file("t.pdf");
    make_pdf(p, {.info = {{"/Title", c.stored}}, .info_indirect = c.indirect});
    json got = ok(info(p));
    EXPECT_EQ(got["title"], c.shown) << c.shown;
    EXPECT_TRUE(got["author"].is_null());
  }
  std::string bare = dir.file("bare.pdf");
  make_pdf(bare, {});
  json got = ok(info(bare));
  // A file without Info gives null for every text field, not an empty string.
  for (auto* k : {"title", "author", "creator", "producer", "creationDate", "modificationDate"})
    EXPECT_TRUE(got[k].is_null()) << k;
}

// The file is encrypted but opens without a password, so the page count and the title are still
// read.
TEST_F(Info, EncryptedWithEmptyUserPassword) {
  std::string p = dir.file("locked.pdf");
  make_pdf(p, {.pages = 2, .user_password = "", .info = {{"/Title", "Secret"}}});
  json got = ok(info(p));
  EXPECT_EQ(got["encrypted"], true);
  EXPECT_EQ(got["pageCount"], 2);
  EXPECT_EQ(got["title"], "Secret");  // read through the decryption
}

TEST_F(Info, Failures) {
  const std::string load_prefix = "Không thể mở file PDF: ";
  const std::string load_suffix = ". (File có thể bị hỏng hoặc có mật khẩu bảo vệ)";
  // A missing path, the empty one included, gets its own message with the path appended.
  EXPECT_EQ(err(info(dir.file("missing.pdf"))), "File không tồn tại: " + dir.file("missing.pdf"));
  EXPECT_EQ(err(info("")), "File không tồn tại: ");
  // A directory passes the existence check and fails on loading, with the OS error text between
  // the fixed prefix and suffix.
  EXPECT_EQ(err(info(dir.path())), load_prefix + "Is a directory (os error 21)" + load_suffix);
  write_file(dir.file("empty.pdf"), "");
  write_file(dir.file("text.pdf"), "just some words\n");
  make_pdf(dir.file("locked.pdf"), {.user_password = "secret"});
  for (auto* name : {"empty.pdf", "text.pdf", "locked.pdf"}) {
    std::string e = err(info(dir.file(name)));
    EXPECT_EQ(e.rfind(load_prefix, 0), 0u) << e;
    EXPECT_TRUE(e.ends_with(load_suffix)) << e;
    // The message must be longer than the prefix and suffix together, so some cause text sits
    // between them.
    EXPECT_GT(e.size(), load_prefix.size() + load_suffix.size()) << e;
  }
}

}  // namespace
}  // namespace pelvaro::test
