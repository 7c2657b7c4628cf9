#include "engine/ocr.h"

#include <filesystem>
#include <fstream>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include "engine/messages.h"
#include "engine/pdf_render.h"
#include "engine/util.h"
#include "pdf/document.h"
#include "platform/process.h"

namespace pelvaro::engine {

std::vector<std::string> tesseract_args(const std::string& input, const std::string& output_base,
                                        const std::string& language, const std::string& format) {
  std::vector<std::string> a{input, output_base, "-l", language};
  if (format == "searchable_pdf") a.push_back("pdf");
  return a;
}

std::string ocr_output_path(const std::string& output_base, const std::string& format) {
  return output_base + (format == "searchable_pdf" ? ".pdf" : ".txt");
}

namespace {

// A private temporary folder, removed on every path (and by terminate_all_children on exit).
struct TempFolder {
  std::string path;
  TempFolder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "pelvaro-ocr-XXXXXX").string();
    if (::mkdtemp(tmpl.data())) {
      path = tmpl;
      platform::register_temp_folder(path);
    }
  }
  ~TempFolder() {
    if (path.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    platform::release_temp_folder(path);
  }
};

std::expected<platform::RunResult, std::string> run_tesseract(const std::string& exe, std::vector<std::string> args) {
  platform::RunRequest rq{program_path(exe), std::move(args), platform::Stdio::Inherit, limits().run, {}};
  return platform::run(rq);
}

// Tesseract reads images only: the pages are rendered first and recognised as one list.
std::expected<std::string, std::string> ocr_pdf(const std::string& exe, const std::string& file,
                                                const std::string& language, const std::string& format,
                                                const std::string& output_base) {
  const std::string out = ocr_output_path(output_base, format);
  TempFolder tmp;
  if (tmp.path.empty()) return std::unexpected(ocr_exit_code_text());
  auto pages = render_pages_png(file, tmp.path);
  if (!pages) return std::unexpected(ocr_exit_code_text());
  const std::string list = tmp.path + "/pages.txt";
  {
    std::ofstream f(list, std::ios::binary);
    for (const auto& p : *pages) f << p << '\n';
    if (!f) return std::unexpected(ocr_exit_code_text());
  }
  if (format != "searchable_pdf") {
    auto before = FileSnapshot::take(out);
    auto r = run_tesseract(exe, tesseract_args(list, output_base, language, format));
    if (!r) return std::unexpected(tesseract_start_failed_text(r.error()));
    if (r->timed_out || r->exit_code != 0) return std::unexpected(ocr_exit_code_text());
    if (!written_since(out, before)) return std::unexpected(ocr_output_missing_text());
    return out;
  }
  // A text-only PDF from Tesseract, then laid over the original pages.
  const std::string layer_base = tmp.path + "/text";
  auto args = tesseract_args(list, layer_base, language, format);
  args.insert(args.end() - 1, {"-c", "textonly_pdf=1"});
  auto r = run_tesseract(exe, args);
  if (!r) return std::unexpected(tesseract_start_failed_text(r.error()));
  if (r->timed_out || r->exit_code != 0) return std::unexpected(ocr_exit_code_text());
  if (!path_exists(layer_base + ".pdf")) return std::unexpected(ocr_output_missing_text());
  auto o = overlay_text_layer(file, layer_base + ".pdf", out);
  if (!o) return std::unexpected(ocr_output_missing_text());
  return out;
}

}  // namespace

std::expected<void, std::string> overlay_text_layer(const std::string& original, const std::string& text_layer,
                                                    const std::string& output) {
  auto doc = pdf::load(original);
  if (!doc) return std::unexpected(doc.error());
  auto layer = pdf::load(text_layer);
  if (!layer) return std::unexpected(layer.error());
  try {
    QPDFPageDocumentHelper dh(**doc);
    dh.pushInheritedAttributesToPage();
    auto pages = dh.getAllPages();
    auto tpages = QPDFPageDocumentHelper(**layer).getAllPages();
    if (pages.size() != tpages.size()) return std::unexpected("the text layer's page count differs");
    for (size_t i = 0; i < pages.size(); ++i) {
      auto& page = pages[i];
      QPDFObjectHandle form = (*doc)->copyForeignObject(tpages[i].getFormXObjectForPage(false));
      QPDFObjectHandle dict = page.getObjectHandle();
      // Resources and their XObject table become this page's own before anything is added.
      QPDFObjectHandle res = dict.getKey("/Resources");
      res = res.isDictionary() ? res.shallowCopy() : QPDFObjectHandle::newDictionary();
      QPDFObjectHandle xo = res.getKey("/XObject");
      xo = xo.isDictionary() ? xo.shallowCopy() : QPDFObjectHandle::newDictionary();
      res.replaceKey("/XObject", xo);
      dict.replaceKey("/Resources", res);
      int suffix = 0;
      std::string name = res.getUniqueResourceName("/OcrText", suffix);
      xo.replaceKey(name, form);
      auto rect = page.getCropBox(false, false).getArrayAsRectangle();
      std::string place = page.placeFormXObject(form, name, rect, true, true, true);
      page.addPageContents(QPDFObjectHandle::newStream(doc->get(), "q\n"), true);
      page.addPageContents(QPDFObjectHandle::newStream(doc->get(), "Q\n" + place), false);
    }
  } catch (const std::exception& e) {
    return std::unexpected(pdf::describe(e));
  }
  // The copied text streams are read from the layer's file while writing: it stays open until then.
  return pdf::save(std::move(*doc), output);
}

std::expected<std::string, std::string> run_ocr(const std::string& file, const std::string& language,
                                                const std::string& format, const std::string& output_base,
                                                const std::optional<std::string>& tess_custom,
                                                const SearchSetup& setup) {
  auto t = detect_tesseract(tess_custom, setup);
  if (!t.found) return std::unexpected(tesseract_missing_text());
  if (language.find("vie") != std::string::npos && !t.vietnamese_ready)
    return std::unexpected(vietnamese_data_missing_text());
  if (looks_like_pdf(file)) return ocr_pdf(*t.path, file, language, format, output_base);

  const std::string out = ocr_output_path(output_base, format);
  auto before = FileSnapshot::take(out);
  auto r = run_tesseract(*t.path, tesseract_args(file, output_base, language, format));
  if (!r) return std::unexpected(tesseract_start_failed_text(r.error()));
  if (r->timed_out || r->exit_code != 0) return std::unexpected(ocr_exit_code_text());
  if (!written_since(out, before)) return std::unexpected(ocr_output_missing_text());
  return out;
}

}  // namespace pelvaro::engine
