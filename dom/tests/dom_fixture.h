// A browser instance built as the programs link it with its script host started, one window with
// a top frame, and document script stores for that frame. Scripts get print(...) (arguments as text
// joined by a blank); what they print and their uncaught exceptions are collected in order.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "browser/browser.h"
#include "dom/script_host.h"
#include "dom/script_queue.h"

struct DomHost {
  DomHost();
  ~DomHost();
  // A store for a document at url (a frame of its own unless frame is given); scripting on.
  DocScriptHost* NewStore(const char* url, FrameRecord* frame = nullptr);
  // The document's script entry with print(...) on its window.
  ScriptHostEntry* Entry(DocScriptHost* store);
  // Steps the store's queue until it is idle or the steps run out; the number of steps.
  int32_t Drain(DocScriptHost* store, int32_t steps = 1000);
  // Runs script text in the store's document to its end (a kind-1 entry): what it printed.
  std::string Run(DocScriptHost* store, const std::string& text);
  // Requests waiting in the browser's queue, and answers the first with the answer.
  int32_t Waiting();
  void Answer(intptr_t answer);
  std::string Log();  // the lines collected since the last call, each ended by '\n'

  std::unique_ptr<BrowserInstance> browser;
  ScriptHostTable* table = nullptr;
  std::unique_ptr<WindowRecord> window;
  std::vector<std::unique_ptr<FrameRecord>> frames;
  std::vector<std::unique_ptr<DocScriptHost>> stores;
  int32_t freeBefore = 0;
};

// The text of an atom for comparisons.
std::string AtomString(Atom atom);
