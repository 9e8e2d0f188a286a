/*
 * Defines the exception classes' destructors out of line, so their vtables are emitted here.
 */
#include "toolkit/Exception.h"

namespace tk {

Exception::~Exception() = default;
ConflictError::~ConflictError() = default;
ConnectionLostError::~ConnectionLostError() = default;
PasswordNeededError::~PasswordNeededError() = default;

}  // namespace tk
