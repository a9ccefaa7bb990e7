/*
 * Opens, creates, reads and writes keys in the platform's registry store, giving 0 for a key that
 * cannot be had and the store's codes for value access. Keys from Reg_Create and Reg_Open belong
 * to the caller until Reg_Close; Reg_SetDefaultValue and Reg_ReadFlag close their own.
 */
#include "shell/reg_access.h"

#include <string>

OsRegKey Reg_Create(int32_t root, const char* path, int32_t* disposition) {
  OsRegKey key = 0;
  // Probed before the create call, since afterwards the key exists either way. The probe's handle
  // is closed at once.
  const bool existed = Os_RegOpenKey(root, path, &key) == OS_REG_OK;
  if (existed) Os_RegCloseKey(key);
  if (Os_RegCreateKey(root, path, &key) != OS_REG_OK) return 0;
  if (disposition != nullptr) *disposition = existed ? REG_OPENED_EXISTING : REG_CREATED_NEW;
  return key;
}

OsRegKey Reg_Open(int32_t root, const char* path) {
  OsRegKey key = 0;
  return Os_RegOpenKey(root, path, &key) == OS_REG_OK ? key : 0;
}

int32_t Reg_Write(OsRegKey key, const char* name, const void* data, int32_t isNumber) {
  if (data == nullptr) return OS_REG_BAD_ARGUMENT;
  if (isNumber != 0) return Os_RegSetValue(key, name, OS_REG_TYPE_NUMBER, data, 4);
  const std::u16string text(static_cast<const char16_t*>(data));
  // The size is in bytes and includes the terminator: a text of 2 units is stored as (2 + 1) * 2 =
  // 6.
  return Os_RegSetValue(key, name, OS_REG_TYPE_TEXT, text.c_str(), static_cast<uint32_t>((text.size() + 1) * 2));
}

int32_t Reg_Read(OsRegKey key, const char* name, void* buffer, uint32_t size, int32_t isNumber) {
  uint32_t type = 0;
  int32_t r = Os_RegQueryValue(key, name, &type, buffer, &size);
  // The type is checked after the query, so callers must go by the result, not by the buffer.
  if (r == OS_REG_OK && type != (isNumber != 0 ? OS_REG_TYPE_NUMBER : OS_REG_TYPE_TEXT)) return OS_REG_BAD_ARGUMENT;
  return r;
}

void Reg_Close(OsRegKey key) {
  if (key != 0) Os_RegCloseKey(key);
}

int32_t Reg_DeleteKey(OsRegKey key, const char* subkey) { return Os_RegDeleteKey(key, subkey); }

int32_t Reg_SetDefaultValue(int32_t root, const char* path, const char16_t* text) {
  OsRegKey key = Reg_Create(root, path, nullptr);
  if (key == 0) return 0;
  const int32_t r = Reg_Write(key, "", text, 0);
  Reg_Close(key);
  return r == OS_REG_OK ? 1 : 0;
}

int32_t Reg_ReadFlag(int32_t root, const char* path, const char* name) {
  OsRegKey key = Reg_Open(root, path);
  if (key == 0) return 0;
  uint32_t value = 0;
  const int32_t r = Reg_Read(key, name, &value, sizeof value, 1);
  Reg_Close(key);
  return r == OS_REG_OK && value != 0 ? 1 : 0;
}
