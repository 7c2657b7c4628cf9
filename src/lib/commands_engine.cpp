// Engine status, Office conversions and text recognition.
#include "engine/detect.h"
#include "engine/ocr.h"
#include "engine/office.h"
#include "lib/dispatch.h"

namespace pelvaro {

void add_engine_commands(CommandTable& t) {
  t["cmd_get_engine_status"] = [](const Args& a, const Context&) {
    auto lo = a.opt_text("loCustom");
    auto tess = a.opt_text("tessCustom");
    auto s = engine::engine_status(lo, tess, engine::SearchSetup::native());
    return Answer::json_text(dump_compact(engine::to_json(s)));
  };
  t["cmd_convert_office_to_pdf"] = [](const Args& a, const Context&) {
    auto file = a.text("file");
    auto out = a.text("outputDir");
    auto lo = a.opt_text("loCustom");
    return answer_path_or_error(engine::convert_office_to_pdf(file, out, lo, engine::SearchSetup::native()));
  };
  t["cmd_convert_pdf_to_office"] = [](const Args& a, const Context&) {
    auto file = a.text("file");
    auto format = a.text("format");
    auto out = a.text("outputDir");
    auto lo = a.opt_text("loCustom");
    return answer_path_or_error(engine::convert_pdf_to_office(file, format, out, lo, engine::SearchSetup::native()));
  };
  t["cmd_run_ocr"] = [](const Args& a, const Context&) {
    auto file = a.text("file");
    auto language = a.text("language");
    auto format = a.text("format");
    auto base = a.text("outputBase");
    auto tess = a.opt_text("tessCustom");
    return answer_path_or_error(engine::run_ocr(file, language, format, base, tess, engine::SearchSetup::native()));
  };
}

}  // namespace pelvaro
