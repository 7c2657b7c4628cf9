/*
 * Finds the external programs the engine uses: LibreOffice, Tesseract and Microsoft Office. For
 * the first two, build_candidates lists a custom path, fixed install paths with wildcards
 * expanded, and matching files in absolute PATH folders. search runs each existing candidate with
 * --version under the shared query limits and takes the first that exits with 0. engine_status
 * runs the three detections in turn, and make_status folds them into one EngineStatus that to_json
 * writes in a fixed key order.
 */
#include "engine/detect.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <glob.h>
#include <sys/stat.h>

#include "common/utf8.h"
#include "engine/util.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace pelvaro::engine {

// Install paths and program names for Windows; word_paths is set only here.
SearchSetup SearchSetup::windows() {
  SearchSetup s;
  s.libreoffice = {{"C:\\Program Files\\LibreOffice\\program\\soffice.exe",
                    "C:\\Program Files (x86)\\LibreOffice\\program\\soffice.exe"},
                   {"soffice.exe"}};
  s.tesseract = {{"C:\\Program Files\\Tesseract-OCR\\tesseract.exe",
                  "C:\\Program Files (x86)\\Tesseract-OCR\\tesseract.exe"},
                 {"tesseract.exe"}};
  s.word_paths = {
      "C:\\Program Files\\Microsoft Office\\root\\Office16\\WINWORD.EXE",
      "C:\\Program Files (x86)\\Microsoft Office\\root\\Office16\\WINWORD.EXE",
      "C:\\Program Files\\Microsoft Office\\Office16\\WINWORD.EXE",
      "C:\\Program Files (x86)\\Microsoft Office\\Office16\\WINWORD.EXE",
      "C:\\Program Files\\Microsoft Office\\Office15\\WINWORD.EXE",
      "C:\\Program Files (x86)\\Microsoft Office\\Office15\\WINWORD.EXE",
  };
  s.path_rule = PathRule::Windows;
  return s;
}

SearchSetup SearchSetup::posix() {
  SearchSetup s;
  s.libreoffice = {{"/usr/bin/soffice", "/usr/bin/libreoffice", "/usr/lib/libreoffice/program/soffice",
                    "/opt/libreoffice*/program/soffice", "/usr/local/bin/soffice", "/usr/local/bin/libreoffice"},
                   {"soffice", "libreoffice"}};
  s.tesseract = {{"/usr/bin/tesseract", "/usr/local/bin/tesseract"}, {"tesseract"}};
  s.path_rule = PathRule::Posix;
  return s;
}

SearchSetup SearchSetup::native() {
  // The platform is chosen by its native path separator, a backslash meaning Windows.
  SearchSetup s = platform::native_separator() == '\\' ? windows() : posix();
  // A PATH that is not valid text adds no candidate.
  if (const char* p = std::getenv("PATH"); p && utf8::valid(p)) s.path_env = std::string(p);
  return s;
}

// One Limits shared by every caller and created on first use; the reference lets callers change
// it.
Limits& limits() {
  static Limits l;
  return l;
}

// Splits on ';' on Windows or ':' elsewhere and drops empty parts, so /usr/bin::/bin gives two
// folders. On Windows, quotes are removed and toggle quoting, so "C:\a;b";D:\x gives C:\a;b and
// D:\x.
std::vector<std::string> split_path_env(const std::string& value, PathRule rule) {
  std::vector<std::string> out;
  const char sep = rule == PathRule::Windows ? ';' : ':';
  std::string cur;
  bool quoted = false;
  auto flush = [&] {
    if (!cur.empty()) out.push_back(cur);
    cur.clear();
  };
  for (char c : value) {
    if (rule == PathRule::Windows && c == '"') {
      quoted = !quoted;  // a quoted part may hold the separator
      continue;
    }
    if (c == sep && !quoted) {
      flush();
      continue;
    }
    cur += c;
  }
  flush();
  return out;
}

namespace {

// A PATH folder that does not depend on the working folder ("C:\x", "\\server\share", "/x").
bool absolute_folder(const std::string& dir, PathRule rule) {
  // dir is never empty here, because split_path_env drops empty parts. On Windows a drive-relative
  // form such as C:x is refused.
  if (rule == PathRule::Posix) return dir.front() == '/';
  auto sep = [](char c) { return c == '\\' || c == '/'; };
  if (dir.size() >= 2 && sep(dir[0]) && sep(dir[1])) return true;
  return dir.size() >= 3 && std::isalpha(static_cast<unsigned char>(dir[0])) && dir[1] == ':' && sep(dir[2]);
}

std::string join(const std::string& dir, const std::string& name, PathRule rule) {
  return rule == PathRule::Windows ? platform::join_windows(dir, name) : platform::join_posix(dir, name);
}

// An install path with a wildcard stands for every match, newest name first.
std::vector<std::string> expand(const std::string& pattern) {
  if (pattern.find('*') == std::string::npos) return {pattern};
  std::vector<std::string> out;
  glob_t g{};
  // No match or a glob failure gives an empty list; globfree still runs on the zeroed glob_t.
  if (::glob(pattern.c_str(), 0, nullptr, &g) == 0)
    for (size_t i = 0; i < g.gl_pathc; ++i) out.emplace_back(g.gl_pathv[i]);
  ::globfree(&g);
  // Sorts in descending byte order, so libreoffice7.6 comes before libreoffice7.5.
  std::sort(out.rbegin(), out.rend());
  return out;
}

platform::RunRequest query_request(const std::string& program, std::vector<std::string> args,
                                   std::optional<std::string> search_path = std::nullopt) {
  // Output is captured and capped at kQueryOutputCap; the timeout comes from the shared limits().
  platform::RunRequest rq{program, std::move(args), platform::Stdio::Capture, limits().query, std::move(search_path)};
  rq.max_output = kQueryOutputCap;
  return rq;
}

// The version query of one candidate; none when it cannot start or does not exit with 0.
std::optional<std::string> version_query(const std::string& path) {
  auto rq = query_request(program_path(path), {"--version"});
  auto r = platform::run(rq);
  // A failed start, a timeout or a nonzero exit rejects the candidate, and the search moves on.
  if (!r || r->timed_out || r->exit_code != 0) return std::nullopt;
  return r->out;
}

struct Accepted {
  std::string path, output;
};

std::optional<Accepted> search(const std::optional<std::string>& custom, const CandidateTable& table,
                               const SearchSetup& setup) {
  for (const auto& c : build_candidates(custom, table, setup)) {
    if (!path_exists(c)) continue;
    // The accepted path is stored with ill-formed UTF-8 repaired so it can go into JSON text; the
    // query itself used the raw path.
    if (auto out = version_query(c)) return Accepted{utf8::repair(c), *out};
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::string> build_candidates(const std::optional<std::string>& custom, const CandidateTable& table,
                                          const SearchSetup& setup) {
  std::vector<std::string> out;
  // A blank custom path is ignored; a non-blank one is kept untrimmed and tried first.
  if (custom && !trim(*custom).empty()) out.push_back(*custom);
  for (const auto& p : table.install_paths)
    for (auto& e : expand(p)) out.push_back(std::move(e));
  if (setup.path_env) {
    for (const auto& dir : split_path_env(*setup.path_env, setup.path_rule)) {
      if (!absolute_folder(dir, setup.path_rule)) continue;  // never the working folder
      for (const auto& name : table.names) {
        auto p = join(dir, name, setup.path_rule);
        // Only PATH entries are filtered by existence here; duplicates of earlier candidates are
        // not removed.
        if (path_exists(p)) out.push_back(p);
      }
    }
  }
  return out;
}

std::string first_line(const std::string& text) {
  size_t nl = text.find('\n');
  if (nl == std::string::npos) return text;
  std::string line = text.substr(0, nl);
  // A CRLF line ending loses its carriage return too.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// The first line is never checked; each later line counts when it trims to vie. Output of a header
// line, then eng, then vie, one per line, gives true.
bool lists_vietnamese(const std::string& out) {
  size_t pos = out.find('\n');
  while (pos != std::string::npos) {
    size_t next = out.find('\n', pos + 1);
    std::string line = out.substr(pos + 1, next == std::string::npos ? std::string::npos : next - pos - 1);
    if (trim(line) == "vie") return true;
    pos = next;
  }
  return false;
}

LibreOffice detect_libreoffice(const std::optional<std::string>& custom, const SearchSetup& setup) {
  auto a = search(custom, setup.libreoffice, setup);
  if (!a) return {};
  // The version is the whole trimmed output of --version.
  return {true, a->path, trim(a->output)};
}

MsOffice detect_ms_office(const SearchSetup& setup) {
  // An existing Word executable is enough, and no program runs in that case.
  for (const auto& p : setup.word_paths)
    if (path_exists(p)) return {true, std::string("Microsoft Office (Word, Excel, PowerPoint)")};
  // Otherwise PowerShell tries to create a Word COM object; with no PATH set it gets an empty
  // search path instead of none.
  auto rq = query_request(setup.powershell,
                          {"-Command",
                           "$w = New-Object -ComObject Word.Application -ErrorAction SilentlyContinue; if ($w) { "
                           "Write-Output 'OK'; $w.Quit([ref]0) }"},
                          setup.path_env ? setup.path_env : std::optional<std::string>(std::string()));
  auto r = platform::run(rq);
  // Only the output is looked at: OK anywhere in it counts, whatever the exit code.
  if (r && r->out.find("OK") != std::string::npos) return {true, std::string("Microsoft Office 365 / 2021")};
  return {};
}

Tesseract detect_tesseract(const std::optional<std::string>& custom, const SearchSetup& setup) {
  auto a = search(custom, setup.tesseract, setup);
  if (!a) return {};
  // The version is the trimmed first line of the --version output; vietnamese_ready starts false.
  Tesseract t{true, a->path, trim(first_line(a->output)), false};
  auto r = platform::run(query_request(program_path(a->path), {"--list-langs"}));
  // A second run lists the languages; a failed start or a timeout leaves vietnamese_ready false.
  if (r && !r->timed_out) t.vietnamese_ready = lists_vietnamese(r->out);
  return t;
}

EngineStatus make_status(const LibreOffice& lo, const MsOffice& ms, const Tesseract& tess) {
  EngineStatus s;
  s.libre_office_available = lo.found;
  s.libre_office_path = lo.path;
  s.libre_office_version = lo.version;
  s.ms_office_available = ms.found;
  s.ms_office_version = ms.version;
  s.office_ready = ms.found || lo.found;
  // Microsoft Office wins over LibreOffice when both are found; the last text is shown when
  // neither is.
  s.office_engine_name = ms.found   ? "Microsoft Office (Word/Excel/PowerPoint)"
                         : lo.found ? "LibreOffice Headless"
                                    : "Chưa cài đặt";
  s.tesseract_available = tess.found;
  s.tesseract_path = tess.path;
  s.tesseract_version = tess.version;
  s.vietnamese_ocr_ready = tess.found && tess.vietnamese_ready;
  return s;
}

EngineStatus engine_status(const std::optional<std::string>& lo_custom, const std::optional<std::string>& tess_custom,
                           const SearchSetup& setup) {
  // Each detection may start processes and wait on them.
  auto lo = detect_libreoffice(lo_custom, setup);
  auto ms = detect_ms_office(setup);
  auto tess = detect_tesseract(tess_custom, setup);
  return make_status(lo, ms, tess);
}

ordered_json to_json(const EngineStatus& s) {
  auto opt = [](const std::optional<std::string>& v) { return v ? ordered_json(*v) : ordered_json(nullptr); };
  // ordered_json keeps insertion order, so keys come out in this order; missing optional values
  // become null.
  ordered_json j = ordered_json::object();
  j["libreOfficeAvailable"] = s.libre_office_available;
  j["libreOfficePath"] = opt(s.libre_office_path);
  j["libreOfficeVersion"] = opt(s.libre_office_version);
  j["msOfficeAvailable"] = s.ms_office_available;
  j["msOfficeVersion"] = opt(s.ms_office_version);
  j["officeReady"] = s.office_ready;
  j["officeEngineName"] = s.office_engine_name;
  j["tesseractAvailable"] = s.tesseract_available;
  j["tesseractPath"] = opt(s.tesseract_path);
  j["tesseractVersion"] = opt(s.tesseract_version);
  j["vietnameseOcrReady"] = s.vietnamese_ocr_ready;
  return j;
}

}  // namespace pelvaro::engine
