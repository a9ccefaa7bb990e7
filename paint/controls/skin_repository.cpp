// The skin store: created empty and never filled, so lookups find nothing.
#include "paint/controls/skin_repository.h"

#include "foundation/heap/mem.h"

SkinRepository* SkinRepo_Create() { return static_cast<SkinRepository*>(Mem_AllocZeroed(sizeof(SkinRepository))); }

void SkinRepo_Free(SkinRepository* repository) {
  if (repository != nullptr) Mem_Free(repository);
}

SkinImage* SkinRepo_Find(const SkinRepository* /*repository*/, uint32_t /*group*/, int32_t /*state*/,
                         int32_t /*part*/, int32_t /*size*/) {
  return nullptr;
}
