#include "pdf/metadata.h"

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
      // A reference to a missing object reads as null: it counts as no Info.
      if (entry.isIndirect() && !entry.isNull()) {
        info = entry;
      } else {
        // A dictionary written into the trailer keeps its entries in the new object.
        QPDFObjectHandle fresh = entry.isDictionary() ? entry.shallowCopy() : QPDFObjectHandle::newDictionary();
        info = doc->makeIndirectObject(fresh);
        trailer.replaceKey("/Info", info);
      }
      if (info.isDictionary()) {
        set_text(info, "/Title", edit.title);
        set_text(info, "/Author", edit.author);
        set_text(info, "/Creator", edit.creator);
      }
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
