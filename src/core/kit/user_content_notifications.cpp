// SPDX-License-Identifier: MIT
#include "core/kit/user_content_notifications.h"

namespace veskaro {

UserContentNotifications& UserContentNotifications::instance()
{
    static UserContentNotifications notifications;
    return notifications;
}

} // namespace veskaro
