/*
 * Opens a PDF file for reading through positioned reads and loads a qpdf document from it.
 * `open_for_pages` checks the file and wraps its descriptor in a `PreadSource`, and `load_from`
 * parses a document from that source and mends its page tree. The source keeps a cursor (position
 * plus 64 KiB window) for ordinary threads and one per thread for threads marked by
 * `read_copies_on_this_thread`. Marked threads can therefore read stream data while the parsing
 * thread moves its own position.
 */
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
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "pdf/pages_tree.h"
#include "platform/fs.h"

namespace pelvaro::pdf {

namespace {

// Threads that only read stream data of copies, while another thread parses the document.
thread_local bool copy_reader = false;

// Reads with pread through a 64 KiB window; behaves as qpdf's file source does (reads record
// where they started, an unread character steps back one). Threads that read copies' stream data
// have a position and window each, and leave the offset of the last read (which qpdf's parser
// keeps in the source itself) to the parsing thread.
class PreadSource : public InputSource {
 public:
  PreadSource(int fd, std::string name, qpdf_offset_t size) : fd_(fd), name_(std::move(name)), size_(size) {}
  ~PreadSource() override { ::close(fd_); }

  // Returns the offset of the first CR or LF at or after the position and leaves the position
  // after the whole run of CR and LF characters that follows it. At end of file it returns the
  // final position. Reads in 4 KiB chunks, so a chunk without an end of line simply moves on to
  // the next.
  qpdf_offset_t findAndSkipNextEOL() override {
    Cursor& c = cursor();
    char buf[4096];
    for (;;) {
      qpdf_offset_t at = c.pos;
      size_t len = read(buf, sizeof buf);
      if (len == 0) return c.pos;
      const char* p = static_cast<const char*>(std::memchr(buf, '\r', len));
      const char* q = static_cast<const char*>(std::memchr(buf, '\n', len));
      const char* eol = p && q ? std::min(p, q) : p ? p : q;
      if (!eol) continue;
      qpdf_offset_t result = at + (eol - buf);
      c.pos = result + 1;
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
  qpdf_offset_t tell() override { return cursor().pos; }
  void seek(qpdf_offset_t offset, int whence) override {
    Cursor& c = cursor();
    qpdf_offset_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? c.pos : size_;
    // SEEK_END counts from the size taken when the file was opened, so growth of the file
    // afterwards is not seen.
    if (base + offset < 0) throw std::system_error(EINVAL, std::generic_category(), name_ + ": seek");
    c.pos = base + offset;
  }
  void rewind() override { cursor().pos = 0; }
  size_t read(char* out, size_t length) override {
    Cursor& c = cursor();
    // `last_offset` is the inherited field qpdf's parser reads back. Only unmarked threads set it,
    // so copy readers never disturb the parser's record.
    if (!copy_reader) last_offset = c.pos;
    size_t done = 0;
    while (done < length) {
      // Bytes already in the window are served from memory first.
      if (c.pos >= c.win_start && c.pos < c.win_start + c.win_len) {
        size_t n = std::min<size_t>(length - done, static_cast<size_t>(c.win_start + c.win_len - c.pos));
        std::memcpy(out + done, c.window.data() + (c.pos - c.win_start), n);
        done += n;
        c.pos += static_cast<qpdf_offset_t>(n);
        continue;
      }
      // A request of at least the window size bypasses the window and leaves it as it was.
      if (length - done >= kWindow) {  // large reads go straight to the caller
        ssize_t n = pread_all(out + done, length - done, c.pos);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
        c.pos += n;
        continue;
      }
      if (c.window.empty()) c.window.resize(kWindow);
      // The window is refilled at the position. Near end of file it holds fewer bytes, and a read
      // of zero ends the loop with a short count.
      ssize_t n = pread_all(c.window.data(), kWindow, c.pos);
      c.win_start = c.pos;
      c.win_len = n > 0 ? n : 0;
      if (n <= 0) break;
    }
    return done;
  }
  void unreadCh(char) override {
    Cursor& c = cursor();
    // Steps back one byte whatever the character is, and never below offset 0.
    if (c.pos > 0) --c.pos;
  }

 private:
  static constexpr size_t kWindow = size_t(1) << 16;
  struct Cursor {
    qpdf_offset_t pos = 0;
    std::vector<char> window;
    qpdf_offset_t win_start = 0, win_len = 0;
  };
  Cursor& cursor() { return copy_reader ? other_cursor() : main_; }
  Cursor& other_cursor() {
    std::lock_guard lock(others_mutex_);
    // The mutex guards only the map lookup. Each cursor is used by its own thread alone, and the
    // unique_ptr keeps its address stable as the map grows.
    auto& c = others_[std::this_thread::get_id()];
    if (!c) c = std::make_unique<Cursor>();
    return *c;
  }
  ssize_t pread_all(char* out, size_t len, qpdf_offset_t at) {
    for (;;) {
      ssize_t n = ::pread(fd_, out, len, at);
      // Zero means end of file. Interrupted reads are retried, and any other error throws.
      if (n >= 0) return n;
      if (errno != EINTR) throw std::system_error(errno, std::generic_category(), name_ + ": read");
    }
  }
  int fd_;
  std::string name_;
  qpdf_offset_t size_;
  Cursor main_;
  std::mutex others_mutex_;
  std::map<std::thread::id, std::unique_ptr<Cursor>> others_;
};

}  // namespace

void read_copies_on_this_thread() { copy_reader = true; }

std::expected<std::shared_ptr<InputSource>, std::string> open_for_pages(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(platform::os_error(errno));
  struct stat st{};
  // A directory is refused as EISDIR. If fstat fails, `st` stays zeroed, so its errno is reported
  // instead.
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
    // Rewinds first, so a source that served an earlier load can be parsed again from the start.
    source->seek(0, SEEK_SET);
    doc->processInputSource(source);
    // A page tree that cannot be mended makes the whole load fail with that error.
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
