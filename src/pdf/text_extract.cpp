#include "pdf/text_extract.h"

#include <array>
#include <charconv>
#include <cstdlib>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>

#include <qpdf/Pipeline.hh>

#include "common/hex.h"
#include "common/utf16.h"
#include "common/utf8.h"
#include "pdf/accents.h"
#include "pdf/bidi.h"
#include "pdf/cid_tables.h"
#include "pdf/document.h"
#include "pdf/encodings.h"
#include "pdf/font_program.h"
#include "pdf/glyph_list.h"
#include "pdf/literal_string.h"
#include "pdf/presentation_forms.h"
#include "pdf/text_geometry.h"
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
    if (out_.size() + len > cap_) {
      over_ = true;  // qpdf may catch the exception and report a plain failure
      throw TooLarge();
    }
    out_.append(reinterpret_cast<const char*>(data), len);
  }
  void finish() override {}
  bool over() const { return over_; }

 private:
  std::string& out_;
  size_t cap_;
  bool over_ = false;
};

struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

enum class Decoded { Ok, TooLarge, Failed };

constexpr size_t kMiB = size_t{1} << 20;
// What one stream may decode to.
constexpr size_t kStreamCap = 256 * kMiB;

// What reading a whole document may cost: content decoded (page content, forms at each drawing,
// font data), form drawings, and text. Pages share it, so that a small file whose pages each
// stay under a limit cannot multiply it; once it is spent, every page left fails.
struct TextBudget {
  static constexpr size_t kContent = 64 * kMiB;
  static constexpr size_t kDraws = size_t{1} << 16;
  static constexpr size_t kText = 16 * kMiB;
  size_t content = kContent, draws = kDraws, text = kText;
  std::string spent;  // the cause, once a limit is passed

  [[noreturn]] void fail(const std::string& what) {
    spent = "the document is too large to read: more than " + what;
    throw Failure(spent);
  }
  void charge_content(size_t n) {
    if (n > content) fail(std::to_string(kContent / kMiB) + " MiB of decoded content");
    content -= n;
  }
  void charge_draw() {
    if (draws == 0) fail(std::to_string(kDraws) + " form drawings");
    --draws;
  }
  void check_text(size_t n) {
    if (n > text) fail(std::to_string(kText / kMiB) + " MiB of text");
  }
};

Decoded decode_capped(QPDFObjectHandle stream, std::string& out, std::string& error, size_t cap) {
  out.clear();
  CappedSink sink(out, cap);
  try {
    if (stream.pipeStreamData(&sink, 0, qpdf_dl_specialized, true, true) && !sink.over()) return Decoded::Ok;
    error = "the stream's filters cannot be undone";
  } catch (const std::exception& e) {
    error = e.what();
  }
  out.clear();
  if (sink.over()) {
    error = TooLarge().what();
    return Decoded::TooLarge;
  }
  return Decoded::Failed;
}

// Decodes under the stream cap and what is left of the budget, and charges the bytes. A stream
// that the budget cuts short makes the document too large.
Decoded decode_counted(QPDFObjectHandle stream, std::string& out, std::string& error, size_t stream_cap, TextBudget& budget) {
  size_t cap = std::min(stream_cap, budget.content);
  Decoded r = decode_capped(stream, out, error, cap);
  if (r == Decoded::TooLarge && cap < stream_cap) budget.charge_content(cap + 1);
  if (r == Decoded::Ok) budget.charge_content(out.size());
  return r;
}

std::string objgen_text(QPDFObjectHandle h) { return std::to_string(h.getObjectID()) + " " + std::to_string(h.getGeneration()); }

std::string name_of(QPDFObjectHandle h) { return h.isName() ? h.getName().substr(1) : std::string(); }

// How the strings of one font become text.
struct FontDecoder {
  enum Kind { Simple, CMap, Cid, Utf16, Unsupported } kind = Simple;
  std::array<std::string, 256> chars;   // simple fonts: each code's text by the font's encoding
  std::shared_ptr<ToUnicodeCMap> cmap;  // consulted first by simple fonts; the map of a CMap font
  // A CID font read through its collection's table: codes become CIDs by `cid_map` (two-byte
  // codes that are their CIDs when null); a CMap font falls back to the table under Identity.
  const CidToUnicode* cid_table = nullptr;
  const ToUnicodeCMap* cid_map = nullptr;
  // Or, under Identity, the embedded font program's own map of its glyphs.
  std::shared_ptr<const ProgramTexts> program;
  bool vertical = false;
  std::string name;
  // Advances in text space units per unit of font size: by code for simple fonts, by CID for
  // CID fonts (codes are CIDs under Identity); what the font does not give is `default_width`.
  std::array<double, 256> widths{};
  std::map<uint32_t, double> cid_widths;
  bool identity = false;
  double default_width = 0.5;
  double width(uint32_t code) const {
    if (kind == Simple) return code < 256 ? widths[code] : default_width;
    return identity ? cid_width(code) : default_width;
  }
  double cid_width(uint32_t cid) const {
    auto it = cid_widths.find(cid);
    return it == cid_widths.end() ? default_width : it->second;
  }
};

// One code of a shown string: its text (possibly none) and its advance.
struct Glyph {
  std::string text;
  double advance = 0;
  bool space = false;  // the one-byte code 32, which word spacing widens
};

// UTF-16BE, except that a byte-order mark at the start selects UTF-8, UTF-16LE or UTF-16BE.
std::string decode_with_bom(const std::string& b) {
  auto starts = [&](const char* m, size_t n) { return b.size() >= n && b.compare(0, n, m, n) == 0; };
  if (starts("\xEF\xBB\xBF", 3)) return utf8::repair(std::string_view(b).substr(3));
  if (starts("\xFF\xFE", 2)) {
    std::string swapped = b.substr(2);
    for (size_t k = 0; k + 1 < swapped.size(); k += 2) std::swap(swapped[k], swapped[k + 1]);
    return utf16::be_to_utf8(swapped);
  }
  if (starts("\xFE\xFF", 2)) return utf16::be_to_utf8(b.substr(2));
  return utf16::be_to_utf8(b);
}

bool has_bom(const std::string& b) {
  return b.rfind("\xEF\xBB\xBF", 0) == 0 || b.rfind("\xFF\xFE", 0) == 0 || b.rfind("\xFE\xFF", 0) == 0;
}


// The text of a CID by the collection's table; a CID it does not give is U+FFFD.
std::string cid_text(const CidToUnicode& t, uint32_t cid) {
  char32_t c = t.at(cid);
  std::string out;
  utf8::append(out, c ? c : U'\uFFFD');
  return plain_letters(out);
}

// The glyphs (one per character code) that one string shows, one at a time to `emit`.
template <typename Emit>
void decode_string(const FontDecoder& f, const std::string& bytes, Emit emit) {
  std::u16string u;
  switch (f.kind) {
    case FontDecoder::Simple:
      for (unsigned char b : bytes) {
        Glyph g{{}, f.width(b), b == 32};
        if (f.cmap && f.cmap->lookup_byte(b, u))
          g.text = plain_letters(utf16::to_utf8(u));
        else
          g.text = f.chars[b];
        emit(std::move(g));
      }
      return;
    case FontDecoder::CMap: {
      // A byte-order mark at the start of the mapped units selects how all of them are read.
      std::string head;
      f.cmap->each_code(bytes, [&](uint32_t, bool found, const std::u16string& units) {
        utf16::append_be(head, found ? units : u"\uFFFD");
        return head.size() < 3;
      });
      if (has_bom(head)) {
        std::string all;
        f.cmap->each_code(bytes, [&](uint32_t, bool found, const std::u16string& units) {
          utf16::append_be(all, found ? units : u"\uFFFD");
          return true;
        });
        for (char32_t c : utf8_to_codepoints(decode_with_bom(all))) {
          Glyph g;
          utf8::append(g.text, c);
          emit(std::move(g));
        }
        return;
      }
      std::string b;
      f.cmap->each_code(bytes, [&](uint32_t code, bool found, const std::u16string& units) {
        if (!found && f.cid_table) {
          emit(Glyph{cid_text(*f.cid_table, code), f.width(code), false});
          return true;
        }
        b.clear();
        utf16::append_be(b, found ? units : u"\uFFFD");
        emit(Glyph{plain_letters(utf16::be_to_utf8(b)), f.width(code), false});
        return true;
      });
      return;
    }
    case FontDecoder::Cid:
      if (f.program) {
        for (size_t k = 0; k + 1 < bytes.size(); k += 2) {
          uint32_t cid = (static_cast<unsigned char>(bytes[k]) << 8) | static_cast<unsigned char>(bytes[k + 1]);
          std::string_view t = f.program->text(cid);
          emit(Glyph{t.empty() ? std::string("\uFFFD") : plain_letters(std::string(t)), f.cid_width(cid), false});
        }
        return;
      }
      if (!f.cid_map) {
        for (size_t k = 0; k + 1 < bytes.size(); k += 2) {
          uint32_t cid = (static_cast<unsigned char>(bytes[k]) << 8) | static_cast<unsigned char>(bytes[k + 1]);
          emit(Glyph{cid_text(*f.cid_table, cid), f.cid_width(cid), false});
        }
        return;
      }
      f.cid_map->each_code(bytes, [&](uint32_t, bool found, const std::u16string& cid) {
        uint32_t c = found && !cid.empty() ? cid[0] : 0;
        emit(Glyph{cid_text(*f.cid_table, c), f.cid_width(c), false});
        return true;
      });
      return;
    case FontDecoder::Utf16:
      for (char32_t c : utf8_to_codepoints(decode_with_bom(bytes.size() % 2 ? bytes.substr(0, bytes.size() - 1) : bytes))) {
        Glyph g{{}, f.default_width, false};
        utf8::append(g.text, c);
        emit(std::move(g));
      }
      return;
    case FontDecoder::Unsupported:
      break;
  }
  throw Failure("character encoding failure: the encoding " + f.name + " is not supported");
}

// Advances from the font's Widths (simple fonts) or its descendant's W and DW (CID fonts).
void read_widths(QPDFObjectHandle font, FontDecoder& d) {
  if (d.kind == FontDecoder::Simple) {
    double scale = 0.001;
    QPDFObjectHandle fm = font.getKey("/FontMatrix");
    if (fm.isArray() && fm.getArrayNItems() == 6 && fm.getArrayItem(0).isNumber())
      scale = fm.getArrayItem(0).getNumericValue();  // Type3 glyph space
    QPDFObjectHandle missing = font.getKey("/FontDescriptor").getKey("/MissingWidth");
    double fallback = missing.isNumber() ? missing.getNumericValue() * scale : 0.5;
    d.widths.fill(fallback);
    QPDFObjectHandle first = font.getKey("/FirstChar"), widths = font.getKey("/Widths");
    if (first.isInteger() && widths.isArray()) {
      long long c = first.getIntValue();
      for (auto& w : widths.getArrayAsVector()) {
        if (c >= 0 && c < 256 && w.isNumber()) d.widths[c] = w.getNumericValue() * scale;
        if (++c >= 256) break;
      }
    }
    return;
  }
  QPDFObjectHandle desc = font.getKey("/DescendantFonts");
  if (!desc.isArray() || desc.getArrayNItems() < 1) return;
  QPDFObjectHandle cid = desc.getArrayItem(0);
  if (!cid.isDictionary()) return;
  QPDFObjectHandle dw = cid.getKey("/DW");
  d.default_width = dw.isNumber() ? dw.getNumericValue() / 1000 : 1.0;
  QPDFObjectHandle w = cid.getKey("/W");
  if (!w.isArray()) return;
  auto items = w.getArrayAsVector();
  // Entries beyond a generous count are not needed to order the glyphs of a line.
  constexpr size_t kMaxWidths = 1 << 17;
  for (size_t k = 0; k + 1 < items.size() && d.cid_widths.size() < kMaxWidths;) {
    if (!items[k].isInteger()) break;
    long long c = items[k].getIntValue();
    if (items[k + 1].isArray()) {
      for (auto& v : items[k + 1].getArrayAsVector()) {
        if (v.isNumber() && c >= 0) d.cid_widths[static_cast<uint32_t>(c)] = v.getNumericValue() / 1000;
        ++c;
        if (d.cid_widths.size() >= kMaxWidths) break;
      }
      k += 2;
    } else if (k + 2 < items.size() && items[k + 1].isInteger() && items[k + 2].isNumber()) {
      long long last = items[k + 1].getIntValue();
      double v = items[k + 2].getNumericValue() / 1000;
      for (; c <= last && c >= 0 && d.cid_widths.size() < kMaxWidths; ++c) d.cid_widths[static_cast<uint32_t>(c)] = v;
      k += 3;
    } else {
      break;
    }
  }
}

std::shared_ptr<ToUnicodeCMap> load_cmap(QPDFObjectHandle stream, const std::string& font, TextBudget& budget) {
  std::string data, err;
  if (decode_counted(stream, data, err, kStreamCap, budget) != Decoded::Ok)
    throw Failure("font /" + font + ": cannot decode its ToUnicode stream: " + err);
  return std::make_shared<ToUnicodeCMap>(ToUnicodeCMap::parse(data));
}

void table_chars(const EncodingTable& t, std::array<std::string, 256>& chars) {
  for (int c = 0; c < 256; ++c) {
    chars[c].clear();
    if (t[c]) utf8::append(chars[c], t[c]);
  }
}

// The encoding written into an embedded Type 1 font program ("dup 11 /ff put" in its clear
// text), which holds for codes that the PDF's Encoding does not name.
bool builtin_type1_encoding(QPDFObjectHandle font, std::array<std::string, 256>& chars, TextBudget& budget) {
  QPDFObjectHandle file = font.getKey("/FontDescriptor").getKey("/FontFile");
  if (!file.isStream()) return false;
  std::string data, err;
  if (decode_counted(file, data, err, 64 * kMiB, budget) != Decoded::Ok) return false;
  size_t clear = data.find("eexec");
  if (clear != std::string::npos) data.resize(clear);
  size_t at = data.find("/Encoding");
  if (at == std::string::npos) return false;
  if (data.compare(at + 9, 17, " StandardEncoding") == 0) {
    table_chars(encoding_table(OneByteEncoding::Standard), chars);
    return true;
  }
  for (auto& c : chars) c.clear();
  for (size_t p = data.find("dup ", at); p != std::string::npos; p = data.find("dup ", p + 4)) {
    size_t q = p + 4;
    int code = 0, digits = 0;
    while (q < data.size() && data[q] >= '0' && data[q] <= '9' && digits < 4) code = code * 10 + (data[q++] - '0'), ++digits;
    if (!digits || code > 255 || q + 1 >= data.size() || data[q] != ' ' || data[q + 1] != '/') continue;
    size_t name_end = data.find_first_of(" \t\r\n/", q + 2);
    if (name_end == std::string::npos) break;
    chars[code] = glyph_name_to_utf8(std::string_view(data).substr(q + 2, name_end - q - 2));
  }
  return true;
}

bool is_unicode_cmap_name(const std::string& n) {
  // The predefined CMaps whose codes are UTF-16 (UCS-2 is its subset), horizontal or vertical.
  for (const char* r : {"GB", "CNS", "JIS", "KS"})
    for (const char* form : {"UCS2", "UTF16"})
      for (const char* w : {"H", "V"})
        if (n == std::string("Uni") + r + "-" + form + "-" + w) return true;
  return false;
}

// The Adobe character collection that a Type0 font's descendant names ("Japan1"), or "".
std::string collection_of(QPDFObjectHandle font) {
  QPDFObjectHandle desc = font.getKey("/DescendantFonts");
  if (!desc.isArray() || desc.getArrayNItems() < 1) return {};
  QPDFObjectHandle cid = desc.getArrayItem(0);
  QPDFObjectHandle info = cid.isDictionary() ? cid.getKey("/CIDSystemInfo") : QPDFObjectHandle::newNull();
  if (!info.isDictionary()) return {};
  auto text = [](QPDFObjectHandle h) { return h.isString() ? h.getStringValue() : h.isName() ? h.getName().substr(1) : std::string(); };
  if (text(info.getKey("/Registry")) != "Adobe") return {};
  return text(info.getKey("/Ordering"));
}

const CidToUnicode* collection_table(QPDFObjectHandle font) {
  std::string ordering = collection_of(font);
  return ordering.empty() ? nullptr : cid_to_unicode(ordering);
}

// The embedded program of a Type0 font's descendant (TrueType, or CFF bare or in OpenType),
// read for the text of its glyphs; null when there is none or it maps nothing.
std::shared_ptr<const ProgramTexts> embedded_program_texts(QPDFObjectHandle font, TextBudget& budget) {
  QPDFObjectHandle desc = font.getKey("/DescendantFonts");
  if (!desc.isArray() || desc.getArrayNItems() < 1) return nullptr;
  QPDFObjectHandle cid = desc.getArrayItem(0);
  if (!cid.isDictionary()) return nullptr;
  QPDFObjectHandle fd = cid.getKey("/FontDescriptor");
  if (!fd.isDictionary()) return nullptr;
  bool truetype = name_of(cid.getKey("/Subtype")) == "CIDFontType2";
  QPDFObjectHandle file = fd.getKey(truetype ? "/FontFile2" : "/FontFile3");
  if (!file.isStream()) file = fd.getKey(truetype ? "/FontFile3" : "/FontFile2");
  if (!file.isStream()) return nullptr;
  std::vector<uint16_t> map;
  bool mapped = false;
  if (QPDFObjectHandle m = cid.getKey("/CIDToGIDMap"); truetype && m.isStream()) {
    // Two bytes a CID, for at most the 65,536 CIDs there are.
    std::string data, err;
    if (decode_counted(m, data, err, size_t{2} << 16, budget) != Decoded::Ok) return nullptr;
    map.resize(data.size() / 2);
    for (size_t k = 0; k < map.size(); ++k)
      map[k] = static_cast<uint16_t>((static_cast<unsigned char>(data[2 * k]) << 8) | static_cast<unsigned char>(data[2 * k + 1]));
    mapped = true;
  }
  std::string program, err;
  if (decode_counted(file, program, err, kMaxFontProgram, budget) != Decoded::Ok) return nullptr;
  return program_texts(program, mapped ? &map : nullptr);
}

std::shared_ptr<FontDecoder> decoder_kind(QPDFObjectHandle font, const std::string& res_name, TextBudget& budget) {
  auto d = std::make_shared<FontDecoder>();
  QPDFObjectHandle enc = font.getKey("/Encoding");
  QPDFObjectHandle tu = font.getKey("/ToUnicode");
  bool type0 = name_of(font.getKey("/Subtype")) == "Type0";
  std::string name;
  bool named = enc.isName() && utf8::valid(name = enc.getName().substr(1));
  if (named && (name == "Identity-H" || name == "Identity-V")) {
    d->vertical = name == "Identity-V";
    d->identity = true;
    if (type0) d->cid_table = collection_table(font);
    if (!tu.isStream()) {
      if (!d->cid_table && type0) d->program = embedded_program_texts(font, budget);
      if (!d->cid_table && !d->program) throw Failure("font /" + res_name + ": encoding " + name + " without a ToUnicode stream");
      d->kind = FontDecoder::Cid;
      return d;
    }
    d->kind = type0 ? FontDecoder::CMap : FontDecoder::Simple;
    d->cmap = load_cmap(tu, res_name, budget);
    return d;
  }
  if (named && !(encoding_by_name(name) && !type0)) {
    d->vertical = name.size() > 2 && name.substr(name.size() - 2) == "-V";
    if (is_unicode_cmap_name(name)) {
      d->kind = FontDecoder::Utf16;
    } else if (tu.isStream()) {
      d->kind = type0 ? FontDecoder::CMap : FontDecoder::Simple;
      d->cmap = load_cmap(tu, res_name, budget);
    } else if (const CidToUnicode* table = type0 ? collection_table(font) : nullptr;
               table && (d->cid_map = predefined_cmap(collection_of(font), name))) {
      d->kind = FontDecoder::Cid;
      d->cid_table = table;
    } else {
      d->kind = FontDecoder::Unsupported;
      d->name = name;
    }
    return d;
  }
  if (type0) {
    if (tu.isStream()) {
      d->kind = FontDecoder::CMap;
      d->cmap = load_cmap(tu, res_name, budget);
    } else {
      table_chars(encoding_table(OneByteEncoding::Standard), d->chars);
    }
    return d;
  }
  // A simple font: its base encoding, then the differences, under its ToUnicode map.
  QPDFObjectHandle base = enc.isDictionary() ? enc.getKey("/BaseEncoding") : enc;
  std::string base_name = name_of(base);
  if (base.isName() && encoding_by_name(base_name)) table_chars(encoding_table(*encoding_by_name(base_name)), d->chars);
  else if (!builtin_type1_encoding(font, d->chars, budget)) table_chars(encoding_table(OneByteEncoding::Standard), d->chars);
  if (enc.isDictionary()) {
    QPDFObjectHandle diff = enc.getKey("/Differences");
    if (diff.isArray()) {
      long long code = -1;
      for (auto& e : diff.getArrayAsVector()) {
        if (e.isInteger()) {
          code = e.getIntValue();
        } else if (e.isName()) {
          if (code >= 0 && code <= 255) {
            std::string glyph = e.getName().substr(1);
            d->chars[code] = glyph_name_to_utf8(glyph);
            if (d->chars[code].empty()) d->chars[code] = numbered_glyph_name(glyph);
          }
          if (code >= 0) ++code;
        }
      }
    }
  }
  if (tu.isStream()) d->cmap = load_cmap(tu, res_name, budget);
  return d;
}

std::shared_ptr<const FontDecoder> decoder_for(QPDFObjectHandle font, const std::string& res_name, TextBudget& budget) {
  auto d = decoder_kind(font, res_name, budget);
  read_widths(font, *d);
  return d;
}

// Fonts and form XObjects by resource name, with the fonts' decoders made.
struct Scope {
  std::map<std::string, std::shared_ptr<const FontDecoder>> fonts;
  std::map<std::string, QPDFObjectHandle> xobjects;
};

}  // namespace

struct TextCache {
  std::map<QPDFObjGen, std::shared_ptr<const FontDecoder>> decoders;
  TextBudget budget;
};

namespace {

// `fonts` in ascending order of name; the first failing font fails the page.
void make_decoders(const std::map<std::string, QPDFObjectHandle>& fonts, Scope& scope, TextCache& cache) {
  for (auto& [name, font] : fonts) {
    std::shared_ptr<const FontDecoder> d;
    if (font.isIndirect())
      if (auto it = cache.decoders.find(font.getObjGen()); it != cache.decoders.end()) d = it->second;
    if (!d) {
      d = decoder_for(font, name, cache.budget);
      if (font.isIndirect()) cache.decoders.emplace(font.getObjGen(), d);
    }
    scope.fonts.emplace(name, std::move(d));
  }
}

void collect(QPDFObjectHandle resources, std::map<std::string, QPDFObjectHandle>& fonts,
             std::map<std::string, QPDFObjectHandle>& xobjects) {
  if (!resources.isDictionary()) return;
  QPDFObjectHandle dict = resources.getKey("/Font");
  if (dict.isDictionary())
    for (auto& [key, value] : dict.getDictAsMap())
      if (value.isDictionary()) fonts.emplace(key.substr(1), value);
  dict = resources.getKey("/XObject");
  if (dict.isDictionary())
    for (auto& [key, value] : dict.getDictAsMap())
      if (value.isStream()) xobjects.emplace(key.substr(1), value);
}

// The resources of the page and then of each ancestor (resources are inherited); the first
// entry found under a name wins.
Scope page_scope(QPDFObjectHandle page, TextCache& cache) {
  std::map<std::string, QPDFObjectHandle> fonts;
  Scope scope;
  if (!page.isDictionary()) return scope;
  std::set<QPDFObjGen> seen;
  if (page.isIndirect()) seen.insert(page.getObjGen());
  QPDFObjectHandle node = page;
  while (true) {
    collect(node.getKey("/Resources"), fonts, scope.xobjects);
    // A reference to a missing object reads as null, like an absent key; only the reference tells them apart.
    QPDFObjectHandle parent = node.getKey("/Parent");
    if (parent.isIndirect() && parent.isNull()) throw Failure("page tree: missing object " + objgen_text(parent));
    if (parent.isNull()) break;
    if (!parent.isDictionary()) throw Failure("page tree: Parent is not a dictionary");
    if (parent.isIndirect() && !seen.insert(parent.getObjGen()).second)
      throw Failure("page tree: loop through object " + objgen_text(parent));
    node = parent;
  }
  make_decoders(fonts, scope, cache);
  return scope;
}

constexpr int kMaxFormDepth = 32;

// Six numbers; `m` is left as it is otherwise.
bool read_matrix(QPDFObjectHandle a, Matrix& m) {
  if (!a.isArray() || a.getArrayNItems() != 6) return false;
  double v[6];
  for (int k = 0; k < 6; ++k) {
    QPDFObjectHandle n = a.getArrayItem(k);
    if (!n.isNumber()) return false;
    v[k] = n.getNumericValue();
  }
  Matrix r{v[0], v[1], v[2], v[3], v[4], v[5]};
  if (!r.finite()) return false;
  m = r;
  return true;
}

// Four numbers [x0 y0 x1 y1].
bool read_box(QPDFObjectHandle a, double box[4]) {
  if (!a.isArray() || a.getArrayNItems() != 4) return false;
  for (int k = 0; k < 4; ++k) {
    QPDFObjectHandle n = a.getArrayItem(k);
    if (!n.isNumber() || !std::isfinite(box[k] = n.getNumericValue())) return false;
  }
  return true;
}

// An annotation's normal appearance when a viewer shows it: not Hidden (flag bit 2), not NoView
// (bit 6), no Popup; a dictionary of states gives the one /AS names.
QPDFObjectHandle shown_appearance(QPDFObjectHandle annot) {
  QPDFObjectHandle none = QPDFObjectHandle::newNull();
  if (!annot.isDictionary() || name_of(annot.getKey("/Subtype")) == "Popup") return none;
  QPDFObjectHandle flags = annot.getKey("/F");
  if (flags.isInteger() && (flags.getIntValue() & (2 | 32))) return none;
  QPDFObjectHandle ap = annot.getKey("/AP");
  if (!ap.isDictionary()) return none;
  QPDFObjectHandle n = ap.getKey("/N");
  if (n.isDictionary()) {
    QPDFObjectHandle state = annot.getKey("/AS");
    n = state.isName() ? n.getKey(state.getName()) : none;
  }
  return n.isStream() ? n : none;
}
constexpr size_t kMaxLinePieces = size_t{1} << 16;

std::string raw_bytes(QPDFObjectHandle s) {
  auto raw = s.getRawStreamData();
  return std::string(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize());
}

// A stream's bytes decoded, or raw when its filters cannot be undone; either way they count.
std::string stream_bytes(QPDFObjectHandle s, TextBudget& budget) {
  std::string data, err;
  if (decode_counted(s, data, err, kStreamCap, budget) == Decoded::Ok) return data;
  data = raw_bytes(s);
  budget.charge_content(data.size());
  return data;
}

std::string page_content(QPDFObjectHandle page, TextBudget& budget) {
  if (!page.isDictionary() || !page.hasKey("/Contents")) return {};
  QPDFObjectHandle c = page.getKey("/Contents");
  std::string out;
  if (c.isStream()) {
    out = stream_bytes(c, budget);
  } else if (c.isArray()) {
    // The streams of an array divide the content at token boundaries: "ET" closing one and "BT"
    // opening the next must not run together into one word.
    bool first = true;
    for (auto& e : c.getArrayAsVector()) {
      if (!(e.isIndirect() && e.isStream())) continue;
      if (!first) out += '\n';
      out += stream_bytes(e, budget);
      first = false;
    }
  }
  return out;
}

// One operand of a content-stream operation, as far as the text reader uses it.
struct Operand {
  // A run of numbers inside an array is kept as one: its total move and how many spaces it makes.
  enum Kind : uint8_t { Number, String, Name, Array, NumberRun, Other } kind = Other;
  long long spaces = 0;  // of a run
  double num = 0;
  std::string text;            // a string's bytes, or a name with its slash
  std::vector<Operand> items;  // an array's elements

  bool isNumber() const { return kind == Number; }
  bool isString() const { return kind == String; }
  bool isName() const { return kind == Name; }
  bool isArray() const { return kind == Array; }
  double getNumericValue() const { return num; }
  const std::string& getStringValue() const { return text; }
  const std::string& getName() const { return text; }
  const std::vector<Operand>& getArrayAsVector() const { return items; }
};

// Reads a content stream operation by operation, keeping operands small: numbers are not objects
// of their own, and arrays and dictionaries are bounded. The syntax is the PDF standard's.
class ContentReader {
 public:
  explicit ContentReader(std::string_view content) : s_(content) {}

  enum Read { Value, Operator, Stop, ArrayEnd, DictEnd };

  // The next object into `out`; `Operator` leaves the operator's name in out.text.
  Read next(Operand& out) { return object(out, 0); }

  // Passes over an inline image's data after its "ID": one white-space byte, then everything up
  // to an "EI" that stands as a word of its own; false when there is none.
  bool skip_inline_image() {
    if (i_ < s_.size() && white(s_[i_])) ++i_;
    for (size_t at = s_.find("EI", i_); at != std::string_view::npos; at = s_.find("EI", at + 1)) {
      bool before = at == i_ || white(s_[at - 1]);
      bool after = at + 2 == s_.size() || white(s_[at + 2]) || delimiter(s_[at + 2]);
      if (before && after) {
        i_ = at + 2;
        return true;
      }
    }
    i_ = s_.size();
    return false;
  }

  // Elements kept for the operands of one operation; more are read and dropped.
  void reset_budget() { budget_ = kMaxElements; }

 private:
  static constexpr int kMaxDepth = 64;
  static constexpr size_t kMaxElements = size_t{1} << 20;

  enum Token { Integer, Real, String, Name, Word, ArrayOpen, ArrayClose, DictOpen, DictClose, Bad, End };

  // Each byte's class, looked up once per byte: 0 regular, 1 white space, 2 delimiter.
  static constexpr std::array<uint8_t, 256> kClass = [] {
    std::array<uint8_t, 256> t{};
    for (unsigned char c : std::string_view(" \n\r\t\f\0", 6)) t[c] = 1;
    for (unsigned char c : std::string_view("()<>[]{}/%")) t[c] = 2;
    return t;
  }();
  static bool white(char c) { return kClass[static_cast<unsigned char>(c)] == 1; }
  static bool delimiter(char c) { return kClass[static_cast<unsigned char>(c)] == 2; }
  static bool regular(char c) { return kClass[static_cast<unsigned char>(c)] == 0; }

  // The next token; its bytes (a string's value, a name with its slash, a word) into `text`.
  Token token(std::string& text) {
    while (i_ < s_.size()) {
      if (white(s_[i_])) {
        ++i_;
      } else if (s_[i_] == '%') {
        while (i_ < s_.size() && s_[i_] != '\n' && s_[i_] != '\r') ++i_;
      } else {
        break;
      }
    }
    if (i_ >= s_.size()) return End;
    char c = s_[i_++];
    switch (c) {
      case '[': return ArrayOpen;
      case ']': return ArrayClose;
      case '(': return literal(text);
      case '<':
        if (i_ < s_.size() && s_[i_] == '<') {
          ++i_;
          return DictOpen;
        }
        return hex_string(text);
      case '>':
        if (i_ < s_.size() && s_[i_] == '>') {
          ++i_;
          return DictClose;
        }
        return Bad;
      case ')': case '{': case '}': return Bad;
      case '/': {
        text.assign(1, '/');
        while (i_ < s_.size() && regular(s_[i_])) {
          int b;
          if (s_[i_] == '#' && (b = hex::byte_at(s_, i_ + 1)) >= 0) {
            text += static_cast<char>(b);
            i_ += 3;
          } else {
            text += s_[i_++];
          }
        }
        return Name;
      }
      default: break;
    }
    size_t start = i_ - 1;
    while (i_ < s_.size() && regular(s_[i_])) ++i_;
    std::string_view w = s_.substr(start, i_ - start);
    text.assign(w);
    // A number: an optional sign, digits with at most one period, at least one digit.
    size_t k = w[0] == '+' || w[0] == '-' ? 1 : 0, digits = 0, points = 0;
    for (; k < w.size(); ++k) {
      if (w[k] >= '0' && w[k] <= '9') ++digits;
      else if (w[k] == '.' && points == 0) ++points;
      else break;
    }
    if (k == w.size() && digits > 0) return points ? Real : Integer;
    return Word;
  }

  Token literal(std::string& out) {
    out.clear();
    return read_literal_string(s_, i_, out) ? String : Bad;  // Bad: the string does not end
  }

  Token hex_string(std::string& out) {
    out.clear();
    int high = -1;
    while (i_ < s_.size()) {
      char c = s_[i_++];
      if (c == '>') {
        if (high >= 0) out += static_cast<char>(high << 4);
        return String;
      }
      if (white(c)) continue;
      int v = hex::digit(c);
      if (v < 0) return Bad;
      if (high < 0) {
        high = v;
      } else {
        out += static_cast<char>((high << 4) | v);
        high = -1;
      }
    }
    return Bad;
  }

  static double number(const std::string& v) {
    const char* b = v.data();
    if (*b == '+') ++b;
    double d = 0;
    std::from_chars(b, v.data() + v.size(), d);
    return d;
  }

  Read object(Operand& out, int depth) {
    Token t = token(out.text);
    switch (t) {
      case Integer:
      case Real:
        out.kind = Operand::Number;
        out.num = number(out.text);
        return Value;
      case String:
        out.kind = Operand::String;
        return Value;
      case Name:
        out.kind = Operand::Name;
        return Value;
      case Word:
        if (out.text == "true" || out.text == "false" || out.text == "null") {
          out.text.clear();
          return Value;
        }
        return Operator;
      case ArrayClose:
        return ArrayEnd;
      case DictClose:
        return DictEnd;
      case ArrayOpen:
      case DictOpen: {
        if (depth >= kMaxDepth) return Stop;
        bool array = t == ArrayOpen;
        if (array) out.kind = Operand::Array;
        out.text.clear();
        while (true) {
          Operand e;
          Read r = object(e, depth + 1);
          if (r == Stop) return Stop;
          if (r == (array ? ArrayEnd : DictEnd)) return Value;
          // Inside, operators and stray closers are elements that show nothing.
          if (r != Value) e = Operand{};
          if (array && e.kind == Operand::Number) {
            if (out.items.empty() || out.items.back().kind != Operand::NumberRun) {
              if (budget_ == 0) continue;
              --budget_;
              out.items.emplace_back().kind = Operand::NumberRun;
            }
            Operand& run = out.items.back();
            run.num += e.num;
            // A word space, however the producer writes the number.
            if (e.num < -100) ++run.spaces;
            continue;
          }
          if (array && budget_ > 0) {
            --budget_;
            out.items.push_back(std::move(e));
          }
        }
      }
      default:  // a bad token, braces, the end
        return Stop;
    }
  }

  std::string_view s_;
  size_t i_ = 0;
  size_t budget_ = kMaxElements;
};

// The last operands before an operator, oldest first: a long run of them keeps only the newest,
// without moving the others along.
class Operands {
 public:
  static constexpr size_t kMax = 8;  // text operators take at most six
  void push(Operand&& o) {
    if (n_ < kMax) {
      slots_[(head_ + n_++) % kMax] = std::move(o);
    } else {
      slots_[head_] = std::move(o);
      head_ = (head_ + 1) % kMax;
    }
  }
  size_t size() const { return n_; }
  bool empty() const { return n_ == 0; }
  const Operand& operator[](size_t k) const { return slots_[(head_ + k) % kMax]; }
  const Operand& back() const { return (*this)[n_ - 1]; }
  void clear() {
    for (size_t k = 0; k < n_; ++k) slots_[(head_ + k) % kMax] = Operand{};
    n_ = head_ = 0;
  }

 private:
  std::array<Operand, kMax> slots_;
  size_t head_ = 0, n_ = 0;
};

class TextCollector {
 public:
  explicit TextCollector(TextCache& cache) : cache_(cache), budget_(cache.budget) {}

  // Reads one content stream with the resources of `scope`, up to the first point where no
  // further operation can be read.
  void run(const std::string& content, const Scope& scope) {
    if (content.empty()) return;
    const Scope* outer = scope_;
    scope_ = &scope;
    Operands outer_operands;
    std::swap(outer_operands, operands_);
    size_t outer_floor = save_floor_;
    save_floor_ = saved_.size();
    ContentReader reader(content);
    while (true) {
      Operand o;
      ContentReader::Read r = reader.next(o);
      if (r == ContentReader::Value) {
        operands_.push(std::move(o));
      } else if (r == ContentReader::Operator) {
        operate(o.text);
        reader.reset_budget();
        if (o.text == "ID" && !reader.skip_inline_image()) break;
      } else {
        break;
      }
    }
    saved_.resize(save_floor_);
    save_floor_ = outer_floor;
    std::swap(operands_, outer_operands);
    scope_ = outer;
  }

  // After the page's content: the appearance of each annotation shown, drawn as a form fitted
  // onto the annotation's rectangle.
  void annotations(QPDFObjectHandle page, const Scope& page_scope) {
    QPDFObjectHandle annots = page.isDictionary() ? page.getKey("/Annots") : QPDFObjectHandle::newNull();
    if (!annots.isArray()) return;
    int n = annots.getArrayNItems();
    for (int k = 0; k < n; ++k) {
      QPDFObjectHandle annot = annots.getArrayItem(k);
      QPDFObjectHandle form = shown_appearance(annot);
      double rect[4], bbox[4];
      if (!form.isStream() || !read_box(annot.getKey("/Rect"), rect) || !read_box(form.getDict().getKey("/BBox"), bbox))
        continue;
      Matrix m;
      read_matrix(form.getDict().getKey("/Matrix"), m);
      if (!line_.empty() || soft_space_) flush_line(true);
      scope_ = &page_scope;
      draw_form(form, appearance_matrix(bbox, m, rect));
      scope_ = nullptr;
    }
  }

  std::string take() {
    if (!line_.empty() || soft_space_) flush_line(false);
    return std::move(text_);
  }

 private:
  void operate(const std::string& op) {
    if (op == "Tf") {
      if (operands_.empty() || !operands_[0].isName()) throw Failure("Tf operator: the font operand is not a name");
      auto it = scope_->fonts.find(operands_[0].getName().substr(1));
      current_ = it == scope_->fonts.end() ? nullptr : it->second.get();
      if (operands_.size() >= 2 && operands_[1].isNumber()) font_size_ = std::fabs(operands_[1].getNumericValue());
    } else if (op == "Tj" || op == "TJ") {
      fresh_ = true;
      if (current_)
        for (size_t k = 0; k < operands_.size(); ++k) show(operands_[k]);
    } else if (op == "'" || op == "\"") {
      if (op == "\"" && operands_.size() >= 3 && operands_[operands_.size() - 3].isNumber() &&
          operands_[operands_.size() - 2].isNumber()) {
        word_spacing_ = operands_[operands_.size() - 3].getNumericValue();
        char_spacing_ = operands_[operands_.size() - 2].getNumericValue();
      }
      next_line();
      fresh_ = true;
      if (current_ && !operands_.empty()) show(operands_.back());
    } else if (op == "Td" || op == "TD") {
      double tx, ty;
      if (numbers(2, tx, ty)) {
        move(tx, ty);
        if (op == "TD") leading_ = -ty;
      }
    } else if (op == "T*") {
      next_line();
    } else if (op == "Tc" || op == "Tw" || op == "Tz" || op == "Ts") {
      if (!operands_.empty() && operands_.back().isNumber()) {
        double v = operands_.back().getNumericValue();
        (op == "Tc" ? char_spacing_ : op == "Tw" ? word_spacing_ : op == "Ts" ? rise_ : hscale_) = op == "Tz" ? v / 100 : v;
      }
    } else if (op == "TL") {
      if (!operands_.empty() && operands_.back().isNumber()) leading_ = operands_.back().getNumericValue();
    } else if (op == "Tm") {
      set_matrix();
    } else if (op == "BT") {
      tlm_ = Matrix{};
      pen_ = 0;
    } else if (op == "ET") {
      if (!line_.empty() || soft_space_) flush_line(true);
      else if (text_.empty()) text_ += '\n';
    } else if (op == "Do") {
      if (!operands_.empty() && operands_.back().isName()) draw(operands_.back().getName().substr(1));
    } else if (op == "cm") {
      Matrix m;
      if (six_numbers(m)) ctm_ = m.times(ctm_);
    } else if (op == "q") {
      // Saves past any real nesting are counted, not kept.
      if (saved_.size() < kMaxSaves && lost_saves_ == 0) saved_.push_back(ctm_);
      else ++lost_saves_;
    } else if (op == "Q") {
      if (lost_saves_ > 0) {
        --lost_saves_;
      } else if (saved_.size() > save_floor_) {
        ctm_ = saved_.back();
        saved_.pop_back();
      }
    }
    operands_.clear();
  }

  bool numbers(size_t n, double& x, double& y) {
    if (operands_.size() < n) return false;
    auto& a = operands_[operands_.size() - 2];
    auto& b = operands_[operands_.size() - 1];
    if (!a.isNumber() || !b.isNumber()) return false;
    x = a.getNumericValue();
    y = b.getNumericValue();
    return true;
  }

  void move(double tx, double ty) {
    tlm_.e += tx * tlm_.a + ty * tlm_.c;
    tlm_.f += tx * tlm_.b + ty * tlm_.d;
    pen_ = 0;
  }

  void next_line() {
    break_pending_ = true;
    tlm_.e += -leading_ * tlm_.c;
    tlm_.f += -leading_ * tlm_.d;
    pen_ = 0;
  }

  bool six_numbers(Matrix& m) {
    if (operands_.size() < 6) return false;
    double v[6];
    for (size_t k = 0; k < 6; ++k) {
      auto& o = operands_[operands_.size() - 6 + k];
      if (!o.isNumber()) return false;
      v[k] = o.getNumericValue();
    }
    m = Matrix{v[0], v[1], v[2], v[3], v[4], v[5]};
    return true;
  }

  void set_matrix() {
    Matrix m;
    if (!six_numbers(m)) return;
    tlm_ = m;
    pen_ = 0;
  }

  // Text space (the pen's offset from the line matrix, the rise) to page space.
  Matrix text_to_page() const { return tlm_.times(ctm_); }

  // Where a string shown now starts, which way it runs and how large its font is, on the page.
  TextFrame frame() const {
    Matrix m = text_to_page();
    bool vertical = current_ && current_->vertical;
    TextFrame f;
    f.origin = m.apply(pen_, rise_);
    Point along = vertical ? m.vector(0, -1) : m.vector(1, 0);
    Point across = vertical ? m.vector(1, 0) : m.vector(0, 1);
    double len = std::hypot(along.x, along.y);
    if (len > 0 && std::isfinite(len)) f.along = {along.x / len, along.y / len};
    else if (geo_.known) f.along = geo_.along;
    f.size = font_size_ * std::hypot(across.x, across.y);
    if (!std::isfinite(f.size)) f.size = 0;
    return f;
  }

  // Where the pen is along the line, in page space.
  double position() const {
    Matrix m = text_to_page();
    return geo_.position(m.apply(pen_, rise_));
  }

  bool ends_with_space() const { return !line_.empty() && !line_.back().text.empty() && line_.back().text.back() == ' '; }

  // A string shown by one operation starts its line, or follows the last on it: a word space
  // when it starts well past where the last glyph ended (the space after a TJ array stays only
  // then, or at the end of a line).
  void place(const TextFrame& f) {
    if (!line_.empty() || soft_space_) {
      if (break_pending_ || geo_.leaves(f)) {
        flush_line(true);
      } else if (fresh_) {
        bool vertical = current_->vertical;
        if ((vertical ? soft_space_ : geo_.word_gap(f)) && !ends_with_space()) {
          double from = geo_.position(geo_.end), to = geo_.position(f.origin);
          add(DrawnPiece{" ", (from + to) / 2});
        }
        soft_space_ = false;
      }
    }
    if (line_.empty() && !soft_space_) geo_.along = f.along;
    geo_.origin = f.origin;
    if (!geo_.known || fresh_) geo_.end = f.origin;
    geo_.known = true;
    break_pending_ = false;
    fresh_ = false;
  }

  void show(const Operand& o) {
    if (o.isString()) {
      TextFrame f = frame();
      place(f);
      Matrix m = text_to_page();
      decode_string(*current_, o.getStringValue(), [&](Glyph&& g) {
        // A glyph counts by its middle: spaces and letters drawn apart may start at nearly one place.
        double start = geo_.position(m.apply(pen_, rise_));
        if (!current_->vertical) pen_ += g.advance * font_size_ * hscale_;
        double end = geo_.position(m.apply(pen_, rise_));
        if (!g.text.empty()) add(DrawnPiece{std::move(g.text), (start + end) / 2, std::fabs(end - start)});
        if (!current_->vertical) pen_ += (char_spacing_ + (g.space ? word_spacing_ : 0)) * hscale_;
        geo_.end = m.apply(pen_, rise_);
      });
    } else if (o.isArray()) {
      for (auto& e : o.getArrayAsVector()) show(e);
      soft_space_ = true;
      soft_x_ = position();
    } else if (o.isNumber() || o.kind == Operand::NumberRun) {
      if (!current_->vertical) pen_ -= o.getNumericValue() / 1000 * font_size_ * hscale_;
      // The space belongs where the next glyph starts: a wide move may pass over other glyphs.
      long long spaces = o.kind == Operand::NumberRun ? o.spaces : o.getNumericValue() < -100;
      if (spaces > 0) soft_space_ = false;
      // A run of moves is one gap: a few spaces at most.
      for (long long k = 0; k < std::min(spaces, 16LL); ++k) add(DrawnPiece{" ", position()});
    }
  }

  void add(DrawnPiece&& p) {
    line_bytes_ += p.text.size();
    budget_.check_text(text_.size() + line_bytes_);
    line_.push_back(std::move(p));
    // No real line holds this many glyphs; a hostile one is written out in parts.
    if (line_.size() >= kMaxLinePieces) flush_line(false);
  }

  void flush_line(bool feed) {
    if (soft_space_) line_.push_back(DrawnPiece{" ", soft_x_});
    soft_space_ = false;
    geo_.known = false;
    join_accents(line_);
    to_logical_order(line_);
    for (auto& p : line_) text_ += p.text;
    if (feed) text_ += '\n';
    line_.clear();
    line_bytes_ = 0;
    budget_.check_text(text_.size());
  }

  const std::string& form_content(QPDFObjectHandle form) {
    auto key = form.getObjGen();
    auto it = forms_.find(key);
    if (it == forms_.end()) {
      std::string data, err;
      switch (decode_counted(form, data, err, kStreamCap, budget_)) {
        case Decoded::Ok: break;
        case Decoded::TooLarge: throw Failure("form XObject " + objgen_text(form) + ": " + err);
        case Decoded::Failed:
          data = raw_bytes(form);
          budget_.charge_content(data.size());
          break;
      }
      it = forms_.emplace(key, std::move(data)).first;
    } else {
      // Every drawing counts: forms that draw each other many times must not add up unbounded.
      budget_.charge_content(it->second.size());
    }
    return it->second;
  }

  void draw(const std::string& name) {
    auto it = scope_->xobjects.find(name);
    if (it == scope_->xobjects.end()) return;
    QPDFObjectHandle form = it->second;
    if (name_of(form.getDict().getKey("/Subtype")) != "Form") return;
    Matrix m;
    read_matrix(form.getDict().getKey("/Matrix"), m);
    draw_form(form, m.times(ctm_));
  }

  // Runs a form's content with `ctm` as its current transformation matrix.
  void draw_form(QPDFObjectHandle form, const Matrix& ctm) {
    // A form that draws itself, directly or through others, is not entered again.
    if (depth_ >= kMaxFormDepth || !active_.insert(form.getObjGen()).second) return;
    budget_.charge_draw();
    const std::string& content = form_content(form);
    QPDFObjectHandle res = form.getDict().getKey("/Resources");
    const Scope* scope = scope_;
    if (res.isDictionary()) {
      auto s = scopes_.find(form.getObjGen());
      if (s == scopes_.end()) {
        Scope fresh;
        std::map<std::string, QPDFObjectHandle> fonts;
        collect(res, fonts, fresh.xobjects);
        make_decoders(fonts, fresh, cache_);
        s = scopes_.emplace(form.getObjGen(), std::move(fresh)).first;
      }
      scope = &s->second;
    }
    // The form runs in a saved graphics state.
    const FontDecoder* font = current_;
    double size = font_size_, leading = leading_, pen = pen_, tc = char_spacing_, tw = word_spacing_, th = hscale_;
    double rise = rise_;
    Matrix tlm = tlm_, outer_ctm = ctm_;
    ctm_ = ctm;
    ++depth_;
    run(content, *scope);
    --depth_;
    current_ = font;
    font_size_ = size;
    leading_ = leading;
    pen_ = pen;
    char_spacing_ = tc;
    word_spacing_ = tw;
    hscale_ = th;
    rise_ = rise;
    tlm_ = tlm;
    ctm_ = outer_ctm;
    active_.erase(form.getObjGen());
  }

  TextCache& cache_;
  TextBudget& budget_;
  const Scope* scope_ = nullptr;
  const FontDecoder* current_ = nullptr;
  double font_size_ = 0;
  double leading_ = 0;
  Matrix tlm_;
  bool break_pending_ = false;
  Operands operands_;
  double pen_ = 0;  // the text matrix's offset from the line matrix, along the line
  double char_spacing_ = 0, word_spacing_ = 0, hscale_ = 1, rise_ = 0;
  Matrix ctm_;
  // The CTMs that q saved; a form's content restores only what it saved itself.
  std::vector<Matrix> saved_;
  size_t save_floor_ = 0, lost_saves_ = 0;
  static constexpr size_t kMaxSaves = 1024;
  LineGeometry geo_;
  bool fresh_ = false;       // the next string is the first of a showing operation
  bool soft_space_ = false;  // the space after a TJ array, kept at a line's end or before a gap
  double soft_x_ = 0;
  std::vector<DrawnPiece> line_;  // the current line's pieces, as drawn
  size_t line_bytes_ = 0;
  std::string text_;
  int depth_ = 0;
  std::set<QPDFObjGen> active_;
  std::map<QPDFObjGen, std::string> forms_;
  std::map<QPDFObjGen, Scope> scopes_;
};

}  // namespace

bool decoded_stream(QPDFObjectHandle stream, std::string& out, std::string& error, size_t cap) {
  return decode_capped(stream, out, error, cap) == Decoded::Ok;
}

std::expected<std::string, std::string> page_text(QPDF& doc, QPDFObjectHandle page, TextCache* cache) {
  TextCache local;
  if (!cache) cache = &local;
  if (!cache->budget.spent.empty()) return std::unexpected(cache->budget.spent);
  try {
    Scope scope = page_scope(page, *cache);
    std::string content = page_content(page, cache->budget);
    TextCollector collector(*cache);
    collector.run(content, scope);
    collector.annotations(page, scope);
    std::string text = collector.take();
    cache->budget.check_text(text.size());
    cache->budget.text -= text.size();
    return text;
  } catch (const std::exception& e) {
    return std::unexpected(describe(e));
  }
}

std::expected<std::string, std::string> pdf_to_text(const std::string& input, const std::string& output) {
  PageReader reader(input);
  auto next = reader.next();  // the document opens before the output is made
  if (!next) return std::unexpected("Lỗi mở PDF: " + next.error());
  reader.restarted();
  // Pages go to the file as they are read; the file appears at its path only when whole.
  platform::create_parent_dirs_quietly(output);
  auto file = platform::AtomicFile::create(output);
  if (!file) return std::unexpected("Lỗi lưu file TXT: " + file.error());
  std::string chunk;
  auto flush = [&]() -> std::expected<void, std::string> {
    auto w = file->write(chunk);
    chunk.clear();
    return w;
  };
  TextCache cache;
  for (size_t n = 0;; next = reader.next()) {
    if (!next) return std::unexpected("Lỗi mở PDF: " + next.error());
    if (reader.restarted()) {
      // The tree needed mending after all: its pages are read again from the mended document.
      file->discard();
      file = platform::AtomicFile::create(output);
      if (!file) return std::unexpected("Lỗi lưu file TXT: " + file.error());
      chunk.clear();
      cache = TextCache();
      n = 0;
    }
    if (!*next) break;
    chunk += "--- Trang " + std::to_string(++n) + " ---\n";
    auto t = page_text(*(*next)->doc, (*next)->page, &cache);
    if (t) {
      chunk += *t;
      chunk += "\n\n";
    } else {
      chunk += "[Không thể trích xuất văn bản từ trang này: " + t.error() + "]\n\n";
    }
    if (chunk.size() >= kMiB)
      if (auto w = flush(); !w) return std::unexpected("Lỗi lưu file TXT: " + w.error());
  }
  if (auto w = flush(); !w) return std::unexpected("Lỗi lưu file TXT: " + w.error());
  reader.close();
  auto c = file->commit();
  if (!c) return std::unexpected("Lỗi lưu file TXT: " + c.error());
  return output;
}

}  // namespace pelvaro::pdf
