#pragma once
// Status words of the SICCT administration commands and the messages they report.
#include <cstdint>
#include <vector>

// Command kinds for the status-word report.
enum SicctCommandKind : int {
    kSicctGeneral = 0,
    kSicctSessionInit = 1,
    kSicctSessionClose = 2,
    kSicctDownloadInit = 3,
    kSicctDownloadData = 4,
    kSicctDownloadFinish = 5,
    kSicctIccStatus = 6,  // every GET STATUS query
};

// 9000, 9001, 9002, 9003 and 900F.
bool IsSuccessStatusWord(uint16_t sw);

struct StatusWordReport {
    std::vector<int> messageIds;  // string ids, in the order they are reported
    bool error = true;            // the status word is not a success
};

// The messages for a status word answered to a command of the given kind.
StatusWordReport StatusWordMessages(int kind, uint16_t sw);
