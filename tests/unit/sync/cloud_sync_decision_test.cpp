// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "core/sync/cloud_sync_decision.h"

using namespace veskaro;
using namespace Qt::StringLiterals;
using CloudSyncDecision::Action;
using CloudSyncDecision::Remote;

namespace {
const QString kSelf = QStringLiteral("SELF");
const QString kOther = QStringLiteral("OTHER");

struct Row {
    const char* name;
    QString local;
    std::optional<QString> stored;
    double storedAt;
    std::optional<Remote> remote;
    Action expected;
    std::optional<QString> unconfirmedPush = std::nullopt;
};
} // namespace

TEST(CloudSyncDecisionTest, DecidesPerStoreFromLocalStoredAndRemote)
{
    const Row rows[] = {
        // Nothing in the sync folder
        {.name = "first push", .local = u"L"_s, .stored = std::nullopt, .storedAt = 0, .remote = std::nullopt,
         .expected = Action::push()},
        {.name = "unchanged since last push", .local = u"L"_s, .stored = u"L"_s, .storedAt = 100,
         .remote = std::nullopt, .expected = Action::noop()},
        {.name = "changed since last push (folder emptied)", .local = u"L2"_s, .stored = u"L"_s, .storedAt = 100,
         .remote = std::nullopt, .expected = Action::push()},
        // Same content on both sides: record, never push
        {.name = "converged, remote newer", .local = u"H"_s, .stored = u"X"_s, .storedAt = 100,
         .remote = Remote{u"H"_s, kOther, 200, {}}, .expected = Action::converged(200)},
        {.name = "converged, remote older keeps our later record", .local = u"H"_s, .stored = u"X"_s, .storedAt = 300,
         .remote = Remote{u"H"_s, kOther, 200, {}}, .expected = Action::converged(300)},
        // This direction: local edit goes out
        {.name = "our own value is never adopted back, even newer", .local = u"L"_s, .stored = u"R"_s, .storedAt = 100,
         .remote = Remote{u"R"_s, kSelf, 999, {}}, .expected = Action::push()},
        {.name = "local edit after the last sync pushes over an older remote", .local = u"L2"_s, .stored = u"L"_s,
         .storedAt = 200, .remote = Remote{u"R"_s, kOther, 150, {}}, .expected = Action::push()},
        {.name = "equal times push", .local = u"L"_s, .stored = u"L"_s, .storedAt = 200,
         .remote = Remote{u"R"_s, kOther, 200, {}}, .expected = Action::push()},
        // The other direction: another device's edit comes in
        {.name = "other device one second newer is adopted", .local = u"L"_s, .stored = u"L"_s, .storedAt = 200,
         .remote = Remote{u"R"_s, kOther, 201, {}}, .expected = Action::adopt(201)},
        {.name = "nothing recorded yet: any remote from another device is newer", .local = u"L"_s,
         .stored = std::nullopt, .storedAt = 0, .remote = Remote{u"R"_s, kOther, 0.5, {}},
         .expected = Action::adopt(0.5)},
        // Conflicting edits on both sides: the newer side wins against our last record
        {.name = "conflict, remote written after our last sync wins", .local = u"L2"_s, .stored = u"L"_s,
         .storedAt = 200, .remote = Remote{u"R2"_s, kOther, 250, {}}, .expected = Action::adopt(250)},
        // Clock skew: another device stamped far ahead still wins once, then records that time
        {.name = "remote from a clock running ahead", .local = u"L"_s, .stored = u"L"_s, .storedAt = 200,
         .remote = Remote{u"R"_s, kOther, 200 + 86'400 * 30, {}}, .expected = Action::adopt(200 + 86'400 * 30)},
        {.name = "remote from a clock running behind loses to our record", .local = u"L2"_s, .stored = u"L"_s,
         .storedAt = 200, .remote = Remote{u"R"_s, kOther, 200 - 3600, {}}, .expected = Action::push()},
        // A payload that could not be re-encoded has an empty hash
        {.name = "empty remote hash falls through to the time rule", .local = u"L"_s, .stored = u"L"_s,
         .storedAt = 200, .remote = Remote{u""_s, kOther, 100, {}}, .expected = Action::push()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Action got = CloudSyncDecision::decide(row.local, row.stored, row.storedAt, row.remote, kSelf);
        EXPECT_EQ(int(got.kind), int(row.expected.kind));
        EXPECT_EQ(got.updatedAt, row.expected.updatedAt);
    }
}

// The rule as the sync applies it, where this device has a record of the last sync.
TEST(CloudSyncDecisionTest, SettleKeepsEditsOfBothSidesWhateverTheClocks)
{
    const Row rows[] = {
        // Both directions, clocks in step: as the time rule says
        {.name = "remote edit only, newer", .local = u"L"_s, .stored = u"L"_s, .storedAt = 200,
         .remote = Remote{u"R"_s, kOther, 250, {}}, .expected = Action::adopt(250)},
        {.name = "local edit only, remote older", .local = u"L2"_s, .stored = u"L"_s, .storedAt = 200,
         .remote = Remote{u"L"_s, kOther, 150, {}}, .expected = Action::push()},
        // Clock skew: the other device's clock runs an hour behind
        {.name = "remote edit stamped before our record is still adopted", .local = u"L"_s, .stored = u"L"_s,
         .storedAt = 200, .remote = Remote{u"R"_s, kOther, 200 - 3600, {}}, .expected = Action::adopt(200)},
        // Clock skew: our clock runs ahead of the other device's by a day
        {.name = "our unchanged content is not pushed over a newer edit", .local = u"L"_s, .stored = u"L"_s,
         .storedAt = 86'600, .remote = Remote{u"R"_s, kOther, 300, {}}, .expected = Action::adopt(86'600)},
        // Conflicting edits since the last sync: merge, whichever is newer
        {.name = "conflict, remote newer", .local = u"L2"_s, .stored = u"L"_s, .storedAt = 200,
         .remote = Remote{u"R2"_s, kOther, 250, {}}, .expected = Action::unite()},
        {.name = "conflict, remote older", .local = u"L2"_s, .stored = u"L"_s, .storedAt = 200,
         .remote = Remote{u"R2"_s, kOther, 150, {}}, .expected = Action::unite()},
        // Left to the time rule
        {.name = "no record yet", .local = u"L"_s, .stored = std::nullopt, .storedAt = 0,
         .remote = Remote{u"R"_s, kOther, 10, {}}, .expected = Action::adopt(10)},
        {.name = "our own value", .local = u"L2"_s, .stored = u"L"_s, .storedAt = 200,
         .remote = Remote{u"R"_s, kSelf, 999, {}}, .expected = Action::push()},
        {.name = "same content", .local = u"H"_s, .stored = u"L"_s, .storedAt = 200,
         .remote = Remote{u"H"_s, kOther, 100, {}}, .expected = Action::converged(200)},
        {.name = "folder emptied, unchanged here", .local = u"L"_s, .stored = u"L"_s, .storedAt = 200,
         .remote = std::nullopt, .expected = Action::noop()},
        // Our last push not yet seen taken in elsewhere: a value that does not
        // include it may have been written over it unseen
        {.name = "remote edit that never saw our push", .local = u"L"_s, .stored = u"L"_s, .storedAt = 200,
         .remote = Remote{u"R"_s, kOther, 250, {u"X"_s}}, .expected = Action::unite(), .unconfirmedPush = u"L"_s},
        {.name = "remote edit made on top of our push", .local = u"L"_s, .stored = u"L"_s, .storedAt = 200,
         .remote = Remote{u"R"_s, kOther, 250, {u"X"_s, u"L"_s}}, .expected = Action::adopt(250),
         .unconfirmedPush = u"L"_s},
        {.name = "an older push of ours is no reason to unite", .local = u"L"_s, .stored = u"L"_s, .storedAt = 200,
         .remote = Remote{u"R"_s, kOther, 250, {u"L0"_s}}, .expected = Action::adopt(250)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Action got =
            CloudSyncDecision::settle(row.local, row.stored, row.storedAt, row.remote, kSelf, row.unconfirmedPush);
        EXPECT_EQ(int(got.kind), int(row.expected.kind));
        EXPECT_EQ(got.updatedAt, row.expected.updatedAt);
    }
}
