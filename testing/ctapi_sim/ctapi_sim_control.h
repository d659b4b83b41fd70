#pragma once
// Control of the CT-API stand-in libraries (ctapi_sim, ctapi_sim_noclose). A test loads the same
// file as the code under test and resolves these functions by name, so both reach one instance.
// Every call of CT_init, CT_data and CT_close is recorded; answers come from a simulated terminal
// in CT-API mode unless a rule below replaces them.
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { CTAPI_SIM_INIT = 0, CTAPI_SIM_DATA = 1, CTAPI_SIM_CLOSE = 2 };

// One recorded call; dad, sad and lenr are the values the caller passed (0 for a null pointer).
typedef struct {
    int function;
    uint16_t ctn;
    uint16_t pn;
    uint8_t dad;
    uint8_t sad;
    uint16_t lenc;
    uint16_t lenr;
    size_t commandLength;
} CtApiSimCall;

// Forgets rules, hangs, records and the terminal's state.
void ctapi_sim_reset(void);
// CT_init or CT_close number k (from 1; 0: every call) returns result.
void ctapi_sim_set_result(int function, int k, int result);
// CT_data number k (from 1, counted among the calls whose command starts with prefix; 0: every
// such call) returns result. With answerLength > 0, or result 0, it writes answer (length
// answerLength) as the response; reportedLength >= 0 is then stored in *lenr instead of that
// length. With another result and no answer the response and *lenr stay untouched. The newest
// rule that applies wins; the terminal still sees (and records) the command.
void ctapi_sim_set_answer(const uint8_t* prefix, size_t prefixLength, int k, int result, const uint8_t* answer,
                          size_t answerLength, int reportedLength);
// CT_data number k (from 1, all calls counted) waits ms before answering; ms < 0 waits until
// ctapi_sim_release (30 s at most).
void ctapi_sim_hang(int k, int ms);
void ctapi_sim_release(void);
// Number of CT_data calls waiting in a hang now.
int ctapi_sim_hanging(void);

size_t ctapi_sim_call_count(void);
// Call number index (from 0); its command bytes go to command (at most capacity). 0 when there
// is no such call.
int ctapi_sim_call(size_t index, CtApiSimCall* out, uint8_t* command, size_t capacity);
// The firmware rebuilt from the DOWNLOAD DATA commands: the total length; at most capacity
// bytes are copied.
size_t ctapi_sim_firmware(uint8_t* out, size_t capacity);

#ifdef __cplusplus
}
#endif
