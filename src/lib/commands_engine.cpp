// Engine status, Office conversions and text recognition.
#include "engine/detect.h"
#include "engine/messages.h"
#include "engine/ocr.h"
#include "engine/office.h"
#include "lib/dispatch.h"

namespace pelvaro {

// Registers four commands. Each entry pairs a runner with a failure-text function, or with
// nullptr, in which case dispatch answers with the raw failure cause.
void add_engine_commands(CommandTable& t) {
  t["cmd_get_engine_status"] = {[](const Args& a, const Context&) {
    // opt_program_path drops a custom path that holds a NUL byte, so the status is taken as if no
    // custom path had been given.
    auto lo = a.opt_program_path("loCustom");
    auto tess = a.opt_program_path("tessCustom");
    auto s = engine::engine_status(lo, tess, engine::SearchSetup::native());
    return Answer::json_text(dump_compact(engine::to_json(s)));
  }, nullptr};
  t["cmd_convert_office_to_pdf"] = {[](const Args& a, const Context&) {
    auto file = a.path("file");
    auto out = a.path("outputDir");
    auto lo = a.opt_program_path("loCustom");
    auto name = a.opt_text("outputName");
    return answer_path_or_error(engine::convert_office_to_pdf(file, out, name, lo, engine::SearchSetup::native()));
  }, [](const Args&, const Failure& f) {
    if (f.refused_path() && f.key == "file") return engine::file_missing_text(f.path);
    return engine::no_office_engine_text();
  }};
  t["cmd_convert_pdf_to_office"] = {[](const Args& a, const Context&) {
    auto file = a.path("file");
    auto format = a.text("format");
    auto out = a.path("outputDir");
    auto lo = a.opt_program_path("loCustom");
    auto name = a.opt_text("outputName");
    return answer_path_or_error(
        engine::convert_pdf_to_office(file, format, out, name, lo, engine::SearchSetup::native()));
  }, [](const Args& a, const Failure&) { return engine::pdf_to_office_text(a.text("format")); }};
  t["cmd_run_ocr"] = {[](const Args& a, const Context&) {
    auto file = a.path("file");
    auto language = a.text("language");
    auto format = a.text("format");
    auto base = a.path("outputBase");
    auto tess = a.opt_program_path("tessCustom");
    // Every failure of this command is reported with the same OCR text, whatever its cause.
    return answer_path_or_error(engine::run_ocr(file, language, format, base, tess, engine::SearchSetup::native()));
  }, [](const Args&, const Failure&) { return engine::ocr_exit_code_text(); }};
}

}  // namespace pelvaro
