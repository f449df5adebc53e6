// Shared inside the Qt backend only: Windows-1252 and UTF-8 without the
// toolkit, for the backend's system part (the console relay links it too).
#pragma once

#include <string>
#include <string_view>

namespace plat::qt {

// The character a Windows-1252 byte stands for. The five bytes that the
// code page leaves undefined keep their own number (control characters),
// so that every byte survives a round trip.
char32_t DecodeCp1252(unsigned char byte);

// The Windows-1252 byte for a character; '?' for one the code page lacks.
char EncodeCp1252(char32_t character);

// Windows-1252 into UTF-8.
std::string Cp1252ToUtf8(std::string_view text);

// UTF-8 into Windows-1252: characters the code page lacks, and every byte
// of a malformed sequence, become '?'.
std::string Utf8ToCp1252(std::string_view text);

// The longest start of a UTF-8 text that fits into limit bytes without
// cutting a character.
std::string_view Utf8Prefix(std::string_view text, std::size_t limit);

}  // namespace plat::qt
