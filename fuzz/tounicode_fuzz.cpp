// A font's ToUnicode CMap and the string bytes read through it: one flag byte (bit 0: a simple
// font's one-byte codes), the CMap text, a NUL, then the codes.
#include <cstdlib>

#include "pdf/tounicode.h"
#include "support.h"

using namespace pelvaro;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Bytes in{{reinterpret_cast<const char*>(data), size}};
  bool one_byte = in.byte() & 1;
  std::string_view rest = in.rest();
  size_t nul = rest.find('\0');
  std::string cmap_text(rest.substr(0, nul));
  std::string codes(nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1));
  auto cmap = pdf::ToUnicodeCMap::parse(cmap_text);
  std::string units = cmap.map(codes, one_byte);
  if (units.size() % 2 != 0) std::abort();  // UTF-16 code units, two bytes each
  return 0;
}
