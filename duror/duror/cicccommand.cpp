/*
 * Gives the card paths' base a do-nothing ExecuteCmd that returns 0.
 */
#include "duror/duror/cicccommand.h"

CICCCommand::~CICCCommand() = default;

int8_t CICCCommand::ExecuteCmd(CBCSCommand*, CBCSResponse*) { return 0; }
