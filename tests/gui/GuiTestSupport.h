// What the window tests share: a QApplication on the offscreen platform, a
// settings folder of their own, and message boxes that answer as told and
// remember what they said.
#pragma once

#include <QString>
#include <QStringList>

#include <memory>

#include "app/Edition.h"
#include "gui/Messages.h"
#include "support/MediaMaker.h"

namespace kolmo::guitest {

class TRecordedMessages : public TMessages {
public:
    void Information(QWidget*, const QString& caption, const QString& text) override {
        said << caption + "|" + text;
    }
    void Warning(QWidget*, const QString& caption, const QString& text) override { said << caption + "|" + text; }
    void Error(QWidget*, const QString& caption, const QString& text) override { said << caption + "|" + text; }
    bool Question(QWidget*, const QString& caption, const QString& text) override {
        said << caption + "|" + text;
        return answer;
    }
    void Beep() override { ++beeps; }

    QStringList said;
    bool answer = true;
    int beeps = 0;
};

// A fresh settings folder for each test, and the recorded messages installed.
class TGuiFixture {
public:
    TGuiFixture();
    ~TGuiFixture();
    TGlobalObject Global(EditionKind edition = EditionKind::Psp) const;
    std::string Clip(const std::string& name, double seconds = 1.0);

    testsupport::TempDir dir;
    TRecordedMessages messages;
};

}  // namespace kolmo::guitest
