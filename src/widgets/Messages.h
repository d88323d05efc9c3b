// SPDX-License-Identifier: GPL-2.0-or-later
// The message boxes the windows show, behind one interface so that tests can
// answer them and see what was said.
#pragma once

#include <QString>

class QWidget;

namespace kolmo {

class TMessages {
public:
    virtual ~TMessages() = default;
    virtual void Information(QWidget* parent, const QString& caption, const QString& text);
    virtual void Warning(QWidget* parent, const QString& caption, const QString& text);
    virtual void Error(QWidget* parent, const QString& caption, const QString& text);
    // Yes/No with a question icon; true for Yes.
    virtual bool Question(QWidget* parent, const QString& caption, const QString& text);
    virtual void Beep();

    // The messages in use (message boxes unless a test installed others).
    static TMessages& Current();
    static void Install(TMessages* messages);  // nullptr: message boxes again
};

// The text the application shows for an unhandled error: a full stop is
// added when the message ends in a character that sorts after ".".
QString ExceptionMessageText(const QString& message);

}  // namespace kolmo
