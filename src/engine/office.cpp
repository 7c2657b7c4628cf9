#include "engine/office.h"

#include "engine/libreoffice.h"
#include "engine/messages.h"
#include "engine/util.h"
#include "common/utf8.h"
#include "platform/fs.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace pelvaro::engine {

OfficeApp office_app_for(const std::optional<std::string>& ext) {
  if (!ext) return OfficeApp::None;
  const auto& e = *ext;
  if (e == "doc" || e == "docx" || e == "rtf") return OfficeApp::Word;
  if (e == "xls" || e == "xlsx" || e == "csv") return OfficeApp::Excel;
  if (e == "ppt" || e == "pptx") return OfficeApp::PowerPoint;
  return OfficeApp::None;
}

std::string powershell_quote(const std::string& s) {
  std::string out;
  out.reserve(s.size() + 8);
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\'') {
      out += "''";
      continue;
    }
    // U+2018..U+201B are E2 80 98..9B in UTF-8.
    if (i + 2 < s.size() && static_cast<unsigned char>(s[i]) == 0xE2 && static_cast<unsigned char>(s[i + 1]) == 0x80) {
      unsigned char c = static_cast<unsigned char>(s[i + 2]);
      if (c >= 0x98 && c <= 0x9B) {
        out.append(s, i, 3);
        out.append(s, i, 3);
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

namespace {
std::string fill(const std::string& tmpl, const std::string& a, const std::string& b) {
  std::string out = tmpl;
  size_t p = out.find("{}");
  out.replace(p, 2, a);
  p = out.find("{}", p + a.size());
  out.replace(p, 2, b);
  return out;
}
}  // namespace

std::string office_script(OfficeApp app, const std::string& input, const std::string& output) {
  const char* t = "";
  switch (app) {
    case OfficeApp::Word:
      t = "$ErrorActionPreference = 'Stop'; $w = New-Object -ComObject Word.Application; $w.Visible = $false; "
          "$w.DisplayAlerts = 0; try { $doc = $w.Documents.Open('{}', $false, $true); $doc.ExportAsFixedFormat('{}', "
          "17); $doc.Close([ref]0); } finally { $w.Quit([ref]0); }";
      break;
    case OfficeApp::Excel:
      t = "$ErrorActionPreference = 'Stop'; $e = New-Object -ComObject Excel.Application; $e.Visible = $false; "
          "$e.DisplayAlerts = $false; try { $wb = $e.Workbooks.Open('{}'); $wb.ExportAsFixedFormat(0, '{}'); "
          "$wb.Close($false); } finally { $e.Quit(); }";
      break;
    case OfficeApp::PowerPoint:
      t = "$ErrorActionPreference = 'Stop'; $p = New-Object -ComObject PowerPoint.Application; try { $pres = "
          "$p.Presentations.Open('{}', -1, 0, 0); $pres.SaveAs('{}', 32); $pres.Close(); } finally { $p.Quit(); }";
      break;
    case OfficeApp::None:
      return "";
  }
  return fill(t, powershell_quote(input), powershell_quote(output));
}

std::string pdf_export_filter(const std::string& format) {
  if (format == "docx") return "docx:MS Word 2007 XML";
  if (format == "xlsx") return "xlsx:Calc MS Excel 2007 XML";
  if (format == "pptx") return "pptx:Impress MS PowerPoint 2007 XML";
  return "docx";
}

std::string pdf_import_filter(const std::string& format) {
  // The word processor's import gives an empty presentation; the presentation program's keeps the pages.
  if (format == "pptx") return "impress_pdf_import";
  return "writer_pdf_import";
}

namespace {

// After a LibreOffice run that did not give the output: an output it began is removed, and the
// answer says that LibreOffice failed. A run killed at the time limit (or on a stop) keeps the
// command's own failure text: none here.
std::optional<std::string> libreoffice_failure(const platform::RunResult& r, const std::string& out,
                                               const FileSnapshot& before, const std::string& output_dir) {
  remove_if_created(out, before);
  if (r.timed_out || r.stopped) return std::nullopt;
  return libreoffice_failed_text(r.exit_code, output_dir, folder_write_error(output_dir));
}

}  // namespace

std::expected<std::string, std::string> convert_office_to_pdf(const std::string& file, const std::string& output_dir,
                                                              const std::optional<std::string>& lo_custom,
                                                              const SearchSetup& setup) {
  if (!path_exists(file)) return std::unexpected(file_missing_text(file));
  auto ext = extension_lower(file);
  auto stem = stem_of(file);
  (void)platform::create_dirs(output_dir);
  if (!stem) return std::unexpected(no_office_engine_text());
  const std::string out = platform::native_join(output_dir, utf8::repair(*stem) + ".pdf");

  auto ms = detect_ms_office(setup);
  OfficeApp app = office_app_for(ext);
  if (ms.found && app != OfficeApp::None) {
    auto before = FileSnapshot::take(out);
    platform::RunRequest rq{setup.powershell,
                            {"-NoProfile", "-NonInteractive", "-Command", office_script(app, file, out)},
                            platform::Stdio::Capture,
                            limits().run,
                            setup.path_env ? setup.path_env : std::optional<std::string>(std::string())};
    auto r = platform::run(rq);
    if (r && !r->timed_out && r->exit_code == 0 && written_since(out, before)) return out;
    remove_if_created(out, before);
  }

  auto lo = detect_libreoffice(lo_custom, setup);
  if (lo.found) {
    auto before = FileSnapshot::take(out);
    auto r =
        run_libreoffice(*lo.path, {"--headless", "--convert-to", "pdf", "--outdir", output_dir, as_operand(file)});
    if (!r) return std::unexpected(libreoffice_start_failed_text(r.error()));
    if (!r->timed_out && r->exit_code == 0 && written_since(out, before)) return out;
    if (auto failed = libreoffice_failure(*r, out, before, output_dir)) return std::unexpected(*failed);
  }
  return std::unexpected(no_office_engine_text());
}

std::expected<std::string, std::string> convert_pdf_to_office(const std::string& file, const std::string& format,
                                                              const std::string& output_dir,
                                                              const std::optional<std::string>& lo_custom,
                                                              const SearchSetup& setup) {
  auto stem = stem_of(file);
  if (!stem) return std::unexpected(pdf_to_office_text(format));
  const std::string out = platform::native_join(output_dir, utf8::repair(*stem) + "." + format);

  auto lo = detect_libreoffice(lo_custom, setup);
  if (!lo.found) return std::unexpected(pdf_to_office_text(format));
  auto before = FileSnapshot::take(out);
  // A failed import leaves LibreOffice's lock and temporary files beside the missing output.
  auto leftovers = LeftoverWatch::before_run(output_dir, platform::file_name_of(out));
  auto r = run_libreoffice(*lo.path, {"--headless", "--infilter=" + pdf_import_filter(format), "--convert-to",
                                      pdf_export_filter(format), "--outdir", output_dir, as_operand(file)});
  leftovers.remove_new();
  if (!r) return std::unexpected(libreoffice_start_failed_text(r.error()));
  if (!r->timed_out && r->exit_code == 0 && written_since(out, before)) return out;
  if (auto failed = libreoffice_failure(*r, out, before, output_dir)) return std::unexpected(*failed);
  return std::unexpected(pdf_to_office_text(format));
}

}  // namespace pelvaro::engine
