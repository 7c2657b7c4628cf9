#pragma once
// Facts of one PDF file: size, pages, encryption, version and document-information texts.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace pelvaro::pdf {

struct PdfInfo {
  std::string path;
  std::string name;
  uint64_t size = 0;
  std::string formattedSize;
  uint32_t pageCount = 0;
  bool encrypted = false;
  std::string version;
  std::optional<std::string> title, author, creator, producer, creationDate, modificationDate;
};

std::expected<PdfInfo, std::string> get_pdf_info(const std::string& path);

// "1023 B", "1.2 KB", "1.00 MB", "1.00 GB".
std::string format_size(uint64_t bytes);

}  // namespace pelvaro::pdf
