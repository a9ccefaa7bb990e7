// The work of the atom table, for tests that check it grows linearly with the atoms.
#pragma once

#include <cstdint>

// The stored atoms that Atom_Intern has compared with so far.
uint64_t Atom_LookupCompares();
// The atoms stepped over so far in walks along a chain to find a new atom's place in it, or a leaving
// atom's.
uint64_t Atom_ChainSteps();
