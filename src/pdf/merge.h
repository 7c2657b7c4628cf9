#pragma once
// Joins PDF files into one, keeping from each only the pages its range text names.
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pelvaro::pdf {

using PageRangeMap = std::map<std::string, std::string>;

// Answers `output_path` itself.
std::expected<std::string, std::string> merge_pdfs(const std::vector<std::string>& files,
                                                   const std::optional<PageRangeMap>& page_ranges,
                                                   const std::string& output_path);

// The same with this many inputs made ready at a time on other threads (0: the machine's
// choice). The file is the same whatever the number, but for the second half of its /ID, which
// the writer makes from the clock.
std::expected<std::string, std::string> merge_pdfs(const std::vector<std::string>& files,
                                                   const std::optional<PageRangeMap>& page_ranges,
                                                   const std::string& output_path, unsigned workers);

}  // namespace pelvaro::pdf
