// SPDX-License-Identifier: MIT
#include "core/kit/user_content_notifications.h"

#include <atomic>

namespace veskaro {

namespace {
// Remembers the current writer's origin per thread, so an OriginScope never marks posts made on
// another thread; new origins come from one shared atomic counter and start at 1, leaving 0 for
// "no particular origin".
thread_local UserContentNotifications::Origin t_origin = 0;
std::atomic<UserContentNotifications::Origin> g_lastOrigin{0};
} // namespace

UserContentNotifications::Origin UserContentNotifications::newOrigin()
{
    return ++g_lastOrigin;
}

UserContentNotifications::Origin UserContentNotifications::currentOrigin()
{
    return t_origin;
}

UserContentNotifications::OriginScope::OriginScope(Origin origin) : m_previous(t_origin)
{
    t_origin = origin;
}

UserContentNotifications::OriginScope::~OriginScope()
{
    t_origin = m_previous;
}

} // namespace veskaro
