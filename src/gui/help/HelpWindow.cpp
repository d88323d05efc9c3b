// SPDX-License-Identifier: GPL-2.0-or-later
#include "gui/help/HelpWindow.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QScrollBar>
#include <QShortcut>
#include <QTextBlock>

#include "gui/help/HelpText.h"

namespace kolmo {

// Fills a list and a text view from the same help text and links them: choosing a heading in the
// list calls ShowSection, which looks for the block with that text and scrolls to it. The link
// works only while the stripped headings read as the rendered ones do.
THelpWindow::THelpWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName("HelpWindow");
    setWindowTitle(tr("Help - kolmo video converter"));
    resize(900, 640);
    sections_ = new QListWidget(this);
    sections_->setObjectName("lstSections");
    sections_->setMaximumWidth(260);
    text_ = new QTextBrowser(this);
    text_->setObjectName("txtHelp");
    text_->setOpenExternalLinks(true);
    const QString help = UserHelpText(BuiltInReadme());
    text_->setMarkdown(help);
    sections_->addItems(HelpHeadings(help));
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(sections_);
    layout->addWidget(text_, 1);
    connect(sections_, &QListWidget::currentTextChanged, this, &THelpWindow::ShowSection);
    new QShortcut(QKeySequence::Close, this, this, &QWidget::close);
    new QShortcut(QKeySequence(Qt::Key_Escape), this, this, &QWidget::close);
}

bool THelpWindow::ShowSection(const QString& heading) {
    for (QTextBlock block = text_->document()->begin(); block.isValid(); block = block.next()) {
        // Level 0 is ordinary text, so a paragraph that equals a heading is passed over. Of two
        // equal headings the first is shown.
        if (block.blockFormat().headingLevel() == 0 || block.text().trimmed() != heading) continue;
        QTextCursor cursor(block);
        text_->setTextCursor(cursor);
        // The heading at the top of the view, not just somewhere in it.
        text_->verticalScrollBar()->setValue(text_->verticalScrollBar()->maximum());
        // Coming from the bottom, the view scrolls up only until the cursor shows, which leaves
        // the heading at the top edge.
        text_->ensureCursorVisible();
        return true;
    }
    return false;
}

}  // namespace kolmo
