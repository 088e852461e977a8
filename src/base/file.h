#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

// Files by UTF-8 path. The platform adapters speak the system's own calls (wide-character ones on
// Windows) and turn failures into errors of the form "open <path>: <reason>".
namespace bexo::fs {

// Reads a regular file whole. Anything else at the path (a FIFO, a device) is refused without being
// waited on, so a pipe planted at one of our paths cannot hang the program.
Result<std::string> ReadFile(const std::string& path);
bool Exists(const std::string& path);

// Durable: the data (and a rename) reach the disk before the call returns, for the user's files.
// Transient: left to the system's cache, for files that are rewritten often and lost at no cost.
enum class Durability { Durable, Transient };

// Creates or truncates the file and writes data (permissions 0644 where the system has them).
Status WriteFile(const std::string& path, std::string_view data, Durability d = Durability::Durable);

struct AtomicWrite {
    Durability durability = Durability::Durable;
    // When another program holds the target open without sharing it for deletion (a Windows status bar
    // may), no rename can replace it: write the content in place instead.
    bool inPlaceWhenInUse = false;
};
// Replaces the file so that readers and a crash see either the old or the new content, never a torn
// one: the data goes to a temporary file beside it, with a name of this writer's own, and is renamed
// over the target. Only this writer's temporary file is ever removed.
Status WriteFileAtomic(const std::string& path, std::string_view data, AtomicWrite how = {});
// Renames from over to, replacing to when it exists. inUse, when given, tells whether the failure was
// the target being held open by another program that did not share it for deletion.
Status Rename(const std::string& from, const std::string& to, Durability d = Durability::Durable,
              bool* inUse = nullptr);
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
