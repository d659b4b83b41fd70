/*
 * Shows built-in pages in a text browser that takes over a placeholder's spot in a dialog. Page
 * loads and link clicks both arrive in doSetSource, which turns "app:" addresses into the
 * AppCommand signal, drops foreign schemes and leaves the rest to QTextBrowser. What a page refers
 * to is then fetched through loadResource, which adds a search that ignores letter case.
 */
#include "manager/chtmlctrl.h"

#include <QDir>
#include <QFile>

#include "manager/core/stringtable.h"
#include "manager/uiservices.h"
#include "manager/lumarkresources.h"

namespace {

constexpr const char kResourceFolder[] = ":/lumark";

}  // namespace

CHtmlCtrl::CHtmlCtrl(QWidget* parent) : QTextBrowser(parent) {
    InitLumarkResources();
    setOpenLinks(true);
    // With external links on, QTextBrowser would hand "app:" clicks to the desktop and doSetSource
    // would not see them.
    setOpenExternalLinks(false);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

CHtmlCtrl::~CHtmlCtrl() = default;

bool CHtmlCtrl::CreateFromStatic(const QString& id, QWidget* parent) {
    if (!parent) return false;
    QWidget* placeholder = parent->findChild<QWidget*>(id, Qt::FindDirectChildrenOnly);
    // The browser may already bear this id; without the second test it would delete itself below.
    if (!placeholder || placeholder == this) return false;
    const QRect place = placeholder->geometry();
    // The browser takes the placeholder's spot in the focus chain as well.
    QWidget* before = placeholder->previousInFocusChain();
    // Geometry and focus neighbour are read before this, since both go with the widget.
    delete placeholder;
    setParent(parent);
    setObjectName(id);
    setGeometry(place);
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    if (before && before != this && before->window() == parent->window()) QWidget::setTabOrder(before, this);
    // setParent hides a widget, so it has to be shown again.
    show();
    return true;
}

QUrl CHtmlCtrl::ResourceUrl(int id) { return QUrl(QStringLiteral("qrc:/lumark/%1.html").arg(id)); }

void CHtmlCtrl::LoadFromResource(int id) { setSource(ResourceUrl(id)); }

void CHtmlCtrl::OnAppCmd(const QString& command) { emit AppCommand(command); }

void CHtmlCtrl::OnConfigError() {
    QString text = QString::fromUtf8(StringTable::Text(147));
    const qsizetype at = text.indexOf(QStringLiteral("%s"));
    // Replaces by position, so a "%s" within the inserted address stays as it is.
    if (at >= 0) text.replace(at, 2, m_strURL);
    ShowMessage(this, text, IMessageBoxes::Icon::Error);
}

void CHtmlCtrl::doSetSource(const QUrl& name, QTextDocument::ResourceType type) {
    const QString url = name.toString();
    if (url.left(4).compare(QStringLiteral("app:"), Qt::CaseInsensitive) == 0) {
        // "app:open" gives the command "open"; returning here keeps the current page and the
        // history.
        OnAppCmd(url.mid(4));
        return;
    }
    // Only the program's own pages and local files can be shown here; web links are not followed.
    const QString scheme = name.scheme().toLower();
    if (scheme != QStringLiteral("qrc") && scheme != QStringLiteral("file") && !name.isRelative()) return;
    QTextBrowser::doSetSource(name, type);
}

QVariant CHtmlCtrl::loadResource(int type, const QUrl& name) {
    QVariant data = QTextBrowser::loadResource(type, name);
    if (data.isValid() && !data.toByteArray().isEmpty()) return data;
    // Pictures are stored under upper-case names; the page names them in other letter case.
    QUrl resolved = source().resolved(name);
    if (resolved.scheme() != QStringLiteral("qrc")) return data;
    // Only the last path part counts: "qrc:/lumark/logo.png" looks for "logo.png" and finds
    // "LOGO.PNG".
    const QString wanted = resolved.path().section(QLatin1Char('/'), -1);
    const QDir folder(QString::fromLatin1(kResourceFolder));
    for (const QString& entry : folder.entryList(QDir::Files)) {
        if (entry.compare(wanted, Qt::CaseInsensitive) == 0) {
            QFile file(folder.filePath(entry));
            if (file.open(QIODevice::ReadOnly)) return file.readAll();
        }
    }
    return data;
}
