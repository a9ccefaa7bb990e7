// The skin repository: the control classes' skins in a four-level tree (class kind, state, part,
// size range), each node's payload starting with the operations record of its kind. A lookup walks
// from the root, each node answering from its own operations; class-kind nodes index their state
// children in an array, so the second level is a direct lookup.
//
// Nothing in this system adds skins, so the program's repository stays empty and every lookup
// answers null; SkinRepo_Add follows the node operations for an embedding (and the tests).
#pragma once

#include <cstdint>

#include "foundation/containers/tree.h"

struct SkinImage;
struct SkinRepository;
struct SkinQuery;

// Operations of one node kind; an empty slot is skipped by its callers.
struct SkinNodeOps {
  int32_t (*resolve)(SkinQuery* query, void* payload);
  void (*attach)(SkinQuery* query, void* payload);
  ArenaHandle (*findChild)(SkinQuery* query, ArenaHandle node);
  // Fills a new child's payload (after its ops pointer) from the query.
  void (*initChild)(SkinQuery* query, void* childPayload);
  int32_t (*matches)(const SkinQuery* query, const void* payload);
  // Records child in node's index (by handle: growing the index may move the node's page).
  int32_t (*indexChild)(SkinQuery* query, ArenaHandle node, ArenaHandle child);
  ArenaHandle (*indexedChild)(const SkinQuery* query, const void* payload);
  void (*unindexChild)(SkinQuery* query, void* payload, ArenaHandle child);
  void (*releaseLeaf)(void* payload);
  void (*releaseNode)(void* payload);
  int32_t kind;
  SkinRepository* repository;
};

enum : int32_t {
  SKIN_NODE_ROOT = 0,
  SKIN_NODE_CLASS = 1,
  SKIN_NODE_STATE = 2,
  SKIN_NODE_PART = 3,
  SKIN_NODE_LEAF = 4,
  SKIN_NODE_KINDS = 5,
};
// Room of a new class-kind node's state index.
constexpr int32_t SKIN_INDEX_ROOM = 119;

// Operation 0 and 1 match a leaf by skin identity; 2 finds by size.
enum : int32_t { SKIN_QUERY_PLACE = 0, SKIN_QUERY_PLACE2 = 1, SKIN_QUERY_FIND = 2 };
struct SkinQuery {
  SkinRepository* repository;
  int32_t operation;
  uint32_t classKind;
  int32_t indexSize;
  int32_t state;
  int32_t part;
  int32_t lower;
  int32_t upper;
  ArenaHandle current;  // written by the walk
  SkinImage* skin;      // the result of a find, or the skin being placed
};

struct SkinRepository {
  Tree tree;
  int32_t initialised;
  SkinNodeOps* ops[SKIN_NODE_KINDS];  // one fixed block each
};

// A new empty repository, or null when memory runs out (nothing kept).
SkinRepository* SkinRepo_New();
// Sets up a zeroed record: the tree, the five ops records and the root; 0 on failure (nothing kept).
int32_t SkinRepo_Init(SkinRepository* repository);
void SkinRepo_Free(SkinRepository* repository);
// The skin for the class kind, state, part and size, or null.
SkinImage* SkinRepo_Find(SkinRepository* repository, uint32_t classKind, int32_t state, int32_t part, int32_t size);
// Walks the query from the root; 1 when a node resolved it.
int32_t SkinRepo_Walk(SkinQuery* query);
ArenaHandle SkinRepo_FindChild(SkinQuery* query, ArenaHandle node);
ArenaHandle SkinRepo_FindBySize(SkinQuery* query, ArenaHandle node);
// Frees what a node owns (its skin for a leaf, its index for a class-kind node).
void SkinRepo_ReleaseNode(SkinRepository* repository, ArenaHandle node);

// Places skin for sizes lower..upper under the class kind, state and part, making the missing
// nodes; indexSize is the room a new class-kind node asks for (at most SKIN_INDEX_ROOM). The
// repository owns the skin on success (1); on failure (0) the repository is as it was and the
// skin stays the caller's.
int32_t SkinRepo_Add(SkinRepository* repository, uint32_t classKind, int32_t state, int32_t part, int32_t lower,
                     int32_t upper, SkinImage* skin, int32_t indexSize);
