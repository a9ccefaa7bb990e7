// What the browser core needs of the security subsystem: the browser's TLS context, its connection
// time-outs and its root-certificate list.
#pragma once

#include "security/ssl_context.h"
