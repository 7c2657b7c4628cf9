#include "pdf/document.h"

#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/QPDFLogger.hh>
#include <qpdf/Pl_Discard.hh>

#include <cerrno>
#include <optional>
#include <string>
#include <unistd.h>
#include <system_error>
#include <thread>

#include "pdf/pages_tree.h"
#include "platform/fs.h"

namespace pelvaro::pdf {

std::string describe(const std::exception& e) {
  if (auto* s = dynamic_cast<const std::system_error*>(&e)) {
    return platform::os_error(s->code().value());
  }
  return e.what();
}

std::shared_ptr<QPDFLogger> quiet_logger() {
  static auto logger = [] {
    auto l = QPDFLogger::create();
    l->setWarn(std::make_shared<Pl_Discard>());
    l->setInfo(std::make_shared<Pl_Discard>());
    l->setError(std::make_shared<Pl_Discard>());
    return l;
  }();
  return logger;
}

std::expected<Doc, std::string> load(const std::string& path) {
  if (platform::is_directory(path)) return std::unexpected(platform::os_error(EISDIR));
  auto doc = std::make_unique<QPDF>();
  doc->setLogger(quiet_logger());
  doc->setSuppressWarnings(true);
  try {
    doc->processFile(path.c_str());
    if (auto tree = mend_page_tree(*doc); !tree) return std::unexpected(tree.error());
    return doc;
  } catch (const std::exception& e) {
    return std::unexpected(describe(e));
  }
}

Doc create_empty() {
  auto doc = std::make_unique<QPDF>();
  doc->setLogger(quiet_logger());
  doc->emptyPDF();
  return doc;
}

std::vector<QPDFObjectHandle> pages(QPDF& doc) { return doc.getAllPages(); }

namespace {

struct NeedsRepair {};

// The file opened as `load` opens it; a file qpdf had to repair raises `NeedsRepair`.
Doc open_sound(const std::string& path) {
  auto doc = std::make_unique<QPDF>();
  doc->setLogger(quiet_logger());
  doc->setSuppressWarnings(true);
  doc->processFile(path.c_str());
  if (doc->anyWarnings()) throw NeedsRepair{};
  return doc;
}

}  // namespace

PageReader::PageReader(std::string path, size_t stretch) : path_(std::move(path)), stretch_(stretch ? stretch : 1) {}

std::expected<std::optional<PageReader::Page>, std::string> PageReader::next() {
  if (whole_doc_) {
    if (given_ == whole_.size()) return std::nullopt;
    return Page{doc_.get(), whole_[given_++]};
  }
  bool again = started_ && given_ > 0;
  try {
    if (!started_) {
      started_ = true;
      if (platform::is_directory(path_)) return whole(false);
      doc_ = open_sound(path_);
      if (!walk_.start(*doc_)) return whole(false);
    } else {
      // The pages read so far may have led qpdf to rebuild the cross-reference table; later
      // objects would then be read by another table in a document opened afresh. (Other
      // warnings about the pages' objects are no matter here.)
      for (auto& w : doc_->getWarnings())
        if (w.getMessageDetail().find("reconstruct cross-reference") != std::string::npos) return whole(again);
      if (given_ % stretch_ == 0) {
        doc_.reset();
        doc_ = open_sound(path_);
      }
    }
    QPDFObjectHandle page;
    switch (walk_.next(*doc_, page)) {
      case SoundTreeWalk::End:
        if (doc_->anyWarnings()) return whole(again);
        return std::nullopt;
      case SoundTreeWalk::Unsound:
        return whole(again);
      case SoundTreeWalk::Page:
        // A repair found while reading the tree may mean another reading of the file.
        if (doc_->anyWarnings()) return whole(again);
        ++given_;
        return Page{doc_.get(), page};
    }
  } catch (const std::exception&) {
    // loaded whole, which gives the failure as loading describes it
  } catch (const NeedsRepair&) {
  }
  return whole(again);
}

std::expected<std::optional<PageReader::Page>, std::string> PageReader::whole(bool again) {
  doc_.reset();
  whole_doc_ = true;
  given_ = 0;
  auto loaded = load(path_);
  if (!loaded) return std::unexpected(loaded.error());
  doc_ = std::move(*loaded);
  try {
    whole_ = pages(*doc_);
  } catch (const std::exception& e) {
    return std::unexpected(describe(e));
  }
  restarted_ = again;
  if (whole_.empty()) return std::nullopt;
  return Page{doc_.get(), whole_[given_++]};
}

void PageReader::close() {
  whole_.clear();
  doc_.reset();
}

namespace {

// The writer's end: buffered writes to a descriptor that keep the first failure's errno. (The
// writer's own file output drops errors of buffered writes, so a full disk would leave a
// truncated file reported as saved.) Nothing is raised here: the writer finishes its pipelines
// from destructors.
class FdSink : public Pipeline {
 public:
  explicit FdSink(int fd) : Pipeline("output file", nullptr), fd_(fd) { buf_.reserve(kSize); }
  void write(unsigned char const* data, size_t len) override {
    if (buf_.size() + len > kSize) flush();
    if (len >= kSize) return put(data, len);
    buf_.append(reinterpret_cast<const char*>(data), len);
  }
  void finish() override { flush(); }
  int error() const { return error_; }

 private:
  static constexpr size_t kSize = 1 << 16;
  void flush() {
    put(reinterpret_cast<const unsigned char*>(buf_.data()), buf_.size());
    buf_.clear();
  }
  void put(unsigned char const* data, size_t len) {
    while (len > 0 && error_ == 0) {
      ssize_t n = ::write(fd_, data, len);
      if (n < 0) {
        if (errno != EINTR) error_ = errno;
        continue;
      }
      data += n;
      len -= static_cast<size_t>(n);
    }
  }
  int fd_;
  int error_ = 0;
  std::string buf_;
};

// The writer takes the key length of RC4 encryption from the encryption dictionary's /Length,
// and reads a missing one as 0 bits where the reader took its default: streams would be
// written with a key no reader derives. The dictionary is given the length of the key the
// reader used (the writer makes its own dictionary; the loaded one is only read).
void pin_key_length(QPDF& src) {
  QPDFObjectHandle enc = src.getTrailer().getKey("/Encrypt");
  if (!enc.isDictionary()) return;
  QPDFObjectHandle v = enc.getKey("/V");
  if (!v.isInteger() || v.getIntValue() < 2) return;  // a V 1 key is 40 bits whatever /Length says
  const long long bits = static_cast<long long>(src.getEncryptionKey().size()) * 8;
  QPDFObjectHandle length = enc.getKey("/Length");
  if (!length.isInteger() || length.getIntValue() != bits)
    enc.replaceKey("/Length", QPDFObjectHandle::newInteger(bits));
}

// The first warning raised while writing that means the output lost data: stream data that
// could not be read or decoded, written empty or cut short. Warnings about repairs of the input
// (a rebuilt cross-reference table, a recovered stream length) also come while writing, as
// objects are read lazily; they leave the output as sound as the input reads.
std::optional<std::string> damage(const std::vector<QPDFExc>& warnings) {
  for (size_t i = 0; i < warnings.size(); ++i) {
    const std::string& detail = warnings[i].getMessageDetail();
    if (detail.starts_with("unexpected EOF reading stream data")) return warnings[i].what();
    if (detail.starts_with("error decoding stream data")) {
      // Decoding is retried on the raw data, which is then written as it is.
      bool retried = i + 1 < warnings.size() &&
                     warnings[i + 1].getMessageDetail().starts_with("stream will be re-processed without filtering");
      if (!retried) return warnings[i].what();
    }
  }
  return std::nullopt;
}

std::expected<void, std::string> write_to(platform::AtomicFile& tmp, QPDF& qpdf, const SaveOptions& options) {
  QPDF* doc = &qpdf;
  QPDF* encryption = options.encryption_from ? options.encryption_from : doc->isEncrypted() ? doc : nullptr;
  try {
    if (encryption) pin_key_length(*encryption);
    // What was reported so far is about the input as it was read and edited.
    (void)doc->getWarnings();
    if (options.encryption_from) (void)options.encryption_from->getWarnings();
    // The writer fills in /Size only when the trailer has the key; a repaired file may lack it.
    if (!doc->getTrailer().hasKey("/Size")) doc->getTrailer().replaceKey("/Size", QPDFObjectHandle::newInteger(0));
    FdSink sink(tmp.fd());
    QPDFWriter w(*doc);
    w.setOutputPipeline(&sink);
    w.setCompressStreams(options.compress_streams);
    w.setDecodeLevel(qpdf_dl_none);
    w.setObjectStreamMode(options.object_streams ? qpdf_o_generate : qpdf_o_disable);
    if (options.deflate_unfiltered) w.setCompressStreams(true);
    w.setLinearization(false);
    if (!options.min_version.empty()) w.setMinimumPDFVersion(options.min_version);
    if (options.encryption_from) w.copyEncryptionParameters(*options.encryption_from);
    if (options.deterministic_id && !options.encryption_from && !doc->isEncrypted()) w.setDeterministicID(true);
    w.write();
    sink.finish();
    if (sink.error()) return std::unexpected(platform::os_error(sink.error()));
    // Stream data of copied objects is read by the document written; of the others, by the
    // document they belong to.
    if (auto d = damage(doc->getWarnings())) return std::unexpected(*d);
    if (options.encryption_from)
      if (auto d = damage(options.encryption_from->getWarnings())) return std::unexpected(*d);
  } catch (const std::exception& e) {
    return std::unexpected(describe(e));
  }
  return {};
}

}  // namespace

std::expected<platform::AtomicFile, std::string> save_unrenamed(Doc doc, const std::string& path,
                                                               const SaveOptions& options) {
  auto tmp = platform::AtomicFile::create(path);
  if (!tmp) return std::unexpected(tmp.error());
  if (auto w = write_to(*tmp, *doc, options); !w) return std::unexpected(w.error());
  doc.reset();
  tmp->finish_writing();
  return std::move(*tmp);
}

std::expected<void, std::string> save(Doc doc, const std::string& path, const SaveOptions& options) {
  auto tmp = platform::AtomicFile::create(path);
  if (!tmp) return std::unexpected(tmp.error());
  if (auto w = write_to(*tmp, *doc, options); !w) return std::unexpected(w.error());
  if (platform::can_replace_open_files()) {
    // Dropping a large document takes a while (a quarter of a second for 4000 pages): it goes
    // while the file is flushed and renamed.
    try {
      std::expected<void, std::string> done;
      {
        std::jthread teardown([&doc] { doc.reset(); });
        done = tmp->commit();
      }
      return done;
    } catch (const std::system_error&) {
      // no thread to spare
    }
  }
  doc.reset();
  return tmp->commit();
}

}  // namespace pelvaro::pdf
