// A font's ToUnicode CMap and the string bytes read through it, the way the text reader walks
// them: one flag byte (bit 0: a simple font's one-byte codes; bit 1: the map read as a
// code-to-CID map), the CMap text, a NUL, then the codes.
#include <cstdlib>

#include "pdf/tounicode.h"
#include "support.h"

using namespace pelvaro;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Bytes in{{reinterpret_cast<const char*>(data), size}};
  uint8_t flags = in.byte();
  std::string_view rest = in.rest();
  size_t nul = rest.find('\0');
  std::string cmap_text(rest.substr(0, nul));
  std::string codes(nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1));
  const pdf::ToUnicodeCMap self_used;
  auto cmap = flags & 2 ? pdf::ToUnicodeCMap::parse_cids(cmap_text, [&](const std::string&) { return &self_used; })
                        : pdf::ToUnicodeCMap::parse(cmap_text);
  if (flags & 1) {
    std::u16string u;
    for (unsigned char b : codes) cmap.lookup_byte(b, u);
    return 0;
  }
  size_t walked = 0;
  cmap.each_code(codes, [&](uint32_t, bool found, const std::u16string& units) {
    if (!found && !units.empty()) std::abort();  // no mapping, no units
    ++walked;
    return true;
  });
  if (walked > codes.size()) std::abort();  // every code takes at least one byte
  return 0;
}
