#include "pdf/pages_source.h"

#include <qpdf/InputSource.hh>
#include <qpdf/Pl_Discard.hh>
#include <qpdf/QPDFLogger.hh>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "pdf/pages_tree.h"
#include "platform/fs.h"

namespace pelvaro::pdf {

namespace {

// Reads with pread through a 64 KiB window; behaves as qpdf's file source does (reads record
// where they started, an unread character steps back one).
class PreadSource : public InputSource {
 public:
  PreadSource(int fd, std::string name, qpdf_offset_t size) : fd_(fd), name_(std::move(name)), size_(size) {}
  ~PreadSource() override { ::close(fd_); }

  qpdf_offset_t findAndSkipNextEOL() override {
    char buf[4096];
    for (;;) {
      qpdf_offset_t at = pos_;
      size_t len = read(buf, sizeof buf);
      if (len == 0) return tell();
      const char* p = static_cast<const char*>(std::memchr(buf, '\r', len));
      const char* q = static_cast<const char*>(std::memchr(buf, '\n', len));
      const char* eol = p && q ? std::min(p, q) : p ? p : q;
      if (!eol) continue;
      qpdf_offset_t result = at + (eol - buf);
      pos_ = result + 1;
      char ch;
      while (read(&ch, 1) == 1) {
        if (ch != '\r' && ch != '\n') {
          unreadCh(ch);
          break;
        }
      }
      return result;
    }
  }
  std::string const& getName() const override { return name_; }
  qpdf_offset_t tell() override { return pos_; }
  void seek(qpdf_offset_t offset, int whence) override {
    qpdf_offset_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? pos_ : size_;
    if (base + offset < 0) throw std::system_error(EINVAL, std::generic_category(), name_ + ": seek");
    pos_ = base + offset;
  }
  void rewind() override { pos_ = 0; }
  size_t read(char* out, size_t length) override {
    last_offset = pos_;
    size_t done = 0;
    while (done < length) {
      if (pos_ >= win_start_ && pos_ < win_start_ + win_len_) {
        size_t n = std::min<size_t>(length - done, static_cast<size_t>(win_start_ + win_len_ - pos_));
        std::memcpy(out + done, window_ + (pos_ - win_start_), n);
        done += n;
        pos_ += static_cast<qpdf_offset_t>(n);
        continue;
      }
      if (length - done >= sizeof window_) {  // large reads go straight to the caller
        ssize_t n = pread_all(out + done, length - done, pos_);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
        pos_ += n;
        continue;
      }
      ssize_t n = pread_all(window_, sizeof window_, pos_);
      win_start_ = pos_;
      win_len_ = n > 0 ? n : 0;
      if (n <= 0) break;
    }
    return done;
  }
  void unreadCh(char) override {
    if (pos_ > 0) --pos_;
  }

 private:
  ssize_t pread_all(char* out, size_t len, qpdf_offset_t at) {
    for (;;) {
      ssize_t n = ::pread(fd_, out, len, at);
      if (n >= 0) return n;
      if (errno != EINTR) throw std::system_error(errno, std::generic_category(), name_ + ": read");
    }
  }
  int fd_;
  std::string name_;
  qpdf_offset_t size_;
  qpdf_offset_t pos_ = 0;
  char window_[1 << 16];
  qpdf_offset_t win_start_ = 0, win_len_ = 0;
};


}  // namespace

std::expected<std::shared_ptr<InputSource>, std::string> open_for_pages(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(platform::os_error(errno));
  struct stat st{};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    int e = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    return std::unexpected(platform::os_error(e));
  }
  return std::make_shared<PreadSource>(fd, path, static_cast<qpdf_offset_t>(st.st_size));
}

std::expected<Doc, std::string> load_from(const std::shared_ptr<InputSource>& source) {
  auto doc = std::make_unique<QPDF>();
  doc->setLogger(quiet_logger());
  doc->setSuppressWarnings(true);
  try {
    source->seek(0, SEEK_SET);
    doc->processInputSource(source);
    if (auto tree = mend_page_tree(*doc); !tree) return std::unexpected(tree.error());
    return doc;
  } catch (const std::exception& e) {
    return std::unexpected(describe(e));
  }
}

std::expected<Doc, std::string> load_for_pages(const std::string& path) {
  auto source = open_for_pages(path);
  if (!source) return std::unexpected(source.error());
  return load_from(*source);
}

}  // namespace pelvaro::pdf
