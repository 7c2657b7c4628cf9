/*
 * Builds the application context from the configured identity, main window record and allowed
 * commands plus the decoded window icon. The build runs on a thread with an 8 MiB stack, and the
 * caller joins that thread before using the result. The thread writes into a heap slot the caller
 * owns, so the slot outlives the thread and the join makes its result visible.
 */
#include "shell/app_context.h"

#include <pthread.h>

#include <cstring>
#include <expected>
#include <memory>
#include <string>

namespace pelvaro::shell {

AppContext create_app_context(const AssetTable& assets) {
  AppContext c{config::kIdentity, config::kMainWindow, &assets, std::nullopt, config::allowed_commands()};
  // An icon that cannot be decoded leaves the window without one.
  c.icon = decode_icon_png(window_icon_png());
  return c;
}

namespace {
struct ContextSlot {
  const AssetTable* assets;
  std::optional<AppContext> result;
};

void* context_thread_main(void* arg) {
  auto* slot = static_cast<ContextSlot*>(arg);
  pthread_setname_np(pthread_self(), "pelvaro-context");
  slot->result = create_app_context(*slot->assets);
  return nullptr;
}
}  // namespace

std::expected<AppContext, std::string> build_app_context_on_thread(const AssetTable& assets) {
  constexpr size_t kStack = 8u << 20;
  auto slot = std::make_unique<ContextSlot>(ContextSlot{&assets, std::nullopt});
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kStack);
  pthread_t th;
  int rc = pthread_create(&th, &attr, context_thread_main, slot.get());
  pthread_attr_destroy(&attr);
  if (rc != 0) return std::unexpected(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  rc = pthread_join(th, nullptr);
  if (rc != 0) return std::unexpected(std::string("failed to join the context-creation thread: ") + std::strerror(rc));
  // The thread always sets the result before it returns, so after a successful join the optional
  // holds a value.
  return std::move(*slot->result);
}

}  // namespace pelvaro::shell
