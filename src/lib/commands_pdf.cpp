// Document information, merge, split and page organisation.
#include "lib/dispatch.h"
#include "lib/records.h"
#include "pdf/info.h"
#include "pdf/merge.h"
#include "pdf/organize.h"
#include "pdf/split.h"

namespace pelvaro {

namespace {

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

void add_pdf_commands(CommandTable& t) {
  t["cmd_get_pdf_info"] = [](const Args& a, const Context&) {
    auto path = a.text("path");
    return answer_or_error(pdf::get_pdf_info(path), info_to_json);
  };
  t["cmd_merge_pdfs"] = [](const Args& a, const Context&) {
    auto files = a.text_list("files");
    auto ranges = a.opt_text_map("pageRanges");
    auto output = a.text("outputPath");
    return answer_path_or_error(pdf::merge_pdfs(files, ranges, output));
  };
  t["cmd_split_pdf"] = [](const Args& a, const Context&) {
    auto file = a.text("file");
    auto mode = a.text("mode");
    auto ranges = a.opt_text("ranges");
    auto per_file = a.opt_u32("pagesPerFile");
    auto output_dir = a.text("outputDir");
    return answer_or_error(pdf::split_pdf(file, mode, ranges, per_file, output_dir),
                           [](const std::vector<std::string>& paths) { return json(paths); });
  };
  t["cmd_organize_pdf"] = [](const Args& a, const Context&) {
    auto file = a.text("file");
    auto instructions = a.record<std::vector<pdf::PageEditInstruction>>("instructions", instructions_from_json);
    auto output = a.text("outputPath");
    return answer_path_or_error(pdf::organize_pdf(file, instructions, output));
  };
}

}  // namespace pelvaro
