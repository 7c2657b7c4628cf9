/*
 * Turns an embedded font program into a table of UTF-8 text by CID. FreeType opens the bytes in
 * memory, and glyph_texts gives each glyph index a text from three sources in falling priority,
 * each filling only glyphs still empty: Unicode cmaps, then glyph names, then symbol or Apple
 * Roman cmaps read through a one-byte table. program_texts then pairs CIDs with glyph indexes and
 * packs the texts into a ProgramTexts. That table holds ascending CIDs, the end offset of each
 * CID's text, and one string of all texts, and text() looks a CID up by binary search.
 */
#include "pdf/font_program.h"

#include <algorithm>
#include <exception>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_CID_H

#include "common/utf8.h"
#include "pdf/encodings.h"
#include "pdf/glyph_list.h"

namespace pelvaro::pdf {

namespace {

// Every glyph index a CID font can reach.
constexpr FT_Long kMaxGlyphs = 65536;
// Character codes read from one cmap: more than Unicode holds is a hostile table.
constexpr size_t kMaxCodes = size_t{0x110000};

// Owns the FreeType library handle, so it is freed on every return and on an exception. It is
// declared before the Face in program_texts, so the face is freed first.
struct Library {
  FT_Library lib = nullptr;
  ~Library() {
    if (lib) FT_Done_FreeType(lib);
  }
};

// Owns one face opened on the library; it is freed before the library that made it.
struct Face {
  FT_Face face = nullptr;
  ~Face() {
    if (face) FT_Done_Face(face);
  }
};

// Private use is the BMP block U+E000–U+F8FF and everything from plane 15 up.
bool private_use(char32_t c) { return (c >= 0xE000 && c <= 0xF8FF) || c >= 0xF0000; }

// Walks one charmap: `take(code, glyph)` for each code it maps.
template <typename Take>
void each_code(FT_Face face, FT_CharMap map, Take take) {
  // A charmap FreeType refuses to select is skipped, so the walk never reads whichever charmap was
  // selected before.
  if (FT_Set_Charmap(face, map) != 0) return;
  FT_UInt gid = 0;
  size_t n = 0;
  // FreeType ends the walk by answering glyph 0. The count stops a table that would yield more
  // codes than Unicode holds.
  for (FT_ULong code = FT_Get_First_Char(face, &gid); gid != 0 && n < kMaxCodes; code = FT_Get_Next_Char(face, code, &gid), ++n)
    take(code, gid);
}

// The text of each glyph: the Unicode cmap first (the lowest code that is no private use), then
// glyph names, then a symbol or Mac cmap by its one-byte table.
std::vector<std::string> glyph_texts(FT_Face face) {
  size_t n = static_cast<size_t>(face->num_glyphs);
  std::vector<char32_t> best(n, 0);
  for (int k = 0; k < face->num_charmaps; ++k) {
    FT_CharMap map = face->charmaps[k];
    if (map->encoding != FT_ENCODING_UNICODE) continue;
    each_code(face, map, [&](FT_ULong code, FT_UInt gid) {
      // Code 0, values above U+10FFFF and surrogates are not characters, and glyph indexes past
      // num_glyphs would fall outside `best`.
      if (gid >= n || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return;
      char32_t c = static_cast<char32_t>(code), &have = best[gid];
      // A glyph keeps a non-private code over a private one, and otherwise the lower code. For
      // example, U+F041 then U+0041 gives 'A', and U+0061 then U+0041 also gives 'A'.
      if (!have || (private_use(have) && !private_use(c)) || (private_use(have) == private_use(c) && c < have)) have = c;
    });
  }
  std::vector<std::string> out(n);
  for (size_t g = 0; g < n; ++g)
    if (best[g]) utf8::append(out[g], best[g]);
  // Names are read only for glyphs the Unicode cmaps left empty; glyph 0 is skipped by starting at
  // 1.
  if (FT_HAS_GLYPH_NAMES(face)) {
    char name[128];
    for (size_t g = 1; g < n; ++g) {
      if (!out[g].empty()) continue;
      if (FT_Get_Glyph_Name(face, static_cast<FT_UInt>(g), name, sizeof name) != 0) continue;
      // Zeroing the last byte keeps the name ended within the buffer.
      name[sizeof name - 1] = 0;
      out[g] = glyph_name_to_utf8(name);
    }
  }
  for (int k = 0; k < face->num_charmaps; ++k) {
    FT_CharMap map = face->charmaps[k];
    // MS symbol cmaps are read as WinAnsi and Apple Roman cmaps as MacRoman; cmaps of any other
    // encoding add nothing here.
    const EncodingTable* table = map->encoding == FT_ENCODING_MS_SYMBOL    ? &encoding_table(OneByteEncoding::WinAnsi)
                                 : map->encoding == FT_ENCODING_APPLE_ROMAN ? &encoding_table(OneByteEncoding::MacRoman)
                                                                           : nullptr;
    if (!table) continue;
    each_code(face, map, [&](FT_ULong code, FT_UInt gid) {
      // Symbol cmaps put their one-byte codes at U+F0xx.
      if (gid >= n || !out[gid].empty() || (code > 0xFF && (code < 0xF000 || code > 0xF0FF))) return;
      // Only the low byte indexes the table, so U+F041 and 0x41 both read entry 0x41. Entries
      // below 0x20, which include 0 for "no character", give no text.
      if (uint16_t u = (*table)[code & 0xFF]; u >= 0x20) utf8::append(out[gid], u);
    });
  }
  return out;
}

}  // namespace

// The text runs from the previous entry's end (0 for the first entry) to this entry's end. For
// example, with cids_ {3, 7} and ends_ {1, 4}, CID 7 reads chars_[1, 4) and CID 5 reads nothing.
std::string_view ProgramTexts::text(uint32_t cid) const {
  auto it = std::lower_bound(cids_.begin(), cids_.end(), cid);
  if (it == cids_.end() || *it != cid) return {};
  size_t k = static_cast<size_t>(it - cids_.begin());
  size_t from = k == 0 ? 0 : ends_[k - 1];
  return std::string_view(chars_).substr(from, ends_[k] - from);
}

std::shared_ptr<const ProgramTexts> program_texts(std::string_view program, const std::vector<uint16_t>* cid_to_gid) {
  // No font format fits in fewer bytes than a header and one table entry.
  if (program.size() < 32 || program.size() > kMaxFontProgram) return nullptr;
  try {
    Library lib;
    if (FT_Init_FreeType(&lib.lib) != 0) return nullptr;
    Face f;
    if (FT_New_Memory_Face(lib.lib, reinterpret_cast<const FT_Byte*>(program.data()), static_cast<FT_Long>(program.size()), 0,
                           &f.face) != 0)
      return nullptr;
    // A face with no glyphs, or with more than a CID can reach, is refused before glyph_texts
    // sizes its vectors by num_glyphs.
    if (f.face->num_glyphs <= 0 || f.face->num_glyphs > kMaxGlyphs) return nullptr;
    std::vector<std::string> by_gid = glyph_texts(f.face);
    // (CID, glyph) pairs in CID order.
    std::vector<std::pair<uint32_t, uint32_t>> cids;
    FT_Bool cid_keyed = 0;
    if (cid_to_gid) {
      // With a given table, the CID is the index. A glyph value past the face's glyphs is dropped
      // when the pairs are packed.
      for (size_t cid = 0; cid < cid_to_gid->size(); ++cid) cids.emplace_back(static_cast<uint32_t>(cid), (*cid_to_gid)[cid]);
    } else if (FT_Get_CID_Is_Internally_CID_Keyed(f.face, &cid_keyed) == 0 && cid_keyed) {
      for (size_t g = 0; g < by_gid.size(); ++g) {
        FT_UInt cid = 0;
        // A glyph whose CID FreeType cannot give is left out.
        if (FT_Get_CID_From_Glyph_Index(f.face, static_cast<FT_UInt>(g), &cid) == 0) cids.emplace_back(cid, static_cast<uint32_t>(g));
      }
      // Sorting makes the CIDs ascend. When two glyphs share a CID, the lower glyph comes first;
      // it keeps the CID if it has text, and a later duplicate is skipped.
      std::sort(cids.begin(), cids.end());
    } else {
      // For a program that is neither given a table nor CID-keyed, the CID equals the glyph index.
      for (size_t g = 0; g < by_gid.size(); ++g) cids.emplace_back(static_cast<uint32_t>(g), static_cast<uint32_t>(g));
    }
    auto texts = std::make_shared<ProgramTexts>();
    for (auto [cid, gid] : cids) {
      // CIDs whose glyph has no text are never stored, so text() answers empty for them.
      if (gid >= by_gid.size() || by_gid[gid].empty()) continue;
      // Skipping a repeated CID keeps cids_ strictly ascending, which lower_bound in text() relies
      // on.
      if (!texts->cids_.empty() && texts->cids_.back() == cid) continue;
      texts->chars_ += by_gid[gid];
      texts->cids_.push_back(cid);
      texts->ends_.push_back(static_cast<uint32_t>(texts->chars_.size()));
    }
    // A program that gives no glyph any text yields null rather than an empty table.
    if (texts->empty()) return nullptr;
    texts->cids_.shrink_to_fit();
    texts->ends_.shrink_to_fit();
    texts->chars_.shrink_to_fit();
    return texts;
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace pelvaro::pdf
