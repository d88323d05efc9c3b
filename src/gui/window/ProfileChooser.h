// SPDX-License-Identifier: GPL-2.0-or-later
// The output profile chooser: the read-only profile field edt1, its arrow
// button imgbtn1 and the list lst1 that opens upwards over the window, with
// collapsible categories. Choosing a profile stores it as "FormatName" and
// "FormatCode" in the settings and announces it.
#pragma once

#include "dialogs/Asking.h"

#include <QHash>
#include <QLineEdit>

#include <functional>
#include <QListWidget>
#include <QToolButton>
#include <QWidget>

#include "app/profiles/Catalogue.h"
#include "app/profiles/MyProfiles.h"

namespace kolmo {

class TProfileList;

class TProfileChooser : public QWidget {
    Q_OBJECT
public:
    TProfileChooser(const TGlobalObject& global, QWidget* parent = nullptr);

    // Fills the list from the catalogue in force and the stored category states.
    void BuildCatalogue();
    void SaveCategoryStates();
    int CurrentCode() const { return currentCode_; }
    QString CurrentName() const { return edt1->text(); }

    // Opens the list (or closes it when open), as the arrow button does.
    void Toggle();
    bool ListVisible() const;
    // The list's rows (for tests).
    const TCatalogueList& Rows() const { return catalogue_; }
    // The rows on show: the catalogue's, or those the filter lets through.
    const std::vector<TItemInfo>& ShownRows() const;
    // Shows only the profiles whose names hold every word of text (typing
    // in the open list sets it); empty: the whole catalogue again.
    void SetFilter(const QString& text);
    void SetSkin(int skinIndex);
    // The one-line summary of a row on show (empty for a category).
    QString Summary(int row) const;
    QListWidget* List() const;
    // Expands or collapses a category row; chooses a profile row.
    void ActivateRow(int row);
    void ToggleRow(int row);

    QLineEdit* edt1;
    QToolButton* imgbtn1;

    // My profiles: the current profile with the option panel's choices kept
    // under a name, in a category of their own at the top of the list.
    // Without a name given, Rename, Delete and Export act on the chosen My
    // profile, or ask which one.
    void SaveAsMyProfile();
    void RenameMyProfile(const QString& name = {});
    void DeleteMyProfile(const QString& name = {});
    void ExportMyProfile(const QString& name = {});
    void ImportMyProfile();
    // The right-click menu of the field and the list (row: a My profile's row, or -1).
    void ShowMyProfileMenu(const QPoint& globalPos, int row);

    // Asked for a text (title, label, proposed text), one of several items,
    // and a file to write or to read; the answer comes later (never when
    // cancelled; an empty answer counts as cancelled). Window-modal dialogs
    // unless a test sets them.
    std::function<void(const QString& title, const QString& label, const QString& text, TAnswered<QString>)>
        AskText;
    std::function<void(const QString& title, const QStringList& items, TAnswered<QString>)> AskItem;
    std::function<void(bool save, TAnswered<QString>)> AskFile;

signals:
    // A profile was chosen or shown (edt1 changed): the option panel reloads.
    void profileChanged(int code, const QString& name);

private:
    void refill(int selectRow);
    static QString shownName(const TItemInfo& row);
    TMyProfiles myProfiles() const;
    // The named My profile, the chosen one, or the one the user picks; then
    // is not called when there is none.
    void pickMyProfile(const QString& name, const QString& title, TAnswered<QString> then);
    // What the answers lead to.
    void saveAsMyProfile(const QString& name, const QString& title);
    void renameMyProfile(const QString& old, const QString& now);
    void importMyProfile(const QString& file);
    // Lists the catalogue and the My profiles again; the field shows the stored profile.
    void myProfilesChanged();
    std::string defaultName() const;
    QString summaryOf(const TItemInfo& row) const;
    void showStoredProfile();
    void choose(int row);
    void placeList();
    bool eventFilter(QObject* watched, QEvent* event) override;

    const TGlobalObject& global_;
    TCatalogueList catalogue_;
    QString filter_;
    std::vector<TItemInfo> filtered_;
    mutable QHash<QString, QString> summaries_;
    TProfileList* lst1_;
    int currentCode_ = 1;
};

}  // namespace kolmo
