/*
 * Validates the page's dialog options and turns filter extensions into case-insensitive glob
 * patterns. It shapes each dialog result as the { selected, sizes } object that the bridge script
 * unpacks. CannedDialogs replays answers from a JSON file named by PELVARO_TEST_DIALOG, one per
 * dialog in order, through the same dialog_answer.
 */
#include "shell/dialog.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdlib>

#include "platform/fs.h"

namespace pelvaro::shell {

// Null options give the defaults, and absent or null keys keep theirs. The first key with the
// wrong type ends parsing with its own message.
std::expected<DialogOptions, std::string> parse_dialog_options(const json& o) {
  DialogOptions d;
  if (o.is_null()) return d;
  if (!o.is_object()) return std::unexpected("dialog options must be an object");
  auto flag = [&](const char* key, bool& out) -> bool {
    auto it = o.find(key);
    if (it == o.end() || it->is_null()) return true;
    if (!it->is_boolean()) return false;
    out = it->get<bool>();
    return true;
  };
  if (!flag("multiple", d.multiple)) return std::unexpected("dialog option multiple must be a boolean");
  if (!flag("directory", d.directory)) return std::unexpected("dialog option directory must be a boolean");
  if (auto it = o.find("title"); it != o.end() && !it->is_null()) {
    if (!it->is_string()) return std::unexpected("dialog option title must be a string");
    d.title = it->get<std::string>();
  }
  if (auto it = o.find("filters"); it != o.end() && !it->is_null()) {
    if (!it->is_array()) return std::unexpected("dialog option filters must be an array");
    for (const auto& f : *it) {
      auto name = f.find("name");
      auto exts = f.find("extensions");
      // Both name and extensions are required; any bad filter or extension rejects the whole
      // options object.
      if (!f.is_object() || name == f.end() || !name->is_string() || exts == f.end() || !exts->is_array())
        return std::unexpected("a dialog filter needs a name and a list of extensions");
      DialogFilter df{name->get<std::string>(), {}};
      for (const auto& e : *exts) {
        if (!e.is_string()) return std::unexpected("a dialog filter extension must be a string");
        df.extensions.push_back(e.get<std::string>());
      }
      d.filters.push_back(std::move(df));
    }
  }
  return d;
}

// Each letter becomes a bracket pair of both cases, and glob metacharacters are bracketed so they
// match literally. So "Png" gives "*.[pP][nN][gG]" and "a*" gives "*.[aA][*]".
std::string extension_pattern(const std::string& ext) {
  if (ext == "*" || ext.empty()) return "*";
  std::string p = "*.";
  for (unsigned char c : ext) {
    if (std::isalpha(c)) {
      p += '[';
      p += static_cast<char>(std::tolower(c));
      p += static_cast<char>(std::toupper(c));
      p += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      p += '[';
      p += static_cast<char>(c);
      p += ']';
    } else {
      p += static_cast<char>(c);
    }
  }
  return p;
}

std::vector<std::optional<uint64_t>> file_sizes(const std::vector<std::string>& paths) {
  std::vector<std::optional<uint64_t>> out;
  out.reserve(paths.size());
  for (const auto& p : paths) {
    struct stat st {};
    // stat follows symbolic links; directories and missing paths get null.
    if (::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode))
      out.emplace_back(static_cast<uint64_t>(st.st_size));
    else
      out.emplace_back(std::nullopt);
  }
  return out;
}

// The result always holds exactly count entries, with null wherever a size is missing or lies
// beyond the vector.
json size_list(const std::vector<std::optional<uint64_t>>& sizes, size_t count) {
  json out = json::array();
  for (size_t i = 0; i < count; ++i) {
    if (i < sizes.size() && sizes[i])
      out.push_back(*sizes[i]);
    else
      out.push_back(nullptr);
  }
  return out;
}

json dialog_answer(const DialogOptions& o, const std::vector<std::string>& chosen,
                   const std::vector<std::optional<uint64_t>>& sizes) {
  // A single-choice dialog reports its first path only, so only that one's size.
  size_t shown = chosen.empty() ? 0 : o.multiple ? chosen.size() : 1;
  json selected = shown == 0 ? json(nullptr) : o.multiple ? json(chosen) : json(chosen.front());
  return json{{"selected", std::move(selected)}, {"sizes", size_list(sizes, shown)}};
}

json dialog_answer(const DialogOptions& o, const std::vector<std::string>& chosen) {
  return dialog_answer(o, chosen, file_sizes(chosen));
}

std::optional<CannedDialogs> CannedDialogs::from_environment() {
  const char* path = std::getenv("PELVARO_TEST_DIALOG");
  // An unset variable gives nullopt, which differs from the empty list returned for an unreadable
  // file.
  if (!path || !*path) return std::nullopt;
  auto c = from_file(path);
  if (!c) return CannedDialogs{};  // an unreadable list cancels every dialog rather than showing one
  return std::move(*c);
}

std::expected<CannedDialogs, std::string> CannedDialogs::from_file(const std::string& path) {
  auto text = platform::read_file(path);
  if (!text) return std::unexpected(text.error());
  json v = json::parse(*text, nullptr, false);
  if (v.is_discarded() || !v.is_array()) return std::unexpected("the canned dialog file must hold a JSON array");
  CannedDialogs c;
  for (auto& e : v) c.answers_.push_back(e);
  return c;
}

json CannedDialogs::next(const DialogOptions& o) {
  // Once the answers run out, a bare null is returned instead of a { selected, sizes } object.
  if (next_ >= answers_.size()) return nullptr;
  const json& a = answers_[next_++];
  std::vector<std::string> chosen;
  // A string is one path, an array keeps only its string items, and anything else counts as a
  // cancel.
  if (a.is_string()) {
    chosen.push_back(a.get<std::string>());
  } else if (a.is_array()) {
    for (auto& p : a)
      if (p.is_string()) chosen.push_back(p.get<std::string>());
  }
  return dialog_answer(o, chosen);
}

}  // namespace pelvaro::shell
