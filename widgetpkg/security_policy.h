// The security policy: what a widget may do, by trust domain. It knows protection domains (an
// identifier and the certificates that place a signed widget in the domain), function groups (named
// sets of script classes and members with a permission) and per-domain policies, read from one policy
// document with a strict parser over markup's SAX parser: a name outside the vocabulary, an element
// in a place where it is not accepted or a missing required attribute makes the document invalid.
//
// The nodes live in one node tree under three roots (function groups, protection domains, policies),
// appended in document order. After a document is read, every function group of a `policy` element
// becomes an override entry {the domain's identifier, the group's permission} of the global group of
// the same name (ASCII case ignored); an override for a group that has no global group is ignored.
// The queries take the asking widget's signer domain as domain key (-1 for an unsigned widget): the
// first override entry with that key answers, else the global group's own permission.
//
// The player carries one built-in policy document (Wpol_BuiltinDocument); Wpol_LoadStartupPolicy
// reads it, or a "policy.xml" in the data root in its place. UI thread only.
#pragma once

#include <cstdint>

#include "foundation/containers/tree.h"
#include "foundation/heap/mem.h"

// Permissions.
enum : int32_t {
  WPOL_ALLOW = 0,
  WPOL_PROHIBIT = 1,
  WPOL_SESSION = 2,
  WPOL_ONESHOT = 3,
};

// Results.
enum : int32_t {
  WPOL_OK = 0,
  WPOL_FAILED = -1,      // another parser failure
  WPOL_END = -5,         // no (more) domains or certificates
  WPOL_NO_MEMORY = -6,
  WPOL_INVALID = -8,     // the parser's invalid-document result
};

// Node kinds (the payload of a tree node).
enum : int32_t {
  WPOL_NODE_JAVASCRIPT = 1,   // class text, property text; under its function group
  WPOL_NODE_GROUP = 2,        // name text, permission, override list
  WPOL_NODE_DOMAIN = 3,       // name text, identifier
  WPOL_NODE_CERTIFICATE = 4,  // name text, DER block and length; under its protection domain
  WPOL_NODE_POLICY = 5,       // protection-domain name text
  WPOL_NODE_ROOT = 6,         // one of the three roots
  WPOL_NODE_OVERRIDES = 7,    // a group's override list; its children are override entries
  WPOL_NODE_OVERRIDE = 8,     // {domain key, permission}
};

// Parse states.
enum : int32_t {
  WPOL_S_DOCUMENT = 0,
  WPOL_S_SECURITY = 1,
  WPOL_S_DOMAIN = 2,
  WPOL_S_CERTIFICATE = 3,
  WPOL_S_GROUP = 4,
  WPOL_S_JAVASCRIPT = 5,
  WPOL_S_POLICY = 6,
  WPOL_S_POLICY_GROUP = 7,
  WPOL_S_DONE = 8,
};

// A node's payload, copied in and out of the tree (the tree's pages may move).
struct PolicyNode {
  int32_t kind = 0;        // WPOL_NODE_*
  MemHandle name = nullptr;      // string handle or null: class (1), name (2, 3, 4), protection-domain name (5)
  MemHandle property = nullptr;  // string handle or null: javascript property (1)
  int32_t permission = 0;  // WPOL_* of a group (2) or an override entry (8)
  int32_t identifier = 0;  // domain identifier (3); domain key of an override entry (8)
  MemHandle der = nullptr;       // certificate DER (4), or null for an empty text
  int32_t derLength = 0;
  ArenaHandle overrides = 0;  // a group's override list (2), 0 until one is made
};

typedef void (*PolicyReportFn)(void* context, const char* message);

struct PolicyParser;

struct SecurityPolicy {
  PolicyParser* parser;        // the scanner, parser class and handlers, bound to the parse state
  // Parse state.
  int32_t state;               // WPOL_S_*
  ArenaHandle current;         // the current node, 0 when none
  int32_t failure;             // the first failing handler answer
  ArenaHandle groups;          // root of the global function groups
  ArenaHandle domains;         // root of the protection domains
  ArenaHandle policies;        // root of the policies
  Tree tree;                   // the node tree
  MemHandle text;              // certificate text gathered in state 3 (a movable block), or null
  int32_t textLength;
  PolicyReportFn report;       // told about refused documents and unknown permission words; may be null
  void* reportContext;
};

// A domain walk position.
struct PolicyIterator {
  ArenaHandle node;  // the node returned last, 0 before the first
  ArenaHandle next;  // the node to return next
};

// A certificate copied out of the policy.
struct PolicyCertificateCopy {
  uint8_t* der;      // fixed block
  int32_t derLength;
  char* name;        // fixed block, NUL-terminated ("" for a certificate without a name)
};

// An empty policy with its parser set up, or null when out of memory.
SecurityPolicy* Wpol_NewPolicy();
// Frees the node tree with every text and DER block, the parser and the record (null is ignored).
void Wpol_FreePolicy(SecurityPolicy* policy);
// Reads a policy document (UTF-8, a leading byte-order mark skipped) into the policy, then turns the
// policies' groups into override entries: 0, -6, -8 (invalid) or -1. Nodes built before a failure
// stay in the tree.
int32_t Wpol_ParseDocument(SecurityPolicy* policy, const uint8_t* bytes, int32_t length);
// Frees every node and makes the three roots again: 0 or -6.
int32_t Wpol_ClearPolicy(SecurityPolicy* policy);

// The built-in policy document, NUL-terminated.
const char* Wpol_BuiltinDocument();
// The start-up policy: "policy.xml" of the data root (dataRoot may be null) when present and valid,
// else the built-in document; a refused file is reported with its reason and leaves the built-in
// document in force. 0, or the built-in document's failure.
int32_t Wpol_LoadStartupPolicy(SecurityPolicy* policy, const char* dataRoot);

// The global function group of that name (ASCII case ignored), or 0.
ArenaHandle Wpol_FindGroup(SecurityPolicy* policy, const char* name, int32_t length);
// The permission of a named group for a domain key; 1 (prohibit) without such a group.
int32_t Wpol_QueryGroup(SecurityPolicy* policy, int32_t domainKey, const char* name, int32_t length);
// The permission for a script class and member (member may be null); 1 when no group lists them.
int32_t Wpol_QueryClassMember(SecurityPolicy* policy, int32_t domainKey, const char* className,
                              const char* memberName);

// The domain walk, in document order.
// The number of domains (the iterator reset to the first), or -5 for none.
int32_t Wpol_FirstDomain(PolicyIterator* iterator, SecurityPolicy* policy);
// 0 with *node the next domain, or -5 at the end.
int32_t Wpol_NextDomain(PolicyIterator* iterator, SecurityPolicy* policy, ArenaHandle* node);
// 0 with the domain's identifier, or -1 when the node is not a domain.
int32_t Wpol_DomainIdentifier(int32_t* out, ArenaHandle node, SecurityPolicy* policy);
// The number of the domain's certificates (the iterator reset to the first), or -5 for none.
int32_t Wpol_CountCertificates(PolicyIterator* iterator, ArenaHandle node, SecurityPolicy* policy);
// 0 with *certificate the next certificate node of the domain, or -5 at the end.
int32_t Wpol_NextCertificate(PolicyIterator* iterator, ArenaHandle* certificate, SecurityPolicy* policy);
// Copies a certificate node's DER and name into fixed blocks: 0, -1 (not a certificate or no DER)
// or -6 (nothing kept).
int32_t Wpol_CopyCertificate(PolicyCertificateCopy* entry, ArenaHandle node, SecurityPolicy* policy);
void Wpol_FreeCertificateCopy(PolicyCertificateCopy* entry);

// Reads a node's payload; 0 when the handle names no node.
int32_t Wpol_ReadNode(SecurityPolicy* policy, ArenaHandle node, PolicyNode* out);
// The permission word's value ("allow", "prohibit", "session", "oneshot", ASCII case ignored), or -1.
int32_t Wpol_PermissionFromWord(const char* word, int32_t length);
