#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

// Files by UTF-8 path. The platform adapters speak the system's own calls (wide-character ones on
// Windows) and turn failures into errors of the form "open <path>: <reason>".
namespace bexo::fs {

Result<std::string> ReadFile(const std::string& path);
bool Exists(const std::string& path);
// Creates or truncates the file and writes data (permissions 0644 where the system has them).
Status WriteFile(const std::string& path, std::string_view data);
// Replaces the file so that readers and a crash see either the old or the new content, never a torn
// one: the data goes to a temporary file beside it, is flushed to disk and renamed over the target.
Status WriteFileAtomic(const std::string& path, std::string_view data);
// Renames from over to, replacing to when it exists.
Status Rename(const std::string& from, const std::string& to);
Status Remove(const std::string& path);
// Removes the folder only when it is empty.
Status RemoveEmptyDir(const std::string& path);
// The size in bytes of a regular file.
std::optional<uint64_t> FileSize(const std::string& path);
// Creates the folder and its parents (permissions 0755); an existing folder is fine.
Status CreateDirectories(const std::string& path);

// dir + separator + name, with the platform's separator.
std::string Join(std::string_view dir, std::string_view name);
// The folder part of a path ("." when there is none).
std::string Dir(std::string_view path);

}  // namespace bexo::fs
