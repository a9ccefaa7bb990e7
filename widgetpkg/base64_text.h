// Base64 texts of the widget documents (certificates in the policy, digests, signature values and
// certificates of "signature.xml"), checked strictly before they are decoded with the protocol-text
// decoder: only the alphabet, '=' padding at the end and a length that is a multiple of four. XML
// white space between the characters may be skipped, as standard signers wrap their lines.
#pragma once

#include <cstdint>

#include "foundation/heap/mem.h"

// Decodes text into a new movable block (*out, *outLength; null and 0 for an empty text). skipSpace:
// XML white space anywhere is passed over, else only leading and trailing white space is. 0, -8 for a
// text that is not Base64, or -6.
int32_t Wpkg_DecodeBase64Text(const uint8_t* text, int32_t length, int32_t skipSpace, MemHandle* out,
                              int32_t* outLength);
