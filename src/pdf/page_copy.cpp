#include "pdf/page_copy.h"

#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDFNameTreeObjectHelper.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFTokenizer.hh>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace pelvaro::pdf {

namespace {

// Deeper page trees than this are not walked for node ranges (their nodes then copy as plain
// dictionaries whose page references are null).
constexpr int kMaxTreeDepth = 256;

bool page_like(QPDFObjectHandle& dict) {
  auto type = dict.getKey("/Type");
  return type.isName() && (type.getName() == "/Page" || type.getName() == "/Pages");
}

// Entries the writer needs to read a stream's data as stored (decryption looks at /Type).
const char* const kStreamDataKeys[] = {"/Length", "/Filter", "/DecodeParms", "/Type"};

bool stream_data_key(const std::string& key) {
  for (auto* k : kStreamDataKeys)
    if (key == k) return true;
  return false;
}

// The decoded size of one content stream read for its names; more is no content to trust.
constexpr size_t kMaxContentBytes = size_t(256) << 20;

const char* const kResourceKinds[] = {"/Font", "/XObject", "/ExtGState", "/Pattern", "/Shading", "/ColorSpace",
                                      "/Properties"};

// Content is read in batches of at least this many bytes.
constexpr size_t kMinBatch = size_t(64) << 10;
// What may wait to be read: one unfinished token, or the content from an inline image on. More
// is no content to trust.
constexpr size_t kMaxHeld = size_t(16) << 20;

// Collects the names content writes, with qpdf's tokenizer, as its data is decoded: operands of
// Do, Tf, gs, cs, sh, BDC ..., the entries of inline image dictionaries (a colour space named
// there is a resource), and a few that are no resource names, which only keeps an entry more.
// Strings, comments and inline image data hold no names.
class NameReader : public Pipeline {
 public:
  explicit NameReader(std::unordered_set<std::string>& names) : Pipeline("content names", nullptr), names_(names) {}
  void write(unsigned char const* data, size_t len) override {
    total_ += len;
    if (total_ > kMaxContentBytes) throw std::length_error("content stream too large");
    held_.append(reinterpret_cast<const char*>(data), len);
    if (!image_ && held_.size() >= next_batch_) read(false);
    if (held_.size() > kMaxHeld) throw std::length_error("content token too long");
  }
  void finish() override {
    read(true);
    held_.clear();
  }

 private:
  // Reads the tokens held and lets them go. Unless `all`, it stops before a token that reaches
  // the end of what is held (more data may continue it), and at an inline image: where the
  // image's data ends is found by looking past it, so the rest waits for the end.
  void read(bool all) {
    size_t from = 0;
    if (in_comment_) {
      from = held_.find_first_of("\r\n");
      if (from == std::string::npos) return held_.clear();
      in_comment_ = false;
    }
    auto* view = new Buffer(reinterpret_cast<unsigned char*>(held_.data() + from), held_.size() - from);  // no copy
    auto input = std::make_shared<BufferInputSource>("content", view, true);
    const auto end = static_cast<qpdf_offset_t>(held_.size() - from);
    QPDFTokenizer tok;
    tok.allowEOF();
    qpdf_offset_t done = 0;
    while (true) {
      qpdf_offset_t start = input->tell();
      auto t = tok.readToken(input, "content", true);
      auto type = t.getType();
      if (type == QPDFTokenizer::tt_eof) {
        // Only white space and comments are left: they need not wait, but a comment begun on
        // the last line goes on to the next line end.
        size_t rest = from + static_cast<size_t>(start), line = held_.find_last_of("\r\n");
        if (line != std::string::npos && line > rest) rest = line;
        in_comment_ = !all && held_.find('%', rest) != std::string::npos;
        done = end;
        break;
      }
      if (!all && input->tell() >= end) break;
      if (type == QPDFTokenizer::tt_name) {
        names_.insert(t.getValue());
      } else if (type == QPDFTokenizer::tt_word && t.getValue() == "ID") {
        if (!all) {
          image_ = true;
          done = start;
          break;
        }
        char ch;
        input->read(&ch, 1);  // the white space after ID
        tok.expectInlineImage(input);
        tok.readToken(input, "content", true);  // the data up to EI, or all the rest when no EI ends it
      }
      if (input->tell() <= start) break;  // nothing read: no further token
      done = input->tell();
    }
    held_.erase(0, from + static_cast<size_t>(done));
    // A token longer than a batch is read again only once as much again has come, so a long
    // string is not read over and over.
    next_batch_ = std::clamp(2 * held_.size(), kMinBatch, kMaxHeld);
  }

  std::unordered_set<std::string>& names_;
  std::string held_;  // decoded data not read yet
  size_t total_ = 0, next_batch_ = kMinBatch;
  bool image_ = false;       // held_ starts at an inline image's ID
  bool in_comment_ = false;  // held_ goes on with a comment begun before it
};

// Whether qpdf's general decoding reads this stream's data whole (else the raw bytes would be
// taken for content).
bool decodable(QPDFObjectHandle stream) {
  static const char* const known[] = {"/FlateDecode", "/Fl", "/LZWDecode", "/LZW", "/ASCII85Decode", "/A85",
                                      "/ASCIIHexDecode", "/AHx", "/RunLengthDecode", "/RL"};
  auto filter = stream.getDict().getKey("/Filter");
  std::vector<QPDFObjectHandle> filters;
  if (filter.isArray()) {
    filters = filter.getArrayAsVector();
  } else if (!filter.isNull()) {
    filters.push_back(filter);
  }
  for (auto& f : filters) {
    if (!f.isName()) return false;
    bool ok = false;
    for (auto* k : known) ok = ok || f.getName() == k;
    if (!ok) return false;
  }
  return true;
}

// Adds the names the content of `owner` (a page's /Contents, or a form XObject's own data)
// writes; false when some of it cannot be read.
bool scan_content(QPDFObjectHandle owner, std::unordered_set<std::string>& names) {
  std::vector<QPDFObjectHandle> streams;
  if (owner.isStream()) {
    streams.push_back(owner);
  } else {
    auto contents = owner.getKey("/Contents");
    if (contents.isStream()) streams.push_back(contents);
    if (contents.isArray())
      for (auto& c : contents.aitems())
        if (c.isStream()) streams.push_back(c);
  }
  for (auto& s : streams) {
    if (!decodable(s)) return false;
    NameReader reader(names);
    try {
      if (!s.pipeStreamData(&reader, 0, qpdf_dl_generalized, true)) return false;
      reader.finish();
    } catch (const std::exception&) {
      return false;
    }
  }
  return true;
}

}  // namespace

namespace {

bool is_name(QPDFObjectHandle v, const char* name) { return v.isName() && v.getName() == name; }

// The streams that draw with the resources that name `name` in them: a form, a soft mask's group
// or a tiling pattern without resources of its own, and the glyph procedures of a Type3 font
// without resources. (Shading patterns draw no names.)
void drawn_with_user_resources(QPDFObjectHandle resources, const std::string& name,
                               std::vector<QPDFObjectHandle>& out) {
  auto entry = [&](const char* kind) {
    auto dict = resources.getKey(kind);
    return dict.isDictionary() ? dict.getKey(name) : QPDFObjectHandle::newNull();
  };
  auto own_less = [](QPDFObjectHandle stream) { return stream.isStream() && !stream.getDict().hasKey("/Resources"); };
  if (auto x = entry("/XObject"); own_less(x) && is_name(x.getDict().getKey("/Subtype"), "/Form")) out.push_back(x);
  if (auto gs = entry("/ExtGState"); gs.isDictionary()) {
    auto mask = gs.getKey("/SMask");
    if (mask.isDictionary())
      if (auto group = mask.getKey("/G"); own_less(group)) out.push_back(group);
  }
  if (auto pattern = entry("/Pattern"); own_less(pattern)) {
    auto type = pattern.getDict().getKey("/PatternType");
    if (type.isInteger() && type.getIntValue() == 1) out.push_back(pattern);
  }
  if (auto font = entry("/Font"); font.isDictionary() && is_name(font.getKey("/Subtype"), "/Type3") &&
                                 !font.hasKey("/Resources")) {
    auto procs = font.getKey("/CharProcs");
    if (procs.isDictionary())
      for (auto& [glyph, proc] : procs.ditems())
        if (proc.isStream()) out.push_back(proc);
  }
}

}  // namespace

std::optional<QPDFObjectHandle> used_resources(QPDFObjectHandle owner, QPDFObjectHandle resources,
                                               ContentNames* known) {
  if (!resources.isDictionary()) return std::nullopt;
  std::unordered_set<std::string> names;
  if (!scan_content(owner, names)) return std::nullopt;
  // What draws with these resources for want of its own counts too, and so on for what that
  // names; each stream is read once (a form may name itself).
  ObjGenSet seen;
  if (owner.isStream()) seen.insert(owner.getObjGen());
  std::vector<std::string> pending(names.begin(), names.end());
  std::vector<QPDFObjectHandle> streams;
  while (!pending.empty()) {
    auto name = pending.back();
    pending.pop_back();
    streams.clear();
    drawn_with_user_resources(resources, name, streams);
    for (auto& s : streams) {
      if (!seen.insert(s.getObjGen()).second) continue;
      auto* read = known ? &(*known)[s.getObjGen()] : nullptr;
      std::optional<std::vector<std::string>> here;
      if (!read || !read->has_value()) {
        std::unordered_set<std::string> inner;
        if (!scan_content(s, inner)) return std::nullopt;
        here.emplace(inner.begin(), inner.end());
        if (read) *read = here;
      }
      for (auto& n : read ? **read : *here)
        if (names.insert(n).second) pending.push_back(n);
    }
  }
  auto out = QPDFObjectHandle::newDictionary();
  bool dropped = false;
  for (auto& [key, value] : resources.ditems()) {
    bool kind = false;
    for (auto* k : kResourceKinds) kind = kind || key == k;
    if (!kind || !value.isDictionary()) {
      out.replaceKey(key, value);
      continue;
    }
    auto used = QPDFObjectHandle::newDictionary();
    for (auto& [name, entry] : value.ditems()) {
      if (names.count(name)) {
        used.replaceKey(name, entry);
      } else {
        dropped = true;
      }
    }
    out.replaceKey(key, used);
  }
  if (!dropped) return std::nullopt;
  return out;
}

namespace {

// Walks what `roots` lead to, resolving each object once; `skip` names objects not to enter.
void walk(std::vector<QPDFObjectHandle> stack, const std::function<bool(QPDFObjGen)>& skip) {
  ObjGenSet seen;
  while (!stack.empty()) {
    auto v = stack.back();
    stack.pop_back();
    if (v.isIndirect()) {
      auto og = v.getObjGen();
      if (skip(og) || !seen.insert(og).second) continue;
    }
    if (v.isStream()) v = v.getDict();
    if (v.isDictionary()) {
      for (auto& [k, x] : v.ditems())
        if (x.isIndirect() || x.isDictionary() || x.isArray()) stack.push_back(x);
    } else if (v.isArray()) {
      for (auto& x : v.aitems())
        if (x.isIndirect() || x.isDictionary() || x.isArray()) stack.push_back(x);
    }
  }
}

}  // namespace

void read_all(QPDF& doc) {
  walk({doc.getTrailer()}, [](QPDFObjGen) { return false; });
}

std::optional<QPDFObjectHandle> contents_without_missing(QPDFObjectHandle contents) {
  if (!contents.isArray()) return std::nullopt;
  auto items = contents.getArrayAsVector();
  if (std::none_of(items.begin(), items.end(), [](QPDFObjectHandle& c) { return c.isNull(); })) return std::nullopt;
  auto kept = QPDFObjectHandle::newArray();
  for (auto& c : items)
    if (!c.isNull()) kept.appendItem(c);
  return kept;
}

void drop_missing_contents(QPDF& doc) {
  for (auto page : doc.getAllPages())
    if (auto kept = contents_without_missing(page.getKey("/Contents"))) page.replaceKey("/Contents", *kept);
}

PageTree::PageTree(QPDF& doc) : pages(doc.getAllPages()) {
  for (size_t i = 0; i < pages.size(); ++i) index.emplace(pages[i].getObjGen(), i);
  auto top = doc.getRoot().getKey("/Pages");
  if (!top.isIndirect()) return;

  ObjGenSet seen;
  // The range of page positions under `node`, or none when it holds no page.
  std::function<std::optional<std::pair<size_t, size_t>>(QPDFObjectHandle, int)> visit =
      [&](QPDFObjectHandle node, int depth) -> std::optional<std::pair<size_t, size_t>> {
    if (depth > kMaxTreeDepth || !seen.insert(node.getObjGen()).second) return std::nullopt;
    auto kids = node.getKey("/Kids");
    if (!kids.isArray()) return std::nullopt;
    std::optional<std::pair<size_t, size_t>> range;
    auto widen = [&](size_t lo, size_t hi) {
      if (!range) range = {lo, hi};
      range->first = std::min(range->first, lo);
      range->second = std::max(range->second, hi);
    };
    for (auto& kid : kids.aitems()) {
      if (!kid.isIndirect()) continue;
      auto at = index.find(kid.getObjGen());
      if (at != index.end()) {
        widen(at->second, at->second);
      } else if (kid.isDictionary() && kid.getKey("/Kids").isArray()) {
        if (auto r = visit(kid, depth + 1)) widen(r->first, r->second);
      }
    }
    nodes[node.getObjGen()] = range.value_or(std::pair<size_t, size_t>{1, 0});
    return range;
  };
  visit(top, 0);
}

std::optional<size_t> PageTree::target(QPDFObjectHandle dest) const {
  if (dest.isDictionary()) dest = dest.getKey("/D");
  if (!dest.isArray() || dest.getArrayNItems() == 0) return std::nullopt;
  auto page = dest.getArrayItem(0);
  if (!page.isIndirect()) return std::nullopt;
  auto at = index.find(page.getObjGen());
  if (at == index.end()) return std::nullopt;
  return at->second;
}

PageCopier::PageCopier(QPDF& dest, const PageTree& tree) : dest_(&dest), tree_(tree) {}

PageCopier::PageCopier(const PageTree& tree) : dest_(nullptr), tree_(tree) {}

QPDFObjectHandle PageCopier::fresh(QPDFObjectHandle direct) {
  if (dest_) return dest_->makeIndirectObject(direct);
  // Made indirect by `finish`: every handle to it then names the object.
  detached_.push_back(direct);
  return direct;
}

void PageCopier::put(QPDFObjectHandle dict, const std::string& key, QPDFObjectHandle v) {
  auto c = value(v);
  size_t stream = last_stream_;
  dict.replaceKey(key, c);
  if (stream != kNoStream) slots_.push_back({dict, key, 0, stream});
}

void PageCopier::push(QPDFObjectHandle array, QPDFObjectHandle v) {
  auto c = value(v);
  size_t stream = last_stream_;
  array.appendItem(c);
  if (stream != kNoStream) slots_.push_back({array, "", array.getArrayNItems() - 1, stream});
}

void PageCopier::finish(QPDF& dest) {
  if (dest_) return;
  std::vector<QPDFObjectHandle> made;
  made.reserve(streams_.size());
  for (auto& s : streams_) {
    dest_ = &dest;
    made.push_back(copy_stream(s.from, QPDFObjGen()));
  }
  for (auto& slot : slots_) {
    if (slot.key.empty()) {
      slot.container.setArrayItem(slot.index, made[slot.stream]);
    } else {
      slot.container.replaceKey(slot.key, made[slot.stream]);
    }
  }
  for (auto& h : detached_) dest.makeIndirectObject(h);
  for (size_t i = 0; i < streams_.size(); ++i) {
    auto dict = made[i].getDict();
    for (auto& [k, v] : streams_[i].rest.ditems()) dict.replaceKey(k, v);
  }
  detached_.clear();
  streams_.clear();
  slots_.clear();
  stream_index_.clear();
}

std::vector<QPDFObjectHandle> PageCopier::reserve_pages(const std::vector<size_t>& positions) {
  std::vector<QPDFObjectHandle> out;
  out.reserve(positions.size());
  for (size_t pos : positions) {
    auto& src = tree_.pages[pos];
    auto page = fresh(QPDFObjectHandle::newDictionary());
    copied_[src.getObjGen()] = page;
    pages_.emplace_back(src, page);
    out.push_back(page);
  }
  return out;
}

void PageCopier::copy_pages() {
  for (auto& [src, page] : pages_) queue_.push_back({src, page, src.getObjGen(), Kind::Page});
  pages_.clear();
  drain();
}

void PageCopier::restrict(QPDFObjGen dict, std::string key, std::function<bool(QPDFObjectHandle)> keep) {
  restricted_[dict] = {std::move(key), std::move(keep)};
}

QPDFObjectHandle PageCopier::copy(QPDFObjectHandle v) {
  auto out = value(v);
  if (last_stream_ != kNoStream) out = QPDFObjectHandle::newNull();  // not for a detached copier
  drain();
  return out;
}

QPDFObjectHandle PageCopier::value(QPDFObjectHandle v) {
  if (v.isIndirect()) return copy_indirect(v);
  auto out = copy_direct(v);
  last_stream_ = kNoStream;
  return out;
}

QPDFObjectHandle PageCopier::copy_direct(QPDFObjectHandle v) {
  if (v.isDictionary()) {
    auto out = QPDFObjectHandle::newDictionary();
    fill_dict({v, out, QPDFObjGen(), Kind::Dict});
    return out;
  }
  if (v.isArray()) {
    auto out = QPDFObjectHandle::newArray();
    for (auto& x : v.aitems()) push(out, x);
    return out;
  }
  if (v.isStream() || v.isReserved() || v.isNull()) return null_;
  if (v.isInteger()) {
    auto [at, added] = integers_.try_emplace(v.getIntValue());
    if (added) at->second = v.unsafeShallowCopy();
    return at->second;
  }
  if (v.isName()) {
    auto [at, added] = names_.try_emplace(v.getName());
    if (added) at->second = v.unsafeShallowCopy();
    return at->second;
  }
  if (v.isReal()) {
    auto [at, added] = reals_.try_emplace(v.getRealValue());
    if (added) at->second = v.unsafeShallowCopy();
    return at->second;
  }
  return v.unsafeShallowCopy();
}

QPDFObjectHandle PageCopier::copy_indirect(QPDFObjectHandle v) {
  last_stream_ = kNoStream;
  QPDFObjGen og = v.getObjGen();
  if (!dest_) {
    if (auto at = stream_index_.find(og); at != stream_index_.end()) {
      last_stream_ = at->second;
      return QPDFObjectHandle::newInteger(0);  // the stream takes its place in `finish`
    }
  }
  if (auto at = copied_.find(og); at != copied_.end()) return at->second;
  if (tree_.index.count(og) || tree_.nodes.count(og)) return QPDFObjectHandle::newNull();
  if (v.isDictionary()) {
    if (page_like(v)) return QPDFObjectHandle::newNull();
    auto out = fresh(QPDFObjectHandle::newDictionary());
    copied_[og] = out;
    queue_.push_back({v, out, og, Kind::Dict});
    return out;
  }
  if (v.isArray()) {
    auto out = fresh(QPDFObjectHandle::newArray());
    copied_[og] = out;
    queue_.push_back({v, out, og, Kind::Array});
    return out;
  }
  if (v.isStream()) {
    if (dest_) return copy_stream(v, og);
    size_t at = streams_.size();
    streams_.push_back({v, QPDFObjectHandle::newDictionary()});
    stream_index_[og] = at;
    queue_.push_back({v.getDict(), streams_[at].rest, og, Kind::StreamDict, v});
    last_stream_ = at;
    return QPDFObjectHandle::newInteger(0);
  }
  // Numbers, strings, names and nulls held as objects of their own are copied in place.
  auto out = copy_direct(v);
  last_stream_ = kNoStream;
  return out;
}

// qpdf's own copier reads a stream's data from the source file only when the copy is written,
// and lets the source document go before that. It gets a dictionary with just what reading
// the data needs; the other entries are copied here like everything else.
QPDFObjectHandle PageCopier::copy_stream(QPDFObjectHandle v, QPDFObjGen og) {
  auto dict = v.getDict();
  auto minimal = QPDFObjectHandle::newDictionary();
  for (auto* k : kStreamDataKeys)
    if (dict.hasKey(k)) minimal.replaceKey(k, dict.getKey(k));
  v.replaceDict(minimal);
  QPDFObjectHandle out;
  try {
    out = dest_->copyForeignObject(v);
  } catch (...) {
    v.replaceDict(dict);
    throw;
  }
  v.replaceDict(dict);
  if (og.isIndirect()) {
    copied_[og] = out;
    queue_.push_back({dict, out.getDict(), og, Kind::StreamDict, v});
  }
  return out;
}

void PageCopier::fill_dict(Fill f) {
  auto restricted = f.og.isIndirect() ? restricted_.find(f.og) : restricted_.end();
  bool go_to = false;
  if (resolve_name) {
    auto s = f.from.getKey("/S");
    go_to = s.isName() && s.getName() == "/GoTo";
  }
  for (auto& [k, x] : f.from.ditems()) {
    if (f.kind == Kind::Page && k == "/Parent") continue;
    if (f.kind == Kind::StreamDict && stream_data_key(k)) continue;
    if (restricted != restricted_.end() && k == restricted->second.first && x.isArray()) {
      auto kept = QPDFObjectHandle::newArray();
      for (auto& item : x.aitems())
        if (restricted->second.second(item)) push(kept, item);
      f.to.replaceKey(k, kept);
      continue;
    }
    if (prune_resources && k == "/Resources" && (f.kind == Kind::Page || f.kind == Kind::StreamDict)) {
      auto owner = f.kind == Kind::Page ? f.from : f.stream;
      auto subtype = f.from.getKey("/Subtype");
      if (f.kind == Kind::Page || (subtype.isName() && subtype.getName() == "/Form")) {
        if (auto used = used_resources(owner, x, content_names)) {
          put(f.to, k, *used);
          continue;
        }
      }
    }
    if (f.kind == Kind::Page && k == "/Contents") {
      if (auto kept = contents_without_missing(x)) {
        auto copied = QPDFObjectHandle::newArray();
        for (auto& c : kept->aitems()) push(copied, c);
        f.to.replaceKey(k, copied);
        continue;
      }
    }
    if (resolve_name && (k == "/Dest" || (k == "/D" && go_to)) && (x.isName() || x.isString())) {
      put(f.to, k, resolve_name(x));
      continue;
    }
    put(f.to, k, x);
  }
}

void PageCopier::drain() {
  while (!queue_.empty()) {
    Fill f = std::move(queue_.front());
    queue_.pop_front();
    if (f.kind == Kind::Array) {
      for (auto& x : f.from.aitems()) push(f.to, x);
    } else {
      fill_dict(f);
    }
  }
}

QPDFObjectHandle NamedDests::find(QPDFObjectHandle name) {
  QPDFObjectHandle v = QPDFObjectHandle::newNull();
  try {
    if (name.isName()) {
      auto key = name.getName().substr(1);
      v = in_dict(key);
      if (v.isNull()) v = in_tree(key);
    } else if (name.isString()) {
      auto key = name.getUTF8Value();
      v = in_tree(key);
      if (v.isNull()) v = in_dict(key);
    }
  } catch (const std::exception&) {
    // A broken name tree names nothing.
    return QPDFObjectHandle::newNull();
  }
  // A named destination may be held as << /D [...] >>; a link's /Dest is the array itself.
  if (v.isDictionary()) v = v.getKey("/D");
  return v;
}

QPDFObjectHandle NamedDests::in_tree(const std::string& key) {
  if (!tree_read_) {
    tree_read_ = true;
    auto names = doc_.getRoot().getKey("/Names");
    auto dests = names.isDictionary() ? names.getKey("/Dests") : QPDFObjectHandle::newNull();
    if (dests.isDictionary()) tree_ = std::make_unique<QPDFNameTreeObjectHelper>(dests, doc_, false);
  }
  QPDFObjectHandle out;
  if (tree_ && tree_->findObject(key, out)) return out;
  return QPDFObjectHandle::newNull();
}

QPDFObjectHandle NamedDests::in_dict(const std::string& key) {
  auto dests = doc_.getRoot().getKey("/Dests");
  if (!dests.isDictionary()) return QPDFObjectHandle::newNull();
  return dests.getKey("/" + key);
}

Doc create_empty_of_version(const std::string& version) {
  bool plain = !version.empty() && version.find_first_not_of("0123456789.") == std::string::npos;
  std::string v = plain ? version : "1.3";
  std::string pdf = "%PDF-" + v + "\n";
  size_t first = pdf.size();
  pdf += "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
  size_t second = pdf.size();
  pdf += "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n";
  size_t xref = pdf.size();
  char entries[64];
  std::snprintf(entries, sizeof entries, "%010zu 00000 n \n%010zu 00000 n \n", first, second);
  pdf += "xref\n0 3\n0000000000 65535 f \n" + std::string(entries) + "trailer\n<< /Size 3 /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  auto* buf = new Buffer(pdf.size());
  std::memcpy(buf->getBuffer(), pdf.data(), pdf.size());
  auto doc = std::make_unique<QPDF>();
  doc->setLogger(quiet_logger());
  doc->setSuppressWarnings(true);
  doc->processInputSource(std::make_shared<BufferInputSource>("empty PDF", buf, true));
  return doc;
}

}  // namespace pelvaro::pdf
