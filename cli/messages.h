#pragma once
// The command line's own words, in English, for what the shared libraries
// tell the window's operator in Chinese: the verdict on a reply, why a port
// did not open, what a file is when it is no regular file. The recorder's
// own words (条数) may stand in quotes; nothing else here is Chinese.
#include "replycheck.h"
#include "replywords.h"
#include "safefile.h"

#include <QString>

namespace cli {

// The verdict on a reply, and where a reply that never came usually went
// (replywords.h).
using fleetrun::NoReplyHint;
using fleetrun::VerdictWords;

// Whether this process runs with the group dialout; whether the group
// database lists its user in dialout (who was added, but has not logged in
// again since, has the second and not the first).
bool InGroupDialout();
bool ListedInGroupDialout();

// Why `device` did not open, with `systemText` (the system's words). The
// advice on the group dialout goes only to a user who lacks it.
QString OpenFailureWords(const QString& device, const QString& systemText);

// What is at `path` when it is no regular file ("a FIFO", "a folder"), or
// empty.
QString NonRegularWords(const QString& path);

// Why a file could not be read.
QString ReadFailureWords(const QString& path, const fileio::ReadResult& r);

}  // namespace cli
