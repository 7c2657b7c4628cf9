/*
 * Runs the application window on GTK and WebKitGTK. Shell registers two custom URI schemes, one
 * serving the compressed assets and one carrying IPC calls from the page, injects the bridge
 * script and loads the start page. Each IPC request is either answered on the spot (refusals,
 * preflights, the open dialog, the URL opener) or parked in pending_ under an id while
 * CommandWorker runs the command off the main thread. The result comes back to the main loop
 * through an idle callback and finish. run_shell fixes the order start, gtk_main, shutdown, and
 * deliberately never frees the Shell because its callbacks hold a raw pointer to it.
 */
#include "shell/window.h"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_config.h"
#include "lib/dispatch.h"
#include "platform/fs.h"
#include "shell/bridge.h"
#include "shell/children.h"
#include "shell/dialog.h"
#include "shell/ipc.h"
#include "shell/reload.h"
#include "shell/worker.h"

namespace pelvaro::shell {

namespace {

// How long a command may keep running after the window closed before the process ends anyway
// (engine children are ended first, so engine commands return well within it).
constexpr std::chrono::milliseconds kShutdownGrace{1500};

class Shell;

// Carries a finished command's response from the worker thread to the main loop. It is allocated
// inside the worker job and deleted by the idle callback that delivers it.
struct Finished {
  Shell* shell;
  uint64_t id;
  IpcResponse response;
};

class Shell {
 public:
  // canned_ is set only when the test environment names an answers file. Dialogs are then answered
  // from it and no chooser is ever shown.
  Shell(AppContext ctx, db::DbState& db, std::string key, ShellOptions opts)
      : ctx_(std::move(ctx)), db_(db), key_(std::move(key)), opts_(opts), canned_(CannedDialogs::from_environment()) {}

  std::expected<void, std::string> start();
  void shutdown();
  bool closed() const { return closed_; }

  void finish(uint64_t id, const IpcResponse& r);

 private:
  // The static handlers are GTK/WebKit callbacks and receive the Shell as their user-data pointer.
  static void on_asset_request(WebKitURISchemeRequest* req, gpointer self);
  static void on_ipc_request(WebKitURISchemeRequest* req, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType type, gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer);
  static void on_view_close(WebKitWebView*, gpointer self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* s, gpointer self);
  static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer self);
  static void on_drag_data_received(GtkWidget*, GdkDragContext* c, gint, gint, GtkSelectionData* data, guint, guint,
                                    gpointer self);
  static gboolean on_drag_drop(GtkWidget*, GdkDragContext* c, gint, gint, guint, gpointer self);
  static gboolean on_drag_motion(GtkWidget*, GdkDragContext* c, gint, gint, guint, gpointer self);
  static void on_drag_leave(GtkWidget*, GdkDragContext* c, guint, gpointer self);

  void handle_ipc(WebKitURISchemeRequest* req);
  void answer_now(WebKitURISchemeRequest* req, const IpcResponse& r);
  void open_dialog(WebKitURISchemeRequest* req, const json& body);
  void open_url(WebKitURISchemeRequest* req, const json& body);
  void deliver_drop(const std::vector<std::string>& paths);
  void abandon_page();
  // The window's url is joined to the page origin with a single '/'. The crash reload uses this as
  // well.
  std::string start_url() const { return std::string(config::kPageOrigin) + "/" + std::string(ctx_.window.url); }

  AppContext ctx_;
  db::DbState& db_;
  std::string key_;
  ShellOptions opts_;
  std::optional<CannedDialogs> canned_;

  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  bool closed_ = false;
  // Counts reloads after web-process crashes so that a page dying on every load is not reloaded
  // forever.
  ReloadBudget reloads_;

  std::unique_ptr<CommandWorker> worker_ = std::make_unique<CommandWorker>();
  // Holds the requests awaiting a worker's answer. Each entry owns one reference taken in
  // handle_ipc and released in finish, abandon_page or shutdown.
  std::map<uint64_t, WebKitURISchemeRequest*> pending_;
  // Ids start at 1 and only grow, so an answer for an abandoned id never matches a newer request.
  uint64_t next_id_ = 1;

  // The drag in progress: its paths arrive with the data, the drop may come before or after.
  GdkDragContext* drag_ = nullptr;
  // Filled from the first URI-list data of the current drag; empty until then.
  std::optional<std::vector<std::string>> drag_paths_;
  // Set when the drop came before the data, so the data handler must deliver the paths.
  bool drop_waiting_ = false;
  // Set by drag-leave so that the next motion treats the context as a new drag.
  bool drag_left_ = false;
};

// Grants only the page origin. "Vary: Origin" keeps a cached answer from being reused for another
// origin.
void add_cors(SoupMessageHeaders* h) {
  soup_message_headers_replace(h, "Access-Control-Allow-Origin", std::string(config::kPageOrigin).c_str());
  soup_message_headers_replace(h, "Vary", "Origin");
}

// The body is copied into memory the stream frees with g_free, so the caller's string need not
// outlive the request. The local references to the response and stream are dropped once the
// request is finished.
void finish_with(WebKitURISchemeRequest* req, int status, const char* content_type, const std::string& body,
                 SoupMessageHeaders* headers) {
  gpointer copy = g_memdup2(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_data(copy, static_cast<gssize>(body.size()), g_free);
  WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  webkit_uri_scheme_response_set_status(resp, static_cast<guint>(status), nullptr);
  if (content_type) {
    webkit_uri_scheme_response_set_content_type(resp, content_type);
    // The headers given below replace the response's own, the content type included.
    soup_message_headers_replace(headers, "Content-Type", content_type);
  }
  webkit_uri_scheme_response_set_http_headers(resp, headers);
  webkit_uri_scheme_request_finish_with_response(req, resp);
  g_object_unref(resp);
  g_object_unref(stream);
}

void Shell::on_asset_request(WebKitURISchemeRequest* req, gpointer data) {
  auto* self = static_cast<Shell*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(req);
  // Only the page origin's host is served; any other host under the asset scheme fails as not
  // found.
  if (origin_of(uri ? uri : "") != config::kPageOrigin) {
    GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "unknown host");
    webkit_uri_scheme_request_finish_error(req, err);
    g_error_free(err);
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(req);
  std::string request_path = path ? path : "";
  const AssetEntry* e = resolve_asset(*self->ctx_.assets, request_path);
  // A path with no entry and an entry that fails to decompress both end as "asset not found".
  std::optional<std::string> plain = e ? decompress(*e) : std::nullopt;
  if (!plain) {
    GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "asset not found");
    webkit_uri_scheme_request_finish_error(req, err);
    g_error_free(err);
    return;
  }
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Every asset carries the configured Content-Security-Policy, and nosniff makes the content type
  // from the path binding.
  soup_message_headers_replace(h, "Content-Security-Policy", std::string(config::kContentSecurityPolicy).c_str());
  soup_message_headers_replace(h, "X-Content-Type-Options", "nosniff");
  std::string mime(mime_type_for(request_path));
  finish_with(req, 200, mime.c_str(), *plain, h);
}

void Shell::on_ipc_request(WebKitURISchemeRequest* req, gpointer data) { static_cast<Shell*>(data)->handle_ipc(req); }

// Every answer sent through here carries the CORS grant for the page origin, so the page's script
// can read it.
void Shell::answer_now(WebKitURISchemeRequest* req, const IpcResponse& r) {
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  add_cors(h);
  finish_with(req, r.status, r.content_type.c_str(), r.body, h);
}

// Reads until the end, a read error, or the first chunk that takes the total past cap. With cap 16
// MiB and 64 KiB reads, a 20 MiB body stops at 16 MiB + 64 KiB, which check_ipc_request then
// refuses by size. A request with no body stream reads as empty.
std::optional<std::string> read_body(WebKitURISchemeRequest* req, size_t cap) {
  GInputStream* in = webkit_uri_scheme_request_get_http_body(req);
  std::string out;
  if (!in) return out;
  char buf[65536];
  for (;;) {
    gssize n = g_input_stream_read(in, buf, sizeof buf, nullptr, nullptr);
    if (n < 0) {
      g_object_unref(in);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
    if (out.size() > cap) break;
  }
  g_object_unref(in);
  return out;
}

void Shell::handle_ipc(WebKitURISchemeRequest* req) {
  IpcRequest r;
  const char* method = webkit_uri_scheme_request_get_http_method(req);
  // A missing method counts as GET, which the check refuses.
  r.method = method ? method : "GET";
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(req);
  if (headers) {
    if (const char* o = soup_message_headers_get_one(headers, "Origin")) r.origin = o;
    if (const char* k = soup_message_headers_get_one(headers, std::string(kInvokeKeyHeader).c_str())) r.key = k;
  }
  WebKitWebView* v = webkit_uri_scheme_request_get_web_view(req);
  // The page origin is taken only when the request comes from this shell's own view. Any other
  // view yields an empty origin, which fails the page check.
  const char* page = v == view_ ? webkit_web_view_get_uri(v) : nullptr;
  r.page_origin = origin_of(page ? page : "");
  const char* uri = webkit_uri_scheme_request_get_uri(req);
  // The IPC host must be exactly localhost under the IPC scheme.
  bool own_host = origin_of(uri ? uri : "") == std::string(config::kIpcScheme) + "://localhost";

  std::optional<std::string> body;
  // Only POST bodies are read, so OPTIONS reaches the check with body_size 0.
  if (r.method == "POST") {
    body = read_body(req, kMaxIpcBody);
    if (!body) return answer_now(req, refusal("IPC request refused: the request body could not be read"));
    r.body_size = body->size();
  }
  IpcCheck check = check_ipc_request(r, key_);
  // The host test is applied after the other checks, so their reasons are the ones reported when
  // they fail.
  if (check.verdict == IpcVerdict::Accept && !own_host) check = {IpcVerdict::Refuse, "IPC request refused: unknown host"};
  if (check.verdict == IpcVerdict::Refuse) {
    // No CORS grant on a refusal to another origin: its script learns nothing.
    if (r.origin && *r.origin == config::kPageOrigin) return answer_now(req, refusal(check.reason));
    SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    IpcResponse rr = refusal(check.reason);
    return finish_with(req, rr.status, rr.content_type.c_str(), rr.body, h);
  }
  // The preflight allows POST with Content-Type and the invoke key header, and lets the browser
  // cache that for 600 seconds.
  if (check.verdict == IpcVerdict::Preflight) {
    SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    add_cors(h);
    soup_message_headers_replace(h, "Access-Control-Allow-Methods", "POST");
    soup_message_headers_replace(h, "Access-Control-Allow-Headers",
                                 ("Content-Type, " + std::string(kInvokeKeyHeader)).c_str());
    soup_message_headers_replace(h, "Access-Control-Max-Age", "600");
    return finish_with(req, 204, nullptr, "", h);
  }

  // body is present here: only Accept reaches this point, Accept requires POST, and a POST always
  // had its body read.
  if (json_nests_deeper_than(*body, kMaxJsonDepth))
    return answer_now(req, refusal("IPC request refused: the arguments nest too deeply"));
  const char* path = webkit_uri_scheme_request_get_path(req);
  std::string name = command_name_from_path(path ? path : "");
  // Parsing throws nothing; invalid JSON becomes a discarded value, which is passed to the command
  // as raw bytes below.
  json payload = json::parse(*body, nullptr, false);
  // local_page is true because the page check above already limited callers to the application's
  // own page.
  Routed routed = route_call(name, ctx_.window.label, true);
  switch (routed.route) {
    // A refused route is a 400 with its reason, unlike the 403 of an admission refusal.
    case Route::Refused: return answer_now(req, {400, "text/plain; charset=utf-8", routed.error});
    case Route::DialogOpen: return open_dialog(req, payload);
    case Route::OpenUrl: return open_url(req, payload);
    case Route::Command: break;
  }

  uint64_t id = next_id_++;
  // This extra reference keeps the request alive while the command runs, until finish,
  // abandon_page or shutdown releases it.
  pending_[id] = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(req));
  Payload p = payload.is_discarded() ? Payload::raw_bytes() : Payload::of(std::move(payload));
  // The job holds this and the database by pointer; run_shell never frees the Shell, so both stay
  // valid for the job.
  db::DbState* db = &db_;
  Lane lane = lane_of(name);  // before the name moves into the job
  worker_->post(lane, [this, id, name = std::move(name), p = std::move(p), db] {
    // invoke runs on the worker thread; only the Finished record crosses back to the main loop.
    Answer a = pelvaro::invoke(name, p, Context{db});
    auto* f = new Finished{this, id, to_response(a)};
    // Delivery is scheduled on the main loop, where the WebKit calls in finish must run. The
    // callback takes ownership of f and deletes it.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer d) -> gboolean {
          std::unique_ptr<Finished> f(static_cast<Finished*>(d));
          f->shell->finish(f->id, f->response);
          return G_SOURCE_REMOVE;
        },
        f, nullptr);
  });
}

// An id that is no longer pending, because the page was abandoned or the shell shut down, is
// dropped silently. After the window closed, the request is released without an answer.
void Shell::finish(uint64_t id, const IpcResponse& r) {
  auto it = pending_.find(id);
  if (it == pending_.end()) return;
  WebKitURISchemeRequest* req = it->second;
  pending_.erase(it);
  if (!closed_) answer_now(req, r);
  g_object_unref(req);
}

// Owned by the chooser's response handler, which deletes it. It holds its own reference to the
// request plus the chooser's creation reference.
struct DialogCall {
  Shell* shell;
  WebKitURISchemeRequest* req;
  DialogOptions options;
  GtkFileChooserNative* chooser;
};

void Shell::open_dialog(WebKitURISchemeRequest* req, const json& body) {
  // Missing or non-object options become an empty object, so parse_dialog_options applies its
  // defaults.
  json raw = body.is_object() && body.contains("options") ? body["options"] : json::object();
  auto options = parse_dialog_options(raw);
  if (!options) return answer_now(req, {400, "text/plain; charset=utf-8", options.error()});
  // With canned answers the next one is sent at once and no chooser is created.
  if (canned_) return answer_now(req, {200, "application/json", dump_compact(canned_->next(*options))});

  GtkFileChooserAction action = options->directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  const char* title = options->title ? options->title->c_str() : nullptr;
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(title, GTK_WINDOW(window_), action, nullptr, nullptr);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), options->multiple);
  // local_only keeps choices to files with local paths, which get_filenames below returns.
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(chooser), TRUE);
  // Filters are skipped when choosing folders.
  if (!options->directory) {
    for (const auto& f : options->filters) {
      GtkFileFilter* ff = gtk_file_filter_new();
      gtk_file_filter_set_name(ff, f.name.c_str());
      for (const auto& e : f.extensions) gtk_file_filter_add_pattern(ff, extension_pattern(e).c_str());
      gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), ff);
    }
  }
  // call takes over the chooser's creation reference and a new request reference, and both are
  // dropped in the response handler.
  auto* call = new DialogCall{this, WEBKIT_URI_SCHEME_REQUEST(g_object_ref(req)), std::move(*options), chooser};
  g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                     std::unique_ptr<DialogCall> call(static_cast<DialogCall*>(data));
                     std::vector<std::string> chosen;
                     // A cancel or a dismissed dialog leaves chosen empty, which dialog_answer
                     // reports as nothing selected.
                     if (response == GTK_RESPONSE_ACCEPT) {
                       GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
                       for (GSList* l = files; l; l = l->next) {
                         chosen.emplace_back(static_cast<char*>(l->data));
                         // Each filename is freed once copied, then the list itself below.
                         g_free(l->data);
                       }
                       g_slist_free(files);
                     }
                     // If the window closed meanwhile, the request is released unanswered.
                     if (!call->shell->closed())
                       call->shell->answer_now(call->req,
                                               {200, "application/json", dump_compact(dialog_answer(call->options, chosen))});
                     g_object_unref(call->req);
                     g_object_unref(call->chooser);
                   }),
                   call);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

void Shell::open_url(WebKitURISchemeRequest* req, const json& body) {
  if (!body.is_object() || !body.contains("url") || !body["url"].is_string())
    return answer_now(req, {400, "text/plain; charset=utf-8", "opener.open_url needs a url"});
  std::string url = body["url"].get<std::string>();
  // The address must match one of the configured opener patterns before it reaches the system.
  if (!opener_allows(url)) return answer_now(req, {400, "text/plain; charset=utf-8", "Not allowed to open url " + url});
  GError* err = nullptr;
  // The system's default handler for the URI opens it; a failure's message becomes the 400 body.
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &err)) {
    std::string msg = err ? err->message : "cannot open the address";
    if (err) g_error_free(err);
    return answer_now(req, {400, "text/plain; charset=utf-8", msg});
  }
  // Success answers with JSON null.
  answer_now(req, {200, "application/json", "null"});
}

gboolean Shell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType type, gpointer) {
  // New-window actions are always refused.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(d);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* nav =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(d));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(nav));
    std::string u = uri ? uri : "";
    // Navigation may stay only on the page origin or on the two about: documents; anything else is
    // ignored. Other decision kinds return FALSE and keep WebKit's default.
    if (origin_of(u) == config::kPageOrigin || u == "about:blank" || u == "about:srcdoc") {
      webkit_policy_decision_use(d);
    } else {
      webkit_policy_decision_ignore(d);
    }
    return TRUE;
  }
  return FALSE;
}

// Returning null creates no new view, so script-opened windows never appear.
GtkWidget* Shell::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

void Shell::on_view_close(WebKitWebView*, gpointer data) {
  auto* self = static_cast<Shell*>(data);
  // Destroying the window fires on_destroy, which ends gtk_main.
  if (self->window_) gtk_widget_destroy(self->window_);
}

const char* termination_text(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED: return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "exceeded its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return "was ended on request";
  }
  // A reason value outside the listed ones reads as "ended".
  return "ended";
}

// The page is gone with all it asked: its unanswered requests are released without an answer (an
// answer arriving later finds no request and is dropped), its queued commands are dropped and a
// running engine is ended, as when the window closes.
void Shell::abandon_page() {
  worker_->drop_queued();
  stop_engine_children();
  for (auto& [id, req] : pending_) g_object_unref(req);
  pending_.clear();
}

void Shell::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* self = static_cast<Shell*>(data);
  std::fprintf(stderr, "pelvaro: the web process %s\n", termination_text(reason));
  self->abandon_page();
  // With exit_on_page_crash the process ends here with kPageCrashExit, and shutdown never runs.
  // Because _Exit runs no cleanup, output is flushed and pending temp files are removed first.
  if (self->opts_.exit_on_page_crash) {
    std::fprintf(stderr, "pelvaro: ending (driven by automation)\n");
    std::fflush(nullptr);
    self->closed_ = true;
    platform::remove_pending_temp_files();
    std::_Exit(kPageCrashExit);
  }
  // Once the window is closing, the page is not reloaded.
  if (self->closed_) return;
  // allow counts only allowed reloads in the last 60 seconds. Three have passed, so this crash is
  // the fourth within a minute, which the message reports as kMaxReloads + 1.
  if (!self->reloads_.allow(ReloadBudget::Clock::now())) {
    std::fprintf(stderr, "pelvaro: the page crashed %d times within a minute; not loading it again\n",
                 ReloadBudget::kMaxReloads + 1);
    return;
  }
  std::fprintf(stderr, "pelvaro: loading the page again\n");
  std::string url = self->start_url();
  webkit_web_view_load_uri(self->view_, url.c_str());
}

void Shell::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<Shell*>(data);
  // window_ is cleared so that a later view close does not destroy the window twice. Quitting
  // gtk_main hands control back to run_shell, which calls shutdown.
  self->closed_ = true;
  self->window_ = nullptr;
  gtk_main_quit();
}

// Reports the product name and version to the automation session, then serves its view requests.
void Shell::on_automation_started(WebKitWebContext*, WebKitAutomationSession* s, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, std::string(config::kIdentity.product_name).c_str());
  webkit_application_info_set_version(info, config::kIdentity.version.major, config::kIdentity.version.minor,
                                      config::kIdentity.version.patch);
  webkit_automation_session_set_application_info(s, info);
  webkit_application_info_unref(info);
  g_signal_connect(s, "create-web-view", G_CALLBACK(on_automation_create_view), data);
}

WebKitWebView* Shell::on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  // Every automation request for a new view gets the one existing view.
  return static_cast<Shell*>(data)->view_;
}

gboolean Shell::on_drag_motion(GtkWidget*, GdkDragContext* c, gint, gint, guint, gpointer self_) {
  auto* self = static_cast<Shell*>(self_);
  // A motion after the pointer left starts over: a new drag may reuse the old context's address.
  if (c != self->drag_ || self->drag_left_) {
    self->drag_ = c;
    self->drag_paths_.reset();
    self->drop_waiting_ = false;
  }
  self->drag_left_ = false;
  return FALSE;  // the page's own drag events still follow
}

void Shell::on_drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer self_) {
  // Leave only marks the drag, because GTK emits drag-leave just before drag-drop; clearing here
  // would lose paths already received.
  static_cast<Shell*>(self_)->drag_left_ = true;
}

void Shell::on_drag_data_received(GtkWidget*, GdkDragContext* c, gint, gint, GtkSelectionData* data, guint, guint,
                                  gpointer self_) {
  auto* self = static_cast<Shell*>(self_);
  // Data for another context, or further data for a drag that already has paths, is ignored, so
  // the first URI list wins.
  if (c != self->drag_ || self->drag_paths_) return;
  // The view asks for several kinds of data; only the URI list names files.
  gchar** uris = gtk_selection_data_get_uris(data);
  // Data of another kind has no URIs and leaves the drag waiting for the URI list.
  if (!uris) return;
  std::string list;
  // The URIs are rejoined one per line for paths_from_uri_list.
  for (gchar** u = uris; *u; ++u) list += std::string(*u) + "\n";
  g_strfreev(uris);
  self->drag_paths_ = paths_from_uri_list(list);
  // If the drop came first, the paths go to the page now and the drag state is cleared.
  if (self->drop_waiting_) {
    self->drop_waiting_ = false;
    self->deliver_drop(*self->drag_paths_);
    self->drag_ = nullptr;
    self->drag_paths_.reset();
  }
}

gboolean Shell::on_drag_drop(GtkWidget*, GdkDragContext* c, gint, gint, guint, gpointer self_) {
  auto* self = static_cast<Shell*>(self_);
  // If the data is already here, the paths are delivered and the state cleared. Otherwise the drop
  // is remembered so that the data handler delivers it.
  if (c == self->drag_ && self->drag_paths_) {
    self->deliver_drop(*self->drag_paths_);
    self->drag_ = nullptr;
    self->drag_paths_.reset();
  } else {
    self->drag_ = c;
    self->drag_paths_.reset();
    self->drop_waiting_ = true;
  }
  self->drag_left_ = false;
  return FALSE;  // the page's own drop event still follows
}

void Shell::deliver_drop(const std::vector<std::string>& paths) {
  // An empty path list, or no view, sends nothing to the page.
  if (paths.empty() || !view_) return;
  std::string script = drop_script(paths);
  // The script's result is not awaited: no cancellable and no callback are passed.
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

std::expected<void, std::string> Shell::start() {
  WebKitWebContext* web = webkit_web_context_get_default();
  WebKitSecurityManager* sm = webkit_web_context_get_security_manager(web);
  for (std::string_view s : {config::kAssetScheme, config::kIpcScheme}) {
    std::string scheme(s);
    // Both schemes are marked secure and CORS-enabled so that the page on the asset scheme can
    // call the IPC scheme after a preflight.
    webkit_security_manager_register_uri_scheme_as_secure(sm, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, scheme.c_str());
  }
  // The handlers get this with no destroy notify; they stay valid because run_shell never frees
  // the Shell.
  webkit_web_context_register_uri_scheme(web, std::string(config::kAssetScheme).c_str(), on_asset_request, this, nullptr);
  webkit_web_context_register_uri_scheme(web, std::string(config::kIpcScheme).c_str(), on_ipc_request, this, nullptr);
  // The page writes files through the commands only; the view downloads nothing.
  g_signal_connect(web, "download-started", G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* d, gpointer) {
                     webkit_download_cancel(d);
                   }),
                   nullptr);
  // Automation is enabled only when the options ask for it, and then its sessions are given the
  // product identity.
  if (opts_.automation) {
    webkit_web_context_set_automation_allowed(web, TRUE);
    g_signal_connect(web, "automation-started", G_CALLBACK(on_automation_started), this);
  }

  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  std::string script = bridge_script(key_, current_platform_facts());
  // The bridge script, which carries the invoke key, is injected into every frame at document
  // start, but only for documents under the page origin.
  std::string origin_glob = std::string(config::kPageOrigin) + "/*";
  const gchar* allow[] = {origin_glob.c_str(), nullptr};
  WebKitUserScript* us = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(ucm, us);
  webkit_user_script_unref(us);

  WebKitSettings* settings = webkit_settings_new();
  // New windows, developer tools and file-URL access are all switched off for the page.
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  // The accelerated 2D canvas crashes the web process inside its GPU resource cache when a
  // full-window canvas (the confetti) comes and goes; the software canvas looks the same.
  webkit_settings_set_enable_2d_canvas_acceleration(settings, FALSE);
  // The console is forwarded to stdout only when PELVARO_CONSOLE starts with '1'.
  if (const char* v = std::getenv("PELVARO_CONSOLE"); v && *v == '1')
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web, "user-content-manager", ucm,
                                       "settings", settings, "is-controlled-by-automation",
                                       opts_.automation ? TRUE : FALSE, nullptr));
  g_object_unref(ucm);
  g_object_unref(settings);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view_, "close", G_CALLBACK(on_view_close), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  // The drag handlers are connected only when the window enables drag and drop; otherwise drops
  // reach only the page's own handling.
  if (ctx_.window.drag_drop_enabled) {
    g_signal_connect(view_, "drag-data-received", G_CALLBACK(on_drag_data_received), this);
    g_signal_connect(view_, "drag-drop", G_CALLBACK(on_drag_drop), this);
    g_signal_connect(view_, "drag-motion", G_CALLBACK(on_drag_motion), this);
    g_signal_connect(view_, "drag-leave", G_CALLBACK(on_drag_leave), this);
  }

  const auto& w = ctx_.window;
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), std::string(w.title).c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), static_cast<int>(w.width), static_cast<int>(w.height));
  GdkGeometry geom{};
  geom.min_width = static_cast<int>(w.min_width);
  geom.min_height = static_cast<int>(w.min_height);
  // The minimum size is set both as a window hint and as the view's size request.
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &geom, GDK_HINT_MIN_SIZE);
  gtk_widget_set_size_request(GTK_WIDGET(view_), static_cast<int>(w.min_width), static_cast<int>(w.min_height));
  gtk_window_set_resizable(GTK_WINDOW(window_), w.resizable);
  gtk_window_set_decorated(GTK_WINDOW(window_), w.decorations);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window_), w.skip_taskbar);
  gtk_window_set_keep_above(GTK_WINDOW(window_), w.always_on_top);
  gtk_window_set_accept_focus(GTK_WINDOW(window_), w.focusable);
  if (w.center) gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
  if (ctx_.icon) {
    GBytes* bytes = g_bytes_new(ctx_.icon->rgba.data(), ctx_.icon->rgba.size());
    // The icon is read as 8-bit RGBA with alpha and a row stride of width * 4, the layout
    // WindowIcon holds.
    GdkPixbuf* pix = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(ctx_.icon->width),
                                               static_cast<int>(ctx_.icon->height),
                                               static_cast<int>(ctx_.icon->width * 4));
    gtk_window_set_icon(GTK_WINDOW(window_), pix);
    g_object_unref(pix);
    g_bytes_unref(bytes);
  }
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);

  std::string url = start_url();
  // The page starts loading before the window is shown; with visible false the window stays
  // hidden.
  webkit_web_view_load_uri(view_, url.c_str());
  if (w.visible) gtk_widget_show_all(window_);
  if (w.focus) gtk_widget_grab_focus(GTK_WIDGET(view_));
  return {};
}

void Shell::shutdown() {
  // closed_ is set first so that answers still arriving skip answering.
  closed_ = true;
  // Queued commands are dropped before the engines end: a lane freed by an ended engine would
  // start the next one. A running engine command loses its children and returns.
  worker_->drop_queued();
  end_engine_children();
  // stop waits up to kShutdownGrace; false means a command is still running.
  bool idle = worker_->stop(kShutdownGrace);
  if (!idle) {
    // A document operation is still writing: its temporary output goes, and so does the process.
    end_engine_children();
    platform::remove_pending_temp_files();
    std::fflush(nullptr);
    // _Exit skips destructors, so the still-running worker is never joined.
    std::_Exit(0);
  }
  // The worker is destroyed only once it stopped idle; then the pending requests are released.
  worker_.reset();
  for (auto& [id, req] : pending_) g_object_unref(req);
  pending_.clear();
}

}  // namespace

std::expected<int, std::string> run_shell(AppContext context, db::DbState& db, const std::string& invoke_key,
                                          const ShellOptions& options) {
  // Without a display GTK cannot initialise, and the error is returned instead of an exit code.
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected("cannot open the display");
  g_set_application_name(std::string(context.identity.product_name).c_str());
  auto shell = std::make_unique<Shell>(std::move(context), db, invoke_key, options);
  // If start fails, the Shell is freed here; gtk_main has not run, so no callback can reach it.
  if (auto r = shell->start(); !r) return std::unexpected(r.error());
  gtk_main();
  shell->shutdown();
  // The shell's callbacks may still name it until the process ends.
  shell.release();
  // Reached only when shutdown did not end the process itself.
  return 0;
}

}  // namespace pelvaro::shell
