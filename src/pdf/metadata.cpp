#include "pdf/metadata.h"

#include <mutex>

#include <exempi/xmp.h>
#include <exempi/xmpconsts.h>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "pdf/document.h"
#include "pdf/text_string.h"
#include "platform/fs.h"

namespace pelvaro::pdf {

static void set_text(QPDFObjectHandle& info, const char* key, const std::optional<std::string>& value) {
  if (!value) return;
  // replaceKey keeps the place of an existing key and appends a new one.
  info.replaceKey(key, QPDFObjectHandle::newString(encode_pdf_text(*value)));
}

namespace {

// A packet is a few kilobytes; one far larger than this is no packet worth parsing.
constexpr size_t kMaxPacket = size_t(64) << 20;

class CappedSink : public Pipeline {
 public:
  explicit CappedSink(std::string& out) : Pipeline("xmp", nullptr), out_(out) {}
  void write(unsigned char const* data, size_t len) override {
    if (len > kMaxPacket - out_.size()) throw std::length_error("XMP packet too large");
    out_.append(reinterpret_cast<const char*>(data), len);
  }
  void finish() override {}

 private:
  std::string& out_;
};

struct XmpFree {
  void operator()(XmpPtr p) const { xmp_free(p); }
};
struct XmpStringFree {
  void operator()(XmpStringPtr p) const { xmp_string_free(p); }
};

// The packet with Title, Author and Creator set (dc:title, dc:creator, xmp:CreatorTool) and
// everything else kept; nothing when it does not parse.
std::optional<std::string> edited_packet(const std::string& packet, const MetadataEdit& edit) {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] { ready = xmp_init(); });
  if (!ready) return std::nullopt;
  std::unique_ptr<_Xmp, XmpFree> xmp(xmp_new_empty());
  if (!xmp || !xmp_parse(xmp.get(), packet.data(), packet.size())) return std::nullopt;
  if (edit.title && !xmp_set_localized_text(xmp.get(), NS_DC, "title", "", "x-default", edit.title->c_str(), 0))
    return std::nullopt;
  if (edit.author) {
    // dc:creator is an ordered list of authors; the edited author replaces all of them.
    xmp_delete_property(xmp.get(), NS_DC, "creator");
    if (!xmp_append_array_item(xmp.get(), NS_DC, "creator", XMP_PROP_ARRAY_IS_ORDERED, edit.author->c_str(), 0))
      return std::nullopt;
  }
  if (edit.creator && !xmp_set_property(xmp.get(), NS_XAP, "CreatorTool", edit.creator->c_str(), 0))
    return std::nullopt;
  std::unique_ptr<_XmpString, XmpStringFree> out(xmp_string_new());
  if (!out || !xmp_serialize(xmp.get(), out.get(), XMP_SERIAL_ENCODEUTF8, 0)) return std::nullopt;
  return std::string(xmp_string_cstr(out.get()), xmp_string_len(out.get()));
}

// Readers that prefer the XMP packet to the Info dictionary show the edited values too. A packet
// that cannot be read or parsed is left as it is.
void update_packet(QPDF& doc, const MetadataEdit& edit) {
  if (!edit.title && !edit.author && !edit.creator) return;
  QPDFObjectHandle root = doc.getRoot();
  if (!root.isDictionary()) return;
  QPDFObjectHandle meta = root.getKey("/Metadata");
  if (!meta.isStream()) return;
  std::string packet;
  try {
    CappedSink sink(packet);
    if (!meta.pipeStreamData(&sink, 0, qpdf_dl_generalized, true)) return;
  } catch (const std::exception&) {
    return;
  }
  auto edited = edited_packet(packet, edit);
  if (!edited) return;
  // Written unfiltered, as metadata streams are meant to be readable without decoding.
  meta.replaceStreamData(*edited, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
}

}  // namespace

std::expected<std::string, std::string> edit_metadata(const std::string& input, const MetadataEdit& edit,
                                                      const std::string& output) {
  auto loaded = load(input);
  if (!loaded) return std::unexpected("Lỗi tải PDF: " + loaded.error());
  Doc doc = std::move(*loaded);
  try {
    QPDFObjectHandle trailer = doc->getTrailer();
    if (edit.strip_all) {
      if (trailer.hasKey("/Info")) trailer.removeKey("/Info");
      QPDFObjectHandle root = doc->getRoot();
      if (root.isDictionary() && root.hasKey("/Metadata")) root.removeKey("/Metadata");
    } else {
      QPDFObjectHandle entry = trailer.getKey("/Info");
      QPDFObjectHandle info;
      // A reference to a missing object reads as null: it counts as no Info. A reference to an
      // array, a stream or a number is no Info either: readers would show no title, so the
      // edited fields go into a new dictionary.
      if (entry.isIndirect() && entry.isDictionary()) {
        info = entry;
      } else {
        // A dictionary written into the trailer keeps its entries in the new object.
        QPDFObjectHandle fresh = entry.isDictionary() ? entry.shallowCopy() : QPDFObjectHandle::newDictionary();
        info = doc->makeIndirectObject(fresh);
        trailer.replaceKey("/Info", info);
      }
      set_text(info, "/Title", edit.title);
      set_text(info, "/Author", edit.author);
      set_text(info, "/Creator", edit.creator);
      update_packet(*doc, edit);
    }
  } catch (const std::exception& e) {
    return std::unexpected("Lỗi tải PDF: " + describe(e));
  }
  platform::create_parent_dirs_quietly(output);
  auto saved = save(std::move(doc), output);
  if (!saved) return std::unexpected("Lỗi lưu PDF: " + saved.error());
  return output;
}

}  // namespace pelvaro::pdf
