// Wildcard comparison of a text with a pattern, as file listings and scripts use it.
//
// `WildCmp`:
// Byte by byte and case-sensitive: "?" matches exactly one character, "*" any run of
// characters (the empty run included), every other character matches itself. True when
// text and pattern are used up together; an empty pattern matches only the empty text.
//
// The answers are those of the plain recursive walk (a star first tries to match nothing,
// then takes one more character), but the walk here is a loop that backtracks to the last
// star only: the stack does not grow with the text, and no pattern takes exponential time.
//
// `WildDigit`: the same, except that "?" is an ordinary character and "*" matches only a run
// of digits (as the user's default locale classifies them; "0"-"9" in practice), so
// "img*.tif" finds "img012.tif" but not "imgx.tif".
//
// The capturing forms also tell where the star numbered `n` (stars counted from 0 along the
// pattern) matched: they walk recursively, each star first trying the rest of the pattern
// and then taking one more character. Every time an attempt reaches that star, `end` is set
// to the text position there, and `begin` too while it is still null; so after a match
// [begin, end) is the star's run (begin keeps the first position recorded, also by an
// attempt that later failed). Both pointers are left as they were when the star is never
// reached. The recursion goes one level per star, not per character.
//
// Thread safety: pure functions; callable from any thread.
// Depends on nothing else in the engine.
#pragma once

// REQUIRES (all): text and pattern are NUL-terminated.
bool WildCmp(const char* text, const char* pattern);
bool WildCmp(char* text, const char* pattern, int n, char*& begin, char*& end);
bool WildDigit(const char* text, const char* pattern);
bool WildDigit(char* text, const char* pattern, int n, char*& begin, char*& end);
