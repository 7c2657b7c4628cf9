// Page-range text as the page sends it: 4 bytes of page count, then the text.
#include <cstdlib>

#include "pdf/page_ranges.h"
#include "support.h"

using namespace pelvaro;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Bytes in{{reinterpret_cast<const char*>(data), size}};
  // Every selected page is materialised, so the count stays modest; ends in the text do not.
  uint32_t count = in.u32() & 0xFFFF;
  std::string_view text = in.rest();
  auto pages = pdf::parse_page_ranges(text, count);
  for (size_t i = 0; i < pages.size(); ++i) {
    if (pages[i] < 1 || pages[i] > count) std::abort();
    if (i > 0 && pages[i - 1] >= pages[i]) std::abort();  // ascending, no duplicates
  }
  for (auto& part : pdf::range_parts(text))
    if (part.empty()) std::abort();
  (void)pdf::trim_unicode(text);
  return 0;
}
