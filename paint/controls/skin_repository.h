// The store of the control classes' skin images: a tree keyed by class skin group, state, part
// and size range. Nothing in this system ever adds a skin, so every lookup finds nothing and the
// classes paint their engine-drawn look.
#pragma once

#include <cstdint>

struct SkinImage;

struct SkinRepository {
  intptr_t groups;  // first class-kind node; 0: empty
};

// A new empty repository (a fixed block), or null when memory runs out.
SkinRepository* SkinRepo_Create();
void SkinRepo_Free(SkinRepository* repository);
SkinImage* SkinRepo_Find(const SkinRepository* repository, uint32_t group, int32_t state, int32_t part, int32_t size);

// What the paint colours read of a skin: its kind word (1 nine-slice) and its centre colour.
uint32_t Skin_GetKind(const SkinImage* skin);
uint32_t Skin_GetCentreColor(const SkinImage* skin);
