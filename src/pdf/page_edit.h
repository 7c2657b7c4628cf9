#pragma once
// One entry of the page editor's result.
#include <cstdint>
#include <optional>

namespace pelvaro::pdf {

struct PageEditInstruction {
  std::optional<uint32_t> originalPage;  // none: a blank page
  int64_t rotation = 0;                   // degrees added clockwise
  bool deleted = false;
  std::optional<bool> blank;
};

}  // namespace pelvaro::pdf
