#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

// Files by UTF-8 path. The platform adapters speak the system's own calls (wide-character ones on
// Windows) and turn failures into errors of the form "open <path>: <reason>".
namespace bexo::fs {

// Reads a regular file whole. Anything else at the path (a FIFO, a device) is refused without being
// waited on, so a pipe planted at one of our paths cannot hang the program.
Result<std::string> ReadFile(const std::string& path);
bool Exists(const std::string& path);

// What came of reading one of the user's files: callers keep a file they could not read, but may
// replace one that is missing, and treat one beyond their cap like a damaged one.
struct FileRead {
    enum Outcome { Read, Missing, TooLarge, Unreadable };
    Outcome outcome = Unreadable;
    std::string data;  // the content when Read
    Error error;       // why not, otherwise
};
// ReadFile with a cap: a file larger than maxBytes is not read at all (nor held in memory).
FileRead ReadFileCapped(const std::string& path, uint64_t maxBytes);
// The cap of config.json and state.json: far beyond any real one (a few KiB), and small enough that a
// damaged or planted file cannot hold the program up or fill its memory.
inline constexpr uint64_t kMaxUserFileBytes = 8u << 20;

// Durable: the data (and a rename) reach the disk before the call returns, for the user's files.
// Transient: left to the system's cache, for files that are rewritten often and lost at no cost.
enum class Durability { Durable, Transient };

// Creates or truncates the file and writes data (permissions 0644 where the system has them).
Status WriteFile(const std::string& path, std::string_view data, Durability d = Durability::Durable);

// Replaces the file so that readers and a crash see either the old or the new content, never a torn
// one: the data goes to a temporary file beside it, with a name of this writer's own, and is renamed
// over the target. When the target cannot be replaced (on Windows, another program holds it open
// without sharing it for deletion), the old file stays whole and the error is returned. The first
// write to a path in a process also removes the temporary files that writers which no longer run left
// beside it; the temporary file of a running writer is never touched.
Status WriteFileAtomic(const std::string& path, std::string_view data, Durability d = Durability::Durable);
// The process ID of the writer whose temporary file for target (by its file name) is called entry, as
// WriteFileAtomic names them ("status.json.1234-5.tmp"); nothing for any other name.
std::optional<long> TemporaryWriter(std::string_view entry, std::string_view targetName);
// The names in a folder, without "." and "..".
Result<std::vector<std::string>> ListDir(const std::string& path);
// Renames from over to, replacing to when it exists.
Status Rename(const std::string& from, const std::string& to, Durability d = Durability::Durable);
Status Remove(const std::string& path);
// Removes the folder only when it is empty.
Status RemoveEmptyDir(const std::string& path);
// The size in bytes of a regular file.
std::optional<uint64_t> FileSize(const std::string& path);
// Creates the folder and its parents (permissions 0755); an existing folder is fine.
Status CreateDirectories(const std::string& path);
// A folder only this user may write to, for files others must not be able to plant: created with
// permissions 0700 when missing; an existing one is accepted only when it is a real folder (not a
// link) owned by this user that neither its group nor others may write to. On Windows the per-user
// folders already are, and this is CreateDirectories.
Status CreatePrivateDir(const std::string& path);
// The same check without creating anything: a missing folder passes.
Status CheckPrivateDir(const std::string& path);

// dir + separator + name, with the platform's separator.
std::string Join(std::string_view dir, std::string_view name);
// The folder part of a path ("." when there is none).
std::string Dir(std::string_view path);
// The last part of a path.
std::string BaseName(std::string_view path);

}  // namespace bexo::fs
