// The output profile chooser: the read-only profile field edt1, its arrow
// button imgbtn1 and the list lst1 that opens upwards over the window, with
// collapsible categories. Choosing a profile stores it as "FormatName" and
// "FormatCode" in the settings and announces it.
#pragma once

#include <QLineEdit>
#include <QListWidget>
#include <QToolButton>
#include <QWidget>

#include "app/Catalogue.h"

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
    QListWidget* List() const;
    // Expands or collapses a category row; chooses a profile row.
    void ActivateRow(int row);
    void ToggleRow(int row);

    QLineEdit* edt1;
    QToolButton* imgbtn1;

signals:
    // A profile was chosen or shown (edt1 changed): the option panel reloads.
    void profileChanged(int code, const QString& name);

private:
    void refill(int selectRow);
    std::string defaultName() const;
    void showStoredProfile();
    void choose(int row);
    void placeList();
    bool eventFilter(QObject* watched, QEvent* event) override;

    const TGlobalObject& global_;
    TCatalogueList catalogue_;
    TProfileList* lst1_;
    int currentCode_ = 1;
};

}  // namespace kolmo
