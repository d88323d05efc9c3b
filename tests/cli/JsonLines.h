// SPDX-License-Identifier: GPL-2.0-or-later
// The JSON lines kolmo-convert --json prints, parsed for the program tests,
// and the files it writes, read.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <QJsonObject>

namespace kolmo::clitest {

// Each line a JSON object, or a test failure naming the line.
std::vector<QJsonObject> jsonLines(const std::vector<std::string>& lines);
std::vector<std::string> splitLines(const std::string& text);
// A file's bytes (empty when it cannot be read).
std::string fileText(const std::filesystem::path& path);
// The objects whose "event" is kind.
std::vector<QJsonObject> events(const std::vector<QJsonObject>& all, const char* kind);

}  // namespace kolmo::clitest
