/*
 * Certificate files are read, turned into DER and handed one at a time to the trust list; the
 * store behind that list is opened and closed here too. Cert_LoadTrustSources passes one Loader
 * through every file: LoadFile has Cert_ForEachInFile cut the bytes into certificates, and AddOne
 * copies each into a block of its own before adding it. Trust-list entries point into those
 * blocks, so Cert_FreeTrustData may run only once the list is gone. The Loader's stop flag
 * outlives a single file, so a full store or lack of memory ends the whole load.
 */
#include "security/cert_roots.h"

#include <cstdio>
#include <cstring>

#include "foundation/port/port_cert.h"
#include "security/cert_list.h"
#include "security/slot_store.h"
#include "security/x509_store.h"

// Header, DER and label share one allocation, so a single Mem_Free releases them together. Blocks
// are linked newest first.
struct CertTrustData {
  CertTrustData* next;
  int32_t length;
  char* label;    // points behind the DER
  uint8_t der[];  // then the label and its NUL
};

namespace {

// Gives 0 to 63, or -1 for any other character, '=' included; the decoder takes out padding and
// white space beforehand.
int32_t Base64Value(uint8_t c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Decodes base64 text with line breaks into out (room for length * 3 / 4 bytes): the bytes, or -1.
int32_t DecodeBase64(const uint8_t* text, int32_t length, uint8_t* out) {
  // Four characters of 6 bits each gather into 24 bits, written out as three bytes: "TWFu" is 19,
  // 22, 5, 46, which makes 0x4D616E, the text "Man".
  uint32_t bits = 0;
  int32_t count = 0, written = 0, padding = 0;
  for (int32_t i = 0; i < length; i++) {
    uint8_t c = text[i];
    if (c == '\r' || c == '\n' || c == ' ' || c == '\t') continue;
    if (c == '=') {
      padding++;
      continue;
    }
    int32_t v = Base64Value(c);
    // Nothing but white space and more '=' may follow padding. Header lines inside a PEM block
    // fail here as well, at their ':' for instance.
    if (v < 0 || padding > 0) return -1;
    bits = (bits << 6) | static_cast<uint32_t>(v);
    if (++count == 4) {
      out[written++] = static_cast<uint8_t>(bits >> 16);
      out[written++] = static_cast<uint8_t>(bits >> 8);
      out[written++] = static_cast<uint8_t>(bits);
      bits = 0;
      count = 0;
    }
  }
  // One leftover character holds 6 bits, too few for a byte. Padding may be missing, but when
  // present it has to complete the group: "TWE=" passes as 3 + 1, "TWE==" does not.
  if (count == 1 || (padding > 0 && count + padding != 4)) return -1;
  // Two characters carry 12 bits, of which the low 4 are filler: "TQ" gives 1232, and 1232 >> 4 is
  // 77, 'M'. Three carry 18 bits with 2 of filler, hence the shifts by 10 and 2 below.
  if (count == 2) out[written++] = static_cast<uint8_t>(bits >> 4);
  if (count == 3) {
    out[written++] = static_cast<uint8_t>(bits >> 10);
    out[written++] = static_cast<uint8_t>(bits >> 2);
  }
  return written;
}

const uint8_t* Find(const uint8_t* from, const uint8_t* end, const char* text) {
  const size_t n = strlen(text);
  // The remaining length is tested before each comparison, because file bytes need no closing NUL
  // and memcmp must not run past the end.
  for (const uint8_t* p = from; static_cast<size_t>(end - p) >= n; p++) {
    if (memcmp(p, text, n) == 0) return p;
  }
  return nullptr;
}

struct Loader {
  MemHandle list;
  const CertTrustSources* sources;
  CertTrustData** kept;
  const char* name;  // the file being read
  // Restarts for each file and counts broken blocks too; 0 in a message means that no certificate
  // had been reached.
  int32_t index;     // certificate number within the file
  int32_t added;
  int32_t stop;
};

void Report(const Loader* l, const char* what) {
  char message[512];
  snprintf(message, sizeof message, "trusted certificates: %s, certificate %d: %s", l->name,
           static_cast<int>(l->index), what);
  if (l->sources->report != nullptr) l->sources->report(l->sources->reportContext, message);
  else fprintf(stderr, "%s\n", message);
}

void AddOne(void* context, const uint8_t* der, int32_t length) {
  auto* l = static_cast<Loader*>(context);
  l->index++;
  // Cert_ForEachInFile has no way to break off, so the blocks left in the file still arrive here
  // after a stop and are passed over silently.
  if (l->stop) return;
  if (der == nullptr || length < 1) {
    Report(l, "broken PEM text, left out");
    return;
  }
  const size_t labelLength = strlen(l->name);
  // The copy is needed because the visitor's DER is freed right after the visit, or with the file,
  // while the list entry goes on pointing at it.
  auto* data = static_cast<CertTrustData*>(
      Mem_Alloc(static_cast<int32_t>(sizeof(CertTrustData) + static_cast<size_t>(length) + labelLength + 1)));
  if (data == nullptr) {
    Report(l, "out of memory, loading stopped");
    l->stop = 1;
    return;
  }
  data->length = length;
  memcpy(data->der, der, static_cast<size_t>(length));
  data->label = reinterpret_cast<char*>(data->der + length);
  memcpy(data->label, l->name, labelLength + 1);
  X509ObjectSpec spec = {.slot = 0,
                         .type = X509_TYPE_ROOT,
                         .trustFlags = X509_TRUST_SERVER | X509_TRUST_SIGNER | X509_TRUST_THIRD,
                         .label = data->label,
                         .der = data->der,
                         .derLength = length,
                         .privateKey = nullptr,
                         .privateKeyLength = 0};
  int32_t r = Cert_AddTrusted(l->list, &spec, 0);
  // Only an accepted block joins the kept list; a refused one is freed below.
  if (r >= 0) {
    data->next = *l->kept;
    *l->kept = data;
    l->added++;
    return;
  }
  Mem_Free(data);
  // Codes -2 and -5 would meet the next certificate as well, so they end the load. The others cost
  // just this one certificate.
  switch (r) {
    case -3: Report(l, "already trusted, left out"); break;
    case -4: Report(l, "does not parse, left out"); break;
    case -5: Report(l, "the trust store is full, loading stopped"); l->stop = 1; break;
    case -2: Report(l, "out of memory, loading stopped"); l->stop = 1; break;
    default: Report(l, "refused by the store, left out"); break;
  }
}

void LoadFile(Loader* l, const char* path) {
  ExtraCertFile file;
  // "/etc/ssl/a.pem" is reported as "a.pem". The name points into path, which for folder files is
  // a local buffer of VisitRoot, so AddOne copies it into the label.
  const char* slash = strrchr(path, '/');
  l->name = slash != nullptr ? slash + 1 : path;
  l->index = 0;
  if (Port_LoadCertFile(path, &file) != 0) {
    Report(l, "the file cannot be read");
    return;
  }
  if (Cert_ForEachInFile(file.bytes, file.length, "CERTIFICATE", AddOne, l) <= 0) {
    Report(l, "not a DER or PEM certificate file, left out");
  }
  // The bytes can go now, since AddOne kept copies and no addresses into them.
  Port_FreeExtraCert(&file);
}

struct FolderWalk {
  Loader* loader;
  const char* folder;
};

int32_t VisitRoot(void* context, const char* name) {
  auto* w = static_cast<FolderWalk*>(context);
  char path[4096];
  // snprintf returns the length it wanted, so 4096 or more means a cut path, which could name a
  // different file; such an entry is skipped.
  if (snprintf(path, sizeof path, "%s/%s", w->folder, name) >= static_cast<int>(sizeof path)) return 0;
  LoadFile(w->loader, path);
  return w->loader->stop;
}

}  // namespace

int32_t Cert_ForEachInFile(const uint8_t* bytes, int32_t length, const char* pemLabel,
                           void (*visit)(void* context, const uint8_t* der, int32_t length), void* context) {
  if (bytes == nullptr || length < 1) return -1;
  // 0x30 is the tag of a DER SEQUENCE. The first byte alone decides, and the whole file goes out
  // as one certificate.
  if (bytes[0] == 0x30) {
    visit(context, bytes, length);
    return 1;
  }
  char begin[80], end[80];
  snprintf(begin, sizeof begin, "-----BEGIN %s-----", pemLabel);
  snprintf(end, sizeof end, "-----END %s-----", pemLabel);
  const uint8_t* limit = bytes + length;
  const uint8_t* p = bytes;
  int32_t found = 0;
  while ((p = Find(p, limit, begin)) != nullptr) {
    const uint8_t* text = p + strlen(begin);
    const uint8_t* stop = Find(text, limit, end);
    // A BEGIN line without its END ends the search; blocks already visited still count.
    if (stop == nullptr) break;
    const int32_t textLength = static_cast<int32_t>(stop - text);
    // Each four characters need 3 bytes, and the extra 3 cover a leftover group: 10 characters get
    // 9 bytes and decode to at most 7.
    auto* der = static_cast<uint8_t*>(Mem_Alloc(textLength / 4 * 3 + 3));
    int32_t n = der != nullptr ? DecodeBase64(text, textLength, der) : -1;
    // Lack of memory, bad base64 and an empty block all reach the visitor as null with length 0.
    // The buffer lives only for the duration of the call.
    visit(context, n > 0 ? der : nullptr, n > 0 ? n : 0);
    if (der != nullptr) Mem_Free(der);
    found++;
    p = stop + strlen(end);
  }
  return found > 0 ? found : -1;
}

void Cert_DefaultTrustSources(CertTrustSources* sources, char* folderBuffer, int32_t capacity) {
  *sources = CertTrustSources{};
  sources->systemBundle = PORT_SYSTEM_CERT_BUNDLE;
  // rootsFolder points at the caller's buffer, which therefore has to outlive the sources.
  if (folderBuffer != nullptr && Port_GetTrustRootsFolder(folderBuffer, capacity) > 0) sources->rootsFolder = folderBuffer;
}

// *kept is read as the head of the block list, so the caller sets it to null before the first
// load; later loads can extend the same list.
int32_t Cert_LoadTrustSources(MemHandle trustList, const CertTrustSources* sources, CertTrustData** kept) {
  Loader l = {trustList, sources, kept, "", 0, 0, 0};
  if (sources->systemBundle != nullptr) LoadFile(&l, sources->systemBundle);
  if (sources->rootsFolder != nullptr && !l.stop) {
    FolderWalk w = {&l, sources->rootsFolder};
    if (Port_ListCertFolder(sources->rootsFolder, VisitRoot, &w) < 0) {
      // The name still refers to the last file read, so it is replaced before the folder itself is
      // reported.
      l.name = sources->rootsFolder;
      l.index = 0;
      Report(&l, "the roots folder cannot be read");
    }
  }
  return l.added;
}

void Cert_FreeTrustData(CertTrustData* data) {
  while (data != nullptr) {
    CertTrustData* next = data->next;
    Mem_Free(data);
    data = next;
  }
}


namespace {
struct TrustStoreParts {
  // Has to stay the first member: Cert_CloseTrustStore takes the address of borrowed for that of
  // the whole block.
  SlotStore borrowed;
  SlotStore owned;
  X509StoreTable table;
  X509Store store;
};
}  // namespace

int32_t Cert_OpenTrustStore(CertTrustStore* trust, int32_t slots) {
  *trust = CertTrustStore{};
  auto* parts = static_cast<TrustStoreParts*>(Mem_AllocZeroed(static_cast<int32_t>(sizeof(TrustStoreParts))));
  if (parts == nullptr) return 0;
  if (!Ssl_InitSlotStore64(&parts->borrowed, slots)) {
    Mem_Free(parts);
    return 0;
  }
  if (!Ssl_InitSlotStore60(&parts->owned, slots)) {
    Ssl_FreeSlotStore64(&parts->borrowed);
    Mem_Free(parts);
    return 0;
  }
  X509_ClearStoreSlots(&parts->table);
  X509_SetStoreOps(&parts->table, 0, &parts->borrowed.ops);
  X509_SetStoreOps(&parts->table, 1, &parts->owned.ops);
  X509_InitStoreRef(&parts->store, &parts->table);
  // Filled in before the store is locked, because the failure path below hands trust to
  // Cert_CloseTrustStore, which works from these fields.
  trust->borrowed = &parts->borrowed;
  trust->owned = &parts->owned;
  trust->table = &parts->table;
  trust->store = &parts->store;
  if (X509_LockStore(&parts->store, X509_MODE_READ | X509_MODE_WRITE) != 0 ||
      X509_GetStoreList(&parts->store, X509_CLASS_CERTS, 1, &trust->trustList) != 0) {
    Cert_CloseTrustStore(trust);
    return 0;
  }
  return 1;
}

void Cert_CloseTrustStore(CertTrustStore* trust) {
  // The struct is zeroed at the end, so a second close, or one after a failed open, returns here.
  if (trust->store == nullptr) return;
  auto* parts = reinterpret_cast<TrustStoreParts*>(trust->borrowed);
  // Teardown runs from user to used: the list refers to store objects, the store to the slot
  // stores, and all of them but the list lie in the block freed last.
  Cert_DestroyList(trust->trustList);
  X509_UnlockStore(&parts->store);
  Ssl_FreeSlotStore60(&parts->owned);
  Ssl_FreeSlotStore64(&parts->borrowed);
  Mem_Free(parts);
  *trust = CertTrustStore{};
}
