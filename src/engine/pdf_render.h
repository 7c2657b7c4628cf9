#pragma once
// Rendering a PDF's pages to PNG files, for recognition engines that cannot read PDF.
#include <expected>
#include <string>
#include <vector>

namespace pelvaro::engine {

// The file's first kilobyte holds the PDF header.
bool looks_like_pdf(const std::string& path);

// The resolution for a page of the given size in points: `dpi`, lowered so that the image stays
// within `max_pixels`.
double render_dpi(double width_pt, double height_pt, double dpi, double max_pixels);

// Renders every page (crop box, the page's rotation applied) to page-NNNNNN.png in `folder`,
// in page order; the error is a short description of what failed.
std::expected<std::vector<std::string>, std::string> render_pages_png(const std::string& pdf, const std::string& folder,
                                                                      double dpi = 300, double max_pixels = 100e6);

}  // namespace pelvaro::engine
