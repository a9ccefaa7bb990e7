// What the browser core needs of the script host: its callback table, script windows waiting for a
// dialog answer, and XMLHttpRequest records waiting for permission.
#pragma once

#include <cstdint>

#include "foundation/heap/mem.h"

struct BrowserInstance;

struct ScriptHostTable {
  intptr_t callbacks[16];
};

// Fills the browser's table of script host callbacks.
void Host_InitScriptTable(ScriptHostTable* table, BrowserInstance* browser);
// The default document handler's javascript: URL hook.
int32_t Host_RunJavascriptUrl(void* handler, void* frame, void* url);

// A script window suspended on an alert, confirm, prompt or script-opened window.
struct ScriptWindowRecord {
  int32_t flags;     // 0x1 waiting for the host, 0x2 answered
  intptr_t data;     // the answer handed back to the script
  void* frame;       // the frame word of the script's document
};

struct ScriptRuntime;
struct XhrObject;

// Lets the object's request go out (its record gets flag 8).
void Xhr_AllowSend(ScriptRuntime* runtime, XhrObject* xhr);
// Releases the object's XMLHttpRequest record.
void Xhr_ReleaseRecord(ScriptRuntime* runtime, XhrObject* xhr);
// Drops the request's reference on the object.
void Xhr_ReleaseObject(XhrObject* xhr);
