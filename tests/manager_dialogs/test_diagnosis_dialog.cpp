// The diagnosis dialog without a terminal: what it derives from its arguments, its controls, the
// log pane, the library check of the CT-API kinds, the pane's lines and icons, and the export.
#include <unistd.h>

#include <QDir>
#include <QTest>

#include "gui/dialoggroupbox.h"
#include "gui/dlu.h"
#include "manager/core/lumarksettings.h"
#include "manager/statusdisplay.h"
#include "tests/manager_dialogs/diagnosis_dialog_fixture.h"

namespace {

using diagui::DialogTest;

// The high byte of the word is the major version and the low byte the minor one, printed with two
// decimal digits: 0x0114 gives 1 and 20, hence "1.20", and 0x0205 gives "2.05". 0x0100 is the
// exception and reads "1.03". Types 0, 1 and 4 are the CT-API kinds.
TEST_F(DialogTest, ValuesFromTheRecordAndTheConnectionType) {
    // Only type 3 is expected to report this port; the other types report the 5 that is handed to
    // Open.
    port = 4800;
    struct Case {
        int32_t type;
        uint16_t word;
        uint32_t port;
        const char* version;
        bool ctApi;
    } cases[] = {
        {3, 0x0100, 4800, "1.03", false}, {3, 0x0114, 4800, "1.20", false}, {0, 0x0115, 5, "1.21", true},
        {1, 0x0205, 5, "2.05", true},     {4, 0x0115, 5, "1.21", true},     {2, 0x0115, 5, "1.21", false},
        {5, 0x0115, 5, "1.21", false},    {6, 0x0115, 5, "1.21", false},    {7, 0x0115, 5, "1.21", false},
    };
    for (const Case& c : cases) {
        CDiagnosticsDialog& d = Open(c.type, c.word, 5);
        EXPECT_EQ(d.windowTitle(), QStringLiteral("SICCT Diagnose"));
        EXPECT_EQ(d.IpText(), "127.0.0.1");
        EXPECT_EQ(d.TerminalName(), "KT1");
        EXPECT_EQ(d.Port(), c.port) << c.type;
        EXPECT_EQ(Text("1052"), QString::fromLatin1(c.version)) << c.type;
        EXPECT_EQ(d.UsesCtApi(), c.ctApi) << c.type;
        // These three controls belong to the library path and are shown for the CT-API kinds only.
        for (const char* id : {"1066", "1072", "1068"}) EXPECT_EQ(Child(id)->isHidden(), !c.ctApi) << c.type << " " << id;
        EXPECT_EQ(Button("1055")->text(), QStringLiteral("&Aktualisieren"));
        EXPECT_EQ(d.Status().ShownIcon(), 1) << "the success icon at first";
    }
    // The dialog of the last case is still open: 0x0115 splits into 1 and 0x15, which is 21.
    EXPECT_EQ(dlg->Major(), 1);
    EXPECT_EQ(dlg->Minor(), 21);
}

TEST_F(DialogTest, ControlsInsideTheirGroupsAndOffTheFrameLines) {
    // The setting opens the dialog with its log pane, and type 0 shows the library controls, so
    // all the controls checked below are in their full layout.
    hives.WriteCU("[SOFTWARE\\Verolt\\Lumark]\n\"Show_Diagnostics_Log_on_init\"=dword:00000001\n");
    Open(0);
    struct Inside {
        const char* group;
        std::vector<const char*> controls;
    } groups[] = {{"deviceGroup", {"1054", "1053", "1051", "1052"}},
                  {"statusGroup", {"1055", "1037", "1056", "1072", "1066", "1068"}},
                  {"1076", {"1049", "1050"}}};
    for (const Inside& g : groups) {
        auto* box = Child<DialogGroupBox>(g.group);
        ASSERT_NE(box, nullptr) << g.group;
        EXPECT_EQ(box->parentWidget(), dlg.get()) << "group boxes are siblings";
        // Inside the frame's lines and below its caption.
        const QRect frame = box->FrameRect().translated(box->pos());
        // FrameRect is relative to the box, while the controls are children of the dialog; after
        // the translation above both are in dialog coordinates. Taking off the line width makes a
        // control that touches a line fail.
        const QRect inner = frame.adjusted(DialogGroupBox::kLineWidth, DialogGroupBox::kLineWidth,
                                           -DialogGroupBox::kLineWidth, -DialogGroupBox::kLineWidth);
        const int captionBottom = box->CaptionRect().translated(box->pos()).bottom();
        for (const char* id : g.controls) {
            const QRect r = Child(id)->geometry();
            EXPECT_TRUE(inner.contains(r)) << g.group << " " << id;
            EXPECT_GT(r.top(), captionBottom) << id;
        }
    }
    // From top to bottom the order is the lists, the log pane and then the button row, so hiding
    // the pane lets the buttons move up.
    EXPECT_GT(Child("1039")->geometry().top(), Child("1076")->geometry().bottom());
    for (const char* id : {"1057", "1", "1058"})
        EXPECT_GT(Child(id)->geometry().top(), Child("1039")->geometry().bottom()) << id;
    auto* fu = Child<QTreeWidget>("1049");
    EXPECT_FALSE(fu->rootIsDecorated());
    EXPECT_EQ(fu->iconSize(), QSize(32, 32));
    // Four pixels wider than the 32 pixel icons that this column holds.
    EXPECT_EQ(fu->columnWidth(0), 36);
    EXPECT_EQ(fu->columnWidth(1), 67);
    EXPECT_EQ(Child<QTreeWidget>("1050")->columnWidth(0), 245);
    EXPECT_EQ(Child<QTreeWidget>("1050")->headerItem()->text(1), QStringLiteral("Wert"));
}

// Any value other than 0 shows the pane. Opening leaves the stored value alone, so 7 still reads
// 7, and a missing value reads 0. The button then writes plain 0 or 1.
TEST_F(DialogTest, LogPaneFromTheSettingAndTheButton) {
    struct Case {
        const char* what;
        const char* hive;
        bool shown;
        uint32_t written;
    } cases[] = {
        {"missing", "", false, 0},
        {"0", "[SOFTWARE\\Verolt\\Lumark]\n\"Show_Diagnostics_Log_on_init\"=dword:00000000\n", false, 0},
        {"7", "[SOFTWARE\\Verolt\\Lumark]\n\"Show_Diagnostics_Log_on_init\"=dword:00000007\n", true, 7},
    };
    for (const Case& c : cases) {
        // Written before Open, because the pane's initial state is taken from the setting.
        hives.WriteCU(c.hive);
        Open(3);
        // The distance from the bottom of the lists to the bottom of the pane, that is, the pane
        // with its gap. A hidden widget keeps its geometry, so this works in both states. The
        // dialog's height and the button row must change by exactly this amount.
        const int d = Child("1039")->geometry().bottom() - Child("1076")->geometry().bottom();
        const Dlu dlu(dlg->font());
        EXPECT_EQ(Child("1039")->isHidden(), !c.shown) << c.what;
        EXPECT_EQ(Button("1058")->text(), c.shown ? QStringLiteral("<< &Log") : QStringLiteral("&Log >>")) << c.what;
        EXPECT_EQ(LumarkSettings::ShowDiagnosticsLogOnInit(), c.written) << c.what;
        const int full = dlu.Y(318);
        EXPECT_EQ(dlg->height(), c.shown ? full : full - d) << c.what;
        const int closeY = Button("1")->y();
        // The click reverses the initial state, so the expectations below are the opposite of
        // those above.
        Button("1058")->click();
        EXPECT_EQ(Child("1039")->isHidden(), c.shown) << c.what;
        EXPECT_EQ(dlg->height(), c.shown ? full - d : full) << c.what;
        EXPECT_EQ(Button("1")->y(), closeY + (c.shown ? -d : d)) << c.what;
        EXPECT_EQ(LumarkSettings::ShowDiagnosticsLogOnInit(), c.shown ? 0u : 1u) << c.what;
    }
}

TEST_F(DialogTest, ALibraryThatIsNoFileStartsNothing) {
    testfs::TempDir dir;
    // The content is no library at all: the check further down asks only whether a readable file
    // is there, not whether it can be loaded.
    testfs::WriteFile(dir.File("lib.so"), "not really");
    struct Case {
        const char* what;
        int32_t type;
        std::string path;
    } cases[] = {
        {"empty", 0, ""},
        {"missing", 1, dir.File("none.so")},
        {"folder", 4, dir.path()},
        {"serial", 2, ""},
        {"usb", 5, ""},
        {"lan2duror", 6, ""},
        {"unknown", 7, ""},
    };
    // The kinds without a library, including the unknown type 7, end in the same message and start
    // no worker either.
    for (const Case& c : cases) {
        // Emptied for each round, so the exact list comparison below also proves that one click
        // shows one message and no more.
        boxes.boxes.clear();
        Open(c.type);
        Child<QLineEdit>("1066")->setText(QString::fromStdString(c.path));
        Button("1055")->click();
        ASSERT_EQ(boxes.Texts(), QStringList{"Die CTAPI-DLL konnte unter dem angegebenen Pfad nicht gefunden werden!"})
            << c.what;
        EXPECT_EQ(dlg->Status().ShownIcon(), 0) << c.what;
        EXPECT_FALSE(dlg->WorkerActive()) << c.what;
        EXPECT_EQ(Button("1055")->text(), QStringLiteral("&Aktualisieren")) << c.what;
    }
    // A bare name is the file in the working directory.
    boxes.boxes.clear();
    const QString cwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(dir.path())));
    EXPECT_EQ(AbsoluteLibraryPath("lib.so"), dir.File("lib.so"));
    EXPECT_TRUE(LibraryFileReadable(AbsoluteLibraryPath("lib.so")));
    // The working directory belongs to the whole process. It is put back here, before the
    // temporary folder goes and before other tests run.
    QDir::setCurrent(cwd);
    // A folder exists but does not count as a library file.
    EXPECT_FALSE(LibraryFileReadable(dir.path()));
}

// Id 2011 adds a dot and the other known ids add a line. A line that follows dots starts on a new
// row: 2011, 2010, 2011 gives ".", a break, "SSL geöffnet", a break and ".". An id without a text
// adds nothing, and the socket error prints its parameter in hexadecimal.
TEST_F(DialogTest, PaneLinesDotsAndIcons) {
    Open(3);
    auto log = [](int id, int64_t param = 0) { return WorkerNote::Log(id, param); };
    struct Case {
        const char* what;
        std::vector<WorkerNote> notes;
        const char* pane;
    } cases[] = {
        {"dots after a line", {log(2007), log(2011), log(2011)}, "CT Sitzung wird geöffnet...\n.."},
        {"a line ends the dots", {log(2011), log(2010), log(2011)}, ".\nSSL geöffnet\n."},
        {"missing id", {log(2007), log(1)}, "CT Sitzung wird geöffnet...\n"},
        {"socket error", {log(125, 0x68)}, "WSA Error: 0x68"},
        {"record", {WorkerNote::Record("SICCT Init CT Session returned: ", {0x90, 0x00})},
         "SICCT Init CT Session returned: 90 00 "},
    };
    for (const Case& c : cases) {
        // A new dialog for each case, so the pane starts empty and can be compared as a whole.
        Open(3);
        for (const WorkerNote& n : c.notes) dlg->OnWorkerNote(n);
        EXPECT_EQ(Pane().toStdString(), c.pane) << c.what;
    }
    Open(3);
    // A row takes 80 dots; the 81st goes onto the next one.
    for (int i = 0; i < 81; ++i) dlg->OnWorkerNote(log(2011));
    EXPECT_EQ(Pane(), QString(80, '.') + "\n.");

    // Index 1 comes last so that the loop below has a known icon to compare with: each ignored
    // index must leave it in place.
    for (int index : {0, 2, 1}) {
        dlg->OnWorkerNote(WorkerNote::Icon(index));
        EXPECT_EQ(dlg->Status().ShownIcon(), index);
    }
    for (int ignored : {3, 5, 6, -1, -2}) {
        dlg->OnWorkerNote(WorkerNote::Icon(ignored));
        EXPECT_EQ(dlg->Status().ShownIcon(), 1) << ignored;
    }
}

TEST_F(DialogTest, ExportBeforeAnyRunAndWhatTheChooserIsAsked) {
    testfs::TempDir dir;
    const std::string path = dir.File("out.xml");
    // Much longer than an export without units, so remains of the old content would show up in the
    // size check below.
    testfs::WriteFile(path, std::string(5000, 'x'));
    Open(3);
    // One answer for each click, in this order: a file that exists, a cancel, and a path in a
    // folder that does not exist.
    files.answers = {QString::fromStdString(path), QString(), QString::fromStdString(dir.File("none/out.xml"))};
    for (int i = 0; i < 3; ++i) Button("1057")->click();
    ASSERT_EQ(files.saves.size(), 3u);
    EXPECT_EQ(files.saves[0].defaultName, QStringLiteral("diagnose_logfile"));
    EXPECT_EQ(files.saves[0].defaultSuffix, QStringLiteral("xml"));
    EXPECT_EQ(files.saves[0].filter, QStringLiteral("XML-Datei (*.xml)"));
    EXPECT_TRUE(files.saves[0].overwritePrompt);
    const std::string xml = testfs::ReadFile(path);
    // rfind with position 0 can match only at the start, so this checks that the file begins with
    // the XML declaration.
    EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\"?>\r\n", 0), 0u);
    EXPECT_NE(xml.find("\t<FunctionUnitList>\r\n\t</FunctionUnitList>\r\n"), std::string::npos);
    // The closing tag and its line end are 7 + 2 = 9 characters, so the file must stop right after
    // them.
    EXPECT_EQ(xml.size(), xml.find("</root>\r\n") + 9) << "the old content is replaced";
    EXPECT_FALSE(QFile::exists(QString::fromStdString(dir.File("none/out.xml"))));
    EXPECT_TRUE(boxes.boxes.empty()) << "nothing is shown for a cancel or a file that does not open";
}

TEST_F(DialogTest, BrowseStoresTheLibraryAndTheFilterIsForSharedObjects) {
    Open(0);
    // Only the field is changed here, not the setting. The chooser must start from what the field
    // shows.
    Child<QLineEdit>("1066")->setText("/opt/ct/old.so");
    files.answers = {QStringLiteral("/opt/ct/new.so"), QString()};
    Button("1068")->click();
    ASSERT_EQ(files.opens.size(), 1u);
    EXPECT_EQ(files.opens[0].filters, QStringList{"Dynamic-Link-Libraries (*.so)"});
    EXPECT_EQ(files.opens[0].startPath, QStringLiteral("/opt/ct/old.so"));
    EXPECT_EQ(Child<QLineEdit>("1066")->text(), QStringLiteral("/opt/ct/new.so"));
    // The chosen path is stored right away, without a run or closing the dialog.
    EXPECT_EQ(LumarkSettings::CtApi(), "/opt/ct/new.so");
    Button("1068")->click();  // cancelled: the text stays
    EXPECT_EQ(Child<QLineEdit>("1066")->text(), QStringLiteral("/opt/ct/new.so"));
    // A second dialog has only the stored setting to take its path from.
    Open(0);
    EXPECT_EQ(Child<QLineEdit>("1066")->text(), QStringLiteral("/opt/ct/new.so")) << "read from \"CtApi\"";
}

}  // namespace
