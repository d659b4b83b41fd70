#pragma once
// The question after a run whose terminal presented another certificate than the trusted one.
#include "manager/core/workernote.h"

class QWidget;

// Asks once (string 4014: address, port, trusted and presented fingerprint; Yes/No, No the
// default) whether to trust the presented certificate. Yes stores it as the terminal's pin in
// TerminalPins(); No stores nothing. True when the new certificate was trusted.
bool AskTrustChangedCertificate(QWidget* owner, const WorkerNote& mismatch);
