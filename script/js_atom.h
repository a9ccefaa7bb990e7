// Interned names as the engine uses them: an Atom is a reference-counted interned byte string; equal
// texts give the same Atom.
#pragma once

#include <cstdint>

#include "foundation/text/atom.h"

// The text of an atom (valid until the next allocation) and its length.
const char* Js_AtomText(Atom atom, int32_t* length);
