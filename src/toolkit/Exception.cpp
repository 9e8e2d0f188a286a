#include "toolkit/Exception.h"

namespace tk {

Exception::~Exception() = default;

}  // namespace tk
