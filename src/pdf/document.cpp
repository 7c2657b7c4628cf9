#include "pdf/document.h"

#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/QPDFLogger.hh>
#include <qpdf/Pl_Discard.hh>

#include <cerrno>
#include <cstdio>
#include <unistd.h>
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

std::expected<void, std::string> save(Doc doc, const std::string& path, const SaveOptions& options) {
  auto tmp = platform::AtomicFile::create(path);
  if (!tmp) return std::unexpected(tmp.error());
  // The writer's own file handling drops errors of buffered writes (a full disk would leave a
  // truncated file reported as saved), so it writes through a stream whose errors are checked here.
  int fd = ::dup(tmp->fd());
  FILE* out = fd < 0 ? nullptr : ::fdopen(fd, "wb");
  if (!out) {
    int e = errno;
    if (fd >= 0) ::close(fd);
    return std::unexpected(platform::os_error(e));
  }
  try {
    QPDFWriter w(*doc);
    w.setOutputFile(tmp->temp_path().c_str(), out, false);
    w.setCompressStreams(options.compress_streams);
    w.setDecodeLevel(qpdf_dl_none);
    w.setObjectStreamMode(options.object_streams ? qpdf_o_generate : qpdf_o_disable);
    if (options.deflate_unfiltered) w.setCompressStreams(true);
    w.setLinearization(false);
    if (!options.min_version.empty()) w.setMinimumPDFVersion(options.min_version);
    if (options.encryption_from) w.copyEncryptionParameters(*options.encryption_from);
    w.write();
  } catch (const std::exception& e) {
    std::fclose(out);
    return std::unexpected(describe(e));
  }
  errno = 0;
  bool failed = std::fflush(out) != 0 || std::ferror(out);
  int e = errno ? errno : EIO;
  if (std::fclose(out) != 0 && !failed) failed = true, e = errno ? errno : EIO;
  if (failed) return std::unexpected(platform::os_error(e));
  doc.reset();
  return tmp->commit();
}

}  // namespace pelvaro::pdf
