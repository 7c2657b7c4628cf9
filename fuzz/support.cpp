#include "support.h"

#include <qpdf/Pl_Discard.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFLogger.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace pelvaro::fuzz {

namespace fs = std::filesystem;

const std::string& scratch() {
  // Never destroyed: the exit handler that removes the folder runs after static destructors.
  static const std::string& dir = *[] {
    auto* d = new std::string((fs::temp_directory_path() / "pelvaro-fuzz-XXXXXX").string());
    if (!::mkdtemp(d->data())) std::abort();
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(scratch(), ec);
    });
    return d;
  }();
  return dir;
}

std::string scratch_file(const std::string& name) { return scratch() + "/" + name; }

void write_file(const std::string& path, std::string_view data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(data.data(), static_cast<std::streamsize>(data.size()));
}

void clear_scratch() {
  std::error_code ec;
  for (auto& e : fs::directory_iterator(scratch(), ec)) fs::remove_all(e.path(), ec);
}

bool reads_whole(const std::string& path, std::string* why) {
  try {
    QPDF q;
    auto quiet = QPDFLogger::create();
    quiet->setWarn(std::make_shared<Pl_Discard>());
    quiet->setInfo(std::make_shared<Pl_Discard>());
    q.setLogger(quiet);
    q.setSuppressWarnings(true);
    q.processFile(path.c_str());
    (void)q.getAllPages();
    // Writing it out reads every object and stream, as a full check does.
    Pl_Discard discard;
    QPDFWriter w(q);
    w.setOutputPipeline(&discard);
    w.write();
    // Stream data that does not decode (or decrypt) comes as a warning, not as an exception.
    for (auto& warning : q.getWarnings()) {
      const std::string& detail = warning.getMessageDetail();
      if (detail.starts_with("error decoding stream data") || detail.starts_with("unexpected EOF reading stream data")) {
        if (why) *why = warning.what();
        return false;
      }
    }
    return true;
  } catch (const std::exception& e) {
    if (why) *why = e.what();
    return false;
  }
}

void check_written_pdf(const std::string& path) {
  std::string why;
  if (reads_whole(path, &why)) return;
  std::fprintf(stderr, "a written PDF does not reopen: %s: %s\n", path.c_str(), why.c_str());
  std::abort();
}

}  // namespace pelvaro::fuzz
