// Content types handed to the host: the host claims a MIME type for itself, and content of that
// type is not rendered but handed over through host requests. A registration puts a record with two
// callbacks into the browser's host-handled content list and binds the MIME code to the content
// handler registry's one default handler record (made when there is none). The list calls the
// first callback when a job of the type starts and the second when it finishes; they post host
// requests 20 and 21 with the job as their argument word.
//
// The list, its registrations and jobs, the registry and the request queue are the browser's; paint
// lies below it, so the browser installs what this asks of them (HostTypeOps). Engine thread only.
#pragma once

#include <cstdint>

struct BrowserInstance;
struct HostContentList;
struct HostContentRegistration;
struct HostContentJob;
struct ContentHandlerRegistry;
struct ContentHandlerRecord;

typedef int32_t (*HostContentJobFn)(HostContentRegistration* registration, HostContentList* list, HostContentJob* job);
typedef void (*HostContentReleaseFn)(HostContentRegistration* registration, HostContentList* list);

// A registration as the list copies it (the length of the record comes first).
struct HostContentRecord {
  int32_t length;            // sizeof(HostContentRecord)
  int32_t mimeCode;          // -2 none
  const char* extensions;    // the registrant's context word: a NUL-terminated word list, or 0
  HostContentJobFn start;    // a job started: non-zero ends the job; 0 when not asked for
  HostContentJobFn finish;   // a job finished: non-zero retries at once
  HostContentReleaseFn release;
  intptr_t owner;            // the BrowserInstance
};

// What registration and the callbacks need of the browser (null slots: registering fails, nothing
// is posted).
struct HostTypeOps {
  // Adds a copy of the record to the list; 0 when memory runs out.
  int32_t (*addRegistration)(HostContentList* list, const HostContentRecord* record);
  // The browser's content handler registry.
  ContentHandlerRegistry* (*handlerRegistry)(BrowserInstance* browser);
  // The registry's default handler record, or 0; a new one, 0 when memory runs out.
  ContentHandlerRecord* (*findDefaultHandler)(ContentHandlerRegistry* registry);
  ContentHandlerRecord* (*addDefaultHandler)(ContentHandlerRegistry* registry);
  // Binds the code to the record: non-zero on success.
  int32_t (*bindHandler)(ContentHandlerRegistry* registry, int32_t code, ContentHandlerRecord* record,
                         ContentHandlerRecord** previous);
  // The browser a registration names (its record's owner word).
  BrowserInstance* (*registrationBrowser)(HostContentRegistration* registration);
  // Post host request 20 (a job of the type starts) or 21 (it finished) naming the argument: 1, or
  // 0 when the queue could not take it (its contents are released).
  int32_t (*postOpen)(BrowserInstance* browser, void* argument);
  int32_t (*postClose)(BrowserInstance* browser, void* argument);
};
void Host_SetTypeOps(const HostTypeOps* ops);

// Registers the code as handed to the host: the record {its size, code, context, Host_PostTypeOpen
// when firstCallback is set (else 0), Host_PostTypeClose, no release (nothing to release), browser}
// goes into the list and the code is bound to the default handler record. 1, or 0 when the record could
// not be added or no default handler record found or made.
int32_t Host_RegisterContentType(HostContentList* list, int32_t mimeCode, const char* context, int32_t firstCallback,
                                 BrowserInstance* browser);
// The callbacks: 0 when the host request was queued, -6 when it was not.
int32_t Host_PostTypeOpen(HostContentRegistration* registration, HostContentList* list, HostContentJob* argument);
int32_t Host_PostTypeClose(HostContentRegistration* registration, HostContentList* list, HostContentJob* argument);
