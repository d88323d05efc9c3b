// SPDX-License-Identifier: GPL-2.0-or-later
#include "JsonLines.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <QJsonDocument>

namespace kolmo::clitest {

// Turns the text a program printed or wrote into values a test can compare: output is split into
// lines, lines are parsed into JSON objects, and events picks out those of one kind in their
// original order.
std::vector<QJsonObject> jsonLines(const std::vector<std::string>& lines) {
    std::vector<QJsonObject> objects;
    for (const std::string& line : lines) {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
        EXPECT_TRUE(error.error == QJsonParseError::NoError && doc.isObject()) << "not a JSON object: " << line;
        // A line that fails to parse still adds an empty object, so indexes keep matching the
        // lines.
        objects.push_back(doc.object());
    }
    return objects;
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A final line break adds no empty line, but blank lines between others are kept.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<QJsonObject> events(const std::vector<QJsonObject>& all, const char* kind) {
    std::vector<QJsonObject> chosen;
    for (const QJsonObject& o : all)
        if (o["event"].toString() == kind) chosen.push_back(o);
    return chosen;
}

}  // namespace kolmo::clitest
