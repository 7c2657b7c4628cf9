#include "pdf/text_extract.h"

#include <map>
#include <memory>
#include <set>
#include <stdexcept>

#include <qpdf/Pipeline.hh>

#include "pdf/document.h"
#include "pdf/encodings.h"
#include "pdf/text_string.h"
#include "pdf/tounicode.h"
#include "platform/fs.h"

namespace pelvaro::pdf {

namespace {

struct TooLarge : std::runtime_error {
  TooLarge() : std::runtime_error("decoded stream exceeds the size limit") {}
};

// Collects a stream's bytes and stops a decompression bomb at the cap.
class CappedSink : public Pipeline {
 public:
  CappedSink(std::string& out, size_t cap) : Pipeline("capped", nullptr), out_(out), cap_(cap) {}
  void write(unsigned char const* data, size_t len) override {
    if (out_.size() + len > cap_) throw TooLarge();
    out_.append(reinterpret_cast<const char*>(data), len);
  }
  void finish() override {}

 private:
  std::string& out_;
  size_t cap_;
};

struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::string objgen_text(QPDFObjectHandle h) { return std::to_string(h.getObjectID()) + " " + std::to_string(h.getGeneration()); }

// How the strings of one font become text.
struct FontDecoder {
  enum Kind { Table, CMap, Utf16, Unsupported } kind = Table;
  const EncodingTable* table = nullptr;
  std::shared_ptr<ToUnicodeCMap> cmap;
  bool one_byte = false;
  std::string name;
};

// UTF-16BE, except that a byte-order mark at the start selects UTF-8, UTF-16LE or UTF-16BE.
std::string decode_with_bom(const std::string& b) {
  auto starts = [&](const char* m, size_t n) { return b.size() >= n && b.compare(0, n, m, n) == 0; };
  if (starts("\xEF\xBB\xBF", 3)) return sanitize_utf8(b.substr(3));
  if (starts("\xFF\xFE", 2)) {
    std::string swapped = b.substr(2);
    for (size_t k = 0; k + 1 < swapped.size(); k += 2) std::swap(swapped[k], swapped[k + 1]);
    return utf16be_to_utf8(swapped);
  }
  if (starts("\xFE\xFF", 2)) return utf16be_to_utf8(b.substr(2));
  return utf16be_to_utf8(b);
}

std::string decode_string(const FontDecoder& f, const std::string& bytes) {
  switch (f.kind) {
    case FontDecoder::Table: {
      std::string out;
      for (unsigned char b : bytes)
        if (uint16_t u = (*f.table)[b]) append_utf8(out, u);
      return out;
    }
    case FontDecoder::CMap: {
      std::string units = f.cmap->map(bytes, f.one_byte);
      if (units.size() % 2) units.pop_back();
      return decode_with_bom(units);
    }
    case FontDecoder::Utf16:
      return decode_with_bom(bytes.size() % 2 ? bytes.substr(0, bytes.size() - 1) : bytes);
    case FontDecoder::Unsupported:
      break;
  }
  throw Failure("character encoding failure: the encoding " + f.name + " is not supported");
}

// Maps already read in this command, by stream (fonts are shared by many pages).
using CMapCache = std::map<QPDFObjGen, std::shared_ptr<ToUnicodeCMap>>;

std::shared_ptr<ToUnicodeCMap> load_cmap(QPDFObjectHandle stream, const std::string& font, CMapCache& cache) {
  bool cacheable = stream.isIndirect();
  if (cacheable)
    if (auto it = cache.find(stream.getObjGen()); it != cache.end()) return it->second;
  std::string data, err;
  if (!decoded_stream(stream, data, err)) throw Failure("font /" + font + ": cannot decode its ToUnicode stream: " + err);
  auto m = std::make_shared<ToUnicodeCMap>(ToUnicodeCMap::parse(data));
  if (cacheable) cache.emplace(stream.getObjGen(), m);
  return m;
}

FontDecoder decoder_for(QPDFObjectHandle font, const std::string& res_name, CMapCache& cache) {
  FontDecoder d;
  QPDFObjectHandle enc = font.getKey("/Encoding");
  QPDFObjectHandle tu = font.getKey("/ToUnicode");
  bool simple = !(font.getKey("/Subtype").isName() && font.getKey("/Subtype").getName() == "/Type0");
  std::string name;
  bool named = enc.isName() && is_valid_utf8(name = enc.getName().substr(1));
  if (named && (name == "Identity-H" || name == "Identity-V")) {
    if (!tu.isStream()) throw Failure("font /" + res_name + ": encoding " + name + " without a ToUnicode stream");
    d.kind = FontDecoder::CMap;
    d.cmap = load_cmap(tu, res_name, cache);
    d.one_byte = simple;
  } else if (named && encoding_by_name(name)) {
    d.table = &encoding_table(*encoding_by_name(name));
  } else if (named) {
    d.kind = (name == "UniGB-UCS2-H" || name == "UniGB-UTF16-H") ? FontDecoder::Utf16 : FontDecoder::Unsupported;
    d.name = name;
  } else if (tu.isStream()) {
    d.kind = FontDecoder::CMap;
    d.cmap = load_cmap(tu, res_name, cache);
    d.one_byte = simple;
  } else {
    d.table = &encoding_table(OneByteEncoding::Standard);
  }
  return d;
}

void collect_fonts(QPDFObjectHandle resources, std::map<std::string, QPDFObjectHandle>& fonts) {
  if (!resources.isDictionary()) return;
  QPDFObjectHandle dict = resources.getKey("/Font");
  if (!dict.isDictionary()) return;
  for (auto& [key, value] : dict.getDictAsMap())
    if (value.isDictionary()) fonts.emplace(key.substr(1), value);
}

// Fonts of the page: its own direct resources, then the referenced resources of the page and of
// each ancestor; the first font found under a name wins.
std::map<std::string, QPDFObjectHandle> page_fonts(QPDFObjectHandle page) {
  std::map<std::string, QPDFObjectHandle> fonts;
  if (!page.isDictionary()) return fonts;
  QPDFObjectHandle own = page.getKey("/Resources");
  if (!own.isIndirect()) collect_fonts(own, fonts);
  std::set<QPDFObjGen> seen;
  if (page.isIndirect()) seen.insert(page.getObjGen());
  QPDFObjectHandle node = page;
  while (true) {
    QPDFObjectHandle res = node.getKey("/Resources");
    if (res.isIndirect()) collect_fonts(res, fonts);
    // A reference to a missing object reads as null, like an absent key; only the reference tells them apart.
    QPDFObjectHandle parent = node.getKey("/Parent");
    if (parent.isIndirect() && parent.isNull()) throw Failure("page tree: missing object " + objgen_text(parent));
    if (parent.isNull()) break;
    if (!parent.isDictionary()) throw Failure("page tree: Parent is not a dictionary");
    if (parent.isIndirect() && !seen.insert(parent.getObjGen()).second)
      throw Failure("page tree: loop through object " + objgen_text(parent));
    node = parent;
  }
  return fonts;
}

constexpr size_t kContentCap = size_t{256} << 20;

std::string stream_bytes(QPDFObjectHandle s, size_t cap) {
  std::string data, err;
  if (decoded_stream(s, data, err, cap)) return data;
  auto raw = s.getRawStreamData();
  return std::string(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize());
}

std::string page_content(QPDFObjectHandle page) {
  if (!page.isDictionary() || !page.hasKey("/Contents")) return {};
  QPDFObjectHandle c = page.getKey("/Contents");
  std::string out;
  if (c.isStream()) {
    out = stream_bytes(c, kContentCap);
  } else if (c.isArray()) {
    // The streams of an array divide the content at token boundaries: "ET" closing one and "BT"
    // opening the next must not run together into one word.
    bool first = true;
    for (auto& e : c.getArrayAsVector()) {
      if (!(e.isIndirect() && e.isStream())) continue;
      if (!first) out += '\n';
      // The cap holds for the page's content as a whole: one small bomb named many times
      // must not add up either.
      out += stream_bytes(e, kContentCap - std::min(out.size(), kContentCap));
      first = false;
    }
  }
  return out;
}

class TextCollector : public QPDFObjectHandle::ParserCallbacks {
 public:
  TextCollector(const std::map<std::string, FontDecoder>& decoders, const std::string& content)
      : decoders_(decoders), content_(content) {}

  void handleObject(QPDFObjectHandle obj, size_t offset, size_t length) override {
    // The parser hands over a token it cannot read as a null: reading stops there, and the
    // operations read so far are used.
    if (obj.isNull() && content_.compare(offset, length, "null") != 0) {
      terminateParsing();
      return;
    }
    handle(obj);
  }
  void handleEOF() override {}

  std::string take() { return std::move(text_); }

 private:
  void handle(QPDFObjectHandle obj) {
    if (!obj.isOperator()) {
      operands_.push_back(obj);
      return;
    }
    std::string op = obj.getOperatorValue();
    if (op == "Tf") {
      if (operands_.empty() || !operands_[0].isName()) throw Failure("Tf operator: the font operand is not a name");
      auto it = decoders_.find(operands_[0].getName().substr(1));
      current_ = it == decoders_.end() ? nullptr : &it->second;
    } else if (op == "Tj" || op == "TJ") {
      if (current_)
        for (auto& o : operands_) show(o);
    } else if (op == "'" || op == "\"") {
      if (current_ && !operands_.empty()) show(operands_.back());
    } else if (op == "ET") {
      if (text_.empty() || text_.back() != '\n') text_ += '\n';
    }
    operands_.clear();
  }

  void show(QPDFObjectHandle o) {
    if (o.isString()) {
      text_ += decode_string(*current_, o.getStringValue());
    } else if (o.isArray()) {
      for (auto& e : o.getArrayAsVector()) show(e);
      text_ += ' ';
    } else if (o.isInteger() && o.getIntValue() < -100) {
      text_ += ' ';
    }
  }

  const std::map<std::string, FontDecoder>& decoders_;
  const std::string& content_;
  const FontDecoder* current_ = nullptr;
  std::vector<QPDFObjectHandle> operands_;
  std::string text_;
};

}  // namespace

bool decoded_stream(QPDFObjectHandle stream, std::string& out, std::string& error, size_t cap) {
  out.clear();
  try {
    CappedSink sink(out, cap);
    if (stream.pipeStreamData(&sink, 0, qpdf_dl_specialized, true, true)) return true;
    error = "the stream's filters cannot be undone";
  } catch (const std::exception& e) {
    error = e.what();
  }
  out.clear();
  return false;
}

struct TextCache {
  CMapCache cmaps;
};

std::expected<std::string, std::string> page_text(QPDF& doc, QPDFObjectHandle page, TextCache* cache) {
  TextCache local;
  if (!cache) cache = &local;
  try {
    auto fonts = page_fonts(page);
    std::map<std::string, FontDecoder> decoders;
    for (auto& [name, font] : fonts) decoders.emplace(name, decoder_for(font, name, cache->cmaps));
    std::string content = page_content(page);
    TextCollector collector(decoders, content);
    if (!content.empty()) {
      QPDFObjectHandle tmp = QPDFObjectHandle::newStream(&doc, content);
      QPDFObjectHandle::parseContentStream(tmp, &collector);
      tmp.replaceStreamData("", QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
    }
    return collector.take();
  } catch (const std::exception& e) {
    return std::unexpected(describe(e));
  }
}

std::expected<std::string, std::string> pdf_to_text(const std::string& input, const std::string& output) {
  auto loaded = load(input);
  if (!loaded) return std::unexpected("Lỗi mở PDF: " + loaded.error());
  Doc doc = std::move(*loaded);
  std::string text;
  TextCache cache;
  try {
    auto pages = pdf::pages(*doc);
    for (size_t n = 0; n < pages.size(); ++n) {
      text += "--- Trang " + std::to_string(n + 1) + " ---\n";
      auto t = page_text(*doc, pages[n], &cache);
      if (t) text += *t + "\n\n";
      else text += "[Không thể trích xuất văn bản từ trang này: " + t.error() + "]\n\n";
    }
  } catch (const std::exception& e) {
    return std::unexpected("Lỗi mở PDF: " + describe(e));
  }
  doc.reset();
  platform::create_parent_dirs_quietly(output);
  auto w = platform::write_file_atomic(output, text);
  if (!w) return std::unexpected("Lỗi lưu file TXT: " + w.error());
  return output;
}

}  // namespace pelvaro::pdf
