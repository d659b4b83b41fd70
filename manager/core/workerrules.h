#pragma once
// What the receiving dialogs make of worker notes, without widgets: the log line of a note, the
// progress dots of the three log panes, the status icon, the firmware progress bar and the
// validity result of a certificate.
#include <optional>
#include <string>

#include "manager/core/clog.h"
#include "manager/core/workernote.h"

// The line of a Log note: a string id gives its text ("" when the table lacks it), 125 the error
// text with param, 0 the note's text, 1030 the text followed by every byte as "%02X ".
std::string NoteLineText(const WorkerNote& note);

// Log pane of the diagnosis dialog: dots for 2011 only, 80 to a line.
class DiagnosisLogRule {
public:
    // Applies a Log note to pane; other kinds and code -1 are ignored.
    void Apply(const WorkerNote& note, CLog& pane);

private:
    int m_LastCode = 0;
    int m_Dots = 0;
};

// Log pane of the firmware download dialog: dots for 2004 and 2011 under the code's text, 100 to a line.
class FirmwareLogRule {
public:
    void Apply(const WorkerNote& note, CLog& pane);

private:
    int m_LastCode = 0;
    int m_Dots = 0;
};

// Log edit of the certificate list download dialog: lines joined by "\r\n", dot pairs for 2004/2011.
class CertificateLogRule {
public:
    // The edit's new text, or nothing when the note writes nothing.
    std::optional<std::string> Apply(const std::string& oldText, const WorkerNote& note);

private:
    int m_LastCode = 0;
    int m_Dots = 0;
};

// Status icon of a Log note with code -1: the index 0..5 it selects, or nothing.
std::optional<int> SelectedIcon(const WorkerNote& note);

// The certificate validity dialog's reaction to code -1.
struct ValidityIconAction {
    enum Kind { Nothing, Hide, Show } kind = Nothing;
    int index = 0;      // Show: the icon
    int textId = 0;     // Show: 203, 201 or 202 for indexes 0, 1, 2 (the entries 3 to 5 are empty)
};
ValidityIconAction ValidityIconFor(int64_t param);

// The firmware progress bar and its two texts.
class ProgressRule {
public:
    void SetRange(int lower, int upper);
    void SetStep(int step);  // a packet-size note; 0 is ignored
    // A Progress note: the running total, the bar and the percentage text.
    void Apply(const WorkerNote& note);

    int Position() const { return m_Position; }
    int Step() const { return m_Step; }
    long long Total() const { return m_Total; }
    std::string TotalText() const;                       // "%d" of the total
    const std::string& PercentText() const { return m_Percent; }  // "100 %" or "%.0f %%"

private:
    int m_Lower = 0;
    int m_Upper = 100;
    int m_Position = 0;
    int m_Step = 10;
    long long m_Total = 0;
    std::string m_Percent;
};

// 1 valid (from <= now <= to), 2 not valid (expired or not yet valid), 0 a time is missing.
int ValidityResult(const std::optional<UtcTime>& from, const std::optional<UtcTime>& to, const UtcTime& now);
// The current UTC time of the timing policy's real-time clock.
UtcTime UtcNow();
