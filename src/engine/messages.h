#pragma once
// The engines' error texts and the download addresses they point to, kept in one place.
#include <optional>
#include <string>

namespace pelvaro::engine {

// Download addresses named by the explanation texts.
inline constexpr const char* kLibreOfficeDownloadUrl = "https://www.libreoffice.org/download/download-libreoffice/";
inline constexpr const char* kTesseractWindowsUrl = "https://github.com/UB-Mannheim/tesseract/wiki";
inline constexpr const char* kTesseractLangDataUrl = "https://github.com/tesseract-ocr/tessdata";

std::string file_missing_text(const std::string& file);
std::string libreoffice_start_failed_text(const std::string& cause);
std::string no_office_engine_text();
// LibreOffice was found and ran but left no output (either direction); `folder_error` is why the
// output folder cannot be written, when it cannot.
std::string libreoffice_failed_text(int exit_code, const std::string& output_dir,
                                    const std::optional<std::string>& folder_error);
// The output folder cannot take LibreOffice's output (no private folder in it, or the result
// cannot be put in place).
std::string libreoffice_folder_failed_text(const std::string& output_dir, const std::string& cause);
// A PDF input that the document layer cannot open (damaged, or it needs a password).
std::string pdf_load_failed_text(const std::string& cause);
std::string pdf_to_office_text(const std::string& format);
std::string tesseract_missing_text();
std::string vietnamese_data_missing_text();
std::string tesseract_start_failed_text(const std::string& cause);
std::string ocr_exit_code_text();
std::string ocr_output_missing_text();

// Unicode upper-casing of a UTF-8 text (a format name such as "docx" shows as DOCX).
std::string upper_utf8(const std::string& s);
// Unicode lower-casing of a UTF-8 text.
std::string lower_utf8(const std::string& s);

}  // namespace pelvaro::engine
