#include "support.h"

#include <qpdf/Pipeline.hh>
#include <qpdf/Pl_Discard.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFLogger.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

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

namespace {

class CappedDiscard : public Pipeline {
 public:
  CappedDiscard() : Pipeline("decoded", nullptr) {}
  void write(unsigned char const*, size_t len) override {
    seen += len;
    if (seen > kCap) {
      full = true;
      throw std::length_error("enough decoded");
    }
  }
  void finish() override {}
  static constexpr size_t kCap = size_t(16) << 20;
  size_t seen = 0;
  bool full = false;
};

}  // namespace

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
    // Every stream decodes (decrypted first), as far as qpdf's general filters go; stream data
    // that does not comes as a warning, not as an exception. The decoded data is only counted,
    // and enough of it counts as read: a bomb is not the point here.
    for (auto& obj : q.getAllObjects()) {
      if (!obj.isStream()) continue;
      CappedDiscard sink;
      bool ok = obj.pipeStreamData(&sink, 0, qpdf_dl_generalized, true, false);
      if (!ok && !sink.full) {
        if (why) *why = "stream " + obj.unparse() + " does not decode";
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
