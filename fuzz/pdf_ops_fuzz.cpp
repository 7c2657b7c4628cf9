// Whole operations on a fuzzed file, through the dispatcher: one selector byte picks the
// operation, the rest is the input file. When the input reads whole in qpdf (and always for
// images and text), every PDF the operation writes must too: a written file that does not is a
// fault even when the command answered success. A damaged input may stay as damaged. An edited
// title must be in the written file's document information.
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <qpdf/QPDF.hh>

#include "lib/dispatch.h"
#include "support.h"

using namespace pelvaro;

namespace {

struct Op {
  const char* command;
  const char* input;    // the name the fuzzed bytes are written under
  const char* payload;  // "IN" stands for the input's path, "OUT/" for the output folder
  const char* titled = nullptr;  // the output file that must hold a Title in its Info dictionary
};

const Op kOps[] = {
    {"cmd_get_pdf_info", "in.pdf", R"j({"path":"IN"})j"},
    {"cmd_merge_pdfs", "in.pdf", R"j({"files":["IN","IN"],"pageRanges":{"IN":"2-,1"},"outputPath":"OUT/m.pdf"})j"},
    {"cmd_split_pdf", "in.pdf", R"j({"file":"IN","mode":"ranges","ranges":"1-2, 3-, 2","outputDir":"OUT/parts"})j"},
    {"cmd_split_pdf", "in.pdf", R"j({"file":"IN","mode":"fixed_count","pagesPerFile":2,"outputDir":"OUT/parts"})j"},
    {"cmd_organize_pdf", "in.pdf",
     R"j({"file":"IN","instructions":[{"originalPage":2,"rotation":90,"deleted":false},{"originalPage":1,"rotation":-270,"deleted":false},[null,0,false,true],{"originalPage":1,"rotation":0,"deleted":false},{"originalPage":3,"rotation":0,"deleted":true}],"outputPath":"OUT/o.pdf"})j"},
    {"cmd_watermark_pdf", "in.pdf",
     R"j({"file":"IN","watermarkText":"BẢN QUYỀN (c)","opacity":0.3,"rotation":45,"size":40,"pageNumbers":true,"pageNumberFormat":null,"outputPath":"OUT/w.pdf"})j"},
    {"cmd_edit_metadata", "in.pdf",
     R"j({"file":"IN","title":"Tiêu đề","author":"A (b)","creator":null,"stripAll":false,"outputPath":"OUT/e.pdf"})j",
     "e.pdf"},
    {"cmd_edit_metadata", "in.pdf", R"j({"file":"IN","stripAll":true,"outputPath":"OUT/e.pdf"})j"},
    {"cmd_pdf_to_text", "in.pdf", R"j({"file":"IN","outputPath":"OUT/t.txt"})j"},
    {"cmd_compress_pdf", "in.pdf", R"j({"file":"IN","level":"high","stripMetadata":true,"outputPath":"OUT/c.pdf"})j"},
    {"cmd_compress_pdf", "in.pdf", R"j({"file":"IN","level":"low","stripMetadata":false,"outputPath":"OUT/c.pdf"})j"},
    {"cmd_images_to_pdf", "in.jpg",
     R"j({"images":["IN"],"pageSize":"A4","orientation":"auto","marginMm":10,"centerImage":true,"outputPath":"OUT/i.pdf"})j"},
    {"cmd_images_to_pdf", "in.png",
     R"j({"images":["IN"],"pageSize":"fit","orientation":"portrait","marginMm":0,"centerImage":false,"outputPath":"OUT/i.pdf"})j"},
    {"cmd_images_to_pdf", "in.bmp",
     R"j({"images":["IN"],"pageSize":"Letter","orientation":"landscape","marginMm":5,"centerImage":true,"outputPath":"OUT/i.pdf"})j"},
    {"cmd_text_to_pdf", "in.txt", R"j({"textFile":"IN","outputPath":"OUT/t.pdf"})j"},
};

void check_titled(const std::string& path) {
  QPDF q;
  q.setSuppressWarnings(true);
  q.processFile(path.c_str());
  QPDFObjectHandle info = q.getTrailer().getKey("/Info");
  if (info.isDictionary() && info.getKey("/Title").isString()) return;
  std::fprintf(stderr, "the edited title is not in the document information: %s\n", path.c_str());
  std::abort();
}

std::string substitute(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Bytes in{{reinterpret_cast<const char*>(data), size}};
  const Op& op = kOps[in.byte() % std::size(kOps)];
  namespace fs = std::filesystem;
  const std::string work = fuzz::scratch() + "/work", out = fuzz::scratch() + "/out";
  fs::remove_all(work);
  fs::remove_all(out);
  fs::create_directories(work);
  fs::create_directories(out);
  const std::string input = work + "/" + op.input;
  fuzz::write_file(input, in.rest());

  json payload = json::parse(substitute(substitute(op.payload, "OUT/", out + "/"), "IN", input));
  Answer a = invoke(op.command, Payload::of(std::move(payload)), Context{});
  if (!a.ok()) return 0;
  if (std::string_view(op.input) == "in.pdf" && !fuzz::reads_whole(input)) return 0;
  for (auto& e : fs::recursive_directory_iterator(out))
    if (e.path().extension() == ".pdf") fuzz::check_written_pdf(e.path().string());
  if (op.titled) check_titled(out + "/" + op.titled);
  return 0;
}
