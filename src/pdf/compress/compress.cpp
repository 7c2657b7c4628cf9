#include "pdf/compress/compress.h"

#include <cerrno>
#include <cmath>
#include <set>
#include <stdexcept>
#include <sys/stat.h>
#include <vector>

#include <qpdf/Buffer.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <zlib.h>

#include "image/image.h"
#include "pdf/compress/deflate.h"
#include "pdf/document.h"
#include "platform/fs.h"

namespace pelvaro::pdf {

CompressLevel compress_level(std::string_view level) {
  if (level == "high") return {1200, 42, true};
  if (level == "low") return {2200, 80, false};
  return {1600, 62, false};
}

Size fit_within(uint32_t width, uint32_t height, uint32_t max_side) {
  if (width <= max_side && height <= max_side) return {width, height};
  double ratio = std::min(double(max_side) / double(width), double(max_side) / double(height));
  auto side = [&](uint32_t v) {
    double r = std::round(double(v) * ratio);  // halves away from zero
    return r < 1.0 ? 1u : uint32_t(r);
  };
  return {side(width), side(height)};
}

CompressResult make_compress_result(std::string output_path, uint64_t original, uint64_t compressed) {
  CompressResult r;
  r.output_path = std::move(output_path);
  r.original_size = original;
  r.compressed_size = compressed;
  if (original > compressed) {
    r.saved_bytes = original - compressed;
    // Division first: that is the figure the page shows.
    r.saved_percentage = (double(original) - double(compressed)) / double(original) * 100.0;
  }
  return r;
}

ordered_json to_json(const CompressResult& r) {
  ordered_json j;
  j["outputPath"] = r.output_path;
  j["originalSize"] = r.original_size;
  j["compressedSize"] = r.compressed_size;
  j["savedBytes"] = r.saved_bytes;
  j["savedPercentage"] = r.saved_percentage;
  return j;
}

namespace {

std::expected<uint64_t, std::string> file_size(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(platform::os_error(errno));
  return uint64_t(st.st_size);
}

bool direct_name_is(QPDFObjectHandle dict, const char* key, const char* name) {
  if (!dict.hasKey(key)) return false;
  QPDFObjectHandle v = dict.getKey(key);
  return !v.isIndirect() && v.isNameAndEquals(name);
}

// Collects a stream's bytes into one string sized up front from its Length.
class StringSink : public Pipeline {
 public:
  explicit StringSink(std::string& out) : Pipeline("raw", nullptr), out_(out) {}
  void write(unsigned char const* data, size_t len) override { out_.append(reinterpret_cast<const char*>(data), len); }
  void finish() override {}

 private:
  std::string& out_;
};

std::string raw_content(QPDFObjectHandle& stream) {
  std::string out;
  QPDFObjectHandle len = stream.getDict().getKey("/Length");
  if (len.isInteger() && len.getIntValue() > 0 && len.getIntValue() < (int64_t(1) << 31))
    out.reserve(size_t(len.getIntValue()));
  StringSink sink(out);
  bool filtered = false;
  if (!stream.pipeStreamData(&sink, &filtered, 0, qpdf_dl_none, true)) throw std::runtime_error("unreadable stream");
  return out;
}

// Re-encodes one image stream when that makes it smaller enough; anything that fails leaves it as
// it was.
void recompress_image(QPDFObjectHandle stream, const CompressLevel& level) {
  QPDFObjectHandle dict = stream.getDict();
  if (!direct_name_is(dict, "/Subtype", "/Image")) return;
  if (dict.hasKey("/SMask") || dict.hasKey("/Mask")) return;
  if (!direct_name_is(dict, "/Filter", "/DCTDecode")) return;
  std::string old;
  try {
    old = raw_content(stream);
  } catch (const std::exception&) {
    return;
  }
  if (old.size() <= kImageFloor) return;
  if (!direct_name_is(dict, "/ColorSpace", "/DeviceRGB") && !direct_name_is(dict, "/ColorSpace", "/DeviceGray"))
    return;

  // The container may say the three components are RGB rather than YCbCr.
  QPDFObjectHandle parms = dict.getKey("/DecodeParms");
  bool rgb_data = false;
  if (parms.isDictionary()) {
    QPDFObjectHandle ct = parms.getKey("/ColorTransform");
    rgb_data = ct.isInteger() && ct.getIntValue() == 0;
  }
  // Decoding checks the declared size against the limit before any pixels are allocated. A large
  // image is resized row by row as it is decoded, so it is never held whole.
  image::JpegDecodeOptions opt;
  opt.no_color_transform = rgb_data;
  opt.fit = [&](uint32_t w, uint32_t h) {
    Size s = fit_within(w, h, level.max_side);
    return std::pair{s.width, s.height};
  };
  auto decoded = image::decode_jpeg(old, opt);
  if (!decoded) return;
  image::Image img = std::move(*decoded);
  const Size to{img.width, img.height};
  auto encoded = image::encode_jpeg(img, level.quality, old.size() / 2);
  img = {};
  if (!encoded || encoded->size() + kImageMargin >= old.size()) return;

  // The new data is YCbCr with a JFIF header, so a ColorTransform 0 would now be wrong.
  QPDFObjectHandle new_parms = parms;
  if (parms.isDictionary() && parms.hasKey("/ColorTransform") && rgb_data) {
    new_parms = parms.shallowCopy();
    new_parms.removeKey("/ColorTransform");
    if (new_parms.getKeys().empty()) new_parms = QPDFObjectHandle::newNull();
  }
  stream.replaceStreamData(*encoded, dict.getKey("/Filter"), new_parms);
  dict.replaceKey("/Width", QPDFObjectHandle::newInteger(to.width));
  dict.replaceKey("/Height", QPDFObjectHandle::newInteger(to.height));
}

void deflate_stream(QPDFObjectHandle stream, Deflater& deflater) {
  QPDFObjectHandle dict = stream.getDict();
  if (dict.hasKey("/Filter")) return;
  std::string old;
  try {
    old = raw_content(stream);
  } catch (const std::exception&) {
    return;
  }
  auto packed = deflater.compress(old);
  if (!packed || packed->size() + kDeflateMargin >= old.size()) return;
  old = {};
  stream.replaceStreamData(*packed, QPDFObjectHandle::newName("/FlateDecode"), QPDFObjectHandle::newNull());
  dict.replaceKey("/Length", QPDFObjectHandle::newInteger(int64_t(packed->size())));
}

// Every object reachable from the trailer, following arrays, dictionaries and stream
// dictionaries (never stream contents).
std::set<QPDFObjGen> reachable(QPDF& doc) {
  std::set<QPDFObjGen> seen;
  std::vector<QPDFObjectHandle> work;
  for (auto& [k, v] : doc.getTrailer().ditems()) work.push_back(v);
  while (!work.empty()) {
    QPDFObjectHandle h = work.back();
    work.pop_back();
    if (h.isIndirect()) {
      if (!seen.insert(h.getObjGen()).second) continue;
    }
    if (h.isArray()) {
      for (auto& item : h.aitems()) work.push_back(item);
    } else if (h.isStream()) {
      for (auto& [k, v] : h.getDict().ditems()) work.push_back(v);
    } else if (h.isDictionary()) {
      for (auto& [k, v] : h.ditems()) work.push_back(v);
    }
  }
  return seen;
}

}  // namespace

std::expected<CompressResult, std::string> compress_pdf(const std::string& file, const std::string& level_text,
                                                        bool strip_metadata, const std::string& output_path) {
  auto original = file_size(file);
  if (!original) return std::unexpected("Không đọc được kích thước file gốc: " + original.error());
  auto loaded = load(file);
  if (!loaded) return std::unexpected("Lỗi mở PDF: " + loaded.error());
  Doc doc = std::move(*loaded);
  const CompressLevel level = compress_level(level_text);
  image::PixelReuse reuse;  // images of one document often share a size

  try {
    // Objects nothing reaches are not written, so they are not worth re-encoding either.
    std::set<QPDFObjGen> live = reachable(*doc);
    std::vector<QPDFObjectHandle> streams;
    for (auto& obj : doc->getAllObjects())
      if (obj.isStream() && live.count(obj.getObjGen())) streams.push_back(obj);
    live.clear();

    // A damaged object stays as it was; the others are still worked on.
    for (auto& s : streams) {
      try {
        recompress_image(s, level);
      } catch (const std::exception&) {
      }
    }
    Deflater deflater(9);
    for (auto& s : streams) {
      try {
        deflate_stream(s, deflater);
      } catch (const std::exception&) {
      }
    }
    streams.clear();

    if (strip_metadata || level.always_strip_metadata) {
      doc->getTrailer().removeKey("/Info");
      QPDFObjectHandle root = doc->getTrailer().getKey("/Root");
      if (root.isDictionary()) {
        QPDFObjectHandle meta = root.getKey("/Metadata");
        if (meta.isIndirect()) {
          doc->replaceObject(meta.getObjGen(), QPDFObjectHandle::newNull());
          root.removeKey("/Metadata");
        }
      }
    }
  } catch (const std::exception&) {
    // A damaged object seen while walking: what was done so far still saves.
  }

  platform::create_parent_dirs_quietly(output_path);
  // Packing the small objects into object streams, deflated at the best level, is what shrinks a
  // text-heavy file most; every reader of PDF 1.5 opens them.
  SaveOptions opt;
  opt.object_streams = true;
  Pl_Flate::setCompressionLevel(9);
  auto saved = save(std::move(doc), output_path, opt);
  Pl_Flate::setCompressionLevel(Z_DEFAULT_COMPRESSION);
  if (!saved) return std::unexpected("Lỗi lưu file nén: " + saved.error());
  auto compressed = file_size(output_path);
  if (!compressed) return std::unexpected("Không đọc được kích thước file sau khi nén: " + compressed.error());
  return make_compress_result(output_path, *original, *compressed);
}

}  // namespace pelvaro::pdf
