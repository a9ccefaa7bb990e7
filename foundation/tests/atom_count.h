// The number of atoms in the table: tests take it before and after, so that every atom a test made
// is shown to be released again.
#pragma once

#include <cstdint>

#include "foundation/text/atom.h"

inline int32_t CountAtoms() {
  int32_t count = 0;
  for (int32_t bucket = 0; bucket < Atom_BucketCount(); ++bucket)
    for (Atom atom = Atom_BucketHead(bucket); atom != nullptr; atom = Atom_Header(atom)->next) ++count;
  return count;
}
