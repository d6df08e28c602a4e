#include "closing/ClosingMethods.h"

namespace zbs {
void registerClosingMethods(MethodRegistry&) {}
} // namespace zbs
