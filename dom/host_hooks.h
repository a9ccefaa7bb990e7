// Window proxies and the cross-window checks: how the window of another frame is seen from a
// window (a proxy that forwards every operation to that frame's current global object), and the rule
// that decides whether a script of one window may touch an object of another: same window record or
// frame, or one origin; across origins only the names of the allow lists below. A refusal throws an
// Error "operation is inhibited" in the calling context.
//
// One thread; a proxy holds its frame's window record, so it answers "closed" after the frame went.
#pragma once

#include <cstdint>

#include "dom/host_classes.h"

// Modes of the check.
enum : int32_t {
  HOST_CHECK_GENERIC = 0,  // put, delete, define, has-own
  HOST_CHECK_READ = 1,     // reading a property
  HOST_CHECK_METHOD = 2,   // reading a method
};
constexpr HostClassId HOST_CLASS_LOCATION = 2;  // group 0

// 1 when a script of the calling window may reach the named property or method of an object of the
// target window, with the object's class; 0 refused.
int32_t Host_CheckCrossWindow(const ScriptWindow* caller, const ScriptWindow* target, HostClassId classId,
                              const char* name, int32_t length, int32_t mode);

// The receiver check of a class group's methods: 1 when the receiver is a host object of the group
// and the calling window may reach its window (or the cross-window allow list lets the method
// through); otherwise a TypeError, or "operation is inhibited", is thrown and the answer is 0.
int32_t Host_CheckGroupReceiver(JsContext* context, JsObjectHandle receiver, int32_t group,
                                const HostMethodEntry* method);
// The window object of a frame as seen from window: its own global for its own frame, else a proxy
// of that frame's window record. 1 with the value, 0 out of memory (the context's error state).
int32_t Host_GetWindowObject(ScriptWindow* window, JsContext* context, FrameRecord* frame, JsValue* out);
// The current global object behind a proxy: 0 with it, -1 gone (the frame went, or it shows no
// document that runs script), -6 out of memory.
int32_t Host_ResolveWindowProxy(JsContext* context, JsObjectHandle proxy, JsObjectHandle* out);
// The object a host method runs on when it is called on receiver: a window proxy stands for its
// frame's current window object (parent.setTimeout from a child sets the parent's timer), anything
// else for itself. 1 with *receiver set; 0 when a proxy cannot be resolved: its window went
// (TypeError) or out of memory (the context's error state).
int32_t Host_ResolveMethodReceiver(JsContext* context, JsObjectHandle* receiver);
// The hooks of the proxy class record (filled into the host's records at start).
void Host_InitProxyHooks(JsClassHooks* hooks);
