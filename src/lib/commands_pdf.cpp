// Document information, merge, split and page organisation.
#include "lib/dispatch.h"
#include "lib/records.h"
#include "pdf/info.h"
#include "pdf/merge.h"
#include "pdf/organize.h"
#include "pdf/split.h"

namespace pelvaro {

namespace {

// Keys keep insertion order in the answer. Each optional metadata field becomes JSON null when
// absent rather than being left out.
ordered_json info_to_json(const pdf::PdfInfo& i) {
  auto opt = [](const std::optional<std::string>& s) { return s ? ordered_json(*s) : ordered_json(nullptr); };
  ordered_json j;
  j["path"] = i.path;
  j["name"] = i.name;
  j["size"] = i.size;
  j["formattedSize"] = i.formattedSize;
  j["pageCount"] = i.pageCount;
  j["encrypted"] = i.encrypted;
  j["version"] = i.version;
  j["title"] = opt(i.title);
  j["author"] = opt(i.author);
  j["creator"] = opt(i.creator);
  j["producer"] = opt(i.producer);
  j["creationDate"] = opt(i.creationDate);
  j["modificationDate"] = opt(i.modificationDate);
  return j;
}

}  // namespace

// Registers info, merge, split and organise. Split and organise use failure_prefixes: a refused
// output path gets the second prefix, anything else the first.
void add_pdf_commands(CommandTable& t) {
  t["cmd_get_pdf_info"] = {[](const Args& a, const Context&) {
                             auto path = a.path("path");
                             return answer_or_error(pdf::get_pdf_info(path), info_to_json);
                           },
                           [](const Args&, const Failure& f) {
                             // Only `path` is read as a path, so a refused path here is always the
                             // document being inspected.
                             if (f.refused_path()) return "File không tồn tại: " + f.path;
                             return "Không thể mở file PDF: " + f.cause;
                           }};
  t["cmd_merge_pdfs"] = {[](const Args& a, const Context&) {
                           auto files = a.path_list("files");
                           // A missing or null `pageRanges` gives nullopt; otherwise every value
                           // in the map must be a string.
                           auto ranges = a.opt_text_map("pageRanges");
                           auto output = a.path("outputPath");
                           return answer_path_or_error(pdf::merge_pdfs(files, ranges, output));
                         },
                         [](const Args& a, const Failure& f) {
                           // text_list reads the files again without the NUL check, so it succeeds
                           // for a list that path_list refused. If it throws instead, dispatch
                           // falls back to the raw cause.
                           bool one = a.text_list("files").size() == 1;
                           // A refused output path gets the single-file or merge save prefix. For
                           // example, files ["a.pdf"] with a NUL in outputPath uses the first one.
                           // With several inputs, a refused input path is named in the message;
                           // everything else gets the load prefix.
                           if (f.refused_path() && f.key == "outputPath")
                             return (one ? "Lỗi lưu PDF: " : "Không thể lưu file gộp: ") + f.cause;
                           if (f.refused_path() && !one) return "Lỗi mở file '" + f.path + "': " + f.cause;
                           return "Lỗi tải PDF: " + f.cause;
                         }};
  t["cmd_split_pdf"] = {[](const Args& a, const Context&) {
    auto file = a.path("file");
    auto mode = a.text("mode");
    auto ranges = a.opt_text("ranges");
    auto per_file = a.opt_u32("pagesPerFile");
    auto output_dir = a.path("outputDir");
    // The paths of the written files are answered as a JSON array of strings.
    return answer_or_error(pdf::split_pdf(file, mode, ranges, per_file, output_dir),
                           [](const std::vector<std::string>& paths) { return json(paths); });
  }, failure_prefixes("Lỗi tải PDF: ", "Lỗi tạo thư mục đầu ra: ")};
  t["cmd_organize_pdf"] = {[](const Args& a, const Context&) {
    auto file = a.path("file");
    auto instructions = a.record<std::vector<pdf::PageEditInstruction>>("instructions", instructions_from_json);
    auto output = a.path("outputPath");
    return answer_path_or_error(pdf::organize_pdf(file, instructions, output));
  }, failure_prefixes("Lỗi tải PDF: ", "Lỗi lưu file: ")};
}

}  // namespace pelvaro
