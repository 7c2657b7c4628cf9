#pragma once
// Running LibreOffice headless with a profile folder of its own, so that a LibreOffice the user
// has open (which would take the request over and exit without converting) never interferes.
#include <cstdint>
#include <expected>
#include <set>
#include <utility>
#include <string>
#include <vector>

#include "platform/file_manager.h"
#include "platform/process.h"

namespace pelvaro::engine {

using platform::UrlRule;
using platform::file_url;

// Runs soffice with the given arguments after the profile argument, standard handles inherited
// and the conversion time limit. The profile lives in the data folder behind a lock; when the
// lock is taken (another Pelvaro process converts) a temporary profile is used and removed.
std::expected<platform::RunResult, std::string> run_libreoffice(const std::string& soffice,
                                                                const std::vector<std::string>& args);

// LibreOffice's working files in an output folder: the lock of the output (".~lock.NAME#") and
// its temporary files ("lu*.tmp"). Those that appear during a run are removed after it; those
// that were there before (another program's) stay.
class LeftoverWatch {
 public:
  static LeftoverWatch before_run(const std::string& folder, const std::string& output_name);
  void remove_new() const;

 private:
  std::string folder_, lock_name_;
  std::set<std::pair<std::string, uint64_t>> before_;  // name and inode
  std::vector<std::pair<std::string, uint64_t>> scan() const;
};

}  // namespace pelvaro::engine
