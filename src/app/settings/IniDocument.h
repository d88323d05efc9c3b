// SPDX-License-Identifier: GPL-2.0-or-later
// The parsed form of an INI file's text. Parsing is most of what reading a
// value costs (the format file has some 500 keys, and the window reads it
// scores of times while it starts), so each reader still reads the file, but
// the parse of the text last seen on that path is kept and shared while the
// file holds that same text; a change by anyone, this process or another,
// is a different text and is parsed afresh.
#pragma once

// Debian's SimpleIni library is built with ICU conversion; the header must agree.
#define SI_CONVERT_ICU
#include <SimpleIni.h>

#include <memory>
#include <string>

namespace kolmo {

struct IniDocument {
    std::string text;  // the file's text as read; empty for a missing file
    CSimpleIniA ini{true /* UTF-8 */, false /* one value per key */, false};

    explicit IniDocument(std::string fileText);
};

// The text of the file at path, empty when it is missing or unreadable, or
// when a folder or a device stands in its place (the library would take a
// folder's "size" for the text's and ask for exabytes).
std::string ReadIniText(const std::string& path);

// The file's document for reading, shared and never changed: safe to read
// from several threads at once.
std::shared_ptr<const IniDocument> SharedIniDocument(const std::string& path);

}  // namespace kolmo
