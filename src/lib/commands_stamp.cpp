// Watermark and page numbers, metadata editing, PDF to text.
#include "lib/dispatch.h"
#include "pdf/metadata.h"
#include "pdf/stamp.h"
#include "pdf/text_extract.h"

namespace pelvaro {

// Registers watermarking, PDF-to-text and metadata editing. Each uses failure_prefixes, so a
// refused output path gets the second prefix and any other failure the first.
void add_stamp_commands(CommandTable& t) {
  t["cmd_watermark_pdf"] = {[](const Args& a, const Context&) {
    auto file = a.path("file");
    pdf::StampOptions o;
    // Watermark text and page-number format may be absent or null. Opacity, rotation, size and the
    // page-number flag are required, and the call is refused when any is missing or mistyped.
    o.watermark_text = a.opt_text("watermarkText");
    o.opacity = a.f32("opacity");
    // Rotation must pass read_i32, which refuses values that do not fit a signed 32-bit integer.
    o.rotation = a.i32("rotation");
    o.size = a.f32("size");
    o.page_numbers = a.boolean("pageNumbers");
    o.page_number_format = a.opt_text("pageNumberFormat");
    auto output = a.path("outputPath");
    return answer_path_or_error(pdf::watermark_pdf(file, o, output));
  }, failure_prefixes("Lỗi tải PDF: ", "Lỗi lưu file: ")};
  t["cmd_pdf_to_text"] = {[](const Args& a, const Context&) {
    auto file = a.path("file");
    auto output = a.path("outputPath");
    return answer_path_or_error(pdf::pdf_to_text(file, output));
  }, failure_prefixes("Lỗi mở PDF: ", "Lỗi lưu file TXT: ")};
  t["cmd_edit_metadata"] = {[](const Args& a, const Context&) {
    auto file = a.path("file");
    pdf::MetadataEdit e;
    // Title, author and creator are optional and stay nullopt when absent or null; stripAll is
    // required.
    e.title = a.opt_text("title");
    e.author = a.opt_text("author");
    e.creator = a.opt_text("creator");
    e.strip_all = a.boolean("stripAll");
    auto output = a.path("outputPath");
    return answer_path_or_error(pdf::edit_metadata(file, e, output));
  }, failure_prefixes("Lỗi tải PDF: ", "Lỗi lưu PDF: ")};
}

}  // namespace pelvaro
