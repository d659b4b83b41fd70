// Qt's own texts in German under a German locale. Qt takes the system locale from the environment
// (LC_ALL, LC_MESSAGES, LANG), so it needs no installed C library locale; this program makes its
// one QApplication after setting it.
#include <gtest/gtest.h>

#include <cstdlib>

#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>

#include "gui/qttranslation.h"
#include "tests/gui/guiapp.h"

namespace {

TEST(QtTranslation, GermanLocaleGivesGermanMessageBoxButtons) {
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    setenv("LANG", "de_DE.UTF-8", 1);
    setenv("LANGUAGE", "de", 1);
    QApplication& app = guitest::App();
    if (QLocale::system().language() != QLocale::German)
        GTEST_SKIP() << "the system locale is not German (de_DE.UTF-8 expected): " << QLocale::system().name().toStdString();
    const QString catalogue = QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_de.qm");
    if (!QFileInfo::exists(catalogue))
        GTEST_SKIP() << "Qt's German catalogue " << catalogue.toStdString() << " is missing (package qt6-translations-l10n)";

    QMessageBox before(QMessageBox::Question, QStringLiteral("Quessel"), QStringLiteral("?"),
                       QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(before.button(QMessageBox::Yes)->text(), QStringLiteral("&Yes")) << "no translation before";

    ASSERT_TRUE(InstallQtBaseTranslation(app));
    QMessageBox box(QMessageBox::Question, QStringLiteral("Quessel"), QStringLiteral("?"),
                    QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(box.button(QMessageBox::Yes)->text().remove(QLatin1Char('&')), QStringLiteral("Ja"));
    EXPECT_EQ(box.button(QMessageBox::No)->text().remove(QLatin1Char('&')), QStringLiteral("Nein"));
}

}  // namespace
