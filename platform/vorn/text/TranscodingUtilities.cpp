#include "vorn/text/TranscodingUtilities.h"

#include <openssl/evp.h>

namespace vorn {

namespace {

constexpr std::size_t BASE64_GROUP = 4;  // characters per three bytes
constexpr std::size_t BYTES_PER_GROUP = 3;
constexpr std::size_t MAX_PADDING = 2;
constexpr std::size_t CHUNK_GROUPS = 1024;  // groups handed to the block functions at once
constexpr char PADDING = '=';
constexpr char LOWER_HEX_DIGITS[] = "0123456789abcdef";

bool isBase64Character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

/// How many `=` end `text`, or -1 when `text` is not well-formed Base64.
int paddingOf(std::string_view text) {
  if (text.size() % BASE64_GROUP != 0) return -1;
  std::size_t padding = 0;
  while (padding < MAX_PADDING && padding < text.size() && text[text.size() - 1 - padding] == PADDING) ++padding;
  for (char c : text.substr(0, text.size() - padding))
    if (!isBase64Character(c)) return -1;
  return static_cast<int>(padding);
}

const unsigned char* asBytes(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

}  // namespace

std::string TranscodingUtilities::base64Encode(std::string_view bytes) {
  std::string text;
  text.reserve((bytes.size() + BYTES_PER_GROUP - 1) / BYTES_PER_GROUP * BASE64_GROUP);
  // The block encoder writes no line breaks but takes an int length and appends a
  // terminating zero, so it gets whole groups of a bounded size and the zero is cut off.
  unsigned char chunk[CHUNK_GROUPS * BASE64_GROUP + 1];
  while (!bytes.empty()) {
    std::string_view part = bytes.substr(0, CHUNK_GROUPS * BYTES_PER_GROUP);
    int written = EVP_EncodeBlock(chunk, asBytes(part), static_cast<int>(part.size()));
    text.append(reinterpret_cast<const char*>(chunk), static_cast<std::size_t>(written));
    bytes.remove_prefix(part.size());
  }
  return text;
}

std::optional<std::string> TranscodingUtilities::base64Decode(std::string_view text) {
  // The block decoder skips white space and reads padding as zero bytes, so the form is
  // checked here first and the padding's bytes are cut off at the end.
  int padding = paddingOf(text);
  if (padding < 0) return std::nullopt;
  std::string bytes;
  bytes.reserve(text.size() / BASE64_GROUP * BYTES_PER_GROUP);
  unsigned char chunk[CHUNK_GROUPS * BYTES_PER_GROUP];
  while (!text.empty()) {
    std::string_view part = text.substr(0, CHUNK_GROUPS * BASE64_GROUP);
    int decoded = EVP_DecodeBlock(chunk, asBytes(part), static_cast<int>(part.size()));
    if (decoded < 0) return std::nullopt;
    bytes.append(reinterpret_cast<const char*>(chunk), static_cast<std::size_t>(decoded));
    text.remove_prefix(part.size());
  }
  bytes.resize(bytes.size() - static_cast<std::size_t>(padding));
  return bytes;
}

std::string TranscodingUtilities::sha1Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha1(), nullptr);
  std::string hex;
  hex.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    hex.push_back(LOWER_HEX_DIGITS[digest[i] >> 4]);
    hex.push_back(LOWER_HEX_DIGITS[digest[i] & 0x0F]);
  }
  return hex;
}

}  // namespace vorn
