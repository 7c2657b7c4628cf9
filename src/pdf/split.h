#pragma once
// Writes pieces of one PDF file as separate files and answers their paths.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace pelvaro::pdf {

// `mode`: "fixed_count" (runs of `pages_per_file`, default 1), "ranges" (one file per
// comma-separated part of `ranges`, default "1"), anything else one file per page.
std::expected<std::vector<std::string>, std::string> split_pdf(const std::string& file, const std::string& mode,
                                                               const std::optional<std::string>& ranges,
                                                               std::optional<uint32_t> pages_per_file,
                                                               const std::string& output_dir);

// The same with this many threads (0: the machine's choice): one makes the pieces from one load
// of the input, the others write them. The files are the same bytes whatever the number.
std::expected<std::vector<std::string>, std::string> split_pdf(const std::string& file, const std::string& mode,
                                                               const std::optional<std::string>& ranges,
                                                               std::optional<uint32_t> pages_per_file,
                                                               const std::string& output_dir, unsigned workers);

// The name every output starts from: the file name without its last extension, "document"
// when the path has no file name.
std::string split_stem(const std::string& file);

// A range part made safe for a file name.
std::string part_label(const std::string& part);

}  // namespace pelvaro::pdf
