// The texts of service discovery: instance names are UTF-8 on the network
// and Windows-1252 in the program; a host name is letters, digits and
// hyphens. Plain C++, no system calls.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mdns {

// The program's text as one label of UTF-8: at most 63 bytes, cut before a
// character that would not fit whole.
std::string LabelFromProgramText(std::string_view cp1252);

// A label from the network as the program's text, written into out (size
// bytes, terminated): characters the code page lacks, bytes that are not
// UTF-8 and NUL become '?'; control characters stay. Cut to fit.
void ProgramTextFromLabel(std::string_view utf8, char* out, std::size_t size);

// The machine's name made a host label: ASCII letters and digits kept,
// every other run of characters one hyphen, none at the ends, at most 63
// bytes; "plaudo" when nothing is left.
std::string HostLabel(std::string_view cp1252);

}  // namespace mdns
