// SPDX-License-Identifier: GPL-2.0-or-later
// File names as the media libraries see them.
//
// Linux file names are byte strings the libraries take as they are, so under a
// UTF-8 locale a name passes unchanged. Names of the form "unicode:utf8:" +
// UTF-8 name are understood everywhere: OpenLibraryIO opens them through an
// I/O context of our own.
#pragma once

#include <optional>
#include <string>

extern "C" {
#include <libavformat/avio.h>
}

namespace kolmo {

inline constexpr const char* kUnicodePrefix = "unicode:utf8:";

// False for protocol addresses (http:, udp:, ...) and under a UTF-8 locale;
// otherwise true for names with non-ASCII characters.
bool NeedsUnicode(const std::string& name);
// The name to hand to the libraries (at most 2047 bytes are kept).
std::string ToLibraryName(const std::string& name);
// The file name behind a library name ("unicode:utf8:" names unwrapped).
std::string FromLibraryName(const std::string& libraryName);
// True for "unicode:" names.
bool IsUnicodeName(const std::string& libraryName);
// The local file behind a name as the libraries get it: the path of plain,
// "file:" and "unicode:" names; none for other protocols (pipe:, http: ...).
std::optional<std::string> LocalPath(const std::string& libraryName);

// Opens an I/O context for a library name with AVIO_FLAG_READ, _WRITE or
// _READ_WRITE: our own context for "unicode:" names, else avio_open. Returns
// 0 or a negative error code (-2 when the file cannot be opened).
int OpenLibraryIO(AVIOContext** pb, const std::string& libraryName, int flags);
// Closes a context from OpenLibraryIO (or avio_open) and sets *pb to null.
void CloseLibraryIO(AVIOContext** pb);
// True when the context is one of ours.
bool IsUnicodeIO(const AVIOContext* pb);

}  // namespace kolmo
