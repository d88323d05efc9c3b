/*
 * Lets the user pick an output profile from a field with a pop-up list, and manages the My
 * profiles shown in it. The rows of catalogue_ and the items of lst1_ correspond one to one, so a
 * row number means the same in both, and refill restores this after the catalogue changes. A
 * choice is stored in the settings INI and announced with profileChanged. Saving, renaming,
 * deleting and importing end in myProfilesChanged, which rebuilds the catalogue and reads the
 * stored name back into the field.
 */
#include "gui/ProfileChooser.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QInputDialog>
#include <QMenu>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyledItemDelegate>

#include "app/AppText.h"
#include "app/IniFile.h"
#include "app/MyProfileFile.h"
#include "widgets/Icons.h"
#include "widgets/Messages.h"

namespace kolmo {

namespace {

const QColor kFocusFill(185, 204, 236), kFocusFrame(122, 160, 218), kFill(246, 247, 248);
const char* const kDefaultFormatName = "Apple iPod Video MPEG-4 Movie (*.mp4)";
constexpr int kExpanderWidth = 20;

// refill stores these on every list item; the delegate and the list window read them back, so
// neither needs the catalogue to tell a category from a profile.
enum Role { IsCategoryRole = Qt::UserRole + 1, CollapsedRole, CodeRole };

// Shared by the delegate's sizeHint and by placeList, so the height worked out for the window
// agrees with the rows drawn in it.
int rowHeight(const QWidget* w) { return std::max(20, w->fontMetrics().height() + 6); }

// Draws category rows (bold, expander, badge) and profile rows (navy, indented).
class TRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {QStyledItemDelegate::sizeHint(option, index).width(), rowHeight(option.widget)};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QRect r = option.rect;
        const bool selected = option.state & QStyle::State_Selected;
        p->fillRect(r, kFill);
        if (selected) {
            p->fillRect(r.adjusted(2, 2, -2, -2), kFocusFill);
            p->setPen(kFocusFrame);
            // drawRect with a one-pixel pen reaches one pixel past the rectangle's width and
            // height, hence the uneven insets. In a row 200 pixels wide the frame lies at 1 and
            // 198, and the fill covers 2 to 197 between them.
            p->drawRect(r.adjusted(1, 1, -2, -2));
        }
        const QString text = index.data(Qt::DisplayRole).toString();
        QFont font = option.font;
        if (index.data(IsCategoryRole).toBool()) {
            // The icon keeps two pixels free above and below: a row 20 high gets a 16-pixel icon,
            // and taller rows centre the same size.
            const int icon = std::min(16, r.height() - 4);
            const int y = r.top() + (r.height() - icon) / 2;
            ExpanderIcon(index.data(CollapsedRole).toBool()).paint(p, QRect(r.left() + 2, y, icon, icon));
            CategoryIcon(text).paint(p, QRect(r.left() + 22, y, icon, icon));
            font.setBold(true);
            p->setFont(font);
            p->setPen(Qt::black);
            // The text starts at 45, clear of the badge that ends at 38, and stops 4 before the
            // right edge, so 49 pixels are taken off the width for eliding. The bold font must be
            // set on the painter before this, as its metrics measure the text.
            p->drawText(r.adjusted(45, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft,
                        p->fontMetrics().elidedText(text, Qt::ElideRight, r.width() - 49));
        } else {
            p->setFont(font);
            p->setPen(QColor(0, 0, 128));
            p->drawText(r.adjusted(45, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft,
                        p->fontMetrics().elidedText(text, Qt::ElideRight, r.width() - 49));
        }
    }
};

}  // namespace

// The list window: a pop-up, so a press anywhere else or leaving the
// application hides it without a choice.
class TProfileList : public QListWidget {
public:
    explicit TProfileList(TProfileChooser* chooser) : QListWidget(chooser), chooser_(chooser) {
        setObjectName("lst1");
        // The chooser is the parent and owns the list, but the flag makes it a window of its own,
        // so placeList gives its position in screen coordinates.
        setWindowFlags(Qt::Popup);
        setMouseTracking(true);
        setItemDelegate(new TRowDelegate(this));
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setStyleSheet("QListWidget { background: rgb(246,247,248); border: 1px solid rgb(122,160,218); }");
    }

protected:
    void mousePressEvent(QMouseEvent* e) override {
        const int row = indexAt(e->pos()).row();
        if (row < 0 || e->button() != Qt::LeftButton) return;
        setCurrentRow(row);
        if (item(row)->data(IsCategoryRole).toBool()) {
            // On a category only a press on the expander, the first 20 pixels, opens or closes it;
            // further right a single press just selects the row.
            if (e->pos().x() < kExpanderWidth) chooser_->ToggleRow(row);
        } else {
            chooser_->ActivateRow(row);
        }
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        const int row = indexAt(e->pos()).row();
        if (row >= 0 && item(row)->data(IsCategoryRole).toBool()) chooser_->ToggleRow(row);
    }
    void contextMenuEvent(QContextMenuEvent* e) override {
        const int row = indexAt(e->pos()).row();
        const auto& rows = chooser_->Rows().Rows();
        // Only a My profile's row is passed on. For any other place -1 makes the menu fall back to
        // the My profile named in the field.
        const bool mine = row >= 0 && row < static_cast<int>(rows.size()) && rows[row].ItemIsMyProfile;
        chooser_->ShowMyProfileMenu(e->globalPos(), mine ? row : -1);
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        const int row = indexAt(e->pos()).row();
        // The selection follows the pointer without a button held, and the keys carry on from
        // there. Below the last row the selection stays where it was.
        if (row >= 0) setCurrentRow(row);
    }
    void keyPressEvent(QKeyEvent* e) override {
        const int row = currentRow();
        // With no current row (-1) both flags are false: Right does nothing, the loop for Left
        // does not run, and ActivateRow rejects the number.
        const bool category = row >= 0 && item(row)->data(IsCategoryRole).toBool();
        const bool collapsed = category && item(row)->data(CollapsedRole).toBool();
        switch (e->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
            case Qt::Key_Space: chooser_->ActivateRow(row); return;
            case Qt::Key_Right: if (collapsed) chooser_->ToggleRow(row); return;
            case Qt::Key_Left:
                // Left closes an open category, and from a profile it goes up to the nearest
                // category: from row 6 under a category at row 3 it tries 6, 5 and 4, then selects
                // 3.
                if (category && !collapsed) chooser_->ToggleRow(row);
                else if (!category) for (int r = row; r >= 0; --r)
                        if (item(r)->data(IsCategoryRole).toBool()) { setCurrentRow(r); break; }
                return;
            case Qt::Key_Escape: hide(); chooser_->edt1->setFocus(); return;
            default: QListWidget::keyPressEvent(e);
        }
    }

private:
    TProfileChooser* chooser_;
};

TProfileChooser::TProfileChooser(const TGlobalObject& global, QWidget* parent)
    : QWidget(parent), global_(global) {
    edt1 = new QLineEdit(this);
    edt1->setObjectName("edt1");
    edt1->setReadOnly(true);
    edt1->setCursor(Qt::PointingHandCursor);
    edt1->setTextMargins(4, 2, 0, 0);
    // The filter turns the read-only field into a button for the list: clicks, some keys and the
    // context menu are taken before the line edit sees them.
    edt1->installEventFilter(this);
    edt1->setStyleSheet("QLineEdit { background: rgb(246,247,248); }");
    imgbtn1 = new QToolButton(this);
    imgbtn1->setObjectName("imgbtn1");
    imgbtn1->setArrowType(Qt::UpArrow);
    imgbtn1->setToolTip(tr("Choose the output profile"));
    lst1_ = new TProfileList(this);
    lst1_->hide();
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(edt1, 1);
    layout->addWidget(imgbtn1);
    connect(imgbtn1, &QToolButton::clicked, this, &TProfileChooser::Toggle);
    setFocusProxy(edt1);
    // The three Ask hooks hold the standard dialogs. Each returns an empty string on cancel, and
    // the commands below treat that as nothing to do, so a replacement must do the same.
    AskText = [this](const QString& title, const QString& label, const QString& text) {
        return QInputDialog::getText(this, title, label, QLineEdit::Normal, text);
    };
    AskItem = [this](const QString& title, const QStringList& items) {
        bool ok = false;
        const QString item = QInputDialog::getItem(this, title, tr("My profile:"), items, 0, false, &ok);
        return ok ? item : QString();
    };
    AskFile = [this](bool save) {
        const QString filter = tr("My profiles (*.ini);;All files (*)");
        return save ? QFileDialog::getSaveFileName(this, tr("Export My Profile"), QString(), filter)
                    : QFileDialog::getOpenFileName(this, tr("Import My Profile"), QString(), filter);
    };
}

QListWidget* TProfileChooser::List() const { return lst1_; }
bool TProfileChooser::ListVisible() const { return lst1_->isVisible(); }

void TProfileChooser::BuildCatalogue() {
    myProfilesChanged();
    currentCode_ = IniFile(global_.SettingsIniPath()).ReadInteger("settings", "FormatCode", 1);
    // myProfilesChanged has already filled the field, but before currentCode_ was read.
    // defaultName depends on that code, so the field is filled again.
    showStoredProfile();
    emit profileChanged(currentCode_, edt1->text());
}

// With no stored choice the field names the profile that converts (the
// stored or default code), not a name that is in no catalogue.
std::string TProfileChooser::defaultName() const {
    const auto profile = FindProfile(CatalogueOf(global_.Edition()), currentCode_);
    return profile ? profile->Name : kDefaultFormatName;
}

// The stored profile name in the field, its row selected.
void TProfileChooser::showStoredProfile() {
    const std::string name = IniFile(global_.SettingsIniPath()).ReadString("settings", "FormatName", defaultName());
    edt1->setText(QString::fromStdString(name));
    lst1_->setCurrentRow(catalogue_.FindRow(name));
}

void TProfileChooser::SaveCategoryStates() {
    IniFile settings(global_.SettingsIniPath());
    catalogue_.SaveCategoryStates(settings);
}

void TProfileChooser::refill(int selectRow) {
    // Opening or closing a category changes the number of rows, so the items are all made anew.
    // Clearing also loses the current row: selectRow brings it back, and with -1 the caller
    // selects one itself.
    lst1_->clear();
    for (const TItemInfo& row : catalogue_.Rows()) {
        auto* item = new QListWidgetItem(QString::fromStdString(row.Text), lst1_);
        item->setData(IsCategoryRole, row.ItemIsCategory);
        item->setData(CollapsedRole, row.ItemCollapsed);
        item->setData(CodeRole, row.ItemCode);
        if (row.ItemIsMyProfile) item->setToolTip(tr("Right-click to rename, delete or export it"));
    }
    if (selectRow >= 0) lst1_->setCurrentRow(selectRow);
    // The window's height and top edge depend on the number of rows, so an open list is placed
    // again.
    if (lst1_->isVisible()) placeList();
}

void TProfileChooser::ToggleRow(int row) {
    if (catalogue_.Toggle(row)) refill(row);
}

void TProfileChooser::ActivateRow(int row) {
    // This also catches -1, which the key handler passes when no row is current.
    if (row < 0 || row >= static_cast<int>(catalogue_.Rows().size())) return;
    if (catalogue_.Rows()[row].ItemIsCategory)
        ToggleRow(row);
    else
        choose(row);
}

// A My profile's choices go into the panel of its base profile.
void TProfileChooser::choose(int row) {
    const TItemInfo& info = catalogue_.Rows()[row];
    IniFile settings(global_.SettingsIniPath());
    if (info.ItemIsMyProfile) {
        const auto profile = myProfiles().Find(MyProfileSelector(info.Text).value_or(""));
        if (!profile) return;  // deleted meanwhile, by another program
        ChooseMyProfile(*profile, settings, IniFile(global_.FormatIniPath()));
    } else {
        settings.WriteString("settings", "FormatName", info.Text);
        settings.WriteInteger("settings", "FormatCode", info.ItemCode);
    }
    currentCode_ = info.ItemCode;
    edt1->setText(QString::fromStdString(info.Text));
    lst1_->hide();
    edt1->setFocus();
    // The signal goes last, when currentCode_ and the field both hold the new choice, so a slot
    // that asks the chooser gets the new profile.
    emit profileChanged(currentCode_, edt1->text());
}

void TProfileChooser::Toggle() {
    if (lst1_->isVisible()) {
        lst1_->hide();
        return;
    }
    // Hovering moves the current row without choosing it, so each opening starts again from the
    // stored choice.
    showStoredProfile();
    placeList();
    lst1_->show();
    lst1_->setFocus();
    if (lst1_->currentItem()) lst1_->scrollToItem(lst1_->currentItem(), QAbstractItemView::PositionAtCenter);
}

// The list opens upwards from the field, as wide as field and button, as tall
// as its rows (at most about 18 of them), and stays on the screen.
void TProfileChooser::placeList() {
    const int rows = std::max(1, lst1_->count());
    // The extra 4 pixels leave room for the border. With rows 20 high, 10 rows give 204 and 30
    // rows are held at 364, the height of 18; an empty list still gets the height of one row.
    const int height = std::min(rows * rowHeight(lst1_) + 4, 18 * rowHeight(lst1_) + 4);
    const QPoint topLeft = mapToGlobal(QPoint(0, 0));
    QRect geometry(topLeft.x(), topLeft.y() - height, width(), height);
    // When the list would reach above the usable screen it opens downwards from the field's lower
    // edge instead.
    if (const QScreen* screen = this->screen(); screen && geometry.top() < screen->availableGeometry().top())
        geometry.moveTop(mapToGlobal(QPoint(0, this->height())).y());
    lst1_->setGeometry(geometry);
}

bool TProfileChooser::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edt1 && event->type() == QEvent::ContextMenu) {
        ShowMyProfileMenu(static_cast<QContextMenuEvent*>(event)->globalPos(), -1);
        // Returning true ends the event here, so the line edit's own context menu does not appear
        // as well.
        return true;
    }
    if (watched == edt1 && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        Toggle();
        return true;
    }
    if (watched == edt1 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Other keys, such as Tab, go on to the field, so moving the focus still works.
        if (key == Qt::Key_Down || key == Qt::Key_Up || key == Qt::Key_Return || key == Qt::Key_Enter ||
            key == Qt::Key_F4) {
            Toggle();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

TMyProfiles TProfileChooser::myProfiles() const {
    return TMyProfiles(MyProfilesPath(global_.SettingsIniPath()), global_.Edition());
}

void TProfileChooser::myProfilesChanged() {
    // The open and closed categories are saved before Build is handed the settings, or a rebuild
    // could lose them. On the first call there are no rows yet, and the stored states are left
    // alone.
    if (!catalogue_.Rows().empty()) SaveCategoryStates();
    std::vector<std::pair<std::string, int>> mine;
    for (const TMyProfile& p : myProfiles().List()) mine.emplace_back(p.Name, p.Base);
    catalogue_.Build(CatalogueOf(global_.Edition()), IniFile(global_.SettingsIniPath()), mine);
    // Row numbers may have shifted, so no old row is selected; showStoredProfile finds the row
    // again by name.
    refill(-1);
    showStoredProfile();
}

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

void warn(QWidget* parent, const std::string& text) {
    TMessages::Current().Warning(parent, QObject::tr("Warning"), q(text));
}

}  // namespace

// Settles which My profile a command works on: the one named by the caller, else the one in the
// field if the store still has it, else the user's pick. An empty result means there is nothing to
// act on, after a cancel or with no My profiles, and the commands then stop.
QString TProfileChooser::pickMyProfile(const QString& name, const QString& title) {
    if (!name.isEmpty()) return name;
    if (const auto chosen = MyProfileSelector(edt1->text().toStdString()); chosen && myProfiles().Find(*chosen))
        return q(*chosen);
    QStringList names;
    for (const TMyProfile& p : myProfiles().List()) names << q(p.Name);
    if (names.isEmpty()) {
        TMessages::Current().Information(this, title, tr("There are no My profiles yet: \"Save as My Profile...\" makes one."));
        return {};
    }
    return AskItem(title, names);
}

void TProfileChooser::SaveAsMyProfile() {
    lst1_->hide();
    const QString title = tr("Save as My Profile");
    // The My profile in the field is offered as the name, so changed options can be saved back to
    // it after the question about replacing.
    const QString name = AskText(title, tr("Name:"), q(MyProfileSelector(edt1->text().toStdString()).value_or(""))).trimmed();
    if (name.isEmpty()) return;
    if (const std::string problem = MyProfileNameProblem(name.toStdString()); !problem.empty()) return warn(this, problem);
    TMyProfiles store = myProfiles();
    if (store.Find(name.toStdString()) &&
        !TMessages::Current().Question(this, title, tr("Replace the My profile \"%1\"?").arg(name)))
        return;
    IniFile settings(global_.SettingsIniPath());
    try {
        store.Save(CaptureMyProfile(name.toStdString(), currentCode_, &settings, IniFile(global_.FormatIniPath()), {}), true);
    } catch (const std::exception& e) {
        return warn(this, e.what());
    }
    // Only the name is stored, as the new profile is based on currentCode_ and the code stays the
    // same. It must be written before myProfilesChanged, which shows the stored name.
    settings.WriteString("settings", "FormatName", MyProfileTitle(name.toStdString()));
    myProfilesChanged();
}

void TProfileChooser::RenameMyProfile(const QString& name) {
    const QString title = tr("Rename My Profile");
    const QString old = pickMyProfile(name, title);
    if (old.isEmpty()) return;
    const QString now = AskText(title, tr("New name:"), old).trimmed();
    // The comparison minds case, so a change from "phone" to "Phone" still goes through as a
    // rename.
    if (now.isEmpty() || now == old) return;
    try {
        myProfiles().Rename(old.toStdString(), now.toStdString());
    } catch (const TMyProfileError& e) {
        return warn(this, e.what());
    }
    IniFile settings(global_.SettingsIniPath());
    // The stored choice follows only if it was the renamed profile; otherwise the field would go
    // on naming a profile that is no longer there.
    if (SameText(settings.ReadString("settings", "FormatName", ""), MyProfileTitle(old.toStdString())))
        settings.WriteString("settings", "FormatName", MyProfileTitle(now.toStdString()));
    myProfilesChanged();
}

// The choices stay in the panel; the field names the base profile again.
void TProfileChooser::DeleteMyProfile(const QString& name) {
    const QString title = tr("Delete My Profile");
    const QString doomed = pickMyProfile(name, title);
    if (doomed.isEmpty() || !TMessages::Current().Question(this, title, tr("Delete the My profile \"%1\"?").arg(doomed)))
        return;
    try {
        myProfiles().Delete(doomed.toStdString());
    } catch (const TMyProfileError& e) {
        return warn(this, e.what());
    }
    IniFile settings(global_.SettingsIniPath());
    if (SameText(settings.ReadString("settings", "FormatName", ""), MyProfileTitle(doomed.toStdString())))
        settings.WriteString("settings", "FormatName", defaultName());
    myProfilesChanged();
}

void TProfileChooser::ExportMyProfile(const QString& name) {
    const QString chosen = pickMyProfile(name, tr("Export My Profile"));
    // The profile is looked up again, since the name may come from a menu or dialog that stood
    // open while the store changed.
    const auto profile = chosen.isEmpty() ? std::nullopt : myProfiles().Find(chosen.toStdString());
    if (!profile) return;
    const QString file = AskFile(true);
    if (file.isEmpty()) return;
    try {
        // The qualifier is needed: inside this class the plain name finds the member function, not
        // the free function that writes the file.
        kolmo::ExportMyProfile(*profile, global_.Edition(), file.toStdString());
    } catch (const TMyProfileError& e) {
        warn(this, e.what());
    }
}

void TProfileChooser::ImportMyProfile() {
    const QString file = AskFile(false);
    if (file.isEmpty()) return;
    const QString title = tr("Import My Profile");
    try {
        // The file is read in full before the store is touched, so an unreadable one ends in the
        // warning and changes nothing.
        const TMyProfile profile = ReadMyProfileFile(file.toStdString(), global_.Edition());
        TMyProfiles store = myProfiles();
        if (store.Find(profile.Name) &&
            !TMessages::Current().Question(this, title, tr("Replace the My profile \"%1\"?").arg(q(profile.Name))))
            return;
        store.Save(profile, true);
    } catch (const TMyProfileError& e) {
        return warn(this, e.what());
    }
    // The imported profile appears in the list but is not chosen: the stored name and code stay as
    // they were.
    myProfilesChanged();
}

void TProfileChooser::ShowMyProfileMenu(const QPoint& globalPos, int row) {
    lst1_->hide();
    QString name;
    if (row >= 0) name = q(MyProfileSelector(catalogue_.Rows()[row].Text).value_or(""));
    else if (const auto chosen = MyProfileSelector(edt1->text().toStdString()); chosen && myProfiles().Find(*chosen))
        name = q(*chosen);
    QMenu menu(this);
    menu.addAction(tr("Save as My Profile..."), this, &TProfileChooser::SaveAsMyProfile);
    // The commands for a single profile appear only when one is known. They pass its name on, so
    // pickMyProfile has nothing to ask.
    if (!name.isEmpty()) {
        menu.addAction(tr("Rename \"%1\"...").arg(name), this, [this, name] { RenameMyProfile(name); });
        menu.addAction(tr("Delete \"%1\"").arg(name), this, [this, name] { DeleteMyProfile(name); });
        menu.addAction(tr("Export \"%1\"...").arg(name), this, [this, name] { ExportMyProfile(name); });
    }
    menu.addAction(tr("Import My Profile..."), this, &TProfileChooser::ImportMyProfile);
    menu.exec(globalPos);
}

}  // namespace kolmo
