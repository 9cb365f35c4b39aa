#pragma once

#include <gmime/gmime.h>

#include "platform/GObjectRef.h"

#include <QString>

namespace zorvik {

// Opens a file as a GMime stream (open(2) flags and mode). Null when it
// cannot be opened, with the system's reason in *error.
GObjectRef<GMimeStream> OpenFileStream(const QString &path, int flags, int mode, QString *error);

// The same, for callers that give up: throws "VERB PATH: reason".
GObjectRef<GMimeStream> OpenFileStreamOrThrow(const QString &path, int flags, int mode, const char *verb);

// Parses a message from the stream; null when it holds none.
GObjectRef<GMimeMessage> ParseMessage(GMimeStream *stream);

} // namespace zorvik
