#include "duror/common/cbcsresponse.h"

CBCSResponse::~CBCSResponse() = default;
