#include "engine/libreoffice.h"

#include <cstdio>
#include <dirent.h>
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
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      p.lock_fd = fd;
      p.folder = platform::native_join(data, "libreoffice-profile");
      return;
    }
    if (fd >= 0) ::close(fd);
  }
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
    auto rule = platform::native_separator() == '\\' ? UrlRule::Windows : UrlRule::Posix;
    all.push_back("-env:UserInstallation=" + file_url(profile.folder, rule));
  }
  all.insert(all.end(), args.begin(), args.end());
  platform::RunRequest rq{program_path(soffice), all, platform::Stdio::Inherit, limits().run, {}};
  return platform::run(rq);
}

LeftoverWatch LeftoverWatch::before_run(const std::string& folder, const std::string& output_name) {
  LeftoverWatch w;
  w.folder_ = folder;
  w.lock_name_ = ".~lock." + output_name + "#";
  for (auto& e : w.scan()) w.before_.insert(std::move(e));
  return w;
}

std::vector<std::pair<std::string, uint64_t>> LeftoverWatch::scan() const {
  std::vector<std::pair<std::string, uint64_t>> out;
  DIR* d = ::opendir(folder_.c_str());
  if (!d) return out;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    bool temp = name.size() > 6 && name.starts_with("lu") && name.ends_with(".tmp");
    if (name != lock_name_ && !temp) continue;
    struct stat st{};
    // Regular files only: a link of that name is not LibreOffice's to leave, nor ours to follow.
    if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    out.emplace_back(std::move(name), static_cast<uint64_t>(st.st_ino));
  }
  ::closedir(d);
  return out;
}

void LeftoverWatch::remove_new() const {
  for (const auto& e : scan())
    if (!before_.count(e)) ::unlinkat(AT_FDCWD, platform::native_join(folder_, e.first).c_str(), 0);
}

}  // namespace pelvaro::engine
