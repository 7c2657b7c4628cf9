#include "pdf/document.h"

#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/QPDFLogger.hh>
#include <qpdf/Pl_Discard.hh>
#include <qpdf/Pipeline.hh>

#include <cerrno>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "platform/fs.h"

namespace pelvaro::pdf {

std::string describe(const std::exception& e) {
  if (auto* s = dynamic_cast<const std::system_error*>(&e)) {
    return platform::os_error(s->code().value());
  }
  return e.what();
}

static std::shared_ptr<QPDFLogger> quiet_logger() {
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
    (void)doc->getRoot();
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

// The writer's output, buffered, into the temporary file; every failed write (a full disk, a
// file-size limit) is an error, where a stdio stream closed by the writer would hide it. The
// writer calls finish() from a destructor, so finish() only records a failure; write() throws.
class FilePipeline : public Pipeline {
 public:
  explicit FilePipeline(platform::AtomicFile& f) : Pipeline("output", nullptr), file_(f) { buf_.reserve(kSize); }
  void write(unsigned char const* data, size_t len) override {
    if (buf_.size() + len > kSize) flush();
    if (len >= kSize) put(std::string_view(reinterpret_cast<const char*>(data), len));
    else buf_.append(reinterpret_cast<const char*>(data), len);
    if (!error_.empty()) throw std::runtime_error(error_);
  }
  void finish() override { flush(); }
  const std::string& error() const { return error_; }

 private:
  static constexpr size_t kSize = 1 << 16;
  void flush() {
    put(buf_);
    buf_.clear();
  }
  void put(std::string_view d) {
    if (d.empty() || !error_.empty()) return;
    if (auto r = file_.write(d); !r) error_ = r.error();
  }
  platform::AtomicFile& file_;
  std::string buf_;
  std::string error_;
};

}  // namespace

std::expected<void, std::string> save(Doc doc, const std::string& path, const SaveOptions& options) {
  auto tmp = platform::AtomicFile::create(path);
  if (!tmp) return std::unexpected(tmp.error());
  try {
    FilePipeline out(*tmp);
    QPDFWriter w(*doc);
    w.setOutputPipeline(&out);
    w.setCompressStreams(options.compress_streams);
    w.setDecodeLevel(qpdf_dl_none);
    w.setObjectStreamMode(options.object_streams ? qpdf_o_generate : qpdf_o_disable);
    if (options.deflate_unfiltered) w.setCompressStreams(true);
    w.setLinearization(false);
    if (!options.min_version.empty()) w.setMinimumPDFVersion(options.min_version);
    w.write();
    out.finish();
    if (!out.error().empty()) return std::unexpected(out.error());
  } catch (const std::exception& e) {
    return std::unexpected(describe(e));
  }
  doc.reset();
  return tmp->commit();
}

}  // namespace pelvaro::pdf
