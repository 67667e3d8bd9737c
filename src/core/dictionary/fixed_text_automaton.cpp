// SPDX-License-Identifier: MIT
#include "core/dictionary/fixed_text_automaton.h"

#include <algorithm>
#include <map>

namespace veskaro {

FixedTextAutomaton::FixedTextAutomaton(const QList<QString>& keys) : m_keyCount(int(keys.size()))
{
    // A plain trie first; its nodes are then laid out breadth first with their
    // edges side by side, which is also the order the fail links need.
    std::vector<std::map<char16_t, std::int32_t>> trie(1);
    std::vector<std::vector<std::int32_t>> keysAt(1);
    for (int k = 0; k < m_keyCount; ++k) {
        const QString& key = keys[k];
        if (key.isEmpty())
            continue;
        m_longestKey = std::max(m_longestKey, key.size());
        std::int32_t node = 0;
        for (const QChar c : key) {
            const auto [it, added] = trie[node].try_emplace(c.unicode(), std::int32_t(trie.size()));
            if (added) {
                trie.emplace_back();
                keysAt.emplace_back();
            }
            node = it->second;
        }
        keysAt[node].push_back(k);
    }

    std::vector<std::int32_t> order{0}; // trie node per automaton node
    std::vector<std::int32_t> index(trie.size(), -1);
    index[0] = 0;
    for (std::size_t at = 0; at < order.size(); ++at)
        for (const auto& [unit, target] : trie[order[at]]) {
            index[target] = std::int32_t(order.size());
            order.push_back(target);
        }

    m_nodes.resize(order.size());
    for (std::size_t n = 0; n < order.size(); ++n) {
        Node& node = m_nodes[n];
        node.firstEdge = std::uint32_t(m_edges.size());
        node.edgeCount = std::uint32_t(trie[order[n]].size());
        for (const auto& [unit, target] : trie[order[n]])
            m_edges.push_back(Edge{unit, index[target]});
        for (const std::int32_t k : keysAt[order[n]]) {
            m_keyOfLink.push_back(k);
            m_keyNext.push_back(node.firstKeyLink);
            node.firstKeyLink = std::int32_t(m_keyOfLink.size() - 1);
        }
    }

    // A direct table for the root (256 KiB) pays off only when many keys
    // start differently; a few first characters are found as fast by a
    // binary search, and an empty or small dictionary keeps no table in an
    // idle program's memory.
    if (m_nodes[0].edgeCount > kRootTableFrom) {
        m_rootTable.assign(0x10000, 0);
        for (std::uint32_t e = 0; e < m_nodes[0].edgeCount; ++e)
            m_rootTable[m_edges[e].unit] = m_edges[e].target;
    }

    // Breadth first, so a node's fail target is complete before its children.
    m_nodes[0].output = m_nodes[0].firstKeyLink >= 0 ? 0 : -1;
    for (std::size_t n = 0; n < m_nodes.size(); ++n) {
        const Node node = m_nodes[n];
        for (std::uint32_t e = node.firstEdge; e < node.firstEdge + node.edgeCount; ++e) {
            const auto [unit, target] = m_edges[e];
            Node& t = m_nodes[target];
            t.fail = n == 0 ? 0 : step(node.fail, unit);
            t.output = t.firstKeyLink >= 0 ? target : m_nodes[t.fail].output;
        }
    }
}

std::int32_t FixedTextAutomaton::child(std::int32_t node, char16_t unit) const
{
    const Node& n = m_nodes[node];
    const auto first = m_edges.begin() + n.firstEdge;
    const auto last = first + n.edgeCount;
    const auto it = std::lower_bound(first, last, unit, [](const Edge& e, char16_t u) { return e.unit < u; });
    return it != last && it->unit == unit ? it->target : -1;
}

std::int32_t FixedTextAutomaton::step(std::int32_t node, char16_t unit) const
{
    while (node != 0) {
        const std::int32_t next = child(node, unit);
        if (next >= 0)
            return next;
        node = m_nodes[node].fail;
    }
    if (m_rootTable.empty())
        return std::max(child(0, unit), 0);
    return m_rootTable[unit];
}

void FixedTextAutomaton::markOccurring(const QString& text, std::vector<char>& found, qsizetype from,
                                       qsizetype to) const
{
    if (m_nodes.size() <= 1)
        return;
    if (to < 0 || to > text.size())
        to = text.size();
    const char16_t* units = reinterpret_cast<const char16_t*>(text.constData());
    std::int32_t state = 0;
    for (qsizetype i = std::max<qsizetype>(from, 0); i < to; ++i) {
        state = step(state, units[i]);
        // Every node on an output chain is marked together with the rest of
        // the chain, so the walk stops at the first one already marked.
        for (std::int32_t o = m_nodes[state].output; o >= 0; o = m_nodes[m_nodes[o].fail].output) {
            const std::int32_t link = m_nodes[o].firstKeyLink;
            if (found[m_keyOfLink[link]])
                break;
            for (std::int32_t l = link; l >= 0; l = m_keyNext[l])
                found[m_keyOfLink[l]] = 1;
            if (o == 0)
                break;
        }
    }
}

} // namespace veskaro
