#pragma once
// Loading for the page operations: a document read through positioned reads with a window of its
// own, so the parser's many seeks cost no system call and no refilled stdio buffer.
#include <expected>
#include <string>

#include "pdf/document.h"

namespace pelvaro::pdf {

// As `load`, with the same error descriptions.
std::expected<Doc, std::string> load_for_pages(const std::string& path);

}  // namespace pelvaro::pdf
