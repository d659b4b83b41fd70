/*
 * Puts test doubles into the program's process-wide hooks and reads a list widget back as text.
 * ScopedHives, RecordingBoxes and RecordingOpener hook in when constructed and let go when
 * destroyed. The two recorders put back the object they replaced, so nested ones must end in
 * reverse order, whereas ScopedHives sets both hives to null.
 */
#include "tests/manager_app/apptest.h"

#include <sys/stat.h>

#include <QTreeWidget>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace apptest {

ScopedHives::ScopedHives() {
    RegistrySetHives(MakeFileHive(cuPath(), 0600), MakeFileHive(lmPath(), 0644));
}

ScopedHives::~ScopedHives() { RegistrySetHives(nullptr, nullptr); }

void ScopedHives::WriteCU(const std::string& text) const { WriteFile(cuPath(), text); }
void ScopedHives::WriteLM(const std::string& text) const { WriteFile(lmPath(), text); }

RecordingBoxes::RecordingBoxes() : previous_(SetMessageBoxes(this)) {}
RecordingBoxes::~RecordingBoxes() { SetMessageBoxes(previous_); }

int RecordingBoxes::Show(QWidget*, const QString& caption, const QString& text, Icon icon, Buttons buttons) {
    boxes.push_back({caption, text, icon, buttons});
    return answer;
}

QStringList RecordingBoxes::Texts() const {
    QStringList texts;
    for (const Box& box : boxes) texts << box.text;
    return texts;
}

RecordingOpener::RecordingOpener() : previous_(SetUrlOpener(this)) {}
RecordingOpener::~RecordingOpener() { SetUrlOpener(previous_); }

bool RecordingOpener::Open(const QUrl& url) {
    urls << url.toString();
    // Reports success to the caller although nothing is opened.
    return true;
}

std::vector<std::string> RowTexts(const QTreeWidget* list) {
    std::vector<std::string> rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        std::string row;
        for (int c = 0; c < list->columnCount(); ++c) {
            // The separator precedes each column but the first, so an empty column keeps its
            // place: a, empty and c give "a||c".
            if (c) row += "|";
            row += list->topLevelItem(i)->text(c).toStdString();
        }
        rows.push_back(row);
    }
    return rows;
}

}  // namespace apptest
