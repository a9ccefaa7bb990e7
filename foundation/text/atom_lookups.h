// The work of the atom table's lookups, for tests that check it grows linearly with the atoms.
#pragma once

#include <cstdint>

// The stored atoms that Atom_Intern has compared with so far.
uint64_t Atom_LookupCompares();
