#pragma once
// The response of a CT-API exchange: its length is the capacity on entry and the bytes written on return.
#include "duror/common/cbcsdata.h"

class CBCSResponse : public CBCSData {
public:
    ~CBCSResponse() override;
};
