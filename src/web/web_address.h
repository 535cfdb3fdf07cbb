#pragma once

// What typed text means to the browser: an address to open, or words to search for.

#include <QString>

namespace qm {

// The address the browser opens for typed text: a text with a scheme ("x://", about:, data:,
// javascript:) as it is; a local host over http, another dotted host over https; anything else
// (blanks, a single word) becomes a web search. The empty text for blank input.
QString normalizeUrlInput(const QString& text);

// "http(s)://…" in any case, or a host part that is "localhost", the IPv6 loopback, a dotted quad
// or a dotted name whose last label has at least two letters; never text with blanks.
bool looksLikeWebAddress(const QString& text);

// The web search for `query`, its text query-encoded in the "q" parameter (space as "+").
QString webSearchAddress(const QString& query);

// A shell command line that fetches `address` with its response headers; the address is one
// single-quoted word whatever it holds.
QString curlFor(const QString& address);

// The host of an address with one, else the text unchanged.
QString hostOf(const QString& address);

} // namespace qm
