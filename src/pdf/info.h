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

// A PDF text string as UTF-8: a UTF-16BE or UTF-8 byte-order mark decides, then valid UTF-8 is
// taken as it is, and anything else is read as PDFDocEncoding.
std::string decode_text_string(const std::string& bytes);

}  // namespace pelvaro::pdf
