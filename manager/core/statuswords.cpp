/*
 * Turns the status word of an answer into string-table ids and an error flag. The flag depends on
 * the status word alone. The ids depend on the command kind too, except for the words in
 * kGeneralList, which go to kGeneral whatever the kind. A word that the chosen table lacks adds no
 * id, so an empty list can go with an error as well as with a success.
 */
#include "manager/core/statuswords.h"

#include <cstddef>

namespace {

struct Row {
    uint16_t sw;
    int id;
};

constexpr Row kGeneral[] = {
    {0x6400, 6029}, {0x6700, 6017}, {0x6900, 6018}, {0x6941, 6019}, {0x6A00, 6020}, {0x6A80, 6021},
    {0x6A88, 6022}, {0x6C00, 6023}, {0x6D00, 6024}, {0x6E00, 6025}, {0x6F00, 6026}, {0x9000, 6028},
};
// Status words that the general table decides for every kind.
constexpr uint16_t kGeneralList[] = {0x6700, 0x6941, 0x6A00, 0x6A80, 0x6A88, 0x6C00, 0x6D00, 0x6E00, 0x6F00};

constexpr Row kSessionInit[] = {
    {0x6200, 6000}, {0x6400, 6001}, {0x6401, 143}, {0x6402, 144}, {0x6900, 6002}, {0x9000, 6003},
};
constexpr Row kSessionClose[] = {
    {0x6200, 6004}, {0x6400, 6005}, {0x6403, 6006}, {0x6900, 6007}, {0x9000, 6008},
};
// Download init answers 6900 with the session-init text.
constexpr Row kDownloadInit[] = {{0x6400, 6009}, {0x6501, 6010}, {0x6900, 6002}, {0x9000, 6016}};
constexpr Row kDownloadData[] = {{0x6400, 6009}, {0x6501, 6010}, {0x6900, 6012}};
constexpr Row kDownloadFinish[] = {{0x6400, 140}, {0x6501, 6010}, {0x6900, 6012}, {0x9000, 6014}};
constexpr Row kIccStatus[] = {{0x6400, 6030}, {0x64A1, 6031}, {0x6900, 6032}};

// Returns 0 for a word without a row, so 0 must stay unused as a message id.
template <size_t N>
int Lookup(const Row (&table)[N], uint16_t sw) {
    for (const Row& r : table)
        if (r.sw == sw) return r.id;
    return 0;
}

bool InGeneralList(uint16_t sw) {
    for (uint16_t s : kGeneralList)
        if (s == sw) return true;
    return false;
}

}  // namespace

bool IsSuccessStatusWord(uint16_t sw) {
    return sw == 0x9000 || sw == 0x9001 || sw == 0x9002 || sw == 0x9003 || sw == 0x900F;
}

StatusWordReport StatusWordMessages(int kind, uint16_t sw) {
    StatusWordReport r;
    r.error = !IsSuccessStatusWord(sw);
    int id = 0;
    // 6400, 6900 and 9000 have rows in kGeneral but are not in kGeneralList, so their message
    // varies with the kind: 6400 gives 6029 for kSicctGeneral, 6001 for kSicctSessionInit and 140
    // for kSicctDownloadFinish.
    if (kind == kSicctGeneral || InGeneralList(sw)) {
        id = Lookup(kGeneral, sw);
    } else {
        switch (kind) {
            case kSicctSessionInit: id = Lookup(kSessionInit, sw); break;
            case kSicctSessionClose: id = Lookup(kSessionClose, sw); break;
            case kSicctDownloadInit: id = Lookup(kDownloadInit, sw); break;
            case kSicctDownloadData: id = Lookup(kDownloadData, sw); break;
            case kSicctDownloadFinish: id = Lookup(kDownloadFinish, sw); break;
            case kSicctIccStatus: id = Lookup(kIccStatus, sw); break;
            // An unknown kind still gets the general messages: 6700 has already given 6017 before
            // the switch.
            default: id = 6027; break;
        }
    }
    if (id) r.messageIds.push_back(id);
    // Comes after the table's id, so a finished download reports 6014 and then 139.
    if (kind == kSicctDownloadFinish && sw == 0x9000) r.messageIds.push_back(139);
    return r;
}
