#include "engine/office.h"

#include <unistd.h>

#include "engine/libreoffice.h"
#include "engine/messages.h"
#include "engine/util.h"
#include "common/utf8.h"
#include "pdf/document.h"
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

// LibreOffice converts into a private folder inside the output folder, so that it replaces
// nothing there while it works and whatever it leaves on a failure (its lock and temporary files,
// a half-written output) goes with that folder. Its result, named after the input, is then put
// in place at `out` in one rename. The error is the answer's text, or none for a run killed at
// the time limit or stopped (the command's own failure text).
std::expected<std::string, std::optional<std::string>> libreoffice_convert(
    const std::string& soffice, std::vector<std::string> args, const std::string& file, const std::string& output_dir,
    const std::string& made_name, const std::string& out) {
  auto priv = PrivateFolder::inside(output_dir);
  if (priv.path.empty()) return std::unexpected(libreoffice_folder_failed_text(output_dir, priv.error));
  const std::string made = platform::native_join(priv.path, made_name);
  auto before = FileSnapshot::take(made);
  args.insert(args.end(), {"--outdir", priv.path, as_operand(file)});
  auto r = run_libreoffice(soffice, args);
  if (!r) return std::unexpected(libreoffice_start_failed_text(r.error()));
  if (r->timed_out || r->stopped) return std::unexpected(std::nullopt);
  if (r->exit_code != 0 || !written_since(made, before))
    return std::unexpected(libreoffice_failed_text(r->exit_code, output_dir, folder_write_error(output_dir)));
  if (auto placed = place_output(made, out); !placed)
    return std::unexpected(libreoffice_folder_failed_text(output_dir, placed.error()));
  return out;
}

// The folders made for an output folder that was missing, deepest first; `undo` removes those
// still empty after a failed run.
struct MadeFolders {
  std::vector<std::string> made;
  static MadeFolders make(const std::string& folder) {
    MadeFolders m;
    for (std::string p = folder; !p.empty() && !path_exists(p);) {
      m.made.push_back(p);
      std::string up = platform::parent_of(p);
      if (up == p) break;
      p = up;
    }
    (void)platform::create_dirs(folder);
    return m;
  }
  void undo() const {
    for (const auto& f : made) ::rmdir(f.c_str());
  }
};

}  // namespace

std::expected<std::string, std::string> convert_office_to_pdf(const std::string& file, const std::string& output_dir,
                                                              const std::optional<std::string>& output_name,
                                                              const std::optional<std::string>& lo_custom,
                                                              const SearchSetup& setup) {
  if (output_name && !is_bare_file_name(*output_name)) return std::unexpected(no_office_engine_text());
  if (!path_exists(file)) return std::unexpected(file_missing_text(file));
  auto ext = extension_lower(file);
  auto stem = stem_of(file);
  (void)platform::create_dirs(output_dir);
  if (!stem) return std::unexpected(no_office_engine_text());
  const std::string out =
      platform::native_join(output_dir, output_name ? *output_name : utf8::repair(*stem) + ".pdf");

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
    std::vector<std::string> args{"--headless"};
    // LibreOffice reads a CSV in an 8-bit character set unless told otherwise: comma, double
    // quote, UTF-8.
    if (ext == "csv" && file_is_utf8(file)) args.push_back("--infilter=CSV:44,34,76");
    args.insert(args.end(), {"--convert-to", "pdf"});
    auto r = libreoffice_convert(*lo.path, std::move(args), file, output_dir, *stem + ".pdf", out);
    if (r) return *r;
    if (r.error()) return std::unexpected(*r.error());
  }
  return std::unexpected(no_office_engine_text());
}

std::expected<std::string, std::string> convert_pdf_to_office(const std::string& file, const std::string& format,
                                                              const std::string& output_dir,
                                                              const std::optional<std::string>& output_name,
                                                              const std::optional<std::string>& lo_custom,
                                                              const SearchSetup& setup) {
  if (output_name && !is_bare_file_name(*output_name)) return std::unexpected(pdf_to_office_text(format));
  auto stem = stem_of(file);
  if (!stem) return std::unexpected(pdf_to_office_text(format));
  // LibreOffice imports even a PDF that nobody can open, as a document saying that it cannot.
  if (auto doc = pdf::load(file); !doc) return std::unexpected(pdf_load_failed_text(doc.error()));
  const std::string out =
      platform::native_join(output_dir, output_name ? *output_name : utf8::repair(*stem) + "." + format);

  auto lo = detect_libreoffice(lo_custom, setup);
  if (!lo.found) return std::unexpected(pdf_to_office_text(format));
  // LibreOffice makes a missing output folder itself; here the folder has to hold the private one.
  auto made = MadeFolders::make(output_dir);
  auto r = libreoffice_convert(*lo.path,
                               {"--headless", "--infilter=" + pdf_import_filter(format), "--convert-to",
                                pdf_export_filter(format)},
                               file, output_dir, *stem + "." + format, out);
  if (r) return *r;
  made.undo();
  if (r.error()) return std::unexpected(*r.error());
  return std::unexpected(pdf_to_office_text(format));
}

}  // namespace pelvaro::engine
