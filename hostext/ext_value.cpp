/*
 * Reads and writes the values exchanged with the host. Setters store a type and, where there is
 * one, its payload; texts go through the host's copyText, so the table must be set first. The
 * getters do not check the type, so callers ask Ext_ValueType before they read a payload.
 */
#include "hostext/ext_value.h"

namespace {

const HostTable* g_hostTable = nullptr;

// Shared by string and script values: a null text becomes a null value, a failed copy an error
// value, and only a successful copy receives the requested type.
void SetCopiedText(HostValue* value, const char* text, int32_t type) {
  if (text == nullptr) {
    value->type = HOSTVAL_NULL;
    return;
  }
  // Without a table (or its copy slot) no copy can be made: the same answer as a failed copy.
  char* copy = (g_hostTable != nullptr && g_hostTable->copyText != nullptr) ? g_hostTable->copyText(text)
                                                                            : nullptr;
  if (copy == nullptr) {
    value->type = HOSTVAL_ERROR;
    return;
  }
  value->type = type;
  // Marks the text as a copy made for this value, not the caller's own pointer.
  value->owned = 1;
  value->payload.text = copy;
}

}  // namespace

const HostTable* Ext_HostTable() { return g_hostTable; }
void Ext_SetHostTable(const HostTable* table) { g_hostTable = table; }

int32_t Ext_ValueType(const HostValue* value) { return value->type; }
// Any nonzero payload reads as 1, so a stored 5 gives 1 here but 5 from Ext_ValueNumber.
int32_t Ext_ValueBoolean(const HostValue* value) { return value->payload.number != 0 ? 1 : 0; }
int32_t Ext_ValueNumber(const HostValue* value) { return value->payload.number; }
const char* Ext_ValueText(const HostValue* value) { return value->payload.text; }
const TimeFields* Ext_ValueDate(const HostValue* value) { return &value->payload.date; }

// These three change only the type; an earlier payload and owned mark stay as they were.
void Ext_SetUndefinedValue(HostValue* value) { value->type = HOSTVAL_UNDEFINED; }
void Ext_SetNullValue(HostValue* value) { value->type = HOSTVAL_NULL; }
void Ext_SetErrorValue(HostValue* value) { value->type = HOSTVAL_ERROR; }

void Ext_SetBooleanValue(HostValue* value, int32_t flag) {
  value->type = HOSTVAL_BOOLEAN;
  value->payload.number = flag;
}

void Ext_SetNumberValue(HostValue* value, int32_t number) {
  value->type = HOSTVAL_NUMBER;
  value->payload.number = number;
}

void Ext_NewObjectValue(HostValue* value, intptr_t object) {
  value->type = HOSTVAL_OBJECT;
  value->payload.object = object;
}

void Ext_SetDateValue(HostValue* value, const TimeFields* fields) {
  value->type = HOSTVAL_DATE;
  value->payload.date = *fields;
}

void Ext_SetStringValue(HostValue* value, const char* text) { SetCopiedText(value, text, HOSTVAL_STRING); }
void Ext_SetScriptValue(HostValue* value, const char* text) { SetCopiedText(value, text, HOSTVAL_SCRIPT); }
