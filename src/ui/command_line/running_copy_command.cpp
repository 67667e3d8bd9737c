// SPDX-License-Identifier: MIT
#include "ui/command_line/running_copy_command.h"

namespace veskaro {

int handOverToRunningCopy(SingleInstance& instance, SingleInstance::Command command, std::FILE* errors)
{
    if (instance.sendToRunning(command))
        return 0;
    // No answer means no copy runs in this session, or this start cannot
    // reach the session's bus (a terminal outside the desktop session).
    std::fputs("起動中の Veskaro が見つかりません。先に Veskaro を起動してから、もう一度実行してください"
               "（デスクトップのセッションの外からは届きません）\n",
               errors);
    return 1;
}

} // namespace veskaro
