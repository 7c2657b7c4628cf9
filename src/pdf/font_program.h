#pragma once
// The text of an embedded font program's glyphs, read from the program's own tables with
// FreeType: a TrueType or OpenType cmap, CFF glyph names, a CID-keyed CFF's charset. Serves CID
// fonts that the file gives no ToUnicode map for.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pelvaro::pdf {

// UTF-8 text by CID, for the CIDs the program maps; compact (a few bytes per glyph).
class ProgramTexts {
 public:
  // Empty when the program gives the CID no text.
  std::string_view text(uint32_t cid) const;
  bool empty() const { return cids_.empty(); }
  size_t bytes() const { return cids_.size() * 8 + chars_.size(); }

 private:
  friend std::shared_ptr<const ProgramTexts> program_texts(std::string_view, const std::vector<uint16_t>*);
  std::vector<uint32_t> cids_;  // ascending
  std::vector<uint32_t> ends_;  // where each CID's text ends in chars_
  std::string chars_;
};

// Programs larger than this are no font.
constexpr size_t kMaxFontProgram = size_t{64} << 20;

// The texts of `program`'s glyphs by CID: through `cid_to_gid` (index CID, value glyph) when
// given, through a CID-keyed CFF's charset, else CID = glyph index. Null when the program cannot
// be read or maps no glyph.
std::shared_ptr<const ProgramTexts> program_texts(std::string_view program,
                                                  const std::vector<uint16_t>* cid_to_gid = nullptr);

}  // namespace pelvaro::pdf
