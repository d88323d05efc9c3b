// SPDX-License-Identifier: GPL-2.0-or-later
#include "gui/shell/UpdateCheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QUrl>
#include <QXmlStreamReader>

#include <memory>

#include "app/settings/AppText.h"
#include "widgets/DesktopLinks.h"

namespace kolmo {

namespace {

// Fetches a small XML file over the network, turns it into a version and news lines, and keeps the
// last good copy on disk. The constructor fills the news from that copy or from the built-in tips;
// Start sends the request and readSome gathers the answer in body_. Success, error, time limit and
// oversize end in done, which replaces news_ only when ParseUpdateFile accepts the body. The
// parser builds a tree of elements, in which dotted paths are then looked up.
constexpr int kMostNews = 100;

// An element of the update file with what the lookups need.
struct TXmlElement {
    QString name;
    QXmlStreamAttributes attributes;
    QString text;
    // Each element owns its children through pointers, so the addresses parseXml holds in its open
    // stack stay good when this vector grows.
    std::vector<std::unique_ptr<TXmlElement>> children;

    const TXmlElement* child(const QString& childName) const {
        for (const auto& c : children)
            if (c->name == childName) return c.get();
        return nullptr;
    }
};

std::unique_ptr<TXmlElement> parseXml(const QByteArray& xml) {
    QXmlStreamReader reader(xml);
    std::unique_ptr<TXmlElement> root;
    std::vector<TXmlElement*> open;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
            case QXmlStreamReader::StartElement: {
                auto element = std::make_unique<TXmlElement>();
                element->name = reader.name().toString();
                element->attributes = reader.attributes();
                TXmlElement* raw = element.get();
                if (open.empty()) root = std::move(element);
                else open.back()->children.push_back(std::move(element));
                open.push_back(raw);
                break;
            }
            case QXmlStreamReader::EndElement: open.pop_back(); break;
            case QXmlStreamReader::Characters:
                if (!open.empty()) open.back()->text += reader.text();
                break;
            default: break;
        }
    }
    // An error part way through discards the whole tree, so a cut-off file gives nullptr rather
    // than the elements read so far.
    if (reader.hasError() || !root) return nullptr;
    return root;
}

QString valueAt(const TXmlElement& root, const QString& path, const QString& attribute) {
    const QStringList parts = path.split('.');
    if (parts.isEmpty() || parts.first() != root.name) return {};
    const TXmlElement* element = &root;
    for (qsizetype i = 1; i < parts.size() && element; ++i) element = element->child(parts[i]);
    if (!element) return {};
    const QString name = attribute.trimmed();
    return name.isEmpty() ? element->text : element->attributes.value(name).toString();
}

std::optional<double> number(const QString& text) { return ParseNumber(text.trimmed().toStdString()); }

}  // namespace

std::vector<TAdInfo> BuiltinNews() {
    return {{"Tip: the arrow beside Output Format lists every device and format.", {}},
            {"Tip: Ctrl+I shows the length, picture size and sound of the selected file.", {}},
            {"Tip: snapshots of the preview go to the folder chosen under Tools > Preference.", {}},
            {"Tip: uncheck a file to leave it out of the next conversion.", {}},
            {"Tip: Space plays and pauses the preview; Left and Right move five seconds.", {}},
            {"Tip: the Skin menu changes the colours of every window.", {}},
            {"Tip: a lower work priority keeps the computer responsive during long conversions.", {}}};
}

bool IsNewerVersion(const QString& ownVersionText, const QString& announced) {
    const auto own = number(ownVersionText), newest = number(announced);
    // Text that does not parse on either side gives false. Own " 3.300 " against "3.5" is 3.3 <
    // 3.5, so true; against "3.3" it is false.
    return own && newest && *own < *newest;
}

std::optional<QString> ReadXmlPath(const QByteArray& xml, const QString& path, const QString& attribute) {
    const auto root = parseXml(xml);
    if (!root) return std::nullopt;
    return valueAt(*root, path, attribute);
}

std::optional<TNews> ParseUpdateFile(const QByteArray& xml) {
    const auto root = parseXml(xml);
    if (!root) return std::nullopt;
    const auto count = ParseInteger(valueAt(*root, "XMLPackage.count", "number").trimmed().toStdString());
    const QString announced = valueAt(*root, "XMLPackage.videoversion", "number").trimmed();
    if (!count || *count < 0 || *count > kMostNews || !number(announced)) return std::nullopt;
    TNews news;
    news.Announced = announced;
    // A count of 2 reads row0 and row1; a row without text is left out, so Items can be shorter
    // than the count.
    for (int i = 0; i < *count; ++i) {
        const QString row = "XMLPackage.row" + QString::number(i);
        TAdInfo item{valueAt(*root, row, "info").trimmed(), valueAt(*root, row, "url").trimmed()};
        // Checked before the text, so one bad address rejects the whole file even when its row
        // would not be shown.
        if (!item.AdUrl.isEmpty() && !IsWebAddress(item.AdUrl)) return std::nullopt;
        if (!item.AdText.isEmpty()) news.Items.push_back(item);
    }
    return news;
}

TUpdateCheck::TUpdateCheck(QString address, QString cachePath, QObject* parent)
    : QObject(parent), address_(std::move(address)), cachePath_(std::move(cachePath)) {
    limit_.setSingleShot(true);
    limit_.setInterval(kTimeLimit);
    connect(&limit_, &QTimer::timeout, this, &TUpdateCheck::abandon);
    QFile cache(cachePath_);
    std::optional<TNews> cached;
    // Reads at most 64 KiB and applies the same checks as to a fetched file; a missing or rejected
    // copy leaves cached empty.
    if (cache.open(QIODevice::ReadOnly)) cached = ParseUpdateFile(cache.read(kSizeLimit));
    if (cached) news_ = *cached;
    else news_.Items = BuiltinNews();
}

TUpdateCheck::~TUpdateCheck() {
    if (!reply_) return;
    reply_->disconnect(this);  // nothing is reported from a check that is going
    reply_->abort();
    reply_->deleteLater();
}

bool TUpdateCheck::Start() {
    if (reply_ || !IsWebAddress(address_)) return false;
    started_ = true;
    body_.clear();
    QNetworkRequest request{QUrl(address_)};
    // This limit counts time without any transfer, so a slow trickle could outlast it; limit_ caps
    // the whole fetch.
    request.setTransferTimeout(static_cast<int>(limit_.interval()));
    request.setMaximumRedirectsAllowed(3);
    reply_ = manager_.get(request);
    connect(reply_, &QNetworkReply::readyRead, this, &TUpdateCheck::readSome);
    connect(reply_, &QNetworkReply::finished, this, &TUpdateCheck::done);
    limit_.start();
    return true;
}

// Keeps what arrived; an answer that grows past the size limit is dropped.
void TUpdateCheck::readSome() {
    body_ += reply_->readAll();
    // Exactly 65536 bytes still pass. abandon aborts the reply, which leads to done, so reply_ may
    // be null afterwards.
    if (body_.size() > kSizeLimit) abandon();
}

void TUpdateCheck::abandon() {
    body_.clear();
    if (reply_) reply_->abort();  // finishes the reply with an error: done() follows
}

void TUpdateCheck::done() {
    limit_.stop();
    QNetworkReply* reply = reply_;
    // Cleared before any signal goes out, so a slot sees Running() false and may call Start again.
    reply_ = nullptr;
    // Deleted later because this runs inside the reply's own finished signal.
    reply->deleteLater();
    const bool ok = reply->error() == QNetworkReply::NoError &&
                    reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
    // Takes the bytes readSome has not read yet; they can carry the body over the limit, hence the
    // second size test below.
    if (ok && body_.size() <= kSizeLimit) body_ += reply->readAll();
    const std::optional<TNews> news = ok && body_.size() <= kSizeLimit ? ParseUpdateFile(body_) : std::nullopt;
    if (news) {
        news_ = *news;
        QDir().mkpath(QFileInfo(cachePath_).path());
        // QSaveFile puts the new content in place only at commit, so a failed write keeps the
        // previous copy; the news are announced either way.
        QSaveFile cache(cachePath_);
        if (cache.open(QIODevice::WriteOnly)) {
            cache.write(body_);
            cache.commit();
        }
        emit answered(news_);
    }
    body_.clear();
    emit finished();
}

}  // namespace kolmo
