// SPDX-License-Identifier: MIT
// Finds which of many fixed texts occur in a text, in one pass over it (an
// Aho–Corasick automaton over UTF-16 code units). The compiled dictionary
// builds one from its rules' fixed texts, so that a dictation is read once
// for all rules instead of once per rule.
//
//   keys {"会議", "議事", "円"}, text "会議の議事録"  → {0, 1}
//
// Matching is by code units, exactly as QString::contains compares; any
// normalisation is the caller's.
#pragma once

#include <cstdint>
#include <vector>

#include <QList>
#include <QString>

namespace veskaro {

class FixedTextAutomaton {
public:
    FixedTextAutomaton() = default;
    // Keys are numbered in the order given; an empty key never occurs.
    explicit FixedTextAutomaton(const QList<QString>& keys);

    [[nodiscard]] int keyCount() const { return m_keyCount; }
    [[nodiscard]] qsizetype longestKey() const { return m_longestKey; }

    // Sets found[k] for every key k that occurs wholly inside
    // text[from, to); entries already set stay set. `found` has keyCount() entries.
    void markOccurring(const QString& text, std::vector<char>& found, qsizetype from = 0, qsizetype to = -1) const;

private:
    struct Node {
        std::uint32_t firstEdge = 0; // edges of a node lie together, sorted by unit
        std::uint32_t edgeCount = 0;
        std::int32_t fail = 0;
        std::int32_t output = -1;      // nearest node on the fail chain (itself included) that ends a key
        std::int32_t firstKeyLink = -1; // keys ending exactly here, through m_keyNext
    };
    struct Edge {
        char16_t unit;
        std::int32_t target;
    };

    static constexpr std::uint32_t kRootTableFrom = 32; // first characters

    [[nodiscard]] std::int32_t child(std::int32_t node, char16_t unit) const;
    [[nodiscard]] std::int32_t step(std::int32_t node, char16_t unit) const;

    std::vector<Node> m_nodes;
    std::vector<Edge> m_edges;
    std::vector<std::int32_t> m_keyOfLink; // key number per link
    std::vector<std::int32_t> m_keyNext;   // next link of the same node, or -1
    // The root's edges as a direct table over the first unit, the one lookup
    // made at nearly every position of a text; empty when the root has few.
    std::vector<std::int32_t> m_rootTable;
    int m_keyCount = 0;
    qsizetype m_longestKey = 0;
};

} // namespace veskaro
