// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "core/kit/network_policy.h"

namespace veskaro::network_policy {
namespace {

TEST(NetworkPolicyTest, KeyGoesOnlyToASecureSchemeOrThisMachine)
{
    const struct {
        const char* url;
        bool allowed;
    } rows[] = {
        // Secure schemes, any host.
        {"https://api.elevenlabs.io", true},
        {"https://api.anthropic.com/v1/messages", true},
        {"wss://api.elevenlabs.io/v1/x", true},
        {"HTTPS://api.anthropic.com", true},
        // Plain schemes only to a loopback host.
        {"http://127.0.0.1:8080", true},
        {"http://127.8.9.10", true},
        {"http://[::1]:80", true},
        {"http://localhost:1", true},
        {"http://LocalHost:1", true},
        {"ws://127.0.0.1:9", true},
        {"http://api.elevenlabs.io", false},
        {"ws://api.elevenlabs.io", false},
        {"http://128.0.0.1", false},
        {"http://10.0.0.1/v1/messages", false},
        {"http://localhost.example.com", false},
        {"http://127.0.0.1.example.com/v1/messages", false},
        // Other schemes and addresses without a host.
        {"ftp://127.0.0.1", false},
        {"https://", false},
        {"/v1/messages", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(mayCarryCredentials(QUrl(QString::fromLatin1(row.url))), row.allowed) << row.url;
}

} // namespace
} // namespace veskaro::network_policy
