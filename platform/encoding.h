// Conversion between the programs' internal UTF-8 and code page 932, the
// encoding of the log file, TKZ.BAT and a Shift-JIS console.
#pragma once

#include <string>
#include <string_view>

namespace tkz {

// Bytes that have no counterpart (or are not valid UTF-8) pass through
// unchanged, so that noise received from a line can still be shown.
std::string to_cp932(std::string_view utf8);
std::string from_cp932(std::string_view cp932);

// from_cp932() for many texts in a row: the converter is opened once.
class Cp932Decoder {
 public:
  Cp932Decoder();
  ~Cp932Decoder();
  Cp932Decoder(const Cp932Decoder&) = delete;
  Cp932Decoder& operator=(const Cp932Decoder&) = delete;
  std::string operator()(std::string_view cp932) const;

 private:
  void* cd_;  // the iconv descriptor
};

// Whether `utf8` is valid UTF-8 whose every character code page 932 holds,
// so that to_cp932() writes it as Shift-JIS and nothing else.
bool fits_cp932(std::string_view utf8);

}  // namespace tkz
