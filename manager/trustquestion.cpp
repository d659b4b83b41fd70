#include "manager/trustquestion.h"

#include <QString>
#include <cstdio>
#include <vector>

#include "duror/common/peerpinstore.h"
#include "manager/core/stringtable.h"
#include "manager/terminalservices.h"
#include "manager/uiservices.h"

namespace {

constexpr int kTrustQuestionTextId = 4014;

}  // namespace

bool AskTrustChangedCertificate(QWidget* owner, const WorkerNote& mismatch) {
    const char* format = StringTable::Text(kTrustQuestionTextId);
    const unsigned port = mismatch.port;
    const int n = std::snprintf(nullptr, 0, format, mismatch.address.c_str(), port,
                                mismatch.storedFingerprint.c_str(), mismatch.fingerprint.c_str());
    std::vector<char> text(n > 0 ? static_cast<size_t>(n) + 1 : 1, '\0');
    if (n > 0) {
        std::snprintf(text.data(), text.size(), format, mismatch.address.c_str(), port,
                      mismatch.storedFingerprint.c_str(), mismatch.fingerprint.c_str());
    }
    if (ShowMessage(owner, QString::fromUtf8(text.data()), IMessageBoxes::Icon::Exclamation,
                    IMessageBoxes::Buttons::YesNoDefaultNo) != IMessageBoxes::IdYes) {
        return false;
    }
    return TerminalPins()->Save(mismatch.address, mismatch.port, mismatch.fingerprint);
}
