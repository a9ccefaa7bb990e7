/*
 * Reads a widget package's signature.xml and checks the package against it. SAX events drive a
 * state machine that fills a SignatureInfo with algorithm codes, references, the signature value
 * and certificates, and the same events feed the canonicaliser, which yields the bytes of
 * SignedInfo that were signed. Wdl_VerifySignature then matches archive entries to references,
 * checks the certificate chain and the signature over SignedInfo, and only after that compares
 * member digests. The caller owns the SignatureInfo: it must be cleared before a parse, because
 * references are appended to it, and freed afterwards even when the parse fails, because it may be
 * partly filled.
 */
#include "widgetpkg/xml_signature.h"

#include <cstdio>
#include <cstring>

#include "foundation/port/date_time.h"
#include "foundation/text/str_handle.h"
#include "foundation/text/str_prim.h"
#include "security/cert_list.h"
#include "security/digest.h"
#include "widgetpkg/base64_text.h"
#include "widgetpkg/signer_checks.h"
#include "widgetpkg/zip_archive.h"
#include "widgets/widget_record.h"

const char kSignatureNamespace[] = "http://www.w3.org/2000/09/xmldsig#";
const char kC14nAlgorithm[] = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";
// Recognised so that it gets its own code, but Wsig_Validate refuses it, as it does the DSA method
// below.
const char kC14nCommentsAlgorithm[] = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315#WithComments";
const char kRsaSha1Algorithm[] = "http://www.w3.org/2000/09/xmldsig#rsa-sha1";
const char kDsaSha1Algorithm[] = "http://www.w3.org/2000/09/xmldsig#dsa-sha1";
const char kSha1Algorithm[] = "http://www.w3.org/2000/09/xmldsig#sha1";

namespace {

constexpr int32_t kCharsetUtf8 = 35;
constexpr int32_t kSha1Length = 20;
const char kSignatureMember[] = "signature.xml";

// These values index kElementNames and kOpens and serve as bit numbers in the seen and started
// sets, so a new element goes at the same place in all three lists, and there is room for 32 at
// most.
enum : int32_t {
  EL_SIGNATURE, EL_SIGNED_INFO, EL_C14N_METHOD, EL_SIGNATURE_METHOD, EL_REFERENCE, EL_DIGEST_METHOD,
  EL_DIGEST_VALUE, EL_SIGNATURE_VALUE, EL_KEY_INFO, EL_X509_DATA, EL_X509_CERTIFICATE, EL_COUNT,
};
const char* const kElementNames[EL_COUNT] = {
    "Signature", "SignedInfo", "CanonicalizationMethod", "SignatureMethod", "Reference", "DigestMethod",
    "DigestValue", "SignatureValue", "KeyInfo", "X509Data", "X509Certificate",
};
// The state each element opens, and the state its end returns to.
const int32_t kOpens[EL_COUNT] = {
    WSIG_S_SIGNATURE, WSIG_S_SIGNED_INFO, WSIG_S_C14N_METHOD, WSIG_S_SIGNATURE_METHOD, WSIG_S_REFERENCE,
    WSIG_S_DIGEST_METHOD, WSIG_S_DIGEST_VALUE, WSIG_S_SIGNATURE_VALUE, WSIG_S_KEY_INFO, WSIG_S_X509_DATA,
    WSIG_S_X509_CERTIFICATE,
};
// DigestMethod and DigestValue are absent because one Reference having them says nothing about the
// others; the end of each Reference checks its own pair. The mask holds bits 0 to 4 and 7 to 10.
constexpr uint32_t kAllSeen = (1u << EL_SIGNATURE) | (1u << EL_SIGNED_INFO) | (1u << EL_C14N_METHOD) |
                              (1u << EL_SIGNATURE_METHOD) | (1u << EL_REFERENCE) | (1u << EL_SIGNATURE_VALUE) |
                              (1u << EL_KEY_INFO) | (1u << EL_X509_DATA) | (1u << EL_X509_CERTIFICATE);

// The handlers' own reasons for stopping, kept in SignatureParser::failure. They are neither SAX
// codes nor WSIG_ results; Wsig_RunParser translates them.
enum : int32_t { H_NO_MEMORY = 3, H_INVALID = 6 };
// The deepest element nesting a signature document may have.
constexpr int32_t WSIG_MAX_DEPTH = 256;

// The lengths are compared first, so memcmp never runs past the shorter text. The match is case
// sensitive.
bool SameBytes(const uint8_t* a, int32_t n, const char* b) {
  return static_cast<int32_t>(std::strlen(b)) == n && std::memcmp(a, b, static_cast<size_t>(n)) == 0;
}

bool IsSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

void Trim(const uint8_t*& bytes, int32_t& length) {
  while (length > 0 && IsSpace(bytes[0])) bytes++, length--;
  while (length > 0 && IsSpace(bytes[length - 1])) length--;
}

}  // namespace

// The state of one parse. Its bindings are set up with the addresses of its own handler fields and
// of the struct itself, so it must stay where Wsig_NewParser allocated it.
struct SignatureParser {
  MarkupScannerOps scannerOps;
  SaxParserClass parserClass;
  SaxParser parser;
  SaxHandler handler;
  SaxLexicalHandler lexical;
  SaxBinding binding;
  SaxBinding lexicalBinding;
  SaxInput input;
  XmlCanon canon;
  // Borrowed from the caller for the run. Results are written straight into it as elements end.
  SignatureInfo* info;
  int32_t state;
  uint32_t seen;          // element kinds ended
  uint32_t started;       // first occurrences started, in the current parent (reset per parent)
  uint32_t startedRoot;   // first occurrences under Signature
  uint32_t startedKey;    // under KeyInfo
  uint32_t startedInfo;   // under SignedInfo
  uint32_t startedRef;    // under the current Reference
  // The state to return to once the skipped element ends.
  int32_t savedState;
  // The depth of the element being skipped, which tells its end tag from those of its descendants.
  int32_t skipMarker;
  int32_t depth;
  // The first H_ reason given, 0 while there is none.
  int32_t failure;
  MemHandle text;         // the gathered text of a Base64 element
  int32_t textLength;
};

namespace {

SignatureParser* Of(SaxBinding* binding) { return static_cast<SignatureParser*>(binding->user); }

// Records why the parse stops and returns the SAX code that stops it. The first reason wins, so a
// later failure during unwinding can't hide the cause.
int32_t Fail(SignatureParser* p, int32_t answer) {
  if (p->failure == 0) p->failure = answer;
  return answer == H_NO_MEMORY ? SAX_NO_MEMORY : SAX_FATAL;
}

int32_t CanonAnswer(SignatureParser* p, int32_t code) { return code == XC_NO_MEMORY ? Fail(p, H_NO_MEMORY) : SAX_OK; }

// The index doubles as the EL_ value. An unknown name gives -1, which leads to skipping, or to
// refusal at the root.
int32_t FindElement(SaxText local) {
  for (int32_t i = 0; i < EL_COUNT; i++)
    if (SameBytes(local.bytes, local.length, kElementNames[i])) return i;
  return -1;
}

// The trimmed value of an unprefixed attribute (the list locked), or false.
bool FindAttr(SaxAttrList* list, const char* name, const uint8_t** value, int32_t* length) {
  // A null list means the element has no attributes or they could not be locked; either way the
  // attribute counts as absent.
  if (!list) return false;
  const int32_t count = Xml_AttrCount(list);
  for (int32_t i = 0; i < count; i++) {
    const Atom uri = Xml_GetAttrUri(list, i);
    // An attribute in a namespace is a different attribute, so a prefixed "x:URI" is not taken for
    // "URI".
    if (uri && Atom_Length(uri) > 0) continue;
    const uint8_t* local = nullptr;
    int32_t localLength = 0;
    if (!Xml_GetAttrPart(list, i, &local, &localLength, 1) || !SameBytes(local, localLength, name)) continue;
    if (!Xml_GetAttrPart(list, i, value, length, 2)) return false;
    // Trimming only narrows the pointer and length. The value still lies in the list's buffer, so
    // it must be used or copied before OnStart unlocks the list.
    Trim(*value, *length);
    return true;
  }
  return false;
}

// Turns the Algorithm attribute into a code that depends on the element it sits on, so a digest
// identifier on SignatureMethod is not recognised. An absent or unknown algorithm gives 0 and does
// not stop the parse; Wsig_Validate decides later.
int32_t AlgorithmCode(SaxAttrList* list, int32_t element) {
  const uint8_t* value = nullptr;
  int32_t length = 0;
  if (!FindAttr(list, "Algorithm", &value, &length)) return 0;
  switch (element) {
    case EL_C14N_METHOD:
      if (SameBytes(value, length, kC14nAlgorithm)) return WSIG_C14N;
      if (SameBytes(value, length, kC14nCommentsAlgorithm)) return WSIG_C14N_COMMENTS;
      return 0;
    case EL_SIGNATURE_METHOD:
      if (SameBytes(value, length, kRsaSha1Algorithm)) return WSIG_RSA_SHA1;
      if (SameBytes(value, length, kDsaSha1Algorithm)) return WSIG_DSA_SHA1;
      return 0;
    case EL_DIGEST_METHOD: return SameBytes(value, length, kSha1Algorithm) ? WSIG_SHA1 : 0;
    default: return 0;
  }
}

// Whether element is accepted in the current state; *marks the first-occurrence set it counts in.
bool Accepted(SignatureParser* p, int32_t element, uint32_t** marks) {
  *marks = nullptr;
  // Position matters as well as name: an X509Certificate directly under KeyInfo is not accepted
  // and gets skipped. Where *marks stays null, as under X509Data, no first-occurrence check
  // applies.
  switch (p->state) {
    case WSIG_S_DOCUMENT: return element == EL_SIGNATURE;
    case WSIG_S_SIGNATURE:
      *marks = &p->startedRoot;
      return element == EL_SIGNED_INFO || element == EL_SIGNATURE_VALUE || element == EL_KEY_INFO;
    case WSIG_S_SIGNED_INFO:
      *marks = &p->startedInfo;
      return element == EL_C14N_METHOD || element == EL_SIGNATURE_METHOD || element == EL_REFERENCE;
    case WSIG_S_REFERENCE:
      *marks = &p->startedRef;
      return element == EL_DIGEST_METHOD || element == EL_DIGEST_VALUE;
    case WSIG_S_KEY_INFO:
      *marks = &p->startedKey;
      return element == EL_X509_DATA;
    case WSIG_S_X509_DATA: return element == EL_X509_CERTIFICATE;
    default: return false;
  }
}

// A second occurrence of other kinds within the same parent is skipped, so the first one counts.
bool Repeatable(int32_t element) { return element == EL_REFERENCE || element == EL_X509_CERTIFICATE; }

// Appends a zeroed reference and reads its URI. The array may move as it grows, so other code
// reaches the current reference by index, through referenceCount - 1, and keeps no pointer across
// elements.
int32_t StartReference(SignatureParser* p, SaxAttrList* attributes) {
  SignatureInfo* info = p->info;
  auto* grown = static_cast<SignatureReference*>(
      info->references ? Mem_Realloc(info->references, (info->referenceCount + 1) * static_cast<int32_t>(sizeof(SignatureReference)))
                       : Mem_Alloc(static_cast<int32_t>(sizeof(SignatureReference))));
  // Tested before the assignment, so that a failed growth does not overwrite the pointer to the
  // existing array.
  if (!grown) return Fail(p, H_NO_MEMORY);
  info->references = grown;
  // The count rises before the URI is allocated, so Wsig_FreeInfo also covers this entry if the
  // next step fails.
  SignatureReference* r = &info->references[info->referenceCount++];
  *r = SignatureReference{};
  const uint8_t* value = nullptr;
  int32_t length = 0;
  // A missing URI leaves the handle null, which Wsig_Validate refuses.
  if (FindAttr(attributes, "URI", &value, &length)) {
    r->uri = Str_NewHandle(reinterpret_cast<const char*>(value), length, 0);
    if (!r->uri) return Fail(p, H_NO_MEMORY);
  }
  // DigestMethod and DigestValue are counted per Reference, so each new one starts with an empty
  // set.
  p->startedRef = 0;
  return SAX_OK;
}

int32_t StartSignatureElement(SignatureParser* p, SaxText uri, SaxText local, SaxAttrList* attributes) {
  // An element without a namespace is let through, but any other foreign namespace refuses the
  // whole document. The test comes before the skipping test, so it holds inside skipped content
  // too.
  if (uri.length > 0 && !SameBytes(uri.bytes, uri.length, kSignatureNamespace)) return Fail(p, H_INVALID);
  const int32_t element = FindElement(local);
  if (p->state == WSIG_S_SKIPPING) return SAX_OK;
  if (element < 0) {
    if (p->state == WSIG_S_DOCUMENT) return Fail(p, H_INVALID);
  } else {
    uint32_t* marks = nullptr;
    // With marks, a non-repeatable element passes only while its bit is clear. For a second
    // SignedInfo, bit 1 (value 2) is already set in startedRoot, so it falls through to skipping
    // and can't replace the first.
    if (Accepted(p, element, &marks) && !(marks && !Repeatable(element) && (*marks & (1u << element)))) {
      if (marks) *marks |= 1u << element;
      switch (element) {
        case EL_C14N_METHOD: p->info->canonicalization = AlgorithmCode(attributes, element); break;
        case EL_SIGNATURE_METHOD: p->info->signatureMethod = AlgorithmCode(attributes, element); break;
        case EL_DIGEST_METHOD:
          // At least one reference exists here, because the REFERENCE state is entered only after
          // StartReference has added one.
          p->info->references[p->info->referenceCount - 1].digestAlgorithm = AlgorithmCode(attributes, element);
          break;
        case EL_REFERENCE: {
          const int32_t answer = StartReference(p, attributes);
          if (answer != SAX_OK) return answer;
          break;
        }
        default: break;
      }
      p->state = kOpens[element];
      return SAX_OK;
    }
    if (p->state == WSIG_S_DOCUMENT) return Fail(p, H_INVALID);
  }
  // Not accepted here, repeated, or outside the vocabulary: skipped with its content.
  p->savedState = p->state;
  // The depth already includes this element, since OnStart raises it first. An unknown element
  // directly under Signature has depth 2: ends at depth 3 or more leave the skipping state alone,
  // and the end at depth 2 restores savedState.
  p->skipMarker = p->depth;
  p->state = WSIG_S_SKIPPING;
  return SAX_OK;
}

int32_t OnStart(SaxBinding* binding, SaxText uri, SaxText local, SaxText qualified, SaxAttrList* attributes) {
  SignatureParser* p = Of(binding);
  // A signature document nests a few levels; one nested past the bound is no signature, refused as
  // such before the parser's and the canonicaliser's element stacks take the heap (which told it
  // as a lack of memory).
  if (++p->depth > WSIG_MAX_DEPTH) return Fail(p, H_INVALID);
  // The attribute values are read in place, so the lock covers StartSignatureElement and is
  // released before the canonicaliser receives the list.
  const bool locked = attributes && attributes->buffer && Xml_LockAttrs(attributes);
  // The apex is recognised by the change of state, not by the name, so a skipped SignedInfo
  // doesn't qualify.
  const int32_t before = p->state;
  int32_t answer = StartSignatureElement(p, uri, local, locked ? attributes : nullptr);
  if (locked) Xml_UnlockAttrs(attributes);
  if (answer != SAX_OK) return answer;
  // Every element goes to the canonicaliser; the first accepted SignedInfo is its apex.
  const bool apex = before == WSIG_S_SIGNATURE && p->state == WSIG_S_SIGNED_INFO;
  return CanonAnswer(p, Xc_StartElement(&p->canon, qualified, attributes, apex ? 1 : 0));
}

// Decodes the gathered Base64 text: 0 or an H_ answer.
int32_t TakeText(SignatureParser* p, MemHandle* out, int32_t* outLength) {
  int32_t result = 0;
  // An element without any text has no handle; it answers 0 and leaves *out untouched. The
  // callers' results then stay null: Wsig_Validate refuses an absent digest or signature value,
  // and an absent certificate is refused at once.
  if (p->text) {
    const uint8_t* text = static_cast<const uint8_t*>(Mem_Lock(p->text));
    result = Wpkg_DecodeBase64Text(text, p->textLength, 1, out, outLength);
    Mem_Unlock(p->text);
    // Released whether or not decoding worked, so the next Base64 element starts from nothing.
    Mem_FreeHandle(p->text);
    p->text = nullptr;
    p->textLength = 0;
  }
  return result == 0 ? 0 : result == -6 ? H_NO_MEMORY : H_INVALID;
}

// Works from the state alone and needs no element name, because each state belongs to one element
// and the parser matches end tags to start tags. Elements whose parent is Signature keep the
// default next state.
int32_t EndSignatureElement(SignatureParser* p) {
  SignatureInfo* info = p->info;
  int32_t answer = 0;
  int32_t next = WSIG_S_SIGNATURE;
  int32_t element = -1;
  switch (p->state) {
    case WSIG_S_SKIPPING:
      if (p->depth == p->skipMarker) p->state = p->savedState;
      return SAX_OK;
    case WSIG_S_SIGNATURE: element = EL_SIGNATURE; next = WSIG_S_DONE; break;
    case WSIG_S_SIGNED_INFO: {
      element = EL_SIGNED_INFO;
      // The canonical form written so far is SignedInfo's.
      info->signedInfo = p->canon.output;
      info->signedInfoLength = p->canon.outputLength;
      // Ownership of the block moves to info. The canonicaliser must forget it, or Xc_Free at the
      // end of the run would free memory that info still holds.
      p->canon.output = nullptr;
      p->canon.outputLength = p->canon.outputCapacity = 0;
      break;
    }
    case WSIG_S_C14N_METHOD: element = EL_C14N_METHOD; next = WSIG_S_SIGNED_INFO; break;
    case WSIG_S_SIGNATURE_METHOD: element = EL_SIGNATURE_METHOD; next = WSIG_S_SIGNED_INFO; break;
    case WSIG_S_REFERENCE:
      element = EL_REFERENCE;
      next = WSIG_S_SIGNED_INFO;
      // Both bits must be set: 32 for DigestMethod and 64 for DigestValue, 96 together. A
      // Reference with only one of them makes the document invalid.
      if ((p->startedRef & ((1u << EL_DIGEST_METHOD) | (1u << EL_DIGEST_VALUE))) !=
          ((1u << EL_DIGEST_METHOD) | (1u << EL_DIGEST_VALUE)))
        return Fail(p, H_INVALID);
      break;
    case WSIG_S_DIGEST_METHOD: element = EL_DIGEST_METHOD; next = WSIG_S_REFERENCE; break;
    case WSIG_S_DIGEST_VALUE: {
      element = EL_DIGEST_VALUE;
      next = WSIG_S_REFERENCE;
      SignatureReference* r = &info->references[info->referenceCount - 1];
      answer = TakeText(p, &r->digest, &r->digestLength);
      break;
    }
    case WSIG_S_SIGNATURE_VALUE:
      element = EL_SIGNATURE_VALUE;
      answer = TakeText(p, &info->signatureValue, &info->signatureLength);
      break;
    case WSIG_S_KEY_INFO: element = EL_KEY_INFO; break;
    case WSIG_S_X509_DATA: element = EL_X509_DATA; next = WSIG_S_KEY_INFO; break;
    case WSIG_S_X509_CERTIFICATE: {
      element = EL_X509_CERTIFICATE;
      next = WSIG_S_X509_DATA;
      MemHandle der = nullptr;
      int32_t length = 0;
      answer = TakeText(p, &der, &length);
      if (answer == 0 && der) {
        // The list is created with the first certificate, so a document without one leaves it
        // null.
        if (!info->certificates && !(info->certificates = Cert_CreateList(CERT_LIST_PEER))) answer = H_NO_MEMORY;
        if (answer == 0 && Cert_AddDer(info->certificates, static_cast<const uint8_t*>(Mem_Lock(der)), length, 0) < 0)
          answer = H_NO_MEMORY;
        Mem_Unlock(der);
      }
      if (answer == 0 && !der) answer = H_INVALID;  // an empty certificate
      if (der) Mem_FreeHandle(der);
      break;
    }
    default: return SAX_OK;
  }
  if (answer != 0) return Fail(p, answer);
  // Marked only when the element ended without error, which is what the final kAllSeen test relies
  // on.
  p->seen |= 1u << element;
  p->state = next;
  return SAX_OK;
}

int32_t OnEnd(SaxBinding* binding, SaxText, SaxText, SaxText qualified) {
  SignatureParser* p = Of(binding);
  // The canonicaliser first, so that SignedInfo's end tag is in its form.
  if (CanonAnswer(p, Xc_EndElement(&p->canon, qualified)) != SAX_OK) return SAX_NO_MEMORY;
  const int32_t answer = EndSignatureElement(p);
  // Lowered after EndSignatureElement, which compares the depth of the element now ending with
  // skipMarker.
  p->depth--;
  return answer;
}

// Serves both character data and ignorable whitespace, because the whitespace between elements in
// SignedInfo is part of the signed bytes and must reach the canonicaliser.
int32_t OnText(SaxBinding* binding, const uint8_t* bytes, int32_t start, int32_t length) {
  SignatureParser* p = Of(binding);
  if (p->depth == 0 || length <= 0) return SAX_OK;
  if (CanonAnswer(p, Xc_Text(&p->canon, bytes + start, length)) != SAX_OK) return SAX_NO_MEMORY;
  // Text inside a skipped child of a Base64 element is not gathered, as the state is then
  // SKIPPING.
  if (p->state != WSIG_S_DIGEST_VALUE && p->state != WSIG_S_SIGNATURE_VALUE && p->state != WSIG_S_X509_CERTIFICATE)
    return SAX_OK;
  // The parser may deliver one element's text in pieces, so each is appended: pieces of 64 and 12
  // bytes give a handle of 64 and then 76.
  const int32_t total = p->textLength + length;
  if (!p->text) {
    if (!(p->text = Mem_NewHandle(total))) return Fail(p, H_NO_MEMORY);
  } else if (!Mem_ResizeHandle(p->text, total)) {
    return Fail(p, H_NO_MEMORY);
  }
  auto* at = static_cast<uint8_t*>(Mem_Lock(p->text));
  std::memcpy(at + p->textLength, bytes + start, static_cast<size_t>(length));
  Mem_Unlock(p->text);
  p->textLength = total;
  return SAX_OK;
}

// Mappings are passed on for the whole document, not just for SignedInfo, because the apex must
// also carry the declarations its ancestors made.
int32_t OnPrefix(SaxBinding* binding, SaxText prefix, SaxText uri, int32_t) {
  SignatureParser* p = Of(binding);
  return CanonAnswer(p, Xc_PrefixMapping(&p->canon, prefix, uri));
}

int32_t OnPi(SaxBinding* binding, SaxText target, SaxText data) {
  SignatureParser* p = Of(binding);
  return CanonAnswer(p, Xc_ProcessingInstruction(&p->canon, target, data));
}

// Any document type declaration ends the parse as invalid.
int32_t OnDtd(SaxBinding* binding, SaxText, SaxText, SaxText) { return Fail(Of(binding), H_INVALID); }

}  // namespace

// Frees nothing, so it is for an info that is new or already emptied; otherwise use Wsig_FreeInfo.
void Wsig_ClearInfo(SignatureInfo* info) { *info = SignatureInfo{}; }

// Copes with an info left partly filled by a failed parse, as each part is tested before it is
// freed. It ends cleared, so a second call finds nothing to free.
void Wsig_FreeInfo(SignatureInfo* info) {
  for (int32_t i = 0; i < info->referenceCount; i++) {
    if (info->references[i].uri) Mem_FreeHandle(info->references[i].uri);
    if (info->references[i].digest) Mem_FreeHandle(info->references[i].digest);
  }
  if (info->references) Mem_Free(info->references);
  if (info->signedInfo) Mem_Free(info->signedInfo);
  if (info->signatureValue) Mem_FreeHandle(info->signatureValue);
  if (info->certificates) Cert_DestroyList(info->certificates);
  Wsig_ClearInfo(info);
}

// The zeroed block matters: Wsig_RunParser calls Xc_Free on the canonicaliser before its first
// Xc_Init. The result can be used for several runs and is released with Wsig_FreeParser.
SignatureParser* Wsig_NewParser() {
  auto* p = static_cast<SignatureParser*>(Mem_AllocZeroed(static_cast<int32_t>(sizeof(SignatureParser))));
  if (!p) return nullptr;
  Xml_InitXmlScanner(&p->scannerOps);
  Xml_InitParser(&p->parserClass, &p->scannerOps.base);
  Xml_ClearHandler(&p->handler);
  p->handler.startPrefixMapping = OnPrefix;
  p->handler.startElement = OnStart;
  p->handler.endElement = OnEnd;
  p->handler.characters = OnText;
  p->handler.ignorableWhitespace = OnText;
  p->handler.processingInstruction = OnPi;
  Xml_ClearLexicalHandler(&p->lexical);
  p->lexical.startDTD = OnDtd;
  Xml_BindHandler(&p->binding, &p->handler, p);
  Xml_BindHandler(&p->lexicalBinding, &p->lexical, p);
  return p;
}

void Wsig_FreeParser(SignatureParser* parser) {
  if (!parser) return;
  Xc_Free(&parser->canon);
  if (parser->text) Mem_FreeHandle(parser->text);
  Mem_Free(parser);
}

// Runs one parse, resetting the state left by an earlier one. The info is filled but not cleared
// here, and a result of 0 means only that the required elements were present; Wsig_Validate judges
// their values.
int32_t Wsig_RunParser(SignatureParser* p, const uint8_t* bytes, int32_t length, int32_t charset, SignatureInfo* info) {
  if (!p || !bytes || length < 0 || !info) return WSIG_FAILED;
  // A UTF-8 byte order mark is dropped before parsing.
  if (length >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) bytes += 3, length -= 3;
  int32_t normalizedLength = 0;
  uint8_t* normalized = Xc_NormalizeLineEnds(bytes, length, &normalizedLength);
  if (!normalized) return WSIG_NO_MEMORY;
  Xc_Free(&p->canon);
  Xc_Init(&p->canon, 0);
  p->info = info;
  p->state = WSIG_S_DOCUMENT;
  p->seen = p->startedRoot = p->startedKey = p->startedInfo = p->startedRef = 0;
  p->depth = p->failure = 0;
  int32_t result = WSIG_NO_MEMORY;
  if (Xml_InitParserWithSource(&p->parser, &p->parserClass, p)) {
    p->parser.content = &p->binding;
    char name[64];
    std::snprintf(name, sizeof name, "%slexical-handler", kSaxPropertyPrefix);
    // Lexical events have no slot of their own in the parser; their handler is installed through a
    // property that takes the binding's address as an integer.
    if (Xml_SetProperty(&p->parser, name, static_cast<int32_t>(std::strlen(name)),
                        reinterpret_cast<intptr_t>(&p->lexicalBinding)) == 0) {
      Xml_OpenMemoryInput(&p->input, normalized, normalizedLength, charset, 1);
      const int32_t code = Xml_Parse(&p->parser, &p->input, -1);
      Xml_CloseInput(&p->input);
      // The handlers' reason is looked at along with the parser's code, because a handler can stop
      // the parse only with a SAX code. Memory comes first, so that a shortage is not reported as
      // a bad document.
      if (p->failure == H_NO_MEMORY || code == SAX_STEP_NO_MEMORY) result = WSIG_NO_MEMORY;
      else if (p->failure == H_INVALID || code == SAX_STEP_FATAL) result = WSIG_INVALID;
      else if (code != 0 && code != SAX_STEP_ENDED) result = WSIG_FAILED;
      else result = (p->seen & kAllSeen) == kAllSeen ? 0 : WSIG_INVALID;
    }
    Xml_DestroyParser(&p->parser);
  }
  // Text is left here when the parse stopped inside a Base64 element.
  if (p->text) Mem_FreeHandle(p->text);
  p->text = nullptr;
  p->textLength = 0;
  Xc_Free(&p->canon);
  Mem_Free(normalized);
  return result;
}

int32_t Wsig_ParseDocument(const uint8_t* bytes, int32_t length, SignatureInfo* info) {
  SignatureParser* p = Wsig_NewParser();
  if (!p) return WSIG_NO_MEMORY;
  const int32_t result = Wsig_RunParser(p, bytes, length, kCharsetUtf8, info);
  Wsig_FreeParser(p);
  return result;
}

// Narrower than the parser: only canonical XML without comments, RSA-SHA1 and SHA-1 digests pass,
// with at least one reference and one certificate. No cryptography is done here.
int32_t Wsig_Validate(const SignatureInfo* info) {
  if (info->canonicalization != WSIG_C14N || info->signatureMethod != WSIG_RSA_SHA1 || info->referenceCount < 1 ||
      !info->signedInfo || info->signedInfoLength <= 0 || !info->signatureValue || !info->certificates ||
      Cert_GetListCount(info->certificates) < 1)
    return WSIG_INVALID;
  for (int32_t i = 0; i < info->referenceCount; i++) {
    const SignatureReference& r = info->references[i];
    if (!r.uri || r.digestAlgorithm != WSIG_SHA1 || !r.digest) return WSIG_INVALID;
  }
  return 0;
}

int32_t Wsig_CheckDigest(const SignatureReference* reference, const uint8_t* bytes, int32_t length) {
  if (reference->digestAlgorithm != WSIG_SHA1) return WSIG_FAILED;
  // The length must be exactly 20 before the comparison below, which reads that many bytes from
  // the stored digest.
  if (reference->digestLength != kSha1Length || !reference->digest) return WSIG_INVALID;
  MdContext md;
  if (!Md_Select(&md, 3)) return WSIG_FAILED;
  uint8_t digest[MD_MAX_DIGEST_BYTES];
  Md_Digest(&md, bytes, length, digest);
  const bool same = std::memcmp(Mem_Lock(reference->digest), digest, kSha1Length) == 0;
  Mem_Unlock(reference->digest);
  return same ? 0 : WSIG_INVALID;
}

const SignatureReference* Wsig_GetReference(const SignatureInfo* info, int32_t index) {
  return info && index >= 0 && index < info->referenceCount ? &info->references[index] : nullptr;
}

// Returns the first match, so a later reference with the same name is never reached.
// Wdl_VerifySignature depends on this to notice duplicate references.
int32_t Wsig_FindReference(const SignatureInfo* info, const char* name, int32_t length) {
  for (int32_t i = 0; info && i < info->referenceCount; i++)
    if (info->references[i].uri && Str_HandleEqualsBytes(info->references[i].uri, name, length)) return i;
  return -1;
}

// Extracts, parses and validates the signature member. On failure info may still hold parts of the
// document, which the caller frees.
int32_t Wsig_ReadSignature(WidgetRecord* record, SignatureInfo* info) {
  if (!record || !record->package) return WSIG_NO_PACKAGE;
  int32_t error = 0;
  ZipArchive* archive = Wpkg_OpenZip(record->package, record->packageSize, &error);
  if (!archive) return error;
  PackageMember member = {};
  int32_t result = Wpkg_ExtractMemberNoCase(archive, kSignatureMember, static_cast<int32_t>(sizeof kSignatureMember - 1),
                                            &member);
  // The archive can be closed at once, as the extracted member has its own data handle.
  Wpkg_CloseZip(archive);
  if (result != 0) return result;
  if (member.size == 0 || !member.data) {
    if (member.data) Mem_FreeHandle(member.data);
    return WSIG_INVALID;
  }
  const auto* bytes = static_cast<const uint8_t*>(Mem_Lock(member.data));
  result = Wsig_ParseDocument(bytes, member.size, info);
  Mem_Unlock(member.data);
  Mem_FreeHandle(member.data);
  if (result == 0) result = Wsig_Validate(info);
  // Callers of this function see other parser failures as an invalid document too.
  if (result == WSIG_FAILED) result = WSIG_INVALID;
  return result;
}

namespace {

bool IsSignatureName(const ZipEntry* entry, const char* name) {
  constexpr int32_t n = static_cast<int32_t>(sizeof kSignatureMember - 1);
  // The whole entry name must be these 13 characters, in any case. A signature.xml inside a folder
  // is thus an ordinary member that needs a reference.
  return entry->nameLength == n && Str_EqualCStrNoCase(name, n, kSignatureMember);
}

// The directory walk: every entry but the one signature matched to exactly one reference.
struct MemberWalk {
  const SignatureInfo* info;
  // One byte for each reference, set once an entry has claimed it.
  uint8_t* matched;     // per reference
  int32_t count;        // entries matched
  int32_t signatures;   // entries named like the signature
  ZipArchive* archive;  // for the digest walk
  int32_t digests;      // 1: the second walk, checking digests
};

// Called for each archive entry in two walks. The first checks only names, filling matched and
// count; the second reads each member and compares its digest.
int32_t Wdl_CheckSignatureMember(void* context, const ZipEntry* entry) {
  auto* walk = static_cast<MemberWalk*>(context);
  const char* name = static_cast<const char*>(Mem_Lock(entry->name));
  int32_t result = 0;
  if (IsSignatureName(entry, name)) {
    // The signature can't list itself, so it is exempt from needing a reference. Only one entry
    // gets that exemption: "signature.xml" beside "Signature.XML" raises the count to 2 and is
    // refused.
    if (!walk->digests && ++walk->signatures > 1) result = WSIG_NOT_VERIFIED;
  } else {
    const int32_t index = Wsig_FindReference(walk->info, name, entry->nameLength);
    // An entry that no reference names is not covered by the signature, so the package is refused.
    if (index < 0) {
      result = WSIG_NOT_VERIFIED;
    } else if (!walk->digests) {
      if (walk->matched[index]) result = WSIG_NOT_VERIFIED;  // a name listed twice in the archive
      walk->matched[index] = 1;
      walk->count++;
    } else {
      // The entry's own bytes, whatever a lookup by name would find.
      int32_t offset = 0;
      PackageMember member = {};
      result = Zip_MemberDataOffset(walk->archive->source, entry, &offset);
      if (result == 0) result = Zip_ReadMemberFully(walk->archive->source, entry, offset, &member);
      else result = WPKG_MALFORMED;
      if (result == 0) {
        const auto* bytes = member.data ? static_cast<const uint8_t*>(Mem_Lock(member.data)) : nullptr;
        static const uint8_t kEmpty[1] = {0};
        // An empty member may have no data handle; kEmpty then gives the digest a valid pointer
        // with a length of 0.
        if (Wsig_CheckDigest(Wsig_GetReference(walk->info, index), bytes ? bytes : kEmpty, member.size) != 0)
          result = WSIG_NOT_VERIFIED;
        if (member.data) {
          Mem_Unlock(member.data);
          Mem_FreeHandle(member.data);
        }
      }
    }
  }
  Mem_Unlock(entry->name);
  return result;
}

}  // namespace

// Answers 0 only if the names, the chain, the signature and the digests all pass. The cheap name
// walk comes first and the reading of every member last.
int32_t Wdl_VerifySignature(WidgetRecord* record, SignerVerification* verification) {
  if (!record || !verification) return WSIG_FAILED;
  SignatureInfo info;
  Wsig_ClearInfo(&info);
  int32_t result = Wsig_ReadSignature(record, &info);
  if (result == WSIG_INVALID) result = WSIG_BAD_DOCUMENT;
  if (result != 0) {
    Wsig_FreeInfo(&info);
    return result;
  }
  if (!record->package) {
    Wsig_FreeInfo(&info);
    return WSIG_NO_PACKAGE;
  }
  int32_t error = 0;
  ZipArchive* archive = Wpkg_OpenZip(record->package, record->packageSize, &error);
  if (!archive) {
    Wsig_FreeInfo(&info);
    return error;
  }
  // The count is at least 1 here, since Wsig_ReadSignature has validated the info.
  MemberWalk walk = {&info, static_cast<uint8_t*>(Mem_AllocZeroed(info.referenceCount)), 0, 0, archive, 0};
  result = walk.matched ? Wpkg_ForEachMember(archive, Wdl_CheckSignatureMember, &walk) : WSIG_NO_MEMORY;
  // The walk showed that each entry has a reference; this shows that each reference has an entry.
  // With three references, two of them naming the same file, and two matching entries, count is 2
  // and the package is refused.
  if (result == 0 && walk.count != info.referenceCount) result = WSIG_NOT_VERIFIED;
  if (result == 0) {
    // The chain at the current time, anchored in a trust domain.
    TimeStamp now;
    const bool clock = Time_Now(&now) != 0;
    result = Wsgn_SetCertificates(verification, info.certificates);
    if (result == 0) result = Wsgn_SetRequireTime(verification, 1);
    if (result == 0) result = Wsgn_CheckChain(verification, clock ? &now : nullptr);
    // A chain that checks out is not enough: the signer must also belong to a domain.
    if (result == 0 && Wsgn_SignerDomain(verification) < 0) result = WSIG_NOT_VERIFIED;
    if (result == 0) result = Wsgn_SetSignature(verification, static_cast<const uint8_t*>(Mem_Lock(info.signatureValue)),
                                                info.signatureLength);
    Mem_Unlock(info.signatureValue);
    // The signature covers the canonical SignedInfo, not the members themselves; they are tied to
    // it through the digests it contains.
    if (result == 0) result = Wsgn_SetData(verification, info.signedInfo, info.signedInfoLength);
    if (result == 0) result = Wsgn_VerifyData(verification);
    // Any refusal in this block is reported as one result; only a lack of memory keeps its own
    // code.
    if (result != 0 && result != WSIG_NO_MEMORY) result = WSIG_NOT_VERIFIED;
  }
  if (result == 0) {
    // Digests are compared only now, because the values in the references mean nothing until the
    // signature over SignedInfo holds. The names were matched by the first walk, so matched and
    // count are left as they are.
    walk.digests = 1;
    result = Wpkg_ForEachMember(archive, Wdl_CheckSignatureMember, &walk);
  }
  // The verification keeps the certificate list, so that it still names the signer domain.
  if (verification->certificates == info.certificates && info.certificates) {
    verification->ownedCertificates = info.certificates;
    // Cleared so that Wsig_FreeInfo below does not destroy the list that verification now owns.
    info.certificates = nullptr;
  }
  // A failed check, including a digest mismatch after the chain passed, must not leave a signer
  // domain behind.
  if (result != 0) verification->anchorSlot = verification->anchorId = -1;
  if (walk.matched) Mem_Free(walk.matched);
  Wpkg_CloseZip(archive);
  Wsig_FreeInfo(&info);
  return result;
}
