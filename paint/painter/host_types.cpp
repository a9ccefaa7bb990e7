// Content types handed to the host: the registration and its two callbacks.
#include "paint/painter/host_types.h"

namespace {
// Borrowed, not copied: the installed table has to stay alive as long as registrations and
// callbacks can run. While it is null, registering returns 0 and posting returns -6.
const HostTypeOps* gOps = nullptr;

// A missing table, a missing slot and a post that returns 0 all give -6, so the list sees one
// failure value whatever the cause.
int32_t Post(HostContentRegistration* registration, HostContentJob* argument, bool open) {
  if (gOps == nullptr || gOps->registrationBrowser == nullptr) return -6;
  BrowserInstance* browser = gOps->registrationBrowser(registration);
  int32_t (*post)(BrowserInstance*, void*) = open ? gOps->postOpen : gOps->postClose;
  return post != nullptr && post(browser, argument) ? 0 : -6;
}
}  // namespace

void Host_SetTypeOps(const HostTypeOps* ops) { gOps = ops; }

int32_t Host_RegisterContentType(HostContentList* list, int32_t mimeCode, const char* context, int32_t firstCallback,
                                 BrowserInstance* browser) {
  // Each slot used below is checked before anything changes, so an incomplete table returns 0 with
  // the list untouched.
  if (gOps == nullptr || gOps->addRegistration == nullptr || gOps->handlerRegistry == nullptr ||
      gOps->findDefaultHandler == nullptr || gOps->addDefaultHandler == nullptr || gOps->bindHandler == nullptr)
    return 0;
  const HostContentRecord record{.length = static_cast<int32_t>(sizeof(HostContentRecord)),
                                 .mimeCode = mimeCode,
                                 .extensions = context,
                                 .start = firstCallback ? Host_PostTypeOpen : nullptr,
                                 .finish = Host_PostTypeClose,
                                 .release = nullptr,
                                 .owner = reinterpret_cast<intptr_t>(browser)};
  if (!gOps->addRegistration(list, &record)) return 0;
  ContentHandlerRegistry* registry = gOps->handlerRegistry(browser);
  ContentHandlerRecord* fallback = gOps->findDefaultHandler(registry);
  // The default handler is found or made even for a negative code, so an extension-only
  // registration also returns 0 when no handler can be had.
  if (fallback == nullptr) fallback = gOps->addDefaultHandler(registry);
  if (fallback == nullptr) return 0;
  // A code of -2 names no type (the registration matches by extension only): nothing to bind.
  if (mimeCode < 0) return 1;
  // The null last argument means that the binding being replaced is not asked for.
  return gOps->bindHandler(registry, mimeCode, fallback, nullptr) ? 1 : 0;
}

int32_t Host_PostTypeOpen(HostContentRegistration* registration, HostContentList* /*list*/,
                          HostContentJob* argument) {
  return Post(registration, argument, true);
}

int32_t Host_PostTypeClose(HostContentRegistration* registration, HostContentList* /*list*/,
                           HostContentJob* argument) {
  return Post(registration, argument, false);
}
