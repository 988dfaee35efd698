// A Value Change Dump from any writer (IEEE 1364, clause 18): this board's captures,
// a logic analyser program's export, a simulator's dump. Read as a stream, a piece at
// a time, so that memory stays bounded whatever the file's size: any $timescale,
// scopes nested to any depth, one-bit wires measured (wider ones and reals passed
// over), x and z as unknown. A file that is cut short or malformed is refused with its
// line and the reason.
#pragma once

#include "Input.h"
#include "Recording.h"

#include <functional>
#include <string>

namespace bremmel::measured {

// Defined, when given, is called once the definitions are read, with every one-bit
// signal listed and none of its values yet: it may clear a track's Kept. Returns the
// fault ("line 12: bad value change \"q!\""), or an empty string.
std::string ReadVcd(ByteSource &From, Recording &Into, const std::function<void(Recording &)> &Defined = {});

// Whether Start, the first bytes of a file, look like a dump: its first word a
// section keyword.
bool LooksLikeVcd(std::string_view Start);

}  // namespace bremmel::measured
