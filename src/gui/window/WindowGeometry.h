// SPDX-License-Identifier: GPL-2.0-or-later
// The main window's size and place, the width of the list's columns and the
// split between list and preview, kept in the settings from one run to the
// next ("WindowGeometry", "ListColumns", "ListSplit", each as base64). A first
// start opens the window at a size that shows the list, the preview and the
// options comfortably on a 1366x768 screen, centred.
#pragma once

#include <QRect>
#include <QSize>

class QHeaderView;
class QMainWindow;
class QSplitter;

namespace kolmo {

class IniFile;

// The size a first start opens at on a screen with that free area.
QSize DefaultWindowSize(const QRect& available);

// What is stored, or the default size and place; the column widths and the
// split only when stored.
void RestoreWindowGeometry(QMainWindow& window, QHeaderView& columns, QSplitter& split, const IniFile& settings);
void SaveWindowGeometry(const QMainWindow& window, const QHeaderView& columns, const QSplitter& split,
                        IniFile& settings);

}  // namespace kolmo
