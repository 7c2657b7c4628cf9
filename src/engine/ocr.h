#pragma once
// Text recognition with Tesseract into a searchable PDF or a text file.
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "engine/detect.h"

namespace pelvaro::engine {

// Tesseract's arguments after the input: output base, "-l", language, and "pdf" for a searchable PDF.
std::vector<std::string> tesseract_args(const std::string& input, const std::string& output_base,
                                        const std::string& language, const std::string& format);
// outputBase plus ".pdf" for "searchable_pdf", ".txt" for anything else.
std::string ocr_output_path(const std::string& output_base, const std::string& format);

std::expected<std::string, std::string> run_ocr(const std::string& file, const std::string& language,
                                                const std::string& format, const std::string& output_base,
                                                const std::optional<std::string>& tess_custom,
                                                const SearchSetup& setup);

// Lays the pages of a text-only PDF invisibly over the pages of `original`, page by page, each
// fitted to its page's crop box and rotation, and saves the result atomically at `output`.
std::expected<void, std::string> overlay_text_layer(const std::string& original, const std::string& text_layer,
                                                    const std::string& output);

}  // namespace pelvaro::engine
