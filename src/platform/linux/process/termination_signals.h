// SPDX-License-Identifier: MIT
// SIGTERM (the session ending), SIGINT (a terminal) and SIGHUP (the terminal
// or session going away) end the program like its quit command: through the
// event loop, so that aboutToQuit work runs — muted sound given back, the
// sibling told the microphone is free.
#pragma once

class QCoreApplication;

namespace veskaro {

void quitOnTerminationSignals(QCoreApplication& app);

} // namespace veskaro
