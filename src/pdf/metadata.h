#pragma once
// Writes title, author and creator into the document information, or strips the metadata.
#include <expected>
#include <optional>
#include <string>

namespace pelvaro::pdf {

struct MetadataEdit {
  std::optional<std::string> title, author, creator;
  bool strip_all = false;
};

// Answers the output path, or "Lỗi tải PDF: ..." / "Lỗi lưu PDF: ...".
std::expected<std::string, std::string> edit_metadata(const std::string& input, const MetadataEdit& edit,
                                                      const std::string& output);

}  // namespace pelvaro::pdf
