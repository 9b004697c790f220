// English plural and singular forms of a noun in a StringBuffer. The rules look at the last
// few bytes of the whole text, compare them with lower-case ASCII letters and digits, and
// change at most the last three bytes, so they suit one lower-case word; in a text of several
// words only the last changes, and a word in capitals gets only the default rule (pluralize
// adds "s", unpluralize leaves it). The two are not inverses: pluralize("hero") is "heros",
// and unpluralize("heroes") leaves "heroes".
#pragma once

namespace quidlex {

class StringBuffer;

class WordForms {
public:
    // First rule that applies: empty or ending in s: unchanged; x, z: +es; ch, sh: +es;
    // consonant + y: y -> ies; f: f -> ves; fe: fe -> ves; otherwise +s.
    // False (buffer unchanged) when memory runs out.
    static bool pluralize(StringBuffer& sb);
    // First rule that applies: not ending in s, or in us, is, os, as or a digit + s:
    // unchanged; ves: after i, o or e drop the s, else -> f; a vowel + ss: unchanged;
    // ies -> y; hes, xes: drop es; zes: after i drop the s, else drop es; oes: unchanged;
    // "always" (any case): unchanged; otherwise drop the s.
    static bool unpluralize(StringBuffer& sb);
};

}  // namespace quidlex
