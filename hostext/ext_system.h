// Reading the system's own files for the device answers. Every path is taken under HOSTEXT_ROOT when
// that variable is set, so that tests answer from fixture trees.
#pragma once

#include <string>
#include <vector>

// The root prefix: HOSTEXT_ROOT, or "" for the real system.
std::string Ext_SystemRoot();

// The root prefix and an absolute system path.
std::string Ext_SystemPath(const char* path);

// The whole of a small system file (at most 64 KB); false when it cannot be read.
bool Ext_ReadSystemFile(const std::string& path, std::string* out);

// The first line of a system file without its line end; false when it cannot be read.
bool Ext_ReadSystemLine(const std::string& path, std::string* out);

// True when the path names a folder (or a link to one).
bool Ext_FolderExists(const std::string& path);

// The names in a folder, sorted, without the dot entries; empty when it cannot be read.
std::vector<std::string> Ext_ListFolder(const std::string& path);
