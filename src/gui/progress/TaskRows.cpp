// SPDX-License-Identifier: GPL-2.0-or-later
#include "gui/progress/TaskRows.h"

#include <QGridLayout>

#include <algorithm>

#include "widgets/ElidedLabel.h"

namespace kolmo {

namespace {
// Keeps a vector of rows and a vertical layout in step, both sorted by task number, so that a row
// has the same index in each. Show() looks a task's row up or has add() build and insert it;
// Ended() and Clear() delete the row's box, which takes its child widgets and its place in the
// layout along. makeRow() serves the listed rows and the sample that HeightFor() measures.
constexpr int kNameWidth = 180;
constexpr int kRowSpacing = 6;
}

TTaskRows::TTaskRows(QWidget* parent) : QWidget(parent) {
    setObjectName("taskRows");
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(kRowSpacing);
    // The stretch stays the last item and takes the spare height, so the rows keep to the top.
    layout_->addStretch();
}

// Measured on a row of its own that never joins the list.
int TTaskRows::HeightFor(int rows) {
    const Row sample = makeRow(-1);
    sample.name->setText(QStringLiteral("Xg"));
    sample.detail->setText(QStringLiteral("Xg"));
    sample.box->ensurePolished();
    const int height = sample.box->sizeHint().height();
    delete sample.box;
    // The spacing counts only between rows: at 40 pixels a row, three rows need 3 * 40 + 2 * 6 =
    // 132.
    return rows * height + (rows - 1) * kRowSpacing;
}

void TTaskRows::Clear() {
    for (Row& r : rows_) delete r.box;
    rows_.clear();
}

const TTaskRows::Row* TTaskRows::find(int task) const {
    const auto it = std::find_if(rows_.begin(), rows_.end(), [task](const Row& r) { return r.task == task; });
    return it == rows_.end() ? nullptr : &*it;
}

TTaskRows::Row TTaskRows::makeRow(int task) {
    Row r{task, new QWidget(this), nullptr, nullptr, nullptr};
    r.box->setObjectName(QString("taskRow%1").arg(task));
    auto* grid = new QGridLayout(r.box);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(1);
    r.name = new QLabel(r.box);
    r.name->setFixedWidth(kNameWidth);
    r.bar = new QProgressBar(r.box);
    r.bar->setRange(0, 100);
    r.detail = new TElidedLabel(r.box);  // never wider than the window
    r.detail->setProperty("secondary", true);  // the skin's quieter colour
    grid->addWidget(r.name, 0, 0);
    grid->addWidget(r.bar, 0, 1);
    grid->addWidget(r.detail, 1, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    return r;
}

TTaskRows::Row& TTaskRows::add(int task) {
    const Row r = makeRow(task);
    // In the order the files started, whichever reports first.
    const auto at = std::find_if(rows_.begin(), rows_.end(), [task](const Row& other) { return other.task > task; });
    // Done before the insert below, which makes the iterator invalid. With tasks 1 and 4 listed,
    // task 3 gets index 1, above task 4.
    layout_->insertWidget(static_cast<int>(at - rows_.begin()), r.box);
    // The reference holds only until rows_ changes again; Show() uses it at once.
    return *rows_.insert(at, r);
}

void TTaskRows::Show(int task, const QString& name, int percent, const QString& detail) {
    const Row* found = find(task);
    const Row& r = found ? *found : add(task);
    r.name->setText(r.name->fontMetrics().elidedText(name, Qt::ElideMiddle, kNameWidth));
    r.name->setToolTip(name);
    if (percent >= 0) {
        // Puts the range back after a report without a percentage, which leaves it at 0 to 0.
        r.bar->setRange(0, 100);
        r.bar->setValue(percent);
    } else {
        r.bar->setRange(0, 0);
    }
    r.detail->setText(detail);
}

void TTaskRows::Ended(int task) {
    const auto it = std::find_if(rows_.begin(), rows_.end(), [task](const Row& r) { return r.task == task; });
    if (it == rows_.end()) return;
    delete it->box;
    rows_.erase(it);
}

std::vector<int> TTaskRows::Tasks() const {
    std::vector<int> tasks;
    for (const Row& r : rows_) tasks.push_back(r.task);
    return tasks;
}

QProgressBar* TTaskRows::Bar(int task) const { return find(task) ? find(task)->bar : nullptr; }
QLabel* TTaskRows::Name(int task) const { return find(task) ? find(task)->name : nullptr; }
QLabel* TTaskRows::Detail(int task) const { return find(task) ? find(task)->detail : nullptr; }

}  // namespace kolmo
