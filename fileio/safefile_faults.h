#pragma once
// Fault injection for the replace steps, so tests can show what a full disk
// or a failing rename does without needing a full disk, and can follow the
// steps a replace takes. Not used by the program itself.
#include <functional>

namespace fileio::faults {

// The steps of a replace, in the order it takes them: the temporary file is
// created, its contents written (Write: each write of WriteFileSafely; Fill:
// the fill function of ReplaceFileSafely), synced to disk and closed, then
// renamed over the target, and the folder is synced.
enum class Step { Create, Write, Fill, Sync, Close, Rename, SyncFolder };

// The next replace fails at `step` as the system would, with errno `err`
// (ENOSPC for a full disk). One shot; Clear() drops a pending fault.
// Write fails before anything is written (in ReplaceFileSafely, before the
// fill runs); Fill fails once the fill has written the temporary file, as a
// writer does that finds the disk full at its last write. SyncFolder cannot
// fail: a folder that cannot be synced leaves the rename standing.
void FailNext(Step step, int err);
void Clear();

// Every step as a replace takes it, with the file descriptor it works on
// (the temporary file for Write, Sync and Close, the folder for SyncFolder;
// -1 for the others). An empty function stops the watching.
using Watcher = std::function<void(Step step, int fd)>;
void Watch(Watcher watcher);

}  // namespace fileio::faults
