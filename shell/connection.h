// The player's network connection services: the connection kind from the system's state keys, the
// connection manager (check without dialling, dial, release, the proxy configuration), the DNS
// servers of each connection kind, and watches on the state keys.
#pragma once

#include <cstdint>

#include "platform/os_connection.h"
#include "platform/os_window.h"

// Connection kinds.
enum : int32_t {
  CONN_NONE = -1,
  CONN_DESKTOP = 0,
  CONN_NETWORK = 1,
  CONN_MODEM = 2,
  CONN_BLUETOOTH = 3,
  CONN_VPN = 4,
  CONN_PROXY = 5,  // watched only
  CONN_CELLULAR = 6,
};

// The application's connection record: the proxy configuration as the connection manager gave it,
// whether it was read, and the connection the player established (0 when none).
struct ConnRecord {
  OsProxyConfig proxy;
  int32_t proxyRead;
  intptr_t connection;
};

int32_t Conn_GetKind();
// 1 when a usable connection exists without dialling (any cost first, then cost 0).
int32_t Conn_ProxyAvailable(ConnRecord* conn);
// 1 when a connection was established (the default test address, then the intranet one).
int32_t Conn_Dial(ConnRecord* conn);
int32_t Conn_Release(ConnRecord* conn);
// Reads the proxy configuration of a connection; the user name and password are not kept.
void Conn_ReadProxyConfig(ConnRecord* conn, intptr_t handle);
// Host (hostSize units) and port of the proxy; 0 when none was read or its server text is empty.
int32_t Conn_GetProxy(ConnRecord* conn, char16_t* host, int32_t hostSize, int32_t* port);
// The DNS servers of kinds 1, 2, 6 and 0 (size units each); 1 when the kind's state key exists
// (desktop: when the IP helper answered).
int32_t Conn_GetDnsNetwork(char16_t* first, char16_t* second, int32_t size);
int32_t Conn_GetDnsModem(char16_t* first, char16_t* second, int32_t size);
int32_t Conn_GetDnsCellular(char16_t* first, char16_t* second, int32_t size);
int32_t Conn_GetDnsDesktop(char16_t* first, char16_t* second, int32_t size);
// Starts or stops the notification of changes of a kind's "Count" as the message to the window.
int32_t Conn_Watch(int32_t kind, OsWindow window, uint32_t message);
int32_t Conn_Unwatch(int32_t kind);

// Where the name servers are read from (tests point it elsewhere); null: /etc/resolv.conf.
void Conn_SetResolverFile(const char* path);

// ---- Preparing a connection for the engine (shell/connection_setup.cpp) ----
struct PlayerApp;
struct BrowserInstance;
// 1 when a connection is there (dialled if need be, when "DialUp" allows, after the countdown when
// "DialUpConf" asks for one and a window is given) and its proxy and DNS servers were handed to the
// engine; 0 when there is none (string 315 shown when forced, or for a widget window whose start-up
// option is not 0); -1 when network access is off, the countdown was cancelled, or the kind is not
// supported.
int32_t App_PrepareConnection(PlayerApp* app, OsWindow window, int32_t force);
int32_t App_PrepareConnectionForced(PlayerApp* app, OsWindow window);
// The browser's network permission callback (context: the application object): 1 when the
// connection for the widget window activated last is ready, else 0.
int32_t App_NetworkGate(BrowserInstance* browser, void* context);
// The dial-up countdown (5 s on its dialog, run modally on the UI thread and stepped every 100 ms
// by a timer of its message loop): 1 to go on (the bar ran full, or OK), 0 cancelled (Cancel, a
// close of the dialog, a quit), kept as the last result; a widget window whose start-up option is 0
// gets the last result without a countdown unless forced.
int32_t App_DialCountdown(PlayerApp* app, OsWindow window, int32_t force);
