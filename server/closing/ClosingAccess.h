#pragma once
// Who may run a closing, or preview one: the checks of the caller's session that every closing call makes
// before it reads a row.
#include "platform/core/Result.h"

namespace zbs {
class Session;
}

namespace zbs::closing {

struct ClosingRequest;

// The request's company is one the session's user may use, and its process session is one the user opened
// (the run writes its log and progress rows under it). The refusal is a Spanish text.
zb::Result<void> admitRequest(const Session& session, const ClosingRequest& request);

} // namespace zbs::closing
