// Base of the exceptions that the mail library and the TCP connection raise.
#pragma once

#include "SysUtils.h"

class EIdException : public Exception {
public:
    using Exception::Exception;
};
