/*
 * Builds the profile argument for one soffice run: take_profile fills a Profile with the
 * persistent folder held by an exclusive flock, or a new mkdtemp folder. The Profile lives on
 * run_libreoffice's stack, so the lock is held until platform::run returns. Its destructor then
 * closes the lock and deletes a temporary folder.
 */
#include "engine/libreoffice.h"

#include <cstdio>
#include <sys/stat.h>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <unistd.h>

#include "engine/detect.h"
#include "engine/util.h"
#include "platform/fs.h"
#include "platform/paths.h"

namespace pelvaro::engine {

namespace {

struct Profile {
  std::string folder;
  int lock_fd = -1;
  bool temporary = false;

  ~Profile() {
    if (lock_fd >= 0) ::close(lock_fd);  // releases the lock
    if (temporary && !folder.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(folder, ec);
      platform::release_temp_folder(folder);
    }
  }
};

void take_profile(Profile& p) {
  std::string data = platform::data_folder(platform::Env::current());
  if (!data.empty() && platform::create_dirs(data)) {
    std::string lock = platform::native_join(data, "libreoffice-profile.lock");
    int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    // LOCK_NB makes a lock held elsewhere fail at once instead of waiting; the descriptor is then
    // closed and the temporary folder below is made instead.
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      p.lock_fd = fd;
      p.folder = platform::native_join(data, "libreoffice-profile");
      return;
    }
    if (fd >= 0) ::close(fd);
  }
  // mkdtemp fills in the six X's in place; if it fails the folder stays empty and soffice gets no
  // profile argument.
  std::string tmpl = (std::filesystem::temp_directory_path() / "pelvaro-lo-XXXXXX").string();
  if (::mkdtemp(tmpl.data())) {
    p.folder = tmpl;
    p.temporary = true;
    platform::register_temp_folder(tmpl);
  }
}

}  // namespace

std::expected<platform::RunResult, std::string> run_libreoffice(const std::string& soffice,
                                                                const std::vector<std::string>& args) {
  Profile profile;
  take_profile(profile);
  std::vector<std::string> all;
  if (!profile.folder.empty()) {
    // A backslash separator selects the Windows form of the file URL.
    auto rule = platform::native_separator() == '\\' ? UrlRule::Windows : UrlRule::Posix;
    all.push_back("-env:UserInstallation=" + file_url(profile.folder, rule));
  }
  all.insert(all.end(), args.begin(), args.end());
  platform::RunRequest rq{program_path(soffice), all, platform::Stdio::Inherit, limits().run, {}};
  return platform::run(rq);
}

}  // namespace pelvaro::engine
