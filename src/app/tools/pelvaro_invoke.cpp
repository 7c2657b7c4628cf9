// pelvaro-invoke: runs commands through the dispatcher without the window.
//   pelvaro-invoke [--db PATH] COMMAND [ARGS_JSON]
//   pelvaro-invoke [--db PATH] --batch   (JSON lines {"cmd":..,"args":{..}} on standard input)
#include <cstdio>
#include <iostream>
#include <string>

#include "lib/dispatch.h"
#include "lib/startup.h"
#include "platform/process.h"

using namespace pelvaro;

static std::string base64(const std::string& in) {
  static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8 | (unsigned char)in[i + 2];
    out += t[v >> 18];
    out += t[(v >> 12) & 63];
    out += t[(v >> 6) & 63];
    out += t[v & 63];
  }
  if (i < in.size()) {
    unsigned v = (unsigned char)in[i] << 16;
    if (i + 1 < in.size()) v |= (unsigned char)in[i + 1] << 8;
    out += t[v >> 18];
    out += t[(v >> 12) & 63];
    out += i + 1 < in.size() ? t[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// One request line to its answer line. The single command's JSON text goes in unchanged, so
// records keep their declared field order.
static std::string batch_answer(const std::string& line, const Context& ctx) {
  auto err = [](const std::string& e) { return "{\"err\":" + dump_compact(json(e)) + "}"; };
  // The request object holds the arguments one level down.
  if (json_nests_deeper_than(line, kMaxJsonDepth + 1)) return err(json_too_deep_text());
  json req = json::parse(line, nullptr, false);
  if (req.is_discarded() || !req.is_object() || !req.contains("cmd") || !req["cmd"].is_string())
    return err("request is not a JSON object with a text \"cmd\"");
  auto args = req.find("args");
  Payload payload = Payload::of(args != req.end() ? std::move(*args) : json::object());
  Answer a = invoke(req["cmd"].get<std::string>(), payload, ctx);
  switch (a.kind) {
    case Answer::Kind::Json: return "{\"ok\":" + a.body + "}";
    case Answer::Kind::Bytes: return "{\"bytes\":\"" + base64(a.body) + "\"}";
    case Answer::Kind::Error: break;
  }
  return err(a.body);
}

static int usage() {
  std::fprintf(stderr, "usage: pelvaro-invoke [--db PATH] COMMAND [ARGS_JSON]\n       pelvaro-invoke [--db PATH] --batch\n");
  return 2;
}

int main(int argc, char** argv) {
  platform::end_children_on_termination_signals();
  std::string db_path;
  bool batch = false;
  std::vector<std::string> rest;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--db" && i + 1 < argc) {
      db_path = argv[++i];
    } else if (a == "--batch") {
      batch = true;
    } else {
      rest.push_back(a);
    }
  }
  if (!batch && (rest.empty() || rest.size() > 2)) return usage();

  auto st = db_path.empty() ? open_default_database(platform::Env::current()) : open_database(db_path);
  if (!st) {
    std::fprintf(stderr, "%s\n", st.error().c_str());
    return 1;
  }
  Context ctx{st->get()};

  if (!batch) {
    Payload payload;
    if (rest.size() == 2) {
      auto v = parse_json(rest[1]);
      if (!v) {
        std::fprintf(stderr, "ARGS_JSON is not valid JSON: %s\n", v.error().c_str());
        return 2;
      }
      payload = Payload::of(std::move(*v));
    }
    Answer a = invoke(rest[0], payload, ctx);
    std::fwrite(a.body.data(), 1, a.body.size(), stdout);
    return a.ok() ? 0 : 1;
  }

  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    std::string text;
    try {
      text = batch_answer(line, ctx);
    } catch (const std::exception& e) {
      // Even the answer may not fit in memory (the base64 of a huge file): the next line still runs.
      text = "{\"err\":" + dump_compact(json(describe_exception(e))) + "}";
    }
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  }
  return 0;
}
