// SPDX-License-Identifier: GPL-2.0-or-later
// The progress window's rows for the files that convert at the same time:
// one row each with the file's name, its own bar and how fast it goes, in
// the order the files started. A row goes when its file has ended.
#pragma once

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>
#include <QWidget>

#include <vector>

namespace kolmo {

class TTaskRows : public QWidget {
public:
    explicit TTaskRows(QWidget* parent = nullptr);

    void Clear();
    // A task's news: its row appears at its first report. percent -1: the
    // length is not known (a busy bar). detail: speed, time left, size.
    void Show(int task, const QString& name, int percent, const QString& detail);
    void Ended(int task);

    int RowCount() const { return static_cast<int>(rows_.size()); }
    // The height rows need, each with its bar and detail line as the
    // window's style draws them, so that they show without scrolling.
    int HeightFor(int rows);
    // The tasks with a row, top to bottom.
    std::vector<int> Tasks() const;
    QProgressBar* Bar(int task) const;
    QLabel* Name(int task) const;
    QLabel* Detail(int task) const;

private:
    struct Row {
        int task;
        QWidget* box;
        QLabel *name, *detail;
        QProgressBar* bar;
    };
    const Row* find(int task) const;
    // A row's widgets, not yet in the list.
    Row makeRow(int task);
    Row& add(int task);

    QVBoxLayout* layout_;
    std::vector<Row> rows_;
};

}  // namespace kolmo
