#pragma once
// Rebuilds the page list of one PDF file: reorder, duplicate, rotate, leave out, insert blank pages.
#include <expected>
#include <string>
#include <vector>

#include "pdf/page_edit.h"

namespace pelvaro::pdf {

// Answers `output_path` itself.
std::expected<std::string, std::string> organize_pdf(const std::string& file,
                                                     const std::vector<PageEditInstruction>& instructions,
                                                     const std::string& output_path);

// The page's new Rotate after adding `delta` to `old`: the remainder keeps the sum's sign.
int64_t add_rotation(int64_t old, int64_t delta);

}  // namespace pelvaro::pdf
