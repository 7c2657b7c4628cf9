#pragma once
// The published tables of Adobe's character collections, as Debian's poppler-data installs them:
// each collection's CID-to-Unicode table and its predefined CMaps (codes to CIDs). Read on first
// use, once per process, from any thread; what is missing stays missing.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/tounicode.h"

namespace pelvaro::pdf {

struct CidToUnicode {
  std::vector<char32_t> chars;  // by CID; 0 where the collection gives none
  char32_t at(uint32_t cid) const { return cid < chars.size() ? chars[cid] : 0; }
};

// The table of the collection "Adobe-{ordering}" (Japan1, GB1, CNS1, Korea1), or null.
const CidToUnicode* cid_to_unicode(std::string_view ordering);

// The predefined CMap `name` of that collection (for example 90ms-RKSJ-H), or null.
const ToUnicodeCMap* predefined_cmap(std::string_view ordering, std::string_view name);

}  // namespace pelvaro::pdf
