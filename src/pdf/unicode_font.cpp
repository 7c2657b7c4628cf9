/*
 * Subsets the font built into the program to the code points gathered by add_text and writes it
 * into a PDF as a Type0 font with Identity-H encoding. build maps each code point to a glyph of
 * the full font, records its width in thousandths of an em, lets HarfBuzz renumber the kept
 * glyphs, then emits the compressed font stream, the descriptor, the CIDFont with its W array and
 * a ToUnicode CMap keyed by subset glyph. hex_string and advance read only the maps build fills,
 * so add_text must come first and build before them.
 */
#include "pdf/unicode_font.h"

#include <cstdio>
#include <memory>

#include <hb-subset.h>
#include <hb.h>
#include <qpdf/Pl_String.hh>
#include <qpdf/Pl_Flate.hh>

#include "common/utf16.h"
#include "pdf/text_string.h"

extern const unsigned char pelvaro_unicode_font[];
extern const std::size_t pelvaro_unicode_font_size;

namespace pelvaro::pdf {

std::string_view unicode_font_file() {
  return {reinterpret_cast<const char*>(pelvaro_unicode_font), pelvaro_unicode_font_size};
}

namespace {

// One overload per HarfBuzz type, so a single deleter serves every Hb<T> unique_ptr.
struct HbDeleter {
  void operator()(hb_blob_t* p) const { hb_blob_destroy(p); }
  void operator()(hb_face_t* p) const { hb_face_destroy(p); }
  void operator()(hb_font_t* p) const { hb_font_destroy(p); }
  void operator()(hb_subset_input_t* p) const { hb_subset_input_destroy(p); }
  void operator()(hb_subset_plan_t* p) const { hb_subset_plan_destroy(p); }
};
template <typename T>
using Hb = std::unique_ptr<T, HbDeleter>;

// The blob is read-only over the embedded bytes, not copied; the face takes its own reference to
// it, so dropping the blob here leaves the face usable.
Hb<hb_face_t> full_face() {
  auto sv = unicode_font_file();
  Hb<hb_blob_t> blob(hb_blob_create(sv.data(), static_cast<unsigned>(sv.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr));
  return Hb<hb_face_t>(hb_face_create(blob.get(), 0));
}

// A big-endian signed 16-bit value, the form of the head table's bounding-box fields.
int16_t be16(const char* p) {
  return static_cast<int16_t>((static_cast<unsigned char>(p[0]) << 8) | static_cast<unsigned char>(p[1]));
}

// Masks to 16 bits, so the output is always four hex digits and fits the buffer.
std::string hex4(unsigned v) {
  char b[8];
  std::snprintf(b, sizeof b, "%04X", v & 0xFFFF);
  return b;
}

// A code point above U+FFFF becomes a surrogate pair and therefore eight hex digits, e.g. U+1F600
// gives D83DDE00.
std::string utf16_hex(uint32_t cp) {
  std::u16string units;
  utf16::append(units, cp);
  std::string out;
  for (char16_t u : units) out += hex4(u);
  return out;
}

// finish flushes the compressor into the sink; without it the output would be cut short.
std::string deflate(const std::string& data) {
  std::string out;
  Pl_String sink("font", nullptr, out);
  Pl_Flate flate("font", &sink, Pl_Flate::a_deflate);
  flate.writeString(data);
  flate.finish();
  return out;
}

}  // namespace

void UnicodeFontSubset::add_text(const std::string& utf8) {
  for (char32_t c : utf8_to_codepoints(utf8)) codepoints_.insert(c);
}

std::expected<QPDFObjectHandle, std::string> UnicodeFontSubset::build(QPDF& doc) {
  auto face = full_face();
  Hb<hb_font_t> font(hb_font_create(face.get()));
  unsigned upem = hb_face_get_upem(face.get());
  // Scale equals units per em, so advances come back in font units before the 1000/upem
  // conversion.
  hb_font_set_scale(font.get(), static_cast<int>(upem), static_cast<int>(upem));

  Hb<hb_subset_input_t> input(hb_subset_input_create_or_fail());
  if (!input) return std::unexpected("font subset: out of memory");
  hb_set_t* unicodes = hb_subset_input_unicode_set(input.get());
  hb_set_t* glyphs = hb_subset_input_glyph_set(input.get());
  for (uint32_t cp : codepoints_) {
    hb_codepoint_t g = 0;
    // A code point the font lacks keeps glyph 0 and is left out of the unicode set, but glyph 0 is
    // still kept and measured, so such text draws and measures as that glyph.
    if (hb_font_get_nominal_glyph(font.get(), cp, &g)) hb_set_add(unicodes, cp);
    old_gid_[cp] = g;
    hb_set_add(glyphs, g);
    width_[g] = hb_font_get_glyph_h_advance(font.get(), g) * 1000.0 / upem;
  }
  hb_subset_input_set_flags(input.get(), HB_SUBSET_FLAGS_NO_HINTING);
  Hb<hb_subset_plan_t> plan(hb_subset_plan_create_or_fail(face.get(), input.get()));
  if (!plan) return std::unexpected("font subset: cannot plan");
  const hb_map_t* mapping = hb_subset_plan_old_to_new_glyph_mapping(plan.get());
  for (auto& [g, w] : width_) {
    hb_codepoint_t n = hb_map_get(mapping, g);
    // A glyph the plan drops becomes 0 in the subset.
    new_gid_[g] = n == HB_MAP_VALUE_INVALID ? 0 : n;
  }
  Hb<hb_face_t> sub(hb_subset_plan_execute_or_fail(plan.get()));
  if (!sub) return std::unexpected("font subset: cannot build");
  Hb<hb_blob_t> blob(hb_face_reference_blob(sub.get()));
  unsigned len = 0;
  const char* data = hb_blob_get_data(blob.get(), &len);
  std::string file(data, len);

  // Metrics in thousandths of an em.
  Hb<hb_blob_t> head(hb_face_reference_table(face.get(), HB_TAG('h', 'e', 'a', 'd')));
  unsigned head_len = 0;
  const char* h = hb_blob_get_data(head.get(), &head_len);
  // Rounds half away from zero: with upem 2048, -483 gives -235.8 and so -236.
  auto em = [&](double v) { return static_cast<long long>(v * 1000.0 / upem + (v < 0 ? -0.5 : 0.5)); };
  long long bbox[4] = {0, 0, 1000, 1000};
  // xMin, yMin, xMax and yMax lie at offsets 36 to 43 of head; a shorter table keeps the 0 0 1000
  // 1000 default.
  if (head_len >= 44)
    for (int i = 0; i < 4; ++i) bbox[i] = em(be16(h + 36 + 2 * i));
  hb_font_extents_t ext{};
  hb_font_get_h_extents(font.get(), &ext);

  // A subset tag from the glyph set, so different subsets get different names.
  uint32_t hash = 2166136261u;
  // A hash of the kept full-font glyph ids, read as six base-26 letters for the subset tag.
  for (auto& [g, n] : new_gid_) hash = (hash ^ g) * 16777619u;
  std::string name = "/";
  for (int i = 0; i < 6; ++i, hash /= 26) name += static_cast<char>('A' + hash % 26);
  name += "+DejaVuSans";

  QPDFObjectHandle font_file = QPDFObjectHandle::newStream(&doc);
  font_file.replaceStreamData(deflate(file), QPDFObjectHandle::newName("/FlateDecode"), QPDFObjectHandle::newNull());
  // Length1 is the uncompressed size of the font program, while the stream itself is deflated.
  font_file.getDict().replaceKey("/Length1", QPDFObjectHandle::newInteger(static_cast<long long>(file.size())));

  char desc[512];
  std::snprintf(desc, sizeof desc,
                "<< /Type /FontDescriptor /FontName %s /Flags 32 /FontBBox [%lld %lld %lld %lld] /ItalicAngle 0 "
                "/Ascent %lld /Descent %lld /CapHeight %lld /StemV 80 >>",
                name.c_str(), bbox[0], bbox[1], bbox[2], bbox[3], em(ext.ascender), em(ext.descender),
                em(ext.ascender));
  QPDFObjectHandle descriptor = QPDFObjectHandle::parse(desc);
  descriptor.replaceKey("/FontFile2", font_file);
  descriptor = doc.makeIndirectObject(descriptor);

  std::map<unsigned, double> widths;  // subset glyph -> width
  for (auto& [g, w] : width_) widths[new_gid_[g]] = w;
  std::string w_array = "[";
  // One entry per glyph in ascending order, e.g. glyph 3 of width 600.4 becomes " 3 [600]".
  for (auto& [g, w] : widths) w_array += " " + std::to_string(g) + " [" + std::to_string(static_cast<long long>(w + 0.5)) + "]";
  w_array += " ]";

  QPDFObjectHandle cid = QPDFObjectHandle::parse(
      "<< /Type /Font /Subtype /CIDFontType2 /BaseFont " + name +
      " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /DW 1000 /W " + w_array +
      " /CIDToGIDMap /Identity >>");
  cid.replaceKey("/FontDescriptor", descriptor);
  cid = doc.makeIndirectObject(cid);

  std::map<unsigned, uint32_t> to_unicode;  // subset glyph -> code point (first one wins)
  for (auto& [cp, g] : old_gid_)
    if (g != 0) to_unicode.emplace(new_gid_[g], cp);
  std::string cmap =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
  auto it = to_unicode.begin();
  while (it != to_unicode.end()) {
    size_t n = 0;
    std::string block;
    // At most 100 entries per bfchar block, so 250 glyphs give blocks of 100, 100 and 50.
    for (; it != to_unicode.end() && n < 100; ++it, ++n) block += "<" + hex4(it->first) + "> <" + utf16_hex(it->second) + ">\n";
    cmap += std::to_string(n) + " beginbfchar\n" + block + "endbfchar\n";
  }
  cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  QPDFObjectHandle tounicode = QPDFObjectHandle::newStream(&doc, cmap);

  QPDFObjectHandle type0 = QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type0 /BaseFont " + name +
                                                   " /Encoding /Identity-H >>");
  type0.replaceKey("/DescendantFonts", QPDFObjectHandle::newArray({cid}));
  type0.replaceKey("/ToUnicode", tounicode);
  return doc.makeIndirectObject(type0);
}

std::string UnicodeFontSubset::hex_string(const std::string& utf8) const {
  std::string out = "<";
  for (char32_t c : utf8_to_codepoints(utf8)) {
    auto o = old_gid_.find(c);
    unsigned g = 0;
    if (o != old_gid_.end()) {
      auto n = new_gid_.find(o->second);
      if (n != new_gid_.end()) g = n->second;
    }
    // Each character is one two-byte Identity-H code; an unknown code point or dropped glyph
    // writes 0000.
    out += hex4(g);
  }
  return out + ">";
}

double UnicodeFontSubset::advance(const std::string& utf8) const {
  double total = 0;
  for (char32_t c : utf8_to_codepoints(utf8)) {
    auto o = old_gid_.find(c);
    if (o == old_gid_.end()) continue;
    auto w = width_.find(o->second);
    // A code point never added contributes nothing; one added but missing from the font adds glyph
    // 0's width.
    if (w != width_.end()) total += w->second;
  }
  return total;
}

}  // namespace pelvaro::pdf
