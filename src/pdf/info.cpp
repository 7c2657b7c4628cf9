/*
 * Gathers the facts of one PDF. The file's size and name come from the file system. The page
 * count, version, encryption flag and Info-dictionary strings come from the document that
 * load_for_pages opens. A qpdf exception while reading the document gives the same kind of
 * open-failure message as a failed load.
 */
#include "pdf/info.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "pdf/text_string.h"
#include "pdf/document.h"
#include "pdf/pages_source.h"
#include "platform/fs.h"
#include "platform/paths.h"

namespace pelvaro::pdf {

namespace {

// A missing key or a value that is no string gives nothing; a string is decoded as a PDF text
// string.
std::optional<std::string> info_text(QPDFObjectHandle& info, const char* key) {
  auto v = info.getKey(key);
  if (!v.isString()) return std::nullopt;
  return decode_pdf_text(v.getStringValue());
}

}  // namespace

std::string format_size(uint64_t bytes) {
  char buf[64];
  if (bytes < 1024) {
    std::snprintf(buf, sizeof buf, "%llu B", static_cast<unsigned long long>(bytes));
  } else if (bytes < 1048576) {
    std::snprintf(buf, sizeof buf, "%.1f KB", static_cast<double>(bytes) / 1024.0);
  } else if (bytes < 1073741824) {
    std::snprintf(buf, sizeof buf, "%.2f MB", static_cast<double>(bytes) / 1048576.0);
  } else {
    std::snprintf(buf, sizeof buf, "%.2f GB", static_cast<double>(bytes) / 1073741824.0);
  }
  return buf;
}

std::expected<PdfInfo, std::string> get_pdf_info(const std::string& path) {
  struct stat st{};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::unexpected("File không tồn tại: " + path);
  if (::stat(path.c_str(), &st) != 0)
    return std::unexpected("Không thể đọc thông tin file: " + platform::os_error(errno));

  PdfInfo r;
  r.path = path;
  // The size comes from the stat of the path, before the document is opened.
  r.size = static_cast<uint64_t>(st.st_size);
  std::string name = platform::file_name_of(path);
  // A path whose last part is empty, "." or ".." is named "Unknown".
  r.name = (name.empty() || name == "." || name == "..") ? "Unknown" : name;

  auto doc = load_for_pages(path);
  if (!doc)
    return std::unexpected("Không thể mở file PDF: " + doc.error() +
                           ". (File có thể bị hỏng hoặc có mật khẩu bảo vệ)");
  QPDF& q = **doc;
  try {
    r.pageCount = static_cast<uint32_t>(q.getAllPages().size());
    r.version = q.getPDFVersion();
    auto trailer = q.getTrailer();
    auto enc = trailer.getKey("/Encrypt");
    // Only an /Encrypt entry that is an indirect dictionary sets the flag; a direct dictionary
    // leaves it false.
    r.encrypted = enc.isIndirect() && enc.isDictionary();
    auto info = trailer.getKey("/Info");
    if (info.isDictionary()) {
      r.title = info_text(info, "/Title");
      r.author = info_text(info, "/Author");
      r.creator = info_text(info, "/Creator");
      r.producer = info_text(info, "/Producer");
      r.creationDate = info_text(info, "/CreationDate");
      r.modificationDate = info_text(info, "/ModDate");
    }
  } catch (const std::exception& e) {
    return std::unexpected("Không thể mở file PDF: " + describe(e) + ". (File có thể bị hỏng hoặc có mật khẩu bảo vệ)");
  }
  r.formattedSize = format_size(r.size);
  return r;
}

}  // namespace pelvaro::pdf
