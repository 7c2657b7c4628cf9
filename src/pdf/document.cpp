#include "pdf/document.h"

#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/QPDFLogger.hh>
#include <qpdf/Pl_Discard.hh>

#include <cerrno>
#include <cstdio>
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

// "object 12 0" (a warning's object) or "... for object 12 0: ..." (in its text).
std::optional<QPDFObjGen> object_named(const std::string& text) {
  size_t at = text.find("object ");
  if (at == std::string::npos) return std::nullopt;
  int obj = 0, gen = 0;
  if (std::sscanf(text.c_str() + at, "object %d %d", &obj, &gen) != 2 || obj <= 0 || gen < 0) return std::nullopt;
  return QPDFObjGen(obj, gen);
}

}  // namespace

std::vector<StreamDataLoss> stream_data_losses(const std::vector<QPDFExc>& warnings) {
  std::vector<StreamDataLoss> out;
  for (size_t i = 0; i < warnings.size(); ++i) {
    const QPDFExc& w = warnings[i];
    // qpdf reports lost stream data as damage; other codes (an unsupported filter, a system
    // error) come with it or are raised, and say nothing more about the output.
    if (w.getErrorCode() != qpdf_e_damaged_pdf) continue;
    const std::string& detail = w.getMessageDetail();
    StreamDataLoss loss{w.what(), w.getFilename(), object_named(w.getObject())};
    if (detail.starts_with("unexpected EOF reading stream data")) {
      out.push_back(std::move(loss));
    } else if (detail.starts_with("error decoding stream data")) {
      // The writer says right after it when it writes the raw data as it is instead.
      if (i + 1 < warnings.size() &&
          warnings[i + 1].getMessageDetail().starts_with("stream will be re-processed without filtering"))
        continue;
      if (!loss.object) loss.object = object_named(detail);
      out.push_back(std::move(loss));
    }
  }
  return out;
}

namespace {

// What the output lost, judged by what was written: a kept object whose stream data could not
// be read or decoded whole, or a page that is not in the file. A stream that is not written (an
// object stream, unpacked to read the objects in it) loses the output nothing: what the objects
// it held read as is written. `other` is a document the writer read foreign data through.
std::optional<std::string> damage(QPDFWriter& w, QPDF& doc, QPDF* other) {
  auto losses = stream_data_losses(doc.getWarnings());
  if (other) {
    for (auto& l : stream_data_losses(other->getWarnings())) {
      // Its object streams are never written; anything else of it may be.
      if (l.object && l.file == other->getFilename()) {
        auto o = other->getObject(*l.object);
        if (o.isStream() && o.getDict().getKey("/Type").isName() && o.getDict().getKey("/Type").getName() == "/ObjStm")
          continue;
      }
      losses.push_back(std::move(l));
    }
  }
  if (losses.empty()) return std::nullopt;
  auto written = [&](QPDFObjGen og) { return w.getRenumberedObjGen(og).getObj() != 0; };
  for (auto& l : losses) {
    // The document's own objects are named by its numbers; data read from another file through
    // copies is named by that file's, or not at all: kept, as it was written.
    bool own = l.file == doc.getFilename();
    if (!own || !l.object || written(*l.object)) return l.message;
  }
  size_t n = 0;
  for (auto& page : doc.getAllPages()) {
    ++n;
    if (!written(page.getObjGen())) return "page " + std::to_string(n) + " could not be written";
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
    if (auto d = damage(w, *doc, options.encryption_from)) return std::unexpected(*d);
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
