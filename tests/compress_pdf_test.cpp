// Compression: which images are re-encoded and how, the deflate pass, metadata, sizes, failures.
#include <gtest/gtest.h>

// Designated initialisers leave the other fixture fields at their defaults on purpose.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <csignal>
#include <filesystem>
#include <sys/resource.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "image/image.h"
#include "pdf/compress/compress.h"
#include "pdf/compress/deflate.h"
#include "support/image_fixtures.h"
#include "support/test_support.h"

namespace pelvaro::test {
namespace {

using image::Image;

// Builds a DCT image object from JPEG bytes; `extra` is appended after the filter, so a case can
// add keys such as /SMask or /DecodeParms.
ImageObject dct(const std::string& jpeg, uint32_t w, uint32_t h, const std::string& cs = "/DeviceRGB",
                const std::string& extra = "") {
  return {"/Subtype /Image /Width " + std::to_string(w) + " /Height " + std::to_string(h) +
              " /BitsPerComponent 8 /ColorSpace " + cs + " /Filter /DCTDecode " + extra,
          jpeg};
}

// The QPDF sits behind a unique_ptr so it keeps its address when the Output is returned by value;
// the page handle belongs to it, so doc must live as long as page.
struct Output {
  std::unique_ptr<QPDF> doc;
  QPDFObjectHandle page;
  // The i-th image written is looked up by the name /Im<i> in the first page's XObject resources.
  QPDFObjectHandle image(int i) { return page.getKey("/Resources").getKey("/XObject").getKey("/Im" + std::to_string(i)); }
  // Raw stream data is the still-encoded bytes, so for a DCTDecode image it is the JPEG file
  // itself and can be compared with the input byte for byte.
  std::string raw(int i) {
    auto b = image(i).getRawStreamData();
    return std::string(reinterpret_cast<const char*>(b->getBuffer()), b->getSize());
  }
};

Output open_pdf(const std::string& path) {
  Output o;
  o.doc = std::make_unique<QPDF>();
  o.doc->processFile(path.c_str());
  o.page = o.doc->getAllPages().at(0);
  return o;
}

int64_t int_key(QPDFObjectHandle stream, const char* key) { return stream.getDict().getKey(key).getIntValue(); }

// -1 when the header cannot be read, so an unreadable output shows up as a failed comparison with
// the expected count.
int jpeg_components(const std::string& j) {
  auto h = image::read_jpeg_header(j);
  return h ? h->components : -1;
}

// Wraps compress_pdf for tests that expect success: an error text becomes a runtime_error, which
// gtest reports as a failure carrying that text.
pdf::CompressResult compress(const std::string& in, const std::string& out, const std::string& level = "medium",
                             bool strip = false) {
  auto r = pdf::compress_pdf(in, level, strip, out);
  if (!r) throw std::runtime_error(r.error());
  return *r;
}

TEST(CompressLevels, TableAndFitting) {
  struct L {
    const char* text;
    uint32_t side;
    int q;
    bool strip;
  };
  // Only the exact lower-case names pick their rows; "High", "LOW" and the empty text all get
  // medium's 1600 side, quality 62 and no forced stripping, so the match is case-sensitive and
  // unknown levels fall back to medium.
  for (const L& l : {L{"high", 1200, 42, true}, L{"low", 2200, 80, false}, L{"medium", 1600, 62, false},
                     L{"High", 1600, 62, false}, L{"", 1600, 62, false}, L{"LOW", 1600, 62, false}}) {
    auto c = pdf::compress_level(l.text);
    EXPECT_EQ(c.max_side, l.side) << l.text;
    EXPECT_EQ(c.quality, l.q) << l.text;
    EXPECT_EQ(c.always_strip_metadata, l.strip) << l.text;
  }
  struct F {
    uint32_t w, h, m, to_w, to_h;
  };
  // The longer side goes to the limit and the shorter scales by the same factor: 4000x3000 at 1600
  // scales by 0.4 to 1600x1200, 3333x1000 gives 480.05, so 480; a side never drops below 1 (5000x1
  // at 1200 stays 1 high).
  for (const F& f : {F{4000, 3000, 1600, 1600, 1200}, F{3000, 10, 1600, 1600, 5}, F{5000, 1, 1200, 1200, 1},
                     F{1200, 800, 1200, 1200, 800}, F{10, 3000, 1600, 5, 1600}, F{1601, 1601, 1600, 1600, 1600},
                     F{3333, 1000, 1600, 1600, 480}, F{2200, 3, 1600, 1600, 2}}) {
    EXPECT_EQ(pdf::fit_within(f.w, f.h, f.m), (pdf::Size{f.to_w, f.to_h})) << f.w << "x" << f.h;
  }
}

TEST(CompressResult, SizesAndPercentage) {
  struct C {
    uint64_t in, out, saved;
    double pct;
  };
  // Saved bytes are in - out when the output is smaller, else 0; the percentage is saved / in *
  // 100, so 1000 of 3000 gives 33.33..., and a larger output or a zero input gives 0 rather than a
  // negative value or a division by zero.
  for (const C& c : {C{3000, 2000, 1000, 33.33333333333333}, C{2000000, 1500000, 500000, 25.0}, C{100, 100, 0, 0.0},
                     C{100, 150, 0, 0.0}, C{0, 10, 0, 0.0}}) {
    auto r = pdf::make_compress_result("o.pdf", c.in, c.out);
    EXPECT_EQ(r.saved_bytes, c.saved);
    EXPECT_EQ(r.saved_percentage, c.pct) << c.in << " -> " << c.out;
  }
  EXPECT_EQ(dump_compact(pdf::to_json(pdf::make_compress_result("C:\\x\\o.pdf", 3000, 2000))),
            R"({"outputPath":"C:\\x\\o.pdf","originalSize":3000,"compressedSize":2000,"savedBytes":1000,)"
            R"("savedPercentage":33.33333333333333})");
}

// Each case: one image in a one-page document, compressed at a level; either left byte for byte
// or re-encoded to the given size and component count.
TEST(CompressImages, WhichImagesChangeAndHow) {
  TempDir dir;
  const std::string rgb4000 = jpeg_file(noisy(4000, 3000, 3, 6), 90);
  // Padding the small JPEGs to 40000 bytes lifts them over the 15360-byte floor tested below and
  // leaves room for a re-encoding that saves more than 512 bytes.
  const std::string small_rgb = padded(jpeg_file(noisy(300, 200, 3, 20), 95), 40000);
  const std::string gray = padded(jpeg_file(noisy(2000, 1000, 1, 20), 95), 40000);
  struct Case {
    const char* name;
    ImageObject img;
    const char* level;
    bool changed;
    uint32_t w = 0, h = 0;
    int components = 3;
  };
  // The unchanged cases are what the pass leaves alone: masks, a filter given as an array, CMYK or
  // ICC colour spaces, no /Subtype, undecodable data, an absurd declared size, and a quality-30
  // JPEG whose re-encoding saves too little.
  const Case cases[] = {
      {"4000x3000 at medium", dct(rgb4000, 4000, 3000), "medium", true, 1600, 1200},
      {"3000x10 at medium", dct(padded(jpeg_file(noisy(3000, 10, 3, 30), 95), 40000), 3000, 10), "medium", true, 1600,
       5},
      {"5000x1 at high", dct(padded(jpeg_file(noisy(5000, 1, 3, 30), 95), 40000), 5000, 1), "high", true, 1200, 1},
      {"1200x800 at high keeps its size", dct(padded(jpeg_file(noisy(1200, 800, 3, 10), 95), 40000), 1200, 800),
       "high", true, 1200, 800},
      {"High is medium", dct(gray, 2000, 1000, "/DeviceGray"), "High", true, 1600, 800, 1},
      {"gray stays one component at high", dct(gray, 2000, 1000, "/DeviceGray"), "high", true, 1200, 600, 1},
      {"low keeps 300x200", dct(small_rgb, 300, 200), "low", true, 300, 200},
      {"SMask", dct(small_rgb, 300, 200, "/DeviceRGB", "/SMask /None"), "medium", false},
      {"Mask", dct(small_rgb, 300, 200, "/DeviceRGB", "/Mask [0 0 0 0 0 0]"), "medium", false},
      {"filter array", {"/Subtype /Image /Width 300 /Height 200 /BitsPerComponent 8 /ColorSpace /DeviceRGB "
                        "/Filter [/DCTDecode]", small_rgb}, "medium", false},
      {"DeviceCMYK", dct(small_rgb, 300, 200, "/DeviceCMYK"), "medium", false},
      {"ICC colour space", dct(small_rgb, 300, 200, "[/ICCBased 2 0 R]"), "medium", false},
      {"no Subtype", {"/Width 300 /Height 200 /ColorSpace /DeviceRGB /Filter /DCTDecode", small_rgb}, "medium", false},
      {"corrupt data", dct(padded(small_rgb.substr(0, 3000), 40000), 300, 200), "medium", false},
      {"declares 60000x60000", dct(padded(with_declared_size(small_rgb.substr(0, 20000), 60000, 60000), 20000),
                                   60000, 60000), "medium", false},
      {"not smaller by 513 bytes", dct(jpeg_file(noisy(600, 600, 3, 40), 30), 600, 600), "medium", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string in = dir.file("in.pdf"), out = dir.file("out.pdf");
    write_pdf(in, {.images = {c.img}});
    compress(in, out, c.level);
    Output o = open_pdf(out);
    std::string raw = o.raw(0);
    if (!c.changed) {
      EXPECT_TRUE(raw == c.img.data) << raw.size() << " bytes, was " << c.img.data.size();
      continue;
    }
    ASSERT_FALSE(raw == c.img.data);
    // A replacement is only kept when it is more than 512 bytes smaller than the original stream.
    EXPECT_LT(raw.size() + 512, c.img.data.size());
    EXPECT_EQ(int_key(o.image(0), "/Width"), c.w);
    EXPECT_EQ(int_key(o.image(0), "/Height"), c.h);
    auto h = image::read_jpeg_header(raw);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->width, c.w);
    EXPECT_EQ(h->height, c.h);
    EXPECT_EQ(jpeg_components(raw), c.components);
    // The level's quality: the DC luminance step 16 scaled by 5000/q or 200 - 2q.
    const int q = pdf::compress_level(c.level).quality;
    // The expected value is libjpeg's quality scaling of the base step 16, rounded: medium's q =
    // 62 gives 200 - 124 = 76 and (16 * 76 + 50) / 100 = 12; high's 42 gives 5000 / 42 = 119 and
    // 19.
    EXPECT_EQ(jpeg_dc_luma_quant(raw), (16 * (q < 50 ? 5000 / q : 200 - 2 * q) + 50) / 100);
    EXPECT_TRUE(o.image(0).getDict().getKey("/Filter").isNameAndEquals("/DCTDecode"));
    EXPECT_TRUE(image::decode_jpeg(raw));
  }
}

TEST(CompressImages, SizeFloorAndReplacementMargin) {
  TempDir dir;
  std::string in = dir.file("in.pdf"), out = dir.file("out.pdf");
  // Floor: a small JPEG padded to exactly 15360 bytes is not looked at; at 15361 it is.
  const std::string small = jpeg_file(noisy(64, 64, 3, 10), 95);
  for (size_t len : {15360u, 15361u}) {
    write_pdf(in, {.images = {dct(padded(small, len), 64, 64)}});
    compress(in, out);
    EXPECT_EQ(open_pdf(out).raw(0).size() == len, len == 15360) << len;
  }
  // Margin: the re-encoding is predictable, so pad the input to exactly new + 512 and new + 513.
  const Image src = noisy(220, 220, 3, 40);
  const std::string orig = jpeg_file(src, 62);
  auto decoded = image::decode_jpeg(orig);
  ASSERT_TRUE(decoded);
  // Decoding and re-encoding at quality 62, medium's level, with no resize at 220x220, gives the
  // exact size the pass will produce, so padding can set the saving to 512 or 513 bytes.
  const size_t next = image::encode_jpeg(*decoded, 62)->size();
  ASSERT_GT(next + 512, 15360u);
  ASSERT_LE(orig.size(), next + 512);
  for (size_t extra : {512u, 513u}) {
    write_pdf(in, {.images = {dct(padded(orig, next + extra), 220, 220)}});
    compress(in, out);
    // A saving of exactly 512 keeps the padded original (next + 512 bytes); 513 swaps in the new
    // encoding of next bytes.
    EXPECT_EQ(open_pdf(out).raw(0).size(), extra == 512 ? next + 512 : next) << extra;
  }
}

TEST(CompressImages, CorruptImageDoesNotStopTheOthers) {
  TempDir dir;
  std::string in = dir.file("in.pdf"), out = dir.file("out.pdf");
  const std::string good = padded(jpeg_file(noisy(300, 200, 3, 20), 95), 40000);
  const std::string bad = padded(good.substr(0, 5000), 40000);
  // The bad streams are the first 5000 bytes of the good JPEG, padded; they sit on both sides of
  // the good one, so a failure must neither stop the pass nor spoil the image after it.
  write_pdf(in, {.images = {dct(bad, 300, 200), dct(good, 300, 200), dct(bad, 300, 200)}});
  compress(in, out);
  Output o = open_pdf(out);
  EXPECT_TRUE(o.raw(0) == bad);
  EXPECT_LT(o.raw(1).size(), good.size());
  EXPECT_TRUE(o.raw(2) == bad);
}

TEST(CompressImages, HugeDeclaredImageIsNotAllocated) {
  TempDir dir;
  std::string in = dir.file("in.pdf"), out = dir.file("out.pdf");
  std::string j = padded(with_declared_size(jpeg_file(noisy(300, 200, 3, 30), 95), 60000, 60000), 20000);
  write_pdf(in, {.images = {dct(j, 60000, 60000)}});
  int code = -1;
  // Run in a child so its peak memory is measured apart from the test process: 60000x60000 pixels
  // at three components would need about 10.8 GB, so a peak under 64 MiB (the value is in KiB)
  // shows no buffer of the declared size was made.
  long kib = child_peak_kib([&] { return pdf::compress_pdf(in, "medium", false, out) ? 0 : 1; }, &code);
  EXPECT_EQ(code, 0);
  EXPECT_LT(kib, 64 * 1024);
  EXPECT_TRUE(open_pdf(out).raw(0) == j);
}

TEST(CompressImages, ColorTransformZeroKeepsItsColours) {
  TempDir dir;
  std::string in = dir.file("in.pdf"), out = dir.file("out.pdf");
  Image src = noisy(400, 400, 3, 8);
  // With /ColorTransform 0 a three-component DCT stream holds RGB as stored, without the YCbCr
  // conversion; the output drops /DecodeParms, so its re-encoding must carry the colours in its
  // own default form, which the render comparison checks.
  std::string j = padded(rgb_jpeg_without_markers(src, 95), 40000);
  write_pdf(in, {.images = {dct(j, 400, 400, "/DeviceRGB", "/DecodeParms << /ColorTransform 0 >>")}});
  compress(in, out);
  Output o = open_pdf(out);
  ASSERT_FALSE(o.raw(0) == j);
  EXPECT_FALSE(o.image(0).getDict().hasKey("/DecodeParms"));
  Image before = render_page(in), after = render_page(out);
  EXPECT_LT(mean_abs_diff(before, after), 4.0);
  // The rendered input itself shows the source picture, so the comparison means something.
  EXPECT_LT(mean_abs_diff(before, image::resize_lanczos3(src, before.width, before.height)), 8.0);
}

TEST(CompressDeflate, MarginOfNineteenBytes) {
  // Random bytes then zeros: each added zero makes the saving grow by about one byte, so both
  // sides of the margin can be hit exactly.
  std::string random;
  // A fixed linear congruential sequence gives the same hard-to-compress bytes on each run; zeros
  // are then added until a length compresses at level 9 to exactly 19 and to exactly 20 bytes
  // below its size.
  uint32_t s = 7;
  for (int i = 0; i < 300; ++i) {
    s = s * 1103515245u + 12345u;
    random += char(s >> 16);
  }
  std::string at19, at20;
  for (size_t zeros = 0; zeros < 400 && (at19.empty() || at20.empty()); ++zeros) {
    std::string d = random + std::string(zeros, '\0');
    size_t packed = pdf::zlib_compress(d, 9)->size();
    if (packed + 19 == d.size()) at19 = d;
    if (packed + 20 == d.size()) at20 = d;
  }
  ASSERT_FALSE(at19.empty());
  ASSERT_FALSE(at20.empty());
  TempDir dir;
  std::string in = dir.file("in.pdf"), out = dir.file("out.pdf");
  write_pdf(in, {.plain_streams = {at19, at20, std::string(5000, 'x')}});
  compress(in, out);
  Output o = open_pdf(out);
  QPDFObjectHandle extras = o.doc->getRoot().getKey("/Extras");
  auto raw = [&](int i) {
    auto b = extras.getArrayItem(i).getRawStreamData();
    return std::string(reinterpret_cast<const char*>(b->getBuffer()), b->getSize());
  };
  // Saving 19 bytes leaves the stream unfiltered and unchanged; saving 20 gets /FlateDecode with
  // exactly zlib's level-9 output, so the pass deflates only when it gains at least 20 bytes.
  EXPECT_FALSE(extras.getArrayItem(0).getDict().hasKey("/Filter"));
  EXPECT_TRUE(raw(0) == at19);
  EXPECT_TRUE(extras.getArrayItem(1).getDict().getKey("/Filter").isNameAndEquals("/FlateDecode"));
  EXPECT_TRUE(raw(1) == *pdf::zlib_compress(at20, 9));
  auto decoded = extras.getArrayItem(2).getStreamData();
  EXPECT_TRUE(std::string(reinterpret_cast<const char*>(decoded->getBuffer()), decoded->getSize()) ==
              std::string(5000, 'x'));
}

TEST(CompressMetadata, RemovedAtHighOrOnRequest) {
  struct Case {
    const char* level;
    bool strip, removed;
  };
  TempDir dir;
  std::string in = dir.file("in.pdf"), out = dir.file("out.pdf");
  // High strips always, medium and low only when asked; "High" and "" act as medium, so they keep
  // metadata.
  for (const Case& c : {Case{"high", false, true}, Case{"medium", false, false}, Case{"medium", true, true},
                        Case{"High", false, false}, Case{"", false, false}, Case{"low", true, true},
                        Case{"low", false, false}}) {
    write_pdf(in, {.info = "/Title (Secret plan) /Producer (X)", .metadata = true, .orphan = true});
    compress(in, out, c.level, c.strip);
    Output o = open_pdf(out);
    std::string bytes = read_file(out);
    EXPECT_EQ(o.doc->getTrailer().hasKey("/Info"), !c.removed) << c.level << c.strip;
    EXPECT_EQ(o.doc->getRoot().hasKey("/Metadata"), !c.removed) << c.level << c.strip;
    // Searching the file bytes for the XMP text checks the stream itself is gone from the file,
    // not just the catalog's link to it.
    EXPECT_EQ(bytes.find("xmpmeta") == std::string::npos, c.removed) << c.level << c.strip;
    // Unreachable objects never reach the output.
    EXPECT_EQ(bytes.find("/Orphan"), std::string::npos);
  }
}

TEST(CompressFile, SizesInPlaceAndFailures) {
  TempDir dir;
  std::string in = dir.file("in.pdf");
  write_pdf(in, {.plain_streams = {std::string(20000, 'a')}});
  const std::string before = read_file(in);

  // In place: the size reported is the one before compression.
  auto r = compress(in, in);
  EXPECT_EQ(r.original_size, before.size());
  EXPECT_EQ(r.compressed_size, read_file(in).size());
  EXPECT_LT(r.compressed_size, r.original_size);
  EXPECT_EQ(r.saved_bytes, r.original_size - r.compressed_size);

  // Not smaller (a file this operation wrote already): written all the same, nothing saved.
  std::string once = dir.file("once.pdf"), out = dir.file("sub/dir/out.pdf");
  compress(in, once);
  std::filesystem::remove(in);
  std::filesystem::copy_file(once, in);
  auto t = compress(in, out);
  EXPECT_TRUE(file_exists(out));
  ASSERT_GE(t.compressed_size, t.original_size);
  EXPECT_EQ(t.saved_bytes, 0u);
  EXPECT_EQ(t.saved_percentage, 0.0);

  auto missing = pdf::compress_pdf(dir.file("nope.pdf"), "medium", false, out);
  ASSERT_FALSE(missing);
  // rfind(prefix, 0) == 0 tests that the message starts with the prefix; the missing-file message
  // also carries text after the prefix.
  EXPECT_EQ(missing.error().rfind("Không đọc được kích thước file gốc: ", 0), 0u) << missing.error();
  EXPECT_GT(missing.error().size(), std::string("Không đọc được kích thước file gốc: ").size());
  write_file(dir.file("text.pdf"), "just text");
  auto not_pdf = pdf::compress_pdf(dir.file("text.pdf"), "medium", false, out);
  ASSERT_FALSE(not_pdf);
  EXPECT_EQ(not_pdf.error().rfind("Lỗi mở PDF: ", 0), 0u) << not_pdf.error();
  // Output folder blocked by a file.
  write_file(dir.file("blocker"), "x");
  auto blocked = pdf::compress_pdf(in, "medium", false, dir.file("blocker/out.pdf"));
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().rfind("Lỗi lưu file nén: ", 0), 0u) << blocked.error();
}

TEST(CompressFile, FailedSaveOverTheInputLeavesItUnchanged) {
  TempDir dir;
  std::string in = dir.file("in.pdf");
  write_pdf(in, {.images = {dct(padded(jpeg_file(noisy(300, 200, 3, 20), 95), 40000), 300, 200)},
                 .plain_streams = {std::string(50000, 'q')}});
  const std::string before = read_file(in);
  // A file-size limit makes the write fail halfway.
  int code = -1;
  // In a child process: with SIGXFSZ ignored, a write past the 4096-byte RLIMIT_FSIZE returns an
  // error instead of killing the process, and the limit ends with the child. The child answers 0
  // only when the in-place save failed with the save-error prefix.
  child_peak_kib(
      [&] {
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &lim);
        auto r = pdf::compress_pdf(in, "medium", false, in);
        return !r && r.error().rfind("Lỗi lưu file nén: ", 0) == 0 ? 0 : 1;
      },
      &code);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(read_file(in) == before);
  // The directory must hold only in.pdf afterwards, so a failed save leaves no temporary file next
  // to it.
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename(), "in.pdf") << "temporary file left behind";
}

TEST(CompressFile, OutputOpensInOtherReaders) {
  // Object streams and re-encoded images: the output must still check clean and render alike.
  TempDir dir;
  std::string in = dir.file("in.pdf"), out = dir.file("out.pdf");
  write_pdf(in, {.images = {dct(padded(jpeg_file(noisy(1800, 1800, 3, 6), 92), 40000), 1800, 1800)},
                 .plain_streams = {std::string(3000, 'k')},
                 .info = "/Title (T)"});
  compress(in, out, "medium", false);
  int status = -1;
  // The path is single-quoted for the shell; qpdf's own checker must exit with 0 and report no
  // errors.
  std::string report = run_capture("qpdf --check '" + out + "' 2>&1", &status);
  EXPECT_EQ(status, 0) << report;
  EXPECT_NE(report.find("No syntax or stream encoding errors"), std::string::npos) << report;
  EXPECT_LT(mean_abs_diff(render_page(in), render_page(out)), 4.0);
}

TEST(CompressCommand, ThroughTheDispatcher) {
  TempDir dir;
  std::string in = dir.file("in.pdf"), out = dir.file("out.pdf");
  write_pdf(in, {.plain_streams = {std::string(30000, 'z')}});
  Invoker inv;
  Answer a = inv.call("cmd_compress_pdf", json{{"file", in}, {"level", "low"}, {"stripMetadata", true}, {"outputPath", out}});
  ASSERT_TRUE(a.ok()) << a.body;
  ordered_json j = ordered_json::parse(a.body);
  std::vector<std::string> keys;
  // ordered_json keeps the keys in the order they were parsed, so this reads the answer's own key
  // order.
  for (auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"outputPath", "originalSize", "compressedSize", "savedBytes",
                                            "savedPercentage"}));
  EXPECT_EQ(j["outputPath"], out);
  EXPECT_EQ(j["compressedSize"].get<uint64_t>(), read_file(out).size());
  Answer bad = inv.call("cmd_compress_pdf", json{{"file", dir.file("x.pdf")}, {"level", "low"}, {"stripMetadata", true},
                                                 {"outputPath", out}});
  EXPECT_FALSE(bad.ok());
  // A missing input fails through the dispatcher with the same message prefix as the direct call.
  EXPECT_EQ(bad.body.rfind("Không đọc được kích thước file gốc: ", 0), 0u);
}

}  // namespace
}  // namespace pelvaro::test
