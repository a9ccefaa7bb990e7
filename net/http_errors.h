// The HTTP client's own result codes, for the client, its connection layer, its response reader,
// its routing and its content decoders alike. The codes shared across the engine (-1 failed, -2 call
// again, -3 waiting, -5 not found, -6 out of memory, -7 the connection under a request was lost and
// the request starts over, -8 refused) keep their numbers.
#pragma once
#include <cstdint>

constexpr int32_t HTTP_ERR_DECODE = -171;                     // the compressed body could not be decoded
constexpr int32_t HTTP_ERR_REQUEST_HEADERS_TOO_LONG = -172;   // request header block over its limit
constexpr int32_t HTTP_ERR_TLS_VERSION = -173;                // the server closed a TLS 1.0 hello (retried)
constexpr int32_t HTTP_ERR_TOO_MANY_INTERIM = -174;           // more interim responses than the limit
constexpr int32_t HTTP_ERR_RESPONSE_HEADERS_TOO_LONG = -175;  // response header block over its limit
constexpr int32_t HTTP_ERR_BODY_TOO_LONG = -176;              // request body over the body limit
constexpr int32_t HTTP_ERR_REQUEST_LINE_TOO_LONG = -177;      // request line over its limit
constexpr int32_t HTTP_ERR_DECODED_TOO_LARGE = -178;          // the decoded body passed the decoding limit
constexpr int32_t HTTP_ERR_NO_BODY = -185;                    // a post body was set without a body
constexpr int32_t HTTP_ERR_RECEIVE_TIMEOUT = -187;            // no data within the receive time-out
constexpr int32_t HTTP_ERR_RESPONSE_TIMEOUT = -188;           // no answer within the response time-out (or deadline)
constexpr int32_t HTTP_ERR_TLS_WRITE = -189;                  // the TLS session failed while writing
constexpr int32_t HTTP_ERR_TLS_READ = -190;                   // the TLS session failed while reading
constexpr int32_t HTTP_ERR_TLS = -191;                        // the TLS handshake failed
constexpr int32_t HTTP_ERR_TUNNEL_REPLY = -192;               // the proxy's answer to CONNECT was unusable
constexpr int32_t HTTP_ERR_SEND = -193;                       // writing to the socket failed
constexpr int32_t HTTP_ERR_CLOSED = -194;                     // the server closed before the response was whole
constexpr int32_t HTTP_ERR_CONNECT = -195;                    // connect failed or its time-out ran out
constexpr int32_t HTTP_ERR_NO_SOCKET = -196;                  // no socket could be opened
constexpr int32_t HTTP_ERR_HOST_NOT_FOUND = -197;             // the resolver found no address
constexpr int32_t HTTP_ERR_NETWORK_DOWN = -198;               // the resolver reported the network down
constexpr int32_t HTTP_ERR_LOOKUP_FAILED = -199;              // the resolver failed
constexpr int32_t HTTP_ERR_HOST_NAME = -200;                  // the host name is too long for the resolver

// A result's name as written here ("HTTP_ERR_CLOSED"; "OK" for 0, "HTTP_FAILED" for -1: a
// malformed answer or another failure) and a sentence saying what it means; null for a code that is
// not one of the client's.
const char* Http_ResultName(int32_t code);
const char* Http_ResultText(int32_t code);
