// SPDX-License-Identifier: GPL-2.0-or-later
// The update check: at start-up the program reads a small XML file from the
// address it was built with (none by default: then nothing is fetched),
// learns the newest version and a few news lines for the progress window.
//
// Update file:
//   <XMLPackage>
//     <count number="2"/>  <videoversion number="3.5"/>
//     <row0 info="news text" url="https://..."/>  <row1 .../>
//   </XMLPackage>
//
// A fetch that fails, takes longer than its limit, grows over 64 KiB or
// brings a file that does not read as above changes nothing and shows nothing.
#pragma once

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <optional>
#include <vector>

#include "gui/shell/News.h"

namespace kolmo {

// The lines shown when no update file was ever read.
std::vector<TAdInfo> BuiltinNews();

// The own version text (" 3.300 ") read as a decimal number is below the announced one.
bool IsNewerVersion(const QString& ownVersionText, const QString& announced);

// The value at a dotted path ("XMLPackage.row0"): the first part names the
// root, each further part the first child element of that name; the result
// is the named attribute, or the element's text when attribute is blank.
// Empty when the root differs or an element is missing; nullopt when the
// text is not well-formed XML.
std::optional<QString> ReadXmlPath(const QByteArray& xml, const QString& path, const QString& attribute);

// The news and version of an update file; nullopt when it is malformed: not
// XML, another root, a count or version that is not a number, a count over
// 100, or any address that is not http or https.
std::optional<TNews> ParseUpdateFile(const QByteArray& xml);

class TUpdateCheck : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kTimeLimit{15000};
    static constexpr qint64 kSizeLimit = 64 * 1024;

    // address: the update file's; cachePath: where the last good file is kept
    // (its news are used until a fetch brings new ones).
    TUpdateCheck(QString address, QString cachePath, QObject* parent = nullptr);
    ~TUpdateCheck() override;

    void SetTimeLimit(std::chrono::milliseconds limit) { limit_.setInterval(limit); }
    // Starts the fetch and returns at once; false, with nothing sent, when
    // the address is not an http or https one.
    bool Start();
    bool Started() const { return started_; }
    bool Running() const { return reply_ != nullptr; }
    const TNews& News() const { return news_; }

signals:
    // A good update file arrived; News() holds it now.
    void answered(const kolmo::TNews& news);
    // The fetch is over, whatever its outcome.
    void finished();

private:
    void readSome();
    void done();
    void abandon();

    QString address_, cachePath_;
    QNetworkAccessManager manager_;
    QPointer<QNetworkReply> reply_;
    QTimer limit_;
    QByteArray body_;
    TNews news_;
    bool started_ = false;
};

}  // namespace kolmo
