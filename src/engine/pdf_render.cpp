#include "engine/pdf_render.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

namespace pelvaro::engine {

bool looks_like_pdf(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  std::string head(1024, '\0');
  f.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<size_t>(f.gcount()));
  return head.find("%PDF-") != std::string::npos;
}

double render_dpi(double w, double h, double dpi, double max_pixels) {
  double px = (w / 72.0 * dpi) * (h / 72.0 * dpi);
  if (!(px > max_pixels)) return dpi;
  double scaled = dpi * std::sqrt(max_pixels / px);
  return std::floor(scaled * 1000.0) / 1000.0;
}

namespace {
void quiet(const std::string&, void*) {}
}  // namespace

std::expected<std::vector<std::string>, std::string> render_pages_png(const std::string& pdf, const std::string& folder,
                                                                      double dpi, double max_pixels) {
  poppler::set_debug_error_function(quiet, nullptr);
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(pdf));
  if (!doc) return std::unexpected("cannot open the PDF file");
  if (doc->is_locked()) return std::unexpected("the PDF file is encrypted");
  poppler::page_renderer r;
  r.set_render_hint(poppler::page_renderer::antialiasing, true);
  r.set_render_hint(poppler::page_renderer::text_antialiasing, true);
  r.set_image_format(poppler::image::format_rgb24);
  std::vector<std::string> files;
  const int n = doc->pages();
  for (int i = 0; i < n; ++i) {
    std::unique_ptr<poppler::page> p(doc->create_page(i));
    if (!p) return std::unexpected("cannot read page " + std::to_string(i + 1));
    auto box = p->page_rect(poppler::crop_box);
    double d = render_dpi(box.width(), box.height(), dpi, max_pixels);
    poppler::image img = r.render_page(p.get(), d, d);
    if (!img.is_valid()) return std::unexpected("cannot render page " + std::to_string(i + 1));
    char name[32];
    std::snprintf(name, sizeof name, "page-%06d.png", i + 1);
    std::string file = folder + "/" + name;
    if (!img.save(file, "png", static_cast<int>(std::lround(d))))
      return std::unexpected("cannot write page " + std::to_string(i + 1));
    files.push_back(file);
  }
  if (files.empty()) return std::unexpected("the PDF file has no pages");
  return files;
}

}  // namespace pelvaro::engine
