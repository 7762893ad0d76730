#pragma once
// Fault injection for the replace steps, so tests can show what a full disk
// or a failing rename does without needing a full disk. Not used by the
// program itself.
namespace fileio::faults {

enum class Step { Create, Write, Sync, Close, Rename };

// The next replace fails at `step` as the system would, with errno `err`
// (ENOSPC for a full disk). One shot; Clear() drops a pending fault.
void FailNext(Step step, int err);
void Clear();

}  // namespace fileio::faults
