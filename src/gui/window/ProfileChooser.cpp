// SPDX-License-Identifier: GPL-2.0-or-later
#include "gui/window/ProfileChooser.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyledItemDelegate>

#include "app/settings/AppText.h"
#include "app/settings/IniFile.h"
#include "app/profiles/MyProfileFile.h"
#include "app/profiles/ProfileSummary.h"
#include "gui/shell/Skins.h"
#include "widgets/CatalogueText.h"
#include "widgets/Icons.h"
#include "widgets/Messages.h"

namespace kolmo {

namespace {

// Builds the pop-up list of output profiles and keeps the chosen one in step between the settings,
// the field and the list. TProfileList turns mouse and keys into row numbers and passes them to
// TProfileChooser, which looks them up in ShownRows; refill makes one list item per shown row, so
// both count alike. Typed text runs through the filter field into SetFilter, which swaps the shown
// rows. Choosing stores the profile, closes the list and emits profileChanged. The My profile
// commands ask first and act when the answer arrives, then rebuild the list through
// myProfilesChanged. The list stays empty until BuildCatalogue is called.
const char* const kDefaultFormatName = "Apple iPod Video MPEG-4 Movie (*.mp4)";
// Presses left of this x toggle a category. It covers the expander, which is painted from x 2 to
// 18, and stops short of the category icon at 22.
constexpr int kExpanderWidth = 20;

// CatalogueNameRole: the name as the catalogue keeps it (the text shown is
// its translation).
enum Role { IsCategoryRole = Qt::UserRole + 1, CollapsedRole, CodeRole, CatalogueNameRole };

// The height of a name line, shared by sizeHint, paint and placeList so that they agree. A font 15
// pixels high gives 21; one of 12 would give 18 and is raised to 20.
int rowHeight(const QWidget* w) { return std::max(20, w->fontMetrics().height() + 6); }

// A font sized in pixels reports a point size of -1, so it gets 8 points here; a 10 point font
// becomes 8.8.
QFont summaryFont(const QFont& font) {
    QFont small = font;
    small.setPointSizeF(font.pointSizeF() > 0 ? font.pointSizeF() * 0.88 : 8);
    return small;
}

// Draws category rows (bold, expander, badge) and profile rows (the name in
// the skin's emphasis, its one-line summary under it), in the skin's colours.
class TRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Points at colours owned elsewhere, which must outlive the delegate; skin 0 serves until
    // SetColours is called.
    const TSkinColours* colours = &SkinColours(0);
    // A profile row's summary, worked out when the row is first drawn.
    std::function<QString(int row)> summaryOf;

    // Profile rows get a second line for the summary, category rows do not. With a name line of 21
    // and a summary font 13 high, a profile row is 34 pixels and a category row 21.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        int height = rowHeight(option.widget);
        if (!index.data(IsCategoryRole).toBool()) height += QFontMetrics(summaryFont(option.font)).height();
        return {QStyledItemDelegate::sizeHint(option, index).width(), height};
    }

    // Draws the whole row itself without the base class, so the background and the selection have
    // to be painted here too.
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QRect r = option.rect;
        p->fillRect(r, colours->base);
        if (option.state & QStyle::State_Selected) {
            p->fillRect(r.adjusted(2, 2, -2, -2), colours->select);
            p->setPen(colours->selectFrame);
            // drawRect puts its right and bottom lines one pixel beyond the rectangle's size,
            // hence -2 there. In a row 100 wide the fill covers 2 to 97 and the frame lies on 1
            // and 98.
            p->drawRect(r.adjusted(1, 1, -2, -2));
        }
        const QString text = index.data(Qt::DisplayRole).toString();
        QFont font = option.font;
        const QRect line(r.left(), r.top(), r.width(), rowHeight(option.widget));
        if (index.data(IsCategoryRole).toBool()) {
            const int icon = std::min(16, line.height() - 4);
            const int y = line.top() + (line.height() - icon) / 2;
            ExpanderIcon(index.data(CollapsedRole).toBool()).paint(p, QRect(r.left() + 2, y, icon, icon));
            CategoryIcon(index.data(CatalogueNameRole).toString()).paint(p, QRect(r.left() + 22, y, icon, icon));
            font.setBold(true);
        }
        p->setFont(font);
        p->setPen(index.data(IsCategoryRole).toBool() ? colours->text : colours->emphasis);
        // The 49 is the left indent of 45 plus the right margin of 4, so the text is shortened to
        // just the width it is drawn in.
        p->drawText(line.adjusted(45, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft,
                    p->fontMetrics().elidedText(text, Qt::ElideRight, r.width() - 49));
        if (index.data(IsCategoryRole).toBool() || !summaryOf) return;
        // Asked for only when a profile row is really painted, so rows that are never scrolled
        // into view cost no INI reading.
        const QString summary = summaryOf(index.row());
        p->setFont(summaryFont(option.font));
        p->setPen(colours->secondaryText);
        // The summary starts two pixels above the name line's last pixel, which pulls it closer to
        // the name. In a 34 pixel row with a 21 pixel name line it covers 18 to 32.
        p->drawText(QRect(r.left() + 45, line.bottom() - 2, r.width() - 49, r.bottom() - line.bottom() + 2),
                    Qt::AlignTop | Qt::AlignLeft, p->fontMetrics().elidedText(summary, Qt::ElideRight, r.width() - 49));
    }
};

}  // namespace

// The list window: a pop-up, so a press anywhere else or leaving the
// application hides it without a choice.
class TProfileList : public QListWidget {
public:
    // The window is a child of the chooser, which therefore deletes it, although the pop-up flag
    // makes it a top-level window.
    explicit TProfileList(TProfileChooser* chooser) : QListWidget(chooser), chooser_(chooser) {
        setObjectName("lst1");
        setWindowFlags(Qt::Popup);
        // Without tracking, move events arrive only while a button is held, and the highlight in
        // mouseMoveEvent would not follow the pointer.
        setMouseTracking(true);
        setItemDelegate(delegate_ = new TRowDelegate(this));
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        filter_ = new QLineEdit(this);
        filter_->setObjectName("edtFilter");
        filter_->setPlaceholderText(QObject::tr("Type to find a profile"));
        filter_->setClearButtonEnabled(true);
        filter_->setFocusPolicy(Qt::NoFocus);  // the list keeps the keys and passes the typing on
        // Every change of the text refills the list, including the clear() calls made by the code;
        // clearing a field that is already empty emits nothing.
        connect(filter_, &QLineEdit::textChanged, chooser, &TProfileChooser::SetFilter);
    }
    QLineEdit* Filter() const { return filter_; }
    void SetSummaries(std::function<QString(int row)> summaryOf) { delegate_->summaryOf = std::move(summaryOf); }
    int FilterHeight() const { return filter_->sizeHint().height() + 4; }
    void SetColours(const TSkinColours& c) {
        // Only the address is kept, so c must not be a temporary.
        delegate_->colours = &c;
        setStyleSheet(QString("QListWidget { background: %1; border: 1px solid %2; }").arg(c.base.name(), c.selectFrame.name()));
    }

protected:
    void resizeEvent(QResizeEvent* e) override {
        // The margin keeps the rows below the filter field, which lies on the list itself and not
        // in the scrolling viewport. Its 4 extra pixels are the gaps of 2 above and below the
        // field.
        setViewportMargins(0, FilterHeight(), 0, 0);
        filter_->setGeometry(2, 2, width() - 4, FilterHeight() - 4);
        QListWidget::resizeEvent(e);
    }
    // A profile is chosen on the press itself. A category is only selected, unless the press hits
    // the expander. After ActivateRow or ToggleRow the items may have been rebuilt, so row and its
    // item must not be used again.
    void mousePressEvent(QMouseEvent* e) override {
        const int row = indexAt(e->pos()).row();
        if (row < 0 || e->button() != Qt::LeftButton) return;
        setCurrentRow(row);
        if (item(row)->data(IsCategoryRole).toBool()) {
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
        const auto& rows = chooser_->ShownRows();
        // Only a My profile's row is passed on; a press on another row or on empty space gives -1,
        // and the menu then goes by the profile in the field.
        const bool mine = row >= 0 && row < static_cast<int>(rows.size()) && rows[row].ItemIsMyProfile;
        chooser_->ShowMyProfileMenu(e->globalPos(), mine ? row : -1);
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        const int row = indexAt(e->pos()).row();
        // Over empty space the last row stays current, so Enter still has something to choose.
        if (row >= 0) setCurrentRow(row);
    }
    void keyPressEvent(QKeyEvent* e) override {
        const int row = currentRow();
        // With no current row, row is -1 and item() gives null, so the row test has to come first.
        const bool category = row >= 0 && item(row)->data(IsCategoryRole).toBool();
        const bool collapsed = category && item(row)->data(CollapsedRole).toBool();
        const bool filtering = !filter_->text().isEmpty();
        switch (e->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter: chooser_->ActivateRow(row); return;
            // While a filter is typed, the space falls through to the filter field, where it
            // separates words; otherwise it chooses like Enter.
            case Qt::Key_Space: if (filtering) break; chooser_->ActivateRow(row); return;
            case Qt::Key_Right: if (collapsed) chooser_->ToggleRow(row); return;
            // Closes an open category; on a profile it walks up to the category above. From row 5
            // under a category at row 2 it looks at 5, 4, 3 and stops at 2, and a second Left
            // closes that one.
            case Qt::Key_Left:
                if (category && !collapsed) chooser_->ToggleRow(row);
                else if (!category) for (int r = row; r >= 0; --r)
                        if (item(r)->data(IsCategoryRole).toBool()) { setCurrentRow(r); break; }
                return;
            case Qt::Key_Backspace: filter_->backspace(); return;
            case Qt::Key_Escape:
                // The first Escape only empties the filter, the next one closes the list.
                if (filtering) return filter_->clear();
                hide();
                chooser_->edt1->setFocus();
                return;
            default: break;
        }
        // Typing goes to the filter; other keys move in the list.
        if (!e->text().isEmpty() && e->text().at(0).isPrint() && !(e->modifiers() & Qt::ControlModifier))
            return filter_->insert(e->text());
        // Arrow and page keys, and combinations with Ctrl, get the list's usual handling.
        QListWidget::keyPressEvent(e);
    }

private:
    TProfileChooser* chooser_;
    TRowDelegate* delegate_;
    QLineEdit* filter_;
};

TProfileChooser::TProfileChooser(const TGlobalObject& global, QWidget* parent)
    : QWidget(parent), global_(global) {
    edt1 = new QLineEdit(this);
    edt1->setObjectName("edt1");
    edt1->setReadOnly(true);
    edt1->setCursor(Qt::PointingHandCursor);
    edt1->setTextMargins(4, 2, 0, 0);
    // The field is read-only, so presses and keys on it are caught in eventFilter to open the
    // list.
    edt1->installEventFilter(this);
    imgbtn1 = new QToolButton(this);
    imgbtn1->setObjectName("imgbtn1");
    imgbtn1->setArrowType(Qt::UpArrow);
    imgbtn1->setToolTip(tr("Choose the output profile"));
    lst1_ = new TProfileList(this);
    // The delegate knows only row numbers; Summary maps them to the rows on show and keeps the
    // results.
    lst1_->SetSummaries([this](int row) { return Summary(row); });
    lst1_->hide();
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(edt1, 1);
    layout->addWidget(imgbtn1);
    connect(imgbtn1, &QToolButton::clicked, this, &TProfileChooser::Toggle);
    setFocusProxy(edt1);
    // These three are plain members that can be replaced, so the My profile commands must call
    // them and not the dialogs directly.
    AskText = [this](const QString& title, const QString& label, const QString& text, TAnswered<QString> answered) {
        AskForText(this, title, label, text, std::move(answered));
    };
    AskItem = [this](const QString& title, const QStringList& items, TAnswered<QString> answered) {
        AskForItem(this, title, tr("My profile:"), items, std::move(answered));
    };
    AskFile = [this](bool save, TAnswered<QString> answered) {
        const QString filter = tr("My profiles (*.ini);;All files (*)");
        if (save)
            AskForSaveFile(this, tr("Export My Profile"), QString(), filter, std::move(answered));
        else
            AskForOpenFile(this, tr("Import My Profile"), QString(), filter, std::move(answered));
    };
}

QListWidget* TProfileChooser::List() const { return lst1_; }
bool TProfileChooser::ListVisible() const { return lst1_->isVisible(); }

void TProfileChooser::BuildCatalogue() {
    // This already shows the stored profile, but with the old currentCode_. The field is set again
    // below, because the name used when none is stored depends on the code just read.
    myProfilesChanged();
    currentCode_ = IniFile(global_.SettingsIniPath()).ReadInteger("settings", "FormatCode", 1);
    showStoredProfile();
    emit profileChanged(currentCode_, edt1->text());
}

// With no stored choice the field names the profile that converts (the
// stored or default code), not a name that is in no catalogue.
std::string TProfileChooser::defaultName() const {
    // Depends on currentCode_, which must be up to date before this is called. The fixed name is
    // used only if the catalogue has no profile with that code.
    const auto profile = FindProfile(CatalogueOf(global_.Edition()), currentCode_);
    return profile ? profile->Name : kDefaultFormatName;
}

// The stored profile name in the field, its row selected.
void TProfileChooser::showStoredProfile() {
    const std::string name = IniFile(global_.SettingsIniPath()).ReadString("settings", "FormatName", defaultName());
    // A My profile's title is shown as stored, a catalogue name in translation.
    edt1->setText(MyProfileSelector(name) ? QString::fromStdString(name) : CatalogueText(name));
    // FindRow counts in the whole catalogue, so the row fits the list only while no filter is set.
    // Toggle therefore clears the filter before it calls this.
    lst1_->setCurrentRow(catalogue_.FindRow(name));
}

void TProfileChooser::SaveCategoryStates() {
    IniFile settings(global_.SettingsIniPath());
    catalogue_.SaveCategoryStates(settings);
}

// A My profile's name is the user's own; the catalogue's go through the translation.
QString TProfileChooser::shownName(const TItemInfo& row) {
    return row.ItemIsMyProfile ? QString::fromStdString(row.Text) : CatalogueText(row.Text);
}

void TProfileChooser::refill(int selectRow) {
    // Deletes the items, so no item pointer may be kept across a refill.
    lst1_->clear();
    for (const TItemInfo& row : ShownRows()) {
        // Given the list as parent, the item appends itself and belongs to the list. Items must be
        // added in the order of ShownRows, as row numbers are used for both.
        auto* item = new QListWidgetItem(shownName(row), lst1_);
        item->setData(CatalogueNameRole, QString::fromStdString(row.Text));
        item->setData(IsCategoryRole, row.ItemIsCategory);
        item->setData(CollapsedRole, row.ItemCollapsed);
        item->setData(CodeRole, row.ItemCode);
        if (row.ItemIsMyProfile) item->setToolTip(tr("Right-click to rename, delete or export it"));
    }
    if (selectRow >= 0) lst1_->setCurrentRow(selectRow);
    // The number of rows has changed, so an open list needs a new height and position.
    if (lst1_->isVisible()) placeList();
}

// What the profile converts with: the user's choices for it, or a My
// profile's own. Kept until the list opens again.
QString TProfileChooser::Summary(int row) const {
    if (row < 0 || row >= static_cast<int>(ShownRows().size())) return {};
    const TItemInfo& info = ShownRows()[row];
    if (info.ItemIsCategory) return {};
    const QString key = QString::fromStdString(info.Text);
    // Repeated painting of a row finds the text here and does not open both INI files each time.
    // Toggle empties the store on opening, so changed choices show up then.
    if (!summaries_.contains(key)) summaries_.insert(key, summaryOf(info));
    return summaries_.value(key);
}

QString TProfileChooser::summaryOf(const TItemInfo& row) const {
    const IniFile settings(global_.SettingsIniPath()), formatIni(global_.FormatIniPath());
    // A catalogue profile is summed up from the settings over the format INI, a My profile from
    // its own overrides over its base, without the settings. One that can no longer be found gives
    // an empty line.
    if (!row.ItemIsMyProfile)
        return QString::fromStdString(ProfileSummary(TProfileChoices(settings, formatIni, row.ItemCode)));
    const auto profile = myProfiles().Find(MyProfileSelector(row.Text).value_or(""));
    if (!profile) return {};
    return QString::fromStdString(ProfileSummary(TProfileChoices(formatIni, profile->Base, profile->Overrides())));
}

const std::vector<TItemInfo>& TProfileChooser::ShownRows() const {
    // The reference goes stale when the catalogue is toggled or rebuilt or the filter changes;
    // copy a row that is needed beyond that.
    return filter_.isEmpty() ? catalogue_.Rows() : filtered_;
}

// Every profile whose name holds each word typed (in any letter case), under
// its category; categories open while a filter is typed.
void TProfileChooser::SetFilter(const QString& text) {
    // Trims the ends and joins runs of spaces, so the split below yields no empty words; text of
    // spaces only counts as no filter.
    filter_ = text.simplified();
    filtered_.clear();
    if (!filter_.isEmpty()) {
        // Works on a copy, so opening the categories for the search leaves the user's own open and
        // closed ones as they were.
        TCatalogueList all = catalogue_;
        // Goes from the last row upwards, so the rows that appear under an opened category do not
        // shift those still to be looked at.
        for (int r = static_cast<int>(all.Rows().size()) - 1; r >= 0; --r)
            if (all.Rows()[r].ItemIsCategory && all.Rows()[r].ItemCollapsed) all.Toggle(r);
        const QStringList words = filter_.split(' ');
        std::optional<TItemInfo> category;
        for (const TItemInfo& row : all.Rows()) {
            if (row.ItemIsCategory) {
                category = row;
                continue;
            }
            // The words are looked for in the name as shown, after translation. "movie mp4" finds
            // "MPEG-4 Movie (*.mp4)" in either order of the words; "movie avi" does not.
            const QString name = shownName(row);
            if (!std::all_of(words.begin(), words.end(),
                             [&name](const QString& w) { return name.contains(w, Qt::CaseInsensitive); }))
                continue;
            // The category is held back until its first match and then emptied, so it is listed
            // once, and a category without matches not at all.
            if (category) filtered_.push_back(*std::exchange(category, std::nullopt));
            filtered_.push_back(row);
        }
    }
    refill(-1);
    // The first profile becomes current, so Enter takes the best-placed match at once. With no
    // match no row is current, and ActivateRow ignores the -1.
    const auto& rows = ShownRows();
    for (int r = 0; r < static_cast<int>(rows.size()); ++r)
        if (!rows[r].ItemIsCategory) return lst1_->setCurrentRow(r);
}

void TProfileChooser::SetSkin(int skinIndex) { lst1_->SetColours(SkinColours(skinIndex)); }

void TProfileChooser::ToggleRow(int row) {
    // Does nothing while a filter is set: row then counts in the filtered rows and would hit
    // another row of the catalogue.
    if (filter_.isEmpty() && catalogue_.Toggle(row)) refill(row);
}

void TProfileChooser::ActivateRow(int row) {
    if (row < 0 || row >= static_cast<int>(ShownRows().size())) return;
    if (ShownRows()[row].ItemIsCategory)
        ToggleRow(row);
    else
        choose(row);
}

// A My profile's choices go into the panel of its base profile.
void TProfileChooser::choose(int row) {
    // A copy, because clearing the filter below empties the filtered rows that a reference would
    // point into.
    const TItemInfo info = ShownRows()[row];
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
    edt1->setText(shownName(info));
    // Hidden before the filter is cleared, so the refill does not resize a list that is still
    // open.
    lst1_->hide();
    lst1_->Filter()->clear();
    edt1->setFocus();
    // Comes last, when the settings, currentCode_ and the field already stand for the new profile,
    // as receivers may read any of them.
    emit profileChanged(currentCode_, edt1->text());
}

void TProfileChooser::Toggle() {
    if (lst1_->isVisible()) {
        lst1_->hide();
        return;
    }
    // The order counts: clearing brings back the whole catalogue and makes its first profile
    // current, and showStoredProfile then selects the stored one. The list is placed before it is
    // shown, and takes the focus once visible.
    lst1_->Filter()->clear();
    summaries_.clear();  // they follow the choices made since
    showStoredProfile();
    placeList();
    lst1_->show();
    lst1_->setFocus();
    if (lst1_->currentItem()) lst1_->scrollToItem(lst1_->currentItem(), QAbstractItemView::PositionAtCenter);
}

// The list opens upwards from the field, as wide as field and button, as tall
// as its rows and the filter field (at most about 18 rows' worth), and stays
// on the screen.
void TProfileChooser::placeList() {
    int rows = 0;
    for (int r = 0; r < lst1_->count(); ++r) rows += lst1_->sizeHintForRow(r);
    // The limit counts name lines, so fewer profile rows fit. With a name line of 21 and a filter
    // height of 28, twenty profile rows of 34 make 680, cut to 378, and the list is 28 + 378 + 4 =
    // 410 high.
    const int height = lst1_->FilterHeight() + std::clamp(rows, rowHeight(lst1_), 18 * rowHeight(lst1_)) + 4;
    const QPoint topLeft = mapToGlobal(QPoint(0, 0));
    // The bottom edge meets the top of the field. If the list would then start above the usable
    // screen, it opens below instead: a field at y 300 with a list of 410 would start at -110, so
    // the list moves under the field.
    QRect geometry(topLeft.x(), topLeft.y() - height, width(), height);
    if (const QScreen* screen = this->screen(); screen && geometry.top() < screen->availableGeometry().top())
        geometry.moveTop(mapToGlobal(QPoint(0, this->height())).y());
    lst1_->setGeometry(geometry);
}

bool TProfileChooser::eventFilter(QObject* watched, QEvent* event) {
    // Returning true keeps the event from the field, so its built-in edit menu does not appear as
    // well.
    if (watched == edt1 && event->type() == QEvent::ContextMenu) {
        ShowMyProfileMenu(static_cast<QContextMenuEvent*>(event)->globalPos(), -1);
        return true;
    }
    if (watched == edt1 && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        Toggle();
        return true;
    }
    // Only the keys that open the list are taken; others, such as Tab, go on to the field.
    if (watched == edt1 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Down || key == Qt::Key_Up || key == Qt::Key_Return || key == Qt::Key_Enter ||
            key == Qt::Key_F4) {
            Toggle();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

TMyProfiles TProfileChooser::myProfiles() const {
    // A new store for each call: no copy is held between a question and its answer, so changes
    // made meanwhile are not overwritten from an old one.
    return TMyProfiles(MyProfilesPath(global_.SettingsIniPath()), global_.Edition());
}

void TProfileChooser::myProfilesChanged() {
    // Must come before Build, which takes the category states from the settings; otherwise
    // categories opened or closed since the last save would jump back. On the first call there are
    // no rows to save from.
    if (!catalogue_.Rows().empty()) SaveCategoryStates();
    std::vector<std::pair<std::string, int>> mine;
    for (const TMyProfile& p : myProfiles().List()) mine.emplace_back(p.Name, p.Base);
    catalogue_.Build(CatalogueOf(global_.Edition()), IniFile(global_.SettingsIniPath()), mine);
    // Neither currentCode_ nor the option panel is touched here, and profileChanged is not
    // emitted; BuildCatalogue does that itself.
    refill(-1);
    showStoredProfile();
}

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

void warn(QWidget* parent, const std::string& text) {
    TMessages::Current().Warning(parent, QObject::tr("Warning"), q(text));
}

}  // namespace

// Tries the given name, then the My profile in the field if it still exists, then asks. The
// callback may thus run before this returns, later, or not at all, so callers put all further work
// into it.
void TProfileChooser::pickMyProfile(const QString& name, const QString& title, TAnswered<QString> then) {
    if (!name.isEmpty()) return then(name);
    if (const auto chosen = MyProfileSelector(edt1->text().toStdString()); chosen && myProfiles().Find(*chosen))
        return then(q(*chosen));
    QStringList names;
    for (const TMyProfile& p : myProfiles().List()) names << q(p.Name);
    if (names.isEmpty()) {
        TMessages::Current().Information(this, title, tr("There are no My profiles yet: \"Save as My Profile...\" makes one."));
        return;
    }
    AskItem(title, names, [then = std::move(then)](const QString& picked) {
        if (!picked.isEmpty()) then(picked);
    });
}

// The answers come later: what they act on (the store, the settings) is
// read again then.
void TProfileChooser::SaveAsMyProfile() {
    // An open pop-up holds mouse and keyboard, so it has to go before the dialog comes.
    lst1_->hide();
    const QString title = tr("Save as My Profile");
    // Proposes the chosen My profile's name, so accepting it leads to the question about replacing
    // it; with a catalogue profile chosen the proposal is empty.
    AskText(title, tr("Name:"), q(MyProfileSelector(edt1->text().toStdString()).value_or("")),
            [this, title](const QString& typed) { saveAsMyProfile(typed.trimmed(), title); });
}

void TProfileChooser::saveAsMyProfile(const QString& name, const QString& title) {
    if (name.isEmpty()) return;
    if (const std::string problem = MyProfileNameProblem(name.toStdString()); !problem.empty()) return warn(this, problem);
    TMyProfiles store = myProfiles();
    if (store.Find(name.toStdString()) &&
        !TMessages::Current().Question(this, title, tr("Replace the My profile \"%1\"?").arg(name)))
        return;
    IniFile settings(global_.SettingsIniPath());
    try {
        // Reached only with a new name or after the user agreed to replace the old profile.
        store.Save(CaptureMyProfile(name.toStdString(), currentCode_, &settings, IniFile(global_.FormatIniPath()), {}), true);
    } catch (const std::exception& e) {
        return warn(this, e.what());
    }
    // Written only after a successful save, so the settings do not name a My profile that was
    // never stored. FormatCode stays, since the profile was captured from currentCode_.
    settings.WriteString("settings", "FormatName", MyProfileTitle(name.toStdString()));
    myProfilesChanged();
}

void TProfileChooser::RenameMyProfile(const QString& name) {
    const QString title = tr("Rename My Profile");
    // The names are captured by value, because the answers may come after this method has
    // returned.
    pickMyProfile(name, title, [this, title](const QString& old) {
        AskText(title, tr("New name:"), old, [this, old](const QString& typed) { renameMyProfile(old, typed.trimmed()); });
    });
}

void TProfileChooser::renameMyProfile(const QString& old, const QString& now) {
    // The comparison is exact, so a change of letter case alone still goes on to Rename.
    if (now.isEmpty() || now == old) return;
    try {
        myProfiles().Rename(old.toStdString(), now.toStdString());
    } catch (const TMyProfileError& e) {
        return warn(this, e.what());
    }
    // The settings follow only after the rename worked, and only if they name this profile;
    // without that the field would show a name that no longer exists.
    IniFile settings(global_.SettingsIniPath());
    if (SameText(settings.ReadString("settings", "FormatName", ""), MyProfileTitle(old.toStdString())))
        settings.WriteString("settings", "FormatName", MyProfileTitle(now.toStdString()));
    myProfilesChanged();
}

// The choices stay in the panel; the field names the base profile again.
void TProfileChooser::DeleteMyProfile(const QString& name) {
    const QString title = tr("Delete My Profile");
    pickMyProfile(name, title, [this, title](const QString& doomed) {
        if (!TMessages::Current().Question(this, title, tr("Delete the My profile \"%1\"?").arg(doomed))) return;
        try {
            myProfiles().Delete(doomed.toStdString());
        } catch (const TMyProfileError& e) {
            return warn(this, e.what());
        }
        // If the deleted profile was the chosen one, the settings fall back to the catalogue name
        // for currentCode_, which itself does not change.
        IniFile settings(global_.SettingsIniPath());
        if (SameText(settings.ReadString("settings", "FormatName", ""), MyProfileTitle(doomed.toStdString())))
            settings.WriteString("settings", "FormatName", defaultName());
        myProfilesChanged();
    });
}

// The profile is looked up again once the file is chosen: it may have gone meanwhile.
void TProfileChooser::ExportMyProfile(const QString& name) {
    pickMyProfile(name, tr("Export My Profile"), [this](const QString& chosen) {
        // Checked before the dialog too, so no file is asked for when there is nothing to export.
        if (!myProfiles().Find(chosen.toStdString())) return;
        AskFile(true, [this, chosen](const QString& file) {
            const auto profile = myProfiles().Find(chosen.toStdString());
            if (!profile || file.isEmpty()) return;
            try {
                // The namespace is needed: the method of the same name would hide the free
                // function.
                kolmo::ExportMyProfile(*profile, global_.Edition(), file.toStdString());
            } catch (const TMyProfileError& e) {
                warn(this, e.what());
            }
        });
    });
}

void TProfileChooser::ImportMyProfile() {
    AskFile(false, [this](const QString& file) { importMyProfile(file); });
}

void TProfileChooser::importMyProfile(const QString& file) {
    if (file.isEmpty()) return;
    const QString title = tr("Import My Profile");
    try {
        // Read before anything is asked, since the profile's name comes from the file's contents
        // and not from the file name. A file that fails to read ends in the warning with the store
        // unchanged.
        const TMyProfile profile = ReadMyProfileFile(file.toStdString(), global_.Edition());
        TMyProfiles store = myProfiles();
        if (store.Find(profile.Name) &&
            !TMessages::Current().Question(this, title, tr("Replace the My profile \"%1\"?").arg(q(profile.Name))))
            return;
        store.Save(profile, true);
    } catch (const TMyProfileError& e) {
        return warn(this, e.what());
    }
    // The imported profile is listed but not chosen: FormatName and currentCode_ stay as they are.
    myProfilesChanged();
}

void TProfileChooser::ShowMyProfileMenu(const QPoint& globalPos, int row) {
    // Hiding leaves the filter alone, so row still counts in the same ShownRows below.
    lst1_->hide();
    QString name;
    if (row >= 0) name = q(MyProfileSelector(ShownRows()[row].Text).value_or(""));
    else if (const auto chosen = MyProfileSelector(edt1->text().toStdString()); chosen && myProfiles().Find(*chosen))
        name = q(*chosen);
    QMenu menu(this);
    menu.addAction(tr("Save as My Profile..."), this, &TProfileChooser::SaveAsMyProfile);
    // Only with a known My profile are these three offered. They pass its name on, so
    // pickMyProfile does not ask again.
    if (!name.isEmpty()) {
        menu.addAction(tr("Rename \"%1\"...").arg(name), this, [this, name] { RenameMyProfile(name); });
        menu.addAction(tr("Delete \"%1\"").arg(name), this, [this, name] { DeleteMyProfile(name); });
        menu.addAction(tr("Export \"%1\"...").arg(name), this, [this, name] { ExportMyProfile(name); });
    }
    menu.addAction(tr("Import My Profile..."), this, &TProfileChooser::ImportMyProfile);
    menu.exec(globalPos);
}

}  // namespace kolmo
