// Compression and images to PDF.
#include "lib/dispatch.h"
#include "pdf/compress/compress.h"
#include "pdf/images_to_pdf.h"

namespace pelvaro {

// Registers compression and images-to-PDF. Each failure function picks a message prefix by which
// argument a refused path came from.
void add_image_commands(CommandTable& t) {
  t["cmd_compress_pdf"] = {[](const Args& a, const Context&) {
    auto file = a.path("file");
    auto level = a.text("level");
    bool strip = a.boolean("stripMetadata");
    auto output = a.path("outputPath");
    auto r = pdf::compress_pdf(file, level, strip, output);
    return answer_or_error(r, [](const pdf::CompressResult& c) { return pdf::to_json(c); });
  }, [](const Args&, const Failure& f) {
    // Only `file` and `outputPath` are read as paths, so any other refused path here is the output
    // path.
    if (f.refused_path() && f.key == "file") return "Không đọc được kích thước file gốc: " + f.cause;
    if (f.refused_path()) return "Lỗi lưu file nén: " + f.cause;
    return "Lỗi mở PDF: " + f.cause;
  }};
  t["cmd_images_to_pdf"] = {[](const Args& a, const Context&) {
    auto images = a.path_list("images");
    auto page_size = a.text("pageSize");
    auto orientation = a.text("orientation");
    float margin = a.f32("marginMm");
    bool center = a.boolean("centerImage");
    auto output = a.path("outputPath");
    return answer_path_or_error(pdf::images_to_pdf(images, page_size, orientation, margin, center, output));
  }, [](const Args&, const Failure& f) {
    // Images are decoded while the file is written, so that is where an escaped failure arises.
    if (f.refused_path() && f.key == "images") return "Ảnh không tồn tại: " + f.path;
    // Any failure without a refused `images` path, including a refused output path or an escaped
    // exception, gets the save-error prefix.
    return "Lỗi lưu file PDF: " + f.cause;
  }};
}

}  // namespace pelvaro
