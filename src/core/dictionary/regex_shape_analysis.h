// SPDX-License-Identifier: MIT
// Looks for the backtracking shapes in a pattern's tree (regex_structure_parser.h)
// that let a match run for exponential or high polynomial time: a repeated
// piece that can itself repeat, alternatives that can take the same text, a
// repetition followed by one that takes the same characters, a long run of
// such. Conservative by design: a harmless pattern may be called dangerous,
// a dangerous one is not called harmless.
//
//   "(a+)+"      → dangerous (nested repetition)
//   "(ab|abc)*$" → dangerous (alternatives that can take the same text, repeated)
//   "(a*b)*"     → harmless  (each pass must end in a "b")
#pragma once

#include <optional>

#include <QString>

#include "core/dictionary/regex_structure_parser.h"

namespace veskaro::RegexShapeAnalysis {

using CharSet = RegexStructureParser::CharSet;
using Atom = RegexStructureParser::Atom;
using Element = RegexStructureParser::Element;
using Sequence = RegexStructureParser::Sequence;
using Alternatives = RegexStructureParser::Alternatives;

[[nodiscard]] bool isDangerous(const Alternatives& alternatives);
[[nodiscard]] bool canRepeatUnbounded(const Sequence& sequence);
[[nodiscard]] bool hasAmbiguousAlternation(const Alternatives& alternatives);
[[nodiscard]] bool hasOverlappingFollow(const Sequence& sequence);
[[nodiscard]] bool hasLongOverlappingRun(const Sequence& sequence);
[[nodiscard]] bool isElasticElement(const Element& element);
[[nodiscard]] bool nullableAtom(const Atom& atom);
[[nodiscard]] CharSet firstAtom(const Atom& atom);
[[nodiscard]] CharSet firstSet(const Sequence& sequence);
[[nodiscard]] CharSet consumedCharSet(const Element& element);
// Every character a step can take, at any point of its match.
[[nodiscard]] CharSet anyConsumedCharSet(const Atom& atom);
[[nodiscard]] std::optional<QString> literalString(const Sequence& sequence);

} // namespace veskaro::RegexShapeAnalysis
