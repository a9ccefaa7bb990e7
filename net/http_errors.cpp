// Names and sentences of the HTTP client's results, for messages and logs.
#include "net/http_errors.h"

namespace {

// Turns a numeric result into its name or a sentence by a linear search of one constant table.
// Both public functions go through FindHttpResult and differ only in the column they return, so a
// code has either both strings or neither. Nothing is allocated or changed at run time: the
// strings are literals, so callers may keep the pointers and must not free them.
struct HttpResultRow {
  int32_t code;
  const char* name;
  const char* text;
};

// The shared codes stand as plain numbers because the header declares constants only for the
// HTTP_ERR_ codes. A constant added there needs a row here too, or both lookups answer null for
// it. The codes are distinct, so the order of the rows does not change a result.
const HttpResultRow kHttpResults[] = {
    {0, "OK", "the answer was read in full"},
    {-1, "HTTP_FAILED", "the answer was malformed, or the request failed"},
    {-2, "HTTP_AGAIN", "waiting for the network: call again"},
    {-3, "HTTP_WAITING", "waiting for the connection or its turn on it"},
    {-5, "HTTP_NOT_FOUND", "not found"},
    {-6, "HTTP_NO_MEMORY", "memory ran out"},
    {-7, "HTTP_RESTART", "the connection under the request was lost; the request starts over"},
    {-8, "HTTP_REFUSED", "refused"},
    {HTTP_ERR_DECODE, "HTTP_ERR_DECODE", "the compressed body could not be decoded"},
    {HTTP_ERR_REQUEST_HEADERS_TOO_LONG, "HTTP_ERR_REQUEST_HEADERS_TOO_LONG", "the request headers are over their limit"},
    {HTTP_ERR_TLS_VERSION, "HTTP_ERR_TLS_VERSION", "the server closed the connection on a TLS 1.0 hello"},
    {HTTP_ERR_TOO_MANY_INTERIM, "HTTP_ERR_TOO_MANY_INTERIM", "the server sent more interim answers than allowed"},
    {HTTP_ERR_RESPONSE_HEADERS_TOO_LONG, "HTTP_ERR_RESPONSE_HEADERS_TOO_LONG",
     "the answer's headers or trailers are over their limit"},
    {HTTP_ERR_BODY_TOO_LONG, "HTTP_ERR_BODY_TOO_LONG", "the request body is over its limit"},
    {HTTP_ERR_REQUEST_LINE_TOO_LONG, "HTTP_ERR_REQUEST_LINE_TOO_LONG", "the request line is over its limit"},
    {HTTP_ERR_DECODED_TOO_LARGE, "HTTP_ERR_DECODED_TOO_LARGE",
     "the body inflates past the decoding limit (a compression bomb?)"},
    {HTTP_ERR_NO_BODY, "HTTP_ERR_NO_BODY", "a request body was announced without a body"},
    {HTTP_ERR_RECEIVE_TIMEOUT, "HTTP_ERR_RECEIVE_TIMEOUT", "no data arrived within the receive time-out"},
    {HTTP_ERR_RESPONSE_TIMEOUT, "HTTP_ERR_RESPONSE_TIMEOUT",
     "no answer arrived within the response time-out, or not the whole answer within the exchange's deadline"},
    {HTTP_ERR_TLS_WRITE, "HTTP_ERR_TLS_WRITE", "the secure connection failed while writing"},
    {HTTP_ERR_TLS_READ, "HTTP_ERR_TLS_READ", "the secure connection failed while reading"},
    {HTTP_ERR_TLS, "HTTP_ERR_TLS", "the secure connection could not be set up"},
    {HTTP_ERR_TUNNEL_REPLY, "HTTP_ERR_TUNNEL_REPLY", "the proxy's answer to CONNECT was unusable"},
    {HTTP_ERR_SEND, "HTTP_ERR_SEND", "sending the request failed"},
    {HTTP_ERR_CLOSED, "HTTP_ERR_CLOSED", "the server closed the connection before the answer was whole (body cut short)"},
    {HTTP_ERR_CONNECT, "HTTP_ERR_CONNECT", "the connection could not be made"},
    {HTTP_ERR_NO_SOCKET, "HTTP_ERR_NO_SOCKET", "no socket could be opened"},
    {HTTP_ERR_HOST_NOT_FOUND, "HTTP_ERR_HOST_NOT_FOUND", "the host name was not found"},
    {HTTP_ERR_NETWORK_DOWN, "HTTP_ERR_NETWORK_DOWN", "the network is down"},
    {HTTP_ERR_LOOKUP_FAILED, "HTTP_ERR_LOOKUP_FAILED", "the name lookup failed"},
    {HTTP_ERR_HOST_NAME, "HTTP_ERR_HOST_NAME", "the host name is too long"},
};

// For -5 the search passes four rows and stops at the fifth, HTTP_NOT_FOUND; -4 has no row, so it
// runs to the end and gives null.
const HttpResultRow* FindHttpResult(int32_t code) {
  for (const HttpResultRow& row : kHttpResults) {
    // The loop variable is a reference, so this is the address of the table's own row; with a copy
    // it would point at a local that is gone after the return.
    if (row.code == code) return &row;
  }
  return nullptr;
}

}  // namespace

const char* Http_ResultName(int32_t code) {
  const HttpResultRow* row = FindHttpResult(code);
  // An unknown code comes out as null, not as an empty string, so a caller must test it before
  // printing.
  return row != nullptr ? row->name : nullptr;
}

const char* Http_ResultText(int32_t code) {
  const HttpResultRow* row = FindHttpResult(code);
  return row != nullptr ? row->text : nullptr;
}
