/*
 * Builds a fixed-size dialog whose caption and text labels start as "%s" patterns and are then
 * filled from the version record of one file. The constructor creates the children first and calls
 * OnInitDialog last, which finds the labels again by object name. When filling fails, the caption
 * gets a stock string and a label is emptied, so the raw pattern does not stay on view.
 */
#include "manager/caboutdlg.h"

#include <QLabel>
#include <QPushButton>

#include "manager/core/cversioninfo.h"
#include "manager/core/stringtable.h"
#include "gui/dlu.h"
#include "manager/versionfill.h"
#include "manager/lumarkresources.h"

CAboutDlg::CAboutDlg(QWidget* parent, const QString& versionFile)
    : QDialog(parent), m_versionFile(versionFile.isEmpty() ? QStringLiteral("/proc/self/exe") : versionFile) {
    setObjectName(QStringLiteral("100"));
    InitLumarkResources();
    // Must come before the Dlu below, which measures this font: all sizes and positions that
    // follow scale with it.
    setFont(Dlu::DialogFont());
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    const Dlu dlu(font());
    setFixedSize(dlu.Size(253, 47));
    setWindowTitle(QStringLiteral("Info über %s V%s"));

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("icon128"));
    icon->setGeometry(dlu.Rect(11, 12, 21, 20));
    icon->setPixmap(QPixmap(QStringLiteral(":/lumark/icon128.png")).scaled(icon->size(), Qt::KeepAspectRatio,
                                                                            Qt::SmoothTransformation));

    // No buddy: an "&" in the texts shows as it is.
    auto* version = new QLabel(QStringLiteral("%s V%s"), this);
    version->setObjectName(QStringLiteral("1074"));
    version->setTextFormat(Qt::PlainText);
    version->setGeometry(dlu.Rect(39, 10, 150, 8));

    auto* copyright = new QLabel(QStringLiteral("%s"), this);
    copyright->setObjectName(QStringLiteral("1075"));
    copyright->setTextFormat(Qt::PlainText);
    copyright->setWordWrap(true);
    // 16 units are two font heights, room for a wrapped second line.
    copyright->setGeometry(dlu.Rect(39, 24, 150, 16));

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("1"));
    ok->setDefault(true);
    ok->setGeometry(dlu.Rect(196, 7, 50, 14));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    OnInitDialog();
}

CAboutDlg::~CAboutDlg() = default;

void CAboutDlg::OnInitDialog() {
    // Declared before info, so the bytes behind constData() outlive it.
    const QByteArray path = m_versionFile.toLocal8Bit();
    CVersionInfo info(path.constData());
    if (!FillWindowText(info, this, -1, {"ProductName", "ProductVersion"}))
        setWindowTitle(QString::fromUtf8(StringTable::Text(182)));
    // The name must equal the one set in the constructor, as the pointer is used without a null
    // test.
    QLabel* version = findChild<QLabel*>(QStringLiteral("1074"));
    if (!FillWindowText(info, version, -1, {"FileDescription", "FileVersion"})) version->clear();
    QLabel* copyright = findChild<QLabel*>(QStringLiteral("1075"));
    if (!FillWindowText(info, copyright, -1, {"LegalCopyright"})) copyright->clear();
}
