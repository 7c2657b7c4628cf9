#pragma once
// Text recognition with Tesseract into a searchable PDF or a text file.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "engine/detect.h"

namespace pelvaro::engine {

// Tesseract's arguments: input, output base, "-l", language, and "pdf" for a searchable PDF.
// Names that would read as options are passed as paths.
std::vector<std::string> tesseract_args(const std::string& input, const std::string& output_base,
                                        const std::string& language, const std::string& format);
// outputBase plus ".pdf" for "searchable_pdf", ".txt" for anything else.
std::string ocr_output_path(const std::string& output_base, const std::string& format);

std::expected<std::string, std::string> run_ocr(const std::string& file, const std::string& language,
                                                const std::string& format, const std::string& output_base,
                                                const std::optional<std::string>& tess_custom,
                                                const SearchSetup& setup);

// Consecutive page groups for `processes` recognition processes: a multiple of `processes`
// groups of near-equal size, at most `max_group` pages each, so that the processes finish close
// together and the rendered pages waiting on disk stay few (a page is a few megabytes).
struct PageGroup {
  int first, count;  // 0-based first page
  bool operator==(const PageGroup&) const = default;
};
std::vector<PageGroup> page_groups(int pages, int processes, int max_group = 8);

// How many recognition processes a document of `pages` pages may run at once: no more than the
// processors this process may use, nor than the available memory holds, at least one.
int recognition_processes(int pages, double largest_page_pixels, int cores, uint64_t available_memory);

// Lays the pages of text-only PDFs (taken together, in order) invisibly over the pages of
// `original`, page by page, each fitted to its page's crop box and rotation, and saves the result
// atomically at `output`.
std::expected<void, std::string> overlay_text_layer(const std::string& original,
                                                    const std::vector<std::string>& text_layers,
                                                    const std::string& output);

}  // namespace pelvaro::engine
