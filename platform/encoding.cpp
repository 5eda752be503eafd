#include "platform/encoding.h"

#include <iconv.h>

#include <cerrno>

namespace tkz {
namespace {

// Through an open descriptor, which is left in its initial state.
std::string convert(iconv_t cd, std::string_view in, bool* exact) {
  std::string out;
  out.reserve(in.size() * 2);
  char buffer[256];
  char* src = const_cast<char*>(in.data());
  std::size_t src_left = in.size();
  while (src_left > 0) {
    char* dst = buffer;
    std::size_t dst_left = sizeof buffer;
    const std::size_t r = iconv(cd, &src, &src_left, &dst, &dst_left);
    out.append(buffer, static_cast<std::size_t>(dst - buffer));
    if (r == static_cast<std::size_t>(-1) && errno != E2BIG) {
      // An unconvertible or incomplete sequence: keep its first byte as it is.
      if (exact) *exact = false;
      out.push_back(*src);
      ++src;
      --src_left;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  return out;
}

// `exact`, when given, is cleared when a sequence had to pass unconverted.
std::string convert(const char* to, const char* from, std::string_view in, bool* exact = nullptr) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    if (exact) *exact = false;
    return std::string(in);
  }
  std::string out = convert(cd, in, exact);
  iconv_close(cd);
  return out;
}

}  // namespace

std::string to_cp932(std::string_view utf8) { return convert("CP932", "UTF-8", utf8); }
std::string from_cp932(std::string_view cp932) { return convert("UTF-8", "CP932", cp932); }

Cp932Decoder::Cp932Decoder() : cd_(iconv_open("UTF-8", "CP932")) {}

Cp932Decoder::~Cp932Decoder() {
  if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(static_cast<iconv_t>(cd_));
}

std::string Cp932Decoder::operator()(std::string_view cp932) const {
  if (cd_ == reinterpret_cast<iconv_t>(-1)) return std::string(cp932);
  return convert(static_cast<iconv_t>(cd_), cp932, nullptr);
}

bool fits_cp932(std::string_view utf8) {
  bool exact = true;
  convert("CP932", "UTF-8", utf8, &exact);
  return exact;
}

}  // namespace tkz
