#pragma once
// Office documents to PDF (Microsoft Office through PowerShell, else LibreOffice) and PDF to
// Office documents (LibreOffice).
#include <expected>
#include <optional>
#include <string>

#include "engine/detect.h"

namespace pelvaro::engine {

enum class OfficeApp { None, Word, Excel, PowerPoint };

// The Office application for a lower-cased extension.
OfficeApp office_app_for(const std::optional<std::string>& ext);

// A text for a single-quoted PowerShell string: every single quote (the ASCII one and the
// typographic ones U+2018 to U+201B, which PowerShell also ends a string at) is doubled.
std::string powershell_quote(const std::string& s);

// The automation script of one application with both paths put in, quotes doubled.
std::string office_script(OfficeApp app, const std::string& input, const std::string& output);

// The argument after "--convert-to" and the import filter for a PDF to Office conversion.
std::string pdf_export_filter(const std::string& format);
std::string pdf_import_filter(const std::string& format);

// `output_name`: the output's file name in `output_dir` (a bare name); none for the input's stem
// and ".pdf" (or "." and `format`). A name that is not bare is refused with the failure text.
std::expected<std::string, std::string> convert_office_to_pdf(const std::string& file, const std::string& output_dir,
                                                              const std::optional<std::string>& output_name,
                                                              const std::optional<std::string>& lo_custom,
                                                              const SearchSetup& setup);
std::expected<std::string, std::string> convert_pdf_to_office(const std::string& file, const std::string& format,
                                                              const std::string& output_dir,
                                                              const std::optional<std::string>& output_name,
                                                              const std::optional<std::string>& lo_custom,
                                                              const SearchSetup& setup);

}  // namespace pelvaro::engine
