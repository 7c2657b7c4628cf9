#pragma once
// Rendering a PDF's pages to PNG files, for recognition engines that cannot read PDF.
#include <expected>
#include <memory>
#include <string>
#include <vector>

namespace poppler {
class document;
}

namespace pelvaro::engine {

// The file's first kilobyte holds the PDF header.
bool looks_like_pdf(const std::string& path);

// The resolution for a page of the given size in points: `dpi`, lowered so that the image stays
// within `max_pixels`.
double render_dpi(double width_pt, double height_pt, double dpi, double max_pixels);

// One open document. Not shared between threads: each thread that renders opens its own.
class PageRenderer {
 public:
  static std::expected<PageRenderer, std::string> open(const std::string& pdf, double dpi = 300,
                                                       double max_pixels = 100e6);
  PageRenderer(PageRenderer&&) noexcept;
  PageRenderer& operator=(PageRenderer&&) noexcept;
  ~PageRenderer();

  int pages() const;
  // The pixel count of the largest page as rendered.
  double largest_page_pixels() const;
  // Renders page `index` (0-based; crop box, the page's rotation applied) to page-NNNNNN.png in
  // `folder` and returns the file's path.
  std::expected<std::string, std::string> render(int index, const std::string& folder) const;

 private:
  PageRenderer() = default;
  std::unique_ptr<poppler::document> doc_;
  double dpi_ = 300, max_pixels_ = 100e6;
};

// Renders every page to `folder`, in page order; the error is a short description of what failed.
std::expected<std::vector<std::string>, std::string> render_pages_png(const std::string& pdf, const std::string& folder,
                                                                      double dpi = 300, double max_pixels = 100e6);

}  // namespace pelvaro::engine
