#include "engine/pdf_render.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <vector>

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>
#include <spng.h>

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

// Every pixel of the RGB image has R == G == B.
bool is_gray(const poppler::image& img) {
  const char* data = img.const_data();
  const size_t stride = static_cast<size_t>(img.bytes_per_row()), w = static_cast<size_t>(img.width());
  for (int y = 0; y < img.height(); ++y) {
    const auto* p = reinterpret_cast<const unsigned char*>(data + static_cast<size_t>(y) * stride);
    for (size_t x = 0; x < w; ++x, p += 3)
      if (p[0] != p[1] || p[1] != p[2]) return false;
  }
  return true;
}

// PNG with the fastest deflate level: the file lives for seconds, and poppler's own writer spends
// most of a page's rendering time compressing it harder. The pixels and the resolution (pHYs,
// which Tesseract reads) are the same. A gray page is written as 8-bit gray: the same pixels, and
// the engine that reads it holds a third of the memory.
bool write_png(const poppler::image& img, const std::string& path, int dpi) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  bool ok = ctx != nullptr;
  const auto w = static_cast<uint32_t>(img.width()), h = static_cast<uint32_t>(img.height());
  const bool gray = is_gray(img);
  if (ok) {
    spng_ihdr ihdr{};
    ihdr.width = w;
    ihdr.height = h;
    ihdr.bit_depth = 8;
    ihdr.color_type = gray ? SPNG_COLOR_TYPE_GRAYSCALE : SPNG_COLOR_TYPE_TRUECOLOR;
    spng_phys phys{};
    phys.ppu_x = phys.ppu_y = static_cast<uint32_t>(dpi / 0.0254);
    phys.unit_specifier = 1;  // metre
    ok = spng_set_png_file(ctx, f) == 0 && spng_set_ihdr(ctx, &ihdr) == 0 && spng_set_phys(ctx, &phys) == 0 &&
         spng_set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, 1) == 0 &&
         spng_set_option(ctx, SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_UP) == 0 &&
         spng_encode_image(ctx, nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE) == 0;
  }
  const char* data = img.const_data();
  const size_t stride = static_cast<size_t>(img.bytes_per_row());
  std::vector<char> gray_row(gray ? w : 0);
  for (uint32_t y = 0; ok && y < h; ++y) {
    const char* row = data + y * stride;
    if (gray) {
      for (uint32_t x = 0; x < w; ++x) gray_row[x] = row[size_t{x} * 3];
      row = gray_row.data();
    }
    int rc = spng_encode_row(ctx, row, gray ? size_t{w} : size_t{w} * 3);
    ok = rc == 0 || (rc == SPNG_EOI && y + 1 == h);
  }
  if (ctx) spng_ctx_free(ctx);
  ok = std::fclose(f) == 0 && ok;
  if (!ok) std::remove(path.c_str());
  return ok;
}
// poppler makes the colour profiles every drawing shares (process-wide, unguarded) when it draws
// its first page: drawn at once on two threads, they are made twice and one is freed twice. So
// the first page of the process is drawn alone; the rest only read them.
poppler::image draw_page(const poppler::page_renderer& r, const poppler::page* p, double dpi) {
  static std::mutex first_mu;
  static std::atomic<bool> drawn{false};
  if (drawn.load(std::memory_order_acquire)) return r.render_page(p, dpi, dpi);
  std::lock_guard g(first_mu);
  poppler::image img = r.render_page(p, dpi, dpi);
  drawn.store(true, std::memory_order_release);
  return img;
}
}  // namespace

PageRenderer::PageRenderer(PageRenderer&&) noexcept = default;
PageRenderer& PageRenderer::operator=(PageRenderer&&) noexcept = default;
PageRenderer::~PageRenderer() = default;

std::expected<PageRenderer, std::string> PageRenderer::open(const std::string& pdf, double dpi, double max_pixels) {
  // The error hook is global to poppler: set once, before any thread renders.
  static std::once_flag once;
  std::call_once(once, [] { poppler::set_debug_error_function(quiet, nullptr); });
  PageRenderer r;
  r.dpi_ = dpi;
  r.max_pixels_ = max_pixels;
  r.doc_.reset(poppler::document::load_from_file(pdf));
  if (!r.doc_) return std::unexpected("cannot open the PDF file");
  if (r.doc_->is_locked()) return std::unexpected("the PDF file is encrypted");
  if (r.doc_->pages() <= 0) return std::unexpected("the PDF file has no pages");
  return r;
}

int PageRenderer::pages() const { return doc_->pages(); }

double PageRenderer::largest_page_pixels() const {
  double most = 0;
  for (int i = 0; i < doc_->pages(); ++i) {
    std::unique_ptr<poppler::page> p(doc_->create_page(i));
    if (!p) continue;
    auto box = p->page_rect(poppler::crop_box);
    double d = render_dpi(box.width(), box.height(), dpi_, max_pixels_);
    most = std::max(most, (box.width() / 72.0 * d) * (box.height() / 72.0 * d));
  }
  return most;
}

std::expected<std::string, std::string> PageRenderer::render(int i, const std::string& folder) const {
  std::unique_ptr<poppler::page> p(doc_->create_page(i));
  if (!p) return std::unexpected("cannot read page " + std::to_string(i + 1));
  poppler::page_renderer r;
  r.set_render_hint(poppler::page_renderer::antialiasing, true);
  r.set_render_hint(poppler::page_renderer::text_antialiasing, true);
  r.set_image_format(poppler::image::format_rgb24);
  auto box = p->page_rect(poppler::crop_box);
  double d = render_dpi(box.width(), box.height(), dpi_, max_pixels_);
  poppler::image img = draw_page(r, p.get(), d);
  if (!img.is_valid()) return std::unexpected("cannot render page " + std::to_string(i + 1));
  char name[32];
  std::snprintf(name, sizeof name, "page-%06d.png", i + 1);
  std::string file = folder + "/" + name;
  if (!write_png(img, file, static_cast<int>(std::lround(d))))
    return std::unexpected("cannot write page " + std::to_string(i + 1));
  return file;
}

std::expected<std::vector<std::string>, std::string> render_pages_png(const std::string& pdf, const std::string& folder,
                                                                      double dpi, double max_pixels) {
  auto r = PageRenderer::open(pdf, dpi, max_pixels);
  if (!r) return std::unexpected(r.error());
  std::vector<std::string> files;
  for (int i = 0; i < r->pages(); ++i) {
    auto f = r->render(i, folder);
    if (!f) return std::unexpected(f.error());
    files.push_back(std::move(*f));
  }
  return files;
}

}  // namespace pelvaro::engine
