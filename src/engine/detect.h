#pragma once
// Finding LibreOffice, Microsoft Office and Tesseract on this machine. Nothing is cached:
// every caller detects again.
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"

namespace pelvaro::engine {

// Where one engine is looked for after the user's path.
struct CandidateTable {
  std::vector<std::string> install_paths;  // tried as written, in order (a '*' matches within one component)
  std::vector<std::string> names;          // executable names joined to every PATH folder
};

enum class PathRule { Windows, Posix };

// Everything a detection reads from the machine, so tests can stand in their own.
struct SearchSetup {
  CandidateTable libreoffice, tesseract;
  std::vector<std::string> word_paths;  // Microsoft Word install paths
  PathRule path_rule = PathRule::Posix;
  std::optional<std::string> path_env;  // the PATH value; none when not set
  std::string powershell = "powershell";

  static SearchSetup windows();  // the Windows install paths and names
  static SearchSetup posix();    // the Linux install paths and names
  // The running platform's table with the environment's PATH, read now.
  static SearchSetup native();
};

// Limits on the engines' child processes; tests shorten them.
struct Limits {
  std::chrono::milliseconds query{std::chrono::seconds(30)};    // version query, language list, probe
  std::chrono::milliseconds run{std::chrono::minutes(30)};      // conversions and recognition, each whole
  int ocr_processes = 0;  // recognition processes at once for a PDF; 0: as many as cores and memory allow
};
Limits& limits();

// A query's answer (version, language list, probe) is a few lines: what a program prints past
// this many bytes is read and not kept.
inline constexpr size_t kQueryOutputCap = 64 * 1024;

// PATH split into folders by the platform's rule (Windows: ';' separates, double quotes are
// removed; POSIX: ':' separates). Empty entries are kept out.
std::vector<std::string> split_path_env(const std::string& value, PathRule rule);

// The candidate list, built whole before any is tried: the user's path when it is not blank
// (as written), the install paths, then each absolute PATH folder joined with each name when that
// file exists (a relative folder would be looked up in the working folder).
std::vector<std::string> build_candidates(const std::optional<std::string>& custom, const CandidateTable& table,
                                          const SearchSetup& setup);

struct LibreOffice {
  bool found = false;
  std::optional<std::string> path, version;
};
struct MsOffice {
  bool found = false;
  std::optional<std::string> version;
};
struct Tesseract {
  bool found = false;
  std::optional<std::string> path, version;
  bool vietnamese_ready = false;
};

LibreOffice detect_libreoffice(const std::optional<std::string>& custom, const SearchSetup& setup);
MsOffice detect_ms_office(const SearchSetup& setup);
Tesseract detect_tesseract(const std::optional<std::string>& custom, const SearchSetup& setup);

inline LibreOffice detect_libreoffice(const std::optional<std::string>& custom) {
  return detect_libreoffice(custom, SearchSetup::native());
}
inline MsOffice detect_ms_office() { return detect_ms_office(SearchSetup::native()); }
inline Tesseract detect_tesseract(const std::optional<std::string>& custom) {
  return detect_tesseract(custom, SearchSetup::native());
}

// The first line of a text (up to the first line feed, a carriage return before it dropped).
std::string first_line(const std::string& text);
// Vietnamese data is listed: a line after the first (which names the data folder) is exactly "vie".
bool lists_vietnamese(const std::string& list_langs_output);

struct EngineStatus {
  bool libre_office_available = false;
  std::optional<std::string> libre_office_path, libre_office_version;
  bool ms_office_available = false;
  std::optional<std::string> ms_office_version;
  bool office_ready = false;
  std::string office_engine_name;
  bool tesseract_available = false;
  std::optional<std::string> tesseract_path, tesseract_version;
  bool vietnamese_ocr_ready = false;
};

EngineStatus make_status(const LibreOffice& lo, const MsOffice& ms, const Tesseract& tess);
// Runs the three detections in order: LibreOffice, Microsoft Office, Tesseract.
EngineStatus engine_status(const std::optional<std::string>& lo_custom, const std::optional<std::string>& tess_custom,
                           const SearchSetup& setup);
ordered_json to_json(const EngineStatus& s);

}  // namespace pelvaro::engine
