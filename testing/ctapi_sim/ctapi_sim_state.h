#pragma once
// State of one loaded stand-in library, shared by its source files.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "testing/ctapi_sim/ctapi_sim_control.h"
#include "testing/sicct_admin_sim/terminal_model.h"

#define CTAPI_SIM_EXPORT __attribute__((visibility("default")))

namespace ctapisim {

struct Call {
    CtApiSimCall info{};
    std::vector<uint8_t> command;
};

struct ResultRule {
    int function = 0;
    int k = 0;
    int result = 0;
};

struct AnswerRule {
    std::vector<uint8_t> prefix;
    int k = 0;
    int seen = 0;
    int result = 0;
    bool hasAnswer = false;
    std::vector<uint8_t> answer;
    int reportedLength = -1;
};

struct Hang {
    int k = 0;
    int ms = 0;
};

struct State {
    std::mutex mutex;
    std::condition_variable cv;
    adminsim::TerminalModel model;
    std::vector<Call> calls;
    std::vector<ResultRule> results;
    std::vector<AnswerRule> answers;
    std::vector<Hang> hangs;
    int counts[3] = {0, 0, 0};
    int hanging = 0;
    unsigned releases = 0;
    bool initialised = false;
};

State& TheState();
// Records a CT_init or CT_close call and gives its result (0 unless a rule says otherwise).
int ResultFor(int function, uint16_t ctn, uint16_t pn);

}  // namespace ctapisim
