// Compression and images to PDF.
#include "lib/dispatch.h"
#include "pdf/compress/compress.h"
#include "pdf/images_to_pdf.h"

namespace pelvaro {

void add_image_commands(CommandTable& t) {
  t["cmd_compress_pdf"] = [](const Args& a, const Context&) {
    auto file = a.text("file");
    auto level = a.text("level");
    bool strip = a.boolean("stripMetadata");
    auto output = a.text("outputPath");
    auto r = pdf::compress_pdf(file, level, strip, output);
    return answer_or_error(r, [](const pdf::CompressResult& c) { return pdf::to_json(c); });
  };
  t["cmd_images_to_pdf"] = [](const Args& a, const Context&) {
    auto images = a.text_list("images");
    auto page_size = a.text("pageSize");
    auto orientation = a.text("orientation");
    float margin = a.f32("marginMm");
    bool center = a.boolean("centerImage");
    auto output = a.text("outputPath");
    return answer_path_or_error(pdf::images_to_pdf(images, page_size, orientation, margin, center, output));
  };
}

}  // namespace pelvaro
