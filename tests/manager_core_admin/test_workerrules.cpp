// What the receiving dialogs make of worker notes: lines, progress dots, icons, progress, validity.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "manager/core/recordingsink.h"
#include "manager/core/workerrules.h"

namespace {

// A pane that keeps its text: WriteLine starts a new line ("\r\n" between lines).
class TextPane : public CLog {
public:
    void Write(const std::string& text) override { m_Text += text; }
    // The break goes in front of the new line, never behind it, so a following Write continues the
    // same line. An empty pane gets no break.
    void WriteLine(const std::string& text) override { m_Text += (m_Text.empty() ? "" : "\r\n") + text; }
    void Clear() override { m_Text.clear(); }
    const std::string& Text() const { return m_Text; }

private:
    std::string m_Text;
};

WorkerNote L(int id, int64_t param = 0) { return WorkerNote::Log(id, param); }

}  // namespace

TEST(NoteLine, EachCodeGivesItsLine) {
    // An id without a table entry gives an empty line, not an error. Id 125 puts its parameter in
    // as hex, and each byte of a record is followed by a blank, the last one too.
    struct Case {
        WorkerNote note;
        std::string line;
    } cases[] = {
        {L(2010), "SSL geöffnet"},
        {L(9999), ""},
        {L(125, 0x68), "WSA Error: 0x68"},
        {WorkerNote::Text("vorbereitet"), "vorbereitet"},
        {WorkerNote::Record("Daten: ", {0x0A, 0xFF}), "Daten: 0A FF "},
        {WorkerNote::Record("nur Text"), "nur Text"},
    };
    for (const Case& c : cases) EXPECT_EQ(NoteLineText(c.note), c.line) << RecordingSink::Compact(c.note);
}

TEST(DotRules, DiagnosisPane) {
    // In the second row the text resets the dot counter, so the next dot opens a new line. In the
    // third row the counter stands at 1 after the record, so the dot is written on behind "R". Id
    // 2004 is plain text in this pane, while the firmware pane turns its repeats into dots.
    struct Case {
        std::vector<WorkerNote> notes;
        std::string text;
    } cases[] = {
        {{L(2011), L(2011)}, ".."},
        {{L(2011), L(2010), L(2011)}, ".\r\nSSL geöffnet\r\n."},
        // A record leaves the counter alone: the next dot continues the dot line.
        {{L(2011), WorkerNote::Record("R"), L(2011)}, ".\r\nR."},
        {{L(2004)}, "Sende Daten"},
    };
    for (const Case& c : cases) {
        // The rule carries its dot counter from note to note, so each case needs a fresh one.
        DiagnosisLogRule rule;
        TextPane pane;
        for (const auto& n : c.notes) rule.Apply(n, pane);
        EXPECT_EQ(pane.Text(), c.text);
    }
    // 80 dots to a line.
    DiagnosisLogRule rule;
    TextPane pane;
    for (int i = 0; i < 81; ++i) rule.Apply(L(2011), pane);
    // The 81st dot is the one that starts the second line.
    EXPECT_EQ(pane.Text(), std::string(80, '.') + "\r\n.");
}

TEST(DotRules, FirmwarePane) {
    {
        FirmwareLogRule rule;
        TextPane pane;
        for (int i = 0; i < 101; ++i) rule.Apply(L(2004), pane);
        // The first 2004 writes its text and one dot; the 100th dot (the 99th following packet) ends the line.
        EXPECT_EQ(pane.Text(), "Sende Daten\r\n" + std::string(100, '.') + "\r\n.");
    }
    {
        FirmwareLogRule rule;
        TextPane pane;
        // The second 2004 only adds a dot. Changing to 2011 writes the new text and starts again
        // with one dot. The free text "x" does not count as a change of code, so the last 2011
        // adds its dot right behind it.
        for (const auto& n : {L(2004), L(2004), L(2011), WorkerNote::Text("x"), L(2011)}) rule.Apply(n, pane);
        EXPECT_EQ(pane.Text(), "Sende Daten\r\n..\r\nWarte auf Antwort vom Terminal\r\n.\r\nx.");
    }
}

TEST(DotRules, CertificateEdit) {
    CertificateLogRule rule;
    std::string text;
    // Apply returns the complete new text, or nothing when the edit can stay as it is. Storing the
    // result feeds it into the next call, as the edit control would.
    auto apply = [&](const WorkerNote& n) {
        auto next = rule.Apply(text, n);
        if (next) text = *next;
        return next.has_value();
    };
    EXPECT_TRUE(apply(L(2011)));
    EXPECT_EQ(text, "\r\nWarte auf Antwort vom Terminal..");
    // Dots come in pairs on every second repeat: this code is counted but changes nothing, and the
    // next one adds two dots.
    EXPECT_FALSE(apply(L(2011)));
    EXPECT_TRUE(apply(L(2011)));
    EXPECT_EQ(text, "\r\nWarte auf Antwort vom Terminal....");
    EXPECT_FALSE(apply(WorkerNote::Icon(1)));
    EXPECT_TRUE(apply(L(9999)));  // an id the table lacks appends an empty line
    EXPECT_EQ(text, "\r\nWarte auf Antwort vom Terminal....\r\n");

    CertificateLogRule fresh;
    // Free text put into an empty edit gets no leading break, unlike the code lines above, which
    // start with one even there.
    EXPECT_EQ(*fresh.Apply("", WorkerNote::Text("erste")), "erste");

    // A pair of dots on every second code; the 100th count ends the dot line.
    CertificateLogRule dots;
    std::string edit;
    for (int i = 0; i < 101; ++i)
        if (auto next = dots.Apply(edit, L(2004))) edit = *next;
    std::string pairs;
    for (int i = 0; i < 51; ++i) pairs += "..";
    // Of the 101 codes the first writes the text with its pair and the other 100 are counted.
    // Every second count adds a pair, so there are 1 + 50 = 51, and the 100th count adds its pair
    // before the break.
    EXPECT_EQ(edit, "\r\nSende Daten" + pairs + "\r\n");
}

TEST(Icons, OnlyTableIndexesSelect) {
    // Valid indexes run from 0 to 5; both neighbours of that range are tried.
    for (int64_t p : {-2, -1, 6}) EXPECT_FALSE(SelectedIcon(WorkerNote::Icon(static_cast<int>(p)))) << p;
    EXPECT_EQ(SelectedIcon(WorkerNote::Icon(0)), 0);
    EXPECT_EQ(SelectedIcon(WorkerNote::Icon(5)), 5);

    // The parameters that show an icon, 0 to 2, are the values ValidityResult returns. -2 hides
    // the icon while -1 leaves it as it is. 3 and 5 are valid icon indexes elsewhere but do
    // nothing here.
    struct Case {
        int64_t param;
        ValidityIconAction::Kind kind;
        int textId;
    } cases[] = {{-1, ValidityIconAction::Nothing, 0}, {-2, ValidityIconAction::Hide, 0},
                 {0, ValidityIconAction::Show, 203},   {1, ValidityIconAction::Show, 201},
                 {2, ValidityIconAction::Show, 202},   {3, ValidityIconAction::Nothing, 0},
                 {5, ValidityIconAction::Nothing, 0},  {6, ValidityIconAction::Nothing, 0}};
    for (const Case& c : cases) {
        const ValidityIconAction a = ValidityIconFor(c.param);
        EXPECT_EQ(a.kind, c.kind) << c.param;
        EXPECT_EQ(a.textId, c.textId) << c.param;
    }
}

TEST(Progress, BarEndsAtItsUpperLimit) {
    ProgressRule bar;
    bar.SetRange(0, 3000);
    bar.SetStep(1024);
    bar.SetStep(0);  // ignored
    bar.Apply(WorkerNote::Progress(1, 1024));
    // 1024 * 100 / 3000 is 34.13, shown without decimals. It also shows that the step of 0 did not
    // replace 1024.
    EXPECT_EQ(bar.PercentText(), "34 %");
    bar.Apply(WorkerNote::Progress(2, 1024));
    EXPECT_EQ(bar.Position(), 2048);
    bar.Apply(WorkerNote::Progress(3, 952));  // one step short of the end: 2048 + 1024 > 3000
    EXPECT_EQ(bar.Position(), 3000);
    EXPECT_EQ(bar.PercentText(), "100 %");
    bar.Apply(WorkerNote::Progress(4, 10));  // overshoot stays at the end
    EXPECT_EQ(bar.PercentText(), "100 %");
    // The total adds up the byte counts of the notes and is not held at the limit: 1024 + 1024 +
    // 952 + 10 = 3010.
    EXPECT_EQ(bar.TotalText(), "3010");
}

TEST(Validity, ResultAgainstNow) {
    const UtcTime now{2026, 12, 21, 12, 0, 0};
    const UtcTime past{2020, 1, 1, 0, 0, 0}, future{2030, 1, 1, 0, 0, 0}, far{9999, 12, 31, 23, 59, 59};
    // The result is 2 when now lies before the start or after the end, 1 inside the period and 0
    // when either time is absent. Both limits belong to the period, so a start and end equal to
    // now still give 1.
    EXPECT_EQ(ValidityResult(future, far, now), 2);
    EXPECT_EQ(ValidityResult(past, past, now), 2);
    EXPECT_EQ(ValidityResult(now, now, now), 1);
    EXPECT_EQ(ValidityResult(past, far, now), 1);
    EXPECT_EQ(ValidityResult(std::nullopt, far, now), 0);
    EXPECT_EQ(ValidityResult(past, std::nullopt, now), 0);
}

TEST(RecordingSinkTest, CompactAndActions) {
    RecordingSink sink;
    int seen = 0;
    // The action runs during notify for notes that the condition accepts. One progress note with
    // code 2 is sent, so it runs once.
    sink.OnNote([](const WorkerNote& n) { return n.kind == WorkerNoteKind::Progress && n.code == 2; },
                [&](const WorkerNote&) { ++seen; });
    for (auto n : {WorkerNote::Animation(true), WorkerNote::Busy(true), L(2009, -1), WorkerNote::Icon(0),
                   WorkerNote::Record("x"), WorkerNote::Progress(2, 10), WorkerNote::PacketSize(512),
                   WorkerNote::Busy(false), WorkerNote::Animation(false)})
        sink.notify(n);
    // Busy is written the other way round from animation: Busy(true) is B0 and Animation(true) is
    // A1. Log notes appear without their parameter; the -1 of L2009 is not shown.
    EXPECT_EQ(sink.Compact(), "A1 B0 L2009 Icon0 R\"x\" P(2,10) S(512) B1 A0");
    EXPECT_EQ(seen, 1);
    // The note arrived before this call, so the wait must also look at what is already recorded.
    EXPECT_TRUE(sink.WaitFor([](const WorkerNote& n) { return n.kind == WorkerNoteKind::PacketSize; }, 10));
}
