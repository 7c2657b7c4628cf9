// Saving: encrypted inputs come out readable and encrypted with the same key, and a write that
// loses stream data fails instead of answering success.
#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <unistd.h>

#include "pdf/document.h"
#include "support/pdf_fixtures.h"
#include "support/stamp_fixtures.h"
#include "support/test_support.h"

using namespace pelvaro;
using namespace pelvaro::test;

namespace {

namespace fs = std::filesystem;

// Three pages, "Secret page N", encrypted with RC4 (V 2, R 3) under a key of `key_bytes`, empty
// user password. Without `keep_length` the encryption dictionary's /Length is blanked out
// (spaces of the same length, so every offset stays right).
void make_rc4(const std::string& path, int key_bytes, bool keep_length) {
  const std::string plain = path + ".plain";
  make_pdf(plain, {.pages = 3, .text = "Secret page {n}", .info = {{"/Title", "Old title"}}});
  QPDF q;
  q.processFile(plain.c_str());
  const std::string id1 = "0123456789abcdef";
  q.getTrailer().replaceKey("/ID", QPDFObjectHandle::newArray({QPDFObjectHandle::newString(id1),
                                                               QPDFObjectHandle::newString(id1)}));
  std::string O, U;
  const int P = -4;
  QPDF::compute_encryption_O_U("", "owner", 2, 3, key_bytes, P, true, id1, O, U);
  QPDFObjectHandle enc = QPDFObjectHandle::parse("<< /Filter /Standard /V 2 /R 3 >>");
  enc.replaceKey("/Length", QPDFObjectHandle::newInteger(key_bytes * 8));
  enc.replaceKey("/P", QPDFObjectHandle::newInteger(P));
  enc.replaceKey("/O", QPDFObjectHandle::newString(O));
  enc.replaceKey("/U", QPDFObjectHandle::newString(U));
  q.getTrailer().replaceKey("/Encrypt", q.makeIndirectObject(enc));
  {
    // The writer encrypts with the parameters of the dictionary just set.
    QPDFWriter w(q, path.c_str());
    w.copyEncryptionParameters(q);
    w.write();
  }
  fs::remove(plain);
  if (keep_length) return;
  std::string bytes = read_file(path);
  size_t dict = bytes.find("/Filter /Standard");
  ASSERT_NE(dict, std::string::npos);
  const std::string length = "/Length " + std::to_string(key_bytes * 8);
  size_t at = bytes.find(length, bytes.rfind("<<", dict));
  ASSERT_LT(at, bytes.find(">>", dict));
  bytes.replace(at, length.size(), std::string(length.size(), ' '));
  write_file(path, bytes);
}

// The file key qpdf reads a document with; empty when it cannot open it.
std::string encryption_key(const std::string& path) {
  std::string out = tool_output("qpdf --show-encryption-key --show-encryption " + sh_quote(path));
  std::smatch m;
  return std::regex_search(out, m, std::regex("Encryption key = ([0-9a-f]+)")) ? m[1].str() : "";
}

bool has_revision_3(const std::string& path) {
  return tool_output("qpdf --show-encryption " + sh_quote(path)).find("R = 3\n") != std::string::npos;
}

std::vector<std::string> pdfs_under(const std::string& dir) {
  std::vector<std::string> out;
  if (!fs::exists(dir)) return out;
  for (auto& e : fs::recursive_directory_iterator(dir))
    if (e.path().extension() == ".pdf") out.push_back(e.path().string());
  return out;
}

json page(int n, long long rot = 0) { return {{"originalPage", n}, {"rotation", rot}, {"deleted", false}}; }

// Every command that writes a PDF, writing under `out`.
std::vector<std::pair<std::string, Answer>> write_with_every_tool(const Invoker& inv, const std::string& in,
                                                                   const std::string& out) {
  std::vector<std::pair<std::string, Answer>> runs;
  auto run = [&](const std::string& what, const std::string& cmd, json args) {
    runs.emplace_back(what, inv.call(cmd, args));
  };
  run("split", "cmd_split_pdf", {{"file", in}, {"mode", "fixed_count"}, {"pagesPerFile", 2}, {"outputDir", out + "/split"}});
  run("organize", "cmd_organize_pdf",
      {{"file", in}, {"instructions", json::array({page(3, 90), page(1)})}, {"outputPath", out + "/organize.pdf"}});
  run("merge", "cmd_merge_pdfs", {{"files", {in, in}}, {"outputPath", out + "/merge.pdf"}});
  run("watermark", "cmd_watermark_pdf",
      {{"file", in}, {"watermarkText", "MẬT"}, {"opacity", 0.3}, {"rotation", 45}, {"size", 40},
       {"pageNumbers", true}, {"pageNumberFormat", nullptr}, {"outputPath", out + "/watermark.pdf"}});
  run("metadata", "cmd_edit_metadata",
      {{"file", in}, {"title", "New title"}, {"author", nullptr}, {"creator", "Pelvaro"}, {"stripAll", false},
       {"outputPath", out + "/metadata.pdf"}});
  for (const char* level : {"low", "high"})
    run(std::string("compress ") + level, "cmd_compress_pdf",
        {{"file", in}, {"level", level}, {"stripMetadata", false}, {"outputPath", out + "/compress-" + level + ".pdf"}});
  return runs;
}

// Three pages "Page N" whose objects are plain, but for one: object 2 is an object stream whose
// data does not inflate, holding object 12, which nothing refers to. With `needed`, the catalog
// refers to object 12 (which reads as null all the same).
void write_broken_object_stream(const std::string& path, bool needed = false) {
  std::map<int, std::string> objs;
  objs[1] = std::string("<< /Type /Catalog /Pages 3 0 R") + (needed ? " /Extra 12 0 R" : "") + " >>";
  const std::string garbage = "this is no deflate data";
  objs[2] = "<< /Type /ObjStm /N 1 /First 5 /Filter /FlateDecode /Length " + std::to_string(garbage.size()) +
            " >>\nstream\n" + garbage + "\nendstream";
  objs[3] = "<< /Type /Pages /Kids [5 0 R 6 0 R 7 0 R] /Count 3 >>";
  objs[4] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
  for (int n = 1; n <= 3; ++n) {
    objs[4 + n] = "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> "
                  "/Contents " + std::to_string(7 + n) + " 0 R >>";
    objs[7 + n] = stream_obj("BT /F1 20 Tf 72 700 Td (Page " + std::to_string(n) + ") Tj ET");
  }
  std::string out = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n";
  std::map<int, size_t> offsets;
  for (auto& [n, body] : objs) {
    offsets[n] = out.size();
    out += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
  }
  offsets[11] = out.size();
  // Cross-reference stream rows: type (1 byte), offset or object stream (4), generation or index (2).
  std::string rows;
  auto row = [&](int type, uint32_t a, uint16_t b) {
    rows += static_cast<char>(type);
    for (int k = 3; k >= 0; --k) rows += static_cast<char>((a >> (8 * k)) & 0xff);
    rows += static_cast<char>(b >> 8);
    rows += static_cast<char>(b & 0xff);
  };
  row(0, 0, 65535);
  for (int n = 1; n <= 11; ++n) row(1, static_cast<uint32_t>(offsets[n]), 0);
  row(2, 2, 0);  // object 12: the first in object stream 2
  out += "11 0 obj\n<< /Type /XRef /Size 13 /W [1 4 2] /Root 1 0 R /Length " + std::to_string(rows.size()) +
         " >>\nstream\n" + rows + "\nendstream\nendobj\nstartxref\n" + std::to_string(offsets[11]) + "\n%%EOF\n";
  write_file(path, out);
}

// Writes the document with qpdf's writer and answers its warnings and the losses read from them.
std::pair<std::vector<QPDFExc>, std::vector<pdf::StreamDataLoss>> losses_of_write(QPDF& q,
                                                                                   qpdf_stream_decode_level_e decode) {
  (void)q.getWarnings();
  QPDFWriter w(q);
  w.setOutputMemory();
  w.setCompressStreams(false);
  w.setDecodeLevel(decode);
  w.setObjectStreamMode(qpdf_o_disable);
  w.write();
  auto warnings = q.getWarnings();
  return {warnings, pdf::stream_data_losses(warnings)};
}

}  // namespace

// The save check reads qpdf's wording of lost stream data: if an update of qpdf words it
// otherwise, these cases fail rather than broken saves passing as written.
TEST(SaveDamage, QpdfStillWordsLostStreamDataTheWayTheCheckReads) {
  TempDir dir;
  struct Case {
    const char* name;
    std::function<std::unique_ptr<QPDF>(const std::string&)> open_and_spoil;
    qpdf_stream_decode_level_e decode;
    bool lost;                         // whether the write lost data
    std::optional<QPDFObjGen> object;  // whose, as the warning names it
  } cases[] = {
      {"data cut short while writing",
       [](const std::string& p) {
         make_pdf(p, {.pages = 1, .padding = 200000});
         auto q = open_pdf(p);
         (void)q->getAllObjects();
         EXPECT_EQ(::truncate(p.c_str(), static_cast<off_t>(fs::file_size(p) / 2)), 0);
         return q;
       },
       qpdf_dl_none, true, std::nullopt},  // (the data of the page's content stream)
      {"data that does not inflate, written raw instead",
       [](const std::string& p) {
         write_pdf(p, {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
                       stream_obj("this is no deflate data", "/Filter /FlateDecode")});
         return open_pdf(p);
       },
       qpdf_dl_generalized, false, std::nullopt},
      {"object stream that does not inflate",
       [](const std::string& p) {
         write_broken_object_stream(p);
         return open_pdf(p);
       },
       qpdf_dl_none, true, QPDFObjGen(2, 0)},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = dir.file("in.pdf");
    auto q = c.open_and_spoil(in);
    auto [warnings, losses] = losses_of_write(*q, c.decode);
    ASSERT_FALSE(warnings.empty()) << "qpdf reports the damage";
    if (!c.lost) {
      EXPECT_TRUE(losses.empty()) << losses[0].message;
      continue;
    }
    ASSERT_EQ(losses.size(), 1u);
    EXPECT_EQ(losses[0].object, c.object) << losses[0].message;
    EXPECT_EQ(losses[0].file, in);
  }
}

TEST(SaveEncrypted, Rc4InputsComeOutReadableUnderTheSameKey) {
  struct Case {
    const char* name;
    int key_bytes;
    bool keep_length;
    bool opens;  // whether qpdf, and so the program, reads the input
  } cases[] = {
      {"128 bits, no /Length (qpdf takes 128)", 16, false, true},
      {"128 bits with /Length", 16, true, true},
      {"40 bits with /Length", 5, true, true},
      // qpdf takes 128 bits where /Length is missing: this one does not open, and nothing is written.
      {"40 bits, no /Length", 5, false, false},
  };
  TempDir dir;
  Invoker inv;
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = dir.file("in.pdf"), out = dir.file("out");
    make_rc4(in, c.key_bytes, c.keep_length);
    fs::remove_all(out);
    fs::create_directories(out);
    const std::string key = encryption_key(in);
    ASSERT_EQ(key.empty(), !c.opens) << "the fixture reads in qpdf as expected";
    if (c.opens) ASSERT_EQ(key.size(), size_t(c.key_bytes) * 2);

    for (auto& [what, answer] : write_with_every_tool(inv, in, out)) {
      SCOPED_TRACE(what);
      EXPECT_EQ(answer.ok(), c.opens) << answer.body;
    }
    auto written = pdfs_under(out);
    if (!c.opens) {
      EXPECT_TRUE(written.empty());
      continue;
    }
    EXPECT_EQ(written.size(), 8u);
    for (auto& f : written) {
      SCOPED_TRACE(f);
      EXPECT_EQ(qpdf_check_errors(f), "");
      EXPECT_EQ(encryption_key(f), key) << "encrypted as the input was";
      EXPECT_TRUE(has_revision_3(f));
      auto texts = page_texts(f);
      ASSERT_FALSE(texts.empty()) << "poppler reads it";
      EXPECT_NE(texts[0].find("Secret page"), std::string::npos) << texts[0];
      auto info = inv.call("cmd_get_pdf_info", json{{"path", f}});
      ASSERT_TRUE(info.ok()) << info.body;
      EXPECT_TRUE(json::parse(info.body)["encrypted"].get<bool>());
    }
    auto meta = json::parse(inv.call("cmd_get_pdf_info", json{{"path", out + "/metadata.pdf"}}).body);
    EXPECT_EQ(meta["title"], "New title");
  }
}

// The input shrinks while it is written (qpdf reads stream data lazily): the pages' streams
// cannot be read whole, so the write fails and the target is not created.
TEST(SaveDamage, StreamDataThatCannotBeReadFailsTheWrite) {
  TempDir dir;
  const std::string in = dir.file("in.pdf"), out = dir.file("out.pdf");
  make_pdf(in, {.pages = 4, .padding = 20000});
  auto doc = pdf::load(in);
  ASSERT_TRUE(doc) << doc.error();
  (void)(*doc)->getAllObjects();  // every object parsed; only stream data is left to read
  ASSERT_EQ(::truncate(in.c_str(), static_cast<off_t>(fs::file_size(in) / 2)), 0);
  auto saved = pdf::save(std::move(*doc), out);
  ASSERT_FALSE(saved);
  EXPECT_NE(saved.error().find("unexpected EOF reading stream data"), std::string::npos) << saved.error();
  EXPECT_FALSE(file_exists(out));
}

// Inputs that qpdf repairs while reading, also lazily while writing, still save.
TEST(SaveDamage, RepairedInputsStillSave) {
  const std::string catalog = "<< /Type /Catalog /Pages 2 0 R >>", pages = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
  const std::string page_obj =
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R "
      "/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>";
  const std::string content = "BT /F1 20 Tf 30 150 Td (Hello) Tj ET";
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    std::string text;  // what pdftotext reads on the output's page
  } cases[] = {
      {"cross-reference offsets wrong", [](const std::string& p) { make_pdf(p, {.pages = 2}); damage_xref(p); }, "Page 1"},
      {"no cross-reference table", [](const std::string& p) { make_pdf(p, {.pages = 2}); strip_xref(p); }, "Page 1"},
      {"stream /Length too short",
       [&](const std::string& p) {
         write_pdf(p, {catalog, pages, page_obj, "<< /Length 5 >>\nstream\n" + content + "\nendstream"});
       },
       "Hello"},
      {"stream /Length missing",
       [&](const std::string& p) { write_pdf(p, {catalog, pages, page_obj, "<< >>\nstream\n" + content + "\nendstream"}); },
       "Hello"},
      {"stream /Length past the end of the file",
       [&](const std::string& p) {
         write_pdf(p, {catalog, pages, page_obj, "<< /Length 999999 >>\nstream\n" + content + "\nendstream"});
       },
       "Hello"},
  };
  TempDir dir;
  Invoker inv;
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = dir.file("in.pdf");
    c.make(in);
    struct Run {
      const char* what;
      std::string cmd;
      json args;
      std::string out;
    } runs[] = {
        {"organize", "cmd_organize_pdf", {{"file", in}, {"instructions", json::array({page(1, 90)})}}, dir.file("o.pdf")},
        {"metadata", "cmd_edit_metadata", {{"file", in}, {"title", "T"}, {"stripAll", false}}, dir.file("e.pdf")},
        {"compress", "cmd_compress_pdf", {{"file", in}, {"level", "high"}, {"stripMetadata", false}}, dir.file("c.pdf")},
    };
    for (auto& r : runs) {
      SCOPED_TRACE(r.what);
      r.args["outputPath"] = r.out;
      auto a = inv.call(r.cmd, r.args);
      ASSERT_TRUE(a.ok()) << a.body;
      EXPECT_EQ(qpdf_check_errors(r.out), "");
      auto texts = page_texts(r.out);
      ASSERT_FALSE(texts.empty());
      EXPECT_NE(texts[0].find(c.text), std::string::npos) << texts[0];
    }
  }
}

// An object stream that does not decode loses the output nothing when what it held is not
// needed, or reads as null in the input too: every tool saves such a file, and the outputs are
// sound and show their pages.
TEST(SaveDamage, ObjectStreamsThatDoNotDecodeLoseNothingKept) {
  TempDir dir;
  Invoker inv;
  for (bool needed : {false, true}) {
    SCOPED_TRACE(needed ? "the catalog refers to the lost object" : "nothing refers to the lost object");
    const std::string in = dir.file("in.pdf"), out = dir.file("out");
    write_broken_object_stream(in, needed);
    ASSERT_NE(qpdf_check_errors(in), "") << "qpdf warns about the input";
    fs::remove_all(out);
    fs::create_directories(out);
    for (auto& [what, answer] : write_with_every_tool(inv, in, out)) EXPECT_TRUE(answer.ok()) << what << ": " << answer.body;
    auto written = pdfs_under(out);
    EXPECT_EQ(written.size(), 8u);
    for (auto& f : written) {
      SCOPED_TRACE(f);
      EXPECT_EQ(qpdf_check_errors(f), "");
      auto texts = page_texts(f);
      ASSERT_FALSE(texts.empty());
      EXPECT_EQ(texts[0].rfind("Page ", 0), 0u) << texts[0];
    }
  }
}
