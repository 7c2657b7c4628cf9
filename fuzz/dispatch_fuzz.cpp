// Payloads through the dispatcher, as the IPC scheme hands them over: one selector byte names the
// command, the rest is the request body (JSON, or raw bytes when it is not JSON). Every path the
// payload names is moved into a scratch folder, so nothing outside it is read or written.
// The engine commands and the file manager start programs, so they are left out; they share
// every argument reader with the commands here.
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "db/settings.h"
#include "image/image.h"
#include "lib/dispatch.h"
#include "lib/startup.h"
#include "lib/text_to_pdf.h"
#include "support.h"

using namespace pelvaro;

namespace {

// Each command with a payload that carries all its keys; a fuzzed object's members replace these,
// so one changed member still reaches the operation.
struct FuzzCommand {
  const char* name;
  const char* payload;
};

const FuzzCommand kCommands[] = {
    {"cmd_get_pdf_info", R"({"path":"a.pdf"})"},
    {"cmd_merge_pdfs", R"({"files":["a.pdf","a.pdf"],"pageRanges":{"a.pdf":"1-2"},"outputPath":"m.pdf"})"},
    {"cmd_split_pdf", R"({"file":"a.pdf","mode":"ranges","ranges":"1-3,2","pagesPerFile":2,"outputDir":"parts"})"},
    {"cmd_organize_pdf",
     R"({"file":"a.pdf","instructions":[{"originalPage":1,"rotation":90,"deleted":false},[null,0,false,true]],"outputPath":"o.pdf"})"},
    {"cmd_compress_pdf", R"({"file":"a.pdf","level":"high","stripMetadata":true,"outputPath":"c.pdf"})"},
    {"cmd_watermark_pdf",
     R"({"file":"a.pdf","watermarkText":"BẢN QUYỀN","opacity":0.3,"rotation":45,"size":40,"pageNumbers":true,"pageNumberFormat":"{n}/{total}","outputPath":"w.pdf"})"},
    {"cmd_images_to_pdf",
     R"({"images":["i.jpg"],"pageSize":"A4","orientation":"auto","marginMm":10,"centerImage":true,"outputPath":"i.pdf"})"},
    {"cmd_pdf_to_text", R"({"file":"a.pdf","outputPath":"a.txt"})"},
    {"cmd_text_to_pdf", R"({"textFile":"t.txt","outputPath":"t.pdf"})"},
    {"cmd_edit_metadata",
     R"({"file":"a.pdf","title":"Tiêu đề","author":null,"creator":"c","stripAll":false,"outputPath":"e.pdf"})"},
    {"cmd_read_file_bytes", R"({"path":"t.txt"})"},
    {"cmd_get_tasks", R"({"limit":5})"},
    {"cmd_save_task",
     R"({"task":{"id":"t","toolId":"merge","toolName":"Gộp","inputFiles":["a"],"outputFiles":[],"status":"completed","progress":100,"startedAt":"s","finishedAt":null,"errorMessage":null,"inputSize":1,"outputSize":2}})"},
    {"cmd_clear_tasks", "{}"},
    {"cmd_get_settings", "{}"},
    {"cmd_save_settings", R"({"settings":{"theme":"dark","language":"vi"}})"},
};

const char* kInputKeys[] = {"path", "file", "files", "images", "textFile"};
const char* kOutputKeys[] = {"outputPath", "outputDir"};
// Files every input may name by these names.
const char* kFixtures[] = {"a.pdf", "t.txt", "i.jpg"};

std::string fixtures_dir() { return fuzz::scratch() + "/fixtures"; }
std::string work_dir() { return fuzz::scratch() + "/work"; }

bool named_nul = false;  // a path of this input holds NUL: the command must refuse it

// A name inside the scratch folder; NUL characters stay, as they are part of what is tested.
std::string confine(const std::string& p, bool input) {
  if (p.find('\0') != std::string::npos) named_nul = true;
  std::string name = p.substr(p.rfind('/') == std::string::npos ? 0 : p.rfind('/') + 1);
  if (name.empty() || name == "." || name == "..") name = "x";
  // "t.txt\0.pdf" lies beside t.txt, so a reader that stops at the NUL would find a file.
  if (input)
    for (auto* f : kFixtures)
      if (name.substr(0, name.find('\0')) == f) return fixtures_dir() + "/" + name;
  return work_dir() + "/" + name;
}

void confine_value(json& v, bool input) {
  if (v.is_string()) v = confine(v.get<std::string>(), input);
  if (v.is_array())
    for (auto& e : v)
      if (e.is_string()) e = confine(e.get<std::string>(), input);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::filesystem::create_directories(fixtures_dir());
  fuzz::write_file(fixtures_dir() + "/t.txt", "Hello\nXin chào\n(a)\\b\n");
  if (!text_to_pdf(fixtures_dir() + "/t.txt", fixtures_dir() + "/a.pdf")) std::abort();
  image::Image img;
  img.width = img.height = 8;
  img.pixels.assign(8 * 8 * 3, 128);
  fuzz::write_file(fixtures_dir() + "/i.jpg", image::encode_jpeg(img, 75).value());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Bytes in{{reinterpret_cast<const char*>(data), size}};
  const FuzzCommand& cmd = kCommands[in.byte() % std::size(kCommands)];
  std::string_view body = in.rest();

  std::filesystem::remove_all(work_dir());
  std::filesystem::create_directories(work_dir());
  auto db = open_database(":memory:");
  if (!db) std::abort();

  // For the settings reader the body is the stored row, as another program may have written it.
  if (cmd.name == std::string_view("cmd_get_settings")) {
    if (!db::save_settings(**db, std::string(body))) std::abort();
    Answer a = invoke(cmd.name, Payload::of(json::object()), Context{db->get()});
    if (a.kind == Answer::Kind::Json && json::parse(a.body, nullptr, false).is_discarded()) std::abort();
    return 0;
  }

  // The shell's order: the depth check on the raw text, then the parse.
  if (json_nests_deeper_than(body, kMaxJsonDepth)) return 0;
  named_nul = false;
  json payload = json::parse(body, nullptr, false);
  Payload p = payload.is_discarded() ? Payload::raw_bytes() : Payload::of(std::move(payload));
  if (!p.is_bytes && p.value.is_object()) {
    const json defaults = json::parse(cmd.payload);
    json full = defaults;
    for (auto& [k, v] : p.value.items()) full[k] = v;
    p.value = std::move(full);
    // Only the keys the command reads name files.
    for (auto* k : kInputKeys)
      if (auto it = p.value.find(k); it != p.value.end() && defaults.contains(k)) confine_value(*it, true);
    for (auto* k : kOutputKeys)
      if (auto it = p.value.find(k); it != p.value.end() && defaults.contains(k)) confine_value(*it, false);
  }
  Answer a = invoke(cmd.name, p, Context{db->get()});
  // Answers are what the page parses: JSON text, bytes, or an error text.
  if (a.kind == Answer::Kind::Json && json::parse(a.body, nullptr, false).is_discarded()) std::abort();
  if (named_nul && a.ok()) {
    std::fprintf(stderr, "%s answered success for a path holding NUL\n", cmd.name);
    std::abort();
  }
  return 0;
}
