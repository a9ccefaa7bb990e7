// Thin registry wrappers of the shell over the platform's store: their results are the store's.
#pragma once

#include <cstdint>

#include "platform/os_registry.h"

constexpr int32_t REG_CREATED_NEW = 1;      // Reg_Create's disposition: the key was made
constexpr int32_t REG_OPENED_EXISTING = 2;  // it was there already

// Creates or opens a key: the key, or 0. The disposition goes to *disposition when given.
OsRegKey Reg_Create(int32_t root, const char* path, int32_t* disposition);
// Opens a key for reading: the key, or 0.
OsRegKey Reg_Open(int32_t root, const char* path);
// Writes a number (isNumber 1: data holds its 4 bytes) or a text (data: NUL-terminated UTF-16).
int32_t Reg_Write(OsRegKey key, const char* name, const void* data, int32_t isNumber);
// Reads a number or a text into buffer (size bytes); the store's result, OS_REG_OK on success.
int32_t Reg_Read(OsRegKey key, const char* name, void* buffer, uint32_t size, int32_t isNumber);
void Reg_Close(OsRegKey key);
int32_t Reg_DeleteKey(OsRegKey key, const char* subkey);
// Opens or creates the key and writes the text as its unnamed value; 1 on success.
int32_t Reg_SetDefaultValue(int32_t root, const char* path, const char16_t* text);
// 1 when the number value is non-zero; a missing key or value counts as 0.
int32_t Reg_ReadFlag(int32_t root, const char* path, const char* name);
