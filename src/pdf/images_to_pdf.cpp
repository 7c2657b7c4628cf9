/*
 * Builds a PDF with one page per image file. Each image is first checked by a full decode, and
 * place_image computes its page size and placement. Each page then gets an image XObject and a
 * content stream that draws it. The samples are not stored in the document: an ImageSamples
 * provider decodes the file again when save writes the stream. On a failed decode it puts a
 * message in a shared string, which images_to_pdf returns in place of save's error. place_image,
 * placement_content and real_text only compute and work in points.
 */
#include "pdf/images_to_pdf.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "image/image.h"
#include "pdf/document.h"
#include "platform/fs.h"

namespace pelvaro::pdf {

namespace {

struct PageSize {
  float w, h;
};

// The sizes are in points. Any name other than "A3" or "Letter" gives A4.
PageSize table_size(const std::string& name) {
  if (name == "A3") return {841.89f, 1190.55f};
  if (name == "Letter") return {612.0f, 792.0f};
  return {595.28f, 841.89f};
}

// These swap width and height only when needed, so a size already in the asked orientation stays
// unchanged.
PageSize portrait(PageSize s) { return s.w > s.h ? PageSize{s.h, s.w} : s; }
PageSize landscape(PageSize s) { return s.h > s.w ? PageSize{s.h, s.w} : s; }

std::string cannot_read(const std::string& path, const std::string& cause) {
  return "Không thể đọc ảnh '" + path + "': " + cause;
}

// Decodes the image only when the writer asks for its samples, so one decoded image is held at
// a time. The file was read once already to check it; if it changed since, writing fails.
class ImageSamples : public QPDFObjectHandle::StreamDataProvider {
 public:
  ImageSamples(std::string path, uint32_t w, uint32_t h, std::shared_ptr<std::string> failure)
      : path_(std::move(path)), w_(w), h_(h), failure_(std::move(failure)) {}

  // Decodes the whole image each time the writer asks for this stream. On failure it stores the
  // message for images_to_pdf, then throws so that the write fails.
  void provideStreamData(QPDFObjGen const&, Pipeline* pipeline) override {
    auto img = image::decode_file_rgb(path_, {.apply_orientation = true});
    // A file that now decodes to other dimensions than when checked would not fill the Width ×
    // Height the dictionary declares, so it counts as a failure.
    if (img && (img->width != w_ || img->height != h_)) img = std::unexpected(std::string("the image changed"));
    if (!img) {
      *failure_ = cannot_read(path_, img.error());
      throw std::runtime_error(img.error());
    }
    pipeline->write(img->pixels.data(), img->pixels.size());
    pipeline->finish();
  }

 private:
  std::string path_;
  uint32_t w_, h_;
  std::shared_ptr<std::string> failure_;
};

}  // namespace

// With "Fit", the page equals the pixel size (one pixel is one point) and the orientation is
// ignored. With other page sizes, an orientation other than the three named keeps the table's
// size.
Placement place_image(uint32_t w, uint32_t h, const std::string& page_size, const std::string& orientation,
                      float margin_mm, bool center) {
  PageSize s;
  if (page_size == "Fit") {
    s = {float(w), float(h)};
  } else {
    s = table_size(page_size);
    if (orientation == "portrait") s = portrait(s);
    else if (orientation == "landscape") s = landscape(s);
    else if (orientation == "auto") s = w > h ? landscape(s) : h > w ? portrait(s) : s;
  }
  const float m = margin_mm * kPointsPerMm;
  const float two_m = m + m;
  // The box never falls below kMinBox, so margins wider than the page still leave a positive
  // scale.
  const float box_w = std::max(s.w - two_m, kMinBox);
  const float box_h = std::max(s.h - two_m, kMinBox);
  // For example, take A4 portrait with a 10 mm margin: m is 28.35, and the box is 538.59 × 785.20.
  // For a 1000 × 500 image, scale is min(0.5386, 1.5704) = 0.5386, so the image is drawn 538.59 ×
  // 269.29. Centered, it sits at x 28.35, y 286.30.
  const float scale = std::min(box_w / float(w), box_h / float(h));
  Placement p{};
  p.page_width = s.w;
  p.page_height = s.h;
  p.drawn_width = float(w) * scale;
  p.drawn_height = float(h) * scale;
  if (center) {
    p.x = (box_w - p.drawn_width) * 0.5f + m;
    p.y = (box_h - p.drawn_height) * 0.5f + m;
  } else {
    // Uncentered, the image hangs from the top-left corner of the box; PDF's y axis grows upward,
    // so y is measured down from the page height.
    p.x = m;
    p.y = s.h - m - p.drawn_height;
  }
  return p;
}

// The cm operator maps the image's unit square to the drawn size at (x, y). /Im0 must match the
// XObject name that images_to_pdf puts in the page resources.
std::string placement_content(const Placement& p) {
  // %.2f rounds the exact binary value, a tie to the even digit, and keeps a negative zero's sign.
  char buf[256];
  int n = std::snprintf(buf, sizeof buf, "q\n%.2f 0 0 %.2f %.2f %.2f cm\n/Im0 Do\nQ\n", double(p.drawn_width),
                        double(p.drawn_height), double(p.x), double(p.y));
  // snprintf answers the length it needed. A very large value printed with %.2f can pass 256
  // bytes, so the text is then written again into a buffer of that exact size.
  if (n >= int(sizeof buf)) {
    std::vector<char> big(size_t(n) + 1);
    std::snprintf(big.data(), big.size(), "q\n%.2f 0 0 %.2f %.2f %.2f cm\n/Im0 Do\nQ\n", double(p.drawn_width),
                  double(p.drawn_height), double(p.x), double(p.y));
    return std::string(big.data(), size_t(n));
  }
  return std::string(buf, size_t(n));
}

std::string real_text(float v) {
  char buf[128];
  // Fixed format without a precision gives the shortest digits that read back as v.
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

std::expected<std::string, std::string> images_to_pdf(const std::vector<std::string>& images,
                                                      const std::string& page_size, const std::string& orientation,
                                                      float margin_mm, bool center_image,
                                                      const std::string& output_path) {
  if (images.empty()) return std::unexpected(std::string("Không có ảnh nào được chọn"));
  image::PixelReuse reuse;  // photos of one run often share a size
  Doc doc = create_empty();
  // The catalog's page tree gets a fresh /Kids array and a count of zero before any page is
  // appended.
  QPDFObjectHandle pages = doc->getRoot().getKey("/Pages");
  QPDFObjectHandle kids = QPDFObjectHandle::newArray();
  pages.replaceKey("/Kids", kids);
  pages.replaceKey("/Count", QPDFObjectHandle::newInteger(0));
  auto failure = std::make_shared<std::string>();

  for (const std::string& path : images) {
    struct stat st{};
    // stat only tells that the path exists; the decode below reads the content.
    if (::stat(path.c_str(), &st) != 0) return std::unexpected("Ảnh không tồn tại: " + path);
    // Read the whole image now so a bad file fails before anything is written; its samples are
    // decoded again while the document is written.
    auto checked = image::decode_file_rgb(path, {.apply_orientation = true, .check_only = true});
    if (!checked) return std::unexpected(cannot_read(path, checked.error()));
    const uint32_t w = checked->width, h = checked->height;
    const Placement p = place_image(w, h, page_size, orientation, margin_mm, center_image);

    QPDFObjectHandle img = QPDFObjectHandle::newStream(doc.get());
    QPDFObjectHandle d = img.getDict();
    d.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    d.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    d.replaceKey("/Width", QPDFObjectHandle::newInteger(w));
    d.replaceKey("/Height", QPDFObjectHandle::newInteger(h));
    d.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceRGB"));
    d.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
    // Null filter and decode parameters: the provider gives raw samples, and the stream carries no
    // /Filter.
    img.replaceStreamData(std::make_shared<ImageSamples>(path, w, h, failure), QPDFObjectHandle::newNull(),
                          QPDFObjectHandle::newNull());

    QPDFObjectHandle content = QPDFObjectHandle::newStream(doc.get(), placement_content(p));

    QPDFObjectHandle box = QPDFObjectHandle::newArray();
    box.appendItem(QPDFObjectHandle::newReal("0"));
    box.appendItem(QPDFObjectHandle::newReal("0"));
    box.appendItem(QPDFObjectHandle::newReal(real_text(p.page_width)));
    box.appendItem(QPDFObjectHandle::newReal(real_text(p.page_height)));
    QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
    xobjects.replaceKey("/Im0", img);
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/XObject", xobjects);
    QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
    page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
    page.replaceKey("/Parent", pages);
    page.replaceKey("/MediaBox", box);
    page.replaceKey("/Contents", content);
    page.replaceKey("/Resources", resources);
    // The page is made indirect before it joins /Kids, so the array holds a reference to it.
    page = doc->makeIndirectObject(page);

    kids.appendItem(page);
    // /Count is rewritten after each page, so it always equals the length of /Kids.
    pages.replaceKey("/Count", QPDFObjectHandle::newInteger(kids.getArrayNItems()));
  }

  platform::create_parent_dirs_quietly(output_path);
  SaveOptions opt;
  // A document made from nothing carries no version of its own, so the saved file is given one.
  opt.min_version = "1.5";
  auto saved = save(std::move(doc), output_path, opt);
  if (!saved) {
    // When a provider failed during writing, its message naming the image is returned rather than
    // the writer's error.
    if (!failure->empty()) return std::unexpected(*failure);
    return std::unexpected("Lỗi lưu file PDF: " + saved.error());
  }
  return output_path;
}

}  // namespace pelvaro::pdf
