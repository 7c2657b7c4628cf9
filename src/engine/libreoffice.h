#pragma once
// Running LibreOffice headless with a profile folder of its own, so that a LibreOffice the user
// has open (which would take the request over and exit without converting) never interferes.
#include <expected>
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

}  // namespace pelvaro::engine
