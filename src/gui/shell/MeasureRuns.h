// SPDX-License-Identifier: GPL-2.0-or-later
// Measuring runs of the desktop program (hidden options, for benchmarks):
// each drives the real window as a user would, prints what it measured on
// one line and closes the window.
//
//   --measure-adding FILE...   adds the files; the time taken and the longest stall
//   --measure-startup          the time from the process's start to a window that is
//                              shown, lists every saved row and answers a key; then the
//                              longest stall of the next two seconds
//   --measure-batch FILE...    adds the files, presses Start and waits for the batch's end
//
// A stall is the longest gap between the ticks of a 10 ms timer.
#pragma once

#include <QStringList>

namespace kolmo {

class TfrmMain;

// Milliseconds since the process was started (as the kernel counts it, to
// its clock tick).
double MsSinceProcessStart();

void MeasureAdding(TfrmMain& window, const QStringList& files);
void MeasureStartup(TfrmMain& window);
void MeasureBatch(TfrmMain& window, const QStringList& files);

}  // namespace kolmo
