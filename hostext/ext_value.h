// The library's value functions over HostValue records, and the host table they copy texts with.
#pragma once

#include <cstdint>

#include "hostext/hostext.h"

// The table Hostext_Initialize kept, or nullptr before it.
const HostTable* Ext_HostTable();
void Ext_SetHostTable(const HostTable* table);

int32_t Ext_ValueType(const HostValue* value);
int32_t Ext_ValueBoolean(const HostValue* value);
int32_t Ext_ValueNumber(const HostValue* value);
const char* Ext_ValueText(const HostValue* value);
const TimeFields* Ext_ValueDate(const HostValue* value);

// Each sets the type and changes no other word.
void Ext_SetUndefinedValue(HostValue* value);
void Ext_SetNullValue(HostValue* value);
void Ext_SetErrorValue(HostValue* value);
// Each sets the type and the payload word.
void Ext_SetBooleanValue(HostValue* value, int32_t flag);
void Ext_SetNumberValue(HostValue* value, int32_t number);
void Ext_NewObjectValue(HostValue* value, intptr_t object);
void Ext_SetDateValue(HostValue* value, const TimeFields* fields);
// A null text gives HOSTVAL_NULL with the other words unchanged; otherwise the text is copied once
// through the host table's copyText: the copy, owned, with the type; no copy: HOSTVAL_ERROR.
void Ext_SetStringValue(HostValue* value, const char* text);
void Ext_SetScriptValue(HostValue* value, const char* text);
